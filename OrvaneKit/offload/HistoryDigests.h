#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

// The content digests an ASC MHL v2.0 history may record for a file.
enum class HashFormat { md5, sha1, c4, xxh64, xxh128, xxh3 };

// The element name of a format in a manifest, and back; nothing for a name the standard does not define.
std::string_view hashFormatName(HashFormat format);
std::optional<HashFormat> hashFormatNamed(std::string_view name);

// Streaming digests of one byte stream in several formats at once, written as a history writes
// them: lower-case hexadecimal, or the C4 ID.
class HistoryDigests {
public:
    explicit HistoryDigests(const std::set<HashFormat>& formats);
    ~HistoryDigests();
    HistoryDigests(const HistoryDigests&) = delete;
    HistoryDigests& operator=(const HistoryDigests&) = delete;

    void update(const std::uint8_t* bytes, std::size_t count);
    // The digests of everything fed; the state is spent afterwards.
    std::map<HashFormat, std::string> finish();

    // Reads a whole file once. Throws orvane::Error or orvane::Cancelled, polled before each chunk.
    static std::map<HashFormat, std::string> ofFile(const std::filesystem::path& file, const std::set<HashFormat>& formats,
                                                    const std::function<bool()>& isCancelled = {});

    // The same past the page cache, so that the digests are of what the medium holds; opening and
    // reading fail as the read-back's do.
    static std::map<HashFormat, std::string> ofFileBypassingCache(const std::filesystem::path& file,
                                                                  const std::set<HashFormat>& formats);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane
