/*
 * Lists the editing applications a project can be exported for, plus `all`. Each case maps to
 * stored text, a file-format label and the identifiers of the applications that can open it. `all`
 * carries a combined label and no application identifiers. Every switch ends with an empty view,
 * which is reached only by a value outside the declared cases.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/core/Enum.h"

namespace orvane {

// The editing application a project is exported for; stored as its text, which is also its name.
enum class NLETarget : std::uint8_t { davinciResolve, finalCutPro, premierePro, all };

// Lists every case in declaration order.
template <>
struct EnumCases<NLETarget> {
    static constexpr std::array all{NLETarget::davinciResolve, NLETarget::finalCutPro, NLETarget::premierePro,
                                    NLETarget::all};
};

// This text is both the stored value and the shown name, so changing a string changes what gets
// stored.
constexpr std::string_view rawValue(NLETarget t) noexcept {
    switch (t) {
        case NLETarget::davinciResolve: return "DaVinci Resolve";
        case NLETarget::finalCutPro: return "Final Cut Pro";
        case NLETarget::premierePro: return "Adobe Premiere Pro";
        case NLETarget::all: return "All Three NLEs";
    }
    return {};
}

// The identifier is the same text as the stored value.
constexpr std::string_view id(NLETarget t) noexcept { return rawValue(t); }

// `all` shows the same files as the first target, which also gets both formats.
constexpr std::string_view fileExtensionLabel(NLETarget t) noexcept {
    switch (t) {
        case NLETarget::davinciResolve: return ".fcpxml + .xml";
        case NLETarget::finalCutPro: return ".fcpxml (v1.10)";
        case NLETarget::premierePro: return ".xml (FCP7 XMEML v4)";
        case NLETarget::all: return ".fcpxml + .xml";
    }
    return {};
}

namespace detail {
// Each list holds the application identifiers for one target, in lookup order.
inline constexpr std::array<std::string_view, 2> resolveBundles{"com.blackmagic-design.DaVinciResolve",
                                                                "com.blackmagic-design.DaVinciResolveLite"};
inline constexpr std::array<std::string_view, 1> finalCutBundles{"com.apple.FinalCut"};
inline constexpr std::array<std::string_view, 3> premiereBundles{"com.adobe.PremierePro.25", "com.adobe.PremierePro.24",
                                                                 "com.adobe.PremierePro.23"};
}  // namespace detail

// The applications that open the target's projects, in lookup order.
constexpr std::span<const std::string_view> bundleIdentifiers(NLETarget t) noexcept {
    switch (t) {
        case NLETarget::davinciResolve: return detail::resolveBundles;
        case NLETarget::finalCutPro: return detail::finalCutBundles;
        case NLETarget::premierePro: return detail::premiereBundles;
        // `all` has no application of its own, so it opens nothing and returns an empty span.
        case NLETarget::all: return {};
    }
    return {};
}

}  // namespace orvane
