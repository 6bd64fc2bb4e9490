/*
 * Builds a collapsible upload group for the clip that the dailies page passes in: a disclosure
 * button, account, folder and token fields, and an upload button. The button is enabled only when
 * a token is typed, the clip has a daily and the desk is idle; showClip and token edits check
 * these conditions again. Upload gives the controller a callback that moves the token into the
 * upload's own string when it is asked for, clearing the field and overwriting the copies. An
 * upload that has started is cancelled when the application begins to quit.
 */
#include "ui/desk/FrameIoPanel.h"

#include "ui/desk/DeskState.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>

namespace orvane::ui {

FrameIoPanel::FrameIoPanel(app::OrvaneViewModel& model, QWidget* parent) : DailiesClipPanel(model, parent), model_(model) {
    setObjectName("frameIoPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Starts collapsed with a right-pointing arrow; the toggle handler below points the arrow down
    // and shows the body.
    disclosure_ = new QToolButton(this);
    disclosure_->setObjectName("frameIoDisclosure");
    disclosure_->setText(QStringLiteral("Frame.io upload"));
    disclosure_->setCheckable(true);
    disclosure_->setChecked(false);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    column->addWidget(disclosure_, 0, Qt::AlignLeft);

    body_ = new QWidget(this);
    body_->setObjectName("frameIoBody");
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(18, 0, 0, 0);
    account_ = desk::field("Account UUID", "frameIoAccount", body_);
    folder_ = desk::field("Destination folder UUID", "frameIoFolder", body_);
    token_ = desk::field("Frame.io V4 access token", "frameIoToken", body_);
    // Masked, and kept from input methods that would learn or show it.
    token_->setEchoMode(QLineEdit::Password);
    token_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The token is the only field that affects the button, so only its edits check the button
    // again.
    connect(token_, &QLineEdit::textChanged, this, [this] { update(); });
    for (QLineEdit* edit : {account_, folder_, token_}) {
        edit->setMinimumWidth(320);
        rows->addWidget(edit, 0, Qt::AlignLeft);
    }
    upload_ = desk::button("Upload selected daily to Frame.io", body_, "frameIoUpload");
    connect(upload_, &QPushButton::clicked, this, [this] { upload(); });
    rows->addWidget(upload_, 0, Qt::AlignLeft);
    // Hidden here to match the unchecked disclosure button.
    body_->setVisible(false);
    column->addWidget(body_);

    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
    });
    // Sets the button's first state before any clip is shown.
    update();
}

void FrameIoPanel::showClip(const VideoClip* clip) {
    // Records the clip for current() and checks the button again, so a clip without a daily or a
    // null clip disables it.
    setShown(clip);
    update();
}

void FrameIoPanel::update() {
    const VideoClip* clip = current();
    upload_->setEnabled(!token_->text().isEmpty() && clip && clip->dailyURL && !model_.deskBusy());
}

void FrameIoPanel::upload() {
    const VideoClip* clip = current();
    // Guards against a missing clip or token, because upload is public and can be called without
    // the button.
    if (!clip || token_->text().isEmpty()) return;
    const Uuid id = clip->id;
    // The account and folder text is parsed as typed. The token is not read here but in the
    // callback, when the upload asks for it.
    const auto task = model_.uploadDaily(id, Uuid::parse(account_->text().toStdString()),
                                         Uuid::parse(folder_->text().toStdString()), [this](std::string& into) {
                                             // Every copy made on the way is overwritten.
                                             QString typed = token_->text();
                                             // Clearing the field means each upload needs the
                                             // token typed again, and through textChanged it
                                             // disables the button.
                                             token_->clear();
                                             QByteArray bytes = typed.toUtf8();
                                             // The UTF-16 copy is zeroed once it has been encoded,
                                             // and the byte copy once it has been assigned, each
                                             // as soon as it is no longer needed.
                                             typed.fill(QChar(u'\0'));
                                             into.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                                             bytes.fill('\0');
                                         });
    // A null task means no upload started, so there is nothing to cancel on quit.
    if (!task) return;
    // Quitting stops an upload in flight instead of waiting for it.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
            [weak = std::weak_ptr<app::TaskHandle>(task)] {
                // The handler holds only a weak reference, so it does not keep the task alive;
                // once the upload is gone, lock fails and quitting does nothing.
                if (const auto running = weak.lock()) running->cancel();
            });
}

}  // namespace orvane::ui

namespace orvane::ui {

// Gives the dailies page a working upload panel.
DailiesClipPanel* makeFrameIoPanel(app::OrvaneViewModel& model, QWidget* parent) { return new FrameIoPanel(model, parent); }

}  // namespace orvane::ui
