/*
 * Shows a player's video with play/pause, a position slider and a time label, all kept in step
 * with the player by `refresh`. The picture area is a stacked layout with two pages: the picture
 * page, which is a `VideoView` or a black placeholder, and a "Media offline" notice. `VideoView`
 * asks the player for an OpenGL surface and renders it into the widget's framebuffer. The file
 * caches, once per process, whether OpenGL widgets work on the platform. When that answer is not
 * yet known at construction, `showEvent` finds it out after the first paint and swaps the
 * placeholder for a `VideoView`.
 */
#include "ui/PreviewPlayer.h"

#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace orvane::ui {
namespace {

// Passed to the player as its OpenGL function lookup. It resolves names against whichever context
// is current and returns null when no context is current; the first argument is ignored.
void* resolveGL(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

VideoView::VideoView(player::Player* player, QWidget* parent) : QOpenGLWidget(parent), player_(player) {
    setObjectName("videoView");
}

VideoView::~VideoView() { release(); }

void VideoView::release() {
    // With no surface there are no GL resources to free, so the context is not made current.
    if (!surface_) return;
    // The surface's GL objects belong to this widget's context, which must be current while they
    // are destroyed.
    makeCurrent();
    surface_.reset();
    doneCurrent();
}

void VideoView::initializeGL() {
    // The context can be destroyed before the widget, for example when the widget moves to another
    // window. A direct connection frees the surface while that context still exists. Without a
    // player there is nothing to attach.
    if (context()) connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { release(); }, Qt::DirectConnection);
    if (!player_) return;
    try {
        // The player calls back whenever a new frame is ready, and `update` schedules `paintGL`.
        surface_ = player_->openGLSurface(&resolveGL, nullptr, [this] { update(); });
    } catch (const std::exception&) {
        // Without a surface the picture stays black; the transport still works.
        surface_.reset();
    }
}

void VideoView::paintGL() {
    if (surface_) {
        const qreal ratio = devicePixelRatioF();
        // QOpenGLWidget draws into its own framebuffer object, and the size is given in device
        // pixels. For example, a 400x225 widget at ratio 2 renders at 800x450.
        surface_->render(static_cast<int>(defaultFramebufferObject()), static_cast<int>(std::lround(width() * ratio)),
                         static_cast<int>(std::lround(height() * ratio)));
        return;
    }
    // With no surface the picture is cleared to opaque black.
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

namespace {
// Empty until first asked, then it holds the answer for the rest of the process.
std::optional<bool> openGLWidgetsFound;
}  // namespace

bool openGLWidgetsAvailable() {
    if (!openGLWidgetsFound) {
        // The offscreen and minimal platforms draw no OpenGL widget (a window holding one fails to
        // flush there); elsewhere a context must be possible.
        const QString platform = QGuiApplication::platformName();
        if (platform == "offscreen" || platform == "minimal") {
            openGLWidgetsFound = false;
        } else {
            QOpenGLContext context;
            // Trying to create a context is the slow part, and it runs only once.
            openGLWidgetsFound = context.create();
        }
    }
    return *openGLWidgetsFound;
}

bool openGLWidgetsKnown() {
    const QString platform = QGuiApplication::platformName();
    // This is true without probing on the platforms that are known to draw no OpenGL widget.
    return openGLWidgetsFound || platform == "offscreen" || platform == "minimal";
}

QString playerTime(double seconds) {
    // Negative, NaN and infinite inputs count as 0, and fractions are dropped. For example, 75.9
    // gives 75 seconds, shown as "1:15", and 3725 gives "1:02:05".
    const auto total = static_cast<long long>(std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0);
    const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0) return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
    return QString::asprintf("%lld:%02lld", m, s);
}

PreviewPlayer::PreviewPlayer(player::Player* player, QWidget* parent) : QWidget(parent), player_(player) {
    setObjectName("previewPlayer");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pictureArea = new QWidget(this);
    pictureArea->setMinimumHeight(120);
    picture_ = new QStackedLayout(pictureArea);
    // `openGLWidgetsKnown` is checked first so that the slow probe never runs while the screen is
    // being built.
    if (openGLWidgetsKnown() && openGLWidgetsAvailable()) {
        view_ = new VideoView(player, pictureArea);
        picturePage_ = view_;
        triedView_ = true;
    } else {
        // Black where nothing is drawn, or until it is known whether OpenGL draws here (see showEvent).
        picturePage_ = filled(new QWidget(pictureArea), Qt::black);
        picturePage_->setObjectName("videoView");
        // If the answer is already known, here to be "no", `showEvent` will not try again. If it
        // is unknown, it will try once on first show.
        triedView_ = openGLWidgetsKnown();
    }
    picture_->addWidget(picturePage_);
    // A movie that cannot be opened says so, and where it was looked for, instead of staying black.
    offline_ = filled(new QWidget(pictureArea), Qt::black);
    offline_->setObjectName("mediaOffline");
    auto* notice = new QVBoxLayout(offline_);
    notice->setContentsMargins(16, 12, 16, 12);
    notice->setSpacing(6);
    notice->addStretch(1);
    notice->addWidget(symbolLabel("exclamationmark.triangle.fill", qColor(app::OrvaneTheme::accentAmber), 22, offline_));
    auto* title = plainLabel(QStringLiteral("Media offline"), systemFont(14, QFont::DemiBold), Qt::white, offline_);
    title->setAlignment(Qt::AlignCenter);
    notice->addWidget(title);
    auto* path = new ElidedLabel({}, monospacedFont(11), secondaryColour(), offline_);
    path->setElideMode(Qt::ElideMiddle);
    path->setAlignment(Qt::AlignCenter);
    offlinePath_ = path;
    offlinePath_->setObjectName("offlinePath");
    notice->addWidget(offlinePath_);
    notice->addStretch(1);
    picture_->addWidget(offline_);
    column->addWidget(pictureArea, 1);

    // The bar's fill is black with an alpha of 200 out of 255.
    auto* bar = filled(new QWidget(this), QColor(0, 0, 0, 200));
    bar->setObjectName("playerBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(8);
    play_ = new QToolButton(bar);
    play_->setObjectName("playPause");
    play_->setAutoRaise(true);
    slider_ = new QSlider(Qt::Horizontal, bar);
    slider_->setObjectName("positionSlider");
    time_ = new QLabel(bar);
    time_->setObjectName("playerTime");
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(monospacedFont(11));
    row->addWidget(play_);
    row->addWidget(slider_, 1);
    row->addWidget(time_);
    column->addWidget(bar);

    connect(play_, &QToolButton::clicked, this, [this] {
        // Clicks with no player or no loaded item are ignored, because the button could be enabled
        // before `refresh` runs.
        if (!player_ || !player_->hasItem()) return;
        if (player_->isPaused()) player_->play();
        else player_->pause();
        refresh();
    });
    // Milliseconds: a slider holds whole numbers.
    connect(slider_, &QSlider::sliderMoved, this, [this](int milliseconds) {
        // `sliderMoved` fires only for user drags, and `refresh` blocks signals when it sets the
        // value. The slider's integer value in milliseconds is converted back to seconds.
        if (player_ && player_->hasItem()) player_->seek(milliseconds / 1000.0);
    });
    // The player calls `refresh` on its own changes. The destructor removes this observer so the
    // player never calls into a destroyed widget.
    if (player_) player_->setObserver([this] { refresh(); });
    refresh();
}

void PreviewPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (triedView_) return;
    triedView_ = true;
    // Finding out whether OpenGL can draw here may take a while: the screen is drawn first, with
    // its picture black for that moment. The main window finds out early, so this is rare.
    QTimer::singleShot(0, this, [this] {
        if (!openGLWidgetsAvailable()) return;
        view_ = new VideoView(player_, picturePage_->parentWidget());
        QWidget* black = picturePage_;
        // The view is inserted before the placeholder is removed, so the stack is never left
        // without a picture page.
        picture_->insertWidget(0, view_);
        picturePage_ = view_;
        picture_->removeWidget(black);
        black->deleteLater();
        // `refresh` makes the right page current again, whether that is the picture or the offline
        // notice.
        refresh();
    });
}

PreviewPlayer::~PreviewPlayer() {
    if (player_) player_->setObserver({});
}

void PreviewPlayer::refresh() {
    const bool loaded = player_ && player_->hasItem();
    // With no player the button offers "Play".
    const bool paused = !player_ || player_->isPaused();
    play_->setIcon(symbolIcon(paused ? "play.fill" : "pause.fill", Qt::white, 14));
    play_->setToolTip(paused ? "Play" : "Pause");
    const auto unreadable = loaded ? player_->unreadableMovie() : std::nullopt;
    if (unreadable) {
        // The path text is updated only while the movie is unreadable. The notice is hidden
        // otherwise, so older text does no harm.
        const QString where = QString::fromStdString(unreadable->string());
        offlinePath_->setText(where);
        offlinePath_->setToolTip(where);
    }
    picture_->setCurrentWidget(unreadable ? offline_ : picturePage_);
    // A negative duration from the player counts as an unknown length of 0.
    const double length = loaded && !unreadable ? std::max(player_->duration(), 0.0) : 0;
    // Never a position past the end, nor one in a movie whose length is not known.
    const double at = length > 0 ? std::clamp(player_->position(), 0.0, length) : 0;
    play_->setEnabled(loaded && !unreadable);
    slider_->setEnabled(loaded && length > 0);
    // While the user holds the handle, the range and value are left alone so the handle does not
    // jump back. For example, a 75.4 s movie at 12.3 s gives a range of 0–75400 and a value of
    // 12300.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker block(slider_);
        slider_->setRange(0, static_cast<int>(std::lround(length * 1000)));
        slider_->setValue(static_cast<int>(std::lround(at * 1000)));
    }
    time_->setText(playerTime(at) + " / " + playerTime(length));
}

}  // namespace orvane::ui
