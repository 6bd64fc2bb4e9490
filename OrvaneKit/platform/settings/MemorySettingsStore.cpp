/*
 * Keeps settings only in a map, with no lock and no file: setting an existing key replaces it, and
 * removing an absent key does nothing.
 */
#include "platform/settings/MemorySettingsStore.h"

namespace orvane {

std::optional<SettingsStore::Value> MemorySettingsStore::value(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void MemorySettingsStore::setValue(std::string_view key, Value value) { values_.insert_or_assign(std::string(key), std::move(value)); }

void MemorySettingsStore::remove(std::string_view key) {
    if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

}  // namespace orvane
