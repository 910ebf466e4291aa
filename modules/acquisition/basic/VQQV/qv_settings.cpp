// The acquisition settings of VQQV written to the component before an
// acquisition (set point, ADC, gain, vertical speed, EM gain, zones,
// exposure), the dark exposures that let a detector settle on a new ADC,
// and the read-out time a fast series allows per frame.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_stamp_sum.h"

namespace vqqv {

namespace {

constexpr int32_t kDarkExposures = 7;
constexpr double kDarkExposure = 0.5;  // seconds
constexpr double kKeepAdc = -123;      // "Expo" of a request that keeps the last ADC

int32_t Clamp(int32_t v, int32_t count) {
    return count <= 0 ? 0 : v < 0 ? 0 : v >= count ? count - 1 : v;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SameTextNoCase(const std::string& a, const char* b) {
    return Lower(a) == Lower(b);
}

}  // namespace

double CVQDetector::WriteWorkingSetPoint(const CVQVar& dev, const CVQVar& par, int32_t where,
                                         CVQStatus* ctx) {
    const double setPoint = static_cast<double>(dev["SetTemp"]) + kT0C;
    par["UseTemp"] = setPoint;
    const HRESULT hr = m_qvCCD->put_TemperatureSetPoint(setPoint);
    if (FAILED(hr))
        Report(kSource, static_cast<int32_t>(hr),
               "m_qvCCD->put_TemperatureSetPoint(DetectorParam[\"UseTemp\"]=(double)Detector["
               "\"SetTemp\"]+T0C)",
               ctx, where);
    return setPoint;
}

// The settings of the selected instance; skipped while its parameters and
// the frame count are unchanged. The stamp is kept once they all went in,
// so a failure is tried again at the next request.
HRESULT CVQDetector::ApplySettings(CVQStatus* ctx) {
    if (m_bSettingsBusy.exchange(true)) return S_OK;
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{m_bSettingsBusy};
    const int32_t index = InstanceIndex(ctx);
    if (index < 0 || !m_qvCCD) return E_FAIL;
    const CVQVar dev = Dev(ctx, index), par = Par(ctx, index);
    if (VQStampSum(par.GetStamp(), 33LL * m_nFrames) == m_nSettingsStamp) return S_OK;
    const double expo = static_cast<double>(par["Expo"]);
    CVQDebugEntry trace(m_nTrace, "Setup", VQClampToInt32(expo * 1000));
    if (static_cast<double>(dev["SetTemp"]) + kT0C != static_cast<double>(par["UseTemp"]))
        trace.Write("temp", VQClampToInt32(WriteWorkingSetPoint(dev, par, 1268, ctx) - kT0C));
    const bool custom = static_cast<int32_t>(par["Custom"]) != 0;
    const int32_t g = Clamp(custom ? par["Gain"] : dev["DefaultGain"], par["Gains"]);
    const int32_t v = Clamp(custom ? par["VSpeed"] : dev["DefaultVSpeed"], par["VSpeeds"]);
    const int32_t adcs = par["ADCs"];
    int32_t a = 0;
    if (expo == kKeepAdc || m_nPrepared > 0) {
        Synchro(0, ctx);
        a = par["LastADC"];
    } else if (m_nFrames < 2) {
        Synchro(0, ctx);
        a = custom ? par["ADC"] : dev["DefaultADC"];
    } else {
        a = dev["KestoADC"];
    }
    a = Clamp(a, adcs);
    const int32_t em = static_cast<int32_t>(par["EMCCD"]) & 3;
    if (em == 3 && a < 3) a += 3;
    if (em == 1 && a >= 3) a -= 3;
    HRESULT hr =
        m_qvCCD->SelectADC(static_cast<qvADCType>(static_cast<int32_t>(par["ADCToken"][a])));
    if (FAILED(hr)) {
        Report(kSource, static_cast<int32_t>(hr),
               "m_qvCCD->SelectADC((qvADCType)(int)DetectorParam[\"ADCToken\"][adc])", ctx, 1308);
        return E_FAIL;
    }
    if (m_nTrace) trace.Write(par["ADCName"][a].GetString().c_str());
    if (FAILED(hr = m_qvCCD->put_Gain(par["GainToken"][g]))) {
        Report(kSource, static_cast<int32_t>(hr), "m_qvCCD->put_Gain(setg)", ctx, 1312);
        return E_FAIL;
    }
    if (static_cast<int32_t>(par["VSpeeds"]) > 1 &&
        FAILED(hr = m_qvCCD->put_CurrentParallelSpeed(par["VSpeedToken"][v]))) {
        Report(
            kSource, static_cast<int32_t>(hr),
            "m_qvCCD->put_CurrentParallelSpeed((long)(int)DetectorParam[\"VSpeedToken\"][speed])",
            ctx, 1327);
        return E_FAIL;
    }
    par["DarkIndex"] = a + g * adcs;
    if (static_cast<int32_t>(par["LastADC"]) != a &&
        static_cast<int32_t>(dev["FastADCSwitch"]) == 0) {
        // A new ADC settles over a few dark exposures.
        par["LastADC"] = a;
        // The zones are defined before the dark exposures only for a zone that
        // is given, in a fast series or with a vertical binning equal to its
        // height; the dark exposures of any other take the areas in force.
        const CVQVar z = par["Zonesd"];
        const int32_t frames = m_nFrames, mode = m_nAcqMode;
        const bool given = z.Exists() != 0;
        const int64_t rows =
            given ? int64_t{static_cast<int32_t>(z[3])} - static_cast<int32_t>(z[2]) + 1 : 0;
        const int32_t yBin = given ? static_cast<int32_t>(z[5]) : 0;
        const bool fullyBinned = yBin >= 1 && yBin == rows;
        if (given && (frames >= 2 || fullyBinned)) {
            Synchro(0, ctx);
            if (frames <= 1 && FAILED(hr = SetZones(ctx, false))) return hr;
        }
        m_qvCCD->put_IntegrationTime(kDarkExposure);
        // The exposures of a series, and those of a caller other than the
        // worker (the fast-series command), are requests run by the worker,
        // where the results arrive; an exposure started here would wait for a
        // result that reaches this thread never, and leave it to end a later
        // acquisition of the worker's.
        const bool asJobs = frames >= 2 || !OnWorkerThread();
        const CVQVar pane = CurrentRoot(ctx)["Info"]["Pane"][0];
        for (int32_t i = 0; i < kDarkExposures && !StopRequested(ctx); ++i) {
            pane = "Switching ADC";
            if (asJobs) {
                static int32_t marker = 0;
                int32_t format = 0;
                GetData(mode | 0x2000, 0, &marker, 0, &format, ctx);
                continue;
            }
            PollAndPump();
            double t = 0;
            int32_t bytes = 0;
            m_qvCCD->get_IntegrationTime(&t);
            m_qvCCD->get_DataSize(&bytes);
            PollAndPump();
            com::VariantBool ready;
            m_qvCCD->get_ReadyForAcquisition(&ready);
            PollAndPump();
            m_Done = 0;
            // A reading that is no time (NaN, past a day) waits as for none.
            const bool sane = t > 0 && t < 86400;
            const int64_t end = NowMs(ctx) + 300 + (sane ? static_cast<int64_t>(t * 1000) : 0);
            if (FAILED(m_qvCCD->DoAcquisition(VARIANT_FALSE))) {
                m_Done = -1;
                continue;
            }
            while (m_Done == 0 && !StopRequested(ctx) && NowMs(ctx) < end) {
                PumpAWhile();
                pane = "Switching ADC";
            }
            if (m_Done == 0) m_qvCCD->StopAcquisition();
            Stop(ctx);
        }
        m_nAcqMode = mode;
    }
    if (em == 3) m_qvCCD->put_EMGain(par["EmGain"]);
    if (FAILED(hr = SetZones(ctx, true))) return hr;
    if (FAILED(hr = m_qvCCD->put_IntegrationTime(expo > 0 ? expo : 0.0))) {
        Report(kSource, static_cast<int32_t>(hr), "m_qvCCD->put_IntegrationTime(expo)", ctx, 1399);
        return E_FAIL;
    }
    double back = 0;
    m_qvCCD->get_IntegrationTime(&back);
    // Written after the settings themselves changed the branch's stamp.
    m_nSettingsStamp = VQStampSum(par.GetStamp(), 33LL * m_nFrames);
    return S_OK;
}

void CVQDetector::UpdateKestoDelay(const CVQVar& dev, CVQStatus* ctx) {
    int32_t a = dev["KestoADC"];
    if (a < 0) a = 0;
    if ((static_cast<int32_t>(dev["AutoDelay"]) & 1) == 0 &&
        static_cast<double>(dev["KestoDelay"][a]) >= 0.1)
        return;
    int32_t t = static_cast<int32_t>(static_cast<uint32_t>(dev.GetID()) - GetHash(kInstances[0]));
    const int32_t width = dev["Zonesd"][0].Get(m_nChipWidth);
    const int32_t height = dev["Zonesd"][1].Get(m_nChipHeight);
    if (t == 4) {
        const CVQVar p4 = ParamRoot(ctx)["Params"][kInstances[4]];
        if (height > 1) {
            double r = 54, f = 1;
            char first[256] = "", second[256] = "";
            const std::string name = p4["ADCName"][a].GetString().c_str();
            double number = 0;
            const int got = std::sscanf(name.c_str(), "%lf %255s %255s", &number, first, second);
            if (got >= 1) f = number;
            const std::string w1 = Lower(first), w2 = Lower(second);
            if (w1.find("kh") != std::string::npos) f *= 0.001;
            if (w1.find("ultra") != std::string::npos || w2.find("ultra") != std::string::npos)
                r = 9.8;
            if (static_cast<int32_t>(p4["VSpeeds"]) >= 1) {
                const int32_t speed =
                    static_cast<int32_t>(p4["Custom"]) ? p4["VSpeed"] : dev["DefaultVSpeed"];
                double s = 0;
                if (std::sscanf(p4["VSpeedName"][speed].GetString().c_str(), "%lf", &s) == 1) r = s;
            }
            int32_t n = height;
            if (static_cast<int32_t>(p4["EMCCD"]) & 4) {
                dev["Zonesd"][5].SetDefault(int32_t{40});
                n = dev["Zonesd"][5];
            }
            const double vertical = (static_cast<double>(n) + 2) * r;
            const double horizontal = (width + 50) / std::max(f, 0.01);
            if (static_cast<int32_t>(p4["EMCCD"]) & 1) {
                dev["KestoDelay"][a % 3 + 3] =
                    std::trunc((vertical + 2 * horizontal + 100) / 10) / 100;
                a %= 3;
            }
            dev["KestoDelay"][a] = std::trunc((vertical + horizontal + 50) / 10) / 100;
            return;
        }
        dev["RegEntry"].SetDefault(int32_t{0});
        const int32_t entry = dev["RegEntry"];
        if (entry >= 0 && entry < static_cast<int32_t>(m_aNames.size()))
            for (int32_t i = 0; i < 4; ++i)
                if (SameTextNoCase(m_aNames[static_cast<size_t>(entry)], kDisplayNames[i])) {
                    t = i;
                    break;
                }
    }
    static constexpr double kFactors[3][7] = {{90, 15, 3.7, 3.7, 3.7, 3.7, 3.7},
                                              {110, 22, 19, 17, 16, 15, 14},
                                              {100, 100, 100, 100, 100, 100, 100}};
    const int32_t row = t >= 0 && t <= 2 ? 0 : t == 3 ? 1 : 2;
    dev["KestoDelay"][a] = (width / 1024) * kFactors[row][std::min(a, 6)];
}

}  // namespace vqqv
