/*
 * Renders named symbols into single-colour pixmaps and icons. Three constant tables map a symbol
 * name to an SVG path fragment drawn on a 24 × 24 grid. `shapeOf` finds a name's fragment.
 * `symbolPixmap` wraps that fragment in an SVG root, renders it into a transparent square pixmap
 * sized in device pixels, and recolours it so only the painted coverage keeps the requested
 * colour. `symbolIcon` gathers pixmaps at two device pixel ratios into one `QIcon`, and
 * `hasSymbol` reports whether a name resolves at all.
 */
#include "ui/SymbolIcons.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <utility>

namespace orvane::ui {
namespace {

// Each shape is drawn on a 24 × 24 grid in white and recoloured when drawn.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> symbols{{
    {"sdcard.fill",
     R"(<path d="M8 2h10a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6z M9 4v4h1.6V4z M12 4v4h1.6V4z M15 4v4h1.6V4z" fill-rule="evenodd"/>)"},
    {"sdcard",
     R"(<path d="M8 2h10a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6z M8.8 3.8 5.8 6.8V20a.2.2 0 0 0 .2.2h12a.2.2 0 0 0 .2-.2V4a.2.2 0 0 0-.2-.2z M9 5h1.6v3H9z M12 5h1.6v3H12z M15 5h1.6v3H15z" fill-rule="evenodd"/>)"},
    {"internaldrive.fill",
     R"(<path d="M5 6h14l3 7v5a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2v-5z M16 15.5a1.2 1.2 0 1 0 2.4 0a1.2 1.2 0 1 0-2.4 0z M4.2 13.2h15.6L18 8H6z" fill-rule="evenodd"/>)"},
    {"externaldrive.fill",
     R"(<path d="M4 7h16a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V9a2 2 0 0 1 2-2z M16 13a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0-2.6 0z M5 12.2h8v1.6H5z" fill-rule="evenodd"/>)"},
    {"externaldrive.badge.checkmark",
     R"(<path d="M3 8h13a2 2 0 0 1 2 2v1.1a6 6 0 0 0-6.9 6.9H3a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2z M4 12.2h6v1.6H4z" fill-rule="evenodd"/><path d="M17.5 12a5 5 0 1 1 0 10a5 5 0 1 1 0-10z M14.6 17.2l1.1-1.1 1.3 1.3 2.9-2.9 1.1 1.1-4 4z" fill-rule="evenodd"/>)"},
    {"film.stack",
     R"(<path d="M6 2h12v2H6z M4 5h16v2H4z M3 8h18a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1z M4 10v2h2v-2z M4 14v2h2v-2z M4 18v2h2v-2z M18 10v2h2v-2z M18 14v2h2v-2z M18 18v2h2v-2z M8 10v10h8V10z" fill-rule="evenodd"/>)"},
    {"waveform.badge.magnifyingglass",
     R"(<path d="M2 11h1.6v4H2z M5 8h1.6v10H5z M8 5h1.6v16H8z M11 9h1.6v8H11z"/><path d="M17 10a4 4 0 1 1 0 8a4 4 0 1 1 0-8z M17 11.6a2.4 2.4 0 1 0 0 4.8a2.4 2.4 0 1 0 0-4.8z" fill-rule="evenodd"/><path d="M19.4 17.2l1.2-1.2 3.2 3.2-1.2 1.2z"/>)"},
    {"timeline.selection",
     R"(<path d="M2 5h9v3H2z M13 5h9v3h-9z M2 10.5h6v3H2z M10 10.5h12v3H10z M2 16h12v3H2z M16 16h6v3h-6z"/>)"},
    {"magnifyingglass.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M10.5 6a4.5 4.5 0 1 0 0 9a4.5 4.5 0 1 0 0-9z M10.5 7.8a2.7 2.7 0 1 1 0 5.4a2.7 2.7 0 1 1 0-5.4z M13.6 14.9l1.3-1.3 3.5 3.5-1.3 1.3z" fill-rule="evenodd"/>)"},
    {"checkmark.shield.fill",
     R"(<path d="M12 1l9 3.5v6.5c0 5.5-3.8 10-9 12c-5.2-2-9-6.5-9-12V4.5z M7.5 12.2l3.2 3.2 6-6.2-1.3-1.3-4.7 4.8-1.9-1.9z" fill-rule="evenodd"/>)"},
    {"exclamationmark.triangle.fill",
     R"(<path d="M12 2l11 19H1z M11 8.5h2l-.3 7h-1.4z M12 16.8a1.2 1.2 0 1 1 0 2.4a1.2 1.2 0 1 1 0-2.4z" fill-rule="evenodd"/>)"},
    {"checkmark.seal.fill",
     R"(<path d="M12 1l2.6 2 3.2-.4 1.2 3 3 1.2-.4 3.2 2 2.6-2 2.6.4 3.2-3 1.2-1.2 3-3.2-.4L12 23l-2.6-2-3.2.4-1.2-3-3-1.2.4-3.2L0.4 12l2-2.6-.4-3.2 3-1.2 1.2-3 3.2.4z M7.2 12.2l3.2 3.2 6.4-6.4-1.3-1.3-5.1 5.1-1.9-1.9z" fill-rule="evenodd"/>)"},
    {"xmark",
     R"(<path d="M5.4 4l6.6 6.6L18.6 4 20 5.4 13.4 12l6.6 6.6-1.4 1.4L12 13.4 5.4 20 4 18.6 10.6 12 4 5.4z"/>)"},
    {"doc.richtext",
     R"(<path d="M5 1h9l6 6v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V3a2 2 0 0 1 2-2z M13.2 2.8V8h5z M6 11h12v1.5H6z M6 14h12v1.5H6z M6 17h8v1.5H6z" fill-rule="evenodd"/>)"},
    {"sparkles.tv.fill",
     R"(<path d="M3 5h18a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z M8 20h8v2H8z M12 7.5l1.1 2.9 2.9 1.1-2.9 1.1L12 15.5l-1.1-2.9L8 11.5l2.9-1.1z M17 13l.6 1.4 1.4.6-1.4.6L17 17l-.6-1.4-1.4-.6 1.4-.6z" fill-rule="evenodd"/>)"},
    {"circle", R"(<path d="M12 4a8 8 0 1 1 0 16a8 8 0 1 1 0-16z"/>)"},
    {"play.fill", R"(<path d="M7 4.5v15a1 1 0 0 0 1.5.9l12-7.5a1 1 0 0 0 0-1.8l-12-7.5A1 1 0 0 0 7 4.5z"/>)"},
    {"pause.fill", R"(<path d="M6 4h4v16H6z M14 4h4v16h-4z"/>)"},
    {"film",
     R"(<path d="M3 3h18a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z M4 5v2h2V5z M4 9v2h2V9z M4 13v2h2v-2z M4 17v2h2v-2z M18 5v2h2V5z M18 9v2h2V9z M18 13v2h2v-2z M18 17v2h2v-2z M8 5v14h8V5z" fill-rule="evenodd"/>)"},
    {"mic.badge.plus",
     R"(<path d="M9 2a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0V5a3 3 0 0 1 3-3z M4 10h1.6a3.4 3.4 0 0 0 6.8 0H14a5 5 0 0 1-4.2 4.9V18h2.7v1.8H5.5V18h2.7v-3.1A5 5 0 0 1 4 10z" fill-rule="evenodd"/><path d="M17.2 6h1.6v3.2H22v1.6h-3.2V14h-1.6v-3.2H14V9.2h3.2z"/>)"},
    {"quote.bubble.fill",
     R"(<path d="M4 3h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-9l-5 4v-4H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M7 7v4h2.2l-1 2.5h1.6l1.4-3V7z M12.5 7v4h2.2l-1 2.5h1.6l1.4-3V7z" fill-rule="evenodd"/>)"},
    {"arrow.up.to.line.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M7 6h10v1.6H7z M12 8.6l-4.6 4.6 1.1 1.1 2.7-2.7V18h1.6v-6.4l2.7 2.7 1.1-1.1z" fill-rule="evenodd"/>)"},
    {"checkmark.circle",
     R"(<path d="M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z M12 3.8a8.2 8.2 0 1 0 0 16.4a8.2 8.2 0 1 0 0-16.4z M7.2 12.2l1.2-1.2 2.4 2.4 4.8-4.8 1.2 1.2-6 6z" fill-rule="evenodd"/>)"},
    {"trash",
     R"(<path d="M9 2h6v2h5v1.8H4V4h5z M5.5 7h13l-1 14a1.5 1.5 0 0 1-1.5 1.4H8a1.5 1.5 0 0 1-1.5-1.4z M7.3 8.8l.9 11.8h7.6l.9-11.8z M9.5 10h1.5v9H9.5z M13 10h1.5v9H13z" fill-rule="evenodd"/>)"},
}};

// The offload page's symbols.
constexpr std::pair<std::string_view, std::string_view> offloadSymbols[] = {
    {"film.fill",
     R"(<path d="M3 3h18a1 1 0 0 1 1 1v16a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z M3.8 5v2h2V5z M3.8 9v2h2V9z M3.8 13v2h2v-2z M3.8 17v2h2v-2z M18.2 5v2h2V5z M18.2 9v2h2V9z M18.2 13v2h2v-2z M18.2 17v2h2v-2z" fill-rule="evenodd"/>)"},
    {"xmark.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M8.2 7 7 8.2l3.8 3.8L7 15.8 8.2 17l3.8-3.8 3.8 3.8 1.2-1.2-3.8-3.8L17 8.2 15.8 7 12 10.8z" fill-rule="evenodd"/>)"},
    {"tray.and.arrow.down.fill",
     R"(<path d="M11 1h2v8.2l3-3 1.4 1.4L12 13 6.6 7.6 8 6.2l3 3z"/><path d="M4 12h4l1.5 3h5l1.5-3h4l2 1.5V20a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2v-6.5z"/>)"},
    {"plus.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M11 6v5H6v2h5v5h2v-5h5v-2h-5V6z" fill-rule="evenodd"/>)"},
    {"cpu.fill",
     R"(<path d="M7 2h1.6v3H7z M11.2 2h1.6v3h-1.6z M15.4 2H17v3h-1.6z M7 19h1.6v3H7z M11.2 19h1.6v3h-1.6z M15.4 19H17v3h-1.6z M2 7h3v1.6H2z M2 11.2h3v1.6H2z M2 15.4h3V17H2z M19 7h3v1.6h-3z M19 11.2h3v1.6h-3z M19 15.4h3V17h-3z"/><path d="M7 5h10a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z M9 9v6h6V9z" fill-rule="evenodd"/>)"},
    {"eye.fill",
     R"(<path d="M12 5c5 0 9 4 11 7-2 3-6 7-11 7S3 15 1 12c2-3 6-7 11-7z M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8z M12 10a2 2 0 1 1 0 4a2 2 0 1 1 0-4z" fill-rule="evenodd"/>)"},
    {"waveform",
     R"(<path d="M2 10h1.8v4H2z M5.5 7h1.8v10H5.5z M9 3h1.8v18H9z M12.5 6h1.8v12h-1.8z M16 9h1.8v6H16z M19.5 11h1.8v2h-1.8z"/>)"},
    {"folder.fill.badge.gearshape",
     R"(<path d="M2 5a1 1 0 0 1 1-1h6l2 2h9a1 1 0 0 1 1 1v4.6a6.5 6.5 0 0 0-8.9 8.4H3a1 1 0 0 1-1-1z"/><path d="M17.2 12h1.6l.3 1.4 1.2.6 1.2-.8 1.1 1.1-.8 1.2.6 1.2 1.4.3v1.6l-1.4.3-.6 1.2.8 1.2-1.1 1.1-1.2-.8-1.2.6-.3 1.4h-1.6l-.3-1.4-1.2-.6-1.2.8-1.1-1.1.8-1.2-.6-1.2-1.4-.3v-1.6l1.4-.3.6-1.2-.8-1.2 1.1-1.1 1.2.8 1.2-.6z M18 15.8a1.4 1.4 0 1 0 0 2.8a1.4 1.4 0 1 0 0-2.8z" fill-rule="evenodd"/>)"},
    {"stop.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M8 8v8h8V8z" fill-rule="evenodd"/>)"},
    {"bolt.horizontal.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M5.5 12.8 11 8.5v2.7h7.5l-5.5 4.3v-2.7z" fill-rule="evenodd"/>)"},
    {"wand.and.stars",
     R"(<path d="M3 19.6 14.6 8l1.4 1.4L4.4 21z"/><path d="M16 1l.8 2.2L19 4l-2.2.8L16 7l-.8-2.2L13 4l2.2-.8z M20 9l.6 1.4 1.4.6-1.4.6L20 13l-.6-1.4L18 11l1.4-.6z M8 2l.6 1.4L10 4l-1.4.6L8 6l-.6-1.4L6 4l1.4-.6z"/>)"},
    {"externaldrive.fill.badge.checkmark",
     R"(<path d="M3 8h13a2 2 0 0 1 2 2v1.1a6 6 0 0 0-6.9 6.9H3a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2z M4 12.2h6v1.6H4z" fill-rule="evenodd"/><path d="M17.5 12a5 5 0 1 1 0 10a5 5 0 1 1 0-10z M14.6 17.2l1.1-1.1 1.3 1.3 2.9-2.9 1.1 1.1-4 4z" fill-rule="evenodd"/>)"},
    {"checkmark.circle.fill",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M6.5 12.3l3.8 3.8 7.2-7.2-1.4-1.4-5.8 5.8-2.4-2.4z" fill-rule="evenodd"/>)"},
    {"bolt.fill", R"(<path d="M14 1 4 14h7l-2 9 10-13h-7z"/>)"},
    {"checkmark.shield",
     R"(<path d="M12 1l9 3.5v6.5c0 5.5-3.8 10-9 12c-5.2-2-9-6.5-9-12V4.5z M12 3.1 4.8 5.9V11c0 4.5 3 8.3 7.2 10.1 4.2-1.8 7.2-5.6 7.2-10.1V5.9z M7.5 12.2l3.2 3.2 6-6.2-1.3-1.3-4.7 4.8-1.9-1.9z" fill-rule="evenodd"/>)"},
    {"info.circle",
     R"(<path d="M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22z M12 2.8a9.2 9.2 0 1 0 0 18.4a9.2 9.2 0 1 0 0-18.4z M11 10h2v7.5h-2z M12 6a1.3 1.3 0 1 1 0 2.6a1.3 1.3 0 1 1 0-2.6z" fill-rule="evenodd"/>)"},
};

// The export, catalog, people and gate screens' symbols.
constexpr std::pair<std::string_view, std::string_view> handOffSymbols[] = {
    {"largecircle.fill.circle",
     R"(<path d="M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z M12 3.8a8.2 8.2 0 1 0 0 16.4a8.2 8.2 0 1 0 0-16.4z M12 7a5 5 0 1 1 0 10a5 5 0 1 1 0-10z" fill-rule="evenodd"/>)"},
    {"arrow.up.forward.app.fill",
     R"(<path d="M6 2h12a4 4 0 0 1 4 4v12a4 4 0 0 1-4 4H6a4 4 0 0 1-4-4V6a4 4 0 0 1 4-4z M9 7v2h4.6l-6.3 6.3 1.4 1.4 6.3-6.3V15h2V7z" fill-rule="evenodd"/>)"},
    {"folder.badge.plus",
     R"(<path d="M2 5a2 2 0 0 1 2-2h5l2 2h9a2 2 0 0 1 2 2v3.5a6 6 0 0 0-9.6 9.5H4a2 2 0 0 1-2-2z M17 12a5 5 0 1 1 0 10a5 5 0 1 1 0-10z M16.2 14v2.2H14v1.6h2.2V20h1.6v-2.2H20v-1.6h-2.2V14z" fill-rule="evenodd"/>)"},
    {"archivebox",
     R"(<path d="M2 3h20v5H2z M3.5 9h17v11a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1z M5.3 10.8v8.4h13.4v-8.4z M9 12.5h6v1.6H9z" fill-rule="evenodd"/>)"},
    {"arrow.clockwise",
     R"(<path d="M12 4a8 8 0 0 1 6.9 4H16v2h6V4h-2v2.6A10 10 0 1 0 22 12h-2a8 8 0 1 1-8-8z"/>)"},
    {"magnifyingglass",
     R"(<path d="M10 2a8 8 0 0 1 6.3 12.9l5.4 5.4-1.4 1.4-5.4-5.4A8 8 0 1 1 10 2z M10 4a6 6 0 1 0 0 12a6 6 0 1 0 0-12z" fill-rule="evenodd"/>)"},
    {"film",
     R"(<path d="M3 3h18v18H3z M5 5v2h2V5z M17 5v2h2V5z M5 9v2h2V9z M17 9v2h2V9z M5 13v2h2v-2z M17 13v2h2v-2z M5 17v2h2v-2z M17 17v2h2v-2z M9 5v14h6V5z" fill-rule="evenodd"/>)"},
    {"externaldrive.badge.questionmark",
     R"(<path d="M4 11h10.3a7 7 0 0 0-.3 2a7 7 0 0 0 1.5 4.4V18H4a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2z M4 6h12l2 4H2z M21 8a5 5 0 1 1 0 10a5 5 0 1 1 0-10z M20.2 15v1.5h1.6V15z M21 9.6c-1.2 0-2 .8-2 1.9h1.5c0-.3.2-.5.5-.5s.5.2.5.5c0 .6-1.3.7-1.3 2.2h1.6c0-1 1.3-1.1 1.3-2.3c0-1-.9-1.8-2.1-1.8z" fill-rule="evenodd"/>)"},
    {"checkmark",
     R"(<path d="M3.5 12.5l1.6-1.6 4.4 4.4 9.4-9.4 1.6 1.6L9.5 18.5z"/>)"},
};

// The search is linear and goes through the tables in a fixed order: `symbols`, then
// `offloadSymbols`, then `handOffSymbols`. A name is answered from the first table that holds it,
// so a later table's entry under the same name is never returned. The tables hold a few dozen
// entries, so each call scans a few dozen string comparisons at most.
std::string_view shapeOf(std::string_view name) {
    for (const auto& [symbol, shape] : symbols)
        if (symbol == name) return shape;
    for (const auto& [symbol, shape] : offloadSymbols)
        if (symbol == name) return shape;
    for (const auto& [symbol, shape] : handOffSymbols)
        if (symbol == name) return shape;
    // An unknown name yields an empty view. Every entry in all three tables has a non-empty shape,
    // so emptiness here means "not found" and nothing else.
    return {};
}

}  // namespace

// This is true exactly when `shapeOf` finds the name. It relies on no table entry having an empty
// shape.
bool hasSymbol(std::string_view name) { return !shapeOf(name).empty(); }

// The returned pixmap is square, with `ceil(size × devicePixelRatio)` pixels on each side, and
// carries that ratio. Its logical size is therefore about `size` on each side.
QPixmap symbolPixmap(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio) {
    const std::string_view shape = shapeOf(name);
    // A default-constructed `QPixmap` is null. `symbolIcon` checks for this, so an unknown name
    // adds nothing to the icon.
    if (shape.empty()) return {};
    // The root gives every fragment the same 24 × 24 coordinate space and a white default fill.
    // Because the renderer scales the viewBox to the target, the grid always fills the whole
    // pixmap, whatever size is requested.
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="#fff">)";
    // The length is passed explicitly because a `string_view` is not guaranteed to be
    // null-terminated.
    svg.append(shape.data(), static_cast<qsizetype>(shape.size()));
    svg.append("</svg>");
    // The pixel count is rounded up so a fractional ratio never crops the symbol. For example,
    // size 16 at ratio 1.5 gives 24 pixels, and size 13 at ratio 1.5 gives 19.5, which becomes 20.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // A fresh `QPixmap` has undefined contents. It is cleared to transparent so that, in the
    // SourceIn pass below, only pixels the SVG actually painted end up coloured.
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block so it has finished with the pixmap before the
        // pixmap's ratio is changed and the pixmap is returned.
        QPainter painter(&pixmap);
        // Antialiasing gives the edges partial alpha. SourceIn later preserves that alpha, so the
        // edges stay smooth in any colour.
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(svg);
        // Rendering with no target rectangle draws the whole SVG over the painter's device,
        // mapping the 24 × 24 viewBox onto `pixels × pixels`.
        renderer.render(&painter);
        // Keep the shape, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // With SourceIn, each pixel takes `colour` and keeps alpha equal to the existing alpha
        // times the colour's alpha. Transparent areas stay transparent, white coverage becomes the
        // colour, and a translucent `colour` makes the whole symbol translucent.
        painter.fillRect(pixmap.rect(), colour);
    }
    // The ratio is set only after painting, so the drawing used all the physical pixels. From here
    // on, layouts see the logical size; for example, 32 pixels at ratio 2 report as 16.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& colour, int size) {
    QIcon icon;
    // Only the ratios 1.0 and 2.0 are produced. For the default size of 16, that means a 16 × 16
    // pixmap and a 32 × 32 pixmap, and `QIcon` chooses between them by the requested size and the
    // screen's ratio.
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = symbolPixmap(name, colour, size, ratio);
        // For an unknown name, both pixmaps are null, so the returned icon is empty and `isNull()`
        // is true.
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    // The icon holds only these two pixmaps. Other sizes are scaled from them by `QIcon`.
    return icon;
}

}  // namespace orvane::ui
