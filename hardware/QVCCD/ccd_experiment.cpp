// CQVCCDBase: the experiment commands (ActionSet, ActionGet, ValidateSet,
// ValidateGet) and the self-tests over the stored configurations.

#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/QVConfigBrowserComponent/config_browser_interface.h"
#include "hardware/devicebase/qv_source_names.h"
#include "platform/com/class_registry.h"
#include "platform/os/text.h"

namespace {

// A parameter that is there but does not convert to the type the command
// reads (a text "abc" for a time): the command does nothing, rather than
// sending 0 in its place. An absent parameter reads as 0, as it always has.
struct UnconvertedParameter {
    // The failed conversion's code, which experimentCommand hands to the command's `unconverted`
    // reporter.
    HRESULT hr;
};

// Starts from an empty Variant, so a null list or a parameter that is not there goes into the
// conversion empty and comes out as 0, 0.0 or false. The result of GetParameterByType is not
// looked at; only the conversion decides whether the command goes on.
Variant parameter(IQVExpParamList* params, qvExpOpParamType type, VARTYPE as) {
    Variant value;
    if (params) params->GetParameterByType(type, value.put());
    const HRESULT hr = value.changeType(as);
    // Throwing lets a command read several parameters in a row without a check after each. The
    // first bad one leaves the command body at once, so state that must survive a bad parameter
    // has to be changed after the reads.
    if (FAILED(hr)) throw UnconvertedParameter{hr};
    return value;
}

int32_t longParameter(IQVExpParamList* params, qvExpOpParamType type) {
    return parameter(params, type, VT_I4).lVal;
}

bool boolParameter(IQVExpParamList* params, qvExpOpParamType type) {
    // A true VARIANT_BOOL is -1, not 1, hence the comparison with 0.
    return parameter(params, type, VT_BOOL).boolVal != 0;
}

// The area an area command describes by its parameters.
CQVCCDArea areaOf(IQVExpParamList* params) {
    // The order follows the fields of CQVCCDArea: number, origin, size, binning, then `sent` as 0.
    // The reads run left to right, so the first parameter that does not convert ends the list and
    // no area is made. An absent binning arrives here as 0.
    return {longParameter(params, qvEOPAcqArea),  longParameter(params, qvEOPAcqXStart),
            longParameter(params, qvEOPAcqYStart), longParameter(params, qvEOPAcqXSize),
            longParameter(params, qvEOPAcqYSize),  longParameter(params, qvEOPAcqXBin),
            longParameter(params, qvEOPAcqYBin),   0};
}

// An experiment command answers S_OK even when an operation in it fails:
// the operation that failed has reported it. A parameter that does not
// convert is reported by `unconverted`.
template <class Report, class Body>
HRESULT experimentCommand(Report&& unconverted, Body&& body) {
    // A _com_error skips the rest of the body, so a step that must still run after a failed
    // operation needs that operation wrapped in reportedOnly. Exceptions of other types pass
    // through to the caller.
    try {
        return body();
    } catch (const _com_error&) {
        return S_OK;
    } catch (const UnconvertedParameter& bad) {
        // The report can itself throw a _com_error. A handler's own exception is not caught by the
        // handlers beside it, so it needs this inner try for the command still to answer S_OK.
        try {
            unconverted(bad.hr);
        } catch (const _com_error&) {
        }
        return S_OK;
    }
}

constexpr const char* kUnconvertedParameter =
    "An experiment parameter does not convert to the type the command reads";

// One operation of an experiment command: a failure has been reported by
// the operation and the command goes on with its other steps.
template <class Body>
void reportedOnly(Body&& body) {
    // Only _com_error stops here. An UnconvertedParameter would pass on to experimentCommand and
    // end the command, which is why the callers read their parameters before they enter this
    // wrapper.
    try {
        body();
    } catch (const _com_error&) {
    }
}

}  // namespace

HRESULT CQVCCDBase::ActionSet(qvExpCommand command, IQVExpParamList* params) {
    // Taken outside experimentCommand, so it is still held while a bad parameter is reported and
    // while the base class handles the commands passed on to it.
    std::lock_guard lock(m_AcquisitionLock);
    const auto unconverted = [this](HRESULT hr) {
        ReportError(hr, kUnconvertedParameter, "CQVCCDBase::ActionSet");
    };
    return experimentCommand(unconverted, [&]() -> HRESULT {
        switch (command) {
            case qvExpCmdIntegrationTime: {
                // Read before anything changes: a text "abc" throws here, and both the detector
                // and the stored time keep their old values.
                const double time = parameter(params, qvEOPValue, VT_R8).dblVal;
                reportedOnly([&] { SetIntegrationTime(time); });
                // Stored even if SetIntegrationTime failed, so the settings hold the time the
                // experiment asked for, not one the detector has confirmed. The ADC and gain
                // commands do the same by storing first.
                m_expSettings.integrationTime = time;
                break;
            }
            case qvExpCmdADC:
                m_expSettings.adc = longParameter(params, qvEOPValue);
                reportedOnly([&] { SetADC(m_expSettings.adc); });
                break;
            case qvExpCmdGain:
                m_expSettings.gain = longParameter(params, qvEOPValue);
                reportedOnly([&] { SetGain(m_expSettings.gain); });
                break;
            case qvExpCmdDefineAcqFormat: {
                // Both values are read before the format is touched. If either does not convert,
                // the old format and its planned areas stay in place.
                const int32_t count = longParameter(params, qvEOPAcqAreaCount);
                const int32_t format = longParameter(params, qvEOPValue);
                // A refused format still ends the areas planned under the old one.
                reportedOnly([&] { DefineAcqFormat(format, count); });
                m_expSettings.areas.clear();
                // Says how many area commands belong to this format. The area command compares the
                // length of the list with it to tell when the last one has arrived, so the list
                // has to be emptied along with it.
                m_expSettings.areaCount = count;
                break;
            }
            case qvExpCmdCCDArea: {
                int32_t width = 0, height = 0;
                const int32_t number = longParameter(params, qvEOPValue);
                if (boolParameter(params, qvEOPAcqFullChip)) {
                    // Not wrapped in reportedOnly: without a chip size there is no area to define,
                    // so a _com_error here ends the command and records nothing.
                    GetChipSize(&width, &height);
                    CQVCCDArea area{number, 0, 0, width, height, 0, 0, 0};
                    // Formats 0 and 1 fix the binning for a full chip. On a chip of 1340 x 400,
                    // format 0 gives yBin 1 and keeps 400 rows, while format 1 gives yBin 400 and
                    // leaves one row. In another format the binning stays 0 and the area is
                    // recorded without a call to DefineArea.
                    if (m_acqFormat == 0 || m_acqFormat == 1) {
                        area.xBin = 1;
                        area.yBin = m_acqFormat == 0 ? 1 : height;
                        reportedOnly(
                            [&] { DefineArea(number, 0, 0, width, height, area.xBin, area.yBin); });
                        int32_t size = 0;
                        GetDataSize(&size);
                    }
                    m_expSettings.areas.push_back(area);
                } else {
                    const CQVCCDArea area = areaOf(params);
                    // A refused area is still recorded below, so the list can reach areaCount even
                    // when one DefineArea fails.
                    reportedOnly([&] {
                        DefineArea(area.number, area.xOrigin, area.yOrigin, area.xSize,
                                   area.ySize, area.xBin, area.yBin);
                    });
                    m_expSettings.areas.push_back(area);
                    // The data size is asked for once, when the planned areas are complete: with
                    // areaCount 3, on the third area. The test is for equality, so a fourth area
                    // would not ask again.
                    if (static_cast<int32_t>(m_expSettings.areas.size()) ==
                        m_expSettings.areaCount) {
                        int32_t size = 0;
                        GetDataSize(&size);
                    }
                }
                break;
            }
            case qvExpCmdFlushCount:
                // The commands from here on call their operation directly. Nothing follows it
                // within the command, so a _com_error can simply end the command through
                // experimentCommand.
                SetFlushCount(longParameter(params, qvEOPValue));
                break;
            case qvExpCmdFlushMode:
                // Accepted with no action. The case keeps the command from reaching the base class
                // through `default`.
                break;
            case qvExpCmdShutter:
                // Positions below 1 close the shutter and 1 or above opens it. An absent position
                // reads as 0 and therefore closes it.
                if (longParameter(params, qvEOPPosition) < 1)
                    CloseShutter();
                else
                    OpenShutter();
                break;
            case qvExpCmdEnableDarkSubtract:
                SetDarkSubtract(parameter(params, qvEOPValue, VT_BOOL).boolVal);
                break;
            case qvExpCmdMultiAcqHWCount:
                SetAcquisitionCount(longParameter(params, qvEOPValue));
                break;
            case qvExpCmdSetAxisDisplayType: {
                const int32_t index = longParameter(params, qvEOPIndex);
                // Checked before the cast, since a negative index would turn into a huge size_t.
                // Outside 0 to 2 the command does nothing and the value is not even read; an
                // absent index reads as 0 and sets the first entry.
                if (index >= 0 && index <= 2)
                    m_axisDisplayType[static_cast<size_t>(index)] = longParameter(params, qvEOPValue);
                break;
            }
            case qvExpCmdDetectorStop:
                StopAcquisition();
                break;
            case qvExpCmdCCDNormalization:
                SetAutoNormalize(parameter(params, qvEOPValue, VT_BOOL).boolVal);
                break;
            case qvExpCmdAutoCorrectReset:
                ResetAutoCorrect();
                break;
            case qvExpCmdAutoCorrect:
                // Passes 1 or 0, where the dark subtract and normalization commands pass the
                // VARIANT_BOOL as it is, -1 or 0.
                SetAutoCorrect(boolParameter(params, qvEOPValue) ? 1 : 0);
                break;
            case qvExpCmdEMGain:
                SetEMGain(longParameter(params, qvEOPValue));
                break;
            case qvExpCmdEMParallelSpeed:
                SetParallelSpeed(longParameter(params, qvEOPValue));
                break;
            default:
                // The base class's return value is dropped: the command answers S_OK here as well.
                CQVDetector::ActionSet(command, params);
                break;
        }
        return S_OK;
    });
}

// Carries out the commands that fetch something. ValidateGet also calls it for the chip size, so
// that answer has to work during planning too.
HRESULT CQVCCDBase::ActionGet(qvExpCommand command, IQVExpParamList* params) {
    const auto unconverted = [this](HRESULT hr) {
        ReportError(hr, kUnconvertedParameter, "CQVCCDBase::ActionGet");
    };
    return experimentCommand(unconverted, [&]() -> HRESULT {
        switch (command) {
            case qvExpCmdData:
                // The flag is inverted: a blank acquisition passes 0, any other passes 1. With the
                // parameter absent, 1 is passed.
                DoExpAcquisition(boolParameter(params, qvEOPAcqBlank) ? 0 : 1);
                break;
            case qvExpCmdChipXY: {
                int32_t width = 0, height = 0;
                GetChipSize(&width, &height);
                // Only the answer depends on the list; the chip size has been asked for either
                // way.
                if (params) {
                    params->AddParameter(qvEOPXSize, Variant(width));
                    params->AddParameter(qvEOPYSize, Variant(height));
                }
                break;
            }
            case qvExpCmdEMGain:
                // Adds nothing to the list and does not go on to the base class.
                break;
            default:
                CQVDetector::ActionGet(command, params);
                break;
        }
        return S_OK;
    });
}

// The planning side of ActionSet. Integration time, ADC, gain and areas are recorded without
// SetIntegrationTime, SetADC, SetGain or DefineArea being called, and ValidateGet then answers
// from what was recorded.
HRESULT CQVCCDBase::ValidateSet(qvExpCommand command, IQVExpParamList* params) {
    const auto unconverted = [this](HRESULT hr) {
        ReportError(hr, kUnconvertedParameter, "CQVCCDBase::ValidateSet");
    };
    return experimentCommand(unconverted, [&]() -> HRESULT {
        switch (command) {
            case qvExpCmdIntegrationTime:
                // If the value does not convert, the throw comes before the assignment and the
                // earlier time is kept.
                m_expSettings.integrationTime = parameter(params, qvEOPValue, VT_R8).dblVal;
                break;
            case qvExpCmdADC:
                m_expSettings.adc = longParameter(params, qvEOPValue);
                break;
            case qvExpCmdGain:
                m_expSettings.gain = longParameter(params, qvEOPValue);
                break;
            case qvExpCmdDefineAcqFormat:
                m_expSettings.acqFormat = longParameter(params, qvEOPValue);
                m_expSettings.areaCount = longParameter(params, qvEOPAcqAreaCount);
                m_numAreas = m_expSettings.areaCount;
                // Areas left from an earlier plan would be found first by the signal question in
                // ValidateGet, which stops at the first area with a matching number.
                m_expSettings.areas.clear();
                break;
            case qvExpCmdCCDArea: {
                CQVCCDArea area;
                area.number = longParameter(params, qvEOPValue);
                if (boolParameter(params, qvEOPAcqFullChip)) {
                    GetChipSize(&area.xSize, &area.ySize);
                    if (m_acqFormat == 0 || m_acqFormat == 1) {
                        area.xBin = 1;
                        area.yBin = m_acqFormat == 0 ? 1 : area.ySize;
                    }
                } else {
                    // Replaces the whole area, number included. areaOf takes the number from
                    // qvEOPAcqArea, so the one read above from qvEOPValue counts only for a full
                    // chip.
                    area = areaOf(params);
                }
                area.sent = 0;
                m_expSettings.areas.push_back(area);
                AddArea(area);
                break;
            }
            case qvExpCmdFlushCount:
                // Sets the member directly, where ActionSet goes through SetFlushCount.
                m_flushCount = longParameter(params, qvEOPValue);
                break;
            case qvExpCmdFlushMode:
                break;
            case qvExpCmdCCDNormalization:
                SetAutoNormalize(parameter(params, qvEOPValue, VT_BOOL).boolVal);
                break;
            default:
                CQVDetector::ValidateSet(command, params);
                break;
        }
        return S_OK;
    });
}

HRESULT CQVCCDBase::ValidateGet(qvExpCommand command, IQVExpParamList* params) {
    const auto unconverted = [this](HRESULT hr) {
        ReportError(hr, kUnconvertedParameter, "CQVCCDBase::ValidateGet");
    };
    return experimentCommand(unconverted, [&]() -> HRESULT {
        // The planning questions answer into the list: without one there is
        // nothing to ask or answer.
        const bool answersIntoList = command == qvExpCmdSignalInfo ||
                                     command == qvExpCmdSignalCount ||
                                     command == qvExpCmdCCDRangeModeInfo;
        // The cases named above call AddParameter on the list with no check of their own, so a new
        // question that does the same has to be added to the condition.
        if (answersIntoList && !params) return S_OK;
        switch (command) {
            case qvExpCmdChipXY:
                // ActionGet checks the list itself, so a null one is fine here.
                return ActionGet(command, params);
            case qvExpCmdSignalInfo: {
                const int32_t index = longParameter(params, qvEOPSignalIndex);
                // The index is matched against area numbers, not positions in the list. If no area
                // has that number, no sizes are added, but the data format and the signal limit
                // still are.
                for (const CQVCCDArea& area : m_expSettings.areas) {
                    if (area.number != index) continue;
                    // A binning of 0 (a full chip in another format) counts as 1.
                    const int32_t xBin = area.xBin > 0 ? area.xBin : 1;
                    const int32_t yBin = area.yBin > 0 ? area.yBin : 1;
                    // Sizes are given after binning: 1340 x 400 with xBin 1 and yBin 400 answers
                    // 1340 x 1. The division drops a remainder, so 401 rows binned by 2 answer
                    // 200.
                    params->AddParameter(qvEOPXSize, Variant(area.xSize / xBin));
                    params->AddParameter(qvEOPYSize, Variant(area.ySize / yBin));
                    params->AddParameter(qvEOPZSize, Variant(int32_t{1}));
                    // Leaves the loop, not the switch; the data format and limit below are still
                    // added.
                    break;
                }
                params->AddParameter(
                    qvEOPSignalDataFormat,
                    Variant(static_cast<int32_t>(m_autoNormalize ? qvDFDouble : qvDFInt32)));
                params->AddParameter(qvEOPMaxSignalLimit, Variant(int32_t{50000}));
                break;
            }
            case qvExpCmdSignalCount:
                // The count announced with the format, not the length of the area list, so the
                // answer is complete before the areas have been described.
                params->AddParameter(qvEOPValue, Variant(m_expSettings.areaCount));
                break;
            case qvExpCmdCCDRangeModeInfo: {
                const double begin = parameter(params, qvEOPCCDRangeBegin, VT_R8).dblVal;
                const double end = parameter(params, qvEOPCCDRangeEnd, VT_R8).dblVal;
                const int32_t overlap = longParameter(params, qvEOPCCDRangeModePixelOverlap);
                // Set only after all three parameters have converted, so a bad one leaves the
                // previous overlap in force.
                m_rangeModePixelOverlap = overlap;
                int32_t covers = 0;
                Variant positions;
                // Fills both answers. If it throws a _com_error, neither is added to the list and
                // the command still returns S_OK.
                CalculateRangeModePositions(begin, end, overlap, &covers, positions.put());
                params->AddParameter(qvEOPCCDRangeNumberCovers, Variant(covers));
                params->AddParameter(qvEOPCCDRangeModePostions, positions);
                break;
            }
            default:
                CQVDetector::ValidateGet(command, params);
                break;
        }
        return S_OK;
    });
}

// ---- self-tests ----

namespace {

using QVCONFIGBROWSERCOMPONENTLib::IQVConfigBrowerInterface;
constexpr const char16_t* kBrowserProgId = u"QVConfigBrowserComponent.QVConfigBrowerInterface";
constexpr const char16_t* kCCDProgId = u"QVCCD.QVMCD";

struct StoredCCD {
    // Copies of the text, so they outlive the BSTRs, which are freed during the walk.
    std::u16string name, id;
};

// Collects the whole list before any device is created, so the tests run over a fixed set and do
// not walk the browser while they work.
std::vector<StoredCCD> storedCCDs(IQVConfigBrowerInterface* browser) {
    std::vector<StoredCCD> found;
    browser->Load();
    BSTR name = nullptr, id = nullptr;
    // The walk ends when a call fails or gives a null or empty name. An entry without a name
    // therefore also hides whatever comes after it.
    for (HRESULT hr = browser->GetFirstCCD(&name, &id); SUCCEEDED(hr) && name && *name;
         hr = browser->GetNextCCD(&name, &id)) {
        found.push_back({std::u16string(com::bstrView(name)), std::u16string(com::bstrView(id))});
        com::SysFreeString(name);
        com::SysFreeString(id);
        // Cleared so that a GetNextCCD that fails without writing its outputs does not leave freed
        // pointers to be freed again after the loop.
        name = id = nullptr;
    }
    // Frees what the last call may have handed over, such as an empty but allocated name; freeing
    // null does nothing.
    com::SysFreeString(name);
    com::SysFreeString(id);
    return found;
}

}  // namespace

// Takes every stored CCD through load, connect, initialize, setup and shutdown on a device of its
// own. The verdict comes through `passed`, the summary and the log, while the return value is S_OK
// even for a failed run. Both output pointers may be null; the summary is a new BSTR that passes
// to the caller.
HRESULT CQVCCDBase::Test(BSTR detailedResultsFile, BSTR* resultsSummary, VARIANT_BOOL* passed) {
    const std::string file = kestrola::os::utf16ToCp1252(com::bstrView(detailedResultsFile));
    const auto log = [&](const std::string& text) {
        AppendTestLog({"CQVCCDBase::Test", file, text});
    };
    bool ok = true;
    ComPtr<IQVConfigBrowerInterface> browser;
    if (FAILED(com::createInstance(kBrowserProgId, &browser)) || !browser) {
        if (passed) *passed = VARIANT_FALSE;
        log("FAILED: Couldn't Create Config Browser");
        if (resultsSummary) *resultsSummary = com::allocBstr(u"QVMCD.QVCCD Failed the tests\n");
        return S_OK;
    }
    for (const StoredCCD& ccd : storedCCDs(browser.get())) {
        log("[" + kestrola::os::utf16ToCp1252(ccd.id) + "]:" + kestrola::os::utf16ToCp1252(ccd.name));
        // Called with null outputs, so the base class's verdict does not enter into this one.
        CQVDevice::Test(detailedResultsFile, nullptr, nullptr);
        // Declared inside the loop, so each configuration starts on a fresh instance, released
        // before the next begins.
        ComPtr<IQVCCDReqd> device;
        if (FAILED(com::createInstance(kCCDProgId, &device)) || !device) {
            if (passed) *passed = VARIANT_FALSE;
            log("FAILED: Couldn't Create the CCD Interface");
            if (resultsSummary) *resultsSummary = com::allocBstr(u"QVMCD.QVCCD Failed the tests\n");
            return S_OK;
        }
        log("Running Load Tests");
        // Load runs only once the id has been accepted, as || stops at the first failure. A
        // failure marks the run as failed, but the remaining steps and configurations still go
        // ahead.
        if (FAILED(device->put_Uniqueid(BStr(ccd.id).get())) || FAILED(device->Load())) {
            ok = false;
            log("****Failed to Load");
        }
        log("Running Connect Tests");
        bool emulate = false;
        // Hardware that does not answer is not a failed test: `ok` stays as it is and the device
        // is initialized in emulation instead.
        if (FAILED(device->OpenCommunications())) {
            emulate = true;
            log("Forcing Emulation.  No Hardware Found");
        }
        log("Running Intitialize Tests");
        device->Initialize(Variant(true), Variant(emulate), Variant(true));
        log("Running Setup Tests");
        int32_t width = 0, height = 0;
        device->GetChipSize(&width, &height);
        device->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 1);
        // One area over the whole chip, binned over its full height: a chip of 1340 x 400 is
        // defined with binning 1 x 400, which makes a single row.
        device->DefineArea(1, 1, 1, width, height, 1, height);
        device->put_IntegrationTime(10.0);
        BSTR adcName = nullptr;
        // Remains -1 if GetFirstADC gives no number, and is then passed to SelectADC as it is.
        int32_t adc = -1;
        device->GetFirstADC(&adcName, &adc);
        // Only the ADC's number is needed; the name was allocated for this caller and is freed at
        // once.
        com::SysFreeString(adcName);
        device->SelectADC(static_cast<qvADCType>(adc));
        log("Running Operations Tests");
        // Shut down in the reverse order of the start: the device is uninitialized while
        // communications are still open.
        device->Uninitialize();
        device->CloseCommunications();
    }
    // With no stored CCDs the loop does not run and `ok` is still true, so an empty store counts
    // as passed.
    if (passed) *passed = ok ? VARIANT_TRUE : VARIANT_FALSE;
    // A failed run says so; it never claims to have passed.
    if (resultsSummary)
        *resultsSummary = com::allocBstr(ok ? u"QVMCD.QVCCD Passed all tests\n"
                                            : u"QVMCD.QVCCD Failed the tests\n");
    return S_OK;
}

// The shorter check: each stored configuration is only loaded, with no call to open
// communications, initialize or set up an area. Results go out as in Test, and the return value is
// again S_OK throughout.
HRESULT CQVCCDBase::ValidateConfigs(BSTR detailedResultsFile, BSTR* resultsSummary,
                                    VARIANT_BOOL* passed) {
    const std::string file = kestrola::os::utf16ToCp1252(com::bstrView(detailedResultsFile));
    const auto log = [&](const std::string& text) {
        AppendTestLog({"CQVCCDBase::ValidateConfigs", file, text});
    };
    log("Checking all CCD Configurations");
    CQVDevice::ValidateConfigs(detailedResultsFile, nullptr, nullptr);
    ComPtr<IQVConfigBrowerInterface> browser;
    if (FAILED(com::createInstance(kBrowserProgId, &browser)) || !browser) {
        if (passed) *passed = VARIANT_FALSE;
        log("FAILED: Couldn't Create Config Browser");
        if (resultsSummary) *resultsSummary = com::allocBstr(u"QVMCD.QVCCD Failed the tests\n");
        return S_OK;
    }
    bool ok = true;
    for (const StoredCCD& ccd : storedCCDs(browser.get())) {
        ComPtr<IQVCCDReqd> device;
        // A device that cannot be created ends the whole run, since the same class serves every
        // configuration. A failed load below only marks the run and moves on.
        if (FAILED(com::createInstance(kCCDProgId, &device)) || !device) {
            if (passed) *passed = VARIANT_FALSE;
            log("FAILED: Couldn't Create the CCD Interface");
            // The caller gets a summary on every return, as on the others.
            if (resultsSummary) *resultsSummary = com::allocBstr(u"QVMCD.QVCCD Failed the tests\n");
            return S_OK;
        }
        log("Running Load Tests");
        if (FAILED(device->put_Uniqueid(BStr(ccd.id).get())) || FAILED(device->Load())) {
            ok = false;
            log("****Failed to Load");
        }
        // Also runs after a failed load, so every created device goes through the same shutdown
        // before it is released.
        device->Uninitialize();
        device->CloseCommunications();
    }
    // False if even one configuration failed to load, whatever the later ones did.
    if (passed) *passed = ok ? VARIANT_TRUE : VARIANT_FALSE;
    if (resultsSummary) *resultsSummary = com::allocBstr(u"QVMCD.QVCCD Validated all configs\n");
    return S_OK;
}
