#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One person of a shoot, found by grouping the faces seen in its clips.
struct ShootPerson {
    Uuid id{};
    // As the user gave it, trimmed; absent for an unnamed person.
    std::optional<std::string> name{};

    static constexpr std::string_view recordName = "ShootPerson";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &ShootPerson::id),
            field("name", &ShootPerson::name),
        };
    }
    friend bool operator==(const ShootPerson& a, const ShootPerson& b) { return sameFields(a, b); }
};

}  // namespace orvane
