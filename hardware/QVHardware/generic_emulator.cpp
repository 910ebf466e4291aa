/*
 * Runs the demonstration tests that stand in for hardware diagnostics. The constructor registers
 * two boards with two tests each, and RunTest maps a board and test number to one of four private
 * methods, times it and reports the outcome. The tests talk to the operator through text events,
 * dialogs and prompts, and return S_OK for a pass and E_FAIL for a failure. They run on the
 * diagnostic worker, so the destructor stops that worker before the object goes away.
 */
#include "hardware/QVHardware/generic_emulator.h"

#include <chrono>
#include <cstdio>

#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/win_constants.h"

CQVGenericControllerEmulator::CQVGenericControllerEmulator(const qvstream& stream)
    : CQVControllerBase(stream) {
    // The test numbers run on across the boards, 1 and 2 on the first, 3 and 4 on the second.
    // RunTest compares these same pairs, so a new test needs an entry here and a branch there.
    const CQVBoardTestName first[] = {{1, u"Generic Test 1"}, {2, u"Generic Test 2"}};
    const CQVBoardTestName second[] = {{3, u"Generic Test 3"}, {4, u"Generic Test 4"}};
    PutBoard(1, u"Generic Board Under Test 1", first);
    PutBoard(2, u"Generic Board Under Test 2", second);
    // Set after both boards are in, so the cursor is the end of the filled container.
    m_BoardCursor = m_Boards.end();
}

// The stop belongs in this destructor: in the base class's one the derived part would already be
// gone, and a virtual call to RunTest would no longer reach this class.
CQVGenericControllerEmulator::~CQVGenericControllerEmulator() {
    // The tests run on the worker and use this object.
    StopDiagnosticWorker();
}

HRESULT CQVGenericControllerEmulator::RunTest(int32_t board, int32_t test) {
    // On the program's clock, which the tests' pauses go through.
    auto& clock = kestrola::os::currentClock();
    const auto start = clock.now();
    HRESULT hr = S_OK;
    if (board == 1 && test == 2)
        hr = progressTest();
    else if (board == 2 && test == 4)
        hr = weekdayTest();
    else if (board == 1 && test == 1)
        hr = beepingTest();
    else if (board == 2 && test == 3)
        hr = modalDialogTest();
    // An aborted test returns its own code and reports no result.
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    if (abort) return hr;
    // The cast drops fractions: 7.5 seconds are reported as 7.
    const auto seconds = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count());
    if (hr == S_OK) {
        ReportTestResult(1, 1, seconds);
    } else {
        ReportTestResult(0, 0, seconds);
        hr = E_FAIL;
    }
    return hr;
}

HRESULT CQVGenericControllerEmulator::progressTest() {
    ReportText("Doing Test #2");
    ReportTaggedText("Doing Test #2");
    for (int32_t n = 0; n < 15; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "Part [%ld] of Test 2", static_cast<long>(n));
        ReportText(line);
        Pause(500);
    }
    return S_OK;
}

HRESULT CQVGenericControllerEmulator::beepingTest() {
    COperatorInputDlg& dialog = m_OperatorDlg;
    // The dialog is a member and keeps its state between runs; an old verdict would end the loop
    // below on its first pass.
    dialog.SetVerdict(kQVVerdictNone);
    dialog.EnableButtons(true);
    dialog.EnableRedo(false);
    dialog.SetBoardDescription(u"Modeless Operation Test");
    dialog.SetTestDescription(u"Beeping Test");
    dialog.SetInstruction(u"Beeping Test Starting");
    dialog.ShowModeless();
    ReportTestLine("Beeping Test", "Beeping Test Starting");
    int32_t repetitions = 0;
    bool going = false;  // the controller is being destroyed: nobody waits for the answer
    for (;;) {
        const int32_t verdict = dialog.GetVerdict();
        if (verdict == kQVVerdictFailed || verdict == kQVVerdictPassed) break;
        GetAbortFlags(nullptr, &going);
        if (going) break;
        dialog.BringToTop();
        Pause(1000);
        QVErrorPrompt().Beep(1000, 500);
        ++repetitions;
        if (repetitions >= 7) dialog.SetInstruction(u"PLEASE Make it stop!");
        // The line above sets the plain text again on each pass, so NOW is appended to a fresh
        // sentence and does not pile up.
        if (repetitions >= 11) dialog.SetInstruction(dialog.GetInstruction() + u" NOW ");
        dialog.ShowInstruction();
    }
    const bool failed = going || dialog.GetVerdict() == kQVVerdictFailed;
    ReportTestLine("Beeping Test", failed ? "Failed" : "Passed");
    return failed ? E_FAIL : S_OK;
}

HRESULT CQVGenericControllerEmulator::modalDialogTest() {
    COperatorInputDlg dialog;
    dialog.SetVerdict(kQVVerdictNone);
    dialog.SetBoardDescription(u"Test #3 With Modal Dialog Feedback from User");
    dialog.SetTestDescription(u"Detailed Test #3 Description");
    dialog.SetInstruction(u"Dialogs Stats Log");
    dialog.EnableRedo(false);
    dialog.DoModal();
    // Closing the dialog without a verdict lands in the default case and counts as a failure.
    switch (dialog.GetVerdict()) {
        case kQVVerdictFailed:
            ReportText("Failed Test In Modal Dlg");
            return E_FAIL;
        case kQVVerdictPassed:
            ReportText("Passed Test In Modal Dlg");
            return S_OK;
        default:
            ReportText("Unknown Result In Modal Dlg");
            return E_FAIL;
    }
}

HRESULT CQVGenericControllerEmulator::weekdayTest() {
    const char* intro = "Doing Test #4 - Only Passes on Friday :) ";
    ReportText(intro);
    ReportTaggedText(intro);
    if (QVErrorPrompt().Ask({u"Is it Friday?", u"WEEKEND CHECK", MB_YESNO}) != IDYES) {
        ReportText("it's not friday yet... back to work :-( ");
        return E_FAIL;
    }
    ReportText("IT'S FRIDAY!!!");
    // Here Yes is the failing answer: the test passes only with Yes to the first question and
    // anything but Yes to this one.
    if (QVErrorPrompt().Ask({u"Are you working this weekend?", u"Fun Check", MB_YESNO}) == IDYES) {
        ReportText("No Fun For You! >:-|");
        return E_FAIL;
    }
    ReportText("Have a nice weekend :-) ");
    return S_OK;
}
