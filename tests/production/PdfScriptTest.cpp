// Screenplay PDFs read back as text: drawn with Cairo here, read with poppler.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/ProgramOutput.h"
#include "platform/graphics/PdfDocument.h"
#include "platform/pdf/PdfText.h"
#include "production/ScriptCut.h"
#include "support/ProjectChecks.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// Black ink for every drawn line.
constexpr Graphics::Rgb kInk{0, 0, 0};

// Two US Letter pages of 612x792 points. Rows step down 14 points from 720, and the empty row only
// advances y, leaving a gap between heading and cue.
std::string screenplayPdf() {
    Graphics::PdfDocument pdf(612, 792);
    double y = 720;
    for (const char* row : {"INT. LAB - DAY", "", "TOVE", "This line was paraphrased."}) {
        if (*row) pdf.drawText(72, y, row, Graphics::Typeface::monospaced, 12, kInk);
        y -= 14;
    }
    pdf.endPage();
    pdf.drawText(72, 720, "A lens turns.", Graphics::Typeface::monospaced, 12, kInk);
    pdf.endPage();
    return pdf.finish().value();
}

TEST(PdfScript, PagesInOrderJoinedByALineFeed) {
    TempFolder folder;
    const auto file = folder / "script.pdf";
    writeText(file, screenplayPdf());
    const auto text = Pdf::text(file);
    ASSERT_TRUE(text);
    const auto first = text->find("INT. LAB - DAY");
    const auto cue = text->find("TOVE");
    const auto speech = text->find("This line was paraphrased.");
    const auto second = text->find("A lens turns.");
    ASSERT_NE(second, std::string::npos) << *text;
    EXPECT_LT(first, cue);
    EXPECT_LT(cue, speech);
    EXPECT_LT(speech, second);
    // At least one line feed separates the last text of page one from page two's.
    EXPECT_NE(text->substr(speech, second - speech).find('\n'), std::string::npos);
    // The text goes on to the parser like any typed screenplay.
    EXPECT_FALSE(ScriptCut::lines(*text, false, true).empty());
}

TEST(PdfScript, NoTextFromPicturesDamageOrOtherFiles) {
    TempFolder folder;
    Graphics::PdfDocument pictures(200, 200);
    // A page holding only a grey picture and no text.
    Graphics::Bitmap bitmap{4, 4, 16, std::vector<std::uint8_t>(64, 0x80)};
    pictures.drawBitmap(bitmap, 10, 10, 180, 180);
    pictures.endPage();
    writeText(folder / "image.pdf", pictures.finish().value());

    const std::string whole = screenplayPdf();
    // The first third of a valid PDF, cut short.
    writeText(folder / "cut.pdf", whole.substr(0, whole.size() / 3));
    // Plain text under a .pdf name, even with screenplay words in it.
    writeText(folder / "notes.pdf", "INT. LAB - DAY\nnot a PDF at all\n");
    writeText(folder / "empty.pdf", "");

    // Each must give no text, including a file that does not exist.
    for (const char* name : {"image.pdf", "cut.pdf", "notes.pdf", "empty.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Pdf::text(folder / name));
    }
}

// A password to open (qpdf encrypts the drawn screenplay) locks the text away; a password that
// only restricts changes does not.
TEST(PdfScript, LockedFileGivesNothing) {
    TempFolder folder;
    writeText(folder / "plain.pdf", screenplayPdf());
    // Encrypted with user password "open sesame", owner password "owner" and a 256-bit key, so the
    // file needs a password to open.
    ASSERT_TRUE(runTool({"qpdf", "--encrypt", "open sesame", "owner", "256", "--", (folder / "plain.pdf").string(),
                         (folder / "locked.pdf").string()}))
        << "qpdf is a test dependency";
    // An empty user password lets anyone open the file; only changes are restricted.
    ASSERT_TRUE(runTool({"qpdf", "--encrypt", "", "owner", "256", "--modify=none", "--", (folder / "plain.pdf").string(),
                         (folder / "restricted.pdf").string()}));
    EXPECT_FALSE(Pdf::text(folder / "locked.pdf"));
    const auto restricted = Pdf::text(folder / "restricted.pdf");
    ASSERT_TRUE(restricted);
    EXPECT_NE(restricted->find("This line was paraphrased."), std::string::npos);
}

}  // namespace
