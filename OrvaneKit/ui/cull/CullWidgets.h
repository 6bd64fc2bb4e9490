#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneTheme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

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
    ORVANE_NO_OWN_META_OBJECT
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

// Items side by side, `spacing` apart and centred on their line; an item that no longer fits on the
// line starts the next one. As tall as its lines at the width it is given.
class FlowLayout : public QLayout {
    ORVANE_NO_OWN_META_OBJECT
public:
    FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` when `apply`; the height the lines take.
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
    int gap_;
};

}  // namespace orvane::ui::cull
