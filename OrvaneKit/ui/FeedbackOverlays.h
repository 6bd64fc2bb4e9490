#pragma once

#include "ui/ChildWidgets.h"
#include "app/WorkspaceTypes.h"
#include "ui/WindowContent.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QTextEdit;
class QToolButton;

namespace orvane::ui {

// One message at the bottom of the detail pane, with a close button; no timer. The whole message
// wraps; one too tall for a third of the pane scrolls inside the toast.
class ToastBanner : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit ToastBanner(QWidget* parent = nullptr);
    void show(const Banner& banner, std::function<void()> onDismiss);
    // Places itself at the bottom centre of its parent: 760 wide at most, 16 from every edge.
    void place();
    // The height at the bottom of the parent that the toast takes while it shows, 0 when hidden:
    // the room the screen under it leaves free, so that the toast covers none of its controls.
    int reservedHeight() const;

    QTextEdit* textView() const { return text_; }
    QToolButton* closeButton() const { return close_; }
    const std::optional<Banner>& shown() const noexcept { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The height of the message's lines at `width`.
    int textHeightAt(int width) const;

    QLabel* icon_;
    QScrollArea* scroll_;
    QTextEdit* text_;
    QToolButton* close_;
    std::optional<Banner> shown_;
    std::function<void()> onDismiss_;
};

// The running operation's label. The window keeps a place for it at the end of the header bar, in
// the top-right corner, so it never lies over a control.
class OperationIndicator : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit OperationIndicator(QWidget* parent = nullptr);
    void show(const QString& text);
    QLabel* textLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QProgressBar* spinner_;
    QLabel* text_;
};

// The titled report, closed by "Done" or any other way; each close clears the report.
class ReportSheet : public QDialog {
    ORVANE_NO_OWN_META_OBJECT
public:
    ReportSheet(QWidget* parent, std::function<void()> onClosed);
    void present(const app::WorkflowReport& report);
    // Closes without telling, for a report that was cleared elsewhere.
    void dismissQuietly();

    const std::optional<Uuid>& reportID() const noexcept { return reportID_; }
    QLabel* titleLabel() const { return title_; }
    QPlainTextEdit* textView() const { return text_; }

    void done(int result) override;

private:
    QLabel* title_;
    QPlainTextEdit* text_;
    std::optional<Uuid> reportID_;
    std::function<void()> onClosed_;
    bool quiet_ = false;
};

}  // namespace orvane::ui
