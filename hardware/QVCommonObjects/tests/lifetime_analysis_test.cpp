// The lifetime calculator: its defaults and plan, the demodulation of
// synthetic cross-correlation records of known lifetime through both
// transforms, the shared routines and the polarized anisotropy.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "hardware/QVCommonObjects/fft.h"
#include "hardware/support/error_prompt.h"
#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kFrequencies = 8;

// Channel frequencies (MHz) of the synthetic instrument.
double channelMHz(int32_t k) {
    return 10.0 * k;
}

// A sample of lifetime tau (ns) as the instrument sees it: a DC level with
// one tone per frequency, delayed by atan(omega tau) and demodulated by
// 1 / sqrt(1 + (omega tau)^2), on top of the instrument's own phase and
// modulation. `cycles(k, e)` is the tone's phase at sample e before delays.
std::vector<double> record(double tau, size_t length, const std::function<double(int32_t, size_t)>& cycles) {
    std::vector<double> x(length, 0.0);
    const double dc = 1000;
    for (size_t e = 0; e < length; ++e) {
        double value = 1;
        for (int32_t k = 1; k <= kFrequencies; ++k) {
            const double omegaTau = 2 * kPi * channelMHz(k) * tau / 1000;
            const double instrumentPhase = 0.1 + 0.02 * k, instrumentModulation = 0.5 + 0.03 * k;
            value += instrumentModulation / std::sqrt(1 + omegaTau * omegaTau) *
                     std::cos(cycles(k, e) + instrumentPhase + std::atan(omegaTau));
        }
        x[e] = dc * value;
    }
    return x;
}

void describeInstrument(CQVAnalysisObject& a) {
    a.SetChannelNumber(kFrequencies);
    for (int32_t k = 1; k <= kFrequencies; ++k) {
        a.PutChannelFrequency(k - 1, channelMHz(k));
        a.PutScaleFactor(k - 1, 1.0);
    }
    a.SetLifetimeProperty(qvLTStdValue, 1.0);
    a.SetLifetimeProperty(qvLTAccumType, 2);
}

void expectLifetimes(CQVAnalysisObject& a, double tau) {
    ASSERT_EQ(a.CalculateLTParameters(1, 1), S_OK);
    ASSERT_EQ(a.Lifetimes().size(), static_cast<size_t>(kFrequencies));
    for (const auto& [key, entry] : a.Lifetimes()) {
        EXPECT_NEAR(entry.phaseLifetime, tau, tau * 1e-6) << entry.frequency;
        EXPECT_NEAR(entry.modulationLifetime, tau, tau * 1e-6) << entry.frequency;
    }
}

// Polarized acquisitions on one 10 MHz channel through a 64-sample frame
// oversampled four times, with the given G factor and standard lifetime.
void describeOneTonePolarization(CQVAnalysisObject& a, double gFactor, double stdValue) {
    a.SetChannelNumber(1);
    a.PutChannelFrequency(0, 10.0);
    a.PutScaleFactor(0, 1.0);
    a.SetLifetimeProperty(qvLTAccumType, 2);
    a.SetLifetimeProperty(qvLTPolGFactor, gFactor);
    a.SetLifetimeProperty(qvLTStdValue, stdValue);
    a.OverSamplingRate = 4;
    a.SetLifetimeProperty(qvLTFrameSize, 64);
    a.SetLifetimeProperty(qvLTDataPoints, 64);
}

// One tone at harmonic 2 of an 8-sample period, delayed by `shift`, of DC
// level `level` and modulation depth `depth`, acquired as sample `number` at
// polarizer `position` in a kinetic series.
void acquireTone(CQVAnalysisObject& a, qvSampleIndex index, int32_t position, int32_t number, double shift,
                 double level = 1000, double depth = 0.5) {
    std::vector<double> x(64);
    for (size_t e = 0; e < x.size(); ++e) x[e] = level * (1 + depth * std::cos(2 * kPi * 2 * e / 8.0 + shift));
    ASSERT_EQ(a.CalculateCZTransform(x, index), S_OK);
    ASSERT_EQ(a.CalculateSamplePolParameters(index, static_cast<qvPolCommand>(position), number, 1), S_OK);
}

using AnalysisTest = CommonObjectsTest;

TEST_F(AnalysisTest, ANewObjectAnswersItsDefaults) {
    ComPtr<IQVAnalysisReqd> analysis;
    ASSERT_EQ(createInstance(kAnalysisProgId, &analysis), S_OK);
    double random = 0;
    ASSERT_EQ(analysis->get_RandomMultiplier(&random), S_OK);
    EXPECT_EQ(random, 1.00234);
    qvFreqOrderType order{};
    analysis->get_FreqOrder(&order);
    EXPECT_EQ(order, qvFreqDesc);
    struct Case {
        qvZRWProperty property;
        double expected;
    };
    for (const Case c : {Case{qvLTDSPStorage, 1048576}, Case{qvLTPolarizerPosition, 1001},
                         Case{qvLTIntegTime, 0.1}, Case{qvLTNumPMTs, 1}, Case{qvLTStdErrorMet, 0},
                         Case{qvLTPolGFactor, -1.0}, Case{qvLTPolarizationFormat, -1},
                         Case{qvLTOverSamplingRate, 1}}) {
        double value = -99;
        ASSERT_EQ(analysis->GetLifetimeProperty(c.property, &value), S_OK);
        EXPECT_EQ(value, c.expected) << c.property;
    }
    // Not answered: the caller's variable stays.
    double untouched = -99;
    analysis->GetLifetimeProperty(qvLTStdError, &untouched);
    EXPECT_EQ(untouched, -99);
    analysis->SetLifetimeProperty(qvLTNumFreq, 7.9);
    analysis->GetLifetimeProperty(qvLTNumFreq, &untouched);
    EXPECT_EQ(untouched, 7);
    ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(analysis->QueryInterface(ISupportErrorInfo::iid, errors.putVoid()), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVAnalysisReqd::iid), S_OK);
}

// Channel values before the tables exist, or at a channel outside them,
// are kept nowhere; the current clock multiplier and scale factor still
// follow a put. A new channel count gives fresh tables of zeros.
TEST_F(AnalysisTest, ChannelValuesOutsideTheTablesAreKeptNowhere) {
    CQVAnalysisObject a;
    double value = -1;
    a.PutChannelFrequency(0, 5.0);
    EXPECT_TRUE(FAILED(a.GetChannelFrequency(0, &value)));
    a.SetChannelNumber(kFrequencies);
    for (const int32_t channel : {-1, 51, 1000}) {
        a.PutScaleFactor(channel, 3.0);
        a.PutAmplitude(channel, 3.0);
        EXPECT_TRUE(FAILED(a.GetScaleFactor(channel, &value))) << channel;
    }
    ASSERT_EQ(a.GetChannelFrequency(0, &value), S_OK);
    EXPECT_EQ(value, 0.0) << "the put before the tables was kept";
    for (int32_t channel = 0; channel < 51; ++channel) {
        ASSERT_EQ(a.GetScaleFactor(channel, &value), S_OK);
        EXPECT_EQ(value, 0.0) << channel;
    }
    a.PutClockMultiplier(50, 0);
    int32_t multiplier = 0;
    ASSERT_EQ(a.GetClockMultiplier(50, &multiplier), S_OK);
    EXPECT_EQ(multiplier, 20) << "a multiplier of 0 is taken as 20";
    a.PutPhaseOffset(7, 1.5);
    a.SetChannelNumber(2);
    ASSERT_EQ(a.GetPhaseOffset(7, &value), S_OK);
    EXPECT_EQ(value, 0.0);
}

// The increment a client puts is moved onto the synthesizer's grid (half of
// it a whole number of steps of the current clock multiplier); the lifetime
// property of the same value is taken as given. A new channel count starts a
// measurement: every frequency counts as usable until a sample says otherwise.
TEST_F(AnalysisTest, ThePutIncrementLiesOnTheSynthesizerGridAndTheLifetimePropertyDoesNot) {
    ComPtr<IQVAnalysisReqd> analysis;
    ASSERT_EQ(createInstance(kAnalysisProgId, &analysis), S_OK);
    ASSERT_EQ(analysis->SetChannelNumber(4), S_OK);
    const double step1 = 20.0e6 / 4294967296.0;
    struct Case {
        int32_t multiplier;  // 0 stands for 20
        double put;
    };
    for (const Case c : {Case{1, 10.0}, Case{0, 10.0}, Case{3, 0.37}}) {
        ASSERT_EQ(analysis->put_ClockMultiplier(0, c.multiplier), S_OK);
        ASSERT_EQ(analysis->put_CrossCorrelationInc(c.put), S_OK);
        const double step = step1 * (c.multiplier == 0 ? 20 : c.multiplier);
        double increment = 0;
        ASSERT_EQ(analysis->get_CrossCorrelationInc(&increment), S_OK);
        EXPECT_DOUBLE_EQ(increment, 2 * step * std::trunc(c.put / 2 / step + 0.5)) << c.multiplier;
        EXPECT_NE(increment, c.put) << c.multiplier;
    }
    ASSERT_EQ(analysis->SetLifetimeProperty(qvLTCrossCorrInc, 10.0), S_OK);
    double increment = 0;
    analysis->get_CrossCorrelationInc(&increment);
    EXPECT_EQ(increment, 10.0);

    int32_t usable = -1;
    ASSERT_EQ(analysis->GetNonZeroFreqCount(&usable), S_OK);
    EXPECT_EQ(usable, 4);
    ASSERT_EQ(analysis->SetLifetimeProperty(qvLTStdErrorMet, 1), S_OK);
    double met = -1;
    analysis->GetLifetimeProperty(qvLTStdErrorMet, &met);
    EXPECT_EQ(met, 0);
}

// Real properties hold values no 32-bit integer holds; an integer property
// given one keeps its value.
TEST_F(AnalysisTest, PropertiesBeyondTheIntegerRangeAreNotConvertedToIntegers) {
    CQVAnalysisObject a;
    for (const qvZRWProperty real : {qvLTSampleRate, qvLTDataPoints, qvLTCrossCorrInc}) {
        a.SetLifetimeProperty(real, 5e9);
        double value = 0;
        a.GetLifetimeProperty(real, &value);
        EXPECT_EQ(value, 5e9) << real;
    }
    a.SetLifetimeProperty(qvLTFrameSize, 256);
    for (const double huge : {5e9, -5e9, std::nan(""), HUGE_VAL}) {
        a.SetLifetimeProperty(qvLTFrameSize, huge);
        double value = 0;
        a.GetLifetimeProperty(qvLTFrameSize, &value);
        EXPECT_EQ(value, 256) << huge;
    }
    a.SetLifetimeProperty(qvLTFrameSize, -7.9);
    double value = 0;
    a.GetLifetimeProperty(qvLTFrameSize, &value);
    EXPECT_EQ(value, -7);
}

// The default sample rate of 0 makes the frame count infinite (or, with no
// data points, not a number): the transforms refuse the record.
TEST_F(AnalysisTest, TheDefaultSampleRateGivesNoFrameCount) {
    for (const double points : {512.0, 0.0}) {
        CQVAnalysisObject a;
        a.SetLifetimeProperty(qvLTFrameSize, 256);
        a.SetLifetimeProperty(qvLTDataPoints, points);
        const std::vector<double> samples(512, 1.0);
        EXPECT_EQ(a.CalculateCZTransform(samples, qvStandard_1), E_INVALIDARG) << points;
        EXPECT_EQ(a.CalculateFFT(samples, qvStandard_1), E_INVALIDARG) << points;
        EXPECT_EQ(a.FrameCount(), 0);
    }
}

TEST_F(AnalysisTest, TheClockAndFilterPlanFollowTheSynthesizer) {
    CQVAnalysisObject a;
    a.SetChannelNumber(5);
    a.OverSamplingRate = 4;
    a.CalculateClockFrequency(5, 10.0, 0);
    double clock = 0;
    a.GetChannelFrequency(48, &clock);
    EXPECT_EQ(clock, 3200);
    a.SetLifetimeProperty(qvLTCrossCorrInc, 10);
    int32_t board = 0;
    a.GetMBClockMultiplier(48, &board);
    EXPECT_EQ(board, 3200);

    // A zero clock multiplier is taken as 20; the board's is kept.
    a.PutClockMultiplier(3, 0);
    int32_t multiplier = -1;
    a.GetClockMultiplier(3, &multiplier);
    EXPECT_EQ(multiplier, 20);
    a.PutMBClockMultiplier(3, 0);
    a.GetClockMultiplier(3, &multiplier);
    EXPECT_EQ(multiplier, 0);

    struct Case {
        double mhz;
        int16_t filter;
    };
    for (const Case c : {Case{160.0, 2}, Case{159.9, 1}}) {
        CQVAnalysisObject plan;
        plan.SetChannelNumber(1);
        plan.RandomMultiplier = 1;
        plan.CalculateFrequency(c.mhz, c.mhz, 1, 10, 0);
        int16_t filter = 0;
        plan.GetFilterState(0, &filter);
        EXPECT_EQ(filter, c.filter) << c.mhz;
        double excitation = 0;
        plan.GetChannelFrequency(0, &excitation);
        const double words = excitation * 1e6 / SynthesizerStep(1);
        EXPECT_NEAR(std::fmod(std::round(words), c.filter), 0, 1e-9);
        EXPECT_NEAR(words, std::round(words), 1e-3);
    }
}

// A linear plan of three frequencies: the excitation channels are the
// harmonics of the start frequency times the random multiplier, and each gain
// channel lies above its excitation channel by its own harmonic of the
// increment, numFreq + 1 + i in ascending order and 2 numFreq - i in
// descending order.
TEST_F(AnalysisTest, EachGainChannelBeatsDownToItsOwnHarmonicInEitherOrder) {
    constexpr int32_t kCount = 3;
    constexpr int32_t kIncrementHz = 1000;
    for (const int32_t order : {int32_t(qvFreqAsc), int32_t(qvFreqDesc)}) {
        CQVAnalysisObject a;
        a.SetChannelNumber(kCount);
        a.CalculationType = qvFreqLinear;
        a.FreqOrder = order;
        a.CalculateFrequency(10, 30, kCount, kIncrementHz, 0);
        const double step = SynthesizerStep(1);  // the default clock multiplier
        for (int32_t i = 0; i < kCount; ++i) {
            double excitation = 0, gain = 0;
            a.GetChannelFrequency(i, &excitation);
            a.GetChannelFrequency(kCount + i, &gain);
            EXPECT_NEAR(excitation, 10.0 * (i + 1) * a.RandomMultiplier, step / 1e6) << i;
            const double words = excitation * 1e6 / step;
            EXPECT_NEAR(words, std::round(words), 1e-3) << i;
            const int32_t harmonic = order == qvFreqAsc ? kCount + 1 + i : 2 * kCount - i;
            EXPECT_NEAR((gain - excitation) * 1e6, harmonic * kIncrementHz, 2 * kCount * step)
                << order << " " << i;
        }
    }
}

TEST_F(AnalysisTest, ScalesRiseFromLowToHighAndGoToTheChosenSet) {
    CQVAnalysisObject a;
    a.SetChannelNumber(2);
    a.CalculateScale(10, 100, 2, 8, 1, true, qvFreqLog);
    double s0 = 0, s1 = 0, s2 = -1;
    a.GetScaleFactor(0, &s0);
    a.GetScaleFactor(1, &s1);
    EXPECT_NEAR(s0, 1, 1e-12);
    EXPECT_NEAR(s1, 8, 1e-12);
    a.CalculateScale(10, 100, 2, 3, 1, false, qvFreqLinear);
    a.GetScaleFactor(2, &s2);
    EXPECT_EQ(s2, 3);
    a.GetScaleFactor(0, &s0);
    EXPECT_NEAR(s0, 1, 1e-12);  // set A untouched
}

// A plan of more frequencies than the channel tables hold (a client's
// count up to the largest integer) writes the channels the tables hold, as
// a plan that fits them does, and nothing past them.
TEST_F(AnalysisTest, APlanBeyondTheChannelTablesWritesTheChannelsTheyHold) {
    constexpr int32_t kHeld = 51;  // the tables of up to 102 channels
    auto plan = [](int32_t count) {
        CQVAnalysisObject a;
        a.SetChannelNumber(4);
        a.RandomMultiplier = 1;
        a.CalculationType = qvFreqLinear;
        a.CalibrationFactor = 2;
        a.CalculateFrequency(10, 10, count, 10, 0);
        a.CalculateScale(10, 100, count, 3, 0.5, true, qvFreqLinear);
        a.CalculateScale(10, 100, count, 7, 0.5, false, qvFreqLinear);
        std::vector<double> channels;
        for (int32_t k = 0; k < kHeld; ++k) {
            double frequency = -1, scale = -1;
            int16_t filter = -1;
            a.GetChannelFrequency(k, &frequency);
            a.GetScaleFactor(k, &scale);
            a.GetFilterState(k, &filter);
            channels.insert(channels.end(), {frequency, scale, static_cast<double>(filter)});
        }
        double past = -1;
        EXPECT_EQ(a.GetChannelFrequency(kHeld, &past), E_INVALIDARG);
        return channels;
    };
    const std::vector<double> fitting = plan(kHeld);
    EXPECT_NEAR(fitting[0], 10, 1e-3);                          // channel 0 near 10 MHz
    EXPECT_NEAR(fitting[3 * (kHeld - 1)], 10.0 * kHeld, 1e-3);  // the last one near 510 MHz
    EXPECT_EQ(fitting[3 * 7 + 1], 2 * (3 + 7 * 0.5));           // set A scaled; set B past the tables
    for (const int32_t count : {kHeld + 1, 1 << 20, INT32_MAX - 1, INT32_MAX})
        EXPECT_EQ(plan(count), fitting) << count;
}

TEST_F(AnalysisTest, TheSamplingPlanDoublesTheIncrementOnlyWhileAFrameIsTooLong) {
    CQVAnalysisObject a;
    a.SetChannelNumber(4);
    double start = 1000;
    ASSERT_EQ(a.CalculateDSPParameters(4, &start, 0.1, 1.0), S_OK);
    EXPECT_EQ(start, 1000);  // a frame of 1 ms is short enough at once
    a.SetLifetimeProperty(qvLTCZindex, 8);
    ASSERT_EQ(a.CalculateDSPParameters(4, &start, 0.1, 1.0), S_OK);
    EXPECT_EQ(start, 4000);  // 256 ms, then 128 ms, then 64 ms
    for (double bad : {0.0, -5.0}) {
        double s = bad;
        EXPECT_EQ(a.CalculateDSPParameters(4, &s, 0.1, 1.0), E_INVALIDARG);
    }
    EXPECT_EQ(a.CalculateDSPParameters(4, &start, 0.1, 0.05), E_INVALIDARG);
}

// The values of one sampling plan worked by hand. With the clock multiplier
// 20 the synthesizer step is 1562500 / 2^24 Hz, so every value below is exact:
// 1000 Hz quantises to 10737 steps; with CZindex 2 and three frequencies the
// top tone is 2.25 f0, the sample rate 4 x 2.25 f0 = 9 f0 and a frame 36
// samples (4 / f0, about 4 ms); 0.1 s makes 101 increment periods, and a
// total of 1 s ten integrations of round(9 f0 x 101 / f0) = 909 samples.
TEST_F(AnalysisTest, TheSamplingPlanWritesItsRatesTimesAndCounts) {
    CQVAnalysisObject a;
    a.SetChannelNumber(3);
    a.OverSamplingRate = 4;
    a.PutClockMultiplier(1, 20);
    a.SetLifetimeProperty(qvLTCZindex, 2);
    double start = 1000;
    ASSERT_EQ(a.CalculateDSPParameters(3, &start, 0.1, 1.0), S_OK);
    EXPECT_EQ(start, 1000);
    const double f0 = 10737 * 1562500.0 / 16777216.0;
    auto property = [&](qvZRWProperty which) {
        double value = -1;
        a.GetLifetimeProperty(which, &value);
        return value;
    };
    EXPECT_DOUBLE_EQ(property(qvLTSampleRate), 9 * f0);
    EXPECT_EQ(property(qvLTFrameSize), 36);
    EXPECT_DOUBLE_EQ(property(qvLTIntegTime), 101 / f0);
    EXPECT_DOUBLE_EQ(property(qvLTExpTime), 101 / f0);
    EXPECT_DOUBLE_EQ(property(qvLTDataPoints), 90.9);

    // A frame of 2^7 / f0 = 128 ms is too long for 0.1 s: one more pass at
    // the doubled increment, 64 ms, is short enough.
    a.SetLifetimeProperty(qvLTCZindex, 7);
    ASSERT_EQ(a.CalculateDSPParameters(3, &start, 0.1, 1.0), S_OK);
    EXPECT_EQ(start, 2000);
    EXPECT_EQ(property(qvLTFrameSize), 4 * (128 + 5));
}

// The board clock is 8 x OverSamplingRate x the top tone; the increment
// channel holds the increment as a whole number of steps of its own clock,
// and without a clock there (0) it keeps what it held.
TEST_F(AnalysisTest, TheIncrementChannelIsAWholeNumberOfItsClocksSteps) {
    CQVAnalysisObject a;
    a.SetChannelNumber(5);
    a.OverSamplingRate = 4;
    a.PutClockMultiplier(49, 20);
    a.CalculateClockFrequency(5, 10.0, 1);  // 10 + 9 x 5 Hz
    double value = 0;
    a.GetChannelFrequency(48, &value);
    EXPECT_EQ(value, 1760);
    a.GetChannelFrequency(49, &value);
    EXPECT_DOUBLE_EQ(value, 107 * 1562500.0 / 16777216.0);  // 10 Hz is 107.37 steps
    a.PutMBClockMultiplier(49, 0);
    a.CalculateClockFrequency(5, 20.0, 0);
    a.GetChannelFrequency(49, &value);
    EXPECT_DOUBLE_EQ(value, 107 * 1562500.0 / 16777216.0);
}

// Clock values and frame sizes no 32-bit integer holds: the board clock
// leaves the caller's variable as it was, the sampling plan is refused with
// nothing set, and a number of integrations beyond every integer type
// still divides.
TEST_F(AnalysisTest, ClockValuesAndFrameSizesOutsideTheIntegersAreNotConverted) {
    CQVAnalysisObject a;
    a.SetChannelNumber(5);
    a.OverSamplingRate = 4;
    a.SetLifetimeProperty(qvLTCrossCorrInc, 1e12);
    a.PutMBClockMultiplier(49, 1);
    for (const int32_t channel : {48, 49}) {
        int32_t board = 77;
        a.GetMBClockMultiplier(channel, &board);
        EXPECT_EQ(board, 77) << channel;
    }

    double start = 1000;
    ASSERT_EQ(a.CalculateDSPParameters(4, &start, 0.1, 1.0), S_OK);
    double frame = 0, rate = 0;
    a.GetLifetimeProperty(qvLTFrameSize, &frame);
    a.GetLifetimeProperty(qvLTSampleRate, &rate);
    a.SetLifetimeProperty(qvLTCZindex, 40);
    EXPECT_EQ(a.CalculateDSPParameters(4, &start, 0.1, 1.0), E_INVALIDARG);
    double after = 0;
    a.GetLifetimeProperty(qvLTFrameSize, &after);
    EXPECT_EQ(after, frame);
    a.GetLifetimeProperty(qvLTSampleRate, &after);
    EXPECT_EQ(after, rate);
    EXPECT_EQ(start, 1000);

    a.SetLifetimeProperty(qvLTCZindex, 0);
    ASSERT_EQ(a.CalculateDSPParameters(4, &start, 1e-300, 1e300), S_OK);
    double points = -1;
    a.GetLifetimeProperty(qvLTDataPoints, &points);
    EXPECT_EQ(points, 0.0);
}

// A sampling plan refused for its values says why to the client.
TEST_F(AnalysisTest, ARefusedSamplingPlanIsAnErrorWithItsText) {
    ComPtr<IQVAnalysisReqd> analysis;
    ASSERT_EQ(createInstance(kAnalysisProgId, &analysis), S_OK);
    double start = 1000;
    ASSERT_EQ(analysis->CalculateDSPParameters(4, &start, 0.1, 1.0), S_OK);
    for (const double total : {0.05, -1.0}) {
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(analysis->CalculateDSPParameters(4, &start, 0.1, total), E_INVALIDARG);
        ComPtr<IErrorInfo> record;
        ASSERT_EQ(GetErrorInfo(0, record.put()), S_OK) << total;
        BStr text;
        record->GetDescription(text.put());
        EXPECT_EQ(text.view().rfind(u"CalculateDSPParameters: no sampling plan", 0), 0u);
    }
    EXPECT_EQ(start, 1000);
}

TEST_F(AnalysisTest, FilterValuesOutsideEveryRangeAreAnErrorWithItsText) {
    QVHeadlessErrorPrompt().ClearLog();
    ComPtr<IQVAnalysisReqd> analysis;
    ASSERT_EQ(createInstance(kAnalysisProgId, &analysis), S_OK);
    analysis->SetChannelNumber(10);
    analysis->SetLifetimeProperty(qvLTNumFreq, 10);
    struct Case {
        double increment;
        int16_t ta, out;
        HRESULT hr;
    };
    for (const Case c : {Case{1, 0, 2, S_OK}, Case{2, 0, 1, S_OK}, Case{50, 1, 1, S_OK},
                         Case{500, 1, 0, S_OK}, Case{1000, 0, 0, E_INVALIDARG}}) {
        analysis->SetLifetimeProperty(qvLTCrossCorrInc, c.increment);
        int16_t ta = -1, out = -1;
        EXPECT_EQ(analysis->GetFilterValues(&ta, &out), c.hr) << c.increment;
        EXPECT_EQ(ta, c.ta) << c.increment;
        EXPECT_EQ(out, c.out) << c.increment;
    }
    ComPtr<IErrorInfo> record;
    ASSERT_EQ(GetErrorInfo(0, record.put()), S_OK);
    BStr text;
    record->GetDescription(text.put());
    EXPECT_EQ(text.view(), u"Wrong cross-correlation and number of frequencies values");
    // Only the plan no filter fits shows the message box, with its OK button.
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"Wrong cross-correlation and number of frequencies values");
    EXPECT_EQ(asked[0].boxType, static_cast<uint32_t>(MB_OK));
}

TEST_F(AnalysisTest, AFrequencyCountBeyondAnyInstrumentIsRefusedWithItsTextAndChangesNothing) {
    ComPtr<IQVAnalysisReqd> analysis;
    ASSERT_EQ(createInstance(kAnalysisProgId, &analysis), S_OK);
    ASSERT_EQ(analysis->SetChannelNumber(3), S_OK);
    ASSERT_EQ(analysis->put_ChannelFrequency(2, 12.5), S_OK);
    constexpr int32_t most = CQVAnalysisObject::kMostFrequencies;
    auto frequencies = [&] {
        double n = -1;
        analysis->GetLifetimeProperty(qvLTNumFreq, &n);
        return n;
    };
    auto lastText = [] {
        ComPtr<IErrorInfo> record;
        if (GetErrorInfo(0, record.put()) != S_OK) return std::u16string();
        BStr text;
        record->GetDescription(text.put());
        return std::u16string(text.view());
    };
    for (const int32_t count : {most + 1, INT32_MAX}) {
        EXPECT_EQ(analysis->SetChannelNumber(count), E_INVALIDARG) << count;
        const std::string asked = std::to_string(count);
        EXPECT_EQ(lastText(), u"SetChannelNumber: " + std::u16string(asked.begin(), asked.end()) +
                                  u" frequencies asked for; a measurement takes at most 16777216");
        EXPECT_EQ(analysis->SetLifetimeProperty(qvLTNumFreq, count), E_INVALIDARG) << count;
        EXPECT_EQ(lastText(), u"SetLifetimeProperty: " + std::u16string(asked.begin(), asked.end()) +
                                  u" frequencies asked for; a measurement takes at most 16777216");
        // The measurement as it was: its count and its tables.
        EXPECT_EQ(frequencies(), 3) << count;
        double value = 0;
        EXPECT_EQ(analysis->get_ChannelFrequency(2, &value), S_OK);
        EXPECT_EQ(value, 12.5);
    }
    EXPECT_EQ(analysis->SetLifetimeProperty(qvLTNumFreq, most), S_OK);
    EXPECT_EQ(frequencies(), most);
}

TEST_F(AnalysisTest, SharedRoutinesGiveAnglesInOneTurnAndUnwrapOnce) {
    struct Polar {
        double re, im, angle;
    };
    for (const Polar c : {Polar{1, -1, 7 * kPi / 4}, Polar{0, -1, 3 * kPi / 2}, Polar{-1, 1e-6, kPi},
                          Polar{1, 0, 0}, Polar{0, 1, kPi / 2}, Polar{-1, -1, 5 * kPi / 4}})
        EXPECT_NEAR(ToPolar(c.re, c.im).angle, c.angle, 1e-12) << c.re << " " << c.im;
    EXPECT_NEAR(UnwrapPhase(0.1, 6.2), 6.2 - 2 * kPi, 1e-12);
    EXPECT_EQ(UnwrapPhase(0.1, 2.0), 2.0);
    std::vector<double> rows{3, 30, 1, 10, 2, 20};
    SortRowsByFirstColumn(rows, 3, 2);
    EXPECT_EQ(rows, (std::vector<double>{1, 10, 2, 20, 3, 30}));
}

// 2 frames of 4 periods of the increment (64 samples each) per frequency
// harmonic, frequencies read at harmonics 2N - f (descending order).
TEST_F(AnalysisTest, TheDirectTransformGivesTheLifetimeOfASyntheticUnknown) {
    CQVAnalysisObject a;
    describeInstrument(a);
    a.OverSamplingRate = 4;
    const size_t frameSize = 256, period = 2 * 4 * kFrequencies;
    a.SetLifetimeProperty(qvLTFrameSize, frameSize);
    a.SetLifetimeProperty(qvLTDataPoints, 2 * frameSize);
    auto harmonics = [&](int32_t k, size_t e) {
        const double h = 2.0 * kFrequencies - (k - 1);
        return 2 * kPi * h * static_cast<double>(e % period) / static_cast<double>(period);
    };
    ASSERT_EQ(a.CalculateCZTransform(record(1.0, 2 * frameSize, harmonics), qvStandard_1), S_OK);
    ASSERT_EQ(a.CalculateSampleParameters(qvStandard_1), S_OK);
    ASSERT_EQ(a.CalculateCZTransform(record(4.0, 2 * frameSize, harmonics), qvUnknown_1), S_OK);
    ASSERT_EQ(a.CalculateSampleParameters(qvUnknown_1), S_OK);
    EXPECT_EQ(a.FrameCount(), 2);
    expectLifetimes(a, 4.0);

    // One more pairing; the final table holds the averages.
    ASSERT_EQ(a.CalculateLTParameters(1, 1), S_OK);
    LifetimeTable table;
    a.CalculateFinalLTParameters(&table);
    ASSERT_EQ(table.size(), 9u * kFrequencies);
    for (int32_t r = 0; r < kFrequencies; ++r) {
        EXPECT_EQ(table[r], channelMHz(r + 1));
        EXPECT_NEAR(table[5 * kFrequencies + r], 4.0, 4e-6);  // phase lifetime
        EXPECT_NEAR(table[7 * kFrequencies + r], 4.0, 4e-6);  // modulation lifetime
    }
    // A new measurement starts with every store empty.
    a.SetChannelNumber(kFrequencies);
    a.CalculateFinalLTParameters(&table);
    for (double v : table) EXPECT_EQ(v, 0);
}

// One frame whose tones lie at bins 1 .. N of the record.
TEST_F(AnalysisTest, TheFourierTransformGivesTheSameLifetimes) {
    CQVAnalysisObject a;
    describeInstrument(a);
    const size_t length = 240;  // 2^4 x 3 x 5: a mixed-radix record
    a.SetLifetimeProperty(qvLTFrameSize, length);
    a.SetLifetimeProperty(qvLTDataPoints, length);
    auto bins = [&](int32_t k, size_t e) {
        return 2 * kPi * k * static_cast<double>(e) / static_cast<double>(length);
    };
    ASSERT_EQ(a.CalculateFFT(record(1.0, length, bins), qvStandard_1), S_OK);
    ASSERT_EQ(a.CalculateSampleParameters(qvStandard_1), S_OK);
    ASSERT_EQ(a.CalculateFFT(record(4.0, length, bins), qvUnknown_1), S_OK);
    ASSERT_EQ(a.CalculateSampleParameters(qvUnknown_1), S_OK);
    expectLifetimes(a, 4.0);
}

// A later sample of the same kind unwraps its phase toward the earlier
// one's: a phase just past the turn stays next to the one just before it.
TEST_F(AnalysisTest, ALaterSampleUnwrapsItsPhaseTowardTheEarlierOne) {
    CQVAnalysisObject a;
    describeInstrument(a);
    const size_t length = 240;
    a.SetLifetimeProperty(qvLTFrameSize, length);
    a.SetLifetimeProperty(qvLTDataPoints, length);
    for (double phase : {0.3, -0.3}) {
        // The instrument's own phase taken off, so the record's phase is `phase`.
        auto bins = [&](int32_t k, size_t e) {
            return 2 * kPi * k * static_cast<double>(e) / static_cast<double>(length) -
                   (0.1 + 0.02 * k) + phase;
        };
        ASSERT_EQ(a.CalculateFFT(record(0.0, length, bins), qvStandard_1), S_OK);
        ASSERT_EQ(a.CalculateSampleParameters(qvStandard_1), S_OK);
    }
    ASSERT_EQ(a.Samples().size(), 2u * kFrequencies);
    for (int32_t k = 1; k <= kFrequencies; ++k) {
        const SampleEntry& first = a.Samples().at(k - 1);
        const SampleEntry& second = a.Samples().at(kFrequencies + k - 1);
        EXPECT_EQ(second.sampleNumber, 2);
        EXPECT_NEAR(std::fabs(second.phase - first.phase), 0.6, 0.05) << k;
    }
}

TEST_F(AnalysisTest, AChannelWithoutFrequencyShiftsNoOtherChannel) {
    CQVAnalysisObject a;
    describeInstrument(a);
    a.PutChannelFrequency(0, 0);  // channel 1 is left out
    a.OverSamplingRate = 4;
    const size_t frameSize = 256, period = 64;
    a.SetLifetimeProperty(qvLTFrameSize, frameSize);
    a.SetLifetimeProperty(qvLTDataPoints, frameSize);
    auto harmonics = [&](int32_t k, size_t e) {
        return 2 * kPi * (2.0 * kFrequencies - (k - 1)) * static_cast<double>(e % period) / period;
    };
    for (int pairing = 0; pairing < 2; ++pairing) {
        a.CalculateCZTransform(record(1.0, frameSize, harmonics), qvStandard_1);
        a.CalculateSampleParameters(qvStandard_1);
        a.CalculateCZTransform(record(4.0, frameSize, harmonics), qvUnknown_1);
        a.CalculateSampleParameters(qvUnknown_1);
        ASSERT_EQ(a.CalculateLTParameters(pairing + 1, pairing + 1), S_OK);
    }
    EXPECT_EQ(a.GetNonZeroFreqCount(), kFrequencies - 1);
    ASSERT_EQ(a.Lifetimes().size(), 2u * (kFrequencies - 1));
    for (const auto& [key, entry] : a.Lifetimes()) {
        // Each entry sits at its own channel's place in its call.
        const int32_t k = (key + 1) % kFrequencies == 0 ? kFrequencies : (key + 1) % kFrequencies;
        EXPECT_EQ(entry.frequency, channelMHz(k)) << key;
        EXPECT_NEAR(entry.phaseLifetime, 4.0, 4e-6) << key;
    }
    LifetimeTable table;
    a.CalculateFinalLTParameters(&table);
    // Seven sorted rows, then the zero row of the missing frequency.
    EXPECT_EQ(table[0], channelMHz(2));
    EXPECT_EQ(table[kFrequencies - 1], 0);
}

TEST_F(AnalysisTest, BadRecordsAreRefusedAndLeaveTheTableAsItWas) {
    ComPtr<IQVAnalysisReqd> analysis;
    ASSERT_EQ(createInstance(kAnalysisProgId, &analysis), S_OK);
    analysis->SetChannelNumber(2);
    analysis->SetLifetimeProperty(qvLTNumFreq, 2);
    analysis->SetLifetimeProperty(qvLTAccumType, 2);
    analysis->SetLifetimeProperty(qvLTFrameSize, 16);
    analysis->SetLifetimeProperty(qvLTDataPoints, 32);
    auto doubles = [](size_t n) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) static_cast<double*>(array->pvData)[i] = 5 + (i % 2);
        return Variant::adoptArray(array, VT_R8);
    };
    Variant good = doubles(32), shortRecord = doubles(31), integers;
    integers = Variant::adoptArray(SafeArrayCreateVector(VT_I4, 0, 32), VT_I4);
    ASSERT_EQ(analysis->CalculateCZTransform(&good, qvUnknown_1), S_OK);
    Variant before;
    analysis->SetLifetimeProperty(qvLTDCOffsetUnk, 1);
    ASSERT_EQ(analysis->CalculateZRWDisplayData(qvUnknown_1, &before), S_OK);
    for (Variant* bad : {&shortRecord, &integers}) {
        EXPECT_EQ(analysis->CalculateCZTransform(bad, qvUnknown_1), E_INVALIDARG);
        EXPECT_EQ(analysis->CalculateFFT(bad, qvUnknown_1), E_INVALIDARG);
    }
    Variant after;
    ASSERT_EQ(analysis->CalculateZRWDisplayData(qvUnknown_1, &after), S_OK);
    ASSERT_EQ(safeArrayElementCount(after.parray), 15u);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(static_cast<double*>(after.parray->pvData)[i], static_cast<double*>(before.parray->pvData)[i]);
}

// Two accumulations of two frames (accumulation after accumulation), each
// frame a DC level and two tones of amplitude a and phase phi at harmonics
// N + 1 and N + 2 of a 16-sample period (ascending order): the display
// table shows a in column 1 and phi in column 3, the spreads of identical
// tables are 0, and a single frame has no finite spread.
TEST_F(AnalysisTest, TheDisplayTableAndTheSpreadsShowTheDemodulatedTones) {
    CQVAnalysisObject a;
    a.SetChannelNumber(2);
    a.SetLifetimeProperty(qvLTNumFreq, 2);
    a.FreqOrder = qvFreqAsc;
    a.OverSamplingRate = 4;
    a.SetLifetimeProperty(qvLTAccumType, 1);
    a.SetLifetimeProperty(qvLTFrameSize, 64);
    a.SetLifetimeProperty(qvLTDataPoints, 256);
    a.SetLifetimeProperty(qvLTSampleRate, 128);
    a.SetLifetimeProperty(qvLTIntegTime, 1);
    a.SetLifetimeProperty(qvLTDCOffsetUnk, 4);
    a.SetLifetimeProperty(qvLTCrossCorrInc, 0.5);
    a.SetLifetimeProperty(qvLTCrossCorrFreqStart, 10);
    const double amplitude[] = {6, 2}, phase[] = {30 * kPi / 180, -45 * kPi / 180};
    std::vector<double> x(256);
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t e = i % 64;
        double value = 100 + (i < 128 ? 1 : -1);  // the accumulations average to 100
        for (int f = 0; f < 2; ++f)
            value += amplitude[f] * std::cos(2 * kPi * (f + 3) * static_cast<double>(e) / 16 + phase[f]);
        x[i] = value;
    }
    ASSERT_EQ(a.CalculateCZTransform(x, qvUnknown_1), S_OK);
    ASSERT_EQ(a.CalculateCZTransform(x, qvStandard_1), S_OK);
    EXPECT_EQ(a.FrameCount(), 2);
    LifetimeTable display;
    ASSERT_EQ(a.CalculateZRWDisplayData(qvUnknown_1, &display), S_OK);
    ASSERT_EQ(display.size(), 15u);
    auto at = [&](size_t column, size_t row) { return display[column * 3 + row]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_NEAR(at(1, 0), 2 * 100.0 / 4 + 4, 1e-9);
    EXPECT_NEAR(at(2, 0), 0, 1e-9);
    for (size_t k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(at(0, k), 0.5 * static_cast<double>(k) + 10);
        EXPECT_NEAR(at(1, k), amplitude[k - 1], 1e-9);
        EXPECT_NEAR(at(2, k), 0, 1e-9);
        EXPECT_NEAR(at(3, k), phase[k - 1] * 180 / kPi, 1e-9);
        EXPECT_NEAR(at(4, k), 0, 1e-6);
    }
    EXPECT_EQ(at(3, 0), 0);
    EXPECT_EQ(at(4, 0), 0);
    // Without a DC offset (the default) only the level's row is not finite.
    a.SetLifetimeProperty(qvLTDCOffsetUnk, 0);
    LifetimeTable unscaled;
    ASSERT_EQ(a.CalculateZRWDisplayData(qvUnknown_1, &unscaled), S_OK);
    ASSERT_EQ(unscaled.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        if (i == 1 * 3 || i == 2 * 3)
            EXPECT_FALSE(std::isfinite(unscaled[i]));
        else
            EXPECT_EQ(unscaled[i], display[i]);
    }
    LifetimeTable spreads;
    ASSERT_EQ(a.CalculateStdDevs(&spreads), S_OK);
    ASSERT_EQ(spreads.size(), 4u);
    for (double spread : spreads) EXPECT_NEAR(spread, 0, 1e-9);

    a.SetLifetimeProperty(qvLTDataPoints, 64);
    a.SetLifetimeProperty(qvLTSampleRate, 64);
    ASSERT_EQ(a.CalculateCZTransform(x, qvUnknown_1), S_OK);
    ASSERT_EQ(a.CalculateCZTransform(x, qvStandard_1), S_OK);
    ASSERT_EQ(a.FrameCount(), 1);
    ASSERT_EQ(a.CalculateStdDevs(&spreads), S_OK);
    for (double spread : spreads) EXPECT_FALSE(std::isfinite(spread));
}

// Every frame is demodulated on its own: frequency f at harmonic f + N + 1
// (ascending) or 2N - f (descending), the accumulations of a frame averaged
// (all frames of one accumulation stored after the other), and with
// AccumType 2 the samples read frame after frame.
TEST_F(AnalysisTest, EachFrameIsDemodulatedAtItsOrdersHarmonicOverItsAccumulations) {
    constexpr int32_t kN = 2, kFrameSize = 32;
    const double phase[kN] = {20 * kPi / 180, -60 * kPi / 180};
    // The tone of frequency f in accumulation h of frame b, and the frame's level.
    auto amplitude = [](int32_t f, int32_t b, int32_t h) { return (f + 1) * (1.0 + b + 2.0 * h); };
    auto level = [](int32_t b, int32_t h) { return 50.0 + 10 * b + 4 * h; };
    const struct {
        int32_t order, accumType, frames, accumulations;
    } cases[] = {
        {qvFreqAsc, 2, 3, 1}, {qvFreqDesc, 2, 3, 1}, {qvFreqAsc, 1, 2, 2}, {qvFreqDesc, 0, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "order " << c.order << " accumulation " << c.accumType);
        CQVAnalysisObject a;
        a.SetChannelNumber(kN);
        a.SetLifetimeProperty(qvLTNumFreq, kN);
        a.FreqOrder = c.order;
        a.OverSamplingRate = 4;  // one cycle of the increment: 2 x 4 x N = 16 samples
        a.SetLifetimeProperty(qvLTAccumType, c.accumType);
        a.SetLifetimeProperty(qvLTFrameSize, kFrameSize);
        const int32_t points = c.frames * c.accumulations * kFrameSize;
        a.SetLifetimeProperty(qvLTDataPoints, points);
        // F = DataPoints / (SampleRate x IntegTime) frames.
        a.SetLifetimeProperty(qvLTSampleRate, points / c.frames);
        a.SetLifetimeProperty(qvLTIntegTime, 1);
        std::vector<double> x(static_cast<size_t>(points));
        for (int32_t h = 0; h < c.accumulations; ++h)
            for (int32_t b = 0; b < c.frames; ++b)
                for (int32_t e = 0; e < kFrameSize; ++e) {
                    double v = level(b, h);
                    for (int32_t f = 0; f < kN; ++f) {
                        const int32_t harmonic = c.order == qvFreqAsc ? f + kN + 1 : 2 * kN - f;
                        v +=
                            amplitude(f, b, h) * std::cos(2 * kPi * harmonic * e / 16.0 + phase[f]);
                    }
                    x[static_cast<size_t>((h * c.frames + b) * kFrameSize + e)] = v;
                }
        ASSERT_EQ(a.CalculateCZTransform(x, qvUnknown_1), S_OK);
        ASSERT_EQ(a.FrameCount(), c.frames);
        const auto& table = a.HarmonicTable(qvUnknown_1);
        ASSERT_EQ(table.size(), static_cast<size_t>((kN + 1) * c.frames));
        for (int32_t b = 0; b < c.frames; ++b) {
            SCOPED_TRACE(b);
            double meanLevel = 0, meanAmplitude[kN] = {};
            for (int32_t h = 0; h < c.accumulations; ++h) {
                meanLevel += level(b, h) / c.accumulations;
                for (int32_t f = 0; f < kN; ++f)
                    meanAmplitude[f] += amplitude(f, b, h) / c.accumulations;
            }
            const std::complex<double> dc = table[static_cast<size_t>((kN + 1) * b)];
            EXPECT_NEAR(dc.real(), meanLevel, 1e-9);
            EXPECT_EQ(dc.imag(), 0);
            for (int32_t f = 0; f < kN; ++f) {
                const std::complex<double> tone = table[static_cast<size_t>((kN + 1) * b + f + 1)];
                EXPECT_NEAR(std::abs(tone), meanAmplitude[f] / 2, 1e-9) << f;
                EXPECT_NEAR(std::arg(tone), phase[f], 1e-9) << f;
            }
        }
    }
}

// The spreads of the unknown against the standard, frame by frame: the
// amplitude of the difference, and the phases folded into -90..+90 degrees
// first, so that phases on either side of 180 degrees do not scatter.
TEST_F(AnalysisTest, TheSpreadsCompareTheUnknownWithTheStandardFrameByFrame) {
    constexpr int32_t kN = 2, kFrameSize = 16, kFrames = 3;
    CQVAnalysisObject a;
    a.SetChannelNumber(kN);
    a.SetLifetimeProperty(qvLTNumFreq, kN);
    a.FreqOrder = qvFreqAsc;
    a.OverSamplingRate = 4;
    a.SetLifetimeProperty(qvLTAccumType, 2);
    a.SetLifetimeProperty(qvLTFrameSize, kFrameSize);
    a.SetLifetimeProperty(qvLTDataPoints, kFrames * kFrameSize);
    // Unknown: frame b has amplitude (f + 1)(1 + b) at 170 + 10 b degrees
    // (170, 180, -170); standard: amplitude f + 1 at 0 degrees.
    auto unknownPhase = [](int32_t b) { return (170.0 + 10.0 * b) * kPi / 180; };
    auto tones = [&](bool unknown) {
        std::vector<double> x(kFrames * kFrameSize);
        for (int32_t b = 0; b < kFrames; ++b)
            for (int32_t e = 0; e < kFrameSize; ++e) {
                double v = 10;
                for (int32_t f = 0; f < kN; ++f) {
                    const double amp = unknown ? (f + 1) * (1.0 + b) : f + 1.0;
                    const double phi = unknown ? unknownPhase(b) : 0.0;
                    v += amp * std::cos(2 * kPi * (f + kN + 1) * e / 16.0 + phi);
                }
                x[static_cast<size_t>(b * kFrameSize + e)] = v;
            }
        return x;
    };
    ASSERT_EQ(a.CalculateCZTransform(tones(true), qvUnknown_1), S_OK);
    ASSERT_EQ(a.CalculateCZTransform(tones(false), qvStandard_1), S_OK);
    LifetimeTable spreads;
    ASSERT_EQ(a.CalculateStdDevs(&spreads), S_OK);
    ASSERT_EQ(spreads.size(), 2u * kN);
    for (int32_t f = 0; f < kN; ++f) {
        SCOPED_TRACE(f);
        std::vector<double> distance;
        for (int32_t b = 0; b < kFrames; ++b)
            distance.push_back(std::abs(std::polar((f + 1) * (1.0 + b) / 2, unknownPhase(b)) -
                                        std::complex<double>((f + 1) / 2.0, 0)));
        double mean = 0, sum = 0;
        for (double d : distance) mean += d / kFrames;
        for (double d : distance) sum += (d - mean) * (d - mean);
        EXPECT_NEAR(spreads[static_cast<size_t>(f)], std::sqrt(sum / (kFrames - 1)), 1e-9);
        // Folded: 10, 0 and -10 degrees against 0.
        EXPECT_NEAR(spreads[static_cast<size_t>(kN + f)], 10.0, 1e-6);
    }
}

// Polarized standards at VV, VH and the magic angle.
TEST_F(AnalysisTest, AnisotropyComesFromTheVvAndVhLevels) {
    struct Case {
        double vv, vh, anisotropy;
    };
    // A VH level of zero gives no intensity ratio: R stays 1 and the anisotropy 0.
    for (const Case c : {Case{1000, 2000, -0.2}, Case{1000, 1000, 0.0}, Case{1e9, 1, 1.0},
                         Case{1000, 0, 0.0}}) {
        CQVAnalysisObject a;
        describeInstrument(a);
        a.SetLifetimeProperty(qvLTPolGFactor, 1);
        a.OverSamplingRate = 4;
        a.SetLifetimeProperty(qvLTFrameSize, 64);
        a.SetLifetimeProperty(qvLTDataPoints, 64);
        auto acquire = [&](double level, int32_t position) {
            std::vector<double> x(64);
            for (size_t e = 0; e < x.size(); ++e) x[e] = level * (1 + 0.5 * std::cos(2 * kPi * 16 * e / 64.0));
            ASSERT_EQ(a.CalculateCZTransform(x, qvStandard_1), S_OK);
            ASSERT_EQ(
            a.CalculateSamplePolParameters(qvStandard_1, static_cast<qvPolCommand>(position), 0, 0),
            S_OK);
        };
        acquire(c.vv, qvPol_VV);
        acquire(c.vh, qvPol_VH);
        acquire(1000, qvPol_MA);
        ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 0), S_OK);
        ASSERT_FALSE(a.PolLifetimes().empty());
        for (const auto& [key, entry] : a.PolLifetimes())
            EXPECT_NEAR(entry.anisotropy, c.anisotropy, 1e-6) << c.vv << " / " << c.vh;
    }
    // An empty store has no final table.
    CQVAnalysisObject a;
    describeInstrument(a);
    EXPECT_EQ(a.CalculateFinalLTADParameters(nullptr), E_FAIL);
}

// The G factor: with qvLTPolGFactor 0 the first pairing measures it from the
// standard's HH/HV levels and later pairings keep it; PolarizationFormat 1
// makes a pairing take 1.0; a kinetic pairing without its HH/HV
// acquisitions of sample 1 stores nothing and still succeeds.
TEST_F(AnalysisTest, TheGFactorIsMeasuredOnceFromHorizontalStandards) {
    auto prepare = [](CQVAnalysisObject& a, double gFactor) {
        describeInstrument(a);
        a.SetLifetimeProperty(qvLTPolGFactor, gFactor);
        a.OverSamplingRate = 4;
        a.SetLifetimeProperty(qvLTFrameSize, 64);
        a.SetLifetimeProperty(qvLTDataPoints, 64);
    };
    auto acquire = [](CQVAnalysisObject& a, qvSampleIndex index, double level, int32_t position,
                      int32_t number, int32_t kinetics) {
        std::vector<double> x(64);
        for (size_t e = 0; e < x.size(); ++e)
            x[e] = level * (1 + 0.5 * std::cos(2 * kPi * 16 * e / 64.0));
        ASSERT_EQ(a.CalculateCZTransform(x, index), S_OK);
        ASSERT_EQ(a.CalculateSamplePolParameters(index, static_cast<qvPolCommand>(position), number,
                                                 kinetics),
                  S_OK);
    };
    auto gFactorOf = [](const CQVAnalysisObject& a) {
        double g = -7;
        EXPECT_TRUE(a.GetLifetimeProperty(qvLTPolGFactor, &g));
        return g;
    };
    CQVAnalysisObject a;
    prepare(a, 0);
    for (const auto& [level, position] : {std::pair{1000.0, qvPol_VV}, std::pair{1000.0, qvPol_VH},
                                          std::pair{1000.0, qvPol_MA}, std::pair{800.0, qvPol_HH},
                                          std::pair{1200.0, qvPol_HV}})
        acquire(a, qvStandard_1, level, position, 1, 1);
    ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 0), S_OK);
    EXPECT_NEAR(gFactorOf(a), 1.5, 1e-9);
    // Kept: the standard's VV and VH levels are equal, so R = 1 / 1.5.
    ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 0), S_OK);
    EXPECT_NEAR(gFactorOf(a), 1.5, 1e-9);
    const double r = 1 / 1.5;
    for (const auto& [key, entry] : a.PolLifetimes())
        EXPECT_NEAR(entry.anisotropy, (r - 1) / (r + 2), 1e-6) << key;

    a.SetLifetimeProperty(qvLTPolarizationFormat, 1);
    ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 0), S_OK);
    EXPECT_EQ(gFactorOf(a), 1.0);

    CQVAnalysisObject kinetic;
    prepare(kinetic, 0);
    acquire(kinetic, qvUnknown_1, 1000, qvPol_VV, 2, 1);
    acquire(kinetic, qvUnknown_1, 1000, qvPol_VH, 2, 1);
    EXPECT_EQ(kinetic.CalculateLTPolParameters(1, 2, 1), S_OK);
    EXPECT_TRUE(kinetic.PolLifetimes().empty());
    EXPECT_EQ(gFactorOf(kinetic), 0.0);
}

// The polarized sample table: a row per channel that has a frequency, in
// channel order, with the sample index, the polarizer position, the
// frequency, the mean phase in degrees, the modulation, AC, level and the
// DC offset of the sample's kind; the rows after the last filled one stay 0.
TEST_F(AnalysisTest, ThePolarizedSampleTableHasARowPerChannelWithAFrequency) {
    CQVAnalysisObject a;
    a.SetChannelNumber(3);
    const double frequencies[3] = {10.0, 0.0, 20.0};
    for (int32_t k = 0; k < 3; ++k) {
        a.PutChannelFrequency(k, frequencies[k]);
        a.PutScaleFactor(k, 1.0);
    }
    a.SetLifetimeProperty(qvLTAccumType, 2);
    a.OverSamplingRate = 4;
    a.SetLifetimeProperty(qvLTFrameSize, 64);
    a.SetLifetimeProperty(qvLTDataPoints, 64);
    a.SetLifetimeProperty(qvLTDCOffsetUnk, 3.5);
    std::vector<double> x(64);
    for (size_t e = 0; e < x.size(); ++e)
        x[e] = 1000 * (1 + 0.5 * std::cos(2 * kPi * 2 * e / 8.0 + 0.3) + 0.2 * std::cos(2 * kPi * 3 * e / 8.0));
    ASSERT_EQ(a.CalculateCZTransform(x, qvUnknown_1), S_OK);
    LifetimeTable polarized, plain;
    ASSERT_EQ(a.CalculateSamplePolDataObject(qvUnknown_1, qvPol_VH, &polarized), S_OK);
    ASSERT_EQ(a.CalculateSampleDataObject(qvUnknown_1, &plain), S_OK);
    ASSERT_EQ(polarized.size(), 3u * 8);
    ASSERT_EQ(plain.size(), 3u * 7);
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const double* row = polarized.data() + r * 8;
        const double* same = plain.data() + r * 7;
        EXPECT_EQ(row[0], qvUnknown_1);
        EXPECT_EQ(row[1], qvPol_VH);
        EXPECT_EQ(row[2], r == 0 ? 10.0 : 20.0);
        for (size_t c = 3; c < 7; ++c) EXPECT_NEAR(row[c], same[c - 1], 1e-9) << c;
        EXPECT_EQ(row[7], 3.5);
    }
    for (size_t c = 16; c < 24; ++c) EXPECT_EQ(polarized[c], 0.0) << c;
}

// Against a scatter standard at the magic angle the unknown's phase and
// modulation give its lifetimes; its VH/VV pair gives the differential
// phase, the AC ratios and the anisotropy with the G factor; the final table
// carries them, and after a reset there is no final table.
TEST_F(AnalysisTest, TheMagicAngleStandardGivesTheUnknownsLifetimes) {
    CQVAnalysisObject a;
    describeOneTonePolarization(a, 2, 0.0);
    const double delay = 0.4;
    acquireTone(a, qvStandard_1, qvPol_VV, 1, 0.3);
    acquireTone(a, qvStandard_1, qvPol_MA, 1, 0.3);
    acquireTone(a, qvUnknown_1, qvPol_VH, 1, 0.3 + delay, 2000, 0.25);
    ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 0), S_OK);
    ASSERT_EQ(a.PolLifetimes().size(), 1u);
    const PolLifetimeEntry& entry = a.PolLifetimes().begin()->second;
    const double d = 1000 / (2 * kPi * 10.0);
    EXPECT_NEAR(entry.differentialPhase, delay * 180 / kPi, 1e-6);
    EXPECT_NEAR(std::fabs(entry.phase), delay * 180 / kPi, 1e-6);
    EXPECT_NEAR(entry.phaseLifetime, std::tan(delay) * d, 1e-6);
    EXPECT_NEAR(entry.modulation, 0.5, 1e-9);
    EXPECT_NEAR(entry.modulationLifetime, std::sqrt(3.0) * d, 1e-6);
    EXPECT_NEAR(entry.modulationRatio, 2000 * 0.25 / (1000 * 0.5), 1e-9);
    EXPECT_NEAR(entry.correctedAcRatio, 1.0 / 2, 1e-9);
    const double r = (1000.0 / 2000) / 2;
    EXPECT_NEAR(entry.anisotropy, (r - 1) / (r + 2), 1e-9);

    LifetimeTable table;
    ASSERT_EQ(a.CalculateFinalLTADParameters(&table), S_OK);
    ASSERT_EQ(table.size(), 17u);
    EXPECT_EQ(table[0], 10.0);
    EXPECT_NEAR(table[1], delay * 180 / kPi, 1e-6);
    EXPECT_NEAR(table[13], std::tan(delay) * d, 1e-6);
    EXPECT_NEAR(table[15], std::sqrt(3.0) * d, 1e-6);
    // One pairing has no spread: both lifetime errors are 0.
    EXPECT_NEAR(table[14], 0, 1e-9);
    EXPECT_NEAR(table[16], 0, 1e-9);

    a.ResetLTParameters();
    EXPECT_EQ(a.CalculateFinalLTADParameters(&table), E_FAIL);
}

// Entries without magic-angle data (phase 0) take no part in the spread of
// the magic-angle phases.
TEST_F(AnalysisTest, TheMagicAngleSpreadSkipsEntriesWithoutMagicAngleData) {
    CQVAnalysisObject a;
    describeOneTonePolarization(a, 1, 1.0);
    acquireTone(a, qvStandard_1, qvPol_VV, 1, 0.3);
    acquireTone(a, qvStandard_1, qvPol_MA, 1, 0.3);
    for (int32_t j = 1; j <= 3; ++j) acquireTone(a, qvUnknown_1, qvPol_VH, j, 0.3 + 0.1 * j * j);
    for (int32_t j = 1; j <= 3; ++j) ASSERT_EQ(a.CalculateLTPolParameters(1, j, 0), S_OK);
    ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 3), S_OK);  // no magic angle sought: phase 0
    std::vector<double> magic;
    for (const auto& [key, entry] : a.PolLifetimes())
        if (entry.phase != 0) magic.push_back(entry.phase);
    ASSERT_EQ(magic.size(), 3u);
    ASSERT_EQ(a.PolLifetimes().size(), 4u);
    const double mean = (magic[0] + magic[1] + magic[2]) / 3;
    double squares = 0;
    for (double p : magic) squares += (p - mean) * (p - mean);
    LifetimeTable table;
    ASSERT_EQ(a.CalculateFinalLTADParameters(&table), S_OK);
    ASSERT_EQ(table.size(), 17u);
    EXPECT_NEAR(table[4], std::sqrt(squares / 2), 1e-9);
    EXPECT_GT(table[4], 0);
}

// Kinetic pairings are stored by their unknown's sample number, which the
// client gives: a number whose key passes the 32-bit range still comes after
// the smaller ones, as every key of the store is worked out in 64 bits.
TEST_F(AnalysisTest, KineticPairingsOfLargeSampleNumbersKeepTheirOrder) {
    CQVAnalysisObject a;
    a.SetChannelNumber(2);
    for (int32_t k = 0; k < 2; ++k) {
        a.PutChannelFrequency(k, 10.0 * (k + 1));
        a.PutScaleFactor(k, 1.0);
    }
    a.SetLifetimeProperty(qvLTAccumType, 2);
    a.SetLifetimeProperty(qvLTPolGFactor, 1);
    a.OverSamplingRate = 4;
    a.SetLifetimeProperty(qvLTFrameSize, 64);
    a.SetLifetimeProperty(qvLTDataPoints, 64);
    auto acquire = [&](int32_t position, int32_t number, double depth) {
        std::vector<double> x(64);
        for (size_t e = 0; e < x.size(); ++e)
            x[e] = 1000 * (1 + depth * std::cos(2 * kPi * 2 * e / 8.0));
        ASSERT_EQ(a.CalculateCZTransform(x, qvUnknown_1), S_OK);
        ASSERT_EQ(a.CalculateSamplePolParameters(qvUnknown_1, static_cast<qvPolCommand>(position), number, 1),
                  S_OK);
    };
    // The VH acquisitions differ, so each pairing has its own AC ratio.
    const int32_t numbers[] = {2, (1 << 30) + 1, INT32_MAX};
    const double depths[] = {0.1, 0.2, 0.3};
    for (size_t j = 0; j < 3; ++j) {
        acquire(qvPol_VV, numbers[j], 0.4);
        acquire(qvPol_VH, numbers[j], depths[j]);
        ASSERT_EQ(a.CalculateLTPolParameters(1, numbers[j], 1), S_OK);
    }
    // In store order: each pairing's two channels, the pairings by number.
    std::vector<double> frequencies, ratios;
    for (const auto& [key, entry] : a.PolLifetimes()) {
        frequencies.push_back(entry.frequency);
        ratios.push_back(entry.correctedAcRatio);
    }
    ASSERT_EQ(ratios.size(), 6u);
    for (size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(frequencies[2 * j], 10.0) << numbers[j];
        EXPECT_EQ(frequencies[2 * j + 1], 20.0) << numbers[j];
        EXPECT_NEAR(ratios[2 * j], depths[j] / 0.4, 1e-6) << numbers[j];
    }
    // The kinetics table: frequency, differential phase and corrected AC
    // ratio of each entry, in the same order.
    LifetimeTable kinetics;
    a.GetFinalLTADKineticsData(&kinetics);
    ASSERT_EQ(kinetics.size(), 18u);
    size_t row = 0;
    for (const auto& [key, entry] : a.PolLifetimes()) {
        EXPECT_EQ(kinetics[3 * row], entry.frequency) << row;
        EXPECT_EQ(kinetics[3 * row + 1], entry.differentialPhase) << row;
        EXPECT_EQ(kinetics[3 * row + 2], entry.correctedAcRatio) << row;
        ++row;
    }
}

// An instrument of the given channel frequencies (MHz) read through one
// 240-sample frame: a sample's tone k lies at bin k, so its harmonic holds
// the tone's phase and half its depth.
void describePairing(CQVAnalysisObject& a, const std::vector<double>& mhz, double stdValue) {
    a.SetChannelNumber(static_cast<int32_t>(mhz.size()));
    for (size_t k = 0; k < mhz.size(); ++k) {
        a.PutChannelFrequency(static_cast<int32_t>(k), mhz[k]);
        a.PutScaleFactor(static_cast<int32_t>(k), 1.0);
    }
    a.SetLifetimeProperty(qvLTStdValue, stdValue);
    a.SetLifetimeProperty(qvLTAccumType, 2);
    a.SetLifetimeProperty(qvLTFrameSize, 240);
    a.SetLifetimeProperty(qvLTDataPoints, 240);
}

// A sample of DC level `dc` whose every tone has phase `phase` (radians) and
// modulation `modulation` (AC amplitude over the DC level).
void measure(CQVAnalysisObject& a, int32_t sampleIndex, double phase, double modulation,
             double dc = 1000) {
    const size_t length = 240;
    double count = 0;
    a.GetLifetimeProperty(qvLTNumFreq, &count);
    std::vector<double> x(length);
    for (size_t e = 0; e < length; ++e) {
        double value = 1;
        for (int32_t k = 1; k <= static_cast<int32_t>(count); ++k)
            value += modulation / 2 * std::cos(2 * kPi * k * static_cast<double>(e) / length + phase);
        x[e] = dc * value;
    }
    ASSERT_EQ(a.CalculateFFT(x, sampleIndex), S_OK);
    ASSERT_EQ(a.CalculateSampleParameters(sampleIndex), S_OK);
}

double inverseOmegaOf(double mhz) {
    return 1000 / (2 * kPi * mhz);
}

// One standard paired with one unknown: the unknown's phase shift against a
// zero lifetime, its demodulation and both apparent lifetimes per frequency.
TEST_F(AnalysisTest, APairingGivesThePhaseShiftDemodulationAndLifetimesOfTheUnknown) {
    struct Case {
        const char* what;
        double stdValue, stdPhase, stdModulation, unkPhase, unkModulation;
        // Expected at 1/omega = d (NaN: the standard's lifetime).
        double (*phase)(double d), (*modulation)(double d), (*modulationLifetime)(double d);
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"the unknown is the standard", 2.0, 1.0, 0.6, 1.0, 0.6,
         [](double d) { return std::atan(2.0 / d); },
         [](double d) { return std::sqrt(1 / (1 + 4.0 / (d * d))); }, [](double) { return nan; }},
        {"a standard of lifetime 0", 0.0, 0.5, 0.8, 1.2, 0.4, [](double) { return 0.7; },
         [](double) { return 0.5; }, [](double d) { return std::sqrt(3.0) * d; }},
        {"the standard's phase past the turn", 0.0, 6.0, 0.8, 0.3, 0.4,
         [](double) { return 0.3 + 2 * kPi - 6.0; }, [](double) { return 0.5; },
         [](double d) { return std::sqrt(3.0) * d; }},
        {"more modulation than the standard", 0.0, 0.5, 0.4, 0.9, 0.6, [](double) { return 0.4; },
         [](double) { return 1.5; }, [](double) { return -1.0; }},
    };
    const std::vector<double> mhz{20, 40, 80};
    for (const Case& c : cases) {
        CQVAnalysisObject a;
        describePairing(a, mhz, c.stdValue);
        measure(a, qvStandard_1, c.stdPhase, c.stdModulation);
        measure(a, qvUnknown_1, c.unkPhase, c.unkModulation);
        ASSERT_EQ(a.CalculateLTParameters(1, 1), S_OK) << c.what;
        ASSERT_EQ(a.Lifetimes().size(), mhz.size()) << c.what;
        size_t k = 0;
        for (const auto& [key, entry] : a.Lifetimes()) {
            const double d = inverseOmegaOf(mhz[k]), phase = c.phase(d);
            EXPECT_EQ(entry.frequency, mhz[k]) << c.what;
            EXPECT_NEAR(entry.phase, phase * 180 / kPi, 1e-9) << c.what << " " << mhz[k];
            EXPECT_NEAR(entry.modulation, c.modulation(d), 1e-9) << c.what << " " << mhz[k];
            const double phaseLifetime = std::isnan(c.modulationLifetime(d)) ? c.stdValue
                                                                               : std::tan(phase) * d;
            EXPECT_NEAR(entry.phaseLifetime, phaseLifetime, 1e-9) << c.what << " " << mhz[k];
            const double modulationLifetime =
                std::isnan(c.modulationLifetime(d)) ? c.stdValue : c.modulationLifetime(d);
            EXPECT_NEAR(entry.modulationLifetime, modulationLifetime, 1e-9) << c.what << " " << mhz[k];
            ++k;
        }
    }
}

// A sample kind outside the five, one not transformed yet, or a table made
// for fewer frequencies than now asked for is refused: nothing is read past
// the table, nothing stored, no sample counted.
TEST_F(AnalysisTest, SampleOperationsWithoutAFittingTableAreRefusedAndCountNothing) {
    CQVAnalysisObject a;
    describePairing(a, {20, 40}, 1.0);
    const LifetimeTable untouched{42};
    for (const int32_t index : {-1, 5, int32_t{qvStandard_1}}) {
        EXPECT_EQ(a.CalculateSampleParameters(index), E_INVALIDARG) << index;
        LifetimeTable table = untouched;
        EXPECT_EQ(a.CalculateSampleDataObject(index, &table), E_INVALIDARG) << index;
        EXPECT_EQ(table, untouched) << index;
    }
    measure(a, qvUnknown_1, 0.5, 0.4);
    a.SetLifetimeProperty(qvLTNumFreq, 3);  // the table holds two
    EXPECT_EQ(a.CalculateSampleParameters(qvUnknown_1), E_INVALIDARG);
    a.SetLifetimeProperty(qvLTNumFreq, 2);
    EXPECT_EQ(a.Samples().size(), 2u);
    measure(a, qvStandard_1, 0.5, 0.4);
    EXPECT_EQ(a.Samples().rbegin()->second.sampleNumber, 1) << "the first standard counted";
    EXPECT_EQ(a.Samples().rbegin()->first, 3) << "the second call's place";
}

// A later pairing's phase shift unwraps toward the pairing before it: an
// unknown just short of half a turn behind the standard follows one just past.
TEST_F(AnalysisTest, ALaterPairingUnwrapsItsPhaseTowardTheOneBefore) {
    const std::vector<double> mhz{20, 40};
    CQVAnalysisObject a;
    describePairing(a, mhz, 0.0);
    measure(a, qvStandard_1, 0.5, 0.8);
    measure(a, qvUnknown_1, 3.5, 0.4);  // 3.0 ahead: more than 140 degrees
    measure(a, qvUnknown_1, 3.4, 0.4);
    ASSERT_EQ(a.CalculateLTParameters(1, 1), S_OK);
    ASSERT_EQ(a.CalculateLTParameters(1, 2), S_OK);
    ASSERT_EQ(a.Lifetimes().size(), 4u);
    const double first = (2 * kPi - 3.0) * 180 / kPi;
    const double second = 2.9 * 180 / kPi;  // not 2 pi - 2.9: it stays by the first
    size_t i = 0;
    for (const auto& [key, entry] : a.Lifetimes()) {
        EXPECT_NEAR(entry.phase, i < 2 ? first : second, 1e-9) << i;
        EXPECT_NEAR(entry.phaseLifetime, std::fabs(std::tan(i < 2 ? 3.0 : 2.9)) * inverseOmegaOf(mhz[i % 2]),
                    1e-9) << i;
        ++i;
    }
}

// Repeated pairings average into the final table: a modulation spread from
// two pairings, a phase spread from three, lifetime errors from the spreads,
// and the standard-error test against StdError. The kinetic tables give the
// pairings in store order, each pairing's rows by ascending frequency.
TEST_F(AnalysisTest, RepeatedPairingsAverageIntoTheFinalTableWithSpreadsAndErrors) {
    const std::vector<double> mhz{80, 40, 20};  // channels by descending frequency
    const double unkPhases[] = {1.0, 1.1, 1.3}, unkModulations[] = {0.4, 0.44, 0.36};
    CQVAnalysisObject a;
    describePairing(a, mhz, 0.0);
    measure(a, qvStandard_1, 0.5, 0.8);
    auto spread = [](const std::vector<double>& v) {
        double mean = 0, sum = 0;
        for (double x : v) mean += x / static_cast<double>(v.size());
        for (double x : v) sum += (x - mean) * (x - mean);
        return std::sqrt(sum / static_cast<double>(v.size() - 1));
    };
    std::vector<double> phases, modulations;
    for (size_t b = 1; b <= 3; ++b) {
        measure(a, qvUnknown_1, unkPhases[b - 1], unkModulations[b - 1]);
        ASSERT_EQ(a.CalculateLTParameters(1, static_cast<int32_t>(b)), S_OK);
        phases.push_back((unkPhases[b - 1] - 0.5) * 180 / kPi);
        modulations.push_back(unkModulations[b - 1] / 0.8);
        double mean = 0, m = 0;
        for (size_t i = 0; i < b; ++i) {
            mean += phases[i] / static_cast<double>(b);
            m += modulations[i] / static_cast<double>(b);
        }
        const double sP = b >= 3 ? spread(phases) : 0, sM = b >= 2 ? spread(modulations) : 0;
        // A standard error above every spread is met; one below the
        // modulation spread of two pairings is not.
        for (const double stdError : {-1.0, 100.0, 1e-6}) {
            a.SetLifetimeProperty(qvLTStdError, stdError);
            LifetimeTable table;
            a.CalculateFinalLTParameters(&table);
            ASSERT_EQ(table.size(), 9 * mhz.size());
            double met = -1;
            a.GetLifetimeProperty(qvLTStdErrorMet, &met);
            EXPECT_EQ(met, stdError == 1e-6 && b >= 2 ? 0 : 1) << b << " " << stdError;
            const size_t rows = mhz.size();
            for (size_t r = 0; r < rows; ++r) {
                const double f = mhz[rows - 1 - r], d = inverseOmegaOf(f);  // ascending rows
                auto at = [&](size_t column) { return table[column * rows + r]; };
                const double rad = kPi / 180;
                const double g = m + sM, h = m - sM;
                const double expected[9] = {
                    f, mean, sP, m, sM, std::tan(mean * rad) * d,
                    std::fabs(std::tan((mean + sP) * rad) - std::tan((mean - sP) * rad)) * d / 2,
                    std::sqrt(1 / (m * m) - 1) * d,
                    std::fabs(std::sqrt(1 / (g * g) - 1) - std::sqrt(1 / (h * h) - 1)) * d / 2};
                for (size_t column = 0; column < 9; ++column)
                    EXPECT_NEAR(at(column), expected[column], 1e-9) << b << " row " << r << " column " << column;
            }
            if (b == 1) {
                EXPECT_EQ(table[6 * rows], 0) << "one pairing: no phase-lifetime error";
            }
        }
    }
    // Kinetics: three pairings, each by ascending frequency.
    LifetimeTable kinetics;
    a.GetFinalLTKineticsData(&kinetics);
    ASSERT_EQ(kinetics.size(), 5u * 9);
    for (size_t b = 0; b < 3; ++b)
        for (size_t r = 0; r < 3; ++r) {
            const double* row = &kinetics[(3 * b + r) * 5];
            const double f = mhz[2 - r], d = inverseOmegaOf(f);
            EXPECT_EQ(row[0], f) << b;
            EXPECT_NEAR(row[1], phases[b], 1e-9) << b;
            EXPECT_NEAR(row[2], modulations[b], 1e-9) << b;
            EXPECT_NEAR(row[3], std::tan(phases[b] * kPi / 180) * d, 1e-9) << b;
            EXPECT_NEAR(row[4], std::sqrt(1 / (modulations[b] * modulations[b]) - 1) * d, 1e-9) << b;
        }
    // Every final table went into the final store: 3 pairings x 3 standard errors.
    LifetimeTable averages;
    a.GetFinalLTAvgKineticsData(&averages);
    ASSERT_EQ(averages.size(), 9u * 3 * 9);
    for (size_t row = 0; row < 27; ++row) EXPECT_EQ(averages[row * 9], mhz[2 - row % 3]) << row;
    EXPECT_NEAR(averages[26 * 9 + 2], spread(phases), 1e-9);
}

// The level and modulation of a sample, as the sample table shows them: the
// DC level corrected by the system's offset and gain plus the sample kind's
// DC offset, the amplitude scaled by the gain.
TEST_F(AnalysisTest, TheSampleTableShowsTheLevelAndModulationOfEachFrequency) {
    struct Case {
        double gain, offset, dcOffset, level, modulation, ac;
    };
    // Tones of depth 0.5 on a DC level of 1000: an amplitude A of 500.
    const Case cases[] = {
        {1, 0, 0, 1000, 0.5, 500},
        {2, 100, 5, 455, 250.0 / 455, 250},
        {0, 100, 5, 905, 500, 500},      // no gain: nothing scaled
        {1, 0, -1000, 0, 500, 500},      // a zero level keeps the amplitude
    };
    for (const Case& c : cases) {
        CQVAnalysisObject a;
        describePairing(a, {20, 0, 40, 60}, 1.0);
        a.PutScaleFactor(3, 0);  // valid for the table, not for the store
        a.SetLifetimeProperty(qvLTSystemGain, c.gain);
        a.SetLifetimeProperty(qvLTSystemOffset, c.offset);
        a.SetLifetimeProperty(qvLTDCOffsetStd, c.dcOffset);
        measure(a, qvStandard_1, 0.25, 0.5);
        LifetimeTable table;
        ASSERT_EQ(a.CalculateSampleDataObject(qvStandard_1, &table), S_OK);
        ASSERT_EQ(table.size(), 7u * 4);
        const double frequencies[] = {20, 40, 60};
        for (size_t r = 0; r < 3; ++r) {
            const double expected[7] = {qvStandard_1, frequencies[r], 0.25 * 180 / kPi, c.modulation,
                                        c.ac, c.level, c.dcOffset};
            for (size_t column = 0; column < 7; ++column)
                EXPECT_NEAR(table[r * 7 + column], expected[column], 1e-9)
                    << c.gain << " row " << r << " column " << column;
        }
        for (size_t column = 0; column < 7; ++column) EXPECT_EQ(table[3 * 7 + column], 0);
        // The store takes the two frequencies with a scale.
        ASSERT_EQ(a.Samples().size(), 2u);
        for (const auto& [key, entry] : a.Samples()) {
            EXPECT_NEAR(entry.modulation, c.modulation, 1e-9);
            EXPECT_NEAR(entry.phase, 0.25, 1e-9);
        }
        EXPECT_EQ(a.GetNonZeroFreqCount(), 2);
    }
}

TEST(FourierTransformTest, AnyLengthMatchesTheDirectTransform) {
    for (size_t length : {1, 2, 3, 4, 5, 7, 12, 16, 60, 97, 240, 1000}) {
        std::vector<std::complex<double>> x(length), expected(length);
        for (size_t n = 0; n < length; ++n) x[n] = {std::sin(0.3 * n + 1), std::cos(0.7 * n * n)};
        for (size_t k = 0; k < length; ++k)
            for (size_t n = 0; n < length; ++n)
                expected[k] += x[n] * std::polar(1.0, -2 * kPi * static_cast<double>((k * n) % length) / length);
        CQVFourierTransform(length).Forward(x.data());
        double scale = 0;
        for (const auto& v : expected) scale = std::max(scale, std::abs(v));
        for (size_t k = 0; k < length; ++k) EXPECT_LT(std::abs(x[k] - expected[k]), 1e-9 * scale) << length << " " << k;
    }
}

// A VV/VH pairing of a standard: the differential phase and the AC ratio,
// corrected by the horizontal pair (HH/HV) only with PolarizationFormat 1,
// which also takes the G factor as 1.0; the anisotropy from the VV/VH levels.
TEST_F(AnalysisTest, TheHorizontalPairCorrectsDifferentialPhaseAndAcRatioInFormatOne) {
    struct Acquisition {
        int32_t position;
        double phase, modulation, dc;
    };
    const Acquisition acquisitions[] = {{qvPol_VV, 0.2, 0.5, 1000}, {qvPol_VH, 0.7, 0.3, 800},
                                        {qvPol_HH, 0.4, 0.6, 900},  {qvPol_HV, 0.1, 0.4, 900},
                                        {qvPol_MA, 0.3, 0.5, 1000}};
    struct Case {
        int32_t format;
        double gFactor, differentialPhase, modulationRatio, correctedAcRatio, anisotropy;
    };
    const double acRatio = (0.3 * 800) / (0.5 * 1000), horizontalAc = (0.6 * 900) / (0.4 * 900);
    const double r1 = 1000.0 / 800.0, r2 = 1000.0 / 800.0 / 2.0;
    for (const Case c : {Case{1, 2.0, 0.2, acRatio / horizontalAc, acRatio, (r1 - 1) / (r1 + 2)},
                         Case{0, 2.0, 0.5, acRatio, acRatio / 2.0, (r2 - 1) / (r2 + 2)}}) {
        SCOPED_TRACE(c.format);
        CQVAnalysisObject a;
        describePairing(a, {80, 40}, 0.0);
        a.SetLifetimeProperty(qvLTPolGFactor, c.gFactor);
        a.SetLifetimeProperty(qvLTPolarizationFormat, c.format);
        for (const Acquisition& q : acquisitions) {
            // Both channels' tones of this phase and modulation, transformed only.
            std::vector<double> x(240);
            for (size_t e = 0; e < x.size(); ++e) {
                double value = 1;
                for (int32_t k = 1; k <= 2; ++k)
                    value += q.modulation / 2 * std::cos(2 * kPi * k * static_cast<double>(e) / 240 + q.phase);
                x[e] = q.dc * value;
            }
            ASSERT_EQ(a.CalculateFFT(x, qvStandard_1), S_OK);
            ASSERT_EQ(a.CalculateSamplePolParameters(qvStandard_1, static_cast<qvPolCommand>(q.position), 0, 0),
                      S_OK);
        }
        ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 0), S_OK);
        ASSERT_EQ(a.PolLifetimes().size(), 2u);
        for (const auto& [key, entry] : a.PolLifetimes()) {
            EXPECT_NEAR(entry.differentialPhase, c.differentialPhase * 180 / kPi, 1e-6) << key;
            EXPECT_NEAR(entry.modulationRatio, c.modulationRatio, 1e-6) << key;
            EXPECT_NEAR(entry.correctedAcRatio, c.correctedAcRatio, 1e-6) << key;
            EXPECT_NEAR(entry.anisotropy, c.anisotropy, 1e-6) << key;
        }
    }
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing

namespace QVCOMMONOBJECTSLib::testing {
namespace {

// A pairing fails when an acquisition it must have is missing: the
// standard's VV/VH pair and its magic angle (unless isKinetics 3 seeks no
// magic angle), the unknown's own pair when there is no standard, and with
// isKinetics 3 and an unmeasured G factor a horizontal pair. A failed
// pairing stores nothing; a complete one stores one entry.
TEST_F(AnalysisTest, APairingWithoutTheAcquisitionsItNeedsFailsAndStoresNothing) {
    struct Acquisition {
        qvSampleIndex index;
        int32_t position;
    };
    struct Case {
        const char* what;
        double gFactor;
        std::vector<Acquisition> acquired;  // all as sample number 1
        int32_t standard, kinetics;
        HRESULT result;
    };
    const Acquisition sVV{qvStandard_1, qvPol_VV}, sVH{qvStandard_1, qvPol_VH},
        sMA{qvStandard_1, qvPol_MA}, uVV{qvUnknown_1, qvPol_VV}, uVH{qvUnknown_1, qvPol_VH};
    const Case cases[] = {
        {"standard pair and magic angle", 1, {sVV, sVH, sMA}, 1, 0, S_OK},
        {"no magic angle", 1, {sVV, sVH}, 1, 0, E_FAIL},
        {"no VH of the standard", 1, {sVV, sMA}, 1, 0, E_FAIL},
        {"isKinetics 3 seeks no magic angle", 1, {sVV, sVH}, 1, 3, S_OK},
        {"isKinetics 3 with no horizontal pair for the G factor", 0, {sVV, sVH}, 1, 3, E_FAIL},
        {"own pair", 1, {uVV, uVH}, 0, 0, S_OK},
        {"own pair without its VH", 1, {uVV}, 0, 0, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQVAnalysisObject a;
        describeOneTonePolarization(a, c.gFactor, 0.0);
        for (const Acquisition& q : c.acquired) acquireTone(a, q.index, q.position, 1, 0.3);
        EXPECT_EQ(a.CalculateLTPolParameters(c.standard, 1, c.kinetics), c.result);
        EXPECT_EQ(a.PolLifetimes().size(), c.result == S_OK ? 1u : 0u);
    }
}

// The G factor is one number: measured from the horizontal standards at the
// first frequency that has them, it serves the later frequencies of the same
// call, which then need no horizontal pair of their own.
TEST_F(AnalysisTest, AGFactorMeasuredAtOneFrequencyServesTheRestOfTheCall) {
    CQVAnalysisObject a;
    describePairing(a, {80, 40}, 0.0);
    a.SetLifetimeProperty(qvLTPolGFactor, 0);
    auto acquire = [&](int32_t position, double dc) {
        std::vector<double> x(240);
        for (size_t e = 0; e < x.size(); ++e) {
            double value = 1;
            for (int32_t k = 1; k <= 2; ++k)
                value += 0.25 * std::cos(2 * kPi * k * static_cast<double>(e) / 240 + 0.3);
            x[e] = dc * value;
        }
        ASSERT_EQ(a.CalculateFFT(x, qvStandard_1), S_OK);
        ASSERT_EQ(
            a.CalculateSamplePolParameters(qvStandard_1, static_cast<qvPolCommand>(position), 0, 0),
            S_OK);
    };
    acquire(qvPol_VV, 1000);
    acquire(qvPol_VH, 1000);
    a.PutScaleFactor(1, 0);  // the horizontal pair at 80 MHz only
    acquire(qvPol_HH, 800);
    acquire(qvPol_HV, 1200);
    a.PutScaleFactor(1, 1.0);
    ASSERT_EQ(a.CalculateLTPolParameters(1, 1, 3), S_OK);
    double g = 0;
    ASSERT_TRUE(a.GetLifetimeProperty(qvLTPolGFactor, &g));
    EXPECT_NEAR(g, 1.5, 1e-9);
    ASSERT_EQ(a.PolLifetimes().size(), 2u);
    for (const auto& [key, entry] : a.PolLifetimes())
        EXPECT_NEAR(entry.correctedAcRatio, 1 / 1.5, 1e-9) << key;
}

// Each reset empties its own side only, and the sample numbers start at 1
// again after it; a new channel count starts a new measurement: every store
// empty, so the final table is all zeros.
TEST_F(AnalysisTest, ResetsEmptyTheirOwnStoresAndANewChannelCountEmptiesEvery) {
    const std::vector<double> mhz{80, 40, 20};
    CQVAnalysisObject a;
    const auto pair = [&] {
        describePairing(a, mhz, 0.0);
        measure(a, qvStandard_1, 0.5, 0.8);
        measure(a, qvUnknown_1, 1.0, 0.4);
        ASSERT_EQ(a.CalculateLTParameters(1, 1), S_OK);
    };
    pair();
    ASSERT_FALSE(a.Samples().empty());
    ASSERT_EQ(a.Lifetimes().size(), mhz.size());
    const size_t samples = a.Samples().size();

    a.ResetLTParameters();
    EXPECT_TRUE(a.Lifetimes().empty());
    EXPECT_EQ(a.Samples().size(), samples) << "the samples stay";
    a.ResetSampleParameters();
    EXPECT_TRUE(a.Samples().empty());
    // Counted from 1 again: standard 1 and unknown 1 are the new ones.
    measure(a, qvStandard_1, 0.5, 0.8);
    measure(a, qvUnknown_1, 1.0, 0.4);
    EXPECT_EQ(a.Samples().size(), samples);
    ASSERT_EQ(a.CalculateLTParameters(1, 1), S_OK);

    LifetimeTable table;
    a.CalculateFinalLTParameters(&table);
    LifetimeTable averages;
    a.GetFinalLTAvgKineticsData(&averages);
    ASSERT_FALSE(averages.empty());

    ASSERT_EQ(a.SetChannelNumber(static_cast<int32_t>(mhz.size())), S_OK);
    EXPECT_TRUE(a.Samples().empty());
    EXPECT_TRUE(a.Lifetimes().empty());
    a.GetFinalLTAvgKineticsData(&averages);
    EXPECT_TRUE(averages.empty()) << "the final store is emptied";
    a.CalculateFinalLTParameters(&table);
    ASSERT_EQ(table.size(), 9 * mhz.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], 0.0) << i;
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
