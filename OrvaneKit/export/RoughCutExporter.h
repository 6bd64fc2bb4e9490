#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "model/RoughPlan.h"
#include "platform/core/Url.h"

// The project files of a rough cut.
namespace orvane::RoughCutExporter {

// Writes "Rough Cut.fcpxml" and/or "Rough Cut.xml" for the target into a new folder
// "Rough Cut XXXXXXXX" inside `folder`, which appears only once both are complete.
std::vector<Url> write(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options,
                       NLETarget target, const std::filesystem::path& folder);

// The documents, one line each (the xmeml file elements keep their own line breaks).
std::string fcpxml(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options);
std::string premiere(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options);

// The sum a/scaleA + b/scaleB seconds as "value/scale": the common scale is the least common
// multiple, or 2147483647 when that is larger, with the value rounded.
std::string addedTime(std::int64_t a, std::int64_t scaleA, std::int64_t b, std::int64_t scaleB);

}  // namespace orvane::RoughCutExporter
