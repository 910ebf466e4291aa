// Test-pattern acquisitions: the board is told that a synthetic test chip is
// attached, whose pixels come from the test-pattern tables of a folder, and
// is left ready to acquire one full-chip area at 10 ms.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "hardware/QVHardware/diagnostics/one_area_acquisition.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"

using kestrola::com::Variant;

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int32_t CQVNoctane::LoadTestPatternTables(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = lowered(entry.path().filename().string());
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".st") == 0)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    int32_t loaded = 0;
    for (const auto& file : files) {
        int32_t block = 0;
        std::vector<uint32_t> words;
        std::string why;
        if (!ReadTableFile(file.string(), &block, &words, &why)) {
            m_Logger.Log(3400, "%s\n", why.c_str());
            continue;
        }
        const std::string path = file.string();
        const int32_t number = path.size() >= 7 ? std::atoi(path.c_str() + path.size() - 7) : 0;
        CQVByteWriter data(QVByteOrder::little);
        for (uint32_t word : words) data.U32(word);
        const std::vector<uint8_t> bytes = data.Bytes();
        VendorWrite(kTableRequest, static_cast<uint16_t>(number * 16 + block), 1, bytes.data(),
                    static_cast<uint32_t>(bytes.size()));
        ++loaded;
    }
    return loaded;
}

HRESULT CQVNoctane::ExecuteDiagnosticCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                             IQVParameterList* out) {
    // A command that fails inside the controller leaves the next steps to
    // run; a raw transfer the port rejects is not this layer's to hide.
    try {
        ExecuteCommandExLocal(cmd, in ? in : m_pCmdIn.get(), out ? out : m_pCmdOut.get());
    } catch (const _com_error& error) {
        m_Logger.Log(3400, "Diagnostic command %d failed: %#x\n", int(cmd), unsigned(error.Error()));
    }
    return S_OK;
}

int32_t CQVNoctane::PrepareTestPatternAcquisition(int32_t adc, int32_t activeX, int32_t activeY,
                                                  const std::string& tableFolder) {
    auto add = [this](qvParamId id, Variant value) { m_pCmdIn->AddParameter(value, id); };
    LoadTestPatternTables(tableFolder);
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    add(qv_pid_device_number, Variant(int32_t(0)));
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info);
    qvboardtests::DescribeTestChip(m_chipInfo, activeX, activeY, activeX + 8, activeY + 8);
    std::vector<uint8_t> record = ChipRecordBytes();
    VendorWrite(kCommandRequest, 0, 28, record.data(), static_cast<uint32_t>(record.size()));
    m_pCmdOut->Clear();
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info);
    int32_t x = activeX, y = activeY;
    VariantValueToLong(LocalOutput(qv_pid_ccd_activeX_pixels), &x);
    VariantValueToLong(LocalOutput(qv_pid_ccd_activeY_pixels), &y);
    ExecuteDiagnosticCommand(qv_std_init);
    add(qv_pid_device_number, Variant(int32_t(0)));
    add(qv_pid_detector_adc, Variant(adc));
    ExecuteDiagnosticCommand(qv_std_detector_select_adc);
    qvboardtests::DefineOneAreaAcquisition(*this, m_pCmdIn.get(), m_pCmdOut.get(), 1, x, y,
                                           qvboardtests::CommandListBetween::kept);
    ReadCommand(91);
    ReadCommand(101);
    const uint8_t one[2] = {0x01, 0x00}, two[2] = {0x02, 0x00}, zeros[4] = {0, 0, 0, 0};
    VendorWrite(kCommandRequest, 0, 39, one, 2);
    VendorWrite(kCommandRequest, 0, 39, two, 2);
    VendorWrite(kCommandRequest, 1, 23, zeros, 4);
    VendorWrite(kCommandRequest, 2, 23, zeros, 4);
    VendorWrite(kCommandRequest, 1, 33);
    VendorWrite(kCommandRequest, 1, 15);
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition);
    m_pCmdOut->AddParameter(Variant(false), qv_pid_parameter_value);
    ReadStateFiles({});
    add(qv_pid_parameter_value, Variant(int32_t(1)));
    ExecuteDiagnosticCommand(qv_std_detector_set_multiacq_count);
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition);
    return 1;
}

bool CQVNoctane::AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest,
                                             int32_t* largest, int32_t* onCounts,
                                             int32_t* offCounts) {
    using namespace QVSYSTEMLIBLib;
    *mean = 0;
    *deviation = 0;
    if (!m_diagnosticResults) return false;
    m_diagnosticResults->Clear();
    // Lists of its own: the commands use the controller's shared ones inside.
    auto in = kestrola::com::makeObject<CQVParameterList>();
    auto out = kestrola::com::makeObject<CQVParameterList>();
    ExecuteDiagnosticCommand(qv_std_detector_get_data_size, in.get(), out.get());
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition, in.get(), out.get());
    in->AddParameter(Variant(true), qv_pid_shutter_flag);
    ExecuteDiagnosticCommand(qv_std_detector_start, in.get(), out.get());
    in->Clear();
    in->AddParameter(Variant(static_cast<kestrola::com::IDispatch*>(m_diagnosticResults.get())),
                     qv_pid_detector_result);
    ExecuteDiagnosticCommand(qv_std_detector_get_result, in.get(), out.get());
    kestrola::com::ComPtr<IQVDataObject> object;
    if (FAILED(m_diagnosticResults->GetFirstDataObject(object.put())) || !object) return false;
    kestrola::com::ComPtr<IQVDataProvider> provider;
    object->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put()));
    int32_t dims = 0, d0 = 0, d1 = 1;
    object->get_NumberOfDimensions(&dims);
    object->GetDimension(1, &d0);
    if (dims > 1) object->GetDimension(2, &d1);
    Variant pointer;
    if (!provider || FAILED(provider->GetDataPtr(pointer.put())) || !pointer.byref) return false;
    const auto* data = static_cast<const int32_t*>(pointer.byref);
    const size_t n = size_t(std::max(0, d0)) * size_t(std::max(0, d1));
    if (n == 0) return false;
    double sum = 0, squares = 0;
    int32_t low = data[0], high = data[0];
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = data[i];
        sum += v;
        squares += double(v) * v;
        low = std::min(low, v);
        high = std::max(high, v);
        if (onCounts && offCounts)
            for (int bit = 0; bit < 16; ++bit) ++((v >> bit) & 1 ? onCounts : offCounts)[bit];
    }
    *mean = sum / double(n);
    *deviation = n > 1 ? std::sqrt(std::max(0.0, (squares - sum * sum / double(n)) / double(n - 1))) : 0;
    if (smallest) *smallest = low;
    if (largest) *largest = high;
    return true;
}
