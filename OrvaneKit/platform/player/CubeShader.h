#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::player {

// A look's 3D table as a user shader for the OpenGL renderer: the table becomes a 3D texture
// sampled trilinearly on the drawn picture, so a look costs the graphics card a lookup per shown
// pixel instead of the processor a conversion of every decoded one. Returns nothing for a file
// that is not a plain 3D table over 0…1 (no 1D part, default domain); those stay on the filter.
std::optional<std::string> cubeShader(std::string_view cubeText);

// Reads `cube` and writes its shader into `folder`; returns the shader's path, or nothing when
// the table cannot be drawn as a shader or the file cannot be read or written.
std::optional<std::filesystem::path> writeCubeShader(const std::filesystem::path& cube,
                                                     const std::filesystem::path& folder);

}  // namespace orvane::player
