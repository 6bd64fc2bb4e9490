#pragma once

#include <chrono>
#include <compare>

namespace orvane {

// An instant, held as seconds since 2001-01-01T00:00:00Z (the stored form of every date).
struct Date {
    static constexpr double unixEpochOffset = 978307200.0;  // 2001-01-01 minus 1970-01-01, in seconds

    double secondsSince2001 = 0;

    static Date now() noexcept {
        using namespace std::chrono;
        const double unix = duration<double>(system_clock::now().time_since_epoch()).count();
        return Date{unix - unixEpochOffset};
    }
    static constexpr Date fromUnixSeconds(double unix) noexcept { return Date{unix - unixEpochOffset}; }
    constexpr double unixSeconds() const noexcept { return secondsSince2001 + unixEpochOffset; }

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace orvane
