/*
 * Plays a CCD controller without hardware: most setters store a member that the matching getter
 * returns, and acquisitions produce made-up data. DefineAcqFormat empties the area cache and sets
 * the number of areas, DefineArea then checks each area against the chip and passes it to AddArea,
 * and GetDataSize and GetResult walk the cached areas. The format must therefore come before its
 * areas. DoAcquisition takes the objects GetResult builds, attaches them to an event and sends
 * that to the event window, which is how acquired data reaches a client. The capability tables are
 * token and text lists, rebuilt as a whole and stepped through with a cursor.
 */
#include "hardware/QVCCD/ccd_emulator.h"
#include "hardware/devicebase/qv_source_names.h"

#include <climits>
#include <cstdint>

#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {

// Replaces the whole list, so a table can be built again without doubling its entries.
void fill(std::vector<CQVCCDChoice>& list, std::initializer_list<CQVCCDChoice> entries) {
    list.assign(entries.begin(), entries.end());
}

}  // namespace

// One area is announced but none is defined here; the walks in GetDataSize and GetResult pass over
// numbers that have no entry.
CQVCCDEmulator::CQVCCDEmulator(CQVEventWindow* eventWindow) : CQVCCDBase(eventWindow) {
    m_acqFormat = 1;
    m_numAreas = 1;
    m_IntegrationTime = 0.0;
    SetEmulating(1);
}

CQVCCDEmulator::~CQVCCDEmulator() = default;

HRESULT CQVCCDEmulator::GetPassThruTerminatingSendCharacter(BSTR* character) {
    m_Log.Log(kQVTraceLevel, "EMULATION: Getting Pass Thru Terminating Character");
    if (character) *character = com::allocBstr(u"\r\n");
    return S_OK;
}

// Only logs: the getter goes on answering CR LF whatever is set here.
HRESULT CQVCCDEmulator::SetPassThruTerminatingSendCharacter(BSTR) {
    m_Log.Log(kQVTraceLevel, "EMULATION: Setting Pass Thru Terminating Character");
    return S_OK;
}

// The requested length is ignored and the answer is the same fixed text, whatever SendString was
// given before.
HRESULT CQVCCDEmulator::ReadString(int32_t, BSTR* text) {
    m_Log.Log(kQVTraceLevel, "EMULATION: Reading string %s", "Emulation Response");
    if (text) *text = com::allocBstr(u"Emulation Response");
    return S_OK;
}

HRESULT CQVCCDEmulator::SendString(BSTR text, const VARIANT&) {
    m_Log.Log(kQVTraceLevel, "EMULATION: Sending string %s", os::utf16ToCp1252(com::bstrView(text)));
    return S_OK;
}

HRESULT CQVCCDEmulator::GetFirmwareVersion(BSTR* version) {
    if (version) *version = com::allocBstr(u"QV Emulating CCD - V 1.0");
    return S_OK;
}

HRESULT CQVCCDEmulator::Initialize(const VARIANT&, const VARIANT&, const VARIANT&) {
    SetInitializedEventFlag(false);
    ComPtr<IQVEventInfo> eventInfo;
    com::createInstance(kQVEventInfoProgId, &eventInfo);
    if (eventInfo) eventInfo->put_Description(BStr(u"CCD Initialized(Emulation)").get());
    // detach hands the event's reference over with the message. Without a window it stays in the
    // ComPtr, which releases it. The event may be null when its class could not be created; the
    // message is sent all the same.
    if (m_pEventWindow)
        m_pEventWindow->SendMessage(QVMSG_INITIALIZE, 0, eventInfo.detach());
    ReadCCDLoadFile();
    return S_OK;
}

// The data command returns nothing through params: it runs an acquisition, and the data arrives by
// the event window. Other commands go straight to CQVDetector, while ActionSet goes through
// CQVCCDBase. Since a _com_error is dropped and the answer is S_OK regardless, a caller learns of
// a failure only from missing parameters.
HRESULT CQVCCDEmulator::ActionGet(qvExpCommand command, IQVExpParamList* params) {
    try {
        if (command == qvExpCmdData) {
            DoAcquisition(VARIANT_TRUE);
        } else if (command == qvExpCmdChipXY) {
            int32_t width = 0, height = 0;
            GetChipSize(&width, &height);
            if (params) {
                params->AddParameter(qvEOPXSize, Variant(width));
                params->AddParameter(qvEOPYSize, Variant(height));
            }
        } else {
            CQVDetector::ActionGet(command, params);
        }
    } catch (const _com_error&) {
    }
    return S_OK;
}

HRESULT CQVCCDEmulator::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    try {
        CQVCCDBase::ActionSet(command, params);
    } catch (const _com_error&) {
    }
    return S_OK;
}

// DoAcquisition has finished its work by the time it returns, so a loop that polls for the end
// stops at the first query.
int32_t CQVCCDEmulator::IsBusy() {
    return 0;
}

// Fills a ramp instead of the spectra GetResult makes: one area of 1024 x 1 with bins of 1 gives
// the values 0 to 1023.
HRESULT CQVCCDEmulator::GetData(VARIANT* data) {
    int32_t size = 0;
    const HRESULT sized = GetDataSize(&size);
    if (FAILED(sized)) return sized;
    // Areas with a negative side can make the total negative (-10 x 5 with bins of 1 gives -50),
    // which the cast to unsigned below would turn into a huge length.
    if (size < 0) return E_INVALIDARG;
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_I4, 0, static_cast<uint32_t>(size));
    // A size of 0 is valid and may come with no data pointer; it yields an empty array, not an
    // error.
    if (!array || (size > 0 && !array->pvData)) {
        com::SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    int32_t* values = static_cast<int32_t*>(array->pvData);
    for (int32_t i = 0; i < size; ++i) values[i] = i;
    if (data) {
        // The old content is released before it is overwritten, so the caller must pass an
        // initialized VARIANT. The array then belongs to the caller; without a target it is
        // destroyed below.
        com::VariantClear(data);
        Variant::adoptArray(array, VT_I4).detach(data);
    } else {
        com::SafeArrayDestroy(array);
    }
    return S_OK;
}

HRESULT CQVCCDEmulator::SetIntegrationTime(double time) {
    m_IntegrationTime = time;
    return S_OK;
}

// Reports m_temperature, which SetTemperatureSetPoint does not touch: a new set point does not
// move the reading.
HRESULT CQVCCDEmulator::ReadTemperature(double* temperature) {
    if (temperature) *temperature = m_temperature;
    return S_OK;
}

// Accumulations and acquisitions share m_count. After setting 4 here and 2 through
// SetAcquisitionCount, both getters answer 2.
HRESULT CQVCCDEmulator::SetNumberOfAccumulations(int32_t count) {
    m_count = count;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetNumberOfAccumulations(int32_t* count) {
    if (count) *count = m_count;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetTimeInterval(double interval) {
    m_TimeInterval = interval;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetTimeInterval(double* interval) {
    if (interval) *interval = m_TimeInterval;
    return S_OK;
}

// The shutter argument has no effect, and neither trigger settings nor integration time are
// consulted: the duration is a fixed pause.
HRESULT CQVCCDEmulator::DoAcquisition(VARIANT_BOOL) {
    ComPtr<IQVResultsObject> result;
    GetResult(result.put());
    ComPtr<IQVEventInfo> eventInfo;
    com::createInstance(kQVEventInfoProgId, &eventInfo);
    // Without a results object the event still goes out, carrying only its description, so a
    // receiver must be ready for an event with no data.
    if (eventInfo) {
        eventInfo->put_Description(BStr(u"CCD Emulation Result").get());
        if (result) eventInfo->AttachResults(result.get());
    }
    if (result) {
        AssignResultAxes(result.get());
        CountResult();
    }
    // Drops the local reference before the message is sent; m_results still holds the object.
    result.reset();
    os::currentClock().sleepFor(std::chrono::milliseconds(10));
    if (m_pEventWindow)
        m_pEventWindow->SendMessage(QVMSG_UPDATE, kQVUpdateAcquisition, eventInfo.detach());
    return S_OK;
}

HRESULT CQVCCDEmulator::DoExpAcquisition(int32_t shutterFlag) {
    return DoAcquisition(shutterFlag ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CQVCCDEmulator::GetPixelSpacing(int32_t* horizontal, int32_t* vertical) {
    if (horizontal) *horizontal = m_pixelSpacing[0];
    if (vertical) *vertical = m_pixelSpacing[1];
    return S_OK;
}

HRESULT CQVCCDEmulator::GetChipSize(int32_t* width, int32_t* height) {
    if (width) *width = m_chipSize[0];
    if (height) *height = m_chipSize[1];
    return S_OK;
}

// Divides in whole numbers, so pixels that do not fill a bin are dropped: 1000 wide at a bin of 3
// counts 333. An area of 1024 x 256 with bins 1 and 256 adds 1024 x 1 = 1024 values. On
// E_INVALIDARG the output is left unwritten.
HRESULT CQVCCDEmulator::GetDataSize(int32_t* size) {
    if (!size) return E_POINTER;
    int64_t total = 0;
    // An area that was never defined adds nothing: the defined areas of
    // numbers 1 to the number of areas are walked, in order, whatever the
    // number of areas says.
    for (auto it = m_areaCache.lower_bound(1); it != m_areaCache.end() && it->first <= m_numAreas;
         ++it) {
        const CQVCCDArea& area = it->second;
        // Skipping these areas also keeps the divisions below from dividing by zero.
        if (area.xBin <= 0 || area.yBin <= 0) continue;
        // The product needs 64 bits: 65536 x 65536 is 2^32, which 32 bits cannot hold.
        total += int64_t{area.xSize / area.xBin} * (area.ySize / area.yBin);
        // Areas no frame can hold: refused rather than wrapped.
        if (total > INT32_MAX || total < INT32_MIN) return E_INVALIDARG;
    }
    *size = static_cast<int32_t>(total);
    return S_OK;
}

// Successive calls hand out the same object, emptied and refilled, so a client that keeps an
// earlier result does not keep a snapshot.
HRESULT CQVCCDEmulator::GetResult(IQVResultsObject** result) {
    if (!m_results) com::createInstance(kQVResultsProgId, &m_results);
    // Success without a result: the output is not written, so the caller must start from a null
    // pointer, as DoAcquisition does.
    if (!m_results) return S_OK;
    m_results->Clear();
    VARIANT_BOOL dark = VARIANT_FALSE, normalize = VARIANT_FALSE;
    GetDarkSubtract(&dark);
    GetAutoNormalize(&normalize);
    for (auto it = m_areaCache.lower_bound(1); it != m_areaCache.end() && it->first <= m_numAreas;
         ++it) {
        const int32_t number = it->first;
        const CQVCCDArea& area = it->second;
        if (area.xBin <= 0 || area.yBin <= 0) continue;
        ComPtr<IQVDataProvider> data;
        // An area whose data object cannot be created is left out, and the others still follow.
        if (FAILED(com::createInstance(kQVDataObjectProgId, &data)) || !data) continue;
        int32_t dims[2] = {area.xSize / area.xBin, area.ySize / area.yBin};
        // An area binned to a single row becomes a one-dimensional spectrum. For 1024 x 256, bins
        // 1 and 256 give {1024, 1} and one dimension, while bins 1 and 64 give {1024, 4} and two.
        const int32_t count = dims[1] < 2 ? 1 : 2;
        data->Initialize(qvDFInt32, count, dims, Variant::missing(), Variant::missing());
        data->MakeFakeData(Variant::missing());
        data->put_SignalIndex(number);
        data->SetOffset(1, area.xOrigin);
        data->put_Description(BStr(os::formatW(u"SpectralData%d", number)).get());
        data->SetPropertyValue(qvDIPXAxisLabel, Variant(u"Wavelength"));
        data->SetPropertyValue(qvDIPXAxisUnitsString, Variant(u"Nanometers"));
        data->SetPropertyValue(qvDIPYAxisLabel, Variant(u"Intensity"));
        data->SetPropertyValue(qvDIPYAxisUnitsString, Variant(u"Counts"));
        // The dark level is the average of this same data taken as an integer, not a separate dark
        // frame: with an average of 20, a value of 120 becomes 100.
        if (dark) {
            Variant average;
            data->PerformAnalysis(qvAnalysisAvg, average.put());
            int32_t level = 0;
            average.toInt32(&level);
            data->DoOperation(qvSubtract, Variant(level), Variant::missing());
        }
        if (normalize) {
            // Preset to 1.0, so that dividing changes nothing if no reference value is filled in.
            double reference = 1.0;
            ReadReferenceValue(&reference);
            data->DoOperation(qvDivide, Variant(reference), Variant::missing());
        }
        // An area binned over its full height has no second axis to shift, so only the others get
        // a y offset.
        if (area.yBin != area.ySize) data->SetOffset(2, area.yOrigin);
        // Area 3 gets the id "0003:Area3:Acq0"; the acquisition part is fixed at 0.
        const std::u16string id = os::formatW(u"%.4d:Area%d:Acq%d", number, number, 0);
        m_results->AppendDataObject(data.get(), Variant(id));
    }
    // The caller receives a reference of its own while m_results keeps one for the next call. The
    // axes assigned afterwards still reach the caller, because it is the same object.
    if (result) *result = ComPtr<IQVResultsObject>(m_results).detach();
    AssignResultAxes(m_results.get());
    return S_OK;
}

HRESULT CQVCCDEmulator::SetADC(int32_t token) {
    m_Log.Log(kQVTraceLevel, "%s: ADC [%ld]\n", "CQVCCDEmulator::SetADC", token);
    m_adc = token;
    return S_OK;
}

HRESULT CQVCCDEmulator::DefineArea(int32_t areaNum, int32_t xOrigin, int32_t yOrigin,
                                   int32_t xSize, int32_t ySize, int32_t xBin, int32_t yBin) {
    // The fake data is made at the area's size: no area is larger than the
    // chip it is read from (a side whose chip size is unknown is not bounded).
    if ((m_chipSize[0] > 0 && xSize > m_chipSize[0]) || (m_chipSize[1] > 0 && ySize > m_chipSize[1])) {
        // On a chip of 1024 x 256 an area 300 high is refused, while one of exactly 1024 x 256
        // passes. A refused area never reaches AddArea.
        m_Log.Log(1, "%s: Area %ld (%ld x %ld) is larger than the chip (%ld x %ld)\n",
                  "CQVCCDEmulator::DefineArea", long(areaNum), long(xSize), long(ySize),
                  long(m_chipSize[0]), long(m_chipSize[1]));
        return E_INVALIDARG;
    }
    return AddArea({areaNum, xOrigin, yOrigin, xSize, ySize, xBin, yBin, 1});
}

// Areas of the previous format are forgotten here, so areas defined before this call are lost.
// With numAreas at 0 or below, the walks end at once and the data size is 0.
HRESULT CQVCCDEmulator::DefineAcqFormat(int32_t format, int32_t numAreas) {
    m_areaCache.clear();
    m_acqFormat = format;
    m_formatSent = format;
    m_numAreas = numAreas;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetFlushCount(int32_t* count) {
    if (count) *count = m_flushCount;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetFlushCount(int32_t count) {
    m_flushCount = count;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetGain(int32_t* gain) {
    if (gain) *gain = m_emuGain;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetGain(int32_t gain) {
    m_emuGain = gain;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetTimeBasedCount(int32_t* count) {
    if (count) *count = m_timeBasedCount;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetTimeBasedCount(int32_t count) {
    m_timeBasedCount = count;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetTemperatureSetPoint(double* temperature) {
    if (temperature) *temperature = m_setPoint;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetTemperatureSetPoint(double temperature) {
    m_setPoint = temperature;
    return S_OK;
}

// Only remembers the settings; no acquisition here waits for a trigger.
HRESULT CQVCCDEmulator::TriggerEnable(VARIANT_BOOL enable, int32_t flags) {
    m_triggerEnable = enable;
    m_triggerFlags = flags;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetReadoutTime(int32_t* time) {
    if (time) *time = m_readoutTime;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetCurrentADC(int32_t* token) {
    if (token) *token = m_adc;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetAcquisitionCount(int32_t* count) {
    if (count) *count = m_count;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetAcquisitionCount(int32_t count) {
    m_count = count;
    return S_OK;
}

// ---- capability tables ----

void CQVCCDEmulator::BuildADCList() {
    // Tokens do not follow list order: the first entry, 14 Bit, has token 1. Select by token, not
    // by position.
    fill(m_adcList, {{1, u"14 Bit", u"Default 14 Bit ADC"},
                     {0, u"16 Bit", u"Default 16 Bit ADC"},
                     {2, u"18 Bit", u"Default 18 Bit ADC"}});
}

void CQVCCDEmulator::BuildGainList() {
    m_Gains.clear();
    for (int32_t token = 1; token <= 3; ++token)
        m_Gains.push_back(std::make_unique<CQVGainEntry>(
            CQVGainEntry{token, os::formatW(u"%dx", token)}));
}

void CQVCCDEmulator::BuildReferenceGainList() {
    // Tokens 0 to 4 in list order.
    fill(m_referenceGainList, {{0, u"AUXIN Gain 1", u""},
                               {1, u"AUXIN Gain 10", u""},
                               {2, u"AUXIN Gain 100", u""},
                               {3, u"AUXIN Gain 1000", u""},
                               {4, u"AUXIN Auto Gain", u""}});
    // The vector holds plain pointers, so the entries must be deleted before it is cleared, or a
    // rebuild would leak them.
    for (CQVGainEntry* entry : m_ReferenceGains) delete entry;
    m_ReferenceGains.clear();
    for (const CQVCCDChoice& choice : m_referenceGainList)
        m_ReferenceGains.push_back(new CQVGainEntry{choice.token, choice.shortText});
}

// Overwrites what BuildADCList and BuildGainList made, and the tokens change meaning: ADC token 1
// was "14 Bit" and is now "1 MHz HS". Gains now count from 0 instead of 1.
void CQVCCDEmulator::BuildEMLists() {
    fill(m_parallelSpeedList,
         {{0, u"19 \u00B5Sec", u""}, {1, u"9.6 \u00B5Sec", u""}, {2, u"4.9  \u00B5Sec", u""}});
    fill(m_adcList, {{0, u"50 kHz HS", u"50 kHz HS"},
                     {1, u"1 MHz HS", u"1 MHz HS"},
                     {2, u"3 MHz HS", u"3 MHz HS"},
                     {3, u"50 kHz HS EM", u"50 kHz HS EM"},
                     {4, u"1 MHz HS EM", u"1 MHz HS EM"},
                     {5, u"3 MHz HS EM", u"3 MHz HS EM"}});
    m_Gains.clear();
    const char16_t* gains[] = {u"High Light", u"Best Dynamic", u"High Sens.", u"Ultimate Sens."};
    for (int32_t token = 0; token < 4; ++token)
        m_Gains.push_back(std::make_unique<CQVGainEntry>(CQVGainEntry{token, gains[token]}));
}

HRESULT CQVCCDEmulator::SetReferenceGain(int32_t token) {
    m_referenceGain = token;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetReferenceGain(int32_t* token) {
    if (token) *token = m_referenceGain;
    return S_OK;
}

// Shares one cursor with GetNextReferenceGain, so a walk begins here and two walks cannot be
// interleaved.
HRESULT CQVCCDEmulator::GetFirstReferenceGain(BSTR* description, int32_t* token) {
    return StepChoice(m_referenceGainList, m_referenceGainCursor, true, description, token);
}

HRESULT CQVCCDEmulator::GetNextReferenceGain(BSTR* description, int32_t* token) {
    return StepChoice(m_referenceGainList, m_referenceGainCursor, false, description, token);
}

HRESULT CQVCCDEmulator::SetReferenceMode(int32_t mode) {
    m_referenceMode = mode;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetEMGain(int32_t gain) {
    m_emuEMGain = gain;
    return S_OK;
}

HRESULT CQVCCDEmulator::GetEMGain(int32_t* gain) {
    if (gain) *gain = m_emuEMGain;
    return S_OK;
}

// More than a query: on port 32 it also swaps the ADC, gain and parallel speed tables for the EM
// ones. A port that cannot be read counts as 0, which is not EM. On other ports the tables stay as
// they are, even if an earlier call had swapped them.
HRESULT CQVCCDEmulator::GetEMState(VARIANT_BOOL* state) {
    Variant port;
    ReadCommSetting(qvCPTPortNum, port.put());
    int32_t number = 0;
    port.toInt32(&number);
    const bool em = number == 32;
    if (state) *state = em ? 1 : 0;
    if (em) {
        BuildEMLists();
        int32_t location = 0;
        // Called for its side effect of setting m_readoutLocation; the local value is not used.
        GetChipReadoutLocationAndDirection(&location);
    }
    return S_OK;
}

HRESULT CQVCCDEmulator::GetFirstParallelSpeed(BSTR* description, int32_t* token) {
    return StepChoice(m_parallelSpeedList, m_parallelSpeedCursor, true, description, token);
}

HRESULT CQVCCDEmulator::GetNextParallelSpeed(BSTR* description, int32_t* token) {
    return StepChoice(m_parallelSpeedList, m_parallelSpeedCursor, false, description, token);
}

HRESULT CQVCCDEmulator::GetParallelSpeed(int32_t* token) {
    if (token) *token = m_parallelSpeed;
    return S_OK;
}

HRESULT CQVCCDEmulator::SetParallelSpeed(int32_t token) {
    m_parallelSpeed = token;
    return S_OK;
}

// Also stores the location, so the member is set even when the caller passes null.
HRESULT CQVCCDEmulator::GetChipReadoutLocationAndDirection(int32_t* location) {
    m_readoutLocation = 3;
    if (location) *location = 3;
    return S_OK;
}
