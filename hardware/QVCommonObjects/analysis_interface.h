/*
 * Declares a thin COM shell that adds locking, argument checks and error texts to a calculator and
 * does no arithmetic itself. Properties and Set calls change the calculator's state, sample
 * records are fed to it by the two transform calls, and tables are fetched through VARIANT
 * pointers. The lock covers one call at a time, not a sequence: if two threads set properties and
 * then calculate on the same object, their steps can mix, so such threads must agree on an order
 * or use an object each.
 */
#pragma once
// The coclass QVAnalysis (IQVAnalysisReqd): the lifetime calculator
// CQVAnalysisObject behind one lock, so one object may be used from several
// threads (the class is registered "Both"). Tables cross as one-dimensional,
// zero-based arrays of doubles; a sample record must be such an array.

#include <mutex>

#include "hardware/QVCommonObjects/lifetime_analysis.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"

namespace QVCOMMONOBJECTSLib {

// The class passes itself to DispatchImpl so that the base can find dispatchInfo at compile time.
// SupportErrorInfoImpl names the interface for which error records are set; its iid must stay the
// one given to reportError, because clients ask about that interface before they rely on a record.
class CQVAnalysis final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVAnalysisReqd, CQVAnalysis>,
          kestrola::com::SupportErrorInfoImpl<QVSYSTEMLIBLib::IQVAnalysisReqd::iid>> {
public:
    // Static and public, so the base template can reach it without an object.
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    // The methods from here on override those of IQVAnalysisReqd, so a signature has to be changed
    // in both places or the class no longer compiles.
    HRESULT get_RandomMultiplier(double* pVal) override;
    HRESULT put_RandomMultiplier(double newVal) override;
    HRESULT get_CalculationType(QVSYSTEMLIBLib::qvCalculationType* pVal) override;
    HRESULT put_CalculationType(QVSYSTEMLIBLib::qvCalculationType newVal) override;
    // For a property with a channel number, the put side returns S_OK whatever the number is.
    HRESULT get_ClockMultiplier(int32_t numChannel, int32_t* pVal) override;
    HRESULT put_ClockMultiplier(int32_t numChannel, int32_t newVal) override;
    HRESULT get_OverSamplingRate(int32_t* pVal) override;
    HRESULT put_OverSamplingRate(int32_t newVal) override;
    HRESULT get_FreqRangeType(QVSYSTEMLIBLib::qvFreqRangeType* pVal) override;
    HRESULT put_FreqRangeType(QVSYSTEMLIBLib::qvFreqRangeType newVal) override;
    HRESULT get_ScaleFactor(int32_t numChannel, double* pVal) override;
    HRESULT put_ScaleFactor(int32_t numChannel, double newVal) override;
    HRESULT get_FilterState(int32_t numChannel, int16_t* pVal) override;
    HRESULT put_FilterState(int32_t numChannel, int16_t newVal) override;
    HRESULT get_CalibrationFactor(double* pVal) override;
    HRESULT put_CalibrationFactor(double newVal) override;
    HRESULT get_ChannelFrequency(int32_t numChannel, double* pVal) override;
    HRESULT put_ChannelFrequency(int32_t numChannel, double newVal) override;
    HRESULT get_PhaseOffset(int32_t numChannel, double* pVal) override;
    HRESULT put_PhaseOffset(int32_t numChannel, double newVal) override;
    HRESULT get_Amplitude(int32_t numChannel, double* pVal) override;
    HRESULT put_Amplitude(int32_t numChannel, double newVal) override;
    HRESULT get_FreqOrder(QVSYSTEMLIBLib::qvFreqOrderType* pVal) override;
    HRESULT put_FreqOrder(QVSYSTEMLIBLib::qvFreqOrderType newVal) override;
    HRESULT get_MBClockMultiplier(int32_t numChannel, int32_t* pVal) override;
    HRESULT put_MBClockMultiplier(int32_t numChannel, int32_t newVal) override;
    HRESULT get_CrossCorrelationInc(double* pVal) override;
    HRESULT put_CrossCorrelationInc(double newVal) override;
    // Too large a number gives E_INVALIDARG together with an error text that names the limit.
    HRESULT SetChannelNumber(int32_t pVal) override;
    HRESULT CalculateFrequency(double startFreq, double endFreq, int32_t numFreq, int32_t incFreq, int16_t mValue) override;
    HRESULT CalculateScale(double startFreq, double endFreq, int32_t numFreq, double hiScale, double loScale, kestrola::com::VariantBool isSetA, QVSYSTEMLIBLib::qvCalculationType scaleType) override;
    // The value is a double for every property, even where it stands for a count.
    HRESULT SetLifetimeProperty(QVSYSTEMLIBLib::qvZRWProperty zrwProperty, double pVal) override;
    HRESULT GetLifetimeProperty(QVSYSTEMLIBLib::qvZRWProperty zrwProperty, double* pVal) override;
    // pData is input here and must hold doubles; in the table methods the same name is the output.
    HRESULT CalculateCZTransform(kestrola::com::VARIANT* pData, QVSYSTEMLIBLib::qvSampleIndex sampleIndex) override;
    HRESULT CalculateZRWDisplayData(QVSYSTEMLIBLib::qvSampleIndex sampleIndex, kestrola::com::VARIANT* pData) override;
    HRESULT CalculateStdDevs(kestrola::com::VARIANT* pData) override;
    // pData is left as the caller passed it.
    HRESULT CalculateLTParameters(int32_t stdSampleNum, int32_t unkSampleNum, kestrola::com::VARIANT* pData) override;
    HRESULT CalculateClockFrequency(int32_t numFreq, double incFreq, int16_t mValue) override;
    HRESULT CalculateDSPParameters(int32_t numFreq, double* startFreq, double intTime, double totalTime) override;
    HRESULT CalculateFinalLTParameters(kestrola::com::VARIANT* pData) override;
    HRESULT CalculateSampleParameters(QVSYSTEMLIBLib::qvSampleIndex sampleIndex) override;
    HRESULT CalculateFFT(kestrola::com::VARIANT* pData, QVSYSTEMLIBLib::qvSampleIndex sampleIndex) override;
    HRESULT CalculateSampleDataObject(QVSYSTEMLIBLib::qvSampleIndex sampleIndex, kestrola::com::VARIANT* pData) override;
    HRESULT GetFinalLTKineticsData(kestrola::com::VARIANT* pData) override;
    HRESULT GetFinalLTAvgKineticsData(kestrola::com::VARIANT* pData) override;
    // Can show a message box when the settings do not fit together, and the calling thread may
    // then be held until the user answers.
    HRESULT GetFilterValues(int16_t* taVal, int16_t* outVal) override;
    HRESULT ResetSampleParameters() override;
    HRESULT ResetLTParameters() override;
    HRESULT GetNonZeroFreqCount(int32_t* freqCount) override;
    HRESULT CalculateSamplePolParameters(QVSYSTEMLIBLib::qvSampleIndex sampleIndex, QVSYSTEMLIBLib::qvPolCommand polPosition, int32_t sampleNumber, int32_t iKinetics) override;
    HRESULT CalculateLTPolParameters(int32_t stdSampleNum, int32_t unkSampleNum, int32_t isKinetics, kestrola::com::VARIANT* pData) override;
    HRESULT CalculateSamplePolDataObject(QVSYSTEMLIBLib::qvSampleIndex sampleIndex, QVSYSTEMLIBLib::qvPolCommand polPosition, kestrola::com::VARIANT* pData) override;
    HRESULT CalculateFinalLTADParameters(kestrola::com::VARIANT* pData) override;
    HRESULT GetFinalLTADKineticsData(kestrola::com::VARIANT* pData) override;

private:
    // Defined in the .cpp file, so it can be used only there; an inline method in this header
    // could not instantiate it elsewhere.
    template <class Call>
    HRESULT locked(Call call);

    // Guards m_Analysis and is not recursive.
    std::mutex m_Lock;
    // Held by value, so it is created and destroyed with the COM object. Reach it only through
    // locked; a direct access would race with calls from other threads.
    CQVAnalysisObject m_Analysis;
};

}  // namespace QVCOMMONOBJECTSLib
