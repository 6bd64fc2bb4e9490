#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "ui/SheetFactory.h"
#include "ui/workspaces/CatalogRows.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractListModel;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QCheckBox;
class QStackedWidget;
class QToolButton;

namespace orvane::ui {

// The "Offline Catalog" workspace: the shoot archive on the left, the clip search on the right,
// both painted lists over the controller's catalog lists, built row by row as they scroll into view.
// It keeps only the people sheet.
class CatalogView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit CatalogView(app::OrvaneViewModel& model, QWidget* parent = nullptr);
    ~CatalogView() override;

    // The people window the header and the rows open; built afresh for each opening.
    void setPeopleFactory(SheetFactory factory) { peopleFactory_ = std::move(factory); }
    QDialog* peopleSheet() const { return peopleSheet_.data(); }

    QListView* shootList() const { return shoots_; }
    QListView* hitList() const { return hits_; }

    // Buttons painted in a row, left to right, in the order the row draws them.
    enum class ShootButton { relink, people, details, open };
    static QRect shootButtonRect(const QRect& row, ShootButton button);
    // Relinking and opening the people of a shoot wait while the desk is busy.
    static bool shootButtonEnabled(ShootButton button, bool deskBusy);
    // What a disabled button waits for, as its tooltip says; empty while it is enabled.
    static QString shootButtonReason(ShootButton button, const app::OrvaneViewModel& model);
    static QRect hitButtonRect(const QRect& row, const QString& text);
    // Where a hit row draws its file name and the name as drawn: whole when the line leaves room
    // for it beside the bin and track marks and the drive state, else cut with an ellipsis.
    struct HitName {
        QRect box;
        QString text;
    };
    static HitName hitName(const QRect& row, const catalogRows::HitRow& hit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeArchivePane(QWidget* parent);
    QWidget* makeSearchPane(QWidget* parent);
    void changed(app::Field field);
    void refreshControls();
    void openPeople();
    void peopleInShoot(const Uuid& shoot);
    void reveal(const std::string& primaryPath);

    app::OrvaneViewModel& model_;
    SheetFactory peopleFactory_;
    QPointer<QDialog> peopleSheet_;
    QPushButton* people_;
    QToolButton* backups_;
    QStackedWidget* shootBody_;
    QListView* shoots_;
    QAbstractListModel* shootModel_;
    QLineEdit* query_;
    QPushButton* binMenu_;
    QCheckBox* bestOnly_;
    QStackedWidget* hitBody_;
    QLabel* unreadable_ = nullptr;
    QListView* hits_;
    QAbstractListModel* hitModel_;
    // The search settings last refreshed for: a write of an equal value refreshes nothing.
    std::string seenQuery_;
    std::optional<ShotBin> seenBin_;
    bool seenBestOnly_ = false;
    int observer_ = -1;
};

}  // namespace orvane::ui
