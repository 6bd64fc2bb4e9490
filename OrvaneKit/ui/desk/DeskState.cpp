/*
 * Small builders shared by the desk pages: number and URL formatting, plus labels, buttons, fields
 * and picker segments in the desk's fonts and colours. Each widget builder creates its widget
 * under the given parent, so Qt's parent ownership frees it.
 */
#include "ui/desk/DeskState.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <filesystem>

namespace orvane::ui::desk {

// Uses the default locale and the shortest form that reads back exactly, so 2.5 gives "2.5" (or
// "2,5" where a comma is the decimal mark) and 12.0 gives "12".
QString seconds(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

// A URL with a filesystem path yields that path's file name. Otherwise it yields the raw text
// after the last '/', so "a/b/take.mov" gives "take.mov", text without a '/' comes back whole, and
// a trailing '/' gives an empty string.
std::string lastComponent(const Url& url) {
    if (const auto path = url.path()) return std::filesystem::path(*path).filename().string();
    const auto slash = url.text.find_last_of('/');
    return slash == std::string::npos ? url.text : url.text.substr(slash + 1);
}

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, systemFont(17, QFont::Bold), Qt::white, parent);
    label->setObjectName("pageTitle");
    label->setWordWrap(true);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent, const QColor& colour) {
    auto* label = plainLabel(text, systemFont(11), colour, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* body(const QString& text, QWidget* parent, const QFont& font) {
    auto* label = plainLabel(text, font, Qt::white, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const std::string& label, QWidget* parent, const char* name) {
    auto* b = borderedButton(actionText(label), ControlSize::regular, parent);
    if (name) b->setObjectName(name);
    return b;
}

QLineEdit* field(const char* label, const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // The label also serves as the accessible name because the field has no visible label of its
    // own.
    edit->setPlaceholderText(QString::fromUtf8(label));
    edit->setAccessibleName(QString::fromUtf8(label));
    return edit;
}

QPushButton* segment(const QString& label, QWidget* parent, const char* name) {
    auto* b = borderedButton(label, ControlSize::small, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    QColor fill = qColor(app::OrvaneTheme::accentCyan);
    // The checked fill is the accent at 30% opacity, written as #AARRGGBB so the style sheet keeps
    // the alpha; the border uses the opaque accent.
    fill.setAlphaF(0.3f);
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 10px; }"
                                    "QPushButton:checked { background: %1; border: 1px solid %2; }")
                         .arg(fill.name(QColor::HexArgb), qColor(app::OrvaneTheme::accentCyan).name()));
    return b;
}

}  // namespace orvane::ui::desk
