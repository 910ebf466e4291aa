#include "hardware/QVHardware/usb_ccd/pda_high_speed_controller.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "platform/os/clock.h"
#include "platform/com/safe_array.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr uint8_t kSpecific = 0xB4;
constexpr int32_t kMaxCorrections = 100000;

std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

CQVUSBPDAHighSpeedCtrl::CQVUSBPDAHighSpeedCtrl(const qvstream& stream) : CQVUSBPDACtrlr(stream) {
    m_bulkInEndpoint = 0x82;
    m_bytesPerDataPoint = 2;
}

CQVUSBPDAHighSpeedCtrl::~CQVUSBPDAHighSpeedCtrl() = default;

std::string CQVUSBPDAHighSpeedCtrl::FitText3(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5e", value);
    std::string s(text);
    const size_t e = s.find('e');
    if (e != std::string::npos && s.size() - e == 4) s.insert(e + 2, 1, '0');
    return s;
}

int32_t CQVUSBPDAHighSpeedCtrl::BuildOperatingModeList() {
    CQVControllerBase::BuildOperatingModeList();
    auto mode = std::make_unique<CQVOperatingModeInfo>();
    mode->id = 1;
    mode->name = u"HW Time Based";
    mode->value = Variant(false);
    AppendOperatingMode(1, std::move(mode));
    return 0;
}

int32_t CQVUSBPDAHighSpeedCtrl::GetLeadingDarkPixels() {
    VendorReadReply(kCommand, 0, 42);
    return m_reply[0];
}

int32_t CQVUSBPDAHighSpeedCtrl::GetTrailingDarkPixels() {
    VendorReadReply(kCommand, 0, 43);
    return m_reply[0];
}

void CQVUSBPDAHighSpeedCtrl::Initialize() {
    VendorReadReply(kCommand, 0, 32);
    m_chipInfo.horizontalSpacing = ReplyWord() / 100;
    BuildOperatingModeList();
    m_leadingDark = GetLeadingDarkPixels();
    m_trailingDark = GetTrailingDarkPixels();
    m_chipInfo.activeX = std::max(0, m_chipInfo.activeX - m_leadingDark - m_trailingDark);
    m_chipInfo.serialBefore = m_leadingDark;
    m_chipInfo.serialAfter = m_trailingDark;

    // Counted from 1, as the detector's linearizer reads them.
    kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_R4, 1, 5);
    if (array) {
        auto* values = static_cast<float*>(array->pvData);
        for (uint16_t i = 0; i < 5; ++i) {
            VendorReadReply(kCommand, i, 11);
            m_reply.back() = 0;
            values[i] = static_cast<float>(std::strtod(reinterpret_cast<const char*>(m_reply.data()), nullptr));
        }
        m_fitCoefficients = Variant::adoptArray(array, VT_R4);
    }
    ComPtr<IQVSystemReqd> detector =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, -1));
    if (detector)
        detector->SetDeviceConfigProperty(qvDevConfigFitParameters, m_fitCoefficients,
                                          Variant::missing(), Variant::missing(), Variant::missing());

    // The board's pixel corrections: the header, then pairs up to (0, 0).
    m_badPixelLineCount = 0;
    VendorReadReply(kCommand, 0, 122);
    CQVByteReader header(m_reply, QVByteOrder::little);
    m_badPixelMode = header.U16();
    m_badPixelValue = header.U16();
    m_badPixels.clear();
    VendorReadReply(kCommand, 0, 124);
    for (;;) {
        CQVByteReader pair(m_reply, QVByteOrder::little);
        const uint16_t x = pair.U16(), y = pair.U16();
        if ((x == 0 && y == 0) || m_badPixelLineCount >= kMaxCorrections) break;
        m_badPixels.emplace_back(x, y);
        ++m_badPixelLineCount;
        VendorReadReply(kCommand, 0, 125);
    }

    VendorReadReply(kCommand, 0, 3);
    m_reply.back() = 0;
    m_strFirmwareVersion = wide(reinterpret_cast<const char*>(m_reply.data()));
    m_dFirmwareVersion = 0;
    VendorReadReply(kCommand, 0, 4);
    SetSerialNumber(wide(std::to_string(ReplyWord())));
}

bool CQVUSBPDAHighSpeedCtrl::ConvertTime(IQVParameterList* in, double value, bool toMicroseconds,
                                         double* result) {
    ComPtr<IQVSystemReqd> device = GetSystemDevice();
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                 Variant(QVParamLong(in, qv_pid_device_number)), qvDevTypeMCD);
    qvUnits units{};
    Variant ignored;
    if (!device || !converter || FAILED(device->GetDefaultUnits(qvutTime, &units, ignored.put())))
        return false;
    Variant converted;
    const qvUnits from = toMicroseconds ? units : qvuMicroseconds;
    const qvUnits to = toMicroseconds ? qvuMicroseconds : units;
    return SUCCEEDED(converter->Convert(Variant(value), from, to, converted.put())) &&
           SUCCEEDED(converted.toDouble(result));
}

HRESULT CQVUSBPDAHighSpeedCtrl::Start(IQVParameterList* in) {
    Variant flag;
    bool open = true;
    if (in && SUCCEEDED(in->GetParameterById(qv_pid_shutter_flag, flag.put())) && !flag.isEmpty())
        open = QVParamFlag(in, qv_pid_shutter_flag);
    CQVSmartScanState& scan = m_smartScan;
    if (!scan.CanAskHardware()) {
        if (!open) scan.m_doingDark = true;
        return S_OK;
    }
    if (scan.m_acquisitionCount >= 2) {
        const int32_t count = scan.m_acquisitionCount;
        scan.m_doingDark = !open;
        m_pCmdIn->Clear();
        m_pCmdOut->Clear();
        m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
        m_pCmdIn->AddParameter(Variant(open ? count : int32_t(1)), qv_pid_parameter_value);
        ExecuteCommandExLocal(qv_std_detector_set_multiacq_count, m_pCmdIn.get(), m_pCmdOut.get());
        scan.m_acquisitionCount = count;
        m_pCmdIn->Clear();
        m_pCmdOut->Clear();
        ExecuteCommandExLocal(qv_std_detector_ready_for_acquisition, m_pCmdIn.get(), m_pCmdOut.get());
        if (open) scan.m_active = 1;
    }
    VendorReadReply(kCommand, open ? 1 : 0, 47);
    return S_OK;
}

HRESULT CQVUSBPDAHighSpeedCtrl::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_set_exposure_time: {
            Variant time;
            if (in) in->GetParameterById(qv_pid_integration_time, time.put());
            double value = 0, us = 0;
            time.toDouble(&value);
            if (!ConvertTime(in, value, true, &us)) return S_OK;
            CQVByteWriter data(QVByteOrder::little);
            data.I32(kestrola::hw::TruncInt32(us));
            VendorWrite(kCommand, 0, 40, data.Bytes().data(), 4);
            return S_OK;
        }
        case qv_std_detector_get_exposure_time:
            VendorReadReply(kCommand, 0, 41);
            return S_OK;
        case qv_std_detector_start:
            return Start(in);
        case qv_std_detector_status:
            if (!FramesPending()) VendorReadReply(kCommand, 0, 2);
            return S_OK;
        case qv_std_detector_get_data_size:
            VendorReadReply(kCommand, 0, 46);
            return S_OK;
        case qv_std_detector_get_result:
            if (!FramesPending()) VendorReadReply(kReadOut, 0, 0);
            return S_OK;
        case qv_std_detector_ready_for_acquisition: {
            ReplicateAreas();
            const size_t row = size_t(std::max(0, m_rowLength + m_leadingDark + m_trailingDark));
            m_data.assign(row * 2 * size_t(std::max(1, m_smartScan.m_acquisitionCount)) + kShortPacket, 0);
            return S_OK;
        }
        case qv_std_detector_set_multiacq_count: {
            if (!m_smartScan.CanAskHardware()) return S_OK;
            int32_t count = QVParamLong(in, qv_pid_parameter_value);
            if (GetLocalOperatingMode(1) && !OperatingModeFlag(1)) count = 1;
            // The board takes the count as one 16-bit word: a count it
            // cannot carry would leave board and frame buffer disagreeing.
            if (count < 0 || count > 0xFFFF)
                return Fail(E_INVALIDARG,
                            "The multi-acquisition count lies outside 0 to 65535, the board's range",
                            "CQVUSBPDAHighSpeedCtrl::SendCommandEx");
            {
                auto asked = kestrola::com::makeObject<CQVParameterList>();
                auto answer = kestrola::com::makeObject<CQVParameterList>();
                asked->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
                ExecuteCommandExLocal(qv_std_detector_get_multiacq_count, asked.get(), answer.get());
            }
            VendorWrite(kCommand, static_cast<uint16_t>(count), 44);
            m_smartScan.m_acquisitionCount = count;
            return S_OK;
        }
        case qv_std_detector_get_multiacq_count:
            VendorReadReply(kCommand, 0, 45);
            return S_OK;
        case qv_std_mcd_define_acq_format:
            ClearAreas();
            m_smartScan.m_acquisitionCount = 1;
            return S_OK;
        case qv_std_get_first_controller_specific_parameter:
            VendorReadReply(kSpecific, 0, 1);
            return S_OK;
        case qv_std_get_next_controller_specific_parameter:
            VendorReadReply(kSpecific, 0, 2);
            return S_OK;
        case qv_std_get_controller_specific_parameter:
            VendorReadReply(kSpecific, static_cast<uint16_t>(QVParamLong(in, qv_pid_value_token)), 3);
            return S_OK;
        case qv_std_set_controller_specific_parameter: {
            Variant raw;
            if (in) in->GetParameterById(qv_pid_parameter_value, raw.put());
            double value = 0;
            raw.toDouble(&value);
            CQVByteWriter data(QVByteOrder::little);
            // Read as a float and rounded, held at the 32-bit ends (a
            // plain conversion of 1e12 wrapped).
            const bool asFloat = std::isfinite(value) && std::fabs(value) <= FLT_MAX;
            const double rounded = std::round(asFloat ? double(static_cast<float>(value)) : value);
            data.I32(kestrola::hw::TruncInt32(rounded));
            VendorWrite(kSpecific, static_cast<uint16_t>(QVParamLong(in, qv_pid_value_token)), 4,
                        data.Bytes().data(), 4);
            return S_OK;
        }
        case qv_std_detector_ccd_set_fit_parameters:
            return SendFitCoefficients(in);
        default:
            return CQVUSBPDACtrlr::SendCommandEx(cmd, in);
    }
}

// Every coefficient is read before the first goes out: an element that is no
// number leaves the board's coefficients as they were (a 0 sent for it would
// overwrite a calibration).
HRESULT CQVUSBPDAHighSpeedCtrl::SendFitCoefficients(IQVParameterList* in) {
    Variant value;
    if (in) in->GetParameterById(qv_pid_parameter_value, value.put());
    if (!(value.vt & VT_ARRAY) || !value.parray) return S_OK;
    const uint64_t count = kestrola::com::safeArrayElementCount(value.parray);
    if (count > 5) return S_OK;
    std::vector<double> coefficients(count, 0.0);
    for (uint64_t i = 0; i < count; ++i)
        if (FAILED(kestrola::com::safeArrayElementAsDouble(value.parray, i, &coefficients[i])))
            return Fail(DISP_E_TYPEMISMATCH, "A fit coefficient is no number",
                        "CQVUSBPDAHighSpeedCtrl::SendCommandEx");
    for (size_t i = 0; i < coefficients.size(); ++i) {
        const std::string text = FitText3(coefficients[i]);
        VendorWrite(kCommand, static_cast<uint16_t>(i), 10,
                    reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    }
    return S_OK;
}

HRESULT CQVUSBPDAHighSpeedCtrl::ReadFrames(size_t bytes, const char* function) {
    if (m_data.size() < bytes + kShortPacket)
        return Fail(E_FAIL, "No acquisition buffer: ready for acquisition did not run", function);
    const uint32_t granule = static_cast<uint32_t>(m_reply[0] << 8 | m_reply[1]);
    uint8_t pipe[4] = {m_pipe, 0, 0, 0};
    m_lastReads.clear();
    size_t remaining = bytes, at = 0;
    while (remaining > 0) {
        uint32_t size;
        if (remaining < kShortPacket) {
            size = kShortPacket;  // the spare takes the board's short packet
        } else if (remaining < m_readChunk) {
            size = static_cast<uint32_t>(remaining);
        } else {
            size = granule ? m_readChunk / granule * granule : 0;
            if (size == 0) return Fail(E_FAIL, "The board gave no transfer granule", function);
        }
        const uint32_t got = DriverRequest(m_pPort.get(), kestrola::hw::kEzBulkRead, pipe,
                                           sizeof pipe, m_data.data() + at, size);
        m_lastReads.push_back(size);
        if (got < std::min<size_t>(size, remaining))
            return Fail(E_FAIL, "The board sent an incomplete frame", function);
        at += size;
        remaining -= std::min<size_t>(size, remaining);
    }
    return S_OK;
}

HRESULT CQVUSBPDAHighSpeedCtrl::DecodeFrames(const uint8_t* bytes, size_t count, int32_t frames) {
    CQVByteReader points(std::span<const uint8_t>(bytes, count), QVByteOrder::big);
    const size_t available = count / 2;
    const size_t leading = size_t(m_leadingDark), trailing = size_t(m_trailingDark);
    const size_t extra = size_t(std::max(0, m_rowSuffixCount));
    // Points go into the areas as the board sent them: this board's frames
    // are not divided by the family's on-board sum divisor, which only the
    // single-spectrum read-out of the slower boards applies.
    size_t offset = 0;
    for (int32_t f = 1; f <= frames; ++f) {
        for (auto& [number, record] : m_areas[f]) {
            CQVAreaInfo& area = *record;
            const int32_t columns = area.Columns(), rows = area.Rows();
            if (!area.data || columns < 1 || rows < 1) return E_FAIL;
            Variant pointer;
            if (FAILED(area.data->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
            area.data->SetPropertyValue(qvDIPFlippedX, Variant(false));
            auto* values = static_cast<int32_t*>(pointer.byref);
            for (int32_t r = 0; r < rows; ++r) {
                const size_t first = offset + leading + size_t(r) * (size_t(columns) + extra);
                if (first + size_t(columns) > available) return E_FAIL;
                points.Seek(2 * first);
                int32_t* row = values + size_t(r) * size_t(columns);
                points.U16Run(size_t(columns), [&](uint16_t point) { *row++ = point; });
            }
            offset += size_t(rows) * (leading + size_t(columns)) + trailing;
        }
    }
    return S_OK;
}

void CQVUSBPDAHighSpeedCtrl::HandOut(int32_t frame, IQVResultsProvider* results) {
    for (auto& [number, record] : m_areas[frame]) {
        if (!record->data) continue;
        const std::u16string name = QVAreaResultName(static_cast<int32_t>(number), frame);
        record->data->put_Description(kestrola::com::BStr(name).get());
        results->AppendDataObject(record->data.get(), Variant(name));
    }
}

HRESULT CQVUSBPDAHighSpeedCtrl::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    const char* const function = "CQVUSBPDAHighSpeedCtrl::ReadAndFillResultsObject";
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return Fail(E_POINTER, "No results object", function);
    results->Clear();
    CQVSmartScanState& scan = m_smartScan;
    if (scan.m_active && scan.m_doingDark && scan.m_darkResults) {
        ReplayDarkResults(results.get());
        return S_OK;
    }
    if (FramesPending() && !scan.m_doingDark) {
        const int32_t k = ++scan.m_lastAcqReturned;
        HandOut(k, results.get());
        if (k == scan.m_acquisitionCount) {
            // The series ends; its settings (the count among them) stay for
            // the next one.
            if (auto ref = scan.m_referenceSums.find(k); ref != scan.m_referenceSums.end())
                scan.SetPendingReference(ref->second);
            scan.ClearActive();
            m_multiAcqEnd = kestrola::os::tickCount();
            ShowMultiAcqTiming();
        }
        return S_OK;
    }
    const int32_t frames = scan.m_doingDark ? 1 : std::max(1, scan.m_acquisitionCount);
    size_t bytes = size_t(std::max(0, m_rowLength + m_leadingDark + m_trailingDark)) * 2;
    if (scan.m_active) bytes *= size_t(scan.m_acquisitionCount);
    if (HRESULT hr = ReadFrames(bytes, function); FAILED(hr)) return hr;
    SetProcessingStartTime();
    if (FAILED(DecodeFrames(m_data.data(), bytes, frames)))
        return Fail(E_FAIL, "The frames do not hold the defined areas", function);
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqRead = frames;
    CorrectBadPixels();
    HandOut(1, results.get());
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqReturned = 1;
    SetProcessingEndTime();
    EndDarkAcquisition(results.get(), scan.m_acquisitionCount > 1);
    return S_OK;
}

HRESULT CQVUSBPDAHighSpeedCtrl::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                              IQVParameterList* out) {
    const auto add = [out](Variant value, qvParamId id) {
        if (out) out->AddParameter(value, id);
    };
    switch (cmd) {
        case qv_std_init:
            if (out) out->Clear();
            Initialize();
            return S_OK;
        case qv_std_detector_get_exposure_time: {
            if (out) out->Clear();
            double value = 0;
            if (ConvertTime(in, m_reply[0], false, &value)) add(Variant(value), qv_pid_parameter_value);
            return S_OK;
        }
        case qv_std_detector_status:
            if (out) out->Clear();
            add(Variant(!FramesPending() && m_reply[0] != 0), qv_pid_status);
            return S_OK;
        case qv_std_detector_get_data_size:
            if (out) out->Clear();
            m_rowLength = m_chipInfo.activeX;
            add(Variant(m_chipInfo.activeX), qv_pid_ccd_total_data_points_plus1);
            return S_OK;
        case qv_std_detector_get_result:
            return ReadAndFillResultsObject(in, out);
        case qv_std_detector_get_multiacq_count:
            if (out) out->Clear();
            add(Variant(int32_t(ReplyWord())), qv_pid_parameter_value);
            return S_OK;
        case qv_std_get_first_controller_specific_parameter:
        case qv_std_get_next_controller_specific_parameter: {
            if (out) out->Clear();
            CQVByteReader r(m_reply, QVByteOrder::little);
            const uint16_t token = r.U16();
            r.Seek(6);
            const int32_t value = r.I32();
            m_reply.back() = 0;
            add(Variant(value), qv_pid_parameter_value);
            add(Variant(int32_t(token)), qv_pid_value_token);
            add(Variant(wide(reinterpret_cast<const char*>(m_reply.data() + 10))), qv_pid_short_description);
            return S_OK;
        }
        case qv_std_get_controller_specific_parameter: {
            if (out) out->Clear();
            CQVByteReader r(m_reply, QVByteOrder::little);
            const int32_t value = r.I32(), last = r.I32();
            add(Variant(wide(std::to_string(value))), qv_pid_parameter_value);
            add(Variant(wide(std::to_string(last))), qv_pid_parameter_last_set_value);
            return S_OK;
        }
        default:
            return CQVUSBPDACtrlr::PostCommandEx(cmd, in, out);
    }
}
