#include "platform/player/MpvPlayer.h"

#include "platform/core/Error.h"
#include "platform/player/CubeShader.h"
#include "platform/player/LavfiEscape.h"
#include "platform/concurrency/Lifetime.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::player {
namespace {

[[noreturn]] void fail(const std::string& what, int status) {
    throw Error("Orvane.Player", 1, "The player could not be set up (" + what + ": " + mpv_error_string(status) + ").");
}

// The handle lives until the player and every surface made from it are gone; render contexts
// must be freed before it.
struct Core {
    mpv_handle* handle = nullptr;
    // Render contexts alive now, counted on the UI thread.
    int surfaces = 0;
    ~Core() {
        if (handle) mpv_terminate_destroy(handle);
    }
};

// A node tree for mpv's node API, kept alive while mpv reads it.
struct NodeList {
    std::vector<mpv_node> items;
    std::vector<std::string> texts;
    mpv_node_list list{};
    mpv_node node{};

    explicit NodeList(std::vector<std::string> strings) : texts(std::move(strings)) {
        for (auto& text : texts) {
            mpv_node item{};
            item.format = MPV_FORMAT_STRING;
            item.u.string = text.data();
            items.push_back(item);
        }
        list.num = static_cast<int>(items.size());
        list.values = items.data();
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
    }
};

}  // namespace

struct MpvPlayer::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<Core> core = std::make_shared<Core>();
    std::shared_ptr<UiDispatcher> ui;
    std::atomic<bool> drainPosted{false};

    bool hasItem = false;
    // What was loaded last, to load it again once a picture can be shown.
    Item item;
    bool loading = false;
    bool paused = true;
    double position = 0;
    double duration = 0;
    // With a separate sound file mpv ends the sound by the file's own clock: given the end plus
    // the sound's lead it stops the sound in time, and the picture is paused here at the end.
    std::optional<double> watchedEnd;
    std::filesystem::path movie;
    // mpv's playlist entry of the loaded movie, -1 when mpv did not tell: the end of an entry
    // replaced meanwhile says nothing about this one.
    std::int64_t entry = -1;
    bool unreadable = false;
    std::function<void()> observer;
    // The item's look. Drawn through OpenGL it is a shader on the shown picture; otherwise (the
    // software surface, or a table the shader cannot hold) mpv's lut3d filter on every frame.
    // Either way the picture is first brought down to a preview's width.
    std::optional<std::filesystem::path> cube;
    bool drawnByGL = false;
    std::filesystem::path shaderFolder;

    ~Impl() {
        std::error_code ignored;
        if (!shaderFolder.empty()) std::filesystem::remove_all(shaderFolder, ignored);
    }

    struct PendingSeek {
        std::uint64_t id = 0;
        double seconds = 0;
        std::function<void(SeekOutcome)> done;
        bool issued = false;
        bool acknowledged = false;
    };
    std::optional<PendingSeek> pending;
    std::uint64_t nextSeekID = 1;

    mpv_handle* handle() const noexcept { return core->handle; }

    static void wakeup(void* context) {
        // Called on one of mpv's threads: only posts to the UI thread.
        auto* self = static_cast<Impl*>(context);
        if (self->drainPosted.exchange(true)) return;
        self->ui->post([weak = self->weak_from_this()] {
            if (auto impl = weak.lock()) impl->drain();
        });
    }

    // Runs `work` later on the UI thread while the player lives.
    void later(std::function<void(Impl&)> work) {
        ui->post([weak = weak_from_this(), work = std::move(work)] {
            if (auto impl = weak.lock()) work(*impl);
        });
    }

    void interruptPending() {
        if (!pending) return;
        if (auto done = std::move(pending->done)) later([done = std::move(done)](Impl&) { done(SeekOutcome::interrupted); });
        pending.reset();
    }

    void issue(PendingSeek& seek) {
        seek.issued = true;
        mpv_node args[3]{};
        args[0].format = MPV_FORMAT_STRING;
        args[0].u.string = const_cast<char*>("seek");
        args[1].format = MPV_FORMAT_DOUBLE;
        args[1].u.double_ = seek.seconds;
        args[2].format = MPV_FORMAT_STRING;
        args[2].u.string = const_cast<char*>("absolute+exact");
        mpv_node_list list{3, args, nullptr};
        mpv_node command{};
        command.format = MPV_FORMAT_NODE_ARRAY;
        command.u.list = &list;
        if (mpv_command_node_async(handle(), seek.id, &command) < 0) finishPending(SeekOutcome::interrupted);
    }

    void finishPending(SeekOutcome outcome) {
        auto seek = std::move(pending);
        pending.reset();
        if (seek && seek->done) seek->done(outcome);
    }

    void changed() {
        if (observer) observer();
    }

    void drain() {
        drainPosted.store(false);
        for (;;) {
            mpv_event* event = mpv_wait_event(handle(), 0);
            if (event->event_id == MPV_EVENT_NONE) break;
            switch (event->event_id) {
            case MPV_EVENT_FILE_LOADED:
                loading = false;
                if (pending && !pending->issued) issue(*pending);
                changed();
                break;
            case MPV_EVENT_COMMAND_REPLY:
                if (pending && pending->id == event->reply_userdata) {
                    if (event->error < 0) finishPending(SeekOutcome::interrupted);
                    else pending->acknowledged = true;
                }
                break;
            case MPV_EVENT_PLAYBACK_RESTART:
                if (pending && pending->acknowledged) finishPending(SeekOutcome::finished);
                break;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<mpv_event_end_file*>(event->data);
                // A file that could not be played stays "loaded" as an item that does not play.
                if (end && end->reason == MPV_END_FILE_REASON_ERROR &&
                    (entry < 0 ? loading : end->playlist_entry_id == entry)) {
                    loading = false;
                    if (pending) finishPending(SeekOutcome::interrupted);
                    // Missing, unreadable or not a movie, as against a movie with nothing to show
                    // it on; its start time is no position in it.
                    if (hasItem && (end->error == MPV_ERROR_LOADING_FAILED || end->error == MPV_ERROR_UNKNOWN_FORMAT)) {
                        unreadable = true;
                        position = 0;
                        duration = 0;
                    }
                    changed();
                }
                break;
            }
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* property = static_cast<mpv_event_property*>(event->data);
                const std::string name = property->name;
                if (property->format == MPV_FORMAT_DOUBLE) {
                    const double value = *static_cast<double*>(property->data);
                    if (name == "time-pos") {
                        // Past the picture's end mpv counts by a separate sound file's clock; the
                        // movie's own length bounds what is shown.
                        position = duration > 0 ? std::min(value, duration) : value;
                        if (watchedEnd && !paused && position >= *watchedEnd) {
                            setPaused(true);
                            watchedEnd.reset();
                        }
                    }
                    if (name == "duration") duration = value;
                } else if (property->format == MPV_FORMAT_FLAG) {
                    if (name == "pause") {
                        // mpv pauses by itself at the item's end.
                        paused = *static_cast<int*>(property->data) != 0;
                        showSoonest(paused);
                    }
                } else if (name == "duration") {
                    duration = 0;
                }
                changed();
                break;
            }
            default:
                break;
            }
        }
    }

    std::optional<std::filesystem::path> lookShader() {
        if (!cube || !drawnByGL) return std::nullopt;
        if (shaderFolder.empty()) {
            // Private to this user: mpv reads the shader back by its path.
            std::string pattern = (std::filesystem::temp_directory_path() / "orvane-look-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) return std::nullopt;
            shaderFolder = pattern;
        } else {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(shaderFolder, ignored))
                std::filesystem::remove(entry.path(), ignored);
        }
        return writeCubeShader(*cube, shaderFolder);
    }

    void applyLook() {
        const auto shader = lookShader();
        NodeList shaders(shader ? std::vector<std::string>{shader->string()} : std::vector<std::string>{});
        if (const int status = mpv_set_property(handle(), "glsl-shaders", MPV_FORMAT_NODE, &shaders.node); status < 0)
            fail("glsl-shaders", status);
        if (!cube) setFilter({});
        else if (shader) setFilter(std::string(lookPreviewScale));
        else setFilter(lookGraph(cube->string()));
    }

    // [{name: "lavfi", params: {graph: "…,lut3d=file=…:interp=trilinear"}}], or no filter at all.
    void setFilter(std::string graph) {
        std::string name = "lavfi";
        char* keys[] = {const_cast<char*>("graph")};
        mpv_node graphNode{};
        graphNode.format = MPV_FORMAT_STRING;
        graphNode.u.string = graph.data();
        mpv_node_list params{1, &graphNode, keys};
        mpv_node filter[2]{};
        filter[0].format = MPV_FORMAT_STRING;
        filter[0].u.string = name.data();
        filter[1].format = MPV_FORMAT_NODE_MAP;
        filter[1].u.list = &params;
        char* filterKeys[] = {const_cast<char*>("name"), const_cast<char*>("params")};
        mpv_node_list filterMap{2, filter, filterKeys};
        mpv_node filterNode{};
        filterNode.format = MPV_FORMAT_NODE_MAP;
        filterNode.u.list = &filterMap;
        mpv_node_list chain{graph.empty() ? 0 : 1, &filterNode, nullptr};
        mpv_node vf{};
        vf.format = MPV_FORMAT_NODE_ARRAY;
        vf.u.list = &chain;
        if (const int status = mpv_set_property(handle(), "vf", MPV_FORMAT_NODE, &vf); status < 0) fail("vf", status);
    }

    // Paused, a seek shows its frame as soon as it is decoded; by default mpv first decodes the
    // frame after it too, which only frame timing during playback needs.
    void setPaused(bool value) {
        int flag = value ? 1 : 0;
        mpv_set_property(handle(), "pause", MPV_FORMAT_FLAG, &flag);
        paused = value;
        showSoonest(value);
    }

    void showSoonest(bool value) {
        int flag = value ? 1 : 0;
        mpv_set_property(handle(), "video-latency-hacks", MPV_FORMAT_FLAG, &flag);
    }

    void setString(const char* name, const std::string& value) {
        const int status = mpv_set_property_string(handle(), name, value.c_str());
        if (status < 0) fail(name, status);
    }
};

MpvPlayer::MpvPlayer(std::shared_ptr<UiDispatcher> ui) : MpvPlayer(std::move(ui), Options{}) {}

MpvPlayer::MpvPlayer(std::shared_ptr<UiDispatcher> ui, Options options) : impl_(std::make_shared<Impl>()) {
    impl_->ui = std::move(ui);
    // libmpv refuses to start under a numeric locale other than "C" (a toolkit may have set the
    // user's); nothing of ours formats numbers through the C locale.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (!handle) throw Error("Orvane.Player", 1, "The player could not be set up.");
    impl_->core->handle = handle;
    // The decoder takes as many threads as the media layer's ("0": one per core): an exact seek
    // decodes from the keyframe while the user waits, and two threads made it twice as slow. Playing
    // at the movie's rate, the extra threads wait for work and cost no more processor time.
    std::vector<std::pair<const char*, std::string>> settings{
        {"config", "no"},          {"terminal", "no"},        {"idle", "yes"},
        {"vo", options.videoOutput}, {"hr-seek", "yes"},      {"keep-open", "always"},
        {"load-scripts", "no"},    {"ytdl", "no"},            {"vd-lavc-threads", "0"},
        {"input-default-bindings", "no"}, {"osc", "no"},      {"pause", "yes"},
        {"video-latency-hacks", "yes"},
        {"audio-display", "no"},
    };
    if (!options.audioOutput.empty()) settings.emplace_back("ao", options.audioOutput);
    if (options.pcmFile) settings.emplace_back("ao-pcm-file", options.pcmFile->string());
    if (options.untimed) settings.emplace_back("untimed", "yes");
    for (const auto& [name, value] : settings) {
        const int status = mpv_set_option_string(handle, name, value.c_str());
        if (status < 0) fail(name, status);
    }
    if (const int status = mpv_initialize(handle); status < 0) fail("initialize", status);
    mpv_observe_property(handle, 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, 0, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, 0, "pause", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(handle, &Impl::wakeup, impl_.get());
}

MpvPlayer::~MpvPlayer() {
    // No more wake-ups; events already posted find the player gone and are dropped.
    mpv_set_wakeup_callback(impl_->handle(), nullptr, nullptr);
}

void MpvPlayer::load(const Item& item) {
    Impl& p = *impl_;
    p.interruptPending();
    const double start = std::isfinite(item.start) ? std::max(item.start, 0.0) : 0.0;
    // Each setting is its own property, so no file name is ever parsed as options.
    double delay = std::isfinite(item.audioDelay) ? item.audioDelay : 0.0;
    mpv_set_property(p.handle(), "audio-delay", MPV_FORMAT_DOUBLE, &delay);
    p.setString("start", fmt::format("{:.6f}", start));
    const bool hasEnd = item.end && std::isfinite(*item.end);
    const double soundLead = item.audioFile ? std::max(-delay, 0.0) : 0.0;
    p.watchedEnd = hasEnd && item.audioFile ? item.end : std::nullopt;
    p.setString("end", hasEnd ? fmt::format("{:.6f}", *item.end + soundLead) : std::string("none"));
    p.setPaused(item.paused);
    NodeList audio(item.audioFile ? std::vector<std::string>{item.audioFile->string()} : std::vector<std::string>{});
    if (const int status = mpv_set_property(p.handle(), "audio-files", MPV_FORMAT_NODE, &audio.node); status < 0)
        fail("audio-files", status);

    p.cube = item.cube;
    p.applyLook();

    const std::string path = item.movie.string();
    const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
    mpv_node result{};
    if (const int status = mpv_command_ret(p.handle(), command, &result); status < 0) fail("loadfile", status);
    p.entry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP && result.u.list) {
        for (int i = 0; i < result.u.list->num; ++i)
            if (std::string_view(result.u.list->keys[i]) == "playlist_entry_id" &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                p.entry = result.u.list->values[i].u.int64;
    }
    mpv_free_node_contents(&result);
    p.hasItem = true;
    p.item = item;
    p.loading = true;
    p.unreadable = false;
    p.movie = item.movie;
    p.position = start;
    p.duration = 0;
    p.changed();
}

void MpvPlayer::seek(double seconds, std::function<void(SeekOutcome)> done) {
    Impl& p = *impl_;
    p.interruptPending();
    Impl::PendingSeek seek;
    seek.id = p.nextSeekID++;
    seek.seconds = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    seek.done = std::move(done);
    if (!p.hasItem) {
        if (seek.done) p.later([done = std::move(seek.done)](Impl&) { done(SeekOutcome::interrupted); });
        return;
    }
    p.pending = std::move(seek);
    if (!p.loading) p.issue(*p.pending);
}

void MpvPlayer::play() { impl_->setPaused(false); }

void MpvPlayer::pause() { impl_->setPaused(true); }

void MpvPlayer::unload() {
    Impl& p = *impl_;
    p.interruptPending();
    const char* command[] = {"stop", nullptr};
    mpv_command(p.handle(), command);
    p.hasItem = false;
    p.loading = false;
    p.unreadable = false;
    p.watchedEnd.reset();
    p.position = 0;
    p.duration = 0;
    p.changed();
}

bool MpvPlayer::hasItem() const { return impl_->hasItem; }
bool MpvPlayer::isPaused() const { return impl_->paused; }
double MpvPlayer::position() const { return impl_->position; }
double MpvPlayer::duration() const { return impl_->duration; }
std::optional<std::filesystem::path> MpvPlayer::unreadableMovie() const {
    if (!impl_->unreadable) return std::nullopt;
    return impl_->movie;
}
void MpvPlayer::setObserver(std::function<void()> changed) { impl_->observer = std::move(changed); }

namespace {

// One render context; its update callback only posts to the UI thread and is detached first
// when the surface goes.
class RenderContext {
public:
    RenderContext(std::shared_ptr<Core> core, std::shared_ptr<UiDispatcher> ui, std::function<void()> redraw)
        : core_(std::move(core)), ui_(std::move(ui)), redraw_(std::move(redraw)) {}

    ~RenderContext() {
        if (!context_) return;
        --core_->surfaces;
        mpv_render_context_set_update_callback(context_, nullptr, nullptr);
        alive_.end();
        mpv_render_context_free(context_);
    }

    void create(mpv_render_param* params, const char* what) {
        if (const int status = mpv_render_context_create(&context_, core_->handle, params); status < 0) {
            context_ = nullptr;
            fail(what, status);
        }
        mpv_render_context_set_update_callback(context_, &RenderContext::updated, this);
        ++core_->surfaces;
    }

    mpv_render_context* context() const noexcept { return context_; }

private:
    static void updated(void* self) {
        auto* surface = static_cast<RenderContext*>(self);
        surface->ui_->post([weak = surface->alive_.watch(), surface] {
            if (!weak.get()) return;
            // Frames are taken even when nobody draws, so that playback never waits on the view.
            mpv_render_context_update(surface->context_);
            if (surface->redraw_) surface->redraw_();
        });
    }

    std::shared_ptr<Core> core_;
    std::shared_ptr<UiDispatcher> ui_;
    std::function<void()> redraw_;
    Lifetime<RenderContext> alive_{this};
    mpv_render_context* context_ = nullptr;
};

class GLSurface final : public VideoSurface {
public:
    GLSurface(std::shared_ptr<Core> core, std::shared_ptr<UiDispatcher> ui, GLProcAddress resolve, void* glContext,
              std::function<void()> redraw)
        : context_(std::move(core), std::move(ui), std::move(redraw)) {
        mpv_opengl_init_params gl{};
        gl.get_proc_address = resolve;
        gl.get_proc_address_ctx = glContext;
        int advanced = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                     {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        context_.create(params, "OpenGL");
    }

    void render(int framebuffer, int width, int height) override {
        mpv_opengl_fbo fbo{framebuffer, width, height, 0};
        int flip = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(context_.context(), params);
    }

private:
    RenderContext context_;
};

class SwSurface final : public MpvPlayer::SoftwareSurface {
public:
    SwSurface(std::shared_ptr<Core> core, std::shared_ptr<UiDispatcher> ui, std::function<void()> redraw)
        : context_(std::move(core), std::move(ui), std::move(redraw)) {
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        context_.create(params, "software");
    }

    Picture render(int width, int height) override {
        const std::size_t stride = (static_cast<std::size_t>(width) * 4 + 63) / 64 * 64;
        // 64-byte aligned rows and start, as the software renderer prefers.
        std::vector<std::uint8_t> buffer(stride * static_cast<std::size_t>(height) + 64);
        auto* start = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(buffer.data()) + 63) & ~std::uintptr_t{63});
        int size[2] = {width, height};
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, const_cast<std::size_t*>(&stride)},
                                     {MPV_RENDER_PARAM_SW_POINTER, start},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        Picture picture{width, height, {}};
        if (mpv_render_context_render(context_.context(), params) < 0) return picture;
        picture.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = start + stride * static_cast<std::size_t>(y);
            std::uint8_t* out = picture.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
            for (int x = 0; x < width; ++x) {
                std::memcpy(out + x * 4, row + x * 4, 3);
                out[x * 4 + 3] = 255;
            }
        }
        return picture;
    }

private:
    RenderContext context_;
};

}  // namespace

std::unique_ptr<VideoSurface> MpvPlayer::openGLSurface(GLProcAddress resolve, void* context,
                                                       std::function<void()> redraw) {
    const bool first = impl_->core->surfaces == 0;
    auto surface = std::make_unique<GLSurface>(impl_->core, impl_->ui, resolve, context, std::move(redraw));
    const bool lookChanges = !impl_->drawnByGL;
    impl_->drawnByGL = true;
    if (first && impl_->hasItem) reloadWhereItStands();
    else if (lookChanges && impl_->cube) impl_->applyLook();
    return surface;
}

std::unique_ptr<MpvPlayer::SoftwareSurface> MpvPlayer::openSoftwareSurface(std::function<void()> redraw) {
    const bool first = impl_->core->surfaces == 0;
    auto surface = std::make_unique<SwSurface>(impl_->core, impl_->ui, std::move(redraw));
    if (first && impl_->hasItem) reloadWhereItStands();
    return surface;
}

// A movie opened while nothing could show its picture found no video output, and mpv gave up its
// picture for good (its time stays 0 when it has no sound either): a screen that loads before its
// picture is first drawn would show black. It is loaded again, where it stood, paused or playing
// as it was; a seek still waiting is kept for the new load.
void MpvPlayer::reloadWhereItStands() {
    Impl& p = *impl_;
    if (p.unreadable) return;
    Item again = p.item;
    if (!p.loading) again.start = p.position;
    again.paused = p.paused;
    auto waiting = std::move(p.pending);
    p.pending.reset();
    load(again);
    if (waiting) {
        // A new id: a late reply to the first request says nothing about this one.
        waiting->id = p.nextSeekID++;
        waiting->issued = false;
        waiting->acknowledged = false;
        p.pending = std::move(waiting);
    }
}

}  // namespace orvane::player
