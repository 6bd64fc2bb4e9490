#pragma once

#include <string>

#include "platform/core/Error.h"

namespace orvane::media {

inline constexpr const char* mediaDomain = "Orvane.Media";

namespace MediaErrorCode {
inline constexpr int cannotOpen = 1;    // not a media file, or unreadable
inline constexpr int cannotDecode = 2;  // a decoder refused the data
inline constexpr int cannotWrite = 3;   // an encoder or the muxer failed
inline constexpr int malformed = 4;     // our own box and chunk readers found a broken structure
}  // namespace MediaErrorCode

inline Error mediaError(int code, std::string message, std::string path = {}) {
    if (path.empty()) return Error(mediaDomain, code, std::move(message));
    return Error(mediaDomain, code, std::move(message), std::move(path));
}

}  // namespace orvane::media
