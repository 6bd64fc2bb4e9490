#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "ui/SheetFactory.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace orvane::ui {

namespace people {
// "Person 3" for the third, unnamed person; the stored name otherwise.
std::string label(const ShootPerson& person, std::size_t position);
// Portrait bytes decoded under an allocation limit; none when they are no image.
std::optional<QImage> portraitImage(const Bytes& data);
// True when some clip was never indexed for faces and is not waiting for analysis.
bool canIndex(const ShootSession& shoot);
}  // namespace people

// The people window: names and merges the face groups of the open shoot and lists the clips each is
// seen in. It keeps only the picked person, the typed name and the bin filter.
class PeopleView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    PeopleView(app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent = nullptr);
    ~PeopleView() override;

    // The sheet for the catalog: a people window built afresh for each opening.
    static SheetFactory sheet();

    std::optional<ShootPerson> current() const;
    void saveName();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshPeople();
    void refreshClips();
    void showName();
    // What the sheet says without people: what can be done now, or why there are none.
    QString noPeopleAdvice(const ShootSession& shoot) const;

    app::OrvaneViewModel& model_;
    std::optional<Uuid> selected_;
    std::optional<ShotBin> bin_;
    QLabel* title_;
    QPushButton* index_;
    QLabel* busy_;
    QStackedWidget* body_;
    QLabel* noPeople_;
    QVBoxLayout* personRows_;
    QLineEdit* name_;
    QPushButton* save_;
    QComboBox* binPicker_;
    QVBoxLayout* clipRows_;
    int observer_ = -1;
};

}  // namespace orvane::ui
