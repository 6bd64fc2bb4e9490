/*
 * Builds the top panel of the offload page: a fixed tagline on the left, and the shoot-name field
 * and the demo-shoot button on the right. Typing and clicks go straight to the model; refresh
 * pulls the name and the running state back into the widgets, and the constructor calls it once so
 * they start in step.
 */
#include "ui/workspaces/OffloadHeroBar.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

OffloadHeroBar::OffloadHeroBar(app::OrvaneViewModel& model, QWidget* parent)
    : PanelFrame(PanelFrame::panel(), parent), model_(model) {
    setObjectName("heroBar");
    auto* row = this->row(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(plainLabel(QString::fromUtf8("THE \"SEEING & HEARING\" CAMERA-CARD OFFLOAD ENGINE"),
                               monospacedFont(11, QFont::Bold), qColor(Theme::accentAmber), this));
    auto* line = plainLabel(QStringLiteral("Copy CFexpress cards with xxHash64 verification while Orvane culls "
                                           "garbage and ranks Best Takes in RAM."),
                            systemFont(14, QFont::DemiBold), Qt::white, this);
    // A narrow window wraps the line rather than pushing the controls out of sight.
    line->setWordWrap(true);
    text->addWidget(line);
    row->addLayout(text, 1);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    name_ = new QLineEdit(this);
    name_->setObjectName("shootNameField");
    name_->setPlaceholderText(QStringLiteral("Shoot Name"));
    name_->setFixedWidth(220);
    // textEdited fires only for the user's typing, so refresh writing the name back does not call
    // the model again.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setShootName(text.toStdString()); });
    demo_ = borderedButton(QStringLiteral("Load Demo Shoot"), ControlSize::regular, this, "film.fill");
    demo_->setObjectName("demoButton");
    connect(demo_, &QPushButton::clicked, this, [this] { model_.loadInteractiveDemoShoot(); });
    controls->addWidget(name_);
    controls->addWidget(demo_);
    row->addLayout(controls);
    refresh();
}

void OffloadHeroBar::refresh() {
    const QString name = qText(model_.shootName());
    // Rewriting only on a difference keeps the cursor and selection of a field being typed in; the
    // blocker silences every signal of the write.
    if (name_->text() != name) {
        QSignalBlocker block(name_);
        name_->setText(name);
    }
    // The demo shoot can be loaded only while no pipeline runs.
    demo_->setEnabled(!model_.isRunningPipeline());
}

}  // namespace orvane::ui
