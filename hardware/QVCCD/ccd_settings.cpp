// CQVCCDBase: read-out areas and area-list files, detector settings, the
// choice lists the controller offers and the pass-through operations.

#include <fstream>
#include <string_view>

#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/PortLink/crt_text.h"
#include "hardware/devicebase/qv_source_names.h"

// ---- areas ----

void CQVCCDBase::ClearResults() {
    // Either result object may not exist yet, hence the two tests. The area cache goes with the
    // results, so every area counts as unsent afterwards and the next DefineArea goes to the
    // controller even when its geometry has not changed.
    if (m_results) m_results->Clear();
    if (m_normalizedResults) m_normalizedResults->Clear();
    m_areaCache.clear();
}

// Setting a format starts from nothing: results and cached areas are dropped before the command
// goes out. Areas therefore have to be defined after this call, and defined again after each
// further call, even one that repeats the same format and count.
HRESULT CQVCCDBase::DefineAcqFormat(int32_t format, int32_t numAreas) {
    Reported("CQVCCDBase::DefineAcqFormat", [&] {
        ClearResults();
        Exchange(qv_std_mcd_define_acq_format,
                 {{qv_pid_acq_format, Variant(format)}, {qv_pid_ccd_num_areas, Variant(numAreas)}});
        // Recorded only once Exchange has returned. If it throws, these three fields keep the
        // previous format while the area cache is already empty.
        m_acqFormat = format;
        // SetADC compares this with -1 and skips an unchanged ADC only when it holds something
        // else.
        m_formatSent = format;
        m_numAreas = numAreas;
    });
    return S_OK;
}

// Answers from the remembered values without asking the controller. Either pointer may be null
// when the caller wants just one of them.
HRESULT CQVCCDBase::GetAcqFormat(int32_t* format, int32_t* numAreas) {
    if (format) *format = m_acqFormat;
    if (numAreas) *numAreas = m_numAreas;
    return S_OK;
}

// An area needs sending in three cases: its number is not cached, its geometry differs from the
// cached one, or the cached entry carries a sent mark of 0. DefineArea uses this to avoid
// repeating a command.
bool CQVCCDBase::IsAreaUnsent(const CQVCCDArea& area) const {
    const auto found = m_areaCache.find(area.number);
    if (found == m_areaCache.end() || !found->second.SameGeometry(area)) return true;
    return found->second.sent == 0;
}

// Only updates the cache and sends nothing. The area number is the key, so a repeated number
// overwrites the geometry in place instead of adding a second entry. The caller's sent mark is
// taken over as it is, and decides what IsAreaUnsent answers later.
HRESULT CQVCCDBase::AddArea(const CQVCCDArea& area) {
    const auto found = m_areaCache.find(area.number);
    if (found == m_areaCache.end()) {
        m_areaCache.emplace(area.number, area);
        return S_OK;
    }
    CQVCCDArea& cached = found->second;
    cached.sent = area.sent;
    cached.xOrigin = area.xOrigin;
    cached.yOrigin = area.yOrigin;
    cached.xSize = area.xSize;
    cached.ySize = area.ySize;
    cached.xBin = area.xBin;
    cached.yBin = area.yBin;
    // The number itself is not copied above because it is the key. An entry whose own number no
    // longer agrees with its key is answered with E_FAIL.
    return cached.number == found->first ? S_OK : E_FAIL;
}

// Sends an area once and remembers it. Calling this twice with 1, 1, 1, 1024, 256, 1, 256 sends
// one command; after a DefineAcqFormat in between, the second call sends again because the cache
// was emptied.
HRESULT CQVCCDBase::DefineArea(int32_t areaNum, int32_t xOrigin, int32_t yOrigin, int32_t xSize,
                               int32_t ySize, int32_t xBin, int32_t yBin) {
    // The trailing 1 is the sent mark. It is set ahead of the exchange, but it reaches the cache
    // only through AddArea at the end.
    CQVCCDArea area{areaNum, xOrigin, yOrigin, xSize, ySize, xBin, yBin, 1};
    if (!IsAreaUnsent(area)) return S_OK;
    Reported("CQVCCDBase::DefineArea", [&] {
        Exchange(qv_std_mcd_define_area, {{qv_pid_ccd_area_number, Variant(areaNum)},
                                          {qv_pid_ccd_area_x_origin, Variant(xOrigin)},
                                          {qv_pid_ccd_area_y_origin, Variant(yOrigin)},
                                          {qv_pid_ccd_area_x_size, Variant(xSize)},
                                          {qv_pid_ccd_area_y_size, Variant(ySize)},
                                          {qv_pid_ccd_area_x_bin, Variant(xBin)},
                                          {qv_pid_ccd_area_y_bin, Variant(yBin)}});
    });
    // An exchange that leaves by exception never gets here, so the area stays unsent and the next
    // call tries it again.
    return AddArea(area);
}

// Reads the cache alone, so it works without a controller and reports what was last defined. An
// unknown number gives E_INVALIDARG and leaves the outputs untouched; null outputs are skipped.
HRESULT CQVCCDBase::GetArea(int32_t areaNum, int32_t* xOrigin, int32_t* yOrigin, int32_t* xSize,
                            int32_t* ySize, int32_t* xBin, int32_t* yBin) {
    const auto found = m_areaCache.find(areaNum);
    if (found == m_areaCache.end()) return E_INVALIDARG;
    const CQVCCDArea& area = found->second;
    const auto put = [](int32_t* out, int32_t value) {
        if (out) *out = value;
    };
    put(xOrigin, area.xOrigin);
    put(yOrigin, area.yOrigin);
    put(xSize, area.xSize);
    put(ySize, area.ySize);
    put(xBin, area.xBin);
    put(yBin, area.yBin);
    return S_OK;
}

// Starts a walk over the cached areas that GetNextArea continues. E_UNEXPECTED means that no area
// is defined; the setup dialog relies on that failure to decide that it must define a default
// area.
HRESULT CQVCCDBase::GetFirstArea(int32_t* areaNum) {
    if (m_areaCache.empty()) return E_UNEXPECTED;
    if (areaNum) *areaNum = m_areaCache.begin()->first;
    return S_OK;
}

// The parameter is input and output at once: the caller passes the number it received last and
// gets the following one. No cursor is kept, so several walks can run side by side. The end of the
// walk and an unknown number give the same E_INVALIDARG, and both leave the number unchanged.
HRESULT CQVCCDBase::GetNextArea(int32_t* areaNum) {
    if (!areaNum) return E_POINTER;
    const auto found = m_areaCache.find(*areaNum);
    // The test for end() has to come first, since std::next of the end iterator is undefined.
    if (found == m_areaCache.end() || std::next(found) == m_areaCache.end()) return E_INVALIDARG;
    *areaNum = std::next(found)->first;
    return S_OK;
}

namespace {

// The integer after the first colon (the whole line without one), read as
// atoi does (a number beyond the range as the nearest limit).
int32_t areaFileValue(std::string_view line) {
    // For "X Size: 512" the text handed on is " 512", which gives 512 because atoi skips leading
    // blanks. A line holding just "7" gives 7, and text that does not start with a number gives 0.
    const size_t colon = line.find(':');
    return kestrola::hw::crtAtoi(colon == std::string_view::npos ? line : line.substr(colon + 1));
}

}  // namespace

// The first line holds the number of areas. Six lines follow for each area: x origin, y origin, x
// size, y size, x bin and y bin. With a count of 2, a file of 13 lines defines both areas, while
// one of 10 lines defines area 1 and stops, as area 2 has only three of its six values.
HRESULT CQVCCDBase::DefineAreaByFile(const std::string& fileName) {
    std::ifstream in(fileName);
    // Tested before DefineAcqFormat, so a file that cannot be opened leaves the current format and
    // the cached areas as they were.
    if (!in) ReportError(E_FAIL, "filePtr == NULL", "CQVCCDBase::DefineAreaByFile");
    // Missing lines read as no value: a short file defines the areas it has.
    std::string line;
    // An empty file is accepted and changes nothing.
    if (!std::getline(in, line)) return S_OK;
    const int32_t count = areaFileValue(line);
    // Keeps the format and changes the area count. It must run before the first DefineArea because
    // it empties the cache; this also makes each area of the file go out, even one that was
    // defined the same way before.
    DefineAcqFormat(m_acqFormat, count);
    // Areas are numbered from 1, as every read-out takes them (and as the
    // controllers get them, less one): the file's first area is area 1.
    for (int32_t area = 1; area <= count; ++area) {
        std::array<int32_t, 6> values{};
        size_t read = 0;
        for (; read < values.size() && std::getline(in, line); ++read)
            values[read] = areaFileValue(line);
        // An area cut off by the end of the file is dropped whole, rather than sent with the zeros
        // that values starts with.
        if (read < values.size()) break;
        DefineArea(area, values[0], values[1], values[2], values[3], values[4], values[5]);
    }
    return S_OK;
}

// ---- settings ----

HRESULT CQVCCDBase::SetADC(int32_t token) {
    // Skipping needs all three: the option is on, the token is the current one, and a format has
    // been sent. The token is compared as passed, before a negative one is replaced: with 5 as
    // both the current ADC and the first of the list, SetADC(-1) sends 5 again.
    if (m_SkipUnchanged && token == m_currentADC && m_formatSent != -1) return S_OK;
    // A negative token stands for the first ADC of the list (the end token -1
    // when there is none).
    if (token < 0) token = m_adcList.empty() ? -1 : m_adcList.front().token;
    Reported("CQVCCDBase::SetADC",
             [&] { Exchange(qv_std_detector_select_adc, {{qv_pid_detector_adc, Variant(token)}}); });
    // Holds the token really sent, after the replacement above. An exchange that throws leaves the
    // old one in place, so a repeated call is not skipped by mistake.
    m_currentADC = token;
    return S_OK;
}

// Asks the controller on each call and leaves m_currentADC alone, so what SetADC compares against
// is the last token set, not the last one read.
HRESULT CQVCCDBase::GetCurrentADC(int32_t* token) {
    Reported("CQVCCDBase::GetCurrentADC", [&] {
        const int32_t read =
            ExchangeFor(qv_std_mcd_get_current_adc, qv_pid_value_token, VT_I4).lVal;
        if (token) *token = read;
    });
    return S_OK;
}

// Besides answering the caller this refreshes m_gain, the value SetGain compares with. Reading a
// gain of 3 therefore lets a following SetGain(3) be skipped when m_SkipUnchanged is on. A null
// pointer still refreshes it.
HRESULT CQVCCDBase::GetGain(int32_t* gain) {
    Reported("CQVCCDBase::GetGain", [&] {
        m_gain = ExchangeFor(qv_std_detector_read_gain, qv_pid_gain, VT_I4).lVal;
        if (gain) *gain = m_gain;
    });
    return S_OK;
}

// Negative gains are sent and remembered as 0: SetGain(-3) leaves m_gain at 0. The field changes
// only after the command has gone through.
HRESULT CQVCCDBase::SetGain(int32_t gain) {
    if (m_SkipUnchanged && gain == m_gain) return S_OK;
    if (gain < 0) gain = 0;
    Reported("CQVCCDBase::SetGain",
             [&] { Exchange(qv_std_detector_set_gain, {{qv_pid_gain, Variant(gain)}}); });
    m_gain = gain;
    return S_OK;
}

HRESULT CQVCCDBase::GetFlushCount(int32_t* count) {
    // A null pointer is reported as an error here, where GetGain merely skips it. The assignment
    // below counts on ReportError leaving by exception.
    if (!count) ReportError(E_POINTER, "Null Pointer", "CQVCCDBase::GetFlushCount");
    *count = m_flushCount;
    return S_OK;
}

// An equal count is skipped whatever m_SkipUnchanged says. The count is remembered after the
// exchange, so a command that throws is sent again on the next call.
HRESULT CQVCCDBase::SetFlushCount(int32_t count) {
    if (count == m_flushCount) return S_OK;
    Reported("CQVCCDBase::SetFlushCount", [&] {
        Exchange(qv_std_detector_set_number_of_flushes, {{qv_pid_num_flushes, Variant(count)}});
    });
    m_flushCount = count;
    return S_OK;
}

// The time-based count has no storage of its own. Both calls go to the accumulation count, so
// setting one changes the other.
HRESULT CQVCCDBase::GetTimeBasedCount(int32_t* count) {
    return GetNumberOfAccumulations(count);
}

HRESULT CQVCCDBase::SetTimeBasedCount(int32_t count) {
    return SetNumberOfAccumulations(count);
}

// The set point is not remembered on this side: reading asks the controller each time, and
// SetTemperatureSetPoint sends even a value equal to the last one.
HRESULT CQVCCDBase::GetTemperatureSetPoint(double* temperature) {
    Reported("CQVCCDBase::GetTemperatureSetPoint", [&] {
        const double read = ExchangeFor(qv_std_detector_read_temperature_set_point,
                                        qv_pid_temperature, VT_R8)
                                .dblVal;
        if (temperature) *temperature = read;
    });
    return S_OK;
}

HRESULT CQVCCDBase::SetTemperatureSetPoint(double temperature) {
    Reported("CQVCCDBase::SetTemperatureSetPoint", [&] {
        Exchange(qv_std_detector_set_temperature_set_point,
                 {{qv_pid_temperature, Variant(temperature)}});
    });
    return S_OK;
}

// Opening and closing share one command and differ only in the flag, 1 for open and 0 for closed.
// The explicit int32_t fixes the type the Variant is built with.
HRESULT CQVCCDBase::OpenShutter() {
    Reported("CQVCCDBase::OpenShutter", [&] {
        Exchange(qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t{1})}});
    });
    return S_OK;
}

HRESULT CQVCCDBase::CloseShutter() {
    Reported("CQVCCDBase::CloseShutter", [&] {
        Exchange(qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t{0})}});
    });
    return S_OK;
}

// The base ignores both arguments and sends nothing, so S_OK here does not mean that a trigger was
// armed.
HRESULT CQVCCDBase::TriggerEnable(VARIANT_BOOL, int32_t) {
    return S_OK;
}

HRESULT CQVCCDBase::GetReadoutTime(int32_t*) {
    return S_OK;
}

// Without a controller the stored m_chipSize is the answer. With one, the size is read afresh on
// each call and m_chipSize is not updated.
HRESULT CQVCCDBase::GetChipSize(int32_t* width, int32_t* height) {
    if (!m_pController) {
        if (width) *width = m_chipSize[0];
        if (height) *height = m_chipSize[1];
        return S_OK;
    }
    Reported("CQVCCDBase::GetChipSize", [&] {
        Exchange(qv_std_mcd_read_chip_info);
        // One command supplies both numbers. They are read into locals before either output is
        // written, so a failure on the second leaves both of the caller's values unchanged.
        const int32_t x = GetOutputAs(qv_pid_ccd_activeX_pixels, VT_I4).lVal;
        const int32_t y = GetOutputAs(qv_pid_ccd_activeY_pixels, VT_I4).lVal;
        if (width) *width = x;
        if (height) *height = y;
    });
    return S_OK;
}

// Follows the pattern of GetChipSize and sends the same command, but picks the two spacing values
// from the answer. The stored pair serves only when there is no controller.
HRESULT CQVCCDBase::GetPixelSpacing(int32_t* horizontal, int32_t* vertical) {
    if (!m_pController) {
        if (horizontal) *horizontal = m_pixelSpacing[0];
        if (vertical) *vertical = m_pixelSpacing[1];
        return S_OK;
    }
    Reported("CQVCCDBase::GetPixelSpacing", [&] {
        Exchange(qv_std_mcd_read_chip_info);
        const int32_t x = GetOutputAs(qv_pid_ccd_horizontal_pixel_spacing, VT_I4).lVal;
        const int32_t y = GetOutputAs(qv_pid_ccd_vertical_pixel_spacing, VT_I4).lVal;
        if (horizontal) *horizontal = x;
        if (vertical) *vertical = y;
    });
    return S_OK;
}

// Reports the controller's own count; m_NumberOfAccumulations is neither used nor changed.
HRESULT CQVCCDBase::GetAcquisitionCount(int32_t* count) {
    Reported("CQVCCDBase::GetAcquisitionCount", [&] {
        const int32_t read =
            ExchangeFor(qv_std_detector_get_multiacq_count, qv_pid_parameter_value, VT_I4).lVal;
        if (count) *count = read;
    });
    return S_OK;
}

// The controller answers with the count it accepted, under the same parameter id the request used.
// If 50 is asked for and 20 comes back, m_NumberOfAccumulations keeps its old value. The result is
// S_OK in that case too, so a caller that needs to know must read the count back.
HRESULT CQVCCDBase::SetAcquisitionCount(int32_t count) {
    Reported("CQVCCDBase::SetAcquisitionCount", [&] {
        const int32_t answered = ExchangeFor(qv_std_detector_set_multiacq_count,
                                             qv_pid_parameter_value, VT_I4,
                                             {{qv_pid_parameter_value, Variant(count)}})
                                     .lVal;
        // The controller may not stream that many: keep the old count.
        if (answered == count) m_NumberOfAccumulations = count;
    });
    return S_OK;
}

// The two sub-timer commands add their parameters to what the input list
// holds; the device number goes first, as with every command, so the one
// sent is this device's even after a command that goes without it.
HRESULT CQVCCDBase::SetAreaSubtimer(int32_t areaNum, double time) {
    // Setting a sub-timer without a controller succeeds and does nothing, whereas GetAreaSubtimer
    // goes on to the exchange in that case.
    if (!m_pController) return S_OK;
    Reported("CQVCCDBase::SetAreaSubtimer", [&] {
        // Held from the first input to the execution, so that no other command taking this lock
        // can mix its parameters into the list.
        std::lock_guard lock(m_CommandLock);
        AddDeviceNumber();
        AddInput(qv_pid_integration_time, Variant(time));
        AddInput(qv_pid_ccd_area_number, Variant(areaNum));
        // The time travels with its unit. GetAreaSubtimer asks in the same default units, which is
        // what makes a value read back comparable with the one set.
        AddInput(qv_pid_units_default, Variant(DefaultTimeUnits()));
        ClearOutputs();
        ExecuteCommand(qv_std_mcd_set_area_subtimer);
    });
    return S_OK;
}

// Without a controller there is no time to read: the exchange fails and
// says so, the caller's value stays as it was.
HRESULT CQVCCDBase::GetAreaSubtimer(int32_t areaNum, double* time) {
    Reported("CQVCCDBase::GetAreaSubtimer", [&] {
        std::lock_guard lock(m_CommandLock);
        AddDeviceNumber();
        AddInput(qv_pid_ccd_area_number, Variant(areaNum));
        AddInput(qv_pid_units_default, Variant(DefaultTimeUnits()));
        ClearOutputs();
        ExecuteCommand(qv_std_mcd_get_area_subtimer);
        // Read while the lock is still held, before another command that takes it can replace the
        // outputs.
        const double read = GetOutputAs(qv_pid_integration_time, VT_R8).dblVal;
        if (time) *time = read;
    });
    return S_OK;
}

// The description lives in this object only. SetChipDescription does not send it, and this getter
// does not ask the controller.
HRESULT CQVCCDBase::GetChipDescription(std::u16string* description) {
    if (description) *description = m_chipDescription;
    return S_OK;
}

HRESULT CQVCCDBase::SetChipDescription(std::u16string_view description) {
    m_chipDescription = description;
    return S_OK;
}

// Only remembers the choice for GetDarkSubtract and other users of the flag; no command goes out.
HRESULT CQVCCDBase::SetDarkSubtract(VARIANT_BOOL subtract) {
    m_darkSubtract = subtract;
    return S_OK;
}

HRESULT CQVCCDBase::GetDarkSubtract(VARIANT_BOOL* subtract) {
    if (subtract) *subtract = m_darkSubtract;
    return S_OK;
}

// ---- choice lists ----

HRESULT CQVCCDBase::StepChoice(const std::vector<CQVCCDChoice>& list, size_t& cursor, bool first,
                               BSTR* description, int32_t* token) {
    // The cursor belongs to the caller's list and survives between calls. With three entries, a
    // first call gives entry 0 and two next calls give 1 and 2. The next one moves the cursor to
    // 3, past the end, where it stays until a first call sets it back to 0.
    if (first)
        cursor = 0;
    else if (cursor < list.size())
        ++cursor;
    // An empty list and the end of a list look the same: a null description and token -1, still
    // with S_OK. Callers have to test the token, not the result.
    if (cursor >= list.size()) {
        if (description) *description = nullptr;
        if (token) *token = -1;
        return S_OK;
    }
    // A newly allocated string that the caller has to free. Whatever the pointer held before is
    // overwritten without being released.
    if (description) *description = com::allocBstr(list[cursor].shortText);
    if (token) *token = list[cursor].token;
    return S_OK;
}

// Reads one of the controller's lists by sending the first command once and then the next command
// until token -1 comes back, passing each entry to add. Callers empty their own list beforehand,
// so without a controller that list ends up empty. COM errors do not leave this function.
void CQVCCDBase::BuildChoiceList(const char* function, qvStdCmdSet first, qvStdCmdSet next,
                                 bool withLongText,
                                 const std::function<void(CQVCCDChoice&&)>& add) {
    if (!m_pController) return;
    // One lock covers the whole walk, because the next commands continue from the one before and
    // must not be interleaved with another walk.
    std::lock_guard lock(m_CommandLock);
    bool bounded = false;
    try {
        size_t count = 0;
        for (qvStdCmdSet command = first;; command = next) {
            Exchange(command);
            CQVCCDChoice choice;
            choice.token = GetOutputAs(qv_pid_value_token, VT_I4).lVal;
            // The end token is tested ahead of the bound and before any text is read. A list of
            // exactly 256 entries thus ends normally, as the 257th exchange answers -1; only a
            // 257th real entry trips the bound.
            if (choice.token == -1) break;
            // A controller that never ends its list would hold the
            // initialisation for ever.
            static_assert(kQVCCDMaxChoices == 256, "the report names the bound");
            if (count == kQVCCDMaxChoices) {
                // Set before ReportError, whose exception lands in the catch below and would
                // otherwise be reported twice.
                bounded = true;
                ReportError(E_FAIL,
                            "The controller lists more than 256 choices; the first 256 are kept",
                            function);
            }
            ++count;
            choice.shortText =
                com::bstrView(GetOutputAs(qv_pid_short_description, VT_BSTR).bstrVal);
            if (withLongText)
                choice.longText =
                    com::bstrView(GetOutputAs(qv_pid_long_description, VT_BSTR).bstrVal);
            add(std::move(choice));
        }
    } catch (const _com_error& error) {
        // The entries read so far stay; a failing command is reported from
        // the builder (the bound has reported itself) and goes no further.
        if (!bounded) {
            try {
                ReportComError(error, function);
            } catch (const _com_error&) {
            }
        }
    }
}

// The one list here that also reads the long descriptions. Its order matters, since SetADC takes
// the front entry for a negative token. The cursor is not reset, so a new walk should start with
// GetFirstADC.
void CQVCCDBase::BuildADCList() {
    m_adcList.clear();
    BuildChoiceList("CQVCCDBase::BuildADCList", qv_std_mcd_get_first_available_adc,
                    qv_std_mcd_get_next_available_adc, true,
                    [this](CQVCCDChoice&& choice) { m_adcList.push_back(std::move(choice)); });
}

// The list owns its entries, so clearing it destroys them, and pointers to old entries must not be
// kept across a rebuild. The long description is not read, because an entry takes over only the
// token and the short text.
void CQVCCDBase::BuildGainList() {
    m_Gains.clear();
    BuildChoiceList("CQVCCDBase::BuildGainList", qv_std_detector_get_first_available_gain,
                    qv_std_detector_get_next_available_gain, false, [this](CQVCCDChoice&& choice) {
                        auto gain = std::make_unique<CQVGainEntry>();
                        gain->value = choice.token;
                        gain->name = std::move(choice.shortText);
                        m_Gains.push_back(std::move(gain));
                    });
}

void CQVCCDBase::BuildReferenceGainList() {
    // This list holds plain owning pointers, so the entries are deleted before the vector forgets
    // them.
    for (CQVGainEntry* entry : m_ReferenceGains) delete entry;
    m_ReferenceGains.clear();
    BuildChoiceList(
        "CQVCCDBase::BuildReferenceGainList", qv_std_detector_ccd_get_first_ref_gain,
        qv_std_detector_ccd_get_next_ref_gain, false, [this](CQVCCDChoice&& choice) {
            m_ReferenceGains.push_back(new CQVGainEntry{choice.token, std::move(choice.shortText)});
        });
}

// Can run again later: GetEMState rebuilds this list whenever it finds the state on, which drops
// the entries a walk may be using.
void CQVCCDBase::BuildParallelSpeedList() {
    m_parallelSpeedList.clear();
    BuildChoiceList(
        "CQVCCDBase::BuildParallelSpeedList", qv_std_mcd_get_first_available_parallel_speed,
        qv_std_mcd_get_next_available_parallel_speed, false,
        [this](CQVCCDChoice&& choice) { m_parallelSpeedList.push_back(std::move(choice)); });
}

// Walks the list that BuildADCList stored, without a command. GetNextADC moves the same cursor, so
// two callers walking at once would take entries from each other.
HRESULT CQVCCDBase::GetFirstADC(BSTR* description, int32_t* token) {
    return StepChoice(m_adcList, m_adcCursor, true, description, token);
}

HRESULT CQVCCDBase::GetNextADC(BSTR* description, int32_t* token) {
    return StepChoice(m_adcList, m_adcCursor, false, description, token);
}

// Has its own cursor, so walks over speeds and ADCs can be interleaved.
HRESULT CQVCCDBase::GetFirstParallelSpeed(BSTR* description, int32_t* token) {
    return StepChoice(m_parallelSpeedList, m_parallelSpeedCursor, true, description, token);
}

HRESULT CQVCCDBase::GetNextParallelSpeed(BSTR* description, int32_t* token) {
    return StepChoice(m_parallelSpeedList, m_parallelSpeedCursor, false, description, token);
}

// ---- pass-through ----

HRESULT CQVCCDBase::ReadReferenceValue(double* value) {
    // Without a controller the answer is a fixed 2.0 with S_OK, which the result code does not
    // distinguish from a real reading.
    if (!m_pController) {
        if (value) *value = 2.0;
        return S_OK;
    }
    Reported("CQVCCDBase::ReadReferenceValue", [&] {
        const double read =
            ExchangeFor(qv_std_detector_ccd_read_ref_value, qv_pid_value_token, VT_R8).dblVal;
        if (value) *value = read;
    });
    return S_OK;
}

HRESULT CQVCCDBase::SetReferenceGain(int32_t token) {
    Reported("CQVCCDBase::SetReferenceGain", [&] {
        Exchange(qv_std_detector_ccd_set_ref_gain, {{qv_pid_gain, Variant(token)}});
    });
    return S_OK;
}

HRESULT CQVCCDBase::GetReferenceGain(int32_t* token) {
    Reported("CQVCCDBase::GetReferenceGain", [&] {
        const int32_t read = ExchangeFor(qv_std_detector_ccd_get_ref_gain, qv_pid_gain, VT_I4).lVal;
        if (token) *token = read;
    });
    return S_OK;
}

// Unlike GetFirstADC, this asks the controller for each entry instead of using the stored
// m_ReferenceGains. BuildReferenceGainList sends the same two commands, so a rebuild should not
// run in the middle of such a walk.
HRESULT CQVCCDBase::GetFirstReferenceGain(BSTR* description, int32_t* token) {
    Reported("CQVCCDBase::GetFirstReferenceGain", [&] {
        Exchange(qv_std_detector_ccd_get_first_ref_gain);
        const int32_t read = GetOutputAs(qv_pid_value_token, VT_I4).lVal;
        // Kept in a named Variant so that its string is still alive when allocBstr copies it
        // below. The copy belongs to the caller.
        const Variant text = GetOutputAs(qv_pid_short_description, VT_BSTR);
        if (token) *token = read;
        if (description) *description = com::allocBstr(com::bstrView(text.bstrVal));
    });
    return S_OK;
}

HRESULT CQVCCDBase::GetNextReferenceGain(BSTR* description, int32_t* token) {
    Reported("CQVCCDBase::GetNextReferenceGain", [&] {
        Exchange(qv_std_detector_ccd_get_next_ref_gain);
        const int32_t read = GetOutputAs(qv_pid_value_token, VT_I4).lVal;
        const Variant text = GetOutputAs(qv_pid_short_description, VT_BSTR);
        if (token) *token = read;
        if (description) *description = com::allocBstr(com::bstrView(text.bstrVal));
    });
    return S_OK;
}

HRESULT CQVCCDBase::SetReferenceMode(int32_t mode) {
    Reported("CQVCCDBase::SetReferenceMode", [&] {
        Exchange(qv_std_detector_ccd_set_ref_mode, {{qv_pid_value_token, Variant(mode)}});
    });
    return S_OK;
}

// A local flag only. The value is handed back by GetAutoNormalize exactly as it was given.
HRESULT CQVCCDBase::SetAutoNormalize(VARIANT_BOOL normalize) {
    m_autoNormalize = normalize;
    return S_OK;
}

HRESULT CQVCCDBase::GetAutoNormalize(VARIANT_BOOL* normalize) {
    if (normalize) *normalize = m_autoNormalize;
    return S_OK;
}

namespace {

// The value is an argument, so callers run their exchange before the pointer is tested: a null
// pointer drops the answer but does not stop the command.
void putBool(VARIANT_BOOL* out, const Variant& value) {
    if (out) *out = value.boolVal;
}

}  // namespace

// This and the other calls that go through Plain return its result, while those using Reported
// return a fixed S_OK once their block has finished.
HRESULT CQVCCDBase::HasLaserControl(VARIANT_BOOL* has) {
    return Plain("CQVCCDBase::HasLaserControl", [&] {
        putBool(has, ExchangeFor(qv_std_has_laser_control, qv_pid_parameter_value, VT_BOOL, {}, false));
    });
}

HRESULT CQVCCDBase::GetLaserEnabled(VARIANT_BOOL* enabled) {
    return Plain("CQVCCDBase::GetLaserEnabled", [&] {
        putBool(enabled, ExchangeFor(qv_std_get_laser_enabled, qv_pid_parameter_value, VT_BOOL, {}, false));
    });
}

HRESULT CQVCCDBase::SetLaserEnabled(VARIANT_BOOL enabled) {
    return Plain("CQVCCDBase::SetLaserEnabled", [&] {
        // VARIANT_BOOL is a 16-bit number with VARIANT_TRUE as -1, and the cast passes that number
        // on unchanged.
        Exchange(qv_std_set_laser_enabled,
                 {{qv_pid_parameter_value, Variant(static_cast<int16_t>(enabled))}}, false);
    });
}

// The property number and the value go out as given, with no check of range or type on this side.
HRESULT CQVCCDBase::SetLaserProperty(int32_t property, const VARIANT& value) {
    return Plain("CQVCCDBase::SetLaserProperty", [&] {
        Exchange(qv_std_set_laser_property,
                 {{qv_pid_value_token, Variant(property)}, {qv_pid_parameter_value, Variant(value)}},
                 false);
    });
}

HRESULT CQVCCDBase::GetLaserProperty(int32_t property, VARIANT* value) {
    return Plain("CQVCCDBase::GetLaserProperty", [&] {
        Exchange(qv_std_get_laser_property, {{qv_pid_value_token, Variant(property)}}, false);
        // Fetched before the caller's value is touched, so a failed read leaves that value as it
        // was.
        Variant read = GetOutput(qv_pid_parameter_value);
        if (value) {
            // The old content is released first, and detach then hands ownership to the caller,
            // who has to clear it. The VARIANT passed in must be initialised, because VariantClear
            // acts on its type field.
            com::VariantClear(value);
            read.detach(value);
        }
    });
}

// The lamp calls mirror the laser ones step by step and differ only in their command ids, so a
// change to one group usually belongs in the other.
HRESULT CQVCCDBase::HasLampControl(VARIANT_BOOL* has) {
    return Plain("CQVCCDBase::HasLampControl", [&] {
        putBool(has, ExchangeFor(qv_std_has_lamp_control, qv_pid_parameter_value, VT_BOOL, {}, false));
    });
}

HRESULT CQVCCDBase::GetLampEnabled(VARIANT_BOOL* enabled) {
    return Plain("CQVCCDBase::GetLampEnabled", [&] {
        putBool(enabled, ExchangeFor(qv_std_get_lamp_enabled, qv_pid_parameter_value, VT_BOOL, {}, false));
    });
}

HRESULT CQVCCDBase::SetLampEnabled(VARIANT_BOOL enabled) {
    return Plain("CQVCCDBase::SetLampEnabled", [&] {
        Exchange(qv_std_set_lamp_enabled,
                 {{qv_pid_parameter_value, Variant(static_cast<int16_t>(enabled))}}, false);
    });
}

HRESULT CQVCCDBase::SetLampProperty(int32_t property, const VARIANT& value) {
    return Plain("CQVCCDBase::SetLampProperty", [&] {
        Exchange(qv_std_set_lamp_property,
                 {{qv_pid_value_token, Variant(property)}, {qv_pid_parameter_value, Variant(value)}},
                 false);
    });
}

HRESULT CQVCCDBase::GetLampProperty(int32_t property, VARIANT* value) {
    return Plain("CQVCCDBase::GetLampProperty", [&] {
        Exchange(qv_std_get_lamp_property, {{qv_pid_value_token, Variant(property)}}, false);
        Variant read = GetOutput(qv_pid_parameter_value);
        if (value) {
            com::VariantClear(value);
            read.detach(value);
        }
    });
}

HRESULT CQVCCDBase::LampFire() {
    return Plain("CQVCCDBase::LampFire", [&] { Exchange(qv_std_lamp_fire, {}, false); });
}

HRESULT CQVCCDBase::SetLedsOn(VARIANT_BOOL on) {
    return Plain("CQVCCDBase::SetLedsOn", [&] {
        Exchange(qv_std_device_set_leds_on,
                 {{qv_pid_parameter_value, Variant(static_cast<int16_t>(on))}}, false);
    });
}

HRESULT CQVCCDBase::SetEMGain(int32_t gain) {
    // Remembered before the command goes out, so GetEMGain has this value to offer even when the
    // exchange fails.
    m_emGain = gain;
    return Plain("CQVCCDBase::SetEMGain",
                 [&] { Exchange(qv_std_mcd_set_emgain, {{qv_pid_gain, Variant(gain)}}, false); });
}

HRESULT CQVCCDBase::GetEMGain(int32_t* gain) {
    // The remembered gain is written first and replaced by the controller's once that has been
    // read. The value read is not stored in m_emGain.
    if (gain) *gain = m_emGain;
    return Plain("CQVCCDBase::GetEMGain", [&] {
        Exchange(qv_std_mcd_get_emgain, {}, false);
        const int32_t read = GetOutputAs(qv_pid_gain, VT_I4).lVal;
        if (gain) *gain = read;
    });
}

HRESULT CQVCCDBase::SetEMFitParams(int32_t count, const VARIANT& values) {
    return Plain("CQVCCDBase::SetEMFitParams", [&] {
        Exchange(qv_std_mcd_set_emfitparams,
                 {{qv_pid_value_token, Variant(count)}, {qv_pid_parameter_value, Variant(values)}},
                 false);
    });
}

HRESULT CQVCCDBase::GetEMFitParams(int32_t* count, VARIANT* values) {
    return Plain("CQVCCDBase::GetEMFitParams", [&] {
        Exchange(qv_std_mcd_get_emfitparams, {}, false);
        // Count and array are both fetched before either output is written, so the caller never
        // gets a new count with an old array.
        const int32_t read = GetOutputAs(qv_pid_value_token, VT_I4).lVal;
        Variant array = GetOutput(qv_pid_parameter_value);
        if (count) *count = read;
        if (values) {
            com::VariantClear(values);
            array.detach(values);
        }
    });
}

// Reports the state and, when it is on, refreshes what depends on it: the parallel speed list and
// the read-out location. The output starts as VARIANT_FALSE, which is what the caller sees if the
// exchange fails.
HRESULT CQVCCDBase::GetEMState(VARIANT_BOOL* state) {
    if (state) *state = VARIANT_FALSE;
    bool on = false;
    const HRESULT result = Plain("CQVCCDBase::GetEMState", [&] {
        const Variant read = ExchangeFor(qv_std_mcd_get_emstate, qv_pid_status, VT_BOOL, {}, false);
        on = read.boolVal != 0;
        if (state) *state = read.boolVal;
    });
    // Done outside Plain, so trouble in the refresh does not alter the result of the state query
    // itself.
    if (on) {
        BuildParallelSpeedList();
        // Only the cache matters here; a failed read has reported itself.
        int32_t location = 0;
        try {
            GetChipReadoutLocationAndDirection(&location);
        } catch (const _com_error&) {
        }
    }
    return result;
}

HRESULT CQVCCDBase::GetEMADCMode(VARIANT_BOOL* mode) {
    return Plain("CQVCCDBase::GetEMADCMode", [&] {
        putBool(mode, ExchangeFor(qv_std_mcd_get_emmode, qv_pid_status, VT_BOOL, {}, false));
    });
}

HRESULT CQVCCDBase::GetParallelSpeed(int32_t* token) {
    Reported("CQVCCDBase::GetParallelSpeed", [&] {
        const int32_t read =
            ExchangeFor(qv_std_mcd_get_current_parallel_speed, qv_pid_value_token, VT_I4).lVal;
        if (token) *token = read;
    });
    return S_OK;
}

HRESULT CQVCCDBase::SetParallelSpeed(int32_t token) {
    // A negative token, such as the -1 that StepChoice gives at the end of a list, is ignored with
    // S_OK.
    if (token < 0) return S_OK;
    Reported("CQVCCDBase::SetParallelSpeed", [&] {
        Exchange(qv_std_mcd_set_current_parallel_speed, {{qv_pid_value_token, Variant(token)}});
    });
    return S_OK;
}

// The value is read from the controller once and then kept; -1 marks it as not yet read. A read
// that throws leaves -1 in place, so the next call tries again. Without a controller nothing is
// read, and a stored 1 is turned into 3 for good.
HRESULT CQVCCDBase::GetChipReadoutLocationAndDirection(int32_t* location) {
    if (!m_pController) {
        if (m_readoutLocation == 1) m_readoutLocation = 3;
    } else if (m_readoutLocation == -1) {
        Reported("CQVCCDBase::GetChipReadoutLocationAndDirection", [&] {
            Exchange(qv_std_mcd_read_chip_info);
            m_readoutLocation =
                GetOutputAs(qv_pid_ccd_readout_register_location_direction, VT_I4).lVal;
        });
    }
    if (location) *location = m_readoutLocation;
    return S_OK;
}
