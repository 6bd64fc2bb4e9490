/*
 * Puts the controller's questions to the user as modal Qt dialogs over `parent_`. Each method
 * builds a dialog on the stack, runs it with `exec`, and turns the result into a bool, paths or
 * nothing. Cancelling gives false, an empty list or `std::nullopt`. Two methods move existing
 * items in the dialog's grid layout to place extra content. `confirm` shows a long message in a
 * scrolling view between the text and the buttons, and `prepareFolderDialog` puts a message above
 * everything. Paths come from `QString::toStdString`, which is UTF-8.
 */
#include "ui/QtPrompter.h"

#include "platform/core/Graphemes.h"
#include "ui/QtTheme.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTreeView>

#include <algorithm>

namespace orvane::ui {
namespace {
// The selected name is converted with `QString::toStdString`.
std::filesystem::path localPath(const QString& file) { return std::filesystem::path(file.toStdString()); }
}  // namespace

bool QtPrompter::confirm(const std::string& title, const std::string& message, const std::string& actionTitle) {
    QMessageBox box(parent_);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    // Only the main text is set to plain format; the informative text is escaped by hand below.
    box.setText(qText(title));
    QPushButton* action = box.addButton(actionText(actionTitle), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The action button is the default, so Return confirms.
    box.setDefaultButton(action);
    // Length is counted in graphemes, so one user-perceived character, such as an emoji with
    // modifiers, counts once.
    if (Unicode::graphemeCount(message) < scrollingMessageLength) {
        // Escaping keeps `<` and `&` literal if the box reads the informative text as rich text,
        // and `<br>` keeps the line breaks.
        box.setInformativeText(qText(message).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    } else {
        // The view has no parent yet; adding it to the box's layout reparents it to the box, which
        // then deletes it.
        auto* view = new QPlainTextEdit(qText(message));
        view->setReadOnly(true);
        view->setFixedSize(490, 210);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Between the title and the buttons: the buttons move one row down.
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        auto* buttons = box.findChild<QDialogButtonBox*>();
        // -1 means the button box could not be found in a grid, and in that case the view is
        // appended below.
        const int at = grid && buttons ? grid->indexOf(buttons) : -1;
        if (at >= 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->removeWidget(buttons);
            grid->addWidget(view, row, column, 1, columns);
            // The buttons keep their column span and move down one row, under the view, which
            // takes their old row.
            grid->addWidget(buttons, row + 1, column, rows, columns);
        } else if (grid) {
            grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    box.exec();
    // Escape or closing the box leaves no action click, so those return false, just like Cancel.
    return box.clickedButton() == action;
}

void QtPrompter::prepareFolderDialog(QFileDialog& dialog, const app::FolderChoice& choice) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The desktop's own dialog can neither select several folders nor show a message: the
    // toolkit's dialog is used for those.
    const bool own = choice.allowMany || !choice.message.empty();
    dialog.setOption(QFileDialog::DontUseNativeDialog, own);
    // `ReadOnly` takes away the dialog's means of making new folders.
    dialog.setOption(QFileDialog::ReadOnly, !choice.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, actionText(choice.prompt));
    dialog.setWindowTitle(qText(choice.prompt));
    if (choice.allowMany) {
        // These views exist only in the toolkit's dialog, which is always used when `allowMany` is
        // set.
        for (auto* view : dialog.findChildren<QListView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto* view : dialog.findChildren<QTreeView*>()) view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (!choice.message.empty()) {
        auto* message = new QLabel(&dialog);
        message->setObjectName("folderChoiceMessage");
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setText(qText(choice.message));
        // Above the folders, across the whole dialog.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* moved = new QGridLayout;
            // Each item is taken out of the grid at index 0 and stored one row lower in a scratch
            // grid, keeping its span.
            while (grid->count() > 0) {
                int row = 0, column = 0, rows = 0, columns = 0;
                grid->getItemPosition(0, &row, &column, &rows, &columns);
                QLayoutItem* item = grid->takeAt(0);
                moved->addItem(item, row + 1, column, rows, columns);
            }
            // Rebuilt in place: Qt keeps no API to insert a row into a grid.
            while (moved->count() > 0) {
                int row = 0, column = 0, rows = 0, columns = 0;
                moved->getItemPosition(0, &row, &column, &rows, &columns);
                grid->addItem(moved->takeAt(0), row, column, rows, columns);
            }
            // The scratch grid is empty by now, so deleting it frees no items.
            delete moved;
            // The message spans every column, with at least one in case the grid reports none.
            grid->addWidget(message, 0, 0, 1, std::max(1, grid->columnCount()));
        }
    }
}

std::vector<std::filesystem::path> QtPrompter::chooseFolders(const app::FolderChoice& choice) {
    QFileDialog dialog(parent_);
    prepareFolderDialog(dialog, choice);
    std::vector<std::filesystem::path> chosen;
    // A cancelled dialog yields an empty list.
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(localPath(file));
    return chosen;
}

QString QtPrompter::nameFilters(const std::vector<std::string>& contentTypes) {
    QStringList patterns;
    for (const std::string& type : contentTypes) {
        // Each known type maps to its extensions, and any other type is used as a bare extension.
        // For example, {"pdf", "com.adobe.pdf", "md"} gives "Documents (*.pdf *.md)", with the
        // repeated `*.pdf` removed.
        if (type == "public.plain-text" || type == "public.text") patterns << "*.txt" << "*.text";
        else if (type == "com.adobe.pdf" || type == "pdf") patterns << "*.pdf";
        else if (type == "fountain") patterns << "*.fountain";
        else if (type == "public.json" || type == "json") patterns << "*.json";
        else patterns << QStringLiteral("*.") + qText(type);
    }
    patterns.removeDuplicates();
    // An empty type list means no restriction.
    if (patterns.isEmpty()) return QStringLiteral("All files (*)");
    return QStringLiteral("Documents (%1)").arg(patterns.join(QLatin1Char(' ')));
}

std::optional<std::filesystem::path> QtPrompter::chooseFile(const std::string& prompt,
                                                            const std::vector<std::string>& contentTypes) {
    QFileDialog dialog(parent_);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(nameFilters(contentTypes));
    dialog.setLabelText(QFileDialog::Accept, actionText(prompt));
    dialog.setWindowTitle(qText(prompt));
    // `ExistingFile` lets only one file be chosen, so the first selection is the whole answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return localPath(dialog.selectedFiles().front());
}

std::optional<std::filesystem::path> QtPrompter::chooseSaveLocation(const std::string& prompt,
                                                                    const std::string& proposedName) {
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(qText(prompt));
    // The proposed name is filled in as the default file name.
    dialog.selectFile(qText(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return localPath(dialog.selectedFiles().front());
}

void QtPrompter::notice(const std::string& message, const std::string& informative) {
    QMessageBox box(parent_);
    box.setTextFormat(Qt::PlainText);
    box.setText(qText(message));
    // Escaped so that the informative text shows literally.
    box.setInformativeText(qText(informative).toHtmlEscaped());
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace orvane::ui
