#pragma once

#include "platform/core/Base64.h"
#include "platform/media/Image.h"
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

// What a decoded companion movie says about itself.
struct CompanionMovie {
    double duration = 0;
    double fps = 0;
    int width = 0;
    int height = 0;
    // Its first frame, upright and within 640 × 640; nothing when none could be made.
    std::optional<media::Image> still{};
};
// A companion is whole and frame-matched: a finite duration, a positive rate and, for a clip of known
// duration, at most two of the movie's frames longer or shorter than the clip.
bool frameMatched(double clipDuration, const CompanionMovie& movie);
}  // namespace dailies

// The slow media work of the page; tests script it.
struct DailiesEngines {
    // The built-in look the camera metadata names, or nothing. Never throws.
    std::function<std::optional<std::string>(const Url& movie)> detect;
    // Opens a companion movie. Throws with the user's sentence ("Choose a decoded movie." without a
    // video track, or the reader's own).
    std::function<dailies::CompanionMovie(const std::filesystem::path& movie)> readCompanion;

    static DailiesEngines standard();
};

// "Dailies": the daily settings, the offline review exchange, and per clip its look, its decoded
// companion, the slate editor and the Frame.io upload.
class DailiesView : public QWidget {
public:
    enum class FileKind { cube, movie };
    // Asks for one file; nothing when cancelled.
    using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent, FileKind kind)>;

    DailiesView(app::OrvaneViewModel& model, DailiesPreview play, DailiesEngines engines, QWidget* parent = nullptr);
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
    DailiesEngines engines_;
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
