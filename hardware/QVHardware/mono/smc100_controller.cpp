/*
 * Runs an SMC100 stage as a monochromator through short text commands on the controller's stream.
 * Initialisation homes the stage, reads its travel limits and loads a calibration table; moves
 * then turn the wanted value into a stage position, and readings are turned back. PreCommandEx
 * refuses an unusable target, SendCommandEx talks to the stage and keeps results in members, and
 * PostCommandEx copies those members to the output list. Each read leaves its outcome in
 * m_hrLastRead, which must be checked before the next read replaces it, because the value returned
 * does not show a failure.
 */
#include "hardware/QVHardware/mono/smc100_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kAddress = 1;

// Takes the state as a number already converted from its hex digits. The two homing states and
// MOVING count as busy; any other number, 0 included, counts as at rest.
bool busyState(int32_t state) {
    return state == 30 || state == 31 || state == 40;
}

// The system's debug output (the stage's own errors go nowhere else).
constexpr auto kDebug = kestrola::os::LogLevel::debug;
constexpr const char* kDebugSource = "QVHardware";

}  // namespace

CNewportSMC100Ctrlr::CNewportSMC100Ctrlr(const qvstream& stream) : CQVControllerBase(stream) {
    m_strControllerName = u"SMC100";
    AddSupportedDeviceType(qvDevTypeMono);
    // The keys are the decimal values of the hex state digits: a reply of 0A is looked up as 10,
    // and 33 as 51.
    m_StateNames = {{10, "NOT REFERENCED from Reset"},
                    {11, "NOT REFERENCED from HOMING"},
                    {12, "NOT REFERENCED from CONFIGURATION"},
                    {13, "NOT REFERENCED from DISABLE"},
                    {14, "NOT REFERENCED from READY"},
                    {15, "NOT REFERENCED from MOVING"},
                    {16, "NOT REFERENCED ESP Stage error"},
                    {17, "NOT REFERENCED from JOGGING"},
                    {20, "CONFIGURATION"},
                    {30, "HOMING commanded from RS-232-C"},
                    {31, "HOMING commanded by SMC-RC"},
                    {40, "MOVING"},
                    {50, "READY from HOMING"},
                    {51, "READY from MOVING"},
                    {52, "READY from DISABLE"},
                    {53, "READY from JOGGING"},
                    {60, "DISABLE from READY"},
                    {61, "DISABLE from MOVING"},
                    {62, "DISABLE from JOGGING"},
                    {70, "JOGGING from READY"},
                    {71, "JOGGING from DISABLE"}};
}

CNewportSMC100Ctrlr::~CNewportSMC100Ctrlr() = default;

const std::string& CNewportSMC100Ctrlr::StateName(int32_t code) const {
    // The method returns a reference, so the answer for an unknown code has to outlive the call.
    static const std::string unknown;
    const auto it = m_StateNames.find(code);
    return it == m_StateNames.end() ? unknown : it->second;
}

// Reads hex digits up to the first other character, so "1E" gives 1 * 16 + 14 = 30 and an empty
// text gives 0. Only the low 16 bits are kept: "12345" gives 0x2345.
uint16_t CNewportSMC100Ctrlr::HexToWord(const std::string& text) {
    uint16_t value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        // The casts are needed because the character tests are undefined for negative char values.
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

double CNewportSMC100Ctrlr::number(const std::string& text) {
    // The C locale's decimal point whatever the user's locale is.
    double value = 0.0;
    // Only the start of the text has to be a number: "12.5 mm" gives 12.5. With no number the
    // value stays 0, so a caller that must tell this from a real 0 asks isNumber.
    std::sscanf(text.c_str(), "%lf", &value);
    return value;
}

bool CNewportSMC100Ctrlr::isNumber(const std::string& text) {
    double value = 0.0;
    // An empty text makes sscanf return EOF rather than 0, hence the comparison with 1. Text after
    // the number does not matter.
    return std::sscanf(text.c_str(), "%lf", &value) == 1;
}

// --- the controller's commands ----------------------------------------------------

void CNewportSMC100Ctrlr::send(const char* command, bool query) {
    char text[32];
    // The address goes in front and a question mark behind when asked for: TP becomes "1TP?" as a
    // query and "1TP" otherwise.
    std::snprintf(text, sizeof text, query ? "%d%s?" : "%d%s", kAddress, command);
    m_Stream << text << qvsendCRLF;
}

// Sends the number with five decimals, so PA with 12.5 goes out as "1PA12.50000".
void CNewportSMC100Ctrlr::sendNumber(const char* command, double value) {
    // Sized for the whole number: a long one is never cut short.
    const int length = std::snprintf(nullptr, 0, "%d%s%.5f", kAddress, command, value);
    if (length < 0) return;
    // The first snprintf call counts the characters without the terminating null, which needs the
    // extra place.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), "%d%s%.5f", kAddress, command, value);
    m_Stream << text.data() << qvsendCRLF;
}

// Fills the error record, reports and posts it, then hands the same code back, so that a caller
// can return it or throw it in one statement.
HRESULT CNewportSMC100Ctrlr::refuse(HRESULT hr, const char* text, const char* function) {
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr, text);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.SetControllerName(m_strControllerName);
    m_ErrHandler.Report();
    m_ErrHandler.PostErrorInfo();
    return hr;
}

// Turns a reply that arrived but made no sense into a failed read. The flag keeps it apart from a
// port that gave no answer.
void CNewportSMC100Ctrlr::unreadable() {
    m_hrLastRead = E_FAIL;
    m_bLastReplyUnreadable = true;
}

std::string CNewportSMC100Ctrlr::reply(size_t drop) {
    // Cleared before the read, so that a bad reply from an earlier command does not affect how
    // this one is described.
    m_bLastReplyUnreadable = false;
    m_hrLastRead = m_Stream.Read();
    if (FAILED(m_hrLastRead)) return {};
    // The line's end is the port's, not part of the answer.
    std::string text = m_Stream.GetReply();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // Removes the echoed front of the reply. With a drop of 4, ten characters leave the last six,
    // while a reply of four or fewer gives an empty text although the read itself succeeded.
    return text.size() > drop ? text.substr(drop) : std::string();
}

std::string CNewportSMC100Ctrlr::ReadVersion() {
    send("VE");
    return reply(3);
}

std::string CNewportSMC100Ctrlr::ReadIdentifier() {
    send("ID", true);
    return reply(4);
}

// Makes no check of the text: a reply that failed or holds no number gives 0. In homeAndIdentify
// the result only goes to the log.
double CNewportSMC100Ctrlr::ReadRawPosition() {
    send("TP", true);
    return number(reply(4));
}

double CNewportSMC100Ctrlr::ReadPosition() {
    send("TP");
    const std::string text = reply(4);
    // Only a read that succeeded is marked unreadable; a failed one keeps the port's own error
    // code.
    if (SUCCEEDED(m_hrLastRead) && !isNumber(text)) unreadable();
    return PositionToValue(number(text));
}

// After the front is dropped, the text is four error digits and then the state. "000028" has error
// 0000 and state 0x28 = 40, MOVING, so it is busy; "000033" is 51, READY from MOVING, so it is
// not.
bool CNewportSMC100Ctrlr::ReadState() {
    send("TS");
    const std::string text = reply(4);
    const std::string error = text.substr(0, 4);
    // A stage error is logged and nothing more; the state in the same reply still decides the
    // answer.
    if (HexToWord(error) != 0)
        kestrola::os::logf(kDebug, kDebugSource, "Stage Err Detected: [%s]", error.c_str());
    const int32_t state = text.size() > 4 ? HexToWord(text.substr(4)) : 0;
    // Without its four error digits and a state digit the reply says nothing
    // of the stage, least of all that it stopped.
    const bool digits = text.size() > 4 && std::all_of(text.begin(), text.begin() + 5, [](char c) {
                            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                        });
    // Such a reply can come back as false, the same as a stage at rest, so callers test
    // m_hrLastRead before they use the answer.
    if (SUCCEEDED(m_hrLastRead) && !digits) unreadable();
    return busyState(state);
}

void CNewportSMC100Ctrlr::MoveAbsolute(double value) {
    sendNumber("PA", ValueToPosition(value));
}

void CNewportSMC100Ctrlr::Stop() {
    // The plain form: the query form only asks.
    send("ST");
}

// Starts a home search, polls until the stage is no longer busy, logs who answered and then reads
// the travel limits. It throws when the state cannot be read or homing takes too long, and the
// stored limits then stay as they were.
void CNewportSMC100Ctrlr::homeAndIdentify() {
    send("OR");
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kHomeDeadlineMs);
    for (;;) {
        const bool busy = ReadState();
        // Comes before the busy test, because a failed read can look like "not busy" and would end
        // the wait as if homing were done.
        if (FAILED(m_hrLastRead))
            throw _com_error(refuse(m_hrLastRead,
                                    readProblem("The SMC100 did not answer the state query.",
                                                "The SMC100's state reply holds no state."),
                                    "CNewportSMC100Ctrlr::HomeAndIdentify"));
        if (!busy) break;
        kestrola::os::logf(kDebug, kDebugSource, "SMC100 Busy...\n");
        // The limit is tested after the state, so a stage found at rest on a late poll still
        // counts as homed.
        if (clock.now() >= deadline) {
            m_ErrHandler.Reset();
            m_ErrHandler.SetError(CQVMWBasedCtrl::kBusyTimeout,
                                  "The stage did not finish homing in time.");
            m_ErrHandler.AddFunctionName("CNewportSMC100Ctrlr::HomeAndIdentify");
            m_ErrHandler.SetControllerName(m_strControllerName);
            m_ErrHandler.Report();
            m_ErrHandler.PostErrorInfo();
            throw _com_error(CQVMWBasedCtrl::kBusyTimeout);
        }
        Pause(kPollMs);
    }
    // These three reads serve the log only; their failure does not stop initialisation.
    kestrola::os::logf(kDebug, kDebugSource, "Found Controller ID[%s]\n", ReadIdentifier().c_str());
    kestrola::os::logf(kDebug, kDebugSource, "Found Controller Ver[%s]\n", ReadVersion().c_str());
    kestrola::os::logf(kDebug, kDebugSource, "Controller Found at [%.5f]\n", ReadRawPosition());
    // The two limits are asked for in query form. Their replies are not checked, so one without a
    // number stores 0.
    send("SL", true);
    m_fNegativeLimit = static_cast<float>(number(reply(4)));
    send("SR", true);
    m_fPositiveLimit = static_cast<float>(number(reply(4)));
}

// --- calibration table ------------------------------------------------------------------

void CNewportSMC100Ctrlr::loadMonoSettings() {
    ComPtr<IQVSystemReqd> mono =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1));
    // With no monochromator found, or a folder property that cannot be read as text,
    // m_DatabaseFolder keeps the value it had.
    if (mono) {
        Variant folder;
        std::u16string text;
        if (SUCCEEDED(mono->GetDeviceConfigProperty(qvDevConfigMonoDBFilePath, folder.put())) &&
            SUCCEEDED(folder.toText(&text)))
            m_DatabaseFolder = text;
    }
    // The folder is in Windows form (drive, backslashes, any letter case).
    const std::string name = kCalibrationFile;
    const std::u16string file = m_DatabaseFolder + u"\\" + std::u16string(name.begin(), name.end());
    LoadCalibrationFile(kestrola::os::mapPath(file));
}

// Takes a path in the system's own form, so the mapping done in loadMonoSettings is not needed.
void CNewportSMC100Ctrlr::LoadCalibration(const std::filesystem::path& folder) {
    LoadCalibrationFile(folder / kCalibrationFile);
}

void CNewportSMC100Ctrlr::LoadCalibrationFile(const std::filesystem::path& path) {
    // The old table is dropped before the file is opened, so a missing file leaves no rows and
    // both conversions then give 0.
    m_nRows = 0;
    std::ifstream file(path);
    if (!file) return;
    std::string line;
    // The row count is tested first, so reading ends when the arrays are full and further lines
    // are ignored.
    while (m_nRows < kMaxRows && std::getline(file, line)) {
        // The rest of a long line is discarded here and does not turn up as another row.
        if (line.size() > 99) line.resize(99);
        // A semicolon marks a comment only in the first column; this is tested before leading
        // blanks are skipped.
        if (!line.empty() && line[0] == ';') continue;
        const size_t start = line.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) continue;
        const std::string rest = line.substr(start);
        // The first blank or tab parts position from value: "  10.5 400" gives 10.5 and 400. A
        // line with a single number uses it for both.
        const size_t gap = rest.find_first_of(" \t");
        m_afPositions[static_cast<size_t>(m_nRows)] = static_cast<float>(number(rest));
        m_afValues[static_cast<size_t>(m_nRows)] =
            static_cast<float>(number(gap == std::string::npos ? rest : rest.substr(gap + 1)));
        ++m_nRows;
    }
    // The first two rows decide the direction for the whole table, so the values must keep running
    // the same way. Equal values, or fewer than two rows, count as ascending.
    m_bAscending = m_nRows < 2 || m_afValues[0] <= m_afValues[1];
}

// Finds the first row at or past x and interpolates from the row before it, which needs positions
// in rising order. With rows (0, 400), (10, 500), (20, 700), x = 15 gives 500 + 5 * 200 / 10 =
// 600, x = -5 extends the first segment to 350, and x = 25 gives 0.
double CNewportSMC100Ctrlr::PositionToValue(double x) const {
    if (m_nRows < 2) return 0.0;
    const auto& P = m_afPositions;
    const auto& V = m_afValues;
    // At or below the first row the first segment goes on; a segment with
    // no length gives no reading, as a position past the table does.
    for (int32_t i = 1; i < m_nRows; ++i)
        if (P[static_cast<size_t>(i)] >= x || x <= P[0]) {
            const size_t a = static_cast<size_t>(i - 1), b = static_cast<size_t>(i);
            if (P[b] == P[a]) return 0.0;
            return V[a] + (x - P[a]) * (V[b] - V[a]) / (P[b] - P[a]);
        }
    return 0.0;
}

// The reverse of PositionToValue: with rows (0, 400), (10, 500), (20, 700), a value of 600 gives
// 10 + 100 * 10 / 200 = 15. Values may rise or fall along the table, so each direction has its own
// search.
double CNewportSMC100Ctrlr::ValueToPosition(double y) const {
    if (m_nRows < 2) return 0.0;
    const auto& P = m_afPositions;
    const auto& V = m_afValues;
    // Has no guard against two equal values: the division then gives an infinity or NaN, which
    // PreCommandEx looks for with isfinite before a move.
    auto along = [&](size_t a, size_t b) {
        return P[a] + (y - V[a]) * (P[b] - P[a]) / (V[b] - V[a]);
    };
    if (m_bAscending) {
        for (int32_t i = 1; i < m_nRows; ++i)
            if (V[static_cast<size_t>(i)] >= y || y <= V[0])
                return along(static_cast<size_t>(i - 1), static_cast<size_t>(i));
        return 0.0;
    }
    // In a falling table the last row holds the smallest value, so the search runs from the end
    // towards the start. With rows (0, 700), (10, 500), (20, 400), a value of 600 gives 10 - 100 *
    // 10 / 200 = 5, and 350 extends the last segment to 25.
    const float smallest = V[static_cast<size_t>(m_nRows - 1)];
    for (int32_t i = m_nRows - 2; i >= 0; --i)
        if (V[static_cast<size_t>(i)] >= y || y <= smallest)
            return along(static_cast<size_t>(i + 1), static_cast<size_t>(i));
    return 0.0;
}

// --- command steps ------------------------------------------------------------------------

bool CNewportSMC100Ctrlr::IsHardwarePresent() {
    const std::string version = ReadVersion();
    if (version.empty()) return false;
    m_strFirmwareVersion = std::u16string(version.begin(), version.end());
    return true;
}

HRESULT CNewportSMC100Ctrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_mono_move_abs_position) {
        // A target that is no number, or one the table turns into no stage
        // position (a segment of equal values), is refused unsent.
        static const char* const kName = "CNewportSMC100Ctrlr::PreCommandEx";
        const std::optional<double> target = qvmono::TargetNumber(in, qv_pid_mono_abs_position);
        // The send step narrows the target to float, so a number too large for one, such as 1e39,
        // is refused here.
        if (!target || std::fabs(*target) > std::numeric_limits<float>::max())
            return refuse(E_INVALIDARG, "The wavelength target is not a number.", kName);
        // Uses the same narrowing to float as the send step, so the position checked is the one
        // that would be sent.
        if (!std::isfinite(ValueToPosition(static_cast<float>(*target))))
            return refuse(E_INVALIDARG, "The calibration gives no stage position for the target.",
                          kName);
    }
    return CQVControllerBase::PreCommandEx(cmd, in);
}

// Does the exchange with the stage and leaves results in members for PostCommandEx. Commands not
// listed go to the base class.
HRESULT CNewportSMC100Ctrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
            homeAndIdentify();
            homeAndIdentify();
            loadMonoSettings();
            return S_OK;
        case qv_std_get_firmware_version: {
            const std::string version = ReadVersion();
            m_strFirmwareVersion = std::u16string(version.begin(), version.end());
            return S_OK;
        }
        case qv_std_mono_busy_check: {
            // A controller that did not answer is not "not busy".
            const bool busy = ReadState();
            if (FAILED(m_hrLastRead))
                return refuse(m_hrLastRead,
                              readProblem("The SMC100 did not answer the state query.",
                                          "The SMC100's state reply holds no state."),
                              "CNewportSMC100Ctrlr::SendCommandEx");
            // Set only after a good read, so a failed query leaves the last known busy state in
            // place.
            m_bBusy = busy;
            return S_OK;
        }
        case qv_std_mono_move_abs_position:
            MoveAbsolute(static_cast<float>(qvmono::ParamDouble(in, qv_pid_mono_abs_position)));
            return S_OK;
        case qv_std_mono_read_position: {
            const double position = ReadPosition();
            if (FAILED(m_hrLastRead))
                return refuse(m_hrLastRead,
                              readProblem("The SMC100 did not answer the position query.",
                                          "The SMC100's position reply holds no position."),
                              "CNewportSMC100Ctrlr::SendCommandEx");
            m_fPosition = static_cast<float>(position);
            return S_OK;
        }
        // Nothing is sent for a calibration; it simply succeeds, here and in PostCommandEx.
        case qv_std_mono_calibrate:
            return S_OK;
        case qv_std_mono_stop:
            Stop();
            return S_OK;
        default:
            return CQVControllerBase::SendCommandEx(cmd, in);
    }
}

// Copies what the send step stored into the output list without talking to the stage, so it has to
// run after SendCommandEx for the same command.
HRESULT CNewportSMC100Ctrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                           IQVParameterList* out) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_mono_calibrate:
            return S_OK;
        case qv_std_get_firmware_version: {
            qvmono::AddOutput(out, qv_pid_firmware_version,
                              Variant(std::u16string_view(m_strFirmwareVersion)));
            return S_OK;
        }
        case qv_std_mono_busy_check:
            qvmono::AddOutput(out, qv_pid_mono_busy_status, Variant(m_bBusy));
            return S_OK;
        case qv_std_mono_read_position:
            qvmono::AddOutput(out, qv_pid_mono_abs_position, Variant(m_fPosition));
            return S_OK;
        // Moves and stops have no output of their own and end in the base class's step along with
        // the commands not handled here.
        default:
            return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
}
