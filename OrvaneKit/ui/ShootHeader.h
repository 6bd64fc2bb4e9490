#pragma once

#include "ui/ChildWidgets.h"
#include "ui/WindowActions.h"
#include "ui/WindowContent.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvane::ui {

class Capsule;

// The bar over the workspace: which shoot is open, what the cull did, whether its copies are
// verified, and the next step.
class ShootHeader : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    ShootHeader(app::OrvaneViewModel& model, const WindowActions& actions, QWidget* parent = nullptr);
    // Reads the controller again; cheap enough for every change of the shoot.
    void refresh();
    // Puts `widget` at the end of the bar, after the buttons.
    void addTrailing(QWidget* widget);

    const HeaderContent& content() const noexcept { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* makeButton(const char* name);
    void style(QPushButton* button, const HeaderButton& look);

    app::OrvaneViewModel& model_;
    const WindowActions& actions_;
    HeaderContent content_;
    QLabel* title_;
    Capsule* tag_;
    QLabel* summary_;
    QPushButton* pdf_;
    QPushButton* timeline_;
    QPushButton* demo_;
};

}  // namespace orvane::ui
