/*
 * Shared groundwork for CCD detector controllers: it reads typed parameters, answers the
 * multi-acquisition commands, keeps the data objects of the read-out areas, and corrects and
 * scales the data read out. Area records live in m_areas, keyed by acquisition and then by area
 * number. DefineArea fills them, ReplicateAreas extends them to further acquisitions, and
 * ClearAreas parks their data objects as spares for the next definition. The series settings sit
 * in m_smartScan, which the command handlers write and the area code reads, so the acquisition
 * count has to be set before areas are defined or replicated. LoadCCDLoadIni supplies the bad
 * pixel list and mode that CorrectBadPixels later applies to the areas' data.
 */
#include "hardware/QVHardware/ccd/base_ccd_controller.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "platform/com/class_registry.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

// The fallback covers a null list, a failed lookup, an empty value and a value that does not
// convert to a number, so the caller cannot tell these cases apart.
int32_t QVParamLong(IQVParameterList* list, qvParamId id, int32_t fallback) {
    Variant value;
    if (!list || FAILED(list->GetParameterById(id, value.put())) || value.isEmpty())
        return fallback;
    int32_t result = fallback;
    return VariantValueToLong(value, &result) ? result : fallback;
}

// Unlike QVParamLong there is no fallback to choose: a parameter that is absent or not convertible
// reads as false.
bool QVParamFlag(IQVParameterList* list, qvParamId id) {
    Variant value;
    if (!list || FAILED(list->GetParameterById(id, value.put())) || value.isEmpty()) return false;
    bool flag = false;
    return SUCCEEDED(value.toBool(&flag)) && flag;
}

// An empty text counts as absent, so a caller cannot pass on a deliberately empty string unless
// the fallback is empty too. The fallback must not be null, because it is turned into a
// std::string.
std::string QVParamText(IQVParameterList* list, qvParamId id, const char* fallback) {
    const std::string text = CQVControllerBase::GetParameterAsString(list, id);
    return text.empty() ? fallback : text;
}

// Turns a number counted from one into text counted from zero, so 3 becomes "2". The subtraction
// is done in 64 bits because the smallest 32-bit value minus one would overflow.
std::string QVParamFromZero(IQVParameterList* list, qvParamId id) {
    return std::to_string(static_cast<int64_t>(QVParamLong(list, id)) - 1);
}

// The comma is added once there is text before it, so empty parts at the front vanish while later
// ones keep their place: {"", "A"} gives "A", but {"A", "", "B"} gives "A,,B".
std::string QVJoinCommand(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ',';
        text += part;
    }
    return text;
}

// Formats through Variant, so the text follows its conversion rules and not those of printf.
// Copying each 16-bit unit into a char is enough for digits, signs and other ASCII characters.
std::string QVNumberText(double value) {
    std::u16string text;
    Variant(value).toText(&text);
    return std::string(text.begin(), text.end());
}

// Area 2 of acquisition 3 gives "0002:AREA2:3": the area number padded to four digits, the area
// again, then the acquisition. The widest 32-bit values still fit the 64-byte buffer.
std::u16string QVAreaResultName(int32_t area, int32_t acquisition) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4d:AREA%d:%d", area, area, acquisition);
    return std::u16string(text, text + std::strlen(text));
}

void AddChipInfoParameters(const CQVChipInfo& c, IQVParameterList* out) {
    if (!out) return;
    // The first entry spells out std::pair so that the element type of the list can be deduced;
    // the braced entries after it then convert to that type.
    for (auto [id, value] : {std::pair{qv_pid_ccd_activeX_pixels, c.activeX},
                             {qv_pid_ccd_activeY_pixels, c.activeY},
                             {qv_pid_ccd_serial_before_pixels, c.serialBefore},
                             {qv_pid_ccd_serial_after_pixels, c.serialAfter},
                             {qv_pid_ccd_parallel_before_pixels, c.parallelBefore},
                             {qv_pid_ccd_parallel_after_pixels, c.parallelAfter},
                             {qv_pid_min_temp, c.minTemperature},
                             {qv_pid_max_temp, c.maxTemperature},
                             {qv_pid_min_shutter, c.minShutter},
                             {qv_pid_max_shutter, c.maxShutter},
                             {qv_pid_min_gain, c.minGain},
                             {qv_pid_max_gain, c.maxGain},
                             {qv_pid_ccd_horizontal_pixel_spacing, c.horizontalSpacing},
                             {qv_pid_ccd_vertical_pixel_spacing, c.verticalSpacing},
                             {qv_pid_ccd_parallel_pixels, c.totalParallel},
                             {qv_pid_ccd_serial_pixels, c.totalSerial}})
        out->AddParameter(Variant(value), id);
}

CQVBaseCCDCtrlr::CQVBaseCCDCtrlr(const qvstream& stream)
    : CQVControllerBase(stream) {
    SetOldConnect(false);
    // Without the data objects' class every area definition fails.
    kestrola::com::CLSIDFromProgID(u"QVCommonObjects.QVDataInterface", &m_dataObjectClsid);
    AddSupportedDeviceType(qvDevTypeMCD);
}

// The order matters: ClearAreas moves the data objects into m_spareAreas, so clearing the spares
// first would leave them filled again.
CQVBaseCCDCtrlr::~CQVBaseCCDCtrlr() {
    ClearAreas();
    m_spareAreas.clear();
}

// False means switched off, empty, not convertible or not present at all. Callers that must tell
// "off" from "not present" also test GetLocalOperatingMode, as the acquisition count command does.
bool CQVBaseCCDCtrlr::OperatingModeFlag(int32_t id) {
    CQVOperatingModeInfo* mode = GetLocalOperatingMode(id);
    bool flag = false;
    return mode && !mode->value.isEmpty() && SUCCEEDED(mode->value.toBool(&flag)) && flag;
}

// Maps a Windows-style table name to a path on this system. Names under the two built-in folders
// go to the user's data folder; all others go through mapPath. The prefix test is case-sensitive
// and needs the trailing backslash.
std::string CQVBaseCCDCtrlr::NativeTablePath(const std::string& name) const {
    for (const char* builtIn : {"C:\\Tab1\\", "C:\\Tab2\\"}) {
        const std::string prefix(builtIn);
        if (name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            // Dropping three characters removes the drive and its backslash but keeps the folder:
            // "C:\Tab1\x\y.tab" becomes "Tab1/x/y.tab" below the user's data folder.
            std::string rest = name.substr(3);  // "Tab1\..." relative to the user's data
            for (char& c : rest)
                if (c == '\\') c = '/';
            return (kestrola::os::userDataFolder() / rest).string();
        }
    }
    return kestrola::os::mapPath(name).string();
}

// Upper bound for the bytes of one acquisition: the larger of the whole chip and the sum of the
// areas of acquisition 1, plus one spare point, times the bytes per point. For a chip of 1024 by
// 256 without margins or areas and a width of 4, that is (262144 + 1) * 4 = 1048580.
int64_t CQVBaseCCDCtrlr::AcquisitionCapacityBytes(int32_t width) const {
    // Row prefix and suffix points are read with each row, so they widen the chip and every area
    // alike. Negative settings count as zero, and the 64-bit start keeps the sums and products
    // below from overflowing 32 bits.
    const int64_t margins = int64_t{std::max(0, m_rowPrefixCount)} + std::max(0, m_rowSuffixCount);
    const int64_t serial = std::max({m_chipInfo.totalSerial, m_chipInfo.activeX, 0});
    const int64_t parallel = std::max({m_chipInfo.totalParallel, m_chipInfo.activeY, 0});
    int64_t points = (serial + margins) * parallel, areas = 0;
    // Uses find, not GetAreaInfo, which would insert records and cannot be called from a const
    // method.
    if (const auto first = m_areas.find(1); first != m_areas.end())
        for (const auto& [number, area] : first->second)
            if (area)
                areas += (int64_t{std::max(0, area->Columns())} + margins) *
                         std::max(0, area->Rows());
    points = std::max(points, areas);
    return (points + 1) * std::max(1, width);
}

// The two limits are separate: one acquisition has to fit the chip and areas, while the total of
// the whole series has to fit a signed 32-bit byte count, the type the ScaleData methods take.
bool CQVBaseCCDCtrlr::ReadSizeFits(int64_t perAcquisition, int64_t total, int32_t width) const {
    return perAcquisition <= AcquisitionCapacityBytes(width) && total <= INT32_MAX;
}

HRESULT CQVBaseCCDCtrlr::CheckReadSize(int64_t perAcquisition, int64_t total, int32_t width,
                                       const char* function) {
    if (ReadSizeFits(perAcquisition, total, width)) return S_OK;
    const int64_t capacity = AcquisitionCapacityBytes(width);
    char text[256];
    std::snprintf(text, sizeof text,
                  "The detector reported a read-out of %lld bytes (%lld an acquisition), more "
                  "than its chip and areas hold (%lld bytes an acquisition)",
                  static_cast<long long>(total), static_cast<long long>(perAcquisition),
                  static_cast<long long>(capacity));
    return Fail(E_INVALIDARG, text, function);
}

// Logs the message, posts it as COM error information and returns hr unchanged, so a caller can
// write "return Fail(...)" or wrap the result in an exception. Reset comes first so that nothing
// of an earlier error is mixed into this one.
HRESULT CQVBaseCCDCtrlr::Fail(HRESULT hr, const char* message, const char* function) {
    m_Logger.Log(1, "[%s] %s\n", function, message);
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr, message);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.PostErrorInfo();
    return hr;
}

// Appends the data object of each area from 1 to m_areaCount. It stops with E_FAIL at the first
// area without one, and the areas before it have by then already been appended. The results
// pointer must not be null.
HRESULT CQVBaseCCDCtrlr::HandOutAcquisition(int32_t acquisition, IQVResultsProvider* results) {
    for (int32_t a = 1; a <= m_areaCount; ++a) {
        // GetAreaInfo creates a missing record instead of returning null, so an undefined area
        // shows up as an empty data pointer.
        CQVAreaInfo* area = GetAreaInfo(static_cast<uint32_t>(a), acquisition);
        if (!area->data) return E_FAIL;
        const std::u16string name = QVAreaResultName(a, acquisition);
        // The name is stored as the description as well as the key, because ReplayDarkResults
        // takes the key from the description.
        area->data->put_Description(kestrola::com::BStr(name).get());
        results->AppendDataObject(area->data.get(), Variant(name));
    }
    return S_OK;
}

// Appends the kept dark objects to the new results under their descriptions and then ends the dark
// state. m_darkResults must be set, since it is used without a test.
void CQVBaseCCDCtrlr::ReplayDarkResults(IQVResultsProvider* results) {
    ComPtr<IQVDataObject> object;
    m_smartScan.m_darkResults->GetFirstDataObject(object.put());
    while (object) {
        kestrola::com::BSTR description = nullptr;
        object->get_Description(&description);
        results->AppendDataObject(object.get(),
                                  Variant(std::u16string(kestrola::com::bstrView(description))));
        // The description string belongs to the caller and is freed on each pass; the Variant was
        // built from a separate u16string copy.
        kestrola::com::SysFreeString(description);
        // Cleared before the next fetch, so that a fetch that delivers nothing leaves it null and
        // ends the loop.
        object = nullptr;
        m_smartScan.m_darkResults->GetNextDataObject(object.put());
    }
    m_smartScan.m_doingDark = false;
}

// Keeps a copy of the results only if a dark acquisition was running and the caller asks for it;
// otherwise the earlier copy stays. The dark state ends in either case.
void CQVBaseCCDCtrlr::EndDarkAcquisition(IQVResultsObject* results, bool keep) {
    if (m_smartScan.m_doingDark && keep) {
        // A failed copy keeps nothing rather than a part.
        ComPtr<IQVResultsObject> copy;
        m_smartScan.m_darkResults = nullptr;
        if (SUCCEEDED(results->MakeCopy(copy.put()))) m_smartScan.m_darkResults = copy;
    }
    m_smartScan.m_doingDark = false;
}

// Converts from the device's default units of the given type into the units in "to", using the
// converter of the detector with this number. An empty optional means no device, no converter or a
// failed conversion, which keeps such cases apart from a real 0.0.
std::optional<double> CQVBaseCCDCtrlr::FromDeviceUnits(IQVSystemReqd* device, qvUnitsType type,
                                                       double value, int32_t to, int32_t number) {
    qvUnits units{};
    Variant ignored;
    if (!device || FAILED(device->GetDefaultUnits(type, &units, ignored.put()))) return std::nullopt;
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassDetector, Variant(number),
                                 qvDevTypeMCD);
    Variant result;
    double out = 0.0;
    if (!converter ||
        FAILED(converter->Convert(Variant(value), units, static_cast<qvUnits>(to), result.put())) ||
        FAILED(result.toDouble(&out)))
        return std::nullopt;
    return out;
}

// Works in the opposite direction to FromDeviceUnits: t arrives in the units named by "from" and
// is reported in the device's default temperature units. Without a device, an output list or a
// converter no parameter is added.
void CQVBaseCCDCtrlr::AddDeviceTemperature(IQVParameterList* in, IQVParameterList* out, double t,
                                           int32_t from) {
    ComPtr<IQVSystemReqd> device = GetSystemDevice();
    if (!device || !out) return;
    qvUnits units{};
    Variant ignored;
    device->GetDefaultUnits(qvutTemperature, &units, ignored.put());
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassDetector,
                                 Variant(QVParamLong(in, qv_pid_device_number)), qvDevTypeMCD);
    if (!converter) return;
    Variant result;
    converter->Convert(Variant(t), static_cast<qvUnits>(from), units, result.put());
    out->AddParameter(result, qv_pid_temperature);
}

// --- commands ----------------------------------------------------------------

HRESULT CQVBaseCCDCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_set_multiacq_time_interval:
        case qv_std_detector_set_multiacq_time_total:
        case qv_std_detector_set_multiacq_count:
        case qv_std_detector_set_multiacq_mode:
            // A setting that is no number would be kept as 0 (for the count:
            // a series of no acquisitions).
            if (!qvmono::TargetNumber(in, qv_pid_parameter_value))
                return Fail(E_INVALIDARG, "The series setting is no number",
                            "CQVBaseCCDCtrlr::PreCommandEx");
            break;
        default:
            break;
    }
    return CQVControllerBase::PreCommandEx(cmd, in);
}

HRESULT CQVBaseCCDCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_set_multiacq_time_interval:
            m_smartScan.m_interval = QVParamLong(in, qv_pid_parameter_value);
            return S_OK;
        case qv_std_detector_set_multiacq_count: {
            int32_t n = QVParamLong(in, qv_pid_parameter_value);
            // With a hardware timing mode that exists but is off, a series is cut to one
            // acquisition: a request for 10 stores 1. If the controller does not have the mode at
            // all, the requested number is kept.
            if (GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased) &&
                !OperatingModeFlag(qvDevOpModeAcqHWTimeBased))
                n = 1;
            // A changed count makes the current series state stale, so it is reset first. Storing
            // the count afterwards lets the new value stand whatever Reset leaves behind.
            if (n != m_smartScan.m_acquisitionCount) m_smartScan.Reset();
            m_smartScan.m_acquisitionCount = n;
            return S_OK;
        }
        case qv_std_detector_set_multiacq_mode:
            m_smartScan.m_mode = QVParamLong(in, qv_pid_parameter_value);
            return S_OK;
        // Nothing is sent for these queries; PostCommandEx adds the stored values to the output.
        case qv_std_detector_get_multiacq_time_interval:
        case qv_std_detector_get_multiacq_count:
        case qv_std_detector_get_multiacq_mode:
            return S_OK;
        case qv_std_mcd_set_area_subtimer:
        case qv_std_mcd_get_area_subtimer:
            m_Logger.Log(3400,
                         "[%s] Received subtimer command not supported by this controller\n"
                         "Subtimers have no effect\n",
                         "CQVBaseCCDCtrlr::SendCommandEx");
            return S_OK;
        case qv_std_set_operating_mode_value:
            // The mode has to be updated before the test, which must see the new value and not the
            // old one.
            UpdateLocalOperatingMode(in);
            if (GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased) &&
                !OperatingModeFlag(qvDevOpModeAcqHWTimeBased))
                m_smartScan.ClearActive();
            return S_OK;
        default:
            return CQVControllerBase::SendCommandEx(cmd, in);
    }
}

HRESULT CQVBaseCCDCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    const auto add = [out](int32_t value) {
        if (out) out->AddParameter(Variant(value), qv_pid_parameter_value);
    };
    switch (cmd) {
        case qv_std_detector_get_multiacq_time_interval:
            add(m_smartScan.m_interval);
            return S_OK;
        case qv_std_detector_get_multiacq_time_total:
            add(m_smartScan.m_totalTime);
            return S_OK;
        // Setting the count also reports it back, because SendCommandEx may have replaced the
        // requested number by 1.
        case qv_std_detector_set_multiacq_count:
        case qv_std_detector_get_multiacq_count:
            add(m_smartScan.m_acquisitionCount);
            return S_OK;
        case qv_std_detector_get_multiacq_mode:
            add(m_smartScan.m_mode);
            return S_OK;
        case qv_std_detector_set_multiacq_time_interval:
        case qv_std_detector_set_multiacq_mode:
            return S_OK;
        default:
            return CQVControllerBase::PostCommandEx(cmd, in, out);
    }
}

// --- areas -------------------------------------------------------------------

HRESULT CQVBaseCCDCtrlr::NewAreaObject(const CQVAreaInfo& area, qvDataObjectDataFormat format,
                                       ComPtr<IQVDataProvider>* created) {
    ComPtr<IQVDataProvider> object;
    HRESULT hr = kestrola::com::CoCreateInstance(m_dataObjectClsid, nullptr,
                                                 kestrola::com::CLSCTX_ALL, IQVDataProvider::iid,
                                                 reinterpret_cast<void**>(object.put()));
    // A call that succeeds without delivering an object is treated as a failure too.
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_FAIL;
    int32_t dims[2] = {area.Columns(), area.Rows()};
    // A single row is stored as a one-dimensional object: 1024 by 1 has one dimension, 1024 by 2
    // has two. The second offset below exists for the two-dimensional case alone.
    const int32_t dimensionCount = dims[1] == 1 ? 1 : 2;
    hr = object->Initialize(format, dimensionCount, dims, Variant::missing(), Variant::missing());
    if (FAILED(hr)) return hr;
    object->put_SignalIndex(static_cast<int32_t>(area.areaNumber));
    object->SetOffset(1, area.xOrigin);
    if (dimensionCount == 2) object->SetOffset(2, area.yOrigin);
    *created = std::move(object);
    return S_OK;
}

// Prefers the object that ClearAreas parked for the same acquisition and area number, provided its
// format and geometry match. A reused object is not initialized again, which spares creating one
// for each repeated definition.
HRESULT CQVBaseCCDCtrlr::AreaObject(const CQVAreaInfo& area, int32_t acquisition,
                                    qvDataObjectDataFormat format,
                                    ComPtr<IQVDataProvider>* object) {
    if (auto spare = m_spareAreas.find({acquisition, area.areaNumber}); spare != m_spareAreas.end()) {
        const bool fits = spare->second.data && spare->second.format == format &&
                          spare->second.SameGeometry(area);
        if (fits) *object = std::move(spare->second.data);
        // The spare is erased whether it fits or not: its object has either been moved out or has
        // the wrong shape or format.
        m_spareAreas.erase(spare);
        if (fits) return S_OK;
    }
    return NewAreaObject(area, format, object);
}

// Defines one area for every acquisition of the current series. Bad geometry and failed creation
// are raised as _com_error after Fail has posted the message, so callers have to expect an
// exception besides the returned code.
HRESULT CQVBaseCCDCtrlr::DefineArea(IQVParameterList* in) {
    CQVAreaInfo values;
    values.areaNumber = static_cast<uint32_t>(QVParamLong(in, qv_pid_ccd_area_number));
    values.xOrigin = QVParamLong(in, qv_pid_ccd_area_x_origin);
    values.yOrigin = QVParamLong(in, qv_pid_ccd_area_y_origin);
    values.xSize = QVParamLong(in, qv_pid_ccd_area_x_size);
    values.ySize = QVParamLong(in, qv_pid_ccd_area_y_size);
    values.xBin = QVParamLong(in, qv_pid_ccd_area_x_bin);
    values.yBin = QVParamLong(in, qv_pid_ccd_area_y_bin);
    // An absent or zero bin means no binning. It is set to 1 before Columns() and Rows() are asked
    // for the binned size.
    if (values.xBin == 0) values.xBin = 1;
    if (values.yBin == 0) values.yBin = 1;
    // Most controllers define the area in their send step, whose result the
    // controller interface does not look at: a failure is raised.
    const char* const function = "CQVBaseCCDCtrlr::DefineArea";
    if (values.xBin < 0 || values.yBin < 0 || values.Columns() < 1 || values.Rows() < 1) {
        char text[64];
        std::snprintf(text, sizeof text, "Area %u has no pixels", values.areaNumber);
        throw _com_error(Fail(E_INVALIDARG, text, function));
    }
    for (int32_t i = 1; i <= m_smartScan.m_acquisitionCount; ++i) {
        ComPtr<IQVDataProvider> object;
        const HRESULT hr = AreaObject(values, i, qvDFInt32, &object);
        // The record is written before the result is checked. After a failure it stays in the map
        // without a data object, and HandOutAcquisition answers E_FAIL for it.
        CQVAreaInfo* record = GetAreaInfo(values.areaNumber, i);
        *record = values;
        if (FAILED(hr)) {
            char text[80];
            std::snprintf(text, sizeof text, "Could not create the data object of area %u",
                          values.areaNumber);
            throw _com_error(Fail(hr, text, function));
        }
        record->data = object;
        object->put_Description(kestrola::com::BStr(u"CCD Data").get());
        object->SetPropertyValue(qvDIPXAxisLabel, Variant(u"Pixels"));
        object->SetPropertyValue(qvDIPXAxisUnitsString, Variant(u"Pixel#"));
        object->SetPropertyValue(qvDIPYAxisLabel, Variant(u"Intensity"));
        object->SetPropertyValue(qvDIPYAxisUnitsString, Variant(u"Counts"));
    }
    // Each successful definition counts once, and ClearAreas sets the count back to zero. The last
    // expected area triggers the copying, since ReplicateAreas needs the complete set of
    // acquisition 1.
    if (++m_areasDefined == m_areaCount) {
        const HRESULT hr = ReplicateAreas();
        if (FAILED(hr)) throw _com_error(Fail(hr, "The areas could not be copied", function));
    }
    return S_OK;
}

void CQVBaseCCDCtrlr::ClearAreas() {
    // A definition of the same areas takes their data objects again.
    if (!m_areas.empty()) {
        // Older spares are dropped only when there are records to replace them, so a second call
        // in a row does not lose the objects parked by the first.
        m_spareAreas.clear();
        for (auto& [acquisition, areas] : m_areas)
            for (auto& [number, record] : areas)
                if (record->data) m_spareAreas[{acquisition, number}] = std::move(*record);
    }
    m_areas.clear();
    m_areasDefined = 0;
}

// Returns the record and creates an empty one if needed, so the result is not null. The pointer
// stays valid while other areas are added, because the map holds records through unique_ptr, but
// not past ClearAreas. Asking for a new acquisition also enlarges m_areas, whose size
// ReplicateAreas takes as the number of acquisitions present.
CQVAreaInfo* CQVBaseCCDCtrlr::GetAreaInfo(uint32_t area, int32_t acquisition) {
    auto& record = m_areas[acquisition][area];
    if (!record) record = std::make_unique<CQVAreaInfo>();
    return record.get();
}

// Fills in the acquisitions that the series has gained since the areas were defined. It relies on
// acquisitions being numbered 1 to n without gaps: with 2 present and a count of 5 it builds 3, 4
// and 5. With no areas or enough acquisitions it does nothing and succeeds.
HRESULT CQVBaseCCDCtrlr::ReplicateAreas() {
    const int32_t n = static_cast<int32_t>(m_areas.size());
    const int32_t count = m_smartScan.m_acquisitionCount;
    if (n == 0 || n >= count || !m_areas.count(1)) return S_OK;
    // Snapshot acquisition 1 first: GetAreaInfo adds to the map.
    std::vector<CQVAreaInfo> first;
    for (const auto& [number, record] : m_areas[1]) first.push_back(*record);
    for (int32_t i = n + 1; i <= count; ++i) {
        for (const CQVAreaInfo& source : first) {
            CQVAreaInfo* record = GetAreaInfo(source.areaNumber, i);
            *record = source;
            // The copied record shares the data object of acquisition 1. Letting go of it here
            // means that a failure below cannot leave two acquisitions writing to one object.
            record->data = nullptr;
            ComPtr<IQVDataProvider> object;
            const HRESULT hr = AreaObject(source, i, qvDFUInt32, &object);
            if (FAILED(hr)) return hr;
            record->data = object;
            // Records the format the object was requested in, which AreaObject compares when this
            // record later becomes a spare.
            record->format = qvDFUInt32;
        }
    }
    return S_OK;
}

bool CQVBaseCCDCtrlr::IsSubTimerDevice(IQVParameterList* in) {
    const int32_t device = QVParamLong(in, qv_pid_device_number);
    return device >= 4 && device <= 9;
}

// Gets the series ready before a start, except for device numbers 4 to 9, which leave it
// untouched. UpdateCount precedes ReplicateAreas because the latter reads the acquisition count.
// Without hardware timing or with a single acquisition the series state is reset at the end.
void CQVBaseCCDCtrlr::PrepareForAcquisition(IQVParameterList* in) {
    if (IsSubTimerDevice(in)) return;
    m_smartScan.ClearActive();
    const bool hardwareTimed = OperatingModeFlag(qvDevOpModeAcqHWTimeBased);
    m_smartScan.UpdateCount();
    ReplicateAreas();
    if (!hardwareTimed || !IsMultiAcquisition()) m_smartScan.Reset();
}

// --- CCDLOAD.INI and bad pixels ----------------------------------------------

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one line that ends with a line end; false at the end of the file or
// for an unterminated last line. A line of 500 characters or more is an error.
enum class LineRead { ok, end, error };
LineRead readLine(std::istream& file, std::string* line) {
    if (!std::getline(file, *line)) return LineRead::end;
    // getline reaches the end of the file here when it found text but no line end, so such a last
    // line is not used.
    if (file.eof()) return LineRead::end;  // no line end follows
    // Removes the carriage return of Windows line ends before the length is tested.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return line->size() >= 500 ? LineRead::error : LineRead::ok;
}

// Reads coordinate pairs up to a semicolon: "12 34 56 78;note" gives (12, 34) and (56, 78). After
// each number the position moves past its digits, so the next read starts at the separator.
void parseBadPixelLine(std::string line, std::vector<std::pair<int32_t, int32_t>>* pixels) {
    if (const size_t cut = line.find(';'); cut != std::string::npos) line.resize(cut);
    const size_t n = line.size();
    size_t p = 0;
    const auto skipNonDigits = [&] {
        while (p < n && !isDigit(line[p])) ++p;
    };
    const auto skipDigits = [&] {
        while (p < n && isDigit(line[p])) ++p;
    };
    while (p < n) {
        const int32_t x = kestrola::hw::crtAtoi(std::string_view(line).substr(p));
        skipNonDigits();
        skipDigits();
        // When x was the last number, p equals n and substr yields an empty view instead of
        // throwing, so a pair is still added.
        const int32_t y = kestrola::hw::crtAtoi(std::string_view(line).substr(p));
        pixels->emplace_back(x, y);
        skipNonDigits();
        skipDigits();
        skipNonDigits();
    }
}

}  // namespace

// Reads up to 20 settings and then the bad pixel lines. Work is done on local copies, and a
// missing file or an overlong line returns E_FAIL with the former settings in place.
HRESULT CQVBaseCCDCtrlr::LoadCCDLoadIni() {
    if (m_tablePath.empty() || m_tablePath.back() != '\\') m_tablePath += '\\';
    std::ifstream file(NativeTablePath(m_tablePath + "CCDLOAD.INI"));
    if (!file) return E_FAIL;
    // Starting from the current values means that a file with fewer than 20 settings does not zero
    // the remaining ones.
    std::array<int32_t, 21> values = m_ccdLoadValues;
    std::string line;
    bool headerSeen = false;
    int32_t next = 1;
    while (next <= 20) {
        const LineRead r = readLine(file, &line);
        if (r == LineRead::error) return E_FAIL;
        if (r == LineRead::end) break;
        if (line.empty() || line[0] == ' ' || line[0] == ';') continue;
        // The first line that is not blank, indented or a comment is a header and is dropped. The
        // settings after it fill indexes 1 to 20; index 0 is not read from the file.
        if (!headerSeen) {
            headerSeen = true;
            continue;
        }
        values[next++] = kestrola::hw::crtAtoi(line);
    }
    // Swaps the codes 3 and 5. The else is needed: two separate tests would turn 3 into 5 and
    // straight back into 3.
    if (values[8] == 3)
        values[8] = 5;
    else if (values[8] == 5)
        values[8] = 3;
    // Every load starts a fresh list: a reload must not repeat the pixels.
    // Nothing is taken over until the file has been read: a file that fails
    // part-way keeps the last good load whole.
    std::vector<std::pair<int32_t, int32_t>> pixels;
    const auto takeValues = [&] {
        m_ccdLoadValues = values;
        m_chipInfo.readOutDirection = values[8];
        m_badPixels = std::move(pixels);
    };
    if (values[20] > 0) {
        LineRead r = readLine(file, &line);
        if (r == LineRead::error) return E_FAIL;
        if (r == LineRead::end) {
            takeValues();
            return S_OK;
        }
        // Lines past the end of the file read as empty and add nothing, so
        // the count ends with the file.
        for (int32_t i = 0; i < values[20]; ++i) {
            // A blank or comment line adds no pixel here but still uses up one of the values[20]
            // lines, unlike in the settings part, where such lines are skipped.
            parseBadPixelLine(line, &pixels);
            r = readLine(file, &line);
            if (r == LineRead::error) return E_FAIL;
            if (r == LineRead::end) break;
        }
    }
    takeValues();
    m_rowSuffixCount = values[17];
    m_badPixelMode = values[18];
    m_badPixelLineCount = values[20];
    m_badPixelValue = values[19];
    return S_OK;
}

// Overwrites the listed chip pixels in the data of each defined area, in place, and returns 1 in
// all cases. It does nothing while the mode or the line count is zero. The data is handled as
// 32-bit elements.
int32_t CQVBaseCCDCtrlr::CorrectBadPixels() {
    if (m_badPixelMode == 0 || m_badPixelLineCount <= 0) return 1;
    for (auto& [acquisition, areas] : m_areas) {
        for (auto& [number, area] : areas) {
            if (!area->data || area->xBin < 1 || area->yBin < 1) continue;
            Variant pointer;
            if (FAILED(area->data->GetDataPtr(pointer.put())) || !pointer.byref) continue;
            auto* elements = static_cast<int32_t*>(pointer.byref);
            const int32_t columns = area->Columns(), rows = area->Rows();
            const int32_t size = columns * rows;
            for (const auto& [x, y] : m_badPixels) {
                // In 64 bits: an area may end past the largest 32-bit origin.
                const int64_t dx = int64_t{x} - area->xOrigin, dy = int64_t{y} - area->yOrigin;
                if (dx < 0 || dx >= area->xSize || dy < 0 || dy >= area->ySize) continue;
                // The binned element that holds the chip pixel.
                const int32_t bx = static_cast<int32_t>(dx / area->xBin);
                const int32_t by = static_cast<int32_t>(dy / area->yBin);
                // Guards the index in case Columns() or Rows() leaves out a partial bin at the
                // edge of the area.
                if (bx >= columns || by >= rows) continue;
                const int32_t i = by * columns + bx;
                if (m_badPixelMode == 1) {
                    elements[i] = m_badPixelValue;
                } else if (m_badPixelMode == 2) {
                    // In this mode the setting is a reach, not a fill value: the element becomes
                    // the mean of h neighbours on each side. With h = 2 and neighbours 10, 12, 14
                    // and 16 it becomes 52 / 4 = 13. Elements whose window would leave the array
                    // stay as they are.
                    const int32_t h = m_badPixelValue;
                    if (h <= 0 || i - h < 0 || i + h >= size) continue;
                    // The sum is kept in 64 bits because a few large 32-bit counts would overflow.
                    int64_t sum = 0;
                    for (int32_t k = i - h; k <= i + h; ++k)
                        if (k != i) sum += elements[k];
                    elements[i] = static_cast<int32_t>(sum / (2 * h));
                }
            }
        }
    }
    return 1;
}

// --- scaling and timing ------------------------------------------------------

int32_t CQVBaseCCDCtrlr::ScaleData32(uint8_t* data, int32_t byteCount) {
    if (m_dataDivisor <= 1 || !data) return 0;
    auto* values = reinterpret_cast<uint32_t*>(data);
    for (int32_t i = 0; i < byteCount / 4; ++i) values[i] /= m_dataDivisor;
    return 0;
}

int32_t CQVBaseCCDCtrlr::ScaleData16(uint8_t* data, int32_t byteCount) {
    if (m_dataDivisor <= 1 || !data) return 0;
    auto* values = reinterpret_cast<uint16_t*>(data);
    for (int32_t i = 0; i < byteCount / 2; ++i)
        values[i] = static_cast<uint16_t>(values[i] / m_dataDivisor);
    return 0;
}

// The six time stamps are plain tick counts that overwrite the previous ones. ShowAcqTiming
// subtracts them in pairs, so both ends of each pair have to be set in the same acquisition for
// its figures to mean something.
void CQVBaseCCDCtrlr::SetAcqStartTime() {
    m_acqStart = kestrola::os::tickCount();
}
void CQVBaseCCDCtrlr::SetReadoutStartTime() {
    m_readoutStart = kestrola::os::tickCount();
}
void CQVBaseCCDCtrlr::SetReadoutEndTime() {
    m_readoutEnd = kestrola::os::tickCount();
}
void CQVBaseCCDCtrlr::SetProcessingStartTime() {
    m_processingStart = kestrola::os::tickCount();
}
void CQVBaseCCDCtrlr::SetProcessingEndTime() {
    m_processingEnd = kestrola::os::tickCount();
}
void CQVBaseCCDCtrlr::SetAcqEndTime() {
    m_acqEnd = kestrola::os::tickCount();
}

// Writes three intervals to the log and changes no state. Call it after the end stamps are set;
// readout and processing are measured by their own pairs, so they need not add up to the total.
void CQVBaseCCDCtrlr::ShowAcqTiming() {
    const char* const function = "CQVBaseCCDCtrlr::ShowAcqTiming";
    m_Logger.Log(3400, "[%s] TotalAcqTime = [%ld] ms\n", function, long(m_acqEnd - m_acqStart));
    m_Logger.Log(3400, "[%s] Readout Time = [%ld] ms\n", function,
                 long(m_readoutEnd - m_readoutStart));
    m_Logger.Log(3400, "[%s] Processing Time = [%ld] ms\n", function,
                 long(m_processingEnd - m_processingStart));
}
