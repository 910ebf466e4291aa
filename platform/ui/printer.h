#pragma once
// Printers and PDF files as device contexts: the page set-up and print
// dialogs, a printer's context whose pages are started and ended as a
// spooler's are, and the conversion of paper sizes kept in thousandths of an
// inch and Windows paper codes to the printing system's page sizes.

#include <cstdint>
#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

// Paper as the program keeps it: thousandths of an inch, orientation applied
// (width > height is landscape), and the printer's paper code.
struct PaperSetup {
    int32_t widthMils = 0;
    int32_t heightMils = 0;
    int32_t paperCode = 0;
};

// Tests answer the dialogs without a person: IDOK or IDCANCEL; 0 shows them.
void setPrintDialogAnswerForTests(int32_t answer);
// How many print set-up dialogs were asked for (shown or answered) so far.
int32_t printDialogsForTests();

// With returnDefault fills setup with the default printer's paper (A4 in
// portrait when there is no printer) and shows nothing; otherwise shows the
// page set-up dialog on setup. False on Cancel.
bool PageSetupDialog(PaperSetup& setup, bool returnDefault);

// Where a print run goes. showDialog runs the print set-up dialog; otherwise
// pdfFile, when given, names the PDF file written in place of the default
// printer. The orientation follows the paper's proportions.
struct PrinterRequest {
    bool showDialog = false;
    std::u16string pdfFile;
    PaperSetup paper;
};

// A printer's device context, 0 when no printer was obtained (dialog
// cancelled, no default printer). Delete it with DeleteDC.
HDC CreatePrinterDC(const PrinterRequest& request);
// Whether the context's orientation is landscape.
bool IsPrinterLandscape(HDC printer);

// The spooler's calls: a positive result on success, 0 or less on failure.
int32_t StartDocW(HDC printer, const std::u16string& documentName);
int32_t StartPage(HDC printer);
int32_t EndPage(HDC printer);
int32_t EndDoc(HDC printer);

}  // namespace kestrola::ui
