#pragma once
// The test sequences of the TE cooler and shutter control board on its
// fixture. A sequence owns its named tests, runs them in order on a thread
// of its own and stops at the first failure; every measurement goes out as
// a display line and a tagged line ("tag={RO:...;LO:...;HI:...}") through
// the controller's TestStatus events, and the run closes with "Passed" or
// "Failed" and its duration (TestComplete).
//
// Runs are strictly one at a time in the process (one queue for every
// sequence of every controller), in the order of their starts; a run takes
// its tokens and controller when its turn comes, so a start queued behind
// it never changes a run in progress. An abort of the controller is looked at between tests, in each
// search step and in every timed wait; an aborted run (or one a test threw
// out of) puts the board in its safe state and closes with "Failed".
//
// The board link: every write goes to command value 0x40 first, then to
// its target; 0x71 selects the I2C bus segment; the fixture's FPGA (0x24,
// segment 5) takes two-byte frames [value, register | 0x80] for a write and
// [0xFF, register | 0x40] before a one-byte read, each followed by FF FF.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CQVTEBoardTestCtrlr;
class CQVTEBoardTestSequence;

class CQVTEBoardTest {
public:
    CQVTEBoardTest(CQVTEBoardTestSequence& sequence, std::string name);
    virtual ~CQVTEBoardTest() = default;
    CQVTEBoardTest(const CQVTEBoardTest&) = delete;
    CQVTEBoardTest& operator=(const CQVTEBoardTest&) = delete;

    // 1 passed, anything else failed.
    virtual int32_t Run() { return 0; }
    const std::string& Name() const { return m_strName; }
    CQVTEBoardTestSequence& Sequence() { return m_Sequence; }

    void ReportStatusLine(const std::string& text, int32_t statusToken);
    // A tab, then the name in angle brackets.
    void ReportTestHeader();
    void ReportPair();
    // The pass flag does not change the text.
    void ReportRange(const std::string& tag, const std::string& label, float ro, float lo,
                     float hi, bool passed = true);
    void ReportLow(const std::string& tag, const std::string& label, float ro, float lo,
                   bool passed = true);
    void ReportHigh(const std::string& tag, const std::string& label, float ro, float hi,
                    bool passed = true);
    void ReportTarget(const std::string& tag, const std::string& label, float target, float ro,
                      float lo, float hi, bool passed = true);
    void ReportExpected(const std::string& tag, const std::string& label, int32_t read,
                        int32_t expected, bool passed = true);
    void ReportMasked(const std::string& tag, const std::string& label, int32_t read,
                      int32_t mask, int32_t expected, bool passed = true);
    void ReportSetInt(const std::string& tag, const std::string& label, int32_t value);
    void ReportSetFloat(const std::string& tag, const std::string& label, float value);
    void ReportReadInt(const std::string& tag, const std::string& label, int32_t value);
    void ReportReadFloat(const std::string& tag, const std::string& label, float value);
    const std::string& DisplayLine() const { return m_strDisplay; }
    const std::string& TaggedLine() const { return m_strTagged; }

private:
    CQVTEBoardTestSequence& m_Sequence;
    std::string m_strName;
    std::string m_strDisplay, m_strTagged;
};

// A test whose steps are a function of the test.
class CQVTEBoardStepTest final : public CQVTEBoardTest {
public:
    using Body = std::function<int32_t(CQVTEBoardTest&)>;
    CQVTEBoardStepTest(CQVTEBoardTestSequence& sequence, std::string name, Body body)
        : CQVTEBoardTest(sequence, std::move(name)), m_Body(std::move(body)) {}
    int32_t Run() override { return m_Body ? m_Body(*this) : 0; }

private:
    Body m_Body;
};

// One row of a channel table: source (0 board, 1 fixture), code, inclusive
// window, name, heat-sink force (LED rows; NaN for none), status (0 not
// run, 1 passed, 2 failed) and the last reading.
struct CQVTEChannelRow {
    int32_t source = 1;
    int32_t code = 0;
    float low = 0, high = 0;
    std::string name;
    float force = 0;
    bool forced = false;
    int32_t status = 0;
    float reading = 0;
};

class CQVTEBoardTestSequence {
public:
    static constexpr int32_t kBoardToken = 5;

    explicit CQVTEBoardTestSequence(std::string name);
    virtual ~CQVTEBoardTestSequence();
    CQVTEBoardTestSequence(const CQVTEBoardTestSequence&) = delete;
    CQVTEBoardTestSequence& operator=(const CQVTEBoardTestSequence&) = delete;

    const std::string& Name() const { return m_strName; }
    // The next key; the sequence owns the test.
    CQVTEBoardTest& AddTest(std::unique_ptr<CQVTEBoardTest> test);
    CQVTEBoardTest& AddTest(std::string name, CQVTEBoardStepTest::Body body);
    size_t TestCount() const { return m_Tests.size(); }

    // Starts the run on its own thread (handed to the controller, which
    // joins it) and returns 1 at once.
    int32_t Start(int32_t boardToken, int32_t testToken, CQVTEBoardTestCtrlr* controller);
    // The run itself: waits for the process-wide lock, then takes the three
    // values, runs the tests and reports. Returns 0.
    int32_t Run(int32_t boardToken, int32_t testToken, CQVTEBoardTestCtrlr* controller);
    virtual void BeforeTests() {}
    virtual void AfterTests() {}
    // FPGA outputs 2, 3 and 4 at 0, both expanders FF FF, the force DACs at
    // rest, the heater set point off.
    void SafeState();

    CQVTEBoardTestCtrlr* Controller() const { return m_pController; }
    // The controller is going: the teardown write is skipped.
    void ForgetController(const CQVTEBoardTestCtrlr* controller);
    int32_t BoardToken() const { return m_nBoardToken; }
    int32_t TestToken() const { return m_nTestToken; }
    int32_t Duration() const { return m_nDuration; }

    // --- the board link (results are 1; nothing is checked) ------------------------
    int32_t WriteBoard(uint16_t commandValue, const uint8_t* bytes, int32_t length);
    int32_t ReadBoard(uint16_t commandValue, uint8_t* buffer, int32_t length);
    int32_t SelectBusSegment(uint8_t segment);
    int32_t WriteExpander(uint8_t segment, uint16_t device, uint8_t first, uint8_t second);
    int32_t ReadExpander(uint8_t segment, uint16_t device, uint8_t* out);
    int32_t WriteFPGA(uint8_t reg, uint8_t value);
    int32_t ReadFPGA(uint8_t reg, uint8_t* out);
    // Source 0 board channel (converted by code >> 12), 1 fixture channel
    // (by code); 0 and nothing stored for another source or a code without
    // a conversion.
    int32_t ReadChannel(int32_t source, int32_t code, int16_t* raw, float* value,
                        int32_t delayMs = 10);
    int32_t ReadImagerTemperature(int32_t cooler, float* value);
    int32_t ReadHeatSinkTemperature(int32_t cooler, float* value);
    int32_t SetHeatSinkForce(int32_t cooler, double degrees);
    int32_t SetImagerForce(int32_t cooler, double degrees);
    int32_t SetHeaterSetPoint(int32_t cooler, uint16_t channelCode, double degrees);
    static uint16_t HeatSinkForceCode(double degrees);
    static uint16_t ImagerForceCode(double degrees);
    // The conversion tables; false for a code without an entry.
    static bool ConvertFixture(int32_t code, int16_t raw, float* value);
    static bool ConvertBoard(int32_t channel, int16_t raw, float* value);
    static size_t FixtureConversionCount();

    // Waits on the clock; false (at once or after the wait) once aborted.
    bool Wait(int32_t ms);
    bool Aborted() const;
    // Whole seconds on the clock.
    static int64_t NowSeconds();

    // The controller's variables as the tests use them.
    float VariableFloat(int32_t token, float fallback) const;
    int32_t VariableInt(int32_t token, int32_t fallback) const;
    bool VariableBool(int32_t token, bool fallback) const;

    // A table check: every row read, its status and reading set, reported
    // with ReportRange; false at the first failing row.
    bool CheckTable(CQVTEBoardTest& test, std::vector<CQVTEChannelRow>& rows, int32_t cooler = 0);

private:
    void runInTurn(uint64_t ticket, int32_t boardToken, int32_t testToken,
                   CQVTEBoardTestCtrlr* controller);

    std::string m_strName;
    std::map<int32_t, std::unique_ptr<CQVTEBoardTest>> m_Tests;
    std::atomic<CQVTEBoardTestCtrlr*> m_pController{nullptr};
    int32_t m_nBoardToken = 0;
    int32_t m_nTestToken = 0;
    int32_t m_nDuration = 0;
    uint64_t m_nAbortMark = 0;
};
