#include "platform/dbus/SleepInhibitor.h"
#include "support/TempFolder.h"
#include "ui/LinuxDesktop.h"
#include "ui/QtPrompter.h"
#include "ui/QtUiDispatcher.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using orvane::testing::TempFolder;

// Answers the next modal message box by pressing the button with `text`, after letting `look` see it.
void answerNextBox(const QString& text, std::function<void(QMessageBox&)> look = {}) {
    // Must be queued before the blocking call; if the active modal widget is not a message box,
    // nothing is pressed and the call keeps waiting.
    QTimer::singleShot(0, qApp, [text, look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (look) look(*box);
        // Compared with the shown text, so an ampersand must be written doubled, as Qt shows it.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text) button->click();
    });
}

TEST(QtPrompter, ConfirmOffersTheActionFirstAndCancel) {
    QtPrompter prompter;
    bool checked = false;
    // The action given as "Restore & Replace" appears with its ampersand doubled, so Qt does not
    // read it as a shortcut marker.
    answerNextBox("Restore && Replace", [&](QMessageBox& box) {
        checked = true;
        EXPECT_EQ(box.text(), "Restore <Catalog>?");
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.defaultButton()->text(), "Restore && Replace");
        // The markup in the informative text arrives escaped, so it is shown literally rather than
        // rendered.
        EXPECT_TRUE(box.informativeText().contains("&lt;b&gt;"));
        // Short text stays informative text, with no scrolling view.
        EXPECT_EQ(box.findChild<QPlainTextEdit*>(), nullptr);
    });
    EXPECT_TRUE(prompter.confirm("Restore <Catalog>?", "Replaces <b>every</b> shoot.", "Restore & Replace"));
    EXPECT_TRUE(checked);

    answerNextBox("Cancel");
    // Pressing Cancel makes `confirm` return false.
    EXPECT_FALSE(prompter.confirm("Restore?", "Short.", "Restore"));
}

TEST(QtPrompter, LongMessagesScrollInAFixedView) {
    QtPrompter prompter;
    // 650 user-perceived characters stay informative text; 651 go to the scrolling view. Each "é"
    // written as e + combining accent is one character of two code points.
    std::string under;
    for (int i = 0; i < 650; ++i) under += "e\xCC\x81";
    // One plain "e" more makes 651 characters, one past the limit.
    const std::string at = under + "e";
    answerNextBox("Delete", [](QMessageBox& box) { EXPECT_EQ(box.findChild<QPlainTextEdit*>(), nullptr); });
    prompter.confirm("Delete?", under, "Delete");
    answerNextBox("Delete", [&](QMessageBox& box) {
        auto* view = box.findChild<QPlainTextEdit*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->size(), QSize(490, 210));
        EXPECT_TRUE(view->isReadOnly());
        EXPECT_EQ(view->toPlainText(), QString::fromStdString(at));
        // Past the limit the whole text moves into the read-only view and the informative text is
        // left empty.
        EXPECT_TRUE(box.informativeText().isEmpty());
    });
    EXPECT_TRUE(prompter.confirm("Delete?", at, "Delete"));
}

TEST(QtPrompter, FiltersForTheContentTypes) {
    EXPECT_EQ(QtPrompter::nameFilters({"public.plain-text", "com.adobe.pdf", "fountain"}),
              "Documents (*.txt *.text *.pdf *.fountain)");
    EXPECT_EQ(QtPrompter::nameFilters({"public.json"}), "Documents (*.json)");
    // An empty list offers every file.
    EXPECT_EQ(QtPrompter::nameFilters({}), "All files (*)");
}

TEST(QtPrompter, FolderChooserShowsItsMessageAndCreatesFoldersOnlyWhenAllowed) {
    QFileDialog cards;
    QtPrompter::prepareFolderDialog(cards, {.prompt = "Add Camera Card(s)",
                                            .message = "Select CFexpress cards, SD cards, or camera roll folders to "
                                                       "offload and analyze.",
                                            .allowMany = true});
    const auto* message = cards.findChild<QLabel*>("folderChoiceMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Select CFexpress cards, SD cards, or camera roll folders to offload and analyze.");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // The label is a child found with `findChild`, which only Qt's own dialog has, so the native
    // dialog is turned off.
    EXPECT_TRUE(cards.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(cards.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(cards.fileMode(), QFileDialog::Directory);
    EXPECT_EQ(cards.windowTitle(), "Add Camera Card(s)");
    // The toolkit's views keep their places under the message.
    EXPECT_NE(cards.findChild<QDialogButtonBox*>(), nullptr);

    QFileDialog destination;
    QtPrompter::prepareFolderDialog(destination, {.prompt = "Select Primary SSD", .canCreateFolders = true});
    // With no message, no label is added.
    EXPECT_EQ(destination.findChild<QLabel*>("folderChoiceMessage"), nullptr);
    // Only a chooser allowed to create folders is writable; the card chooser stays read-only.
    EXPECT_FALSE(destination.testOption(QFileDialog::ReadOnly));
}

// Hands out the same token, 42, on every `begin`, and throws when `refuses` is set, as a machine
// without logind would.
class CountingInhibitor : public SleepInhibitor {
public:
    bool refuses = false;
    std::vector<Token> open;
    Token begin(const std::string&) override {
        if (refuses) throw std::runtime_error("no logind");
        open.push_back(42);
        return 42;
    }
    // Erases every open entry equal to the token.
    void end(Token token) noexcept override { std::erase(open, token); }
};

TEST(LinuxDesktop, OpensWithAnArgumentListAndHoldsTheMachineAwake) {
    TempFolder temp;
    // A stand-in xdg-open that records its arguments one per line.
    const fs::path bin = temp / "bin";
    fs::create_directories(bin);
    const fs::path record = temp / "args.txt";
    {
        std::ofstream script(bin / "xdg-open");
        // Each argument goes on its own line, so one line equal to the path shows it reached the
        // program as a single argument.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // An unset PATH is kept as empty and restored that way.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    auto inhibitor = std::make_shared<CountingInhibitor>();
    LinuxDesktop desktop(inhibitor);
    // The semicolon and `$HOME` would run a command if the path passed through a shell.
    const fs::path awkward = temp / "Day 1; rm -rf $HOME" / "Orvane-Help.html";
    EXPECT_TRUE(desktop.open(awkward));
    // The launch may not have finished writing when `open` returns: the record is polled for up to
    // two seconds, then given 50 ms more to be complete.
    for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(record);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, awkward.string() + "\n");
    // A program that cannot be found makes `openWith` return false.
    EXPECT_FALSE(desktop.openWith(awkward, "no-such-program-orvane"));
    ::setenv("PATH", oldPath.c_str(), 1);

    const auto token = desktop.beginKeepAwake("Offloading cards");
    ASSERT_TRUE(token);
    EXPECT_EQ(inhibitor->open.size(), 1u);
    desktop.endKeepAwake(*token);
    EXPECT_TRUE(inhibitor->open.empty());
    inhibitor->refuses = true;
    // A refusing inhibitor turns into no token rather than an exception.
    EXPECT_EQ(desktop.beginKeepAwake("Offloading cards"), std::nullopt);
}

TEST(QtUiDispatcher, RunsPostedWorkOnTheUiThreadInOrder) {
    QtUiDispatcher dispatcher;
    std::vector<int> order;
    // Starts true; any posted job run off the UI thread clears it.
    std::atomic<bool> onUiThread{true};
    const auto ui = std::this_thread::get_id();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            dispatcher.post([&, i] {
                order.push_back(i);
                if (std::this_thread::get_id() != ui) onUiThread = false;
            });
    });
    worker.join();
    // Posting from the worker only queues the jobs; none has run yet.
    EXPECT_TRUE(order.empty());
    // A single pass of the event loop runs all three, in the order they were posted.
    QApplication::processEvents();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onUiThread);
}

TEST(WindowedOrvane, AStopSignalClosesTheWindowAndEndsWith128PlusTheSignal) {
    TempFolder temp;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child redirects its data, config and runtime folders into the temporary folder and uses
    // the offscreen platform.
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
        // The child's stdout and stderr are silenced.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(ORVANE_EXECUTABLE, ORVANE_EXECUTABLE, static_cast<char*>(nullptr));
        ::_exit(99);
    }
    // The catalog file shows that the window has opened it.
    const fs::path catalog = temp / "data/Orvane/Catalog.sqlite";
    // Polls for up to ten seconds for the catalog file, the sign that the program is up.
    for (int i = 0; i < 1000 && !fs::exists(catalog); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(catalog));
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // Polls with WNOHANG for up to ten seconds so a hung child cannot block the test.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child still running is killed and reaped before failing, so it does not outlive the test.
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the window did not end on SIGTERM";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // SIGTERM is 15 on Linux, so the expected exit code is 143.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
}  // namespace orvane::ui
