#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "model/NLEExportOptions.h"
#include "model/RoughPlan.h"
#include "model/RoughSettings.h"
#include "ui/SheetFactory.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace orvane::ui {

namespace roughcut {
// The edits by start frame, then lane; equal ones keep their plan order.
std::vector<RoughEdit> displayOrder(const std::vector<RoughEdit>& edits);
// "60.0s · V1 dialogue · V2 angles and punch-ins · V3 B-roll", seconds in the user's locale.
QString summary(const RoughPlan& plan, double fps);
// "V2 · 12.0s · Punch-in · A001.mov".
QString row(const RoughEdit& edit, double fps);
// The settings after a change: a primary camera equal to the secondary one takes its place.
RoughSettings reconciled(RoughSettings settings, const RoughSettings& before);
}  // namespace roughcut

// The automatic rough-cut sheet: cameras and options, the build off the UI thread, the plan's edit
// list and the export of its timelines. Its state lasts only while it is open.
class RoughCutView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    RoughCutView(app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent = nullptr);
    ~RoughCutView() override;

    // The sheet for the export workspace, built afresh for each opening.
    static SheetFactory sheet();

    const RoughSettings& settings() const { return settings_; }
    // Any change ends a running build and drops the plan and the exported files.
    void setSettings(RoughSettings settings);
    void build();
    void exportTracks();
    bool building() const { return building_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // A plan with the options it was built with: its times and files follow them, not later ones.
    struct Built {
        RoughPlan plan;
        NLEExportOptions options;
    };
    // Sets the current settings with one change made.
    void changeSettings(const std::function<void(RoughSettings&)>& change);
    void cancel();
    void refresh();
    void refreshCameras();

    app::OrvaneViewModel& model_;
    RoughSettings settings_;
    std::optional<Built> plan_;
    bool building_ = false;
    std::string error_;
    std::shared_ptr<app::TaskHandle> task_;
    std::vector<Url> outputs_;

    QComboBox* primary_;
    QComboBox* secondary_;
    QSpinBox* minimum_;
    QCheckBox* punches_;
    QCheckBox* cutaways_;
    QPushButton* build_;
    QWidget* spinner_;
    QPushButton* export_;
    QLabel* target_;
    QLabel* errorText_;
    QLabel* summary_;
    QVBoxLayout* notes_;
    QVBoxLayout* rows_;
    QPushButton* reveal_;
    int observer_ = -1;
};

}  // namespace orvane::ui
