// Printing into a PDF file: the earlier file gives way only to a whole document.

#include "platform/ui/printer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/testing/scratch_folder.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tests/test_app.h"

namespace {

namespace fs = std::filesystem;
using kestrola::testing::ScratchFolder;

size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// A print that never reached its end (the program stopped, the job was
// dropped) leaves the earlier file; a finished one replaces it.
TEST(PrinterTest, UnfinishedPdfPrintKeepsTheEarlierFile) {
    kestrola::ui::testing::ensureApp();
    ScratchFolder dir;
    const fs::path target = dir / "report.pdf";
    ScratchFolder::write(target, "earlier");
    kestrola::ui::PrinterRequest request;
    request.pdfFile = target.u16string();

    HDC dropped = kestrola::ui::CreatePrinterDC(request);
    ASSERT_NE(dropped, HDC{});
    ASSERT_GT(kestrola::ui::StartDocW(dropped, u"report"), 0);
    ASSERT_GT(kestrola::ui::StartPage(dropped), 0);
    kestrola::ui::DeleteDC(dropped);
    EXPECT_EQ(ScratchFolder::read(target), "earlier");
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary is left";

    HDC finished = kestrola::ui::CreatePrinterDC(request);
    ASSERT_NE(finished, HDC{});
    ASSERT_GT(kestrola::ui::StartDocW(finished, u"report"), 0);
    ASSERT_GT(kestrola::ui::StartPage(finished), 0);
    ASSERT_GT(kestrola::ui::EndPage(finished), 0);
    EXPECT_GT(kestrola::ui::EndDoc(finished), 0);
    kestrola::ui::DeleteDC(finished);
    EXPECT_EQ(ScratchFolder::read(target).rfind("%PDF", 0), 0u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

}  // namespace
