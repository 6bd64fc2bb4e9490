#pragma once

#include "platform/core/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The user's settings: typed values by key. A value keeps the JSON type it was stored with, so a
// Boolean reads back as a Boolean and never as 0 or 1.
class SettingsStore {
public:
    using Value = Json::Value;

    static constexpr std::string_view errorDomain = "Orvane.Settings";
    enum ErrorCode : int {
        unreadable = 1,    // the stored settings could not be read
        invalidValue = 2,  // a value without a JSON form (not finite, not UTF-8)
        writeFailed = 3,   // the settings could not be saved
    };

    virtual ~SettingsStore() = default;

    // The stored value, or nothing when the key is absent.
    virtual std::optional<Value> value(std::string_view key) const = 0;
    // Throws orvane::Error when the value cannot be kept; the store is then unchanged.
    virtual void setValue(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Nothing when the key is absent or holds another type.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> intValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;  // whole numbers too
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Value> jsonValue(std::string_view key) const { return value(key); }

    void setBool(std::string_view key, bool v) { setValue(key, Value(v)); }
    void setInt(std::string_view key, std::int64_t v) { setValue(key, Value(v)); }
    // A value that is not finite has no JSON form and is refused.
    void setDouble(std::string_view key, double v);
    void setString(std::string_view key, const std::string& v);
    void setJson(std::string_view key, Value v) { setValue(key, std::move(v)); }
};

}  // namespace orvane
