/*
 * Drives the CCD setup dialog: it shows the engine's current settings, turns edited fields back
 * into settings, runs an acquisition and packs the result into text for the window. Request reads
 * the settings through Open and supplies a handler that, on the Acquire action, checks the fields,
 * merges them over the opened values and returns either a message or the encoded data. The model
 * remembers between acquisitions what it sent last, so that unchanged settings are not sent again.
 * The handler refers to the model by pointer, so the model must outlive the dialog.
 */
#include "hardware/QVCCD/ccd_setup_dialog.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <tuple>

#include "hardware/QVCCD/ccd_dialog_fields.h"
#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/support/truncated_int.h"
#include "platform/com/safe_array.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

using namespace QVSYSTEMLIBLib;
using kestrola::com::ComPtr;
using kestrola::com::Variant;

namespace com = kestrola::com;
namespace os = kestrola::os;

namespace {

std::u16string decimal(int64_t value) {
    return os::utf8ToUtf16(std::to_string(value));
}

// `value` changes only when the whole text is an integer.
bool parse(const std::u16string& text, int32_t* value) {
    // from_chars skips no blanks, takes no plus sign and reports overflow. So " 20", "+5", "20ms",
    // 3000000000 and an empty text are all refused.
    const std::string narrow = os::utf16ToUtf8(text);
    int32_t read = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), read);
    if (error != std::errc() || end != narrow.data() + narrow.size()) return false;
    *value = read;
    return true;
}

// Engine calls can fail by a failing HRESULT or by throwing _com_error, and both become false
// here. Other exceptions pass through.
template <class Step>
bool succeeded(Step&& step) {
    try {
        return SUCCEEDED(step());
    } catch (const _com_error&) {
        return false;
    }
}

// Gives 0 when the analysis fails or its result does not convert to a number.
double analysis(IQVDataObject* data, qvAnalysisOperation operation) {
    Variant result;
    double value = 0;
    if (SUCCEEDED(data->PerformAnalysis(operation, result.put()))) result.toDouble(&value);
    return value;
}

// Every element of an array, in memory order, whatever its dimensions.
std::vector<double> arrayValues(const Variant& raw) {
    // Anything that is not an array, or is a null one, counts as zero elements and gives an empty
    // vector.
    const uint64_t count =
        (raw.vt & VT_ARRAY) && raw.parray ? com::safeArrayElementCount(raw.parray) : 0;
    std::vector<double> values(count);
    VARTYPE type = VT_EMPTY;
    void* memory = nullptr;
    // If the type or the memory cannot be had, the result still has one entry per element, all 0.
    if (!count || FAILED(com::SafeArrayGetVartype(raw.parray, &type)) ||
        FAILED(com::SafeArrayAccessData(raw.parray, &memory)))
        return values;
    for (uint64_t i = 0; i < count; ++i) {
        switch (type) {
            case VT_I4: values[i] = static_cast<const int32_t*>(memory)[i]; break;
            case VT_I2: values[i] = static_cast<const int16_t*>(memory)[i]; break;
            case VT_UI2: values[i] = static_cast<const uint16_t*>(memory)[i]; break;
            case VT_R4: values[i] = static_cast<const float*>(memory)[i]; break;
            case VT_R8: values[i] = static_cast<const double*>(memory)[i]; break;
            default: break;
        }
    }
    // Pairs with SafeArrayAccessData and releases the array's lock. A return added inside the loop
    // would leave the array locked.
    com::SafeArrayUnaccessData(raw.parray);
    return values;
}

}  // namespace

// Not a pure read: when the engine has no area yet, the defaults shown are also sent to it, so
// that dialog and engine start out alike.
CQVCCDSetupValues CQVCCDSetupModel::Open() {
    CQVCCDSetupValues v;
    m_Engine.GetChipSize(&v.chipWidth, &v.chipHeight);
    int32_t format = 1, areas = 0;
    m_Engine.GetAcqFormat(&format, &areas);
    double time = 0;
    m_Engine.GetIntegrationTime(&time);
    // Whole milliseconds; a time beyond the field shows as its nearest limit.
    v.integrationTimeMs = kestrola::hw::TruncInt32(time);
    int32_t first = 0;
    if (SUCCEEDED(m_Engine.GetFirstArea(&first))) {
        v.areaNumber = first;
        m_Engine.GetArea(first, &v.xStart, &v.yStart, &v.xSize, &v.ySize, &v.xBin, &v.yBin);
    } else {
        // The defaults are 20 ms and one area covering the chip, binned into one row. A chip of
        // 1024 by 256 gives start 1, 1, size 1024 by 256, x bin 1 and y bin 256. The values are
        // positional, so they must follow the order of the struct's members.
        v = CQVCCDSetupValues{20, v.chipWidth, v.chipHeight, 1, 1, 1, v.chipWidth, v.chipHeight,
                              1, v.chipHeight, 1};
        // The format has to precede the area, because DefineAcqFormat empties the area cache.
        // Failures are swallowed so that the dialog still opens.
        succeeded([&] { return m_Engine.DefineAcqFormat(1, 1); });
        succeeded([&] { return m_Engine.DefineArea(1, 1, 1, v.xSize, v.ySize, 1, v.ySize); });
        succeeded([&] { return m_Engine.SetIntegrationTime(20.0); });
    }
    // Scan bins the whole column into one row; image keeps every row.
    v.mode = format == 0 ? 0 : 1;
    v.yBin = v.mode == 1 ? v.ySize : 1;
    m_Engine.GetName(&v.deviceName);
    return v;
}

// An empty text means success and anything else is the message to show. The order is fixed:
// readiness, time, format with its area, data size, readiness again after a new scan format, then
// the acquisition itself.
std::u16string CQVCCDSetupModel::Acquire(const CQVCCDSetupValues& v, CQVCCDSetupData* data) {
    VARIANT_BOOL ready = VARIANT_FALSE;
    // A failed or negative readiness answer stops the acquisition only when there is a controller.
    if (!succeeded([&] { return m_Engine.get_ReadyForAcquisition(&ready); }) && m_Engine.HasController())
        return u"Controller Not Ready!!";
    if (m_Engine.HasController() && ready != VARIANT_TRUE) return u"Controller Not Ready!!";
    // A new mode or area-list choice sends the integration time again with
    // the format, as a changed time does.
    if (!m_TimeSent || v.integrationTimeMs != m_Sent.integrationTimeMs || v.mode != m_Sent.mode ||
        v.useFile != m_Sent.useFile || v.areaFile != m_Sent.areaFile) {
        succeeded([&] { return m_Engine.SetIntegrationTime(v.integrationTimeMs); });
        m_TimeSent = true;
    }
    const bool formatChanged = !m_FormatSent || v.mode != m_Sent.mode || v.useFile != m_Sent.useFile ||
                               v.areaFile != m_Sent.areaFile || v.xStart != m_Sent.xStart ||
                               v.yStart != m_Sent.yStart || v.xSize != m_Sent.xSize ||
                               v.ySize != m_Sent.ySize || v.xBin != m_Sent.xBin || v.yBin != m_Sent.yBin;
    // The area to define is the engine's first as it stands now (an area
    // list may have renumbered them); without one, the area opened on.
    int32_t area = v.areaNumber;
    // Looked up ahead of DefineAcqFormat, which empties the area cache and would leave no first
    // area to find.
    if (int32_t first = 0; SUCCEEDED(m_Engine.GetFirstArea(&first))) area = first;
    if (formatChanged) {
        // Until the whole format has gone out, what the engine holds is not
        // what was sent last: a step that fails leaves it to send again.
        m_FormatSent = false;
        if (!succeeded([&] { return m_Engine.DefineAcqFormat(v.mode, 1); }))
            return u"Failed to Define Acquisition Format";
        // The file replaces the area typed in the fields. DefineAreaByFile sends the format once
        // more with the file's own area count, superseding the 1 sent above.
        if (v.useFile) {
            succeeded([&] {
                return m_Engine.DefineAreaByFile(os::mapPath(v.areaFile).string());
            });
        } else if (!succeeded([&] {
                       return m_Engine.DefineArea(area, v.xStart, v.yStart, v.xSize,
                                                  v.ySize, v.xBin, v.yBin);
                   })) {
            return u"Failed to Define Area";
        }
        int32_t size = 0;
        if (!succeeded([&] { return m_Engine.GetDataSize(&size); }) || size < 0)
            return u"Failed to Get Data Size";
        m_FormatSent = true;
        if (v.mode == 1) m_CheckReadyAgain = true;
    }
    // By now the settings have gone out, so they count as sent even if a later step fails.
    // m_CheckReadyAgain also outlasts a failed return, so the next attempt asks for readiness
    // again without sending the format anew.
    m_Sent = v;
    // A new scan format is given time to settle: readiness is asked again,
    // until once it answers ready.
    if (m_CheckReadyAgain) {
        ready = VARIANT_FALSE;
        if (!succeeded([&] { return m_Engine.get_ReadyForAcquisition(&ready); }) ||
            ready == VARIANT_FALSE)
            return u"Ready For Acquisition Failed";
        m_CheckReadyAgain = false;
    }
    // An acquisition that failed on the way leaves the previous result,
    // which is not shown as new data.
    const uint64_t acquired = m_Engine.AcquiredResults();
    if (!succeeded([&] { return m_Engine.DoExpAcquisition(1); })) return u"Failed to Get Data";
    if (m_Engine.AcquiredResults() == acquired) return u"Failed to Get Data";
    ComPtr<IQVResultsObject> result = m_Engine.LastResults();
    ComPtr<IQVDataObject> first;
    if (!result || FAILED(result->GetFirstDataObject(first.put())) || !first)
        return u"Failed to Get Data";
    data->minimum = analysis(first.get(), qvAnalysisMin);
    data->maximum = analysis(first.get(), qvAnalysisMax);
    data->average = analysis(first.get(), qvAnalysisAvg);
    data->deviation = analysis(first.get(), qvAnalysisStdDev);
    Variant raw;
    int32_t objects = 0;
    result->get_DataObjectCount(&objects);
    // Image mode with several data objects is assembled over the whole chip. Otherwise, including
    // a scan with several objects, just the first object is shown.
    if (v.mode == 0 && objects > 1) {
        // Several areas make one image of the whole chip.
        m_Engine.GetChipSize(&data->columns, &data->rows);
        if (data->columns <= 0 || data->rows <= 0 ||
            FAILED(result->InterpretAsImage(data->columns, data->rows, raw.put())))
            return u"Failed to Get Data";
        std::tie(data->xScale, data->yScale) = ImageScales(v.xSize, v.ySize, data->columns, data->rows);
    } else {
        if (v.mode == 0) std::tie(data->xScale, data->yScale) = ImageScales(v.xSize, v.ySize, v.xSize, v.ySize);
        int32_t dimensions = 1;
        first->get_NumberOfDimensions(&dimensions);
        first->GetDimension(1, &data->columns);
        // One-dimensional data is a single row; only two-dimensional data has its row count read
        // from the second dimension.
        data->rows = 1;
        if (dimensions == 2) first->GetDimension(2, &data->rows);
        first->GetDataAsArray(raw.put(), Variant::missing(), Variant::missing());
    }
    data->values = arrayValues(raw);
    return {};
}

// The keys of the editable fields must match those FromFields and FieldProblem look up. The
// caption, the two maxima, the data file and the status are sent to the window but not read back
// by either.
std::map<std::u16string, std::u16string> CQVCCDSetupModel::Texts(const CQVCCDSetupValues& v) {
    return {{u"caption", u"Setup - [" + v.deviceName + u"]"},
            {u"maxX", decimal(v.chipWidth)},
            {u"maxY", decimal(v.chipHeight)},
            {u"integrationTime", decimal(v.integrationTimeMs)},
            {u"xStart", decimal(v.xStart)},
            {u"yStart", decimal(v.yStart)},
            {u"xSize", decimal(v.xSize)},
            {u"ySize", decimal(v.ySize)},
            {u"xBin", decimal(v.xBin)},
            {u"yBin", decimal(v.yBin)},
            {u"mode", v.mode == 0 ? u"Image" : u"Scan"},
            {u"useFile", v.useFile ? u"1" : u"0"},
            {u"areaFile", v.areaFile},
            {u"dataFile", v.dataFile},
            {u"status", u"Idle"}};
}

// Starts from a copy of the opened values, so a field the window leaves out keeps what Open read,
// not what the previous acquisition used.
CQVCCDSetupValues CQVCCDSetupModel::FromFields(
    CQVCCDSetupValues v, const std::map<std::u16string, std::u16string>& fields) {
    const auto number = [&](const char16_t* name, int32_t* target) {
        if (const auto found = fields.find(name); found != fields.end()) parse(found->second, target);
    };
    number(u"integrationTime", &v.integrationTimeMs);
    number(u"xStart", &v.xStart);
    number(u"yStart", &v.yStart);
    number(u"xSize", &v.xSize);
    number(u"ySize", &v.ySize);
    number(u"xBin", &v.xBin);
    number(u"yBin", &v.yBin);
    // Handled after the sizes, since the derived Y bin needs the new ySize: mode Scan with ySize
    // 256 and no yBin field gives 256. Any mode text other than Image counts as scan.
    if (const auto mode = fields.find(u"mode"); mode != fields.end()) {
        v.mode = mode->second == u"Image" ? 0 : 1;
        // The window sets Y bin when the mode changes (scan bins the whole
        // column into one row, image keeps every row); a Y bin typed after
        // that is sent as it stands.
        if (!fields.contains(u"yBin")) v.yBin = v.mode == 1 ? v.ySize : 1;
    }
    if (const auto use = fields.find(u"useFile"); use != fields.end()) v.useFile = use->second == u"1";
    if (const auto file = fields.find(u"areaFile"); file != fields.end()) v.areaFile = file->second;
    return v;
}

// Needed because FromFields quietly keeps the old value when a text is no integer. Fields that are
// absent are no problem.
std::u16string CQVCCDSetupModel::FieldProblem(const std::map<std::u16string, std::u16string>& fields) {
    for (const char16_t* name : {u"integrationTime", u"xStart", u"yStart", u"xSize", u"ySize", u"xBin", u"yBin"}) {
        int32_t value = 0;
        if (const auto found = fields.find(name); found != fields.end() && !parse(found->second, &value))
            return u"Please enter an integer.";
    }
    return {};
}

// The layout is minimum, maximum, average, deviation, columns, rows, the values separated by
// commas, then both scales. Values 10 and 20 in one row with scales of 100 give
// "data:10.000|20.000|15.000|5.000|2|1|10,20|100|100". The "data:" prefix sets a result apart from
// the messages returned through the same text.
std::u16string CQVCCDSetupModel::Encode(const CQVCCDSetupData& d) {
    std::string text = "data:";
    char number[64];
    for (double value : {d.minimum, d.maximum, d.average, d.deviation}) {
        std::snprintf(number, sizeof number, "%.3f|", value);
        text += number;
    }
    text += std::to_string(d.columns) + "|" + std::to_string(d.rows) + "|";
    for (size_t i = 0; i < d.values.size(); ++i) {
        // %g keeps six significant digits, so 1234567 is written as 1.23457e+06.
        std::snprintf(number, sizeof number, i ? ",%g" : "%g", d.values[i]);
        text += number;
    }
    text += "|" + std::to_string(d.xScale) + "|" + std::to_string(d.yScale);
    return os::utf8ToUtf16(text);
}

// Gives display scales in percent, stretching the area's longer side by the whole-number ratio of
// the chip's sides. An area of 1024 by 256 on a chip of that size gives 1024 / 256 = 4, hence 400
// and 100. A square area takes the second branch, where y is stretched.
std::pair<int32_t, int32_t> CQVCCDSetupModel::ImageScales(int32_t areaX, int32_t areaY, int32_t width,
                                                          int32_t height) {
    const bool wide = areaX > areaY;
    const int64_t along = wide ? width : height, across = wide ? height : width;
    if (along <= 0 || across <= 0) return {100, 100};
    // A chip whose sides run the other way than the area's still shows at
    // least square, never flat.
    const int64_t ratio = std::clamp<int64_t>(along / across, 1, INT32_MAX / 100);
    const auto scale = static_cast<int32_t>(100 * ratio);
    return wide ? std::pair{scale, 100} : std::pair{100, scale};
}

QVComponentDialogRequest CQVCCDSetupModel::Request() {
    const CQVCCDSetupValues opened = Open();
    return CCDFieldsDialogRequest(
        kQVCCDSetupDialog, Texts(opened),
        [this, opened](const std::u16string& action,
                       const CQVCCDDialogFields& fields) -> std::u16string {
            // Other actions are answered with an empty text and do not touch the engine.
            if (action != u"Acquire") return {};
            // A field that is no number stops the acquisition before anything is sent.
            if (std::u16string problem = FieldProblem(fields); !problem.empty()) return problem;
            CQVCCDSetupData data;
            // Merges over the values captured when the dialog was opened; the copy in the handler
            // stays valid after Request has returned.
            const std::u16string problem = Acquire(FromFields(opened, fields), &data);
            return problem.empty() ? Encode(data) : problem;
        });
}
