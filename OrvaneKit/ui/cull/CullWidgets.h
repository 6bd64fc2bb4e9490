#pragma once

#include "app/OrvaneTheme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace orvane::player {
class Player;
}

namespace orvane::ui {
class PanelFrame;
class PreviewPlayer;
}

// Small painted pieces shared by the cull and ranker screens.
namespace orvane::ui::cull {

// A plain-text label on a capsule: fill, optional outline, text colour.
class Pill : public QLabel {
public:
    Pill(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
         std::optional<QColor> outline, int horizontalPadding, int verticalPadding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    std::optional<QColor> outline_;
};

// The colours of a filter chip in `tone` on the filter bar: the fill (opaque, as it shows on the
// bar), the outline and the text.
struct ChipLook {
    QColor fill;
    QColor outline;
    QColor text;
};
ChipLook chipLook(const QColor& tone, bool active);

// A label for text from data or fixed text: never rich text.
QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// A button with its text shown as written ("&" stays "&") and tinted; `prominent` fills it.
QPushButton* tintedButton(const std::string& text, const QColor& tint, bool prominent, QWidget* parent = nullptr,
                          const char* symbol = nullptr);
// The top of a screen's empty state in `empty`'s column (spacing 14, a stretch first): a centred
// symbol, a title and a centred, wrapped line of text. The caller adds what follows and the last stretch.
struct EmptyState {
    QVBoxLayout* column;
    QLabel* text;
};
EmptyState emptyState(QWidget* empty, const char* symbol, const QColor& tint, int symbolSize, const std::string& title,
                      const std::string& text);
// A crew comment as a row tinted in `tone`: its symbol, its text (wrapped) and its points, inset by `padding`.
PanelFrame* crewRow(const QColor& tone, const char* symbol, const std::string& text, const std::string& points,
                    const QColor& pointsColour, int padding, QWidget* parent);
// The player's picture on a black card outlined in the border colour, `height` pixels tall.
struct FramedPreview {
    PanelFrame* frame;
    PreviewPlayer* preview;
};
FramedPreview framedPreview(player::Player* player, int height, QWidget* parent);
// Removes every item of a widget's layout; the widgets are hidden and deleted once control is back
// in the event loop.
void clearLayout(QWidget* widget);

}  // namespace orvane::ui::cull
