/*
 * Converts paths to file URLs and back; a URL with no path throws invalidFileName carrying the
 * URL's text.
 */
#include "platform/core/FileUrl.h"

#include "platform/core/Error.h"

namespace orvane::FileUrl {

Url of(const std::filesystem::path& path) { return Url::fileURL(path.string()); }

std::filesystem::path pathOf(const Url& url) {
    const auto path = url.path();
    if (!path) throw Error::invalidFileName(url.text);
    return *path;
}

}  // namespace orvane::FileUrl
