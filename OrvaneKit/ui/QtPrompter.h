#pragma once

#include "app/Ports.h"

#include <QString>

class QFileDialog;
class QWidget;

namespace orvane::ui {

// The controller's questions as modal dialogs over the main window.
class QtPrompter final : public app::Prompter {
public:
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    bool confirm(const std::string& title, const std::string& message, const std::string& actionTitle) override;
    std::vector<std::filesystem::path> chooseFolders(const app::FolderChoice& choice) override;
    // The dialog `chooseFolders` runs, set up but not shown.
    static void prepareFolderDialog(QFileDialog& dialog, const app::FolderChoice& choice);
    std::optional<std::filesystem::path> chooseFile(const std::string& prompt,
                                                    const std::vector<std::string>& contentTypes) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& prompt,
                                                            const std::string& proposedName) override;
    // A one-button notice: a message and its informative text.
    void notice(const std::string& message, const std::string& informative);

    // A message this long (in user-perceived characters) or longer is shown in a scrolling view.
    static constexpr std::size_t scrollingMessageLength = 651;
    // The name filters of an open panel for the content types the controller asks for.
    static QString nameFilters(const std::vector<std::string>& contentTypes);

private:
    QWidget* parent_;
};

}  // namespace orvane::ui
