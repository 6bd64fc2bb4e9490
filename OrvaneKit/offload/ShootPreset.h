#pragma once

#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "platform/core/Base64.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"
#include "platform/disks/DiskRoots.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orvane {

class SettingsStore;

// A saved offload set-up: destinations, options and editing target, identified by its name.
struct ShootPreset {
    // Where the preset looks for volumes and how it tests writability; tests point these at fakes.
    struct Environment {
        DiskRoots roots{};
        std::function<bool(const std::filesystem::path&)> isWritable{};  // default: access(2) with W_OK
    };

    // A remembered destination folder that is found again after its drive was remounted.
    struct Drive {
        Url folder;
        std::optional<std::string> volumeUUID;
        Bytes bookmark;

        Drive() = default;
        // Remembers an existing folder. Throws orvane::Error.
        explicit Drive(const std::filesystem::path& folder);
        Drive(const std::filesystem::path& folder, const Environment& environment);

        // The folder's current path when it is a writable folder on the remembered volume.
        // Throws the bookmark's error, or "Reconnect or reselect the destination at ...".
        std::filesystem::path connected() const;
        std::filesystem::path connected(const Environment& environment) const;

        static constexpr std::string_view recordName = "ShootPreset.Drive";
        static constexpr auto fields() {
            return std::tuple{field("folder", &Drive::folder), field("volumeUUID", &Drive::volumeUUID),
                              field("bookmark", &Drive::bookmark)};
        }
        friend bool operator==(const Drive& a, const Drive& b) { return sameFields(a, b); }
    };

    std::string name;
    std::optional<Drive> primary;
    std::optional<Drive> backup;
    bool manifests = true;
    bool readBack = true;
    bool analyze = true;
    bool speech = false;
    std::string locale;
    bool keepAwake = true;
    NLETarget target = NLETarget::davinciResolve;
    NLEExportOptions options;

    // Checks the destinations chosen for an offload against the remembered drives, primary
    // first. Throws the first failure; changes nothing.
    void validateConnected(const std::filesystem::path& primaryDestination,
                           const std::optional<std::filesystem::path>& backupDestination) const;
    void validateConnected(const std::filesystem::path& primaryDestination,
                           const std::optional<std::filesystem::path>& backupDestination,
                           const Environment& environment) const;

    // The settings key that holds the saved list.
    static constexpr std::string_view settingsKey = "ShootPresets";
    // Where a stored list that cannot be read is kept when a new list is saved over it.
    static constexpr std::string_view unreadableSettingsKey = "ShootPresets.unreadable";

    // The saved list; empty when none is saved or the stored list does not decode as a whole.
    static std::vector<ShootPreset> load(const SettingsStore& settings);
    // Saves the whole list. A stored list that does not decode is first copied to
    // `unreadableSettingsKey` (never overwriting an earlier copy), and the sentence for the user
    // saying so is returned. Throws the store's error when the list cannot be saved.
    [[nodiscard]] static std::optional<std::string> save(SettingsStore& settings, const std::vector<ShootPreset>& presets);

    static constexpr std::string_view recordName = "ShootPreset";
    static constexpr auto fields() {
        return std::tuple{
            field("name", &ShootPreset::name),           field("primary", &ShootPreset::primary),
            field("backup", &ShootPreset::backup),       field("manifests", &ShootPreset::manifests),
            field("readBack", &ShootPreset::readBack),   field("analyze", &ShootPreset::analyze),
            field("speech", &ShootPreset::speech),       field("locale", &ShootPreset::locale),
            field("keepAwake", &ShootPreset::keepAwake), field("target", &ShootPreset::target),
            field("options", &ShootPreset::options),
        };
    }
    friend bool operator==(const ShootPreset& a, const ShootPreset& b) { return sameFields(a, b); }
};

}  // namespace orvane
