#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "ui/SheetFactory.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace orvane::ui {

class PanelFrame;
class TimelineBlueprintPanel;

namespace nleFields {
// Width and height: whole numbers in the locale, without grouping.
QString wholeText(std::int64_t value, const QLocale& locale);
std::optional<std::int64_t> acceptedWhole(const QString& text, const QLocale& locale);
// The rate: the locale's decimal number, as many fraction digits as it holds.
QString rateText(double rate, const QLocale& locale);
std::optional<double> acceptedRate(const QString& text, const QLocale& locale);
// "A001 / A001C003.mov · 1920×1080 · 25 fps", "&" doubled.
QString sourceItemText(const VideoClip& clip, const QLocale& locale);
}  // namespace nleFields

// The "Instant NLE" workspace: the header card, then the empty-shoot block, the pending-analysis
// button or the target and options panel beside the timeline blueprint with the result banner.
// It keeps only the rough-cut sheet; every setting is the controller's.
class NLEExportView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit NLEExportView(app::OrvaneViewModel& model, QWidget* parent = nullptr);
    ~NLEExportView() override;

    // The sheet "Automatic Rough Cut…" opens; the button stays disabled until there is one.
    void setRoughCutFactory(SheetFactory factory);
    QDialog* roughCutSheet() const { return roughCutSheet_.data(); }

    void refresh();

private:
    QWidget* makeHeader(QWidget* parent);
    QWidget* makeTargetAndOptions(QWidget* parent);
    QWidget* makeBanner(QWidget* parent);
    void refreshTargets();
    void refreshOptions();
    void refreshBanner();
    void fillSourceMenu();
    void commitWhole(QLineEdit* field, std::int64_t NLEExportOptions::*member);
    void commitRate();
    void setOptions(const std::function<void(NLEExportOptions&)>& change);

    app::OrvaneViewModel& model_;
    SheetFactory roughCutFactory_;
    QPointer<QDialog> roughCutSheet_;
    QPushButton* roughCut_;
    QPushButton* pdf_;
    QWidget* emptyBlock_;
    QPushButton* analyzePending_;
    QWidget* panels_;
    std::vector<PanelFrame*> targetRows_;
    QLineEdit* width_;
    QLineEdit* height_;
    QLineEdit* rate_;
    QMenu* sourceMenu_;
    QCheckBox* trim_;
    QSpinBox* handles_;
    QCheckBox* stack_;
    QCheckBox* markers_;
    QCheckBox* garbage_;
    QPushButton* exportOpen_;
    TimelineBlueprintPanel* blueprint_;
    PanelFrame* banner_;
    QLabel* bannerTitle_;
    QLabel* bannerPaths_;
    QPushButton* reveal_;
    QPushButton* openInEditor_;
    int observer_ = -1;
};

}  // namespace orvane::ui
