#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "ui/LastShown.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QLocale;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

class DamagedJobsList;

// One card's format-safety verdict, collapsed until the user opens it.
class VerdictRow : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    VerdictRow(const CardVerification& card, QWidget* parent);
    void setExpanded(bool expanded);
    bool isExpanded() const;
    QString title() const;

private:
    QPushButton* toggle_;
    QLabel* title_;
    QWidget* details_;
};

// The strip under the three panels: presets, checks and recovery, the gate, the project frame
// rate, the shoot's warnings and the card verdicts.
class WorkflowActionsStrip : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    WorkflowActionsStrip(app::OrvaneViewModel& model, std::function<void()> openGateReview, QWidget* parent);
    void refresh();

    // The rate as the field shows it in `locale`: up to three fraction digits, no grouping.
    static QString rateText(double rate, const QLocale& locale);
    // A typed rate the field takes: finite and above 0 once rounded to three fraction digits.
    static std::optional<double> acceptedRate(const QString& text, const QLocale& locale);

private:
    void fillPresetMenu();
    void fillResumeMenu();
    void commitRate();
    void showRate();
    void refreshWarnings();
    void refreshVerdicts();

    app::OrvaneViewModel& model_;
    std::function<void()> openGateReview_;
    QWidget* presetRow_;
    QPushButton* presetMenuButton_;
    QMenu* presetMenu_;
    QLineEdit* presetName_;
    QPushButton* savePreset_;
    QWidget* checkRow_;
    QPushButton* checkBeforeCopying_;
    QPushButton* resume_;
    QMenu* resumeMenu_;
    DamagedJobsList* damaged_;
    QPushButton* analyzePending_;
    QPushButton* gate_;
    QLineEdit* rate_;
    QWidget* warnings_;
    QVBoxLayout* warningLines_;
    QLabel* progressHint_;
    QLabel* deferredHint_;
    QWidget* verdicts_;
    QVBoxLayout* verdictRows_;
    LastShown<std::vector<std::string>> shownWarnings_;
    LastShown<std::vector<CardVerification>> shownVerdicts_;
};

}  // namespace orvane::ui
