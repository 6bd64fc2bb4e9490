#pragma once

#include <poppler-document.h>
#include <poppler-page.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// One word of a PDF page as poppler finds it, with its box in points from the page's top-left
// corner and the baseline in PDF coordinates (from the bottom).
struct PdfWord {
    std::string text;
    double left = 0;
    double top = 0;
    double bottom = 0;
    double fontSize = 0;
    double right = 0;
};

struct PdfPage {
    std::string text;  // the page's text in reading order
    std::vector<PdfWord> words;

    // The first word equal to `text` whose box starts at x within 1 pt, if any.
    std::optional<PdfWord> wordAt(const std::string& word, double x) const {
        for (const auto& w : words)
            if (w.text == word && std::abs(w.left - x) <= 1.0) return w;
        return std::nullopt;
    }
    // Runs of white space count as one space on both sides: poppler does not keep them.
    bool contains(const std::string& part) const { return squeezed(text).find(squeezed(part)) != std::string::npos; }

    static std::string squeezed(const std::string& in) {
        std::string out;
        for (const char c : in) {
            const bool space = c == ' ' || c == '\n' || c == '\t';
            if (space && !out.empty() && out.back() == ' ') continue;
            out.push_back(space ? ' ' : c);
        }
        return out;
    }
};

inline std::string utf8(const poppler::ustring& text) {
    const auto bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<PdfPage> readPdf(const std::filesystem::path& path) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
    std::vector<PdfPage> pages;
    if (!document) return pages;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        PdfPage out;
        out.text = utf8(page->text(poppler::rectf(), poppler::page::raw_order_layout));
        for (auto& box : page->text_list(poppler::page::text_list_include_font)) {
            const auto r = box.bbox();
            out.words.push_back(PdfWord{utf8(box.text()), r.left(), r.top(), r.bottom(), box.get_font_size(), r.right()});
        }
        pages.push_back(std::move(out));
    }
    return pages;
}

}  // namespace orvane::testing
