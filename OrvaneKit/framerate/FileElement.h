#pragma once

#include <string>
#include <string_view>

#include "model/VideoClip.h"

namespace orvane::NLEProjectExporter {

// "file://localhost" and the clip's standardized playback path, percent-encoded with the URL path
// character set (letters, digits and !$&'()*+,-./:=_~@ stay; ";" becomes %3B), not yet escaped.
std::string pathURL(const VideoClip& clip);

// The xmeml description of a clip's media: the full eleven-line element (no indentation before it,
// no line feed after it) where a file is first used, else the reference <file id="…"/>.
std::string fileElementXML(const VideoClip& clip, std::string_view fileID, bool full);
void appendFileElement(std::string& out, const VideoClip& clip, std::string_view fileID, bool full);

}  // namespace orvane::NLEProjectExporter
