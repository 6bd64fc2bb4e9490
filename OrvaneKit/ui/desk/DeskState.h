#pragma once

#include "ui/ChildWidgets.h"
#include "app/DeskPlayer.h"
#include "app/OrvaneViewModel.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::ui {

// What the desk's own pages share while the desk is shown; never stored anywhere.
struct DeskState {
    // Coverage: the script or shot-list text being entered, and which of the two it is.
    std::string entry;
    bool shotList = false;
    // Compare takes: the phrase, and the index of a first clicked word waiting for its partner.
    std::string phrase;
    std::optional<int> firstWord;
    // Find a shot.
    std::string query;
    bool searched = false;
    // Sound sync: the open camera row, its recorder and the typed offset.
    std::optional<Uuid> selectedClip;
    std::optional<Url> selectedSound;
    double offset = 0;
};

// A desk page drawn from the controller and the desk's state. The desk tells it when either changed.
class DeskPageWidget : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    using QWidget::QWidget;
    // Rows drawn again from the controller.
    virtual void refresh() = 0;
    // Fields taken again from the desk's state as well (after the desk changed it).
    virtual void reload() { refresh(); }
};

namespace desk {
// A number of seconds in the user's locale, with as many digits as it needs.
QString seconds(double value);
// The last path component of a URL.
std::string lastComponent(const Url& url);
// Labels in the desk's type sizes; the text is shown as given.
QLabel* title(const QString& text, QWidget* parent);
QLabel* caption(const QString& text, QWidget* parent, const QColor& colour = Qt::white);
QLabel* body(const QString& text, QWidget* parent, const QFont& font);
// A bordered button whose label is data: "&" shows as itself.
QPushButton* button(const std::string& label, QWidget* parent, const char* name = nullptr);
// A text field named `name` whose label is its placeholder and its accessible name.
QLineEdit* field(const char* label, const char* name, QWidget* parent);
// One checkable segment of a segmented picker; the chosen one is tinted.
QPushButton* segment(const QString& label, QWidget* parent, const char* name);
}  // namespace desk

}  // namespace orvane::ui
