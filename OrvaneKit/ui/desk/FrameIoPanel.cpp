#include "ui/desk/FrameIoPanel.h"

#include "app/DeskSupport.h"
#include "ui/desk/DeskState.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::ui {
namespace {

// An access token on its way to the service: one buffer, overwritten when the upload is done with it.
struct Secret {
    std::string text;
    explicit Secret(std::string value) : text(std::move(value)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(); }
    void wipe() {
        explicit_bzero(text.data(), text.size());
        text.clear();
    }
};

}  // namespace

FrameIoPanel::FrameIoPanel(app::OrvaneViewModel& model, QWidget* parent) : DailiesClipPanel(model, parent), model_(model) {
    setObjectName("frameIoPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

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
    connect(token_, &QLineEdit::textChanged, this, [this] { update(); });
    for (QLineEdit* edit : {account_, folder_, token_}) {
        edit->setMinimumWidth(320);
        rows->addWidget(edit, 0, Qt::AlignLeft);
    }
    upload_ = desk::button("Upload selected daily to Frame.io", body_, "frameIoUpload");
    connect(upload_, &QPushButton::clicked, this, [this] { upload(); });
    rows->addWidget(upload_, 0, Qt::AlignLeft);
    body_->setVisible(false);
    column->addWidget(body_);

    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body_->setVisible(open);
    });
    update();
}

void FrameIoPanel::showClip(const VideoClip* clip) {
    setShown(clip);
    update();
}

void FrameIoPanel::update() {
    const VideoClip* clip = current();
    upload_->setEnabled(!token_->text().isEmpty() && clip && clip->dailyURL && !model_.deskBusy());
}

void FrameIoPanel::upload() {
    const VideoClip* clip = current();
    if (!clip || token_->text().isEmpty() || model_.deskBusy()) return;
    const std::optional<Uuid> account = Uuid::parse(account_->text().toStdString());
    const std::optional<Uuid> folder = Uuid::parse(folder_->text().toStdString());
    const std::optional<std::string> daily = clip->dailyURL ? clip->dailyURL->path() : std::nullopt;
    if (!account || !folder || !daily) {
        model_.setErrorMessage(std::string("Enter the destination IDs and export a daily first."));
        return;
    }

    // From here on the token lives in the upload alone; every copy made on the way is overwritten.
    QString typed = token_->text();
    token_->clear();
    QByteArray bytes = typed.toUtf8();
    typed.fill(QChar(u'\0'));
    auto token = std::make_shared<Secret>(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes.fill('\0');

    const std::string fileName = clip->fileName;
    const std::filesystem::path file(*daily);
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const std::string name = fileName + "." + extension;
    model_.setBackgroundOperation("Uploading " + fileName);

    // Quitting stops an upload in flight instead of waiting for it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto quit = std::make_shared<QMetaObject::Connection>(
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                [stop] { stop->store(true); }));

    model_.runInBackground<app::Outcome<std::optional<std::string>>>(
        [dailies = model_.environment().desk.dailies, file, name, account = *account, folder = *folder, token, stop] {
            auto outcome = app::attempt([&]() -> std::optional<std::string> {
                if (!dailies) throw Error::failure("Frame.io uploads are not available here.");
                return dailies->uploadDaily(file, name, account, folder, token->text, *stop);
            });
            token->wipe();
            return outcome;
        },
        [fileName, quit](app::OrvaneViewModel& m, app::Outcome<std::optional<std::string>> outcome) {
            QObject::disconnect(*quit);
            if (auto* view = std::get_if<std::optional<std::string>>(&outcome)) {
                m.setWorkflowReport(app::WorkflowReport("Frame.io upload sent", view->value_or(fileName)));
            } else {
                const std::string& message = std::get<std::string>(outcome);
                m.setErrorMessage(message.empty() ? std::string("The upload failed.") : message);
            }
            m.setBackgroundOperation(std::nullopt);
        });
}

}  // namespace orvane::ui

namespace orvane::ui {

DailiesClipPanel* makeFrameIoPanel(app::OrvaneViewModel& model, QWidget* parent) { return new FrameIoPanel(model, parent); }

}  // namespace orvane::ui
