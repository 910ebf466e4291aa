// Test-pattern acquisitions: the board is told that a synthetic test chip is
// attached, whose pixels come from the test-pattern tables of a folder, and
// is left ready to acquire one full-chip area at 10 ms.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVHardware/diagnostics/one_area_acquisition.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/truncated_int.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;

namespace {

double listDouble(IQVParameterList* in, qvParamId id) {
    Variant v;
    if (in) in->GetParameterById(id, v.put());
    double d = 0;
    v.toDouble(&d);
    return d;
}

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
    for (const auto& file : files)
        if (DownloadTableFile(file.string())) ++loaded;
    return loaded;
}

void CQVNoctane::ListTestTables(const std::string& folder, int32_t numbers) {
    static constexpr const char* kPrefixes[] = {"bcon", "econ", "eofr", "nidl", "parb", "pard",
                                                "pars", "serc", "sert", "sidl", "spix", "spxn"};
    m_tableFiles.clear();
    for (const char* prefix : kPrefixes)
        for (int32_t number = 1; number <= numbers; ++number) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%04d.st", prefix, static_cast<int>(number));
            m_tableFiles.push_back(folder + name);
        }
}

void CQVNoctane::BuildTestTableList(const std::string& folder) {
    ListTestTables(folder, 2);
}

int32_t CQVNoctane::DownloadTestTables(const std::string& folder) {
    constexpr uint16_t kLoadTables = 0x74;  // the board's table-download switch
    const uint8_t all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    VendorWrite(kParameterRequest, kLoadTables, 4, all, 4);
    if (BoardParameter(kLoadTables) == 0) return 1;
    BuildTestTableList(folder);
    for (const std::string& path : m_tableFiles) DownloadTableFile(path);
    SetBoardParameter(kLoadTables, 0);
    return 1;
}

bool CQVNoctane::DownloadTableFile(const std::string& path) {
    int32_t block = 0;
    std::vector<uint32_t> words;
    std::string why;
    if (!ReadTableFile(path, &block, &words, &why)) {
        m_Logger.Log(3400, "%s\n", why.c_str());
        return false;
    }
    const int32_t number = path.size() >= 7 ? std::atoi(path.c_str() + path.size() - 7) : 0;
    CQVByteWriter data(QVByteOrder::little);
    for (uint32_t word : words) data.U32(word);
    const std::vector<uint8_t> bytes = data.Bytes();
    // The block is ORed into the number's place, taken unsigned: a file's
    // block of any size keeps to the word the request carries.
    const uint32_t value = static_cast<uint32_t>(number) * 16u | static_cast<uint32_t>(block);
    VendorWrite(kTableRequest, static_cast<uint16_t>(value), 1, bytes.data(),
                static_cast<uint32_t>(bytes.size()));
    return true;
}

HRESULT CQVNoctane::ExecuteDiagnosticCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                             IQVParameterList* out) {
    if (!in) in = m_pCmdIn.get();
    if (!out) out = m_pCmdOut.get();
    // A command that fails inside the controller leaves the next steps to
    // run; a raw transfer the port rejects is not this layer's to hide: it
    // ends the running test with its code.
    if (HasDiagnosticForm(cmd)) {
        DiagnosticSendCommand(cmd, in, out);
        DiagnosticPostCommand(cmd, in, out);
        return S_OK;
    }
    try {
        ExecuteCommandExLocal(cmd, in, out);
    } catch (const _com_error& error) {
        m_Logger.Log(3400, "Diagnostic command %d failed: %#x\n", int(cmd), unsigned(error.Error()));
    }
    return S_OK;
}

bool CQVNoctane::HasDiagnosticForm(qvStdCmdSet cmd) {
    return cmd == qv_std_init || cmd == qv_std_detector_set_exposure_time ||
           cmd == qv_std_detector_start || cmd == qv_std_detector_status ||
           cmd == qv_std_detector_get_result;
}

double CQVNoctane::DiagnosticExposureMs(double value, int32_t unit) {
    using namespace QVSYSTEMLIBLib;
    double ms = value;
    switch (unit & 0xFFFF) {
        case qvuNanoseconds: ms = value / 1000000; break;
        case qvuMicroseconds: ms = value / 1000; break;
        case qvuSeconds: ms = value * 1000; break;
        case qvuMinutes: ms = value * 60000; break;
        case qvuHours: ms = value * 3600000; break;
        default: break;  // milliseconds, and any unit the board does not know
    }
    // The board's field holds 16 bits: every unit is limited to it.
    if (!(ms > 0)) return 0;
    return std::min(ms, 65535.0);
}

HRESULT CQVNoctane::DiagnosticSendCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList*) {
    using namespace QVSYSTEMLIBLib;
    switch (cmd) {
        case qv_std_init: {
            // Nothing goes to the board: a new acquisition of the chip's
            // active pixels, one area, into a data object of its own.
            m_diagnosticRecord = std::make_unique<DiagnosticAcquisition>();
            DiagnosticAcquisition& record = *m_diagnosticRecord;
            record.width = m_chipInfo.activeX;
            record.height = m_chipInfo.activeY;
            m_areaCount = 1;
            ComPtr<IQVDataProvider> object;
            HRESULT hr = kestrola::com::CoCreateInstance(m_dataObjectClsid, nullptr, kestrola::com::CLSCTX_ALL,
                                                         IQVDataProvider::iid,
                                                         reinterpret_cast<void**>(object.put()));
            if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_FAIL;
            int32_t dims[2] = {record.width, record.height};
            hr = object->Initialize(qvDFInt32, record.height == 1 ? 1 : 2, dims, Variant::missing(),
                                    Variant::missing());
            if (FAILED(hr)) return hr;
            object->put_SignalIndex(record.signalIndexBase + 1);
            object->SetOffset(1, static_cast<int32_t>(record.xOffset));
            object->SetOffset(2, static_cast<int32_t>(record.yOffset));
            record.data = std::move(object);
            return S_OK;
        }
        case qv_std_detector_set_exposure_time: {
            const double ms = DiagnosticExposureMs(listDouble(in, qv_pid_integration_time),
                                                   QVParamLong(in, qv_pid_units_default));
            // The value field carries the truncated time, the data the time
            // as the VARIANT conversion rounds it.
            Variant whole(ms);
            int32_t rounded = 0;
            if (SUCCEEDED(whole.changeType(VT_I4))) rounded = whole.lVal;
            const uint8_t data[4] = {uint8_t(rounded), uint8_t(rounded >> 8), uint8_t(rounded >> 16),
                                     uint8_t(uint32_t(rounded) >> 24)};
            VendorWrite(kCommandRequest, kestrola::hw::TruncLow16(ms), 0x15, data, 4);
            return S_OK;
        }
        case qv_std_detector_start:
            VendorWrite(kCommandRequest, 0, 0x52);
            return S_OK;
        case qv_std_detector_status:
            VendorReadReply(kCommandRequest, 0, 2);
            return S_OK;
        case qv_std_detector_get_result:
            VendorReadReply(0xB1, 0, 0);
            return S_OK;
        default:
            return E_INVALIDARG;
    }
}

HRESULT CQVNoctane::DiagnosticPostCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    using namespace QVSYSTEMLIBLib;
    if (cmd == qv_std_detector_status) {
        out->Clear();
        out->AddParameter(Variant(m_reply[0] != 0), qv_pid_status);
        return S_OK;
    }
    if (cmd != qv_std_detector_get_result) return S_OK;
    // 256 samples of 16 bits, read as one block whatever the geometry.
    constexpr uint32_t kSampleBytes = 512;
    std::vector<uint8_t> bytes(1024, 0);
    // A transfer the driver fails leaves the object's values; a port that
    // cannot be asked at all raises its error.
    m_bDiagnosticReadFailed = true;
    if (!m_pPort) throw _com_error(E_POINTER);
    uint8_t pipe[4] = {m_bulkPipe, 0, 0, 0};
    kestrola::hw::UsbPassThroughPacket packet{kestrola::hw::kEzBulkRead, pipe, sizeof pipe, bytes.data(),
                                              kSampleBytes, 0};
    uint32_t count = 0;
    HRESULT transfer = E_FAIL;
    const HRESULT call = m_pPort->ReadDeviceWithResult(kestrola::hw::kUsbPassThrough,
                                                       reinterpret_cast<uint8_t*>(&packet), sizeof packet,
                                                       nullptr, 0, &count, &transfer);
    if (FAILED(call)) throw _com_error(call);
    const bool read = SUCCEEDED(transfer);
    m_bDiagnosticReadFailed = !read;
    const uint32_t got = read ? packet.returned : 0;
    if (!read) m_Logger.Log(3400, "The diagnostic read-out failed: %#x\n", unsigned(transfer));
    DiagnosticAcquisition* record = m_diagnosticRecord.get();
    Variant pointer;
    if (record && record->data && SUCCEEDED(record->data->GetDataPtr(pointer.put())) && pointer.byref) {
        auto* values = static_cast<int32_t*>(pointer.byref);
        const size_t elements = size_t(std::max(0, record->width)) * size_t(std::max(0, record->height));
        if (read) {
            const size_t samples = std::min<size_t>({got / 2, kSampleBytes / 2, elements});
            for (size_t i = 0; i < samples; ++i)
                values[i] = int32_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        }
        if (m_dataDivisor > 1)
            for (size_t i = 0; i < std::min(elements, size_t(std::max(0, record->width))); ++i)
                values[i] /= int32_t(m_dataDivisor);
    }
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return E_POINTER;
    results->Clear();
    if (!record || !record->data) return E_FAIL;
    const CQVAreaInfo& area = *GetAreaInfo(1, 1);
    ComPtr<IQVDataObject> whole;
    record->data->QueryInterface(IQVDataObject::iid, reinterpret_cast<void**>(whole.put()));
    ComPtr<IQVDataObject> region;
    if (!whole) return E_FAIL;
    if (HRESULT hr = whole->GetSubRegionAsDataObject(area.xOrigin, area.xSize, area.yOrigin, area.ySize,
                                                     area.xBin, area.yBin, region.put());
        FAILED(hr) || !region)
        return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IQVDataProvider> provider;
    region->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put()));
    if (!provider) return E_FAIL;
    return results->AppendDataObject(provider.get(), Variant::missing());
}

void CQVNoctane::ArmTestPatternReadout() {
    ReadCommand(0x5B);
    ReadCommand(0x65);
    const uint8_t one[2] = {0x01, 0x00}, two[2] = {0x02, 0x00}, zeros[4] = {0, 0, 0, 0};
    VendorWrite(kCommandRequest, 0, 0x27, one, 2);
    VendorWrite(kCommandRequest, 0, 0x27, two, 2);
    VendorWrite(kCommandRequest, 1, 0x17, zeros, 4);
    VendorWrite(kCommandRequest, 2, 0x17, zeros, 4);
    VendorWrite(kCommandRequest, 1, 0x21);
    VendorWrite(kCommandRequest, 1, 0x0F);
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition);
    m_pCmdOut->AddParameter(Variant(false), qv_pid_parameter_value);
    ReadStateFiles({});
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
    // The read that follows asks the board again: the area is the chip the
    // board now reports, not the record kept here.
    m_chipInfoLoaded = false;
    m_pCmdOut->Clear();
    ExecuteDiagnosticCommand(qv_std_mcd_read_chip_info);
    int32_t x = activeX, y = activeY;
    VariantValueToLong(LocalOutput(qv_pid_ccd_activeX_pixels), &x);
    VariantValueToLong(LocalOutput(qv_pid_ccd_activeY_pixels), &y);
    // The controller's own initialisation, not the diagnostic one: the board
    // starts from the test chip it was just told of.
    ExecuteCommandExLocal(qv_std_init, m_pCmdIn.get(), m_pCmdOut.get());
    add(qv_pid_device_number, Variant(int32_t(0)));
    add(qv_pid_detector_adc, Variant(adc));
    ExecuteDiagnosticCommand(qv_std_detector_select_adc);
    qvboardtests::DefineOneAreaAcquisition(*this, m_pCmdIn.get(), m_pCmdOut.get(), 1, x, y,
                                           qvboardtests::CommandListBetween::kept);
    GetAreaInfo(1, 1);  // the area record of format 1 exists for the readout
    ArmTestPatternReadout();
    add(qv_pid_parameter_value, Variant(int32_t(1)));
    ExecuteDiagnosticCommand(qv_std_detector_set_multiacq_count);
    ExecuteDiagnosticCommand(qv_std_detector_ready_for_acquisition);
    return 1;
}

HRESULT CQVNoctane::AcquireDiagnosticStatistics(double* mean, double* deviation, int32_t* smallest,
                                             int32_t* largest, int32_t* onCounts,
                                             int32_t* offCounts) {
    using namespace QVSYSTEMLIBLib;
    *mean = 0;
    *deviation = 0;
    if (!m_diagnosticResults) return E_POINTER;
    m_diagnosticResults->Clear();
    IQVParameterList* in = m_pCmdIn.get();
    IQVParameterList* out = m_pCmdOut.get();
    in->Clear();
    out->Clear();
    in->AddParameter(Variant(static_cast<kestrola::com::IDispatch*>(m_diagnosticResults.get())),
                     qv_pid_detector_result);
    // The board is started by the diagnostic request; its frame comes the
    // ordinary way. A port error raised on the way ends the running test
    // with its code, as the diagnostic forms' do.
    ExecuteDiagnosticCommand(qv_std_detector_start, in, out);
    StartReadThread();  // its port is the read's, also when no set-up made it
    // A frame the board did not send is not measured: the marks the read
    // leaves in place of the missing samples are no data.
    HRESULT hr = ReadData();
    if (FAILED(hr)) {
        m_Logger.Log(3400, "The diagnostic frame's read failed: %#x\n", unsigned(hr));
        m_diagnosticResults->Clear();
        return hr;
    }
    ReadAndFillResultsObject(in, out);
    // The frame's statistics, then the results object emptied whatever came
    // of it: the code is the first data object's.
    {
        kestrola::com::ComPtr<IQVDataObject> object;
        hr = m_diagnosticResults->GetFirstDataObject(object.put());
        if (SUCCEEDED(hr)) hr = object ? FrameStatistics(object.get(), mean, deviation, smallest, largest,
                                                         onCounts, offCounts)
                                       : E_POINTER;
    }
    m_diagnosticResults->Clear();
    return hr;
}

HRESULT CQVNoctane::FrameStatistics(QVSYSTEMLIBLib::IQVDataObject* object, double* mean, double* deviation,
                                    int32_t* smallest, int32_t* largest, int32_t* onCounts,
                                    int32_t* offCounts) {
    kestrola::com::ComPtr<IQVDataProvider> provider;
    object->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(provider.put()));
    int32_t dims = 0, d0 = 0, d1 = 1;
    object->get_NumberOfDimensions(&dims);
    object->GetDimension(1, &d0);
    if (dims > 1) object->GetDimension(2, &d1);
    Variant pointer;
    if (!provider || FAILED(provider->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
    const auto* data = static_cast<const int32_t*>(pointer.byref);
    const size_t n = size_t(std::max(0, d0)) * size_t(std::max(0, d1));
    if (n == 0) return E_FAIL;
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
    return S_OK;
}
