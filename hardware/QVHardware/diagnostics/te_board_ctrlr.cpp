/*
 * Lists one board with its six tests, takes the diagnostic commands and starts a test on the
 * sequence that belongs to it. A start command goes from SendCommandEx to RunTest, which gets the
 * sequence from SequenceFor and lets it start a thread that the controller then keeps in m_Runs.
 * The sequences are shared by the controllers of the process and point back to the one they last
 * ran for, so the destructor has to end its runs first and then make the sequences forget it.
 */
#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"

#include <array>
#include <memory>

#include "hardware/QVHardware/diagnostics/te_board_sequence.h"
#include "platform/com/variant.h"

using kestrola::com::Variant;

// The builders of the six sequences (te_board_sequences.cpp, te_board_cooler.cpp).
std::unique_ptr<CQVTEBoardTestSequence> QVBuildTEPowerUpSequence(CQVTEBoardTestCtrlr* c);
std::unique_ptr<CQVTEBoardTestSequence> QVBuildTECoolerSequence(int32_t cooler,
                                                                CQVTEBoardTestCtrlr* c);
std::unique_ptr<CQVTEBoardTestSequence> QVBuildTELedSequence(CQVTEBoardTestCtrlr* c);
std::unique_ptr<CQVTEBoardTestSequence> QVBuildTEShutterSequence(CQVTEBoardTestCtrlr* c);
std::unique_ptr<CQVTEBoardTestSequence> QVBuildTELM75Sequence(CQVTEBoardTestCtrlr* c);

namespace {

// Slot i holds the sequence of test token i + 1. The lock covers both the building of a slot and
// the walk over the slots in the controller's destructor.
struct Sequences {
    std::mutex lock;
    std::array<std::unique_ptr<CQVTEBoardTestSequence>, 6> bySlot;
};

Sequences& sequences() {
    static Sequences all;
    return all;
}

}  // namespace

CQVTEBoardTestCtrlr::CQVTEBoardTestCtrlr(const qvstream& stream) : CQVOEMCCD(stream) {
    AddDiagnosticVariable(&m_r5Token, u"R5 (Ohm)", Variant(2.2f), 0);
    AddDiagnosticVariable(&m_r6Token, u"R6 (Ohm)", Variant(2.2f), 0);
    AddDiagnosticVariable(&m_revisionToken, u"Board Revison", Variant(int32_t{3}), 0);
    AddDiagnosticVariable(&m_skipShutterToken, u"Skip Shutter Supply Tests", Variant(true), 0);
}

CQVTEBoardTestCtrlr::~CQVTEBoardTestCtrlr() {
    // No run outlives its controller: aborted, then joined.
    m_bClosing = true;
    // Raising the count stops a run already in progress, which compares it with its own mark. A
    // run still queued takes its mark only when its turn comes and would miss the raise;
    // m_bClosing stops that one.
    ++m_nAborts;
    JoinRuns();
    Sequences& all = sequences();
    std::lock_guard hold(all.lock);
    for (auto& sequence : all.bySlot)
        if (sequence) sequence->ForgetController(this);
}

HRESULT CQVTEBoardTestCtrlr::AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                                   const kestrola::com::VARIANT& value,
                                                   int32_t type) {
    m_nVariableTokenBase = 0x20000;
    return CQVControllerBase::AddDiagnosticVariable(token, description, value, type);
}

HRESULT CQVTEBoardTestCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                           IQVParameterList* out) {
    return CQVOEMCCD::PostCommandEx(cmd, in, out);
}

HRESULT CQVTEBoardTestCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return CQVOEMCCD::PreCommandEx(cmd, in);
}

HRESULT CQVTEBoardTestCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_diag_get_first_board:
        case qv_std_diag_get_next_board:
        case qv_std_diag_get_first_test:
        case qv_std_diag_get_next_test:
            if (!m_bDiagnosticsBuilt) InitializeDiagnostics(nullptr);
            CQVOEMCCD::SendCommandEx(cmd, in);
            return S_OK;
        case qv_std_diag_start_test:
            RunTest(GetParameterAsLong(in, qv_pid_diag_board_token),
                    GetParameterAsLong(in, qv_pid_diag_test_token));
            return S_OK;
        default:
            return CQVOEMCCD::SendCommandEx(cmd, in);
    }
}

HRESULT CQVTEBoardTestCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    if (successful) *successful = static_cast<VARIANT_BOOL>(-1);
    const CQVBoardTestName tests[] = {
        {kPowerUp, u"Power Up Test"},         {kCooler1, u"Cooler 1"}, {kCooler2, u"Cooler 2"},
        {kFrontPanelLED, u"Front Panel LED"}, {kShutter, u"Shutter"},  {kLM75, u"LM75"}};
    {
        // The board list and the cursor change under one lock, so a reader that takes it too finds
        // the cursor at the start of the new list.
        const auto lock = LockDiagnostics();
        PutBoard(kBoardToken, kBoardDescription, tests);
        m_BoardCursor = m_Boards.begin();
    }
    m_bDiagnosticsBuilt = true;
    return S_OK;
}

void CQVTEBoardTestCtrlr::GetBoardAndTestDescriptionText(int32_t board, int32_t test,
                                                         std::u16string* boardText,
                                                         std::u16string* testText) {
    boardText->clear();
    testText->clear();
    ListedDescriptions(board, test, boardText, testText);
}

CQVTEBoardTestSequence* CQVTEBoardTestCtrlr::SequenceFor(int32_t test,
                                                         CQVTEBoardTestCtrlr* controller) {
    if (test < kPowerUp || test > kLM75) return nullptr;
    Sequences& all = sequences();
    std::lock_guard hold(all.lock);
    // Token 1 is slot 0 and token 6 is slot 5. The range check above keeps the index inside the
    // array and leaves kLM75 as the sole case for default.
    auto& slot = all.bySlot[static_cast<size_t>(test - 1)];
    if (!slot) {
        switch (test) {
            case kPowerUp: slot = QVBuildTEPowerUpSequence(controller); break;
            case kCooler1: slot = QVBuildTECoolerSequence(0, controller); break;
            case kCooler2: slot = QVBuildTECoolerSequence(1, controller); break;
            case kFrontPanelLED: slot = QVBuildTELedSequence(controller); break;
            case kShutter: slot = QVBuildTEShutterSequence(controller); break;
            default: slot = QVBuildTELM75Sequence(controller); break;
        }
    }
    return slot.get();
}

HRESULT CQVTEBoardTestCtrlr::RunTest(int32_t board, int32_t test) {
    // The board is checked first: board 4 with test 9 gives -2, board 5 with test 7 gives -1.
    if (board != kBoardToken) return -2;
    CQVTEBoardTestSequence* sequence = SequenceFor(test, this);
    if (!sequence) return -1;
    // The run looks up its board and test texts in this list; without it, a test started before
    // any listing would carry empty descriptions.
    if (!m_bDiagnosticsBuilt) InitializeDiagnostics(nullptr);
    sequence->Start(board, test, this);
    return S_OK;
}

HRESULT CQVTEBoardTestCtrlr::Abort() {
    // A count needs no reset as a flag would: the next run takes the new count as its mark and
    // starts unaborted.
    ++m_nAborts;
    return CQVOEMCCD::Abort();
}

void CQVTEBoardTestCtrlr::AdoptRun(std::thread run) {
    std::lock_guard hold(m_RunLock);
    m_Runs.push_back(std::move(run));
}

size_t CQVTEBoardTestCtrlr::RunCount() {
    std::lock_guard hold(m_RunLock);
    return m_Runs.size();
}

void CQVTEBoardTestCtrlr::JoinRuns() {
    std::vector<std::thread> runs;
    {
        // The threads are taken out under the lock and joined without it, so AdoptRun and RunCount
        // do not block meanwhile. A run must not call this itself, since a thread cannot join
        // itself.
        std::lock_guard hold(m_RunLock);
        runs.swap(m_Runs);
    }
    for (auto& run : runs)
        if (run.joinable()) run.join();
}
