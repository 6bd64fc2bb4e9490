#include "platform/pdf/PdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

namespace orvane::Pdf {
namespace {

// Poppler reports every problem of a damaged file on standard error; the caller only needs to
// know there is no text.
void quiet(const std::string&, void*) {}

}  // namespace

std::optional<std::string> text(const std::filesystem::path& file) {
    poppler::set_debug_error_function(quiet, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) return std::nullopt;
    std::string out;
    bool any = false;
    const int pages = document->pages();
    for (int i = 0; i < pages; ++i) {
        if (i) out += '\n';
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) continue;
        const poppler::byte_array bytes = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
        std::string pageText(bytes.begin(), bytes.end());
        if (pageText.find_first_not_of(" \t\r\n\f") != std::string::npos) any = true;
        out += pageText;
    }
    if (!any) return std::nullopt;
    return out;
}

}  // namespace orvane::Pdf
