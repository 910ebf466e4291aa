// The compact CCD board's test-pattern tables: the 36 files of a pattern
// folder, and the one-area test acquisition set up on them once they are
// downloaded.

#include "hardware/QVHardware/diagnostics/one_area_acquisition.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/com_error.h"

using kestrola::com::Variant;

void CQVCompactCCDCtrlr::BuildTestTableList(const std::string& folder) {
    ListTestTables(folder, 3);
}

int32_t CQVCompactCCDCtrlr::LoadTestTable(int32_t adc, int32_t columns, int32_t rows, const std::string& folder) {
    auto add = [this](qvParamId id, Variant value) { m_pCmdIn->AddParameter(value, id); };
    SelectBoardDevice();
    DownloadTestTables(folder);
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    add(qv_pid_device_number, Variant(int32_t(0)));
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info);
    qvboardtests::DescribeTestChip(m_chipInfo, columns, rows, rows, columns + 16);
    std::vector<uint8_t> record = ChipRecordBytes();
    VendorWrite(kCommandRequest, 0, 0x1C, record.data(), static_cast<uint32_t>(record.size()));
    // The read that follows asks the board again: the area is the chip the
    // board now reports, not the record kept here.
    m_chipInfoLoaded = false;
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    add(qv_pid_device_number, Variant(int32_t(0)));
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info);
    auto output = [this](qvParamId id) {
        Variant value;
        m_pCmdOut->GetParameterById(id, value.put());
        return value;
    };
    int32_t x = columns, y = rows;
    VariantValueToLong(output(qv_pid_ccd_activeX_pixels), &x);
    VariantValueToLong(output(qv_pid_ccd_activeY_pixels), &y);
    m_pCmdIn->Clear();
    RunLocal(qv_std_init);
    RunLocal(qv_std_detector_select_adc,
             {{qv_pid_device_number, Variant(int32_t(0))}, {qv_pid_detector_adc, Variant(adc)}});
    qvboardtests::DefineOneAreaAcquisition(*this, m_pCmdIn.get(), m_pCmdOut.get(), 1, x, y,
                                           qvboardtests::CommandListBetween::emptied);
    ArmTestPatternReadout();
    RunLocal(qv_std_detector_set_multiacq_count, {{qv_pid_parameter_value, Variant(int32_t(1))}});
    RunLocal(qv_std_detector_ready_for_acquisition);
    SelectFixtureDevice();
    return 1;
}
