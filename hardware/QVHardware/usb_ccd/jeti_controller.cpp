/*
 * Turns standard detector commands into short text lines on a serial stream, and answers others
 * from values kept in the object. IsHardwarePresent fills those values (version text, pixel count,
 * exposure) and makes the data object that a measurement writes into. The send step writes text
 * for the shutter and the start and keeps its outcome in m_sendResult, which the post step turns
 * into the caller's answer. A start then reads the whole spectrum in its post step, and the result
 * command hands the filled object over and lets go of it. m_spectrumRead links the two: a complete
 * read sets it, handing over clears it.
 */
#include "hardware/QVHardware/usb_ccd/jeti_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/usb_ccd/byte_record.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Time-out for the text replies; ReadSpectrum replaces it with a longer one for its single read
// and puts it back afterwards.
constexpr int32_t kIdleTimeoutMs = 1000;
// The port object reads at most 16 MiB at once, and the spectrum comes in
// one read of two bytes a pixel.
constexpr int32_t kMostPixels = (1 << 24) / 2;

}  // namespace

CQVJetiCtrlr::CQVJetiCtrlr(const qvstream& stream) : CQVBaseCCDCtrlr(stream) {
    m_pPort = kestrola::com::ComPtr<kestrola::hw::IICommunications>(stream.GetCommInterface());
    m_Stream.SetTimeout(Variant(kIdleTimeoutMs));
}

CQVJetiCtrlr::~CQVJetiCtrlr() = default;

// All trailing CR and LF characters are cut, so a line made of line ends alone comes back empty,
// just like a failed read.
std::string CQVJetiCtrlr::ReadReply() {
    if (FAILED(m_Stream.Read())) return {};
    std::string reply = m_Stream.GetReply();
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
    return reply;
}

// A reply ending in ":1024" gives 1024. A reply without a colon gives 0, which IsHardwarePresent
// then refuses as a pixel count.
int32_t CQVJetiCtrlr::NumberAfterColon(const std::string& reply) {
    const size_t colon = reply.find(':');
    return colon == std::string::npos ? 0 : kestrola::hw::crtAtoi(std::string_view(reply).substr(colon + 1));
}

// The area is built in a local pointer and moved into m_area once its data object exists, so a
// failure leaves the earlier area as it was. m_chipInfo.activeX must be set before the call,
// because it becomes the area's width.
HRESULT CQVJetiCtrlr::CreateMasterObject() {
    auto area = std::make_unique<CQVAreaInfo>();
    area->xSize = m_chipInfo.activeX;
    area->ySize = 1;
    area->xBin = area->yBin = 1;
    ComPtr<IQVDataProvider> object;
    // ReadSpectrum writes through an int32_t pointer, so the format chosen here and that cast must
    // change together. The 16-bit readings, up to 65535, fit without turning negative.
    const HRESULT hr = NewAreaObject(*area, qvDFInt32, &object);
    if (FAILED(hr)) return hr;
    object->put_SignalIndex(1);
    object->SetOffset(1, 0);
    area->data = object;
    m_area = std::move(area);
    m_areaCount = 1;
    return S_OK;
}

// The replies are told apart by their position alone, so the number and order of the ReadReply
// calls must match what the instrument sends. Lines whose text is not needed are still read, to
// bring the next wanted one to the front.
bool CQVJetiCtrlr::IsHardwarePresent() {
    // Bytes left over from an earlier exchange would shift that line count by one or more.
    m_Stream.FlushInput();
    m_chipInfo = CQVChipInfo{};
    m_spectrumRead = false;
    m_Stream << "A" << qvsendCR;
    ReadReply();
    // An empty second line ends the probe here, before the later reads each wait for a reply that
    // is not coming.
    if (ReadReply().empty()) return false;
    const std::string identity = ReadReply();
    size_t cut = std::string::npos;
    // The words are tried in this order and the first one found decides, even if another stands
    // further left: "X ver 2 for Y" is cut at " for" and leaves "X ver 2".
    for (const char* word : {" for", " ver", " VER"})
        if ((cut = identity.find(word)) != std::string::npos) break;
    // An identity line without any of the three words is taken to come from some other instrument.
    if (cut == std::string::npos) return false;
    // The instrument's text is 8-bit, in the program's code page.
    m_strFirmwareVersion = kestrola::os::cp1252ToUtf16(std::string_view(identity).substr(0, cut));
    ReadReply();
    const int32_t pixels = NumberAfterColon(ReadReply());
    ReadReply();
    // The instrument's own exposure is the starting value; a start uses it until a set command
    // replaces it.
    m_exposureMs = NumberAfterColon(ReadReply());
    // The spectrum is one read of two bytes a pixel: a count whose bytes
    // one read cannot take is no instrument's.
    if (pixels < 1 || pixels > kMostPixels) return false;
    m_chipInfo.activeX = pixels;
    m_chipInfo.activeY = 1;
    m_chipInfo.horizontalSpacing = 500;
    m_chipInfo.verticalSpacing = 1;
    m_chipInfo.maxTemperature = 300;
    return SUCCEEDED(CreateMasterObject());
}

// The commands listed here skip the base's pre step; the others still go through it.
HRESULT CQVJetiCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
        case qv_std_get_firmware_version:
        case qv_std_set_shutter:
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_get_exposure_time:
        case qv_std_detector_start:
        case qv_std_detector_status:
        case qv_std_detector_get_result:
            return S_OK;
        default:
            return CQVBaseCCDCtrlr::PreCommandEx(cmd, in);
    }
}

HRESULT CQVJetiCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // The outcome is stored as well as returned, the base's answer included, because PostCommandEx
    // looks at it for the shutter and the start.
    return m_sendResult = ComErrorStatus([&]() -> HRESULT {
        // The spectrum is raw bytes without a start mark, so a single stale byte in front of it
        // would shift every two-byte pixel.
        m_Stream.FlushInput();
        switch (cmd) {
            case qv_std_set_shutter: {
                // Open on a flag of 1, and on a boolean true (VARIANT_TRUE, -1).
                Variant flag;
                if (in) in->GetParameterById(qv_pid_shutter_flag, flag.put());
                // A flag that is missing, unreadable or any other number, such as 2, closes the
                // shutter. Opening sends "I" and closing sends "O".
                const bool open =
                    SUCCEEDED(flag.changeType(VT_I4)) && (flag.lVal == 1 || flag.lVal == -1);
                m_Stream << (open ? "I" : "O") << qvsendCR;
                return S_OK;
            }
            case qv_std_detector_start: {
                // An exposure of 250 ms gives the text "R 250 1".
                const std::string text = "R " + std::to_string(m_exposureMs) + " 1";
                m_Stream << text.c_str() << qvsendCR;
                return S_OK;
            }
            // Nothing goes out for these; returning here keeps them away from the base's send
            // step, and the post step gives the answer.
            case qv_std_mcd_define_area:
            case qv_std_init:
            case qv_std_get_firmware_version:
            case qv_std_detector_set_exposure_time:
            case qv_std_detector_get_exposure_time:
            case qv_std_detector_set_gain:
            case qv_std_detector_read_gain:
            case qv_std_detector_set_temperature_set_point:
            case qv_std_detector_read_temperature_set_point:
            case qv_std_detector_status:
            case qv_std_detector_get_data_size:
            case qv_std_detector_get_result:
            case qv_std_detector_get_first_available_gain:
            case qv_std_detector_get_next_available_gain:
            case qv_std_detector_get_multiacq_delay:
            case qv_std_mcd_read_chip_info:
            case qv_std_mcd_define_acq_format:
            case qv_std_mcd_get_first_available_adc:
            case qv_std_mcd_get_next_available_adc:
            case qv_std_mcd_get_current_adc:
            case qv_std_mcd_set_multiacq_clean_count:
            case qv_std_mcd_get_multiacq_clean_count:
                return S_OK;
            default:
                return CQVBaseCCDCtrlr::SendCommandEx(cmd, in);
        }
    });
}

// Runs inside the start command's post step, so the caller waits here through the exposure and the
// transfer.
HRESULT CQVJetiCtrlr::ReadSpectrum() {
    const char* const function = "CQVJetiCtrlr::ReadSpectrum";
    // A result hands the object over: each measurement gets a new one.
    if (!m_area || !m_area->data) {
        if (HRESULT hr = CreateMasterObject(); FAILED(hr)) return hr;
    }
    const int32_t pixels = m_chipInfo.activeX;
    if (pixels < 1) {
        m_ErrHandler.Reset();
        m_ErrHandler.SetError(E_FAIL, "The spectrometer has not been identified");
        m_ErrHandler.AddFunctionName(function);
        m_ErrHandler.PostErrorInfo();
        return E_FAIL;
    }
    Variant pointer;
    // byref is the address of the object's own storage: filling `values` fills the object, and no
    // copy back follows.
    if (FAILED(m_area->data->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
    auto* values = static_cast<int32_t*>(pointer.byref);
    // Three exposures, in 64 bits and held to the stream's 32-bit range.
    m_Stream.SetTimeout(Variant(static_cast<int32_t>(
        std::clamp<int64_t>(3 * int64_t{m_exposureMs}, 1, std::numeric_limits<int32_t>::max()))));
    kestrola::com::SAFEARRAY* array = nullptr;
    // Cleared before the read, so that after a failed one the result command refuses instead of
    // handing out old or half-filled values.
    m_spectrumRead = false;
    // IsHardwarePresent lets at most 8388608 pixels through, so the byte count stays at or below
    // 16777216 and cannot overflow.
    const HRESULT hr = m_Stream.ReadBinaryArray(&array, 2 * pixels);
    if (SUCCEEDED(hr) && array) {
        m_spectrumRead = true;
        CQVByteReader spectrum(
            std::span<const uint8_t>(static_cast<const uint8_t*>(array->pvData), size_t(2 * pixels)),
            QVByteOrder::big);
        // The high byte comes first: 0x01 0x2C is stored as 300, and 0xFFFF as 65535.
        for (int32_t i = 0; i < pixels; ++i) values[i] = spectrum.U16();
    }
    // The array belongs to this method however the read ended, so it is destroyed before the
    // failure return below.
    if (array) kestrola::com::SafeArrayDestroy(array);
    // Restored after a failed read too. At 250 ms the spectrum was given 750 ms; at 0 ms the lower
    // bound made it 1 ms.
    m_Stream.SetTimeout(Variant(kIdleTimeoutMs));
    if (FAILED(hr)) return Fail(hr, "The spectrometer did not send its spectrum", function);
    return hr;
}

// The results object to fill travels in the input list. A second call without a new start in
// between is refused, as the first one has given the data object away.
HRESULT CQVJetiCtrlr::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    const char* const function = "CQVJetiCtrlr::ReadAndFillResultsObject";
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return Fail(E_POINTER, "No results object", function);
    // Each measurement is handed out once; the caller's results stay as they
    // are until there is one.
    // Nor is an object without a spectrum (none started, or its read failed).
    if (!m_area || !m_area->data || !m_spectrumRead)
        return Fail(E_FAIL, "No spectrum has been measured", function);
    results->Clear();
    m_area->data->put_Description(kestrola::com::BStr(u"AREA 1").get());
    results->AppendDataObject(m_area->data.get(), Variant(u"AREA 1"));
    m_area->data = nullptr;  // the next start makes a new one
    m_spectrumRead = false;
    return S_OK;
}

// The first switch clears the output and passes unlisted commands to the base. A new case in the
// second switch is reached only if the command is listed in the first as well.
HRESULT CQVJetiCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    const auto add = [out](Variant value, qvParamId id) {
        if (out) out->AddParameter(value, id);
    };
    switch (cmd) {
        case qv_std_get_firmware_version:
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_get_exposure_time:
        case qv_std_detector_start:
        case qv_std_detector_status:
        case qv_std_detector_get_data_size:
        case qv_std_detector_get_result:
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
        case qv_std_mcd_read_chip_info:
        case qv_std_mcd_get_first_available_adc:
        case qv_std_mcd_get_next_available_adc:
        case qv_std_init:
        case qv_std_set_shutter:
        case qv_std_detector_set_temperature_set_point:
        case qv_std_detector_read_temperature_set_point:
        case qv_std_detector_get_multiacq_delay:
        case qv_std_mcd_define_acq_format:
        case qv_std_mcd_define_area:
        case qv_std_mcd_get_current_adc:
        case qv_std_mcd_get_multiacq_clean_count:
            if (out) out->Clear();
            break;
        default:
            return CQVBaseCCDCtrlr::PostCommandEx(cmd, in, out);
    }
    // For a start this also avoids waiting three exposures for a spectrum that was not asked for.
    if ((cmd == qv_std_set_shutter || cmd == qv_std_detector_start) && FAILED(m_sendResult))
        return Fail(m_sendResult, "The command did not reach the spectrometer",
                    "CQVJetiCtrlr::SendCommandEx");
    switch (cmd) {
        case qv_std_get_firmware_version:
            add(Variant(m_strFirmwareVersion), qv_pid_firmware_version);
            return S_OK;
        case qv_std_detector_set_exposure_time: {
            // A time that is no number (a text, NaN, none) is refused: kept,
            // it would measure for 0 ms while the command answered success.
            Variant time;
            if (in) in->GetParameterById(qv_pid_integration_time, time.put());
            double asked = 0;
            if (time.isEmpty() || FAILED(time.toDouble(&asked)) || std::isnan(asked))
                return Fail(E_INVALIDARG, "The exposure time is not a number",
                            "CQVJetiCtrlr::PostCommandEx");
            // Nothing is sent for a new exposure; the next start carries it in its text.
            QVExposureMsOf(*this, in, &m_exposureMs);
            return S_OK;
        }
        case qv_std_detector_get_exposure_time:
            add(Variant(m_exposureMs), qv_pid_integration_time);
            return S_OK;
        case qv_std_detector_start:
            return ReadSpectrum();
        case qv_std_detector_status:
            // The start's post step returns once the spectrum is in or has failed, so there is no
            // busy time left to report.
            add(Variant(false), qv_pid_status);
            return S_OK;
        case qv_std_detector_get_data_size:
            add(Variant(m_chipInfo.activeX), qv_pid_ccd_total_data_points_plus1);
            // The size counts the two bytes a pixel takes on the line, not the four it takes in
            // the data object: 1024 pixels report 2048.
            add(Variant(m_chipInfo.activeX * 2), qv_pid_ccd_data_buf_size);
            return S_OK;
        case qv_std_detector_get_result:
            return ReadAndFillResultsObject(in, out);
        case qv_std_detector_get_first_available_gain:
            add(Variant(int32_t(0)), qv_pid_value_token);
            add(Variant(u"1X"), qv_pid_short_description);
            add(Variant(u"1X (Dummy)"), qv_pid_long_description);
            return S_OK;
        case qv_std_detector_get_next_available_gain:
            // The token -1 ends the list, so a caller that walks it finds the one entry with token
            // 0.
            add(Variant(int32_t(-1)), qv_pid_value_token);
            add(Variant(u"End Of List"), qv_pid_short_description);
            return S_OK;
        case qv_std_mcd_read_chip_info:
            AddChipInfoParameters(m_chipInfo, out);
            return S_OK;
        case qv_std_mcd_get_first_available_adc:
            add(Variant(int32_t(0)), qv_pid_value_token);
            add(Variant(u"16 Bit"), qv_pid_short_description);
            add(Variant(u"16 Bit ADC"), qv_pid_long_description);
            return S_OK;
        case qv_std_mcd_get_next_available_adc:
            add(Variant(int32_t(-1)), qv_pid_value_token);
            add(Variant(u"End Of List"), qv_pid_short_description);
            return S_OK;
        default:
            return S_OK;
    }
}
