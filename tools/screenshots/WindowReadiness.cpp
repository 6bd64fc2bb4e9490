#include "WindowReadiness.h"

#include "ui/ChildWidgets.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtUiDispatcher.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QProgressBar>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace orvane::screenshots {

namespace {

// A state on a machine whose every core is busy may take many seconds; one that never comes is a fault.
constexpr qint64 patienceMilliseconds = 180'000;
// Two windows drawn alike differ by rounding at most; an edge drawn elsewhere differs by far more.
constexpr int channelTolerance = 40;
// A caret that blinks or a clock that ticks between the two drawings; an empty page is thousands.
constexpr double differingShareAllowed = 0.002;
// A player's picture counts as drawn once this share of it is not black.
constexpr double litShareNeeded = 0.01;

std::atomic<int> queuedJobs{0};
std::atomic<long> jobsRun{0};

}  // namespace

CountingDispatcher::CountingDispatcher() : qt_(std::make_unique<ui::QtUiDispatcher>()) {}

CountingDispatcher::~CountingDispatcher() = default;

void CountingDispatcher::post(std::function<void()> work) {
    ++queuedJobs;
    // Counted down when the job has run or was dropped with its receiver, whichever comes.
    const std::shared_ptr<void> queued(nullptr, [](void*) { --queuedJobs; });
    qt_->post([queued, work = std::move(work)] {
        ++jobsRun;
        work();
    });
}

struct WatchedPlayer::Frames {
    const player::Player* player = nullptr;
    std::string movie;
    bool playing = false;
    // A frame announced since the last load or seek, and drawn after that.
    bool announced = false;
    bool drawn = false;
    int seeks = 0;

    void expectNewFrame() {
        announced = false;
        drawn = false;
    }
};

namespace {

class WatchedSurface;
std::vector<const WatchedSurface*> liveSurfaces;
std::vector<std::weak_ptr<WatchedPlayer::Frames>> livePlayers;

class WatchedSurface final : public player::VideoSurface {
public:
    WatchedSurface(std::unique_ptr<player::VideoSurface> real, std::shared_ptr<WatchedPlayer::Frames> frames,
                   const QOpenGLContext* context)
        : real_(std::move(real)), frames_(std::move(frames)), context_(context) {
        liveSurfaces.push_back(this);
    }
    ~WatchedSurface() override { std::erase(liveSurfaces, this); }

    void render(int framebuffer, int width, int height) override {
        real_->render(framebuffer, width, height);
        if (frames_->announced) frames_->drawn = true;
    }

    const WatchedPlayer::Frames& frames() const noexcept { return *frames_; }
    const QOpenGLContext* context() const noexcept { return context_; }

private:
    std::unique_ptr<player::VideoSurface> real_;
    std::shared_ptr<WatchedPlayer::Frames> frames_;
    const QOpenGLContext* context_;
};

bool anyPlayerPlaying() {
    return std::ranges::any_of(livePlayers, [](const auto& weak) {
        const auto frames = weak.lock();
        return frames && frames->playing;
    });
}

}  // namespace

WatchedPlayer::WatchedPlayer(std::unique_ptr<player::Player> real)
    : real_(std::move(real)), frames_(std::make_shared<Frames>()) {
    frames_->player = this;
    std::erase_if(livePlayers, [](const auto& weak) { return weak.expired(); });
    livePlayers.push_back(frames_);
}

WatchedPlayer::~WatchedPlayer() { frames_->player = nullptr; }

void WatchedPlayer::load(const player::Item& item) {
    frames_->movie = item.movie.filename().string();
    frames_->playing = !item.paused;
    frames_->expectNewFrame();
    real_->load(item);
}

void WatchedPlayer::seek(double seconds, std::function<void(player::SeekOutcome)> done) {
    frames_->expectNewFrame();
    ++frames_->seeks;
    real_->seek(seconds, [frames = frames_, done = std::move(done)](player::SeekOutcome outcome) {
        --frames->seeks;
        if (done) done(outcome);
    });
}

void WatchedPlayer::play() {
    frames_->playing = true;
    real_->play();
}

void WatchedPlayer::pause() {
    frames_->playing = false;
    real_->pause();
}

void WatchedPlayer::unload() {
    frames_->playing = false;
    frames_->expectNewFrame();
    real_->unload();
}

bool WatchedPlayer::hasItem() const { return real_->hasItem(); }
bool WatchedPlayer::isPaused() const { return real_->isPaused(); }
double WatchedPlayer::position() const { return real_->position(); }
double WatchedPlayer::duration() const { return real_->duration(); }
std::optional<std::filesystem::path> WatchedPlayer::unreadableMovie() const { return real_->unreadableMovie(); }
void WatchedPlayer::setObserver(std::function<void()> changed) { real_->setObserver(std::move(changed)); }

std::unique_ptr<player::VideoSurface> WatchedPlayer::openGLSurface(player::GLProcAddress resolve, void* context,
                                                                   std::function<void()> redraw) {
    // Asked from the view's initializeGL, its context current: that is how a view finds its surface.
    const QOpenGLContext* current = QOpenGLContext::currentContext();
    auto real = real_->openGLSurface(
        resolve, context, [frames = std::weak_ptr<Frames>(frames_), redraw = std::move(redraw)] {
            if (const auto alive = frames.lock()) alive->announced = true;
            if (redraw) redraw();
        });
    if (!real) return nullptr;
    return std::make_unique<WatchedSurface>(std::move(real), frames_, current);
}

void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (timer.elapsed() < milliseconds);
}

namespace {

// Counts the events through which a window still builds or arranges itself. Drawing and timers
// are left out: a busy indicator or a playing movie draws for ever.
class WorkWatch final : public QObject {
public:
    int work = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::LayoutRequest:
            case QEvent::Polish:
            case QEvent::PolishRequest:
            case QEvent::DeferredDelete:
            case QEvent::ChildAdded:
            case QEvent::ChildRemoved:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Resize:
            case QEvent::Move: ++work; break;
            // Calls posted to a widget (a tab switch, a deferred rebuild); the dispatcher's are counted apart.
            case QEvent::MetaCall:
                if (watched->isWidgetType()) ++work;
                break;
            default: break;
        }
        return false;
    }
};

// Delivered after everything posted before it, drawing requests included.
class Sentinel final : public QObject {
public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    bool arrived = false;

protected:
    bool event(QEvent* event) override {
        if (event->type() != type()) return QObject::event(event);
        arrived = true;
        return true;
    }
};

std::vector<QWidget*> shownWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !top->isMinimized() && top->windowHandle()) windows.push_back(top);
    return windows;
}

// A zero timer on a widget is work already decided but not done, such as an item view's layout.
bool zeroTimerWaiting() {
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
    for (QWidget* widget : QApplication::allWidgets()) {
        for (const auto& timer : events->registeredTimers(widget))
            if (timer.interval == 0) return true;
        for (const QTimer* timer : widget->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (timer->isActive() && timer->interval() == 0) return true;
    }
    return false;
}

// One pass of the event loop up to a sentinel; true when it found nothing more to build.
bool quietPass(WorkWatch& watch, const QElapsedTimer& clock) {
    watch.work = 0;
    const long runBefore = jobsRun;
    Sentinel sentinel;
    QCoreApplication::postEvent(&sentinel, new QEvent(Sentinel::type()), Qt::LowEventPriority);
    while (!sentinel.arrived && clock.elapsed() < patienceMilliseconds) QApplication::processEvents(QEventLoop::AllEvents);
    if (!sentinel.arrived) return false;
    // A playing movie posts its frames for ever; its picture is checked on the screen instead.
    const bool dispatcherQuiet = anyPlayerPlaying() || (queuedJobs == 0 && jobsRun == runBefore);
    return watch.work == 0 && dispatcherQuiet && !zeroTimerWaiting();
}

bool quiet(const QElapsedTimer& clock) {
    WorkWatch watch;
    qApp->installEventFilter(&watch);
    int quietInARow = 0;
    while (quietInARow < 2 && clock.elapsed() < patienceMilliseconds) {
        quietInARow = quietPass(watch, clock) ? quietInARow + 1 : 0;
        if (quietInARow == 0) QThread::msleep(1);
    }
    qApp->removeEventFilter(&watch);
    return quietInARow >= 2;
}

QRect globalRect(const QWidget& widget) { return {widget.mapToGlobal(QPoint(0, 0)), widget.size()}; }

// Parts of a window that change between two drawings on their own.
QRegion movingParts(const QWidget& window) {
    QRegion parts;
    for (const QWidget* view : ui::childrenOf<ui::VideoView>(window))
        if (view->isVisible()) parts += globalRect(*view);
    for (const QProgressBar* bar : window.findChildren<QProgressBar*>())
        if (bar->isVisible() && bar->minimum() == bar->maximum()) parts += globalRect(*bar);
    return parts;
}

// Where the screen does not show what the windows draw now.
std::optional<std::string> screenDiffers(const QImage& screen, const QRect& area, const std::vector<QWidget*>& windows) {
    long compared = 0, differing = 0;
    std::optional<QPoint> first;
    for (QWidget* window : windows) {
        QRegion region = QRegion(window->geometry().intersected(area));
        for (const QWidget* other : windows)
            if (other != window) region -= other->frameGeometry();
        region -= movingParts(*window);
        if (region.isEmpty()) continue;
        const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint origin = window->geometry().topLeft();
        for (const QRect& rect : region) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const auto* onScreen = reinterpret_cast<const QRgb*>(screen.constScanLine(y - area.top()));
                if (y - origin.y() >= drawn.height()) break;
                const auto* inWindow = reinterpret_cast<const QRgb*>(drawn.constScanLine(y - origin.y()));
                for (int x = rect.left(); x <= rect.right() && x - origin.x() < drawn.width(); ++x) {
                    const QRgb a = onScreen[x - area.left()], b = inWindow[x - origin.x()];
                    ++compared;
                    if (std::abs(qRed(a) - qRed(b)) > channelTolerance || std::abs(qGreen(a) - qGreen(b)) > channelTolerance ||
                        std::abs(qBlue(a) - qBlue(b)) > channelTolerance) {
                        ++differing;
                        if (!first) first = QPoint(x, y);
                    }
                }
            }
        }
    }
    if (compared == 0 || static_cast<double>(differing) <= differingShareAllowed * static_cast<double>(compared))
        return std::nullopt;
    return fmt::format("the screen does not show what the window draws at {} of {} points, the first at ({}, {})",
                       differing, compared, first->x(), first->y());
}

const WatchedSurface* surfaceOf(const ui::VideoView& view) {
    for (const WatchedSurface* surface : liveSurfaces)
        if (surface->context() == view.context()) return surface;
    return nullptr;
}

// A player that has a movie open and a view on screen must show its picture there.
std::optional<std::string> pictureMissing(const QImage& screen, const QRect& area, const std::vector<QWidget*>& windows) {
    for (const QWidget* window : windows)
        for (ui::VideoView* view : ui::childrenOf<ui::VideoView>(*window)) {
            if (!view->isVisible() || view->visibleRegion().isEmpty() || !view->context()) continue;
            const WatchedSurface* surface = surfaceOf(*view);
            if (!surface) continue;
            const WatchedPlayer::Frames& frames = surface->frames();
            if (!frames.player || !frames.player->hasItem() || frames.player->unreadableMovie()) continue;
            if (frames.seeks > 0) return fmt::format("the player is still seeking in {}", frames.movie);
            if (!frames.drawn) return fmt::format("the player has not drawn a picture of {}", frames.movie);
            const QRect shown = globalRect(*view).intersected(area);
            if (shown.isEmpty()) continue;
            long lit = 0;
            for (int y = shown.top(); y <= shown.bottom(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y - area.top()));
                for (int x = shown.left(); x <= shown.right(); ++x) {
                    const QRgb p = row[x - area.left()];
                    if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 24) ++lit;
                }
            }
            const double pixels = static_cast<double>(shown.width()) * shown.height();
            if (static_cast<double>(lit) < litShareNeeded * pixels)
                return fmt::format("the player's picture of {} is still black on the screen", frames.movie);
        }
    return std::nullopt;
}

}  // namespace

void drain(const std::string& step) {
    QElapsedTimer clock;
    clock.start();
    if (!quiet(clock))
        throw std::runtime_error(fmt::format("{}: after {} s, the window still kept laying itself out or receiving "
                                             "results of background work.",
                                             step, patienceMilliseconds / 1000));
}

QPixmap grabWhenDrawn(const std::string& state, const QWidget& window, const Pending& pending) {
    QElapsedTimer clock;
    clock.start();
    std::string missing = "the window never settled";
    while (clock.elapsed() < patienceMilliseconds) {
        if (!quiet(clock)) {
            missing = "the window kept laying itself out or receiving results of background work";
            continue;
        }
        if (pending) {
            if (auto waiting = pending()) {
                missing = *waiting;
                pump(20);
                continue;
            }
        }
        const std::vector<QWidget*> windows = shownWindows();
        for (QWidget* shown : windows) shown->repaint();
        // The display has drawn everything asked of it before the grab reads it back.
        QGuiApplication::sync();
        const QRect frame = window.frameGeometry();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QImage screen = shot.toImage().convertToFormat(QImage::Format_RGB32);
        // What of the window lies on the screen.
        const QRect area(frame.topLeft(), screen.size());
        if (screen.isNull()) {
            missing = "the screen could not be read";
        } else if (auto differs = screenDiffers(screen, area, windows)) {
            missing = *differs;
        } else if (auto absent = pictureMissing(screen, area, windows)) {
            missing = *absent;
        } else {
            return shot;
        }
        pump(20);
    }
    throw std::runtime_error(fmt::format("\"{}\" was not written: after {} s, {}.", state,
                                         patienceMilliseconds / 1000, missing));
}

}  // namespace orvane::screenshots
