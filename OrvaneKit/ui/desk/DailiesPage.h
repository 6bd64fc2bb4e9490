#pragma once

#include "ui/ChildWidgets.h"
#include "platform/core/Base64.h"
#include "ui/desk/DeskPages.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace orvane::ui {

class DailiesClipPanel;

namespace dailies {
// The daily formats in picker order; the chosen text is stored as it is.
const std::vector<std::string>& formats();
// "Viewing LUT · " follows with this: "Off", "Custom cube", the built-in look's name or "No profile identified".
std::string lookLabel(const VideoClip& clip);
// A camera RAW source ("braw", "r3d", "crm", "ari", any case) takes a decoded companion movie.
bool takesCompanion(const VideoClip& clip);
// A look chosen from the menu. "Off" only switches the look off and keeps the cube and the
// profile; a built-in name replaces the cube; no name switches the look (the given cube) back on.
// The daily no longer matches: it is forgotten. Thumbnails are not touched here.
VideoClip withLook(VideoClip clip, const std::optional<std::string>& name, const std::optional<Bytes>& custom);

// The controller's reading of a decoded companion movie, and its frame-for-frame rule.
using app::CompanionMovie;
using app::frameMatched;
}  // namespace dailies

// "Dailies": the daily settings, the offline review exchange, and per clip its look, its decoded
// companion, the slate editor and the Frame.io upload.
class DailiesView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    enum class FileKind { cube, movie };
    // Asks for one file; nothing when cancelled.
    using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent, FileKind kind)>;

    DailiesView(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent = nullptr);
    ~DailiesView() override;

    // The chosen clip, else the open shoot's first; nothing without clips.
    std::optional<VideoClip> clip() const;
    void refresh();
    // Writes the clip back into the open shoot by id and saves it; a clip no longer there is dropped.
    void change(const VideoClip& clip);
    void look(const std::optional<std::string>& name, const std::optional<Bytes>& custom);
    void detectLook();
    void importCube();
    void chooseCompanion();

    void setFileChooser(FileChooser chooser) { choose_ = std::move(chooser); }
    // A non-native dialog for one ".cube" file or one movie.
    static std::optional<std::filesystem::path> chooseFile(QWidget* parent, FileKind kind);

private:
    app::OrvaneViewModel& model_;
    FileChooser choose_;
    std::optional<Uuid> selected_;
    int observer_ = -1;

    QWidget* stack_;
    QComboBox* format_;
    QCheckBox* burn_;
    QPushButton* exportReview_;
    QWidget* clipSection_;
    QComboBox* clipPicker_;
    QPushButton* showDaily_;
    QLabel* lookLine_;
    QPushButton* lookButton_;
    QMenu* lookMenu_;
    QAction* customCube_;
    QPushButton* companion_;
    DailiesClipPanel* slate_;
    DailiesClipPanel* upload_;
};

}  // namespace orvane::ui
