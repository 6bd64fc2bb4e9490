/*
 * Computes several content digests of one byte stream in a single pass and writes each as the text
 * a history records. The constructor starts one hashing state per requested format, update feeds
 * the same bytes to every started state, and finish reads them all out; the state lives behind a
 * pointer and is spent by finish. ofFile and ofFileBypassingCache run these three steps over a
 * file in chunks of fileChunk bytes, the first polling for cancellation and the second reading
 * past the page cache.
 */
#include "offload/HistoryDigests.h"
#include "offload/ByteSizes.h"

#include "offload/C4Identifier.h"
#include "offload/OffloadErrors.h"
#include "platform/crypto/XXHash64.h"
#include "platform/core/Error.h"
#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/FileHandle.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/UncachedReader.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <vector>

namespace orvane {

namespace {

// One entry per enumerator. Both name lookups scan this table in order, so each format must appear
// once and each name once for the two directions to stay inverse.
constexpr std::array<std::pair<HashFormat, std::string_view>, 6> formatNames{{
    {HashFormat::md5, "md5"},
    {HashFormat::sha1, "sha1"},
    {HashFormat::c4, "c4"},
    {HashFormat::xxh64, "xxh64"},
    {HashFormat::xxh128, "xxh128"},
    {HashFormat::xxh3, "xxh3"},
}};

// Read size in bytes for both file readers, shared with the offload engine's own chunk size.
constexpr std::size_t fileChunk = OffloadEngine::chunkBytes;

// Two lower-case digits per byte, high nibble first: byte 0xA7 gives "a7". A count of zero gives
// an empty string.
std::string hexOf(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Owns one OpenSSL digest context and frees it in the destructor; copying is deleted so it is
// freed once. The context pointer may be null when allocation fails, which the constructor of
// HistoryDigests checks.
struct EvpContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~EvpContext() { EVP_MD_CTX_free(context); }
    EvpContext() = default;
    EvpContext(const EvpContext&) = delete;
    EvpContext& operator=(const EvpContext&) = delete;
};

}  // namespace

// A format missing from the table yields an empty view.
std::string_view hashFormatName(HashFormat format) {
    for (const auto& [known, name] : formatNames)
        if (known == format) return name;
    return {};
}

// Exact, case-sensitive match: "MD5" yields nothing.
std::optional<HashFormat> hashFormatNamed(std::string_view name) {
    for (const auto& [format, known] : formatNames)
        if (known == name) return format;
    return std::nullopt;
}

// The OpenSSL formats (md5, sha1, c4) live in evp, keyed by format. xxh64 is always constructed
// but is fed and read only when formats contains it. xxh3 and xxh128 stay null unless requested,
// so null means "not requested" in update and finish.
struct HistoryDigests::State {
    std::set<HashFormat> formats;
    std::map<HashFormat, std::unique_ptr<EvpContext>> evp{};
    XXHash64 xxh64{0};
    XXH3_state_t* xxh3 = nullptr;
    XXH3_state_t* xxh128 = nullptr;

    ~State() {
        XXH3_freeState(xxh3);
        XXH3_freeState(xxh128);
    }
};

// If any start throws, state_ is already a fully constructed member, so its destructor frees every
// context and XXH3 state made before the failure.
HistoryDigests::HistoryDigests(const std::set<HashFormat>& formats) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.formats = formats;
    // Allocates and initialises one OpenSSL context; a null context or a failed init becomes an
    // offload failure error.
    const auto start = [&](HashFormat format, const EVP_MD* method) {
        auto context = std::make_unique<EvpContext>();
        if (!context->context || EVP_DigestInit_ex(context->context, method, nullptr) != 1)
            throw OffloadErrors::offload(OffloadErrors::Code::failure, "A digest cannot be computed on this system.");
        state.evp.emplace(format, std::move(context));
    };
    if (formats.contains(HashFormat::md5)) start(HashFormat::md5, EVP_md5());
    if (formats.contains(HashFormat::sha1)) start(HashFormat::sha1, EVP_sha1());
    // c4 hashes with SHA-512; finish turns that digest into a C4 ID rather than hex.
    if (formats.contains(HashFormat::c4)) start(HashFormat::c4, EVP_sha512());
    // A failed XXH3 state allocation is reported as std::bad_alloc.
    if (formats.contains(HashFormat::xxh3)) {
        state.xxh3 = XXH3_createState();
        if (!state.xxh3) throw std::bad_alloc();
        XXH3_64bits_reset(state.xxh3);
    }
    if (formats.contains(HashFormat::xxh128)) {
        state.xxh128 = XXH3_createState();
        if (!state.xxh128) throw std::bad_alloc();
        XXH3_128bits_reset(state.xxh128);
    }
}

HistoryDigests::~HistoryDigests() = default;

void HistoryDigests::update(const std::uint8_t* bytes, std::size_t count) {
    State& state = *state_;
    // Every started OpenSSL context gets the same bytes in the same order, whichever formats were
    // asked for.
    for (auto& [format, context] : state.evp) EVP_DigestUpdate(context->context, bytes, count);
    if (state.formats.contains(HashFormat::xxh64)) state.xxh64.update(bytes, count);
    if (state.xxh3) XXH3_64bits_update(state.xxh3, bytes, count);
    if (state.xxh128) XXH3_128bits_update(state.xxh128, bytes, count);
}

// Finalises each state without resetting it, so a second call or a later update is not meaningful.
std::map<HashFormat, std::string> HistoryDigests::finish() {
    State& state = *state_;
    std::map<HashFormat, std::string> texts;
    for (auto& [format, context] : state.evp) {
        // EVP_MAX_MD_SIZE holds any of the digests; size is set by the final call: 16 bytes for
        // md5, 20 for sha1, 64 for SHA-512.
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(context->context, digest.data(), &size);
        // Only c4 is encoded through C4Identifier; the others become lower-case hex, for example
        // 32 characters for md5.
        texts[format] = format == HashFormat::c4 ? C4Identifier::encode({digest.data(), size}) : hexOf(digest.data(), size);
    }
    // xxh64 takes its text from XXHash64::hex rather than from hexOf.
    if (state.formats.contains(HashFormat::xxh64)) texts[HashFormat::xxh64] = state.xxh64.hex();
    if (state.xxh3) {
        // The canonical form is big-endian, so the hex reads most significant byte first: 8 bytes
        // give 16 characters here, and 16 bytes give 32 for xxh128.
        XXH64_canonical_t canonical;
        XXH64_canonicalFromHash(&canonical, XXH3_64bits_digest(state.xxh3));
        texts[HashFormat::xxh3] = hexOf(canonical.digest, sizeof canonical.digest);
    }
    if (state.xxh128) {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.xxh128));
        texts[HashFormat::xxh128] = hexOf(canonical.digest, sizeof canonical.digest);
    }
    return texts;
}

// An empty file reads zero bytes at once and yields the digests of empty input.
std::map<HashFormat, std::string> HistoryDigests::ofFile(const std::filesystem::path& file,
                                                         const std::set<HashFormat>& formats,
                                                         const std::function<bool()>& isCancelled) {
    FileHandle handle(FileSystem::openFile(file.string(), O_RDONLY | O_CLOEXEC));
    if (!handle.isOpen()) {
        // errno is saved before anything else can overwrite it, then thrown with the file's path.
        const int error = errno;
        throw OffloadErrors::posixAt(error, file.string());
    }
    HistoryDigests digests(formats);
    std::vector<std::uint8_t> buffer(fileChunk);
    for (;;) {
        // An empty isCancelled never cancels. The poll runs before every read, the first included,
        // so a cancelled run throws Cancelled without finishing the file.
        if (isCancelled && isCancelled()) throw Cancelled();
        const ssize_t n = FileSystem::readSome(handle.fd(), buffer.data(), buffer.size());
        if (n < 0) {
            const int error = errno;
            throw OffloadErrors::posixAt(error, file.string());
        }
        if (n == 0) break;
        // Only the n bytes actually read are fed, so short reads are handled.
        digests.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return digests.finish();
}

// Errors name only the file's last component, except for the not-a-regular-file case, which adds
// the full path. There is no cancellation poll here.
std::map<HashFormat, std::string> HistoryDigests::ofFileBypassingCache(const std::filesystem::path& file,
                                                                       const std::set<HashFormat>& formats) {
    const std::string name = file.filename().string();
    UncachedReader reader;
    // An open failure and a non-regular file get their own sentences; any other failure is thrown
    // as a plain POSIX error at the path.
    if (const auto opened = reader.open(file.string()); opened.failure != UncachedReader::Failure::none) {
        if (opened.failure == UncachedReader::Failure::open)
            throw OffloadErrors::posix(opened.errnum, "Cannot open " + name + " for read-back verification.");
        if (opened.failure == UncachedReader::Failure::notRegular)
            throw OffloadErrors::posix(opened.errnum, "Cannot open " + name + " for read-back verification: " +
                                                          file.string() + " is not a regular file.");
        throw OffloadErrors::posixAt(opened.errnum, file.string());
    }
    HistoryDigests digests(formats);
    // Reads go into an AlignedBuffer of fileChunk bytes, up to its capacity each time.
    AlignedBuffer buffer(fileChunk);
    for (;;) {
        const ssize_t n = reader.read(buffer.data(), buffer.capacity());
        // A negative read throws with the current errno; zero ends the loop.
        if (n < 0) throw OffloadErrors::posix(errno, "Read error while verifying " + name + ".");
        if (n == 0) break;
        digests.update(buffer.data(), static_cast<std::size_t>(n));
    }
    // Only read: a failed close loses nothing.
    static_cast<void>(reader.close());
    return digests.finish();
}

}  // namespace orvane
