/*
 * Sets up what the controller offers and guards what reaches the electronics. Construction fills
 * the gain and trigger lists and reads the registry, which decides whether FlushInputIfEnabled
 * drops old input. PreCommandEx does the work a command needs beforehand, such as loading tables
 * for a gain, and refuses values that are no number. SendAndConfirm is the common way out for the
 * command texts built by SendCommandEx. ReadMuxAndAdc sweeps the analog channels and scales them
 * against the measured ground and reference.
 */
#include "hardware/QVHardware/ccd/tricen_controller.h"

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "platform/os/registry.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// The code selects the channel in Z345. The scale multiplies the channel's distance from ground
// before it is divided by the measured reference.
struct MuxChannel {
    const char* name;
    int32_t code;
    int32_t scale;
};
// Positions matter: ReadMuxAndAdc takes entry 0 as ground and entry 1 as reference, and both must
// come before the channels computed from them. SendCommandEx takes the CCD temperature from entry
// 10.
constexpr MuxChannel kMuxChannels[16] = {
    {"AGND", 207, 25},   {"ADC_REF", 203, 25}, {"A_EXT", 193, 25},       {"REF_RO", 194, 25},
    {"VOG", 195, 25},    {"VABD", 196, 25},    {"V5V25_RO", 197, 25},    {"V15_RO", 198, 25},
    {"SET_CS", 199, 25}, {"VTHERM", 200, 25},  {"CCD_TEMP", 201, 25000}, {"SINK_TEMP", 202, 25000},
    {"STAGE1", 192, 25}, {"STAGE2", 204, 25},  {"STAGE3", 205, 25},      {"STAGE4", 206, 25},
};

}  // namespace

// Virtual functions called here run in this class's version even when a derived object is being
// built, so a derived controller has to build its own lists in its own constructor.
CQVCCDTricenCtrlr::CQVCCDTricenCtrlr(const qvstream& stream) : CQVBaseCCDCtrlr(stream) {
    m_strControllerName = u"CCD Tricen Controller";
    m_bytesPerDataPoint = 2;
    m_adc = 0;
    m_gain = 1;
    BuildGainList();
    BuildInputTriggerList();
    BuildOutputTriggerList();
    ReadRegistrySettings();
}

CQVCCDTricenCtrlr::~CQVCCDTricenCtrlr() {
    // The worker is stopped first, while the areas and the other members are still there.
    StopDiagnosticWorker();
    ClearAreas();
}

// The first field is a token, not the factor: 2 means 3x and 4 means 12x. The entry with -1 closes
// the list, so new gains go before it.
int32_t CQVCCDTricenCtrlr::BuildGainList() {
    m_gainList = {{1, u"1x", u"1601"},
                  {2, u"3x", u"1602"},
                  {3, u"6x", u"1603"},
                  {4, u"12x", u"1604"},
                  {-1, u"End Of List", u"xxx"}};
    m_gainCursor = 0;
    return 0;
}

int32_t CQVCCDTricenCtrlr::BuildOperatingModeList() {
    // The base's modes come first and these are appended. InternalRefSum alone carries a value,
    // the others an empty Variant.
    CQVControllerBase::BuildOperatingModeList();
    const auto add = [this](int32_t id, const char16_t* name, Variant value) {
        auto record = std::make_unique<CQVOperatingModeInfo>();
        record->id = id;
        record->name = name;
        record->value = std::move(value);
        AppendOperatingMode(id, std::move(record));
    };
    add(qvDevOpModeAcqHWTimeBased, u"HW Time Based", Variant());
    add(qvDevOpModeAcqFKBlast, u"FK Blast", Variant());
    add(qvDevOpModeAcqFKBurst, u"FK Burst", Variant());
    add(qvDevOpModeAcqICCD, u"ICCD", Variant());
    add(qvDevOpModeAcqCCDHasInternalRefSum, u"InternalRefSum", Variant(true));
    return 0;
}

int32_t CQVCCDTricenCtrlr::BuildInputTriggerList() {
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(qvTriggerTypeInput1);
    line->SetName(u"CCD In 1");
    for (auto [event, name] : {std::pair{qvTrigEventOnStart, u"On Start"},
                               std::pair{qvTrigEventPerAcquisition, u"Per Acquisition"}}) {
        line->AddSupportedEvent(event, name);
        line->AddSupportedSignal(event, qvTrigSigTypeTTLHigh, u"TTL High");
    }
    // The map owns the line under the same token as its address; building the list again replaces
    // the entry.
    m_InputTriggers[qvTriggerTypeInput1] = std::move(line);
    return 0;
}

// These events are what a caller can list; SendCommandEx answers the output trigger commands
// without sending anything.
int32_t CQVCCDTricenCtrlr::BuildOutputTriggerList() {
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(qvTriggerTypeOutput1);
    line->SetName(u"CCD Out 1");
    for (auto [event, name] : {std::pair{qvTrigEventScanStart, u"Scan Start"},
                               std::pair{qvTrigEventPerAcquisition, u"Per Acquisition"},
                               std::pair{qvTrigEventPerAccumulation, u"Per Accumulation"},
                               std::pair{qvTrigEventPerRegion, u"Per Region"}}) {
        line->AddSupportedEvent(event, name);
        line->AddSupportedSignal(event, qvTrigSigTypeTTLHigh, u"TTL High");
    }
    m_OutputTriggers[qvTriggerTypeOutput1] = std::move(line);
    return 0;
}

// Registers names and runs no test, so success is reported at once; the pointer may be null. The
// lock is held until the return, covering the boards and the cursor together.
HRESULT CQVCCDTricenCtrlr::InitializeDiagnostics(VARIANT_BOOL* successful) {
    if (successful) *successful = VARIANT_TRUE;
    const auto lock = LockDiagnostics();
    for (int32_t board = 1; board <= 2; ++board) {
        CQVBoardDiagnostic& record =
            PutBoard(board, board == 1 ? u"Diag Board 1" : u"Diag Board 2");
        for (int32_t test = 1; test <= 5; ++test) {
            std::u16string name = board == 1 ? u"Board 1 - Test " : u"Board 2 - Test ";
            // Board 1 counts its tests in digits and board 2 in letters: test 3 is "Test 3" on the
            // first and "Test C" on the second. One character is built, so digits would run out
            // after 9.
            name += board == 1 ? char16_t(u'0' + test) : char16_t(u'A' + test - 1);
            record.AddTest(test, name);
        }
    }
    m_BoardCursor = m_Boards.end();
    return S_OK;
}

void CQVCCDTricenCtrlr::ReadRegistrySettings() {
    CQVControllerBase::ReadRegistrySettings();
    HKEY key = 0;
    const std::u16string path = m_strControllerTypesKey + u"\\CCDTricen";
    // Without the key the flag stays as it was; a key without a usable value turns it off.
    if (kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS)
        return;
    uint8_t data[16] = {};
    uint32_t size = sizeof data, type = 0;
    const LSTATUS status =
        kestrola::os::regQueryValue(key, u"dwFlushForGPIBTiming", &type, data, &size);
    // Closed before the status is looked at, so that both ways out leave no open handle.
    kestrola::os::regCloseKey(key);
    if (status != ERROR_SUCCESS || size < 4) {
        m_flushForGPIBTiming = false;
        return;
    }
    // Any set bit turns the flag on, so the byte order of the value does not matter. The type is
    // not checked: text of four bytes or more counts as on too.
    m_flushForGPIBTiming = (data[0] | data[1] | data[2] | data[3]) != 0;
}

HRESULT CQVCCDTricenCtrlr::FlushInputIfEnabled() {
    if (!m_flushForGPIBTiming) return S_OK;
    return ComErrorStatus([&] { return m_Stream.FlushInput(); });
}

HRESULT CQVCCDTricenCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
            // The table directory is settled at init, before a gain command needs files from it.
            ReadTableDirectory();
            m_Stream.SetTimeout(Variant(int32_t(300 * 1000)));
            return S_OK;
        case qv_std_detector_set_gain: {
            const int32_t gain = QVParamLong(in, qv_pid_gain);
            // The gain goes to the electronics whatever the download gives,
            // so a download that fails part-way still leaves the gain kept
            // the one sent, and the next ADC change takes its tables.
            if (FillTableFileList(m_adc, gain)) {
                LoadTables();
                m_gain = gain;
            }
            return S_OK;
        }
        case qv_std_detector_ready_for_acquisition:
            ReplicateAreas();
            return S_OK;
        case qv_std_detector_set_temperature_set_point:
            // One that is no number (text, a missing value, NaN or beyond
            // the reals) would go out as 0 K and be kept as 0.
            if (!qvmono::TargetNumber(in, qv_pid_temperature))
                return Fail(E_INVALIDARG, "The set point is no number",
                            "CQVCCDTricenCtrlr::PreCommandEx");
            return CQVBaseCCDCtrlr::PreCommandEx(cmd, in);
        case qv_std_detector_set_multiacq_delay:
        case qv_std_detector_set_multiacq_time_interval:
            // A time that is no number would be kept (and the interval sent) as 0.
            if (!qvmono::TargetNumber(in, cmd == qv_std_detector_set_multiacq_delay
                                              ? qv_pid_detector_multiacq_delay
                                              : qv_pid_parameter_value))
                return Fail(E_INVALIDARG,
                            cmd == qv_std_detector_set_multiacq_delay ? "The delay is no number"
                                                                      : "The interval is no number",
                            "CQVCCDTricenCtrlr::PreCommandEx");
            return CQVBaseCCDCtrlr::PreCommandEx(cmd, in);
        default:
            return CQVBaseCCDCtrlr::PreCommandEx(cmd, in);
    }
}

// Returns nothing: a command that is not confirmed leaves a log entry with the stream's first
// value, and the caller goes on.
void CQVCCDTricenCtrlr::SendAndConfirm(const std::string& command) {
    m_Logger.Log(2200, "[%s] cmd = [%s]\n", "CQVCCDTricenCtrlr::SendCommandEx", command.c_str());
    m_Stream << command.c_str() << qvsendCR;
    if (m_Stream.Confirm() != S_OK)
        m_Logger.Log(1, "Failed to confirm: %ld\n", kestrola::hw::TruncInt32(m_Stream.GetValue(0)));
}

HRESULT CQVCCDTricenCtrlr::ReadMuxAndAdc(int32_t device, std::array<int32_t, 16>* values) {
    const auto select = [&](int32_t code) {
        m_Stream << "Z345" << device << code << qvsendCR;
        // A value that does not come is no reading: the stream holds the last one.
        return m_Stream.Confirm() == S_OK && SUCCEEDED(m_Stream.Read());
    };
    // Ground is selected once ahead of the sweep and its value dropped. A failure here is logged
    // and the sweep still runs; a failure inside the loop ends it with E_FAIL and the remaining
    // values unset.
    if (!select(kMuxChannels[0].code)) m_Logger.Log(1, "Failed to read Mux and ADC");
    // Stands in until channel 1 has been measured, so ground itself is scaled by it.
    int32_t divisor = 10000;
    for (int32_t c = 0; c < 16; ++c) {
        FlushInputIfEnabled();
        if (!select(kMuxChannels[c].code)) {
            m_Logger.Log(1, "Failed to read Mux and ADC");
            return E_FAIL;
        }
        // The reading is made a whole number first, then the offset comes off.
        m_muxRaw[c] = static_cast<int32_t>(
            static_cast<int64_t>(kestrola::hw::TruncInt32(m_Stream.GetValue(0))) - 32768);
        // Differences are taken on the low 16 bits. Readings of 32868 for ground and 33868 for a
        // channel give 100 and 1100, a distance of 1000. Ground has nothing to be compared with
        // and is measured from 32768.
        const int32_t raw = static_cast<uint16_t>(m_muxRaw[c]);
        const int32_t ground = static_cast<uint16_t>(m_muxRaw[0]);
        const int64_t d = c == 0 ? raw - 32768 : raw - ground;
        // Needs 64 bits: a distance of 10000 on a temperature channel gives 10000 * 25000 * 10 =
        // 2,500,000,000, beyond int32_t.
        int64_t v = d * kMuxChannels[c].scale * 10;
        // The reference sets the divisor for itself and all later channels: a distance of 12000
        // gives 3,000,000 / 3000 = 1000, and a channel of scale 25 at 6000 then gives 1,500,000 /
        // 1000 / 100 = 15. A reference fewer than 12 counts from ground would make the divisor 0,
        // so 10000 is kept.
        if (c == 1) {
            const int64_t quotient = v / 3000;
            divisor = quotient ? static_cast<int32_t>(quotient) : 10000;
        }
        v /= divisor;
        (*values)[c] = static_cast<int32_t>(v / 100);
    }
    return S_OK;
}
