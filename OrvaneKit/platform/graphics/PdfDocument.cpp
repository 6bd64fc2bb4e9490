/*
 * Builds a PDF in memory through a cairo PDF surface whose write callback appends to a string. One
 * Pango layout and one font description are reused by every text call. Callers give y upwards from
 * the bottom edge, and each drawing call converts it using the stored page height. After any cairo
 * error, or after finish, valid() is false and drawing calls do nothing.
 */
#include "platform/graphics/PdfDocument.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <string>

namespace orvane::Graphics {

struct PdfDocument::State {
    std::string bytes;
    double height = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
    PangoFontDescription* font = nullptr;
    bool finished = false;

    // Cairo's stream callback: an allocation failure must not cross into C code, so it becomes a
    // write error that finish then reports as a failed status.
    static cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
        try {
            static_cast<State*>(closure)->bytes.append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        } catch (...) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
    }

    // The layout is released before the context it was made from, and the context before its
    // surface.
    ~State() {
        if (font) pango_font_description_free(font);
        if (layout) g_object_unref(layout);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

PdfDocument::PdfDocument(double width, double height) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.height = height;
    // The closure is the State itself, whose address stays fixed because it lives behind the
    // unique_ptr.
    s.surface = cairo_pdf_surface_create_for_stream(&State::append, &s, width, height);
    // Early returns leave the later members null, so valid() stays false; the destructor frees
    // whatever was made.
    if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) return;
    s.cr = cairo_create(s.surface);
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) return;
    s.layout = pango_cairo_create_layout(s.cr);
    PangoContext* context = pango_layout_get_context(s.layout);
    // Unhinted metrics and unrounded glyph positions keep text where it was asked to be.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_layout_context_changed(s.layout);
    // A label is one line: a line break in the text is drawn, not obeyed.
    pango_layout_set_single_paragraph_mode(s.layout, TRUE);
    s.font = pango_font_description_new();
}

PdfDocument::~PdfDocument() = default;

bool PdfDocument::valid() const noexcept {
    return state_->surface && state_->cr && state_->layout && !state_->finished &&
           cairo_status(state_->cr) == CAIRO_STATUS_SUCCESS;
}

void PdfDocument::fillRect(double x, double y, double width, double height, Rgb colour) {
    if (!valid()) return;
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    // Flips y: on an 842-point page, a rectangle at y 10 that is 20 high spans PDF rows 812 to
    // 832.
    cairo_rectangle(cr, x, state_->height - y - height, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {

void setLine(PangoLayout* layout, PangoFontDescription* font, std::string_view text, Typeface face, double size,
             double width, PangoEllipsizeMode ellipsis) {
    pango_font_description_set_family(font, face == Typeface::monospaced ? "DejaVu Sans Mono" : "DejaVu Sans");
    pango_font_description_set_weight(font, face == Typeface::bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // A width of zero or less means no limit, which Pango takes as -1.
    pango_layout_set_width(layout, width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
    pango_layout_set_ellipsize(layout, ellipsis);
    // Plain text: a label holding "<b>" shows those characters.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
}

}  // namespace

void PdfDocument::drawText(double x, double baseline, std::string_view text, Typeface face, double size, Rgb colour) {
    drawText(x, baseline, text, face, size, colour, 0);
}

double PdfDocument::textWidth(std::string_view text, Typeface face, double size) {
    if (!valid()) return 0;
    setLine(state_->layout, state_->font, text, face, size, 0, PANGO_ELLIPSIZE_NONE);
    PangoRectangle logical{};
    // Logical extents measure advance rather than ink, so spaces count towards the width.
    pango_layout_get_extents(state_->layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

std::vector<std::string> PdfDocument::wrapLines(std::string_view text, Typeface face, double size, double width) {
    std::vector<std::string> lines;
    if (!valid()) return lines;
    State& s = *state_;
    setLine(s.layout, s.font, text, face, size, width, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_wrap(s.layout, PANGO_WRAP_WORD_CHAR);
    const char* all = pango_layout_get_text(s.layout);
    for (GSList* it = pango_layout_get_lines_readonly(s.layout); it; it = it->next) {
        const auto* line = static_cast<PangoLayoutLine*>(it->data);
        // start_index and length are byte offsets into the layout's UTF-8 text, so each piece is a
        // whole run of characters.
        std::string part(all + line->start_index, static_cast<std::size_t>(line->length));
        // The space a line was broken at belongs to neither line.
        while (!part.empty() && part.back() == ' ') part.pop_back();
        lines.push_back(std::move(part));
    }
    // Resets the width so the shared layout is not left limited; every setLine call sets its own
    // width in any case.
    pango_layout_set_width(s.layout, -1);
    return lines;
}

void PdfDocument::drawText(double x, double baseline, std::string_view text, Typeface face, double size, Rgb colour,
                           double maxWidth) {
    if (!valid()) return;
    State& s = *state_;
    setLine(s.layout, s.font, text, face, size, maxWidth, maxWidth > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    // The distance from the layout's top edge down to its first baseline, in points.
    const double ascent = static_cast<double>(pango_layout_get_baseline(s.layout)) / PANGO_SCALE;
    cairo_save(s.cr);
    cairo_set_source_rgb(s.cr, colour.red, colour.green, colour.blue);
    // The layout is drawn from its top edge, so its top is placed one ascent above the baseline:
    // baseline 100 on an 842-point page with ascent 9 puts the top at 733.
    cairo_move_to(s.cr, x, s.height - baseline - ascent);
    pango_cairo_show_layout(s.cr, s.layout);
    cairo_restore(s.cr);
}

void PdfDocument::drawBitmap(const Bitmap& bitmap, double x, double y, double width, double height) {
    // Refuses a bitmap whose pixel buffer is too short for its rows, so the copy below never reads
    // past its end.
    if (!valid() || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.stride < bitmap.width * 4 ||
        bitmap.pixels.size() < static_cast<std::size_t>(bitmap.stride) * static_cast<std::size_t>(bitmap.height))
        return;
    // A surface of cairo's own, which the PDF keeps alive for as long as it refers to it.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height);
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        // Only width times 4 bytes are copied per row; each side keeps its own stride, so their
        // padding may differ.
        const std::size_t row = static_cast<std::size_t>(bitmap.width) * 4;
        for (int r = 0; r < bitmap.height; ++r)
            std::memcpy(data + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride),
                        bitmap.pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(bitmap.stride), row);
        cairo_surface_mark_dirty(image);
        cairo_t* cr = state_->cr;
        cairo_save(cr);
        cairo_translate(cr, x, state_->height - y - height);
        // Target size divided by pixel count maps the whole bitmap onto the rectangle: 200 pixels
        // into 50 points scales by 0.25.
        cairo_scale(cr, width / bitmap.width, height / bitmap.height);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_rectangle(cr, 0, 0, bitmap.width, bitmap.height);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // Released on both branches, including cairo's error surface when creation failed.
    cairo_surface_destroy(image);
}

void PdfDocument::endPage() {
    if (!valid()) return;
    cairo_show_page(state_->cr);
}

std::optional<std::string> PdfDocument::finish() {
    State& s = *state_;
    if (!valid()) return std::nullopt;
    // Marked finished before the surface is finished, so even a failed finish leaves valid() false
    // and no second finish can run.
    s.finished = true;
    cairo_surface_finish(s.surface);
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    // The bytes are moved out, so the document holds none of them afterwards.
    return std::move(s.bytes);
}

}  // namespace orvane::Graphics
