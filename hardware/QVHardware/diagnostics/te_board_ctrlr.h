#pragma once
// The controller of the TE cooler and shutter control board's test fixture,
// an OEM CCD board (controller type 5) whose command-data transfers reach
// the fixture and the board. One board (5) with six tests, each run by a
// test sequence (te_board_sequence.h) on its own thread; results reach the
// client only as TestStatus and TestComplete events. Four variables change
// what some tests measure: "R5 (Ohm)" and "R6 (Ohm)" (4-byte floats),
// "Board Revison" and "Skip Shutter Supply Tests".
//
// Abort ends a run in progress at its next step (safe state, "Failed").
// The destructor aborts and joins this controller's runs, so no run
// outlives it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/QVHardware/usb_ccd/oem_ccd_controller.h"

class CQVTEBoardTestSequence;

class CQVTEBoardTestCtrlr : public CQVOEMCCD {
public:
    static constexpr int32_t kControllerType = 5;
    static constexpr int32_t kBoardToken = 5;
    static constexpr const char16_t* kBoardDescription =
        u"TE Cooler/Shutter Control Board (QV ASSY# 580417)";
    enum Test : int32_t {
        kPowerUp = 1,
        kCooler1 = 2,
        kCooler2 = 3,
        kFrontPanelLED = 4,
        kShutter = 5,
        kLM75 = 6,
    };

    explicit CQVTEBoardTestCtrlr(const qvstream& stream);
    ~CQVTEBoardTestCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT InitializeDiagnostics(VARIANT_BOOL* successful) override;
    HRESULT AddDiagnosticVariable(int32_t* token, std::u16string_view description,
                                  const kestrola::com::VARIANT& value, int32_t type) override;
    // -2 for another board, -1 for another test, else 0 (the run goes on
    // on the sequence's thread).
    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT Abort() override;

    int32_t R5Variable() const { return m_r5Token; }
    int32_t R6Variable() const { return m_r6Token; }
    int32_t RevisionVariable() const { return m_revisionToken; }
    int32_t SkipShutterSupplyVariable() const { return m_skipShutterToken; }

    // --- for the sequences -------------------------------------------------------
    // Counts aborts; a run notes it when it gets the lock.
    uint64_t AbortCount() const { return m_nAborts.load(); }
    bool Closing() const { return m_bClosing.load(); }
    void AdoptRun(std::thread run);
    // Runs started and not yet joined.
    size_t RunCount();
    // Waits until every run of this controller has ended.
    void JoinRuns();
    // The descriptions of the board and test records (empty when missing).
    void GetBoardAndTestDescriptionText(int32_t board, int32_t test, std::u16string* boardText,
                                        std::u16string* testText);

    // The process-wide sequence of a test token (1 to 6), built on its
    // first use with this controller; nullptr for another token.
    static CQVTEBoardTestSequence* SequenceFor(int32_t test, CQVTEBoardTestCtrlr* controller);

private:
    int32_t m_r5Token = 0, m_r6Token = 0, m_revisionToken = 0, m_skipShutterToken = 0;
    bool m_bDiagnosticsBuilt = false;
    std::atomic<uint64_t> m_nAborts{0};
    std::atomic<bool> m_bClosing{false};
    std::mutex m_RunLock;
    std::vector<std::thread> m_Runs;
};
