#pragma once

#include "platform/settings/SettingsStore.h"

#include <map>
#include <string>

namespace orvane {

// Settings that live as long as the object: for tests and headless runs.
class MemorySettingsStore : public SettingsStore {
public:
    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

private:
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace orvane
