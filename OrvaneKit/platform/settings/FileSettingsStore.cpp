/*
 * Reads the settings file once, at construction, into a key map guarded by a mutex, and rewrites
 * the whole file on every change. A file that exists but cannot be opened, read or parsed as a
 * JSON object marks the store damaged: it starts empty with a recorded problem, and the next write
 * first renames that file aside under a free numbered name. `setValue` and `remove` build the next
 * map, write it, and only then replace `values_`, so a write that throws leaves the settings in
 * memory unchanged.
 */
#include "platform/settings/FileSettingsStore.h"

#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Builds an Error in the settings domain that carries the path and, when known, the system error
// number.
Error settingsError(int code, std::string message, const fs::path& path, std::optional<int> errnum = std::nullopt) {
    return Error(std::string(SettingsStore::errorDomain), code, std::move(message), path.string(), errnum);
}

std::string quotedName(const fs::path& path) { return "\u201C" + path.string() + "\u201D"; }

}  // namespace

FileSettingsStore::FileSettingsStore(fs::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Only a path that does not exist counts as nothing saved; `symlink_status` sees a
        // dangling link as a link, so it counts as damaged, as does a file that exists but cannot
        // be opened.
        const bool absent = fs::symlink_status(file_, ec).type() == fs::file_type::not_found;
        if (absent) return;  // nothing saved yet
        damaged_ = true;
    } else {
        std::ostringstream text;
        text << in.rdbuf();
        Value parsed;
        // `bad()` means reading the stream itself failed, which is kept apart from a parse
        // failure.
        bool readable = !in.bad();
        try {
            if (readable) parsed = Json::parse(text.str(), "Settings");
        } catch (const Error&) {
            readable = false;
        }
        // Valid JSON that is not an object, such as an array or a number, counts as damaged too.
        if (!readable || !parsed.is_object()) {
            damaged_ = true;
        } else {
            for (auto& [key, v] : parsed.items()) values_.insert_or_assign(key, v);
        }
    }
    if (damaged_) {
        problem_ = settingsError(SettingsStore::unreadable,
                                 "Orvane couldn\u2019t read its settings file " + quotedName(file_) +
                                     " and is using default settings. The file is kept as it is.",
                                 file_);
    }
}

fs::path FileSettingsStore::defaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // Only absolute paths are used; an empty or relative XDG_CONFIG_HOME or HOME falls through to
    // the next source, ending at "/.config".
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home && *home == '/') {
            base = home;
        } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
            base = user->pw_dir;
        } else {
            base = "/";
        }
        base /= ".config";
    }
    return base / "Orvane" / "settings.json";
}

std::optional<Error> FileSettingsStore::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::optional<SettingsStore::Value> FileSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void FileSettingsStore::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    // Changes a copy so that `values_` is replaced only once `write` has succeeded.
    Values next = values_;
    next.insert_or_assign(std::string(key), std::move(value));
    write(next);
    values_ = std::move(next);
}

void FileSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    Values next = values_;
    // Removing an absent key still rewrites the file.
    if (const auto it = next.find(key); it != next.end()) next.erase(it);
    write(next);
    values_ = std::move(next);
}

void FileSettingsStore::setDamagedFileAside() {
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    // Tries settings.damaged.json, then settings.damaged-2.json, -3 and so on; EEXIST means the
    // name is taken and the next one is tried.
    for (int n = 1;; ++n) {
        const fs::path aside = folder / (n == 1 ? std::string("settings.damaged.json")
                                                : "settings.damaged-" + std::to_string(n) + ".json");
        const int result = FileSystem::renameExclusive(file_.string(), aside.string());
        if (result == EEXIST) continue;
        if (result == ENOENT) break;  // gone meanwhile: nothing left to keep
        if (result != 0) {
            throw settingsError(SettingsStore::writeFailed,
                                "Orvane couldn\u2019t save your settings because its damaged settings file " +
                                    quotedName(file_) + " could not be set aside.",
                                file_, result);
        }
        // From here the problem points at the file's new name instead of the settings file.
        problem_ = settingsError(SettingsStore::unreadable,
                                 "Orvane couldn\u2019t read its settings file and started with default settings. "
                                 "The old file was kept as " + quotedName(aside) + ".",
                                 aside);
        break;
    }
    // Also reached when the file vanished (ENOENT), so later writes do not try to move it again.
    damaged_ = false;
}

void FileSettingsStore::write(const Values& values) {
    const fs::path folder = file_.has_parent_path() ? file_.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    const auto failed = [&](int errnum) {
        return settingsError(SettingsStore::writeFailed, "Orvane couldn\u2019t save your settings to " + quotedName(file_) + ".",
                             file_, errnum);
    };
    if (ec) throw failed(ec.value());
    // The damaged file is moved before anything new is written, so it is never replaced.
    if (damaged_) setDamagedFileAside();

    // Sorted keys, one per line: the same settings always give the same bytes.
    Value object = Value::object();
    for (const auto& [key, v] : values) object[key] = v;
    std::string text;
    try {
        text = Json::dump(object, 2) + "\n";
    } catch (const Error&) {
        // `Json::dump` throws for a value with no text form, reported as invalidValue rather than
        // as a write failure.
        throw settingsError(SettingsStore::invalidValue, "Orvane couldn\u2019t save your settings because a value is not valid text.",
                            file_);
    }

    try {
        FileSystem::writeAtomically(file_, text);
    } catch (const Error& failure) {
        // A failure that carries no system error number is reported as EIO.
        throw failed(failure.errnum().value_or(EIO));
    }
}

}  // namespace orvane
