/*
 * Converts the app's theme colours to Qt colours, measures contrast, and applies the dark look to
 * the application. `applyDarkTheme` installs a Fusion-based style that redraws only check boxes, a
 * palette built from the theme's surface, panel and elevated colours, and a 13-pixel system font.
 * `legibleOn` uses `relativeLuminance`, `contrastRatio` and `over` to push a text colour towards
 * white or black until it reaches a required contrast. The font helpers size fonts in pixels, and
 * the text helpers convert strings and escape ampersands.
 */
#include "ui/QtTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {
// The value is clamped to 0..1, scaled to 255 and rounded; for example, 0.5 gives 127.5, which
// rounds to 128.
int channel(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }
}  // namespace

QColor qColor(app::Colour colour, double opacityScale) {
    return QColor(channel(colour.red), channel(colour.green), channel(colour.blue),
                  channel(colour.opacity * opacityScale));
}

QColor secondaryColour() { return qColor(Theme::subtleText); }

QColor systemOrange() { return QColor(255, 159, 10); }

QColor qColor(const Tint& tint, double opacityScale) {
    switch (tint.kind) {
        case Tint::Kind::palette: return qColor(tint.colour, opacityScale);
        case Tint::Kind::secondary: return qColor(Theme::subtleText, opacityScale);
        case Tint::Kind::orange: {
            QColor c = systemOrange();
            // The orange takes the scale itself as its alpha, since it has no opacity of its own
            // to multiply.
            c.setAlphaF(static_cast<float>(opacityScale));
            return c;
        }
    }
    // A kind outside the switch gives an invalid QColor.
    return {};
}

double relativeLuminance(const QColor& colour) {
    // Each sRGB channel is linearised and then weighted by how much it adds to perceived
    // brightness. The result runs from 0 for black to 1 for white.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The ratio does not depend on the order of the arguments and runs from 1 to 21; white against
    // black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, const QColor& bottom) {
    // The top colour is blended onto the bottom one by its alpha, and the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QColor legibleOn(const QColor& text, const QColor& background, double ratio) {
    // The text's transparency is composited onto the background first, so contrast is judged on
    // what is actually seen.
    const QColor base = over(text, background);
    // Backgrounds with luminance below 0.18 push the text towards white, and brighter ones push it
    // towards black.
    const QColor goal = relativeLuminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // The colour moves from the text towards the goal in 21 steps (t = 0, 0.05, … 1). The first
    // mix that reaches the ratio is returned, so the text changes no more than needed.
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed = QColor::fromRgbF(static_cast<float>(base.redF() + (goal.redF() - base.redF()) * t),
                                              static_cast<float>(base.greenF() + (goal.greenF() - base.greenF()) * t),
                                              static_cast<float>(base.blueF() + (goal.blueF() - base.blueF()) * t));
        if (contrastRatio(mixed, background) >= ratio) return mixed;
    }
    // If no mix reaches the ratio, the result is pure white or black.
    return goal;
}

namespace {

// Fusion outlines an unticked box in a shade of the window colour, which on the dark palette
// all but disappears: the box gets a light outline, and a filled tint once ticked.
class DarkStyle : public QProxyStyle {
public:
    DarkStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Every other primitive is drawn by Fusion unchanged.
        if (element != PE_IndicatorCheckBox) return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool enabled = option->state & State_Enabled;
        // A partly checked box (`State_NoChange`) is filled like a checked one but gets a dash
        // instead of a tick.
        const bool on = option->state & (State_On | State_NoChange);
        // Insetting by 1.5 keeps the 1.2-wide outline inside the option rectangle.
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor tint = qColor(Theme::accentCyan, enabled ? 1.0 : 0.4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(on ? tint : QColor(255, 255, 255, enabled ? 160 : 70), 1.2));
        painter->setBrush(on ? tint : qColor(Theme::surfaceBg));
        painter->drawRoundedRect(box, 3, 3);
        if (on) {
            painter->setPen(QPen(QColor(18, 20, 24), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            const QPointF c = box.center();
            // The mark is sized in quarters of the box width, so it scales with the box.
            const double u = box.width() / 4;
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(c.x() - u, c.y()), QPointF(c.x() + u, c.y()));
            } else {
                const QPointF tick[] = {{c.x() - u * 1.1, c.y()}, {c.x() - u * 0.3, c.y() + u * 0.8}, {c.x() + u * 1.2, c.y() - u * 0.9}};
                painter->drawPolyline(tick, 3);
            }
        }
        // The painter's pen and brush are restored, because Qt reuses the painter for the next
        // primitive.
        painter->restore();
    }
};

}  // namespace

void applyDarkTheme(QApplication& application) {
    // `QApplication::setStyle` takes ownership of the new style.
    application.setStyle(new DarkStyle);
    const QColor surface = qColor(Theme::surfaceBg);
    const QColor panel = qColor(Theme::panelBg);
    const QColor elevated = qColor(Theme::elevatedBg);
    QPalette p;
    p.setColor(QPalette::Window, panel);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, panel);
    p.setColor(QPalette::ToolTipBase, elevated);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, secondaryColour());
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, elevated);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, qColor(Theme::accentRose));
    p.setColor(QPalette::Link, qColor(Theme::accentCyan));
    p.setColor(QPalette::Highlight, qColor(Theme::accentCyan, 0.35));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, elevated.lighter(130));
    p.setColor(QPalette::Midlight, elevated);
    p.setColor(QPalette::Mid, panel);
    p.setColor(QPalette::Dark, surface.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    // The disabled group overrides only these roles; all other roles use the active colours above.
    const QColor disabled = qColor(Theme::subtleText, 0.6);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Button, panel);
    application.setPalette(p);
    QFont base = systemFont(13);
    application.setFont(base);
}

QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size is set in pixels rather than points, so text keeps the same pixel size whatever the
    // screen's DPI.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixels, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The style hint asks for a monospaced face when the system's fixed font does not resolve to
    // one.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

// Qt reads a single `&` in a label as a shortcut marker, so each one is doubled. For example,
// "Save & Close" becomes "Save && Close", which is shown as "Save & Close".
QString actionText(const std::string& text) { return qText(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace orvane::ui
