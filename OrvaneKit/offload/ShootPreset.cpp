#include "offload/ShootPreset.h"

#include "offload/HeldFolder.h"
#include "offload/OffloadErrors.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/disks/Bookmark.h"
#include "platform/settings/SettingsStore.h"

#include <unistd.h>

#include <system_error>

namespace orvane {

namespace fs = std::filesystem;

namespace {

bool writable(const ShootPreset::Environment& environment, const fs::path& path) {
    if (environment.isWritable) return environment.isWritable(path);
    return ::access(path.c_str(), W_OK) == 0;
}

// What the preset's own destination is called in a sentence.
constexpr const char* presetRole = "preset\u2019s";

// A folder on a drive whose mount is left without its driver or device is refused with that
// drive's sentence and the step that brings it back, whatever the kernel's cache still answers of it.
void refuseLeftBehind(const fs::path& folder, const std::string& role) {
    if (const int dead = OffloadEngine::HeldFolder::leftBehindAt(folder))
        throw OffloadErrors::unreadableDestination(role, dead, folder);
}

// `role`: what the folder is to the offload ("primary", "backup"), for the sentence of a drive whose
// mount is left without its driver or device, which names it with the step that brings it back.
bool isDirectory(const fs::path& path, const std::string& role) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) {
        if (OffloadErrors::saysMountLeftBehind(ec.value())) throw OffloadErrors::unreadableDestination(role, ec.value(), path);
        throw Error::posix(ec.value(), path.string());
    }
    return fs::is_directory(status);
}

std::string pathOf(const Url& url) { return url.path().value_or(url.text); }

// The bookmark gives the real path; a chosen folder may have been reached through a link.
fs::path real(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

const Json::Path kListPath{nullptr, ShootPreset::settingsKey, {}, 0};

std::optional<std::vector<ShootPreset>> decodeList(const Json::Value& stored) {
    try {
        std::vector<ShootPreset> presets;
        Json::Values::read(stored, presets, kListPath);
        return presets;
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

ShootPreset::Drive::Drive(const fs::path& folderPath) : Drive(folderPath, Environment{}) {}

ShootPreset::Drive::Drive(const fs::path& folderPath, const Environment& environment)
    : folder(Url::fileURL(folderPath.string())),
      volumeUUID(Bookmark::volumeUUID(folderPath, environment.roots)),
      bookmark(Bookmark::make(folderPath, environment.roots)) {}

fs::path ShootPreset::Drive::connected() const { return connected(Environment{}); }

fs::path ShootPreset::Drive::connected(const Environment& environment) const {
    fs::path resolved;
    try {
        resolved = Bookmark::resolve(bookmark, environment.roots);
    } catch (const Error&) {
        // Not found where the drive's mount is left behind: that drive, with the step that brings it back.
        refuseLeftBehind(pathOf(folder), presetRole);
        throw;
    }
    const bool directory = isDirectory(resolved, presetRole);
    const auto currentVolume = Bookmark::volumeUUID(resolved, environment.roots);
    const bool sameVolume = !volumeUUID || currentVolume == volumeUUID;
    if (directory && sameVolume && writable(environment, resolved)) return resolved;
    refuseLeftBehind(resolved, presetRole);
    throw Error::failure("Reconnect or reselect the destination at " + pathOf(folder) + ".");
}

void ShootPreset::validateConnected(const fs::path& primaryDestination,
                                    const std::optional<fs::path>& backupDestination) const {
    validateConnected(primaryDestination, backupDestination, Environment{});
}

void ShootPreset::validateConnected(const fs::path& primaryDestination,
                                    const std::optional<fs::path>& backupDestination,
                                    const Environment& environment) const {
    struct Role {
        const std::optional<Drive>* remembered;
        std::optional<fs::path> chosen;
        std::string name;
    };
    const Role roles[] = {
        {&primary, primaryDestination, "primary"},
        {&backup, backupDestination, "backup"},
    };
    for (const auto& [remembered, chosen, role] : roles) {
        if (!chosen) {
            if (*remembered) throw Error::failure("Reconnect the preset destination or choose Custom Setup.");
            continue;
        }
        if (!isDirectory(*chosen, role) || !writable(environment, *chosen)) {
            refuseLeftBehind(*chosen, role);
            throw Error::failure("Destination unavailable: " + chosen->string());
        }
        if (*remembered && real((*remembered)->connected(environment)) != real(*chosen)) {
            throw Error::failure("Destination changed. Reapply the preset or choose Custom Setup.");
        }
    }
}

std::vector<ShootPreset> ShootPreset::load(const SettingsStore& settings) {
    const auto stored = settings.jsonValue(settingsKey);
    if (!stored) return {};
    return decodeList(*stored).value_or(std::vector<ShootPreset>{});
}

std::optional<std::string> ShootPreset::save(SettingsStore& settings, const std::vector<ShootPreset>& presets) {
    std::optional<std::string> notice;
    if (const auto stored = settings.jsonValue(settingsKey); stored && !decodeList(*stored)) {
        std::string key(unreadableSettingsKey);
        for (int n = 2; settings.jsonValue(key); ++n) key = std::string(unreadableSettingsKey) + "-" + std::to_string(n);
        settings.setJson(key, *stored);
        notice = "Your earlier presets could not be read, so they were set aside under \u201C" + key +
                 "\u201D in the settings file and replaced by the presets you see now.";
    }
    settings.setJson(settingsKey, Json::Values::write(presets, kListPath));
    return notice;
}

}  // namespace orvane
