#include "hardware/QVHardware/generic_emulator.h"

#include <chrono>
#include <cstdio>

#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"

CQVGenericControllerEmulator::CQVGenericControllerEmulator(const qvstream& stream)
    : CQVControllerBase(stream) {
    const struct {
        int32_t token;
        const char16_t* description;
        int32_t tests[2];
        const char16_t* names[2];
    } boards[] = {
        {1, u"Generic Board Under Test 1", {1, 2}, {u"Generic Test 1", u"Generic Test 2"}},
        {2, u"Generic Board Under Test 2", {3, 4}, {u"Generic Test 3", u"Generic Test 4"}},
    };
    for (const auto& b : boards) {
        auto board = std::make_unique<CQVBoardDiagnostic>(&m_Logger);
        board->SetBoardToken(b.token);
        board->SetBoardDescription(b.description);
        for (int i = 0; i < 2; ++i) board->AddTest(b.tests[i], b.names[i]);
        m_Boards.emplace(b.token, std::move(board));
    }
    m_BoardCursor = m_Boards.end();
}

CQVGenericControllerEmulator::~CQVGenericControllerEmulator() {
    // The tests run on the worker and use this object.
    StopDiagnosticWorker();
}

HRESULT CQVGenericControllerEmulator::RunTest(int32_t board, int32_t test) {
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = S_OK;
    if (board == 1 && test == 2)
        hr = progressTest();
    else if (board == 2 && test == 4)
        hr = weekdayTest();
    else if ((board == 1 && test == 1) || (board == 2 && test == 3))
        // The beeping and modal-dialog tests need the operator-input dialog,
        // which this build does not have: they fail rather than pass unseen.
        hr = E_NOTIMPL;
    bool abort = false;
    GetAbortFlags(&abort, nullptr);
    if (abort) return hr;
    const auto seconds = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count());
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

HRESULT CQVGenericControllerEmulator::weekdayTest() {
    const char* intro = "Doing Test #4 - Only Passes on Friday :) ";
    ReportText(intro);
    ReportTaggedText(intro);
    if (QVErrorPrompt().Ask({u"Is it Friday?", u"WEEKEND CHECK", MB_YESNO}) != IDYES) {
        ReportText("it's not friday yet... back to work :-( ");
        return E_FAIL;
    }
    ReportText("IT'S FRIDAY!!!");
    if (QVErrorPrompt().Ask({u"Are you working this weekend?", u"Fun Check", MB_YESNO}) == IDYES) {
        ReportText("No Fun For You! >:-|");
        return E_FAIL;
    }
    ReportText("Have a nice weekend :-) ");
    return S_OK;
}
