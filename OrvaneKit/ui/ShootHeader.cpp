/*
 * Draws the bar over the workspace from a HeaderContent value read from the model, and redraws
 * only when that value differs from the last one drawn. The three buttons are made once and
 * hidden; each refresh hides all of them, then styles and shows the ones the content lists, so a
 * button the content leaves out stays hidden. Clicks go straight to the window actions or to the
 * model. The background is painted by hand in the theme's panel colour.
 */
#include "ui/ShootHeader.h"

#include "ui/Capsule.h"
#include "ui/ElidedLabel.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

ShootHeader::ShootHeader(app::OrvaneViewModel& model, const WindowActions& actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(actions) {
    setObjectName("shootHeader");
    auto* row = new QHBoxLayout(this);
    // 18 pixels at the sides and 12 above and below the whole row.
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(16);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(8);
    // A long shoot name ends in an ellipsis rather than widening the window.
    title_ = new ElidedLabel({}, monospacedFont(13, QFont::Bold), Qt::white, this);
    title_->setObjectName("headerTitle");
    tag_ = new Capsule(8, 3, this);
    tag_->setObjectName("verificationTag");
    tag_->setFont(monospacedFont(10, QFont::Bold));
    firstLine->addWidget(title_);
    firstLine->addWidget(tag_);
    firstLine->addStretch(1);
    summary_ = new ElidedLabel({}, systemFont(11), qColor(Theme::subtleText), this);
    summary_->setObjectName("headerSummary");
    column->addLayout(firstLine);
    column->addWidget(summary_);
    row->addLayout(column, 1);

    // Each button is made hidden, so none shows until the content lists it.
    pdf_ = makeButton("pdfReportButton");
    timeline_ = makeButton("nleTimelineButton");
    demo_ = makeButton("demoButton");
    row->addWidget(pdf_);
    row->addWidget(timeline_);
    row->addWidget(demo_);
    connect(pdf_, &QPushButton::clicked, this, [this] { actions_.generatePDFReport(); });
    // The timeline button switches the workspace to the NLE export tab instead of calling a window
    // action.
    connect(timeline_, &QPushButton::clicked, this, [this] { model_.setActiveTab(app::WorkspaceTab::nleExport); });
    connect(demo_, &QPushButton::clicked, this, [this] { actions_.loadInteractiveDemoShoot(); });
    // The title is still empty, so this first refresh always draws.
    refresh();
}

// layout() is the row built in the constructor, so the widget goes after the three buttons and
// after anything added earlier.
void ShootHeader::addTrailing(QWidget* widget) { layout()->addWidget(widget); }

QPushButton* ShootHeader::makeButton(const char* name) {
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setFont(systemFont(12, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    button->setVisible(false);
    return button;
}

void ShootHeader::style(QPushButton* button, const HeaderButton& look) {
    // actionText makes an "&" in the label show as itself instead of marking a mnemonic.
    button->setText(actionText(look.text));
    // Black text and icon on a prominent tinted button, white on the plain translucent one.
    const QColor text = look.prominent ? QColor(Qt::black) : QColor(Qt::white);
    button->setIcon(symbolIcon(look.symbol, text, 14));
    if (look.prominent) {
        const QColor tint = qColor(look.tint);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none; border-radius: 6px;"
                                             " padding: 5px 12px; }"
                                             "QPushButton:hover { background: %2; }"
                                             "QPushButton:disabled { background: %3; color: rgba(0,0,0,0.45); }")
                                  .arg(tint.name(), tint.lighter(112).name(), tint.darker(170).name()));
    } else {
        button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.06); color: white;"
                                             " border: 1px solid rgba(255,255,255,0.18); border-radius: 6px;"
                                             " padding: 5px 12px; }"
                                             "QPushButton:hover { background: rgba(255,255,255,0.12); }"));
    }
    // Enabled as the content says; making it visible undoes the hiding done in refresh.
    button->setEnabled(look.enabled);
    button->setVisible(true);
}

void ShootHeader::refresh() {
    HeaderContent next = headerContent(model_);
    // Skips redrawing when nothing changed; the empty-title test makes sure something is drawn
    // even when the first content equals the default-constructed one.
    if (next == content_ && !title_->text().isEmpty()) return;
    content_ = std::move(next);
    title_->setText(qText(content_.title));
    summary_->setText(qText(content_.summary));
    if (content_.tag)
        tag_->show(qText(content_.tag->text), qColor(content_.tag->tint), 0.18, qText(content_.tag->symbol));
    else
        tag_->setVisible(false);
    // Every button is hidden first, so one that a previous content showed disappears when the new
    // content leaves it out.
    pdf_->setVisible(false);
    timeline_->setVisible(false);
    demo_->setVisible(false);
    // If two entries had the same kind, the later one's look would be the one shown.
    for (const HeaderButton& button : content_.buttons) {
        switch (button.kind) {
            case HeaderButton::Kind::pdfReport: style(pdf_, button); break;
            case HeaderButton::Kind::nleTimeline: style(timeline_, button); break;
            case HeaderButton::Kind::demo: style(demo_, button); break;
        }
    }
}

void ShootHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole widget each paint, so nothing of the parent shows through.
    painter.fillRect(rect(), qColor(Theme::panelBg));
}

}  // namespace orvane::ui
