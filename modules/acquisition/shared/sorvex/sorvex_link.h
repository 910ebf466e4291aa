#pragma once
// CVQSorvex: the link to one serial motor-controller board. It finds the
// board on the serial ports once per lifetime, exchanges frames with a
// sequence byte (3 tries each), and queries and commands every device kind:
// steppers of two driver cards (kinds 0 and 1), addressed outputs (2, 7),
// bits of the output byte (3), a 0-100 level (4), two temperatures (5), a
// photodiode with gain (6) and two set points (8).
//
// One build serves every driver: the drivers differ only in the options of
// VQSorvexOptions (how many passes a kind-1 move makes, the driver's texts).
// A mutex per board keeps each whole query or command apart from one made on
// another thread (the motor hook, a diode read and the idle hook share it).
//
// Ownership: the module holds the link for its lifetime and calls Close()
// when it is released; Close() (or destruction) gives the port back and logs
// it. The log "Sorvex.txt" goes to the user's data folder.

#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sorvex_port.h"

// The position the board reports for a stepper whose count it has lost.
inline constexpr int32_t kSorvexLostPosition = 8388607;

// What one query of a device gives; all 0 when it gave nothing.
struct VQSorvexState {
    int32_t position = 0;
    int32_t limit = 0;    // kind 0: 1 low switch, 2 high switch; kind 1: 1 reference, 2 far end
    int32_t invalid = 0;  // kind 1: the board did not report the position
    int32_t moving = 0;
};

struct VQSorvexOptions {
    // Passes of a kind-1 move: each stops the motor, reads its position and
    // sends the move; a pass that took more than 500 ms is repeated (after a
    // 500 ms pause) up to this count. One pass is the plain move.
    int32_t kind1Passes = 6;
    // Exchanges a kind-0 query (and the other repeat-until waits built on the
    // link) makes before it gives up with zeros.
    int32_t kind0Repeats = 20;
};

class CVQSorvex {
public:
    using CounterResetProc = void (*)(CVQSorvex& link, int32_t motorKey, CVQStatus* ctx);

    CVQSorvex() = default;
    virtual ~CVQSorvex();
    CVQSorvex(const CVQSorvex&) = delete;
    CVQSorvex& operator=(const CVQSorvex&) = delete;

    // The root whose clock the waits use, and the link's options.
    void SetRoot(IVQRoot* root) { m_pRoot = root; }
    IVQRoot* Root() const { return m_pRoot; }
    void SetOptions(const VQSorvexOptions& options) { m_Options = options; }
    const VQSorvexOptions& Options() const { return m_Options; }
    // Called after a kind-1 query found the motor on its reference switch
    // and reset its counter (the driver clears its calibration offsets).
    void SetCounterResetProc(CounterResetProc proc) { m_pCounterReset = proc; }

    // 1 when the board is connected: at once with a port held, else after the
    // one search of the link's lifetime (0 when it found nothing).
    int32_t OpenBoard();
    // A query: 1 when an answer echoing the sequence byte arrived in 3 tries.
    int32_t Transact(uint8_t* request, int32_t length, uint8_t* answer);
    // A command: 1 when the answer echoed the sequence byte with a non-zero status.
    int32_t Send(uint8_t* request, int32_t length);
    // The stop order of a stepper of kind 0 or 1 (others: nothing).
    void SendFrame(int32_t type, int32_t addr);
    // The reference frame: mode 1 or 2 runs to the switch, 3 sets the count to 0.
    int32_t SendReference(int32_t addr, int32_t mode, int32_t speed, int32_t accel);
    // The kind-1 counter reset {0x92, addr}.
    int32_t ResetCounterFrame(int32_t addr);
    // Asks a board whether it serves the second card (28.104's board kind).
    void QueryBoardKind();

    // Queries device `addr` of `kind`; `request` is the value the caller
    // passes in (a photodiode reading to judge). S_OK, or E_FAIL without board.
    int32_t GetMotorState(int32_t kind, int32_t addr, VQSorvexState& state, int32_t request = 0,
                          int32_t motorKey = 0, CVQStatus* ctx = nullptr);
    // Moves or sets device `addr` to `value`; noQuery: a kind-1 move counts
    // from 0 (a relative move) instead of the queried position. Returns 0.
    int32_t MotorAction(int32_t kind, int32_t addr, int32_t value, int32_t speed, int32_t accel,
                        bool noQuery = false, int32_t motorKey = 0, CVQStatus* ctx = nullptr);

    // Gives the port back (logged); the link stays searched.
    void Close();
    // A board that was not found may be searched again (28.102's wake-up).
    void AllowSearchAgain();

    std::recursive_mutex& Lock() { return m_Lock; }
    bool IsConnected() const { return m_pPort != nullptr; }
    // The name of a port-name table index (index outside 0..8: "COM1").
    static const char* PortName(int32_t index);

    // The link's fields, read by the panels and loaded by the module.
    int32_t m_nBoard = 0;        // board number / board kind
    int32_t m_nLastGoodPort = 0; // tried first
    int32_t m_nGain = 1;         // photodiode gain: 1, 10 or 30
    bool m_bFailed = false;      // a search found nothing
    int32_t m_nPort = -1;        // index being tried or in use
    int32_t m_nSkipMask = 0;     // bit n: port index n is never tried
    int32_t m_nPasses = 1;       // search passes, clamped to 1..8
    int32_t m_nLog = 0;          // bit 0 write the log, bit 1 append
    uint8_t m_nSequence = 2;     // last sequence byte used (a search starts it at 0)
    bool m_bSearched = false;

private:
    bool TryPort(int32_t index, bool& firstLogLine);
    void LogLine(const char* text);
    int32_t Exchange(uint8_t* request, int32_t length, uint8_t* answer, bool needStatus);
    // True when the board reported the motor's position.
    bool QueryKind0(int32_t addr, VQSorvexState& state);
    // True when the board reported the motor's position (or reset its counter).
    bool QueryKind1(int32_t addr, VQSorvexState& state, int32_t motorKey, CVQStatus* ctx);
    int32_t JudgeDiode(int32_t reading);
    void MoveKind1(int32_t addr, int32_t value, int32_t speed, int32_t accel, bool noQuery,
                   int32_t motorKey, CVQStatus* ctx);

    IVQRoot* m_pRoot = nullptr;
    VQSorvexOptions m_Options;
    CounterResetProc m_pCounterReset = nullptr;
    std::unique_ptr<CComPort> m_pPort;
    std::recursive_mutex m_Lock;
    // The last search try, for the log.
    int32_t m_nLastHeader = 0;
    int32_t m_nLastStep = 0;
    uint8_t m_LastAnswer[2] = {0, 0};
};

// The 12-byte move frame (code 0x90 kind 1, 0x94 kind 0).
void SorvexMoveFrame(uint8_t* frame, uint8_t code, int32_t addr, int32_t dir, uint32_t steps,
                     int32_t speed, int32_t accel);
// The log file of the link: "Sorvex.txt" in the user's data folder.
const char* SorvexLogPath();
// Module-wide: the next log write starts the file anew (set at module load).
void SorvexResetLogForTests();
