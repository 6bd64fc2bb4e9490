/*
 * Typed getters and setters built on the virtual `value` and `setValue`: a getter gives nothing
 * unless the stored JSON has the asked type, and a setter refuses a value with no JSON form before
 * it reaches the store.
 */
#include "platform/settings/SettingsStore.h"

#include "platform/core/Error.h"

#include <cmath>
#include <limits>

namespace orvane {

std::optional<bool> SettingsStore::boolValue(std::string_view key) const {
    const auto v = value(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> SettingsStore::intValue(std::string_view key) const {
    const auto v = value(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    // An unsigned integer above the int64 maximum, such as 2^63, would not fit the result, so it
    // reads as absent.
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return v->get<std::int64_t>();
}

std::optional<double> SettingsStore::doubleValue(std::string_view key) const {
    const auto v = value(key);
    // `is_number` accepts integers too, so a stored 3 reads back as 3.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> SettingsStore::stringValue(std::string_view key) const {
    const auto v = value(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

void SettingsStore::setDouble(std::string_view key, double v) {
    // Throws before `setValue` is called, so the store stays unchanged.
    if (!std::isfinite(v)) {
        throw Error(std::string(errorDomain), invalidValue, "The setting " + std::string(key) + " cannot hold a number that is not finite.");
    }
    setValue(key, Value(v));
}

void SettingsStore::setString(std::string_view key, const std::string& v) {
    // Refuses invalid UTF-8 now rather than when the file is written.
    setValue(key, Json::writeString(v, Json::Path{nullptr, "Settings", key, 0}));
}

}  // namespace orvane
