/*
 * Runs a sequence of board tests on a thread of its own and talks to the board and the fixture
 * through the controller that started it. Start draws a ticket and hands the thread to the
 * controller; when the ticket's turn comes, Run stores the run's values in the sequence and goes
 * through the tests until one fails or an abort shows. The tests call back for readings, forced
 * temperatures and register access, which all end in WriteBoard and ReadBoard. The selected bus
 * segment is state kept between transfers, so the register, expander and DAC helpers select theirs
 * first.
 */
#include "hardware/QVHardware/diagnostics/te_board_sequence.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <condition_variable>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "platform/com/variant.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;

namespace {

// Report lines of at most 1023 characters.
constexpr auto format = qvboardtests::text<1024>;


// One run at a time in the process, across sequences and controllers, in
// the order of their starts: a start draws a ticket, its run waits for it.
struct RunQueue {
    std::mutex lock;
    std::condition_variable turn;
    // A ticket is the old value of next, and serving is the ticket whose turn it is. With next at
    // 3 and serving at 1, ticket 1 runs and ticket 2 waits; equal values mean an idle queue.
    uint64_t next = 0, serving = 0;
};

// Never destroyed: the process-wide sequences outlive every other static.
RunQueue& runQueue() {
    static RunQueue* queue = new RunQueue;
    return *queue;
}

uint64_t drawTicket() {
    RunQueue& q = runQueue();
    std::lock_guard hold(q.lock);
    return q.next++;
}

// Holds the turn for a scope: the constructor blocks until the ticket is served, the destructor
// passes the turn on. Tickets are served strictly by number, so one that never gets a Turn would
// hold up all later runs.
class Turn {
public:
    explicit Turn(uint64_t ticket) {
        RunQueue& q = runQueue();
        std::unique_lock hold(q.lock);
        q.turn.wait(hold, [&] { return q.serving == ticket; });
    }
    ~Turn() {
        RunQueue& q = runQueue();
        {
            std::lock_guard hold(q.lock);
            ++q.serving;
        }
        // Each waiter waits for a different number, so all are woken; a single notice could reach
        // the wrong one and leave the right one asleep.
        q.turn.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
};

// The teardown write takes a turn of its own.
std::mutex& sequenceLock() {
    // Run takes this lock although it already has the queue's turn, because a sequence's
    // destructor writes to the board without a ticket. It is left allocated for the same reason as
    // the queue.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// value = raw x mul / div + add - sub, in that order, in double precision.
struct Conversion {
    // With {305.1851, 1000000, 0, 0} a raw 16384 gives 5000152.68, then 5.00015. Folding mul / div
    // into one factor could round differently in the last bits.
    double mul, div, add, sub;
    float operator()(int16_t raw) const {
        double v = static_cast<double>(raw) * mul;
        v = v / div;
        v = v + add;
        v = v - sub;
        return static_cast<float>(v);
    }
};

const std::map<int32_t, Conversion>& fixtureTable() {
    // Keyed by the whole channel code, with gaps, so a lookup can fail. The lambda fills the map
    // once, at the first call, even when threads race for it.
    static const std::map<int32_t, Conversion> table = [] {
        std::map<int32_t, Conversion> t;
        for (int c : {0, 3, 12, 79}) t[c] = {915.527, 1000000, 0, 0};
        for (int c : {4, 5, 8, 13, 14, 15, 95, 143, 159, 175, 239, 255})
            t[c] = {305.1851, 1000000, 0, 0};
        t[9] = {610.3515, 1000000, 0, 0};
        for (int c : {6, 7, 31, 47, 207, 223}) t[c] = {1.5283252, 1000, 0, 0};
        for (int c : {63, 127}) t[c] = {2.148438, 1000, 0, 0};
        t[111] = {3.35693358, 1000, 0, 0};
        t[191] = {3.36029085, 1000, 0, 0};
        // A raw 11774 gives 298.19 - 273.15 = 25.04 degrees.
        for (int c : {1, 10}) t[c] = {0.02532579, 1, 0, 273.15};
        for (int c : {2, 11}) t[c] = {0.02774325, 1, 0, 273.15};
        return t;
    }();
    return table;
}

const std::map<int32_t, Conversion>& boardTable() {
    // Keyed by the top four bits of a board code. All sixteen values have an entry, so a lookup
    // from ReadChannel finds one.
    static const std::map<int32_t, Conversion> table = [] {
        std::map<int32_t, Conversion> t;
        for (int c : {0, 1, 4, 9}) t[c] = {0.001091609, 1, 0, 0};
        // Raw 0 gives -30.85 and raw 18200 gives 55.92 + 242.3 - 273.15 = 25.07.
        for (int c : {2, 7}) t[c] = {0.003072692, 1, 242.3, 273.15};
        for (int c : {3, 8}) t[c] = {0.031018559, 1, 0, 273.15};
        for (int c : {5, 6}) t[c] = {0.000664083, 1, 0, 0};
        t[10] = {0.004206023, 1, 0, 0};
        t[11] = {0.002640996, 1, 0, 0};
        t[12] = {0.000313768, 1, 0, 0};
        t[13] = {305.1851, 1000000, 0, 0};
        t[14] = {0.003823779, 1, 0, 0};
        t[15] = {0.001006729, 1, 0, 0};
        return t;
    }();
    return table;
}

}  // namespace

// --- tests and their reports ---------------------------------------------------------

CQVTEBoardTest::CQVTEBoardTest(CQVTEBoardTestSequence& sequence, std::string name)
    : m_Sequence(sequence), m_strName(std::move(name)) {}

void CQVTEBoardTest::ReportStatusLine(const std::string& text, int32_t statusToken) {
    CQVTEBoardTestCtrlr* controller = m_Sequence.Controller();
    if (!controller) return;
    controller->ReportTestStatus(text, statusToken);
}

void CQVTEBoardTest::ReportTestHeader() {
    ReportStatusLine(format("%s<%s>", "\t", m_strName.c_str()), 0);
}

// Joins the two halves that a Report method has just left in the members: text for a person, a
// tab, then the tagged form. Tag and label "V" with 1.5 in 1 to 2 give " V 1.500", two spaces, the
// tab and "V={RO:1.500;LO:1.000;HI:2.000}".
void CQVTEBoardTest::ReportPair() {
    ReportStatusLine(format("%s  %s%s", m_strDisplay.c_str(), "\t", m_strTagged.c_str()), 0);
}

// The unnamed last argument is the verdict. It does not appear in the line, which carries the
// reading and its limits instead.
void CQVTEBoardTest::ReportRange(const std::string& tag, const std::string& label, float ro,
                                 float lo, float hi, bool) {
    m_strDisplay = format(" %s %.3f", label.c_str(), ro);
    m_strTagged = format("%s={RO:%.3f;%s:%.3f;%s:%.3f}", tag.c_str(), ro, "LO", lo, "HI", hi);
    ReportPair();
}

void CQVTEBoardTest::ReportLow(const std::string& tag, const std::string& label, float ro,
                               float lo, bool) {
    m_strDisplay = format(" %s %.3f", label.c_str(), ro);
    m_strTagged = format("%s={RO:%.3f;%s:%.3f}", tag.c_str(), ro, "LO", lo);
    ReportPair();
}

void CQVTEBoardTest::ReportHigh(const std::string& tag, const std::string& label, float ro,
                                float hi, bool) {
    m_strDisplay = format(" %s %.3f", label.c_str(), ro);
    m_strTagged = format("%s={RO:%.3f;%s:%.3f}", tag.c_str(), ro, "HI", hi);
    ReportPair();
}

void CQVTEBoardTest::ReportTarget(const std::string& tag, const std::string& label, float target,
                                  float ro, float lo, float hi, bool) {
    m_strDisplay = format(" %s@%.1f: %.3f", label.c_str(), target, ro);
    m_strTagged = format("%s={Target Temp:%.1f;RO:%.3f;%s:%.3f;%s:%.3f}", tag.c_str(), target,
                         ro, "LO", lo, "HI", hi);
    ReportPair();
}

void CQVTEBoardTest::ReportExpected(const std::string& tag, const std::string& label,
                                    int32_t read, int32_t expected, bool) {
    // Cut to one byte, so a sign-extended -1 prints as 0xff and not as 0xffffffff.
    read &= 0xFF;
    expected &= 0xFF;
    m_strDisplay = format(" %s Read 0x%x Expecting 0x%x", label.c_str(), read, expected);
    m_strTagged = format("%s={ReadVal:0x%x;ExpectedVal:0x%x}", tag.c_str(), read, expected);
    ReportPair();
}

void CQVTEBoardTest::ReportMasked(const std::string& tag, const std::string& label, int32_t read,
                                  int32_t mask, int32_t expected, bool) {
    // The mask is printed, not applied: read 0x1F with mask 0x0F still shows 0x1f beside an
    // expected 0xf.
    read &= 0xFF;
    mask &= 0xFF;
    expected &= 0xFF;
    m_strDisplay = format(" %s Read 0x%x Mask 0x%x Expecting 0x%x", label.c_str(), read, mask,
                          expected);
    m_strTagged =
        format("%s={ReadVal:0x%x;Mask:0x%x;ExpVal:0x%x}", tag.c_str(), read, mask, expected);
    ReportPair();
}

void CQVTEBoardTest::ReportSetInt(const std::string& tag, const std::string& label, int32_t value) {
    // Decimal for the reader, hexadecimal in the tag, and not cut to a byte: 300 gives "300" and
    // 0x12c.
    m_strDisplay = format("%s: %d", label.c_str(), value);
    m_strTagged = format("%s={SET_VAL:0x%x}", tag.c_str(), value);
    ReportPair();
}

void CQVTEBoardTest::ReportSetFloat(const std::string& tag, const std::string& label,
                                    float value) {
    m_strDisplay = format("%s: %.3f", label.c_str(), value);
    m_strTagged = format("%s={SET_VAL:%.3f}", tag.c_str(), value);
    ReportPair();
}

void CQVTEBoardTest::ReportReadInt(const std::string& tag, const std::string& label,
                                   int32_t value) {
    value &= 0xFF;
    m_strDisplay = format(" %s Read 0x%x ", label.c_str(), value);
    m_strTagged = format("%s={ReadVal:0x%x}", tag.c_str(), value);
    ReportPair();
}

void CQVTEBoardTest::ReportReadFloat(const std::string& tag, const std::string& label,
                                     float value) {
    m_strDisplay = format(" %s Read %.3f ", label.c_str(), value);
    m_strTagged = format("%s={ReadVal:%.3f}", tag.c_str(), value);
    ReportPair();
}

// --- the sequence --------------------------------------------------------------------

CQVTEBoardTestSequence::CQVTEBoardTestSequence(std::string name) : m_strName(std::move(name)) {}

CQVTEBoardTestSequence::~CQVTEBoardTestSequence() {
    // The teardown write, when the controller of the last run is still there.
    std::lock_guard hold(sequenceLock());
    // A controller clears this pointer when it goes away, so a non-null one still exists. An
    // exception must not leave a destructor, as that would end the process.
    try {
        if (m_pController.load()) WriteFPGA(4, 0);
    } catch (...) {
        // A board that no longer answers: nothing to clear.
    }
    // The tests hold a reference to this sequence, so they go while its members are still whole.
    m_Tests.clear();
}

CQVTEBoardTest& CQVTEBoardTestSequence::AddTest(std::unique_ptr<CQVTEBoardTest> test) {
    // The keys count up from 0 and the map iterates by key, so tests run in the order they were
    // added. The returned reference stays valid as more are added, since the map owns each test
    // through a pointer.
    const int32_t key = static_cast<int32_t>(m_Tests.size());
    return *(m_Tests[key] = std::move(test));
}

CQVTEBoardTest& CQVTEBoardTestSequence::AddTest(std::string name, CQVTEBoardStepTest::Body body) {
    return AddTest(std::make_unique<CQVTEBoardStepTest>(*this, std::move(name), std::move(body)));
}

void CQVTEBoardTestSequence::ForgetController(const CQVTEBoardTestCtrlr* controller) {
    CQVTEBoardTestCtrlr* expected = const_cast<CQVTEBoardTestCtrlr*>(controller);
    // Cleared only if it still names this controller; a later run may have set another one, which
    // has to stay.
    m_pController.compare_exchange_strong(expected, nullptr);
}

int32_t CQVTEBoardTestSequence::Start(int32_t boardToken, int32_t testToken,
                                      CQVTEBoardTestCtrlr* controller) {
    if (!controller) return 0;
    // Drawn on the caller's thread, so the order of the Start calls decides and not the order in
    // which the new threads get going.
    const uint64_t ticket = drawTicket();
    try {
        // The thread uses plain pointers to the sequence and the controller. The controller keeps
        // the thread and joins it in its destructor, which is what keeps that pointer good for the
        // whole run.
        controller->AdoptRun(std::thread([this, boardToken, testToken, controller, ticket] {
            runInTurn(ticket, boardToken, testToken, controller);
        }));
    } catch (const std::system_error&) {
        // No thread: its turn passes at once.
        std::thread([ticket] { Turn skip(ticket); }).detach();
        return 0;
    }
    return 1;
}

void CQVTEBoardTestSequence::runInTurn(uint64_t ticket, int32_t boardToken, int32_t testToken,
                                       CQVTEBoardTestCtrlr* controller) {
    Turn turn(ticket);
    Run(boardToken, testToken, controller);
}

int32_t CQVTEBoardTestSequence::Run(int32_t boardToken, int32_t testToken,
                                    CQVTEBoardTestCtrlr* controller) {
    std::lock_guard hold(sequenceLock());
    // The run's own values, taken with the lock.
    m_pController = controller;
    m_nBoardToken = boardToken;
    m_nTestToken = testToken;
    // An abort is any change of the count from here on: with a mark of 3, the next Abort makes it
    // 4 and Aborted turns true. Aborts from before this point do not touch the run.
    m_nAbortMark = controller->AbortCount();
    int32_t result = 1;
    const int64_t start = NowSeconds();
    bool safe = true;
    try {
        m_nDuration = 0;
        auto& record = controller->EventRecord();
        std::u16string boardText, testText;
        controller->GetBoardAndTestDescriptionText(boardToken, testToken, &boardText, &testText);
        record.SetBoardInfo(boardToken, boardText);
        record.SetTestInfo(testToken, testText);
        WriteFPGA(4, 0);
        BeforeTests();
        for (auto& [key, test] : m_Tests) {
            // A test returns 1 to let the sequence go on; any other value ends it as failed. Such
            // a failure leaves safe true, so SafeState follows only an abort or an exception.
            if (result != 1) break;
            if (Aborted()) {
                result = 0;
                safe = false;
                break;
            }
            test->ReportTestHeader();
            result = test->Run();
            // Asked again because an abort during the test overrides its result, even a pass.
            if (Aborted()) {
                result = 0;
                safe = false;
            }
        }
    } catch (const std::exception&) {
        result = 0;
        safe = false;
    } catch (...) {
        result = 0;
        safe = false;
    }
    // Nothing leaves a sequence, and a board that stops answering does not
    // keep the closing line or AfterTests from coming.
    try {
        if (!safe) SafeState();
    } catch (...) {
    }
    try {
        // A difference of whole seconds: a run from 10.9 to 11.1 counts as 1.
        m_nDuration = static_cast<int32_t>(NowSeconds() - start);
        controller->ReportTestResult(result == 1 ? 1 : 0, result == 1 ? 1 : 0, m_nDuration);
    } catch (...) {
    }
    try {
        AfterTests();
    } catch (...) {
    }
    return 0;
}

void CQVTEBoardTestSequence::SafeState() {
    WriteFPGA(2, 0);
    WriteFPGA(3, 0);
    WriteFPGA(4, 0);
    WriteExpander(6, 0x22, 0xFF, 0xFF);
    WriteExpander(6, 0x23, 0xFF, 0xFF);
    for (int32_t cooler : {0, 1}) {
        // These give small DAC codes: -273 becomes 1 here, and -250 becomes 230 for the heat sink.
        // Going lower needs care, because at -274 the imager code turns negative and its low 12
        // bits come out as 4089, near full scale.
        SetImagerForce(cooler, -273);
        SetHeatSinkForce(cooler, -250);
    }
    SetHeaterSetPoint(0, 0xFFFF, -273);
}

bool CQVTEBoardTestSequence::Aborted() const {
    const CQVTEBoardTestCtrlr* controller = m_pController.load();
    // A lost controller counts as an abort, so the steps stop instead of reading a board that
    // nobody links to. The pointer is loaded once, so the check and the calls use the same value.
    return !controller || controller->Closing() || controller->AbortCount() != m_nAbortMark;
}

// Returns false when the run was aborted before or during the wait, and the caller then has to
// stop. The sleep is not cut short: an abort 10 ms into 200 ms is seen at the end. With 0 or less
// it only checks.
bool CQVTEBoardTestSequence::Wait(int32_t ms) {
    if (Aborted()) return false;
    if (ms > 0) kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms));
    return !Aborted();
}

int64_t CQVTEBoardTestSequence::NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               kestrola::os::currentClock().now().time_since_epoch())
        .count();
}

// --- the board link ------------------------------------------------------------------

int32_t CQVTEBoardTestSequence::WriteBoard(uint16_t commandValue, const uint8_t* bytes,
                                           int32_t length) {
    CQVTEBoardTestCtrlr* controller = m_pController.load();
    if (!controller) return 1;
    // Each write is two transfers of the same bytes, 0x40 first and then the real command value.
    // The return value is 1 on both paths, so it tells a caller nothing about the link.
    controller->WriteControllerData(0x40, bytes, length);
    controller->WriteControllerData(commandValue, bytes, length);
    return 1;
}

int32_t CQVTEBoardTestSequence::ReadBoard(uint16_t commandValue, uint8_t* buffer,
                                          int32_t length) {
    CQVTEBoardTestCtrlr* controller = m_pController.load();
    // Without a controller the buffer stays as it was, which is why ReadFPGA and ReadChannel set
    // their bytes to 0 beforehand.
    if (controller) controller->ReadControllerData(commandValue, buffer, length);
    return 1;
}

// The choice lasts until the next one. WriteFPGA leaves segment 5 selected, while ReadFPGA and the
// expander helpers go back to 0.
int32_t CQVTEBoardTestSequence::SelectBusSegment(uint8_t segment) {
    return WriteBoard(0x71, &segment, 1);
}

int32_t CQVTEBoardTestSequence::WriteExpander(uint8_t segment, uint16_t device, uint8_t first,
                                              uint8_t second) {
    SelectBusSegment(segment);
    const uint8_t bytes[2] = {first, second};
    WriteBoard(device, bytes, 2);
    SelectBusSegment(0);
    return 1;
}

int32_t CQVTEBoardTestSequence::ReadExpander(uint8_t segment, uint16_t device, uint8_t* out) {
    SelectBusSegment(segment);
    ReadBoard(device, out, 1);
    SelectBusSegment(0);
    return 1;
}

int32_t CQVTEBoardTestSequence::WriteFPGA(uint8_t reg, uint8_t value) {
    SelectBusSegment(5);
    // Value first, then the register with the write bit: clearing register 4 sends 0x00, 0x84.
    // Reads use bit 0x40 instead, so register numbers have to stay below 0x40.
    const uint8_t frame[2] = {value, static_cast<uint8_t>(reg | 0x80)};
    WriteBoard(0x24, frame, 2);
    const uint8_t idle[2] = {0xFF, 0xFF};
    WriteBoard(0x24, idle, 2);
    return 1;
}

int32_t CQVTEBoardTestSequence::ReadFPGA(uint8_t reg, uint8_t* out) {
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(30));
    SelectBusSegment(5);
    const uint8_t frame[2] = {0xFF, static_cast<uint8_t>(reg | 0x40)};
    WriteBoard(0x24, frame, 2);
    uint8_t byte = 0;
    // The byte is fetched before the idle frame, which goes to the same device and replaces the
    // address just written. Register 9, for example, is addressed as 0x49.
    ReadBoard(0x24, &byte, 1);
    if (out) *out = byte;
    const uint8_t idle[2] = {0xFF, 0xFF};
    WriteBoard(0x24, idle, 2);
    SelectBusSegment(0);
    return 1;
}

int32_t CQVTEBoardTestSequence::ReadChannel(int32_t source, int32_t code, int16_t* raw,
                                            float* value, int32_t delayMs) {
    const uint8_t idle[2] = {0xFF, 0xFF};
    if (source == 0) {
        SelectBusSegment(5);
        // This is register 13 with value 0, framed as in WriteFPGA (13 | 0x80 = 0x8D). The fixture
        // branch writes 1 there, so this register picks the side that the samples come from.
        const uint8_t boardSource[2] = {0x00, 0x8D};
        WriteBoard(0x24, boardSource, 2);
        WriteBoard(0x24, idle, 2);
        SelectBusSegment(6);
        const uint8_t channel[2] = {static_cast<uint8_t>(code & 0xFF),
                                    static_cast<uint8_t>((code >> 8) & 0xFF)};
        WriteBoard(0x22, channel, 2);
        SelectBusSegment(5);
        WriteBoard(0x24, idle, 2);
    } else if (source == 1) {
        WriteFPGA(13, 1);
        WriteFPGA(5, static_cast<uint8_t>(code & 0xFF));
    } else {
        return 0;
    }
    // Five samples, each started by the write to register 14 and read as two bytes. With a delay
    // of 10 ms the sleeps alone add up to 5 x (10 + 30 + 30) = 350 ms. The sum needs 32 bits, as
    // five 16-bit values can reach 163840 in size.
    int32_t sum = 0;
    for (int i = 0; i < 5; ++i) {
        kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(delayMs));
        WriteFPGA(14, 0);
        uint8_t low = 0, high = 0;
        ReadFPGA(9, &low);
        ReadFPGA(10, &high);
        // The cast to 16 bits restores the sign: high 0xFF and low 0xFE give -2.
        sum += static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
    }
    const int16_t average = static_cast<int16_t>(sum / 5);
    SelectBusSegment(0);
    if (raw) *raw = average;
    float converted = 0;
    const bool known = source == 0 ? ConvertBoard((code >> 12) & 0x0F, average, &converted)
                                   : ConvertFixture(code, average, &converted);
    // For a code without a conversion, raw is already stored but value stays untouched.
    if (!known) return 0;
    if (value) *value = converted;
    return 1;
}

bool CQVTEBoardTestSequence::ConvertFixture(int32_t code, int16_t raw, float* value) {
    const auto it = fixtureTable().find(code);
    if (it == fixtureTable().end()) return false;
    *value = it->second(raw);
    return true;
}

bool CQVTEBoardTestSequence::ConvertBoard(int32_t channel, int16_t raw, float* value) {
    const auto it = boardTable().find(channel);
    if (it == boardTable().end()) return false;
    *value = it->second(raw);
    return true;
}

size_t CQVTEBoardTestSequence::FixtureConversionCount() { return fixtureTable().size(); }

int32_t CQVTEBoardTestSequence::ReadImagerTemperature(int32_t cooler, float* value) {
    if (cooler != 0 && cooler != 1) return 0;
    // The top digit of the code picks the conversion: 0x3BFF uses entry 3 and 0x8BFF entry 8,
    // which are equal. A raw 9612 gives 298.15 - 273.15 = 25.00.
    return ReadChannel(0, cooler == 0 ? 0x3BFF : 0x8BFF, nullptr, value, 10);
}

int32_t CQVTEBoardTestSequence::ReadHeatSinkTemperature(int32_t cooler, float* value) {
    if (cooler != 0 && cooler != 1) return 0;
    return ReadChannel(0, cooler == 0 ? 0x2BFF : 0x7BFF, nullptr, value, 10);
}

uint16_t CQVTEBoardTestSequence::HeatSinkForceCode(double degrees) {
    // The fraction is cut off, not rounded: 25 degrees give 2966.84 and so 2966.
    return static_cast<uint16_t>(static_cast<int32_t>(degrees * 9.95085 + 2718.07));
}

uint16_t CQVTEBoardTestSequence::ImagerForceCode(double degrees) {
    return static_cast<uint16_t>(static_cast<int32_t>(degrees * 9.090817356 + 2483.16));
}

namespace {
void dacBytes(uint16_t code, uint8_t out[2]) {
    // High four bits first, then the low byte: 2710, the imager code for 25 degrees, goes out as
    // 0x0A, 0x96. Bits above the twelfth are dropped, so degrees must keep the code within 0 to
    // 4095.
    out[0] = static_cast<uint8_t>((code >> 8) & 0x0F);
    out[1] = static_cast<uint8_t>(code & 0xFF);
}
}  // namespace

int32_t CQVTEBoardTestSequence::SetHeatSinkForce(int32_t cooler, double degrees) {
    if (cooler != 0 && cooler != 1) return 0;
    uint8_t bytes[2];
    dacBytes(HeatSinkForceCode(degrees), bytes);
    SelectBusSegment(7);
    WriteBoard(cooler == 0 ? 0x0D : 0x0F, bytes, 2);
    SelectBusSegment(0);
    return 1;
}

int32_t CQVTEBoardTestSequence::SetImagerForce(int32_t cooler, double degrees) {
    if (cooler != 0 && cooler != 1) return 0;
    uint8_t bytes[2];
    dacBytes(ImagerForceCode(degrees), bytes);
    SelectBusSegment(7);
    WriteBoard(cooler == 0 ? 0x0C : 0x0E, bytes, 2);
    SelectBusSegment(0);
    return 1;
}

int32_t CQVTEBoardTestSequence::SetHeaterSetPoint(int32_t cooler, uint16_t channelCode,
                                                  double degrees) {
    if (cooler != 0 && cooler != 1) return 0;
    WriteExpander(6, 0x22, static_cast<uint8_t>(channelCode & 0xFF),
                  static_cast<uint8_t>(channelCode >> 8));
    // WriteExpander has just gone back to segment 0, so 6 is selected again. The segment matters
    // for address 0x0E, which on segment 7 takes the imager force of cooler 1.
    SelectBusSegment(6);
    uint8_t bytes[2];
    dacBytes(ImagerForceCode(degrees), bytes);
    WriteBoard(0x0E, bytes, 2);
    SelectBusSegment(0);
    return 1;
}

// --- variables and tables ------------------------------------------------------------

namespace {

// The controller's variable `token` converted to `type`; false without a
// controller, for an unknown token or a value that does not convert. A number
// of another type (a client's 8-byte double, an integer) is converted: its
// value counts, not its bits.
bool ReadVariable(CQVTEBoardTestCtrlr* controller, int32_t token, VARTYPE type, Variant* value) {
    // The order counts: a null controller ends the expression before the call, and only a variable
    // that was found is converted.
    return controller && SUCCEEDED(controller->GetVariable(token, value, nullptr, nullptr)) &&
           SUCCEEDED(value->changeType(type));
}

}  // namespace

float CQVTEBoardTestSequence::VariableFloat(int32_t token, float fallback) const {
    Variant value;
    return ReadVariable(m_pController.load(), token, VT_R4, &value) ? value.fltVal : fallback;
}

int32_t CQVTEBoardTestSequence::VariableInt(int32_t token, int32_t fallback) const {
    Variant value;
    return ReadVariable(m_pController.load(), token, VT_I4, &value) ? value.lVal : fallback;
}

bool CQVTEBoardTestSequence::VariableBool(int32_t token, bool fallback) const {
    Variant value;
    return ReadVariable(m_pController.load(), token, VT_BOOL, &value) ? value.boolVal != VARIANT_FALSE
                                                                       : fallback;
}

bool CQVTEBoardTestSequence::CheckTable(CQVTEBoardTest& test, std::vector<CQVTEChannelRow>& rows,
                                        int32_t cooler) {
    // Status 0 means not reached, 1 within the limits, 2 outside. Clearing them first keeps rows
    // behind a failure or an abort from showing the result of an earlier pass.
    for (auto& row : rows) row.status = 0;
    for (auto& row : rows) {
        if (Aborted()) return false;
        if (row.forced) {
            SetHeatSinkForce(cooler, row.force);
            test.ReportSetFloat("Force DAC HeatSink Temperature (C)",
                                "Force DAC HeatSink Temperature (C)", row.force);
            // The forced temperature gets 200 ms before the reading; an abort in that time ends
            // the table with this row still at 0.
            if (!Wait(200)) return false;
        }
        float reading = 0;
        ReadChannel(row.source, row.code, nullptr, &reading, 10);
        row.reading = reading;
        // Both limits are inclusive. A failing row is still reported before the table ends, so the
        // last line shows the reading that stopped it.
        const bool passed = row.low <= reading && reading <= row.high;
        row.status = passed ? 1 : 2;
        test.ReportRange(row.name, row.name, reading, row.low, row.high, passed);
        if (!passed) return false;
    }
    return true;
}
