#pragma once

#include "platform/core/Error.h"
#include "platform/settings/SettingsStore.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvane {

// Settings kept in one JSON object file, rewritten whole on every change: written under a
// staging name in the same folder, flushed, then renamed over the old file.
//
// A file that cannot be read or is not a JSON object is never overwritten: the store starts
// empty, and the first change moves the file aside to "settings.damaged.json" (or
// "settings.damaged-2.json", ...) before writing a new one. `problem()` tells the user.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Orvane/settings.json, by default under ~/.config.
    static std::filesystem::path defaultPath();

    const std::filesystem::path& file() const noexcept { return file_; }
    // Why the stored settings could not be used, and where the old file went once it was moved.
    std::optional<Error> problem() const;

    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

private:
    using Values = std::map<std::string, Value, std::less<>>;

    void write(const Values& values);  // caller holds the lock
    void setDamagedFileAside();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Values values_;
    bool damaged_ = false;
    std::optional<Error> problem_;
};

}  // namespace orvane
