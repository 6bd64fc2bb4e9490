#pragma once

#include "ui/ChildWidgets.h"
#include "app/DeskPlayer.h"
#include "app/OrvaneViewModel.h"
#include "platform/player/Player.h"
#include "ui/desk/DeskState.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTextEdit;
class QVBoxLayout;

namespace orvane::ui {

class PreviewPlayer;

// The production desk: a picker over seven pages, the chosen page beside one preview player, the
// review link with its QR code, and the way camera and sound media come in for sound sync.
class ProductionDeskView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    // Asks the user for camera movies, WAV files and folders; empty when cancelled.
    using MediaChooser = std::function<std::vector<Url>(QWidget* parent)>;

    ProductionDeskView(app::OrvaneViewModel& model, const player::PlayerFactory& makePlayer, QWidget* parent = nullptr);
    ~ProductionDeskView() override;

    // The QR code of a link as drawn for the preview pane; a null image when none can be made.
    static QImage qr(const std::string& link);
    // A file dialog that takes files and folders together.
    static std::vector<Url> chooseSyncMedia(QWidget* parent);

    app::DeskPlayer& player() { return *player_; }
    DeskState& state() { return state_; }
    // The page shown now.
    QWidget* page() const { return page_; }
    void setMediaChooser(MediaChooser chooser) { chooseMedia_ = std::move(chooser); }
    // Presents the chooser and hands what was chosen to sound sync.
    void importSyncMedia();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void changed(app::Field field);
    void showPage(app::DeskPage page);
    void refreshPane();
    void refreshPage(bool reload);

    app::OrvaneViewModel& model_;
    std::unique_ptr<app::DeskPlayer> player_;
    DeskState state_;
    MediaChooser chooseMedia_;
    std::optional<app::DeskPage> shownPage_;
    Uuid shownShoot_;
    QButtonGroup* picker_;
    QScrollArea* scroll_;
    QVBoxLayout* pageColumn_;
    QWidget* page_ = nullptr;
    QWidget* linkBlock_;
    QLabel* qrImage_;
    QTextEdit* link_;
    QWidget* playerBlock_;
    PreviewPlayer* preview_;
    QLabel* caption_;
    int observer_ = -1;
};

}  // namespace orvane::ui
