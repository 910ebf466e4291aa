// The compact board's FPGA address wrap: the board made a 256 x 256 test
// chip whose FPGA counts addresses, its frame read back in 256 chunks of
// 256 32-bit values, each chunk checked for consecutive addresses.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/diagnostics/one_area_acquisition.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"

using kestrola::com::Variant;

namespace {

// Report lines of at most 159 characters.
constexpr auto format = qvboardtests::text<160>;

// "Pass Count <passes>, Last Address Wrapped 0x<address>" into `line`,
// whose storage is kept from pass to pass: what "%u" and "0x%x" give. Built
// in a buffer of its own and stored in one go.
void PassLine(std::string& line, unsigned passes, unsigned address) {
    static constexpr std::string_view kCount = "Pass Count ", kWrapped = ", Last Address Wrapped 0x";
    char text[64];
    char* const end = text + sizeof text;
    char* at = std::copy(kCount.begin(), kCount.end(), text);
    at = std::to_chars(at, end, passes).ptr;
    at = std::copy(kWrapped.begin(), kWrapped.end(), at);
    at = std::to_chars(at, end, address, 16).ptr;
    line.assign(text, at);
}

}  // namespace

HRESULT CQVCompactCCDCtrlr::TestFPGAWrap() {
    SelectBoardDevice();
    return RunFPGAWrap(true);
}

HRESULT CQVNoctane::TestFPGAWrap() {
    const HRESULT connected = ConnectBoardUnderTest();
    if (connected != S_OK) return connected;
    const HRESULT result = RunFPGAWrap(false);
    // The USB CCD board's memory and program reloaded (its EEPROM 0x56).
    if (m_boardId == 7) ReloadBoardFirmware(0x56, 0, 0xFFFF);
    return result;
}

void CQVNoctane::TryVendorRequest(uint8_t direction, uint8_t code, uint16_t value, uint16_t index,
                                  uint8_t* data, uint32_t length) {
    try {
        VendorRequest(m_pPort.get(), direction, code, value, index, data, length);
    } catch (const _com_error&) {
    }
}

int32_t CQVNoctane::DiagnosticOutputLong(qvParamId id) {
    Variant v;
    m_pCmdOut->GetParameterById(id, v.put());
    return SUCCEEDED(v.changeType(VT_I4)) ? v.lVal : 0;
}

void CQVNoctane::DescribeWrapChip(bool testChipType, int32_t* x, int32_t* y) {
    IQVParameterList* in = m_pCmdIn.get();
    IQVParameterList* out = m_pCmdOut.get();
    in->Clear();
    out->Clear();
    in->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info, in, out);
    if (testChipType) m_chipInfo.chipType = 151;
    m_chipInfo.activeX = 256;
    m_chipInfo.activeY = 256;
    std::vector<uint8_t> record = ChipRecordBytes();
    TryVendorRequest(0, kCommandRequest, 0, 0x1C, record.data(),
                     static_cast<uint32_t>(record.size()));
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info, in, out);
    *x = DiagnosticOutputLong(qv_pid_ccd_activeX_pixels);
    *y = DiagnosticOutputLong(qv_pid_ccd_activeY_pixels);
}

HRESULT CQVNoctane::RunFPGAWrap(bool compact) {
    ReportTaggedText(compact ? "FPGA WRAP Tests" : "FPGA WRAP Test");
    IQVParameterList* in = m_pCmdIn.get();
    IQVParameterList* out = m_pCmdOut.get();
    // The preparation's commands and requests may fail: the read-out tells.
    int32_t activeX = 0, activeY = 0;
    DescribeWrapChip(true, &activeX, &activeY);
    ExecuteDiagnosticCommand(qv_std_init, in, out);
    qvboardtests::DefineOneAreaAcquisition(*this, in, out, 0, activeX, activeY,
                                           qvboardtests::CommandListBetween::kept);
    if (compact) {
        try {
            m_board.VendorRequest(0, kCommandRequest, 9, 0, nullptr, 0);
        } catch (const _com_error&) {
        }
    }
    TryVendorRequest(0, kCommandRequest, 0, 9, nullptr, 0);
    if (compact) {
        uint8_t zeros[2] = {0, 0};
        TryVendorRequest(0, kCommandRequest, 0x7F, 0x49, zeros, 2);
    } else {
        // The first ADC counts whatever its token; then every next one up to
        // the end of the board's list (-1), at most 64 in all.
        ExecuteDiagnosticCommand(qv_std_mcd_get_current_adc, in, out);
        ExecuteDiagnosticCommand(qv_std_mcd_get_first_available_adc, in, out);
        float count = 0;
        do {
            ++count;
            out->Clear();
            ExecuteDiagnosticCommand(qv_std_mcd_get_next_available_adc, in, out);
        } while (int16_t(DiagnosticOutputLong(qv_pid_value_token)) != -1 && count < 64);
        uint8_t bytes[4];
        std::memcpy(bytes, &count, 4);
        TryVendorRequest(0, kParameterRequest, 0xC9, 4, bytes, 4);
    }
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition, in, out);
    uint8_t unused[2] = {0, 0};
    TryVendorRequest(1, 0xB2, 1, 0x15, unused, 2);
    ExecuteDiagnosticCommand(qv_std_detector_start, in, out);
    ExecuteDiagnosticCommand(qv_std_detector_status, in, out);
    out->AddParameter(Variant(false), qv_pid_parameter_value);
    ReadStateFiles({});

    // The read-out: 256 passes of one diagnostic result each, whose first
    // 256 values must be consecutive addresses.
    HRESULT result = S_OK;
    uint32_t address = 0;
    uint16_t passes = 0;
    std::string line;
    std::vector<uint32_t> values(256, 0);
    while (address < 0x10000) {
        in->Clear();
        out->Clear();
        SetReadSize(1024);
        // Values the result does not hold count as 0.
        std::fill(values.begin(), values.end(), 0u);
        bool silent = false;
        if (m_diagnosticResults) {
            in->AddParameter(Variant(static_cast<kestrola::com::IDispatch*>(m_diagnosticResults.get())),
                             qv_pid_detector_result);
            ExecuteDiagnosticCommand(qv_std_detector_get_result, in, out);
            silent = m_bDiagnosticReadFailed;
            kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVDataObject> object;
            kestrola::com::ComPtr<IQVDataProvider> provider;
            if (SUCCEEDED(m_diagnosticResults->GetFirstDataObject(object.put())) && object)
                object->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put()));
            int32_t dims = 0, d0 = 0, d1 = 1;
            Variant pointer;
            if (provider && SUCCEEDED(provider->GetDataPtr(pointer.put())) && pointer.byref) {
                object->get_NumberOfDimensions(&dims);
                object->GetDimension(1, &d0);
                if (dims > 1) object->GetDimension(2, &d1);
                const size_t n = std::min<size_t>(256, size_t(std::max(0, d0)) * size_t(std::max(0, d1)));
                const auto* data = static_cast<const int32_t*>(pointer.byref);
                for (size_t i = 0; i < n; ++i) values[i] = static_cast<uint32_t>(data[i]);
            }
            m_diagnosticResults->Clear();
        }
        const uint16_t first = static_cast<uint16_t>(values[0]);
        ++passes;
        Pause(10);
        PassLine(line, passes, address);
        ReportTestResult("", line, 0, passes == 1 ? 1 : 0);
        if (silent) {
            // No chunk came: what the result holds is the chunk before, which
            // proves nothing of this one.
            ReportTestLine("", format("!! Read Error !! Pass %u: no data from the board", unsigned(passes)));
            result = E_FAIL;
            address += 256;
            continue;
        }
        uint16_t expected = first;
        int32_t mismatches = 0;
        for (int32_t i = 0; i < 256; ++i, ++address, ++expected) {
            const uint32_t v = values[size_t(i)];
            if (v == expected) continue;
            if (mismatches >= 10) continue;
            ++mismatches;
            ReportTestLine("", format("!! Wrap Error !! Result Index %i Expected Address %#x, Actual Address %#x", i,
                                      unsigned(expected), unsigned(v)));
            result = E_FAIL;
        }
    }
    ReportText(format("Last Address Wrapped 0x%x", address - 1));
    return result;
}
