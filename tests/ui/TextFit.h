#pragma once

#include "ui/ElidedLabel.h"

#include <QAbstractButton>
#include <QIcon>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::ui::testing {

// Whether `widget` lies inside a scroll area's viewport, where a part scrolled out of view is no cut.
inline bool insideScrollArea(const QWidget& widget) {
    for (const QWidget* w = widget.parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w)) return true;
    return false;
}

// The span of `area` (in `widget`'s coordinates) across and down that every ancestor up to the
// window leaves on screen, each measured on its own: a part scrolled out below keeps its width.
inline QSize visibleSpans(const QWidget& widget, const QRect& area) {
    const QWidget* window = widget.window();
    const QRect mapped(widget.mapTo(window, area.topLeft()), area.size());
    int left = mapped.left(), right = mapped.right(), top = mapped.top(), bottom = mapped.bottom();
    for (const QWidget* w = widget.parentWidget(); w; w = w == window ? nullptr : w->parentWidget()) {
        const QRect box = w == window ? window->rect() : QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        left = std::max(left, box.left());
        right = std::min(right, box.right());
        top = std::max(top, box.top());
        bottom = std::min(bottom, box.bottom());
    }
    return {std::max(right - left + 1, 0), std::max(bottom - top + 1, 0)};
}

// The part of `area` (in `widget`'s coordinates) that every ancestor up to the window leaves on
// screen, in the window's coordinates.
inline QRect visiblePart(const QWidget& widget, QRect area) {
    const QWidget* window = widget.window();
    QRect shown = QRect(widget.mapTo(window, area.topLeft()), area.size());
    for (const QWidget* w = widget.parentWidget(); w && w != window; w = w->parentWidget())
        shown = shown.intersected(QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
    return shown.intersected(window->rect());
}

// Why `area` of `widget` is not whole on screen, or empty when it is. Inside a scroll area only a
// cut across (left or right) counts: what is scrolled out of view above or below is still reachable.
inline std::string clippedReason(const QWidget& widget, const QRect& area) {
    const QSize shown = visibleSpans(widget, area);
    const bool vertical = !insideScrollArea(widget);
    if (shown.width() < area.width() || (vertical && shown.height() < area.height()))
        return "drawn " + std::to_string(area.width()) + "x" + std::to_string(area.height()) + " but " +
               std::to_string(shown.width()) + "x" + std::to_string(shown.height()) + " of it shows";
    return {};
}

inline int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Why a shown label does not show its whole text, or empty when it does. An elided label shows its
// text whole or ends it with an ellipsis; a wrapped one needs room for every line and its longest word.
inline std::string cutReason(const QLabel& label) {
    if (!label.isVisible() || label.text().isEmpty() || !label.pixmap().isNull()) return {};
    const QRect room = label.contentsRect();
    const QFontMetrics metrics = label.fontMetrics();
    QSize needed;
    if (const auto* elided = dynamic_cast<const ElidedLabel*>(&label)) {
        const QString shown = elided->shownText();
        if (shown != label.text() && !shown.contains(QChar(0x2026))) return "cut without an ellipsis";
        needed = QSize(metrics.horizontalAdvance(shown), metrics.height());
    } else if (label.wordWrap()) {
        const QRect lines = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label.text());
        if (lines.width() > room.width()) return "a word wider than the label's " + std::to_string(room.width());
        if (label.heightForWidth(label.width()) > label.height()) return "its lines are taller than the label";
        needed = QSize(std::min(lines.width(), room.width()), std::min(lines.height(), room.height()));
    } else {
        needed = QSize(widestLine(metrics, label.text()), metrics.height());
        if (needed.width() > room.width())
            return "needs " + std::to_string(needed.width()) + " wide, has " + std::to_string(room.width());
    }
    return clippedReason(label, QStyle::alignedRect(label.layoutDirection(), label.alignment(), needed, room));
}

// Why a shown button's face is cut: narrower than its text and icon with a little room on each
// side, or clipped by a parent.
inline std::string cutReason(const QAbstractButton& button) {
    if (!button.isVisible()) return {};
    QString text = button.text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
    const int icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    const int needed = button.fontMetrics().horizontalAdvance(text) + icon + 8;
    if (!text.isEmpty() && button.width() < needed)
        return "squeezed to " + std::to_string(button.width()) + " of " + std::to_string(needed);
    return clippedReason(button, button.rect());
}

// Why a shown read-only text box does not show all its lines: wider or, without scrolling, taller
// than its box.
inline std::string cutReason(const QTextEdit& text) {
    if (!text.isVisible()) return {};
    const QTextDocument& document = *text.document();
    if (document.idealWidth() > text.viewport()->width() + 0.5)
        return "lines " + std::to_string(document.idealWidth()) + " wide in " + std::to_string(text.viewport()->width());
    if (text.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && document.size().height() > text.viewport()->height() + 0.5)
        return "lines taller than the box";
    return clippedReason(text, text.rect());
}

// Every shown label, button and text box under `root` whose text is cut, each named with its text and reason.
inline std::vector<std::string> cutTexts(const QWidget& root) {
    std::vector<std::string> cut;
    const auto name = [](const QWidget& w, const QString& text) {
        return (w.objectName().isEmpty() ? std::string(w.metaObject()->className()) : w.objectName().toStdString()) +
               " \"" + text.toStdString() + "\": ";
    };
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (const std::string why = cutReason(*label); !why.empty()) cut.push_back(name(*label, label->text()) + why);
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (const std::string why = cutReason(*button); !why.empty()) cut.push_back(name(*button, button->text()) + why);
    for (const QTextEdit* text : root.findChildren<QTextEdit*>())
        if (const std::string why = cutReason(*text); !why.empty()) cut.push_back(name(*text, text->toPlainText()) + why);
    // A text field scrolls its own text, but its box must show whole.
    for (const QLineEdit* field : root.findChildren<QLineEdit*>())
        if (field->isVisible())
            if (const std::string why = clippedReason(*field, field->rect()); !why.empty())
                cut.push_back(name(*field, field->text().isEmpty() ? field->placeholderText() : field->text()) + why);
    return cut;
}

// Pairs of shown siblings among `parent`'s direct children whose rectangles overlap.
inline std::vector<std::string> overlappingChildren(const QWidget& parent) {
    std::vector<std::string> pairs;
    const auto children = parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j) {
            const QWidget* a = children[i];
            const QWidget* b = children[j];
            if (!a->isVisible() || !b->isVisible() || a->isWindow() || b->isWindow()) continue;
            if (a->geometry().intersects(b->geometry()))
                pairs.push_back(a->objectName().toStdString() + " / " + b->objectName().toStdString());
        }
    return pairs;
}

}  // namespace orvane::ui::testing
