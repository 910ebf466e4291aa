// Print runs: every page of the active report and the continuation sheets of
// its long tables, on the printer chosen or the default one, or into a PDF
// file; each sheet is drawn by the page drawing into the printer's context.

#include <cstdint>
#include <string>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/ui/gdi.h"
#include "platform/ui/printer.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

namespace {

void Progress(const char* text, int32_t value, int32_t total) {
    if (IVQRoot* root = ReportRoot())
        root->RootCall(VQR_PROGRESS, nullptr, value, total, const_cast<char*>(text), nullptr,
                       nullptr, nullptr);
}

int32_t Failed(CVQStatus* ctx, const char* message) {
    if (IVQRoot* root = ReportRoot()) root->ReportError("VQReport", 0, message, 0, 0, ctx, 0);
    return E_FAIL;
}

// The largest sheet number of a series: the numbers a sheet's footer adds
// up (page, base, extra sheets, totals) stay inside 32 bits.
constexpr int64_t kMaxSeriesSheets = int64_t{1} << 30;

// Prints every sheet; E_FAIL with a message when the spooler refuses one.
int32_t PrintSheets(HDC printer, CVQStatus* ctx, CVQReporter* reporter, int32_t offset,
                    int32_t full, int32_t pages) {
    const int32_t width = ui::GetDeviceCaps(printer, HORZRES);
    const int32_t height = ui::GetDeviceCaps(printer, VERTRES);
    const int32_t extra = CountExtraSheets(pages, ctx);
    // The series' numbers are worked out wide; a series whose sheet numbers
    // no integer holds (a caller's offset or count far out) prints nothing.
    int64_t pageTotal = pages, extraTotal = extra;
    if (full > 1) {
        pageTotal = pages + (int64_t{full} - 1) * pages;
        extraTotal = extra + (int64_t{full} - 1) * extra;
    }
    const int64_t base = int64_t{offset} * (pages + extra);
    if (pageTotal + extraTotal > kMaxSeriesSheets || base > kMaxSeriesSheets ||
        base < -kMaxSeriesSheets)
        return Failed(ctx, "Printing: the sheet numbers of the series are out of range.");
    const std::u16string title = NodeText(CurrentData(ctx)["Title"]);
    if (ui::StartDocW(printer, u"KR6-[" + title + u"]") <= 0)
        return Failed(ctx, "Printing: the document could not be started.");
    int32_t printedExtra = 0;
    for (int32_t p = 0; p < pages; ++p) {
        for (int32_t s = 0; s < kMaxSheetsPerPage; ++s) {
            if (ui::StartPage(printer) <= 0) {
                ui::EndDoc(printer);
                return Failed(ctx, "Printing: a page could not be started.");
            }
            uint8_t more = 0;
            PageRequest request{reporter,
                                width,
                                height,
                                1,
                                p,
                                static_cast<int32_t>(pageTotal),
                                &more,
                                s,
                                static_cast<int32_t>(extraTotal),
                                static_cast<int32_t>(base + printedExtra),
                                ctx,
                                0.0};
            DrawReportPage(printer, printer, request);
            if (ui::EndPage(printer) <= 0) {
                ui::EndDoc(printer);
                return Failed(ctx, "Printing: a page could not be finished.");
            }
            if (!more) break;
            ++printedExtra;
        }
    }
    if (ui::EndDoc(printer) <= 0) return Failed(ctx, "Printing: the document could not be ended.");
    return 0;
}

}  // namespace

int32_t PrintReport(CVQStatus* ctx, CVQReporter* reporter, int32_t, int32_t mode, int32_t offset,
                    int32_t full) {
    CVQLock lock(&reporter->m_PrintLock);
    Progress("Printing.", 0, -1);
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    ui::PrinterRequest request;
    request.showDialog = mode != 0;
    request.pdfFile = ModuleParams(ctx)["PrintFile"].GetWString().c_str();
    request.paper.widthMils = report["X"].Get(0);
    request.paper.heightMils = report["Y"].Get(0);
    request.paper.paperCode = report["PaperSize"].Get(0);
    // Without a default printer a print at once fails without a dialog: a
    // series of prints (one per object of a list) would ask once per object.
    HDC printer = ui::CreatePrinterDC(request);
    int32_t result = E_FAIL;
    if (printer) {
        int32_t pages = 1;
        GetShownPage(key, ctx, &pages);
        result = PrintSheets(printer, ctx, reporter, offset, full, pages);
        ui::DeleteDC(printer);
    }
    Progress(nullptr, -1, -1);
    return result;
}
