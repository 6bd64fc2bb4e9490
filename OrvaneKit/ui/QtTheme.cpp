#include "ui/QtTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {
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
            c.setAlphaF(static_cast<float>(opacityScale));
            return c;
        }
    }
    return {};
}

void applyDarkTheme(QApplication& application) {
    application.setStyle(QStyleFactory::create("Fusion"));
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
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(int pixels, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

QString actionText(const std::string& text) { return qText(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace orvane::ui
