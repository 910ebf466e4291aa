#include "platform/ui/printer.h"

#include <QCoreApplication>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/canvas.h"
#include "platform/ui/file_completion.h"
#include "platform/ui/ui_constants.h"

namespace kestrola::ui {

namespace {

std::atomic<int32_t> g_dialogAnswer{0};
std::atomic<int32_t> g_printDialogs{0};

// PDF pages are laid out at this resolution: fine enough for print, small
// enough that pictures drawn off-screen at page size stay affordable.
constexpr int kPdfDpi = 300;

// A context over a printer: the printer lives as long as the context, and
// its painter is closed before the printer goes.
class PrinterCanvas : public Canvas {
public:
    explicit PrinterCanvas(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {
        const QRect area = printer_->pageLayout().paintRectPixels(printer_->resolution());
        attachDevice(printer_.get(), area.size(), printer_->resolution());
    }
    ~PrinterCanvas() override { endDevice(); }
    QPrinter& printer() { return *printer_; }
    bool started = false;
    int32_t pages = 0;
    // A PDF file is printed into the writer's temporary twin, which takes the
    // place of the earlier file only once the document is complete.
    std::unique_ptr<os::AtomicFileWriter> file;

private:
    std::unique_ptr<QPrinter> printer_;
};

std::shared_ptr<PrinterCanvas> printerFromHandle(HDC dc) {
    auto canvas = canvasFromHandle(dc);
    if (!canvas || !canvas->device()) return nullptr;
    return std::dynamic_pointer_cast<PrinterCanvas>(canvas);
}

QPageSize pageSizeOf(const PaperSetup& paper) {
    if (paper.paperCode > 0) {
        const QPageSize::PageSizeId id = QPageSize::id(paper.paperCode);
        if (id != QPageSize::Custom) return QPageSize(id);
    }
    const int32_t w = std::min(paper.widthMils, paper.heightMils);
    const int32_t h = std::max(paper.widthMils, paper.heightMils);
    if (w > 0 && h > 0) return QPageSize(QSizeF(w / 1000.0, h / 1000.0), QPageSize::Inch);
    return QPageSize(QPageSize::A4);
}

QPageLayout::Orientation orientationOf(const PaperSetup& paper) {
    return paper.widthMils > paper.heightMils ? QPageLayout::Landscape : QPageLayout::Portrait;
}

PaperSetup paperOf(const QPageLayout& layout) {
    // Millimetres keep the precision that Qt's inch sizes round away.
    const QSizeF mm = layout.fullRect(QPageLayout::Millimeter).size();
    PaperSetup paper;
    paper.widthMils = static_cast<int32_t>(mm.width() / 25.4 * 1000.0 + 0.5);
    paper.heightMils = static_cast<int32_t>(mm.height() / 25.4 * 1000.0 + 0.5);
    paper.paperCode = layout.pageSize().windowsId();
    return paper;
}

// The print dialog, on the GUI thread; a print run on a call thread waits
// there for the user's answer. Without a screen nobody answers: cancelled.
bool ExecPrintDialog(QPrinter* printer) {
    if (isHeadless()) return false;
    const auto run = [printer] {
        QPrintDialog dialog(printer);
        // Added to the dialog's own options: printing to a PDF file stays
        // offered, also where no printer is set up.
        dialog.setOption(QAbstractPrintDialog::PrintShowPageSize);
        dialog.setOption(QAbstractPrintDialog::PrintToFile);
        completeFileNamesWithoutIcons(dialog);
        return dialog.exec() == QDialog::Accepted;
    };
    if (isGuiThread()) return run();
    bool accepted = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { accepted = run(); }, Qt::BlockingQueuedConnection);
    return accepted;
}

}  // namespace

void setPrintDialogAnswerForTests(int32_t answer) {
    g_dialogAnswer = answer;
}

int32_t printDialogsForTests() {
    return g_printDialogs.load();
}

bool PageSetupDialog(PaperSetup& setup, bool returnDefault) {
    if (returnDefault) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        const QPageSize size = info.isNull() ? QPageSize(QPageSize::A4) : info.defaultPageSize();
        setup = paperOf(QPageLayout(size, QPageLayout::Portrait, QMarginsF()));
        return true;
    }
    ensureApplication();
    QPrinter printer;
    printer.setPageSize(pageSizeOf(setup));
    printer.setPageOrientation(orientationOf(setup));
    if (const int32_t answer = g_dialogAnswer.load()) {
        if (answer != IDOK) return false;
    } else {
        QPageSetupDialog dialog(&printer);
        if (dialog.exec() != QDialog::Accepted) return false;
    }
    setup = paperOf(printer.pageLayout());
    return true;
}

HDC CreatePrinterDC(const PrinterRequest& request) {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<os::AtomicFileWriter> file;
    // A printer needs the application object, whichever way it is chosen: a
    // print at once from a process that has not made one yet makes it here.
    ensureApplication();
    if (request.showDialog) {
        ++g_printDialogs;
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setPageOrientation(orientationOf(request.paper));
        if (const int32_t answer = g_dialogAnswer.load()) {
            if (answer != IDOK) return 0;
        } else if (!ExecPrintDialog(printer.get())) {
            return 0;
        }
    } else if (!request.pdfFile.empty()) {
        file = std::make_unique<os::AtomicFileWriter>();
        if (!file->open(os::utf16ToUtf8(request.pdfFile))) return 0;
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(file->temporaryPath().string()));
        printer->setResolution(kPdfDpi);
        printer->setPageSize(pageSizeOf(request.paper));
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) return 0;
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        if (!printer->isValid()) return 0;
    }
    printer->setPageOrientation(orientationOf(request.paper));
    auto canvas = std::make_shared<PrinterCanvas>(std::move(printer));
    canvas->file = std::move(file);
    return HandleTable::instance().add(canvas);
}

bool IsPrinterLandscape(HDC dc) {
    auto printer = printerFromHandle(dc);
    return printer && printer->printer().pageLayout().orientation() == QPageLayout::Landscape;
}

int32_t StartDocW(HDC dc, const std::u16string& documentName) {
    auto printer = printerFromHandle(dc);
    if (!printer || printer->started) return 0;
    printer->printer().setDocName(QString::fromStdU16String(documentName));
    if (!printer->beginDevice()) return 0;
    printer->started = true;
    return 1;
}

int32_t StartPage(HDC dc) {
    auto printer = printerFromHandle(dc);
    if (!printer || !printer->started) return 0;
    // The first page comes with the document; every later one is a new sheet.
    if (printer->pages > 0 && !printer->printer().newPage()) return 0;
    ++printer->pages;
    return printer->printer().printerState() == QPrinter::Error ? 0 : 1;
}

int32_t EndPage(HDC dc) {
    auto printer = printerFromHandle(dc);
    if (!printer || !printer->started) return 0;
    return printer->printer().printerState() == QPrinter::Error ? 0 : 1;
}

int32_t EndDoc(HDC dc) {
    auto printer = printerFromHandle(dc);
    if (!printer || !printer->started) return 0;
    printer->started = false;
    const bool finished = printer->endDevice();
    const bool good = finished && printer->printer().printerState() != QPrinter::Error;
    if (printer->file) {
        // The earlier PDF file stays unless the whole document is on the disk.
        const bool placed = good && printer->file->commit();
        printer->file.reset();
        return placed ? 1 : 0;
    }
    return good ? 1 : 0;
}

}  // namespace kestrola::ui
