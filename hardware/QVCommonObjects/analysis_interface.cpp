/*
 * Forwards the calls of a COM client to one calculator object, running them under the object's
 * mutex through locked and translating between COM types and C++ ones. Sample arrays come in
 * through samplesOf as a view of the caller's memory, and result tables go out through handOut as
 * newly created arrays. The calculator lives as long as the COM object, so a setting made by one
 * call is there for the next. Macros generate the plain properties and the bodies of the table
 * methods, while calls whose failure needs explaining build an error text once the lock is free.
 */
#include "hardware/QVCommonObjects/analysis_interface.h"

#include <cstring>
#include <string>
#include <string_view>

#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

// Passed to reportError as the source of the error records set below.
constexpr char16_t kSource[] = u"QVCommonObjects.QVAnalysis";

// The doubles of a one-dimensional array of doubles (also by reference); none
// for anything else.
std::optional<std::span<const double>> samplesOf(const VARIANT* data) {
    // A null pointer counts as "no samples", which the callers turn into E_INVALIDARG.
    if (!data) return std::nullopt;
    SAFEARRAY* array = nullptr;
    // The type must match exactly and nothing is converted, so an array of floats or of VARIANTs
    // is refused. A VARIANT that refers to another one is followed by recursion: VT_BYREF |
    // VT_VARIANT pointing at VT_ARRAY | VT_R8 ends in this branch on the second pass.
    if (data->vt == (VT_ARRAY | VT_R8))
        array = data->parray;
    else if (data->vt == (VT_BYREF | VT_ARRAY | VT_R8) && data->pparray)
        array = *data->pparray;
    else if (data->vt == (VT_BYREF | VT_VARIANT) && data->pvarVal)
        return samplesOf(data->pvarVal);
    // The data is read below as one flat run of doubles, so a 2 by 3 array is refused here rather
    // than taken as 6 samples.
    if (!array || SafeArrayGetDim(array) != 1 || !array->pvData) return std::nullopt;
    // The span neither copies nor owns the doubles, so it is good only while the caller's array
    // lives. It counts from 0 whatever the array's lower bound: for an array indexed 1 to 8,
    // samples 0 to 7 are those eight elements.
    return std::span<const double>(static_cast<const double*>(array->pvData),
                                   static_cast<size_t>(safeArrayElementCount(array)));
}

// Copies a finished table into a new zero-based array and puts that in the caller's VARIANT. The
// array is created before the VARIANT is touched, so when memory runs out the caller still has the
// old content.
HRESULT handOut(const LifetimeTable& table, VARIANT* out) {
    if (!out) return E_POINTER;
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(table.size()));
    if (!array) return E_OUTOFMEMORY;
    // An empty table may have a null data pointer, which memcpy must not be given even for 0
    // bytes; the caller then gets an array without elements. A table of 3 values copies 24 bytes.
    if (!table.empty()) std::memcpy(array->pvData, table.data(), table.size() * sizeof(double));
    // Frees what the VARIANT held before, which would leak if it were just overwritten. The caller
    // must therefore pass an initialised VARIANT, since its type field decides what is freed.
    VariantClear(out);
    Variant::adoptArray(array, VT_R8).detach(out);
    return S_OK;
}

// E_INVALIDARG with a text naming the count asked for and the most taken.
HRESULT reportTooManyFrequencies(std::u16string_view operation, double count) {
    // The count is a double because SetLifetimeProperty has it as one. The cast drops the fraction
    // and keeps to_string from printing decimals: 500.0 gives "500", not "500.000000".
    std::string text = ": " + std::to_string(static_cast<int64_t>(count)) +
                       " frequencies asked for; a measurement takes at most " +
                       std::to_string(CQVAnalysisObject::kMostFrequencies);
    // Widening char by char is right only because the text is plain ASCII. For SetChannelNumber
    // and 500 the message starts "SetChannelNumber: 500 frequencies asked for".
    std::u16string message(operation);
    message.append(text.begin(), text.end());
    return reportError(kSource, message.c_str(), IQVAnalysisReqd::iid, E_INVALIDARG);
}

}  // namespace

const InterfaceInfo& CQVAnalysis::dispatchInfo() {
    return infoOf<IQVAnalysisReqd>();
}

// Runs call with the calculator while holding the mutex and returns its HRESULT; the guard lets go
// on every way out. The mutex is not recursive, so a callable must not use another method of this
// object that locks, or the thread would wait for itself. Slow work and anything that waits for a
// user belong after the return.
template <class Call>
HRESULT CQVAnalysis::locked(Call call) {
    std::lock_guard guard(m_Lock);
    return call(m_Analysis);
}

// Makes a get and put pair for a plain data member of the calculator. The getter checks its
// pointer before it locks; the setter stores the value as it comes, without a range check. The
// cast lets the member's own type differ from the type the interface shows.
#define KESTROLA_ANALYSIS_FIELD(Name, Type, Field)                                         \
    HRESULT CQVAnalysis::get_##Name(Type* pVal) {                                          \
        if (!pVal) return E_POINTER;                                                       \
        return locked([&](CQVAnalysisObject& a) {                                          \
            *pVal = static_cast<Type>(a.Field);                                            \
            return S_OK;                                                                   \
        });                                                                                \
    }                                                                                      \
    HRESULT CQVAnalysis::put_##Name(Type newVal) {                                         \
        return locked([&](CQVAnalysisObject& a) {                                          \
            a.Field = newVal;                                                              \
            return S_OK;                                                                   \
        });                                                                                \
    }
KESTROLA_ANALYSIS_FIELD(RandomMultiplier, double, RandomMultiplier)
KESTROLA_ANALYSIS_FIELD(CalculationType, qvCalculationType, CalculationType)
KESTROLA_ANALYSIS_FIELD(OverSamplingRate, int32_t, OverSamplingRate)
KESTROLA_ANALYSIS_FIELD(FreqRangeType, qvFreqRangeType, FreqRangeType)
KESTROLA_ANALYSIS_FIELD(CalibrationFactor, double, CalibrationFactor)
KESTROLA_ANALYSIS_FIELD(FreqOrder, qvFreqOrderType, FreqOrder)
#undef KESTROLA_ANALYSIS_FIELD

#define KESTROLA_ANALYSIS_CHANNEL(Name, Type)                                                \
    HRESULT CQVAnalysis::get_##Name(int32_t numChannel, Type* pVal) {                        \
        return locked([&](CQVAnalysisObject& a) { return a.Get##Name(numChannel, pVal); });  \
    }                                                                                        \
    HRESULT CQVAnalysis::put_##Name(int32_t numChannel, Type newVal) {                       \
        return locked([&](CQVAnalysisObject& a) {                                            \
            a.Put##Name(numChannel, newVal);                                                 \
            return S_OK;                                                                     \
        });                                                                                  \
    }
KESTROLA_ANALYSIS_CHANNEL(ClockMultiplier, int32_t)
KESTROLA_ANALYSIS_CHANNEL(ScaleFactor, double)
KESTROLA_ANALYSIS_CHANNEL(FilterState, int16_t)
KESTROLA_ANALYSIS_CHANNEL(ChannelFrequency, double)
KESTROLA_ANALYSIS_CHANNEL(PhaseOffset, double)
KESTROLA_ANALYSIS_CHANNEL(Amplitude, double)
#undef KESTROLA_ANALYSIS_CHANNEL

HRESULT CQVAnalysis::get_MBClockMultiplier(int32_t numChannel, int32_t* pVal) {
    // Written out because the channel macro leaves the null check and the result to the
    // calculator. Here the pointer is checked first and S_OK comes back whatever the channel
    // number.
    if (!pVal) return E_POINTER;
    return locked([&](CQVAnalysisObject& a) {
        a.GetMBClockMultiplier(numChannel, pVal);
        return S_OK;
    });
}
HRESULT CQVAnalysis::put_MBClockMultiplier(int32_t numChannel, int32_t newVal) {
    return locked([&](CQVAnalysisObject& a) {
        a.PutMBClockMultiplier(numChannel, newVal);
        return S_OK;
    });
}
// This pair goes through the calculator's accessor methods and not straight to a member, so the
// field macro does not fit it.
HRESULT CQVAnalysis::get_CrossCorrelationInc(double* pVal) {
    if (!pVal) return E_POINTER;
    return locked([&](CQVAnalysisObject& a) {
        *pVal = a.GetCrossCorrelationInc();
        return S_OK;
    });
}
HRESULT CQVAnalysis::put_CrossCorrelationInc(double newVal) {
    return locked([&](CQVAnalysisObject& a) {
        a.PutCrossCorrelationInc(newVal);
        return S_OK;
    });
}

HRESULT CQVAnalysis::SetChannelNumber(int32_t pVal) {
    const HRESULT hr = locked([&](CQVAnalysisObject& a) { return a.SetChannelNumber(pVal); });
    // E_INVALIDARG is read as "too many frequencies" and nothing else. If the calculator begins to
    // return it for another reason, this text would mislead the client.
    if (hr == E_INVALIDARG) return reportTooManyFrequencies(u"SetChannelNumber", pVal);
    return hr;
}
HRESULT CQVAnalysis::CalculateFrequency(double startFreq, double endFreq, int32_t numFreq,
                                        int32_t incFreq, int16_t mValue) {
    return locked([&](CQVAnalysisObject& a) {
        // The calculator's outcome is not passed on: S_OK comes back whatever the arguments, so a
        // client cannot tell from the result whether they made sense.
        a.CalculateFrequency(startFreq, endFreq, numFreq, incFreq, mValue);
        return S_OK;
    });
}
HRESULT CQVAnalysis::CalculateScale(double startFreq, double endFreq, int32_t numFreq,
                                    double hiScale, double loScale, VariantBool isSetA,
                                    qvCalculationType scaleType) {
    return locked([&](CQVAnalysisObject& a) {
        // A COM true is -1, but any value other than 0 counts as true here, so a client that
        // passes 1 gets the same result.
        a.CalculateScale(startFreq, endFreq, numFreq, hiScale, loScale, isSetA.value != 0, scaleType);
        return S_OK;
    });
}
HRESULT CQVAnalysis::SetLifetimeProperty(qvZRWProperty zrwProperty, double pVal) {
    const HRESULT hr = locked([&](CQVAnalysisObject& a) {
        return a.SetLifetimeProperty(zrwProperty, pVal);
    });
    // The same reading of E_INVALIDARG as in SetChannelNumber, whichever property was being set;
    // pVal is then printed as the count.
    if (hr == E_INVALIDARG) return reportTooManyFrequencies(u"SetLifetimeProperty", pVal);
    return hr;
}
HRESULT CQVAnalysis::GetLifetimeProperty(qvZRWProperty zrwProperty, double* pVal) {
    if (!pVal) return E_POINTER;
    return locked([&](CQVAnalysisObject& a) {
        // Only the pointer is checked. An unknown property also ends in S_OK, so the result does
        // not show whether the calculator knew it.
        a.GetLifetimeProperty(zrwProperty, pVal);
        return S_OK;
    });
}
HRESULT CQVAnalysis::CalculateCZTransform(VARIANT* pData, qvSampleIndex sampleIndex) {
    // Unpacked before locking, so a wrong argument fails at once and leaves the calculator
    // unchanged.
    const auto samples = samplesOf(pData);
    if (!samples) return E_INVALIDARG;
    // The lock protects the calculator, not the caller's array, which no other thread may change
    // or free until this returns.
    return locked([&](CQVAnalysisObject& a) { return a.CalculateCZTransform(*samples, sampleIndex); });
}
HRESULT CQVAnalysis::CalculateFFT(VARIANT* pData, qvSampleIndex sampleIndex) {
    const auto samples = samplesOf(pData);
    if (!samples) return E_INVALIDARG;
    return locked([&](CQVAnalysisObject& a) { return a.CalculateFFT(*samples, sampleIndex); });
}

// An operation that fills a table, then hands it out.
#define KESTROLA_ANALYSIS_TABLE(Call)                                  \
    if (!pData) return E_POINTER;                                      \
    LifetimeTable table;                                               \
    const HRESULT hr = locked([&](CQVAnalysisObject& a) { Call; });    \
    return FAILED(hr) ? hr : handOut(table, pData);

HRESULT CQVAnalysis::CalculateZRWDisplayData(qvSampleIndex sampleIndex, VARIANT* pData) {
    // The macro fills a local table under the lock and builds the COM array after it, so other
    // threads do not wait for the copy. If the calculation fails, pData keeps its old content. The
    // macro uses the parameter by name, so it has to be called pData.
    KESTROLA_ANALYSIS_TABLE(return a.CalculateZRWDisplayData(sampleIndex, &table))
}
HRESULT CQVAnalysis::CalculateStdDevs(VARIANT* pData) {
    KESTROLA_ANALYSIS_TABLE(return a.CalculateStdDevs(&table))
}
// The VARIANT is not written to and may be null; only the HRESULT comes back.
HRESULT CQVAnalysis::CalculateLTParameters(int32_t stdSampleNum, int32_t unkSampleNum, VARIANT*) {
    return locked([&](CQVAnalysisObject& a) { return a.CalculateLTParameters(stdSampleNum, unkSampleNum); });
}
HRESULT CQVAnalysis::CalculateClockFrequency(int32_t numFreq, double incFreq, int16_t mValue) {
    return locked([&](CQVAnalysisObject& a) {
        a.CalculateClockFrequency(numFreq, incFreq, mValue);
        return S_OK;
    });
}
HRESULT CQVAnalysis::CalculateDSPParameters(int32_t numFreq, double* startFreq, double intTime,
                                            double totalTime) {
    const HRESULT hr = locked([&](CQVAnalysisObject& a) {
        // startFreq is handed on as a pointer without a null check here, so the calculator has to
        // deal with a null.
        return a.CalculateDSPParameters(numFreq, startFreq, intTime, totalTime);
    });
    // The code alone does not say which value was refused, so the text lists all the conditions.
    // An integration time of 2 with a total time of 1, for example, breaks the one on total time.
    if (hr == E_INVALIDARG)
        return reportError(kSource,
                           u"CalculateDSPParameters: no sampling plan for these values (the "
                           u"increment, the integration time and the number of frequencies "
                           u"must be positive, the total time no shorter than the integration "
                           u"time, and a frame no longer than 2147483647 samples)",
                           IQVAnalysisReqd::iid, E_INVALIDARG);
    return hr;
}
HRESULT CQVAnalysis::CalculateFinalLTParameters(VARIANT* pData) {
    // The macro argument is a statement list that must end in a return. This form is for a
    // calculator call whose result is not passed on, so only a failure in handOut can reach the
    // client.
    KESTROLA_ANALYSIS_TABLE(a.CalculateFinalLTParameters(&table); return S_OK)
}
HRESULT CQVAnalysis::CalculateSampleParameters(qvSampleIndex sampleIndex) {
    return locked([&](CQVAnalysisObject& a) { return a.CalculateSampleParameters(sampleIndex); });
}
HRESULT CQVAnalysis::CalculateSampleDataObject(qvSampleIndex sampleIndex, VARIANT* pData) {
    KESTROLA_ANALYSIS_TABLE(return a.CalculateSampleDataObject(sampleIndex, &table))
}
HRESULT CQVAnalysis::GetFinalLTKineticsData(VARIANT* pData) {
    // A table with no rows is not an error: the client gets S_OK and an array of length 0.
    KESTROLA_ANALYSIS_TABLE(a.GetFinalLTKineticsData(&table); return S_OK)
}
HRESULT CQVAnalysis::GetFinalLTAvgKineticsData(VARIANT* pData) {
    KESTROLA_ANALYSIS_TABLE(a.GetFinalLTAvgKineticsData(&table); return S_OK)
}
HRESULT CQVAnalysis::GetFilterValues(int16_t* taVal, int16_t* outVal) {
    const HRESULT hr = locked([&](CQVAnalysisObject& a) { return a.GetFilterValues(taVal, outVal); });
    // Success and all other failures return without a box; only a plan that does not fit is shown
    // to the user.
    if (hr != E_INVALIDARG) return hr;
    // The person at the instrument is told, not only a client that reads the
    // error record; asked after the lock, since the box may wait for them.
    constexpr char16_t kWrongPlan[] = u"Wrong cross-correlation and number of frequencies values";
    // With just an OK button there is nothing to decide, so the answer is ignored.
    QVErrorPrompt().Ask({kWrongPlan, u"", MB_OK});
    return reportError(kSource, kWrongPlan, IQVAnalysisReqd::iid, hr);
}
HRESULT CQVAnalysis::ResetSampleParameters() {
    return locked([&](CQVAnalysisObject& a) {
        a.ResetSampleParameters();
        return S_OK;
    });
}
HRESULT CQVAnalysis::ResetLTParameters() {
    return locked([&](CQVAnalysisObject& a) {
        a.ResetLTParameters();
        return S_OK;
    });
}
HRESULT CQVAnalysis::GetNonZeroFreqCount(int32_t* freqCount) {
    if (!freqCount) return E_POINTER;
    return locked([&](CQVAnalysisObject& a) {
        *freqCount = a.GetNonZeroFreqCount();
        return S_OK;
    });
}
HRESULT CQVAnalysis::CalculateSamplePolParameters(qvSampleIndex sampleIndex, qvPolCommand polPosition,
                                                  int32_t sampleNumber, int32_t iKinetics) {
    return locked([&](CQVAnalysisObject& a) {
        // A failure code goes back as the calculator gave it, with no error text added.
        return a.CalculateSamplePolParameters(sampleIndex, polPosition, sampleNumber, iKinetics);
    });
}
HRESULT CQVAnalysis::CalculateLTPolParameters(int32_t stdSampleNum, int32_t unkSampleNum,
                                              int32_t isKinetics, VARIANT*) {
    return locked([&](CQVAnalysisObject& a) {
        return a.CalculateLTPolParameters(stdSampleNum, unkSampleNum, isKinetics);
    });
}
HRESULT CQVAnalysis::CalculateSamplePolDataObject(qvSampleIndex sampleIndex, qvPolCommand polPosition,
                                                  VARIANT* pData) {
    // The commas stand inside the call's parentheses, so the preprocessor still sees one macro
    // argument.
    KESTROLA_ANALYSIS_TABLE(return a.CalculateSamplePolDataObject(sampleIndex, polPosition, &table))
}
HRESULT CQVAnalysis::CalculateFinalLTADParameters(VARIANT* pData) {
    // Unlike CalculateFinalLTParameters, this one passes on the calculator's HRESULT, so the call
    // can fail before there is a table.
    KESTROLA_ANALYSIS_TABLE(return a.CalculateFinalLTADParameters(&table))
}
HRESULT CQVAnalysis::GetFinalLTADKineticsData(VARIANT* pData) {
    KESTROLA_ANALYSIS_TABLE(a.GetFinalLTADKineticsData(&table); return S_OK)
}
#undef KESTROLA_ANALYSIS_TABLE

}  // namespace QVCOMMONOBJECTSLib
