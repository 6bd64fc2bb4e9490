#pragma once

#include <map>
#include <string>

#include "model/VideoClip.h"
#include "platform/core/Uuid.h"

namespace orvane::PeopleBins {

// The words the catalog indexes for a clip besides its own columns, joined with one space: the
// names of its named people (sorted), its scene labels, its moment labels, every person id on its
// face tracks (sorted), and expression words when faces were seen. `names` maps person id to name
// for the named people of the clip's shoot.
std::string tags(const VideoClip& clip, const std::map<Uuid, std::string>& names);

}  // namespace orvane::PeopleBins
