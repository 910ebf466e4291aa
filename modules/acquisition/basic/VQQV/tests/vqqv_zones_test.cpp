// VQQV's read-out zones on the real CCD component and its persona: the
// areas the component is given for a single zone, automatic and manual
// multiple zones, the split of binning and cropping between the component
// and the module's copy, and what reaches the caller's buffer; then the
// settings that redefine the zones only on a change, the dark exposures
// of a new ADC and the temperature read at most every ten seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modules/acquisition/basic/VQQV/tests/vqqv_persona.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using vqqv_testing::VqqvPersona;
using Area = std::vector<int32_t>;
namespace com = kestrola::com;

class VqqvZones : public VqqvPersona {
public:
    void SetUp() override {
        CVQParList none;
        ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
    }
    CVQVar Par() { return w.ModuleParams("VQQV0"); }
    void Zone(std::vector<int32_t> z) {
        for (int32_t i = 0; i < 6; ++i) Par()["Zonesd"][i] = z[static_cast<size_t>(i)];
    }
    void Manual(std::vector<std::pair<int32_t, int32_t>> zones, int32_t mode = 1) {
        const CVQVar mz = Par()["MultiZone"];
        mz["Mode"] = mode;
        mz["Acc"] = 1;
        mz["Count"] = static_cast<int32_t>(zones.size());
        for (size_t i = 0; i < zones.size(); ++i) {
            mz["From"][static_cast<int32_t>(i)] = zones[i].first;
            mz["To"][static_cast<int32_t>(i)] = zones[i].second;
        }
    }
    std::vector<int32_t> Acquire(int32_t size) {
        std::vector<int32_t> out(static_cast<size_t>(size), -7);
        int32_t format = 0;
        EXPECT_EQ(GetData(out.data(), size, &format), S_OK);
        return out;
    }
    size_t DarkStarts() {
        size_t dark = 0;
        for (int32_t flag : persona.StartShutterFlags()) dark += flag == 0;
        return dark;
    }
};

// The persona's open-shutter line holds 100 + i at point i of each area row.
TEST_F(VqqvZones, EachZoneSettingGivesItsAreasAndItsPoints) {
    struct Case {
        const char* what;
        std::function<void(VqqvZones&)> set;
        std::vector<Area> areas;
        int32_t size;
        std::vector<std::pair<int32_t, int32_t>> points;  // index, value
        const char* error;
    };
    const Case cases[] = {
        {"the component reads the full width unbinned, the module bins by 2 from element 100",
         [](VqqvZones& t) {
             t.Zone({101, 612, 1, 256, 2, 0});
         },
         {{1, 1, 1024, 256, 1, 256}},
         1024,
         {{0, 200 + 201}, {255, 710 + 711}, {256, -7}},
         nullptr},
        {"without the full-width bit the component bins, with 8 extra pixels before the zone",
         [](VqqvZones& t) {
             t.Zone({101, 612, 1, 256, 2, 0});
             t.Par()["EMCCD"] = 0;
         },
         {{85, 1, 528, 256, 2, 256}},
         1024,
         {{0, 108}, {255, 363}, {256, -7}},
         nullptr},
        {"the last column before the first: the zone holds no point",
         [](VqqvZones& t) {
             t.Zone({612, 101, 1, 256, 1, 0});
             t.Par()["EMCCD"] = 0x20;
         },
         {{1, 1, 1024, 256, 1, 256}},
         1024,
         {{0, -7}, {1023, -7}},
         nullptr},
        {"a first column before the chip and the last at the integers' end: nothing to copy",
         [](VqqvZones& t) {
             t.Zone({0, INT32_MAX, 1, 256, 1, 0});
             t.Par()["EMCCD"] = 0x20;
         },
         {{1, 1, 1024, 256, 1, 256}},
         1024,
         {{0, -7}, {1023, -7}},
         nullptr},
        {"part of the height in steps of 64 rows: four rows",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 1, 256, 1, 64});
         },
         {{1, 1, 1024, 256, 1, 64}},
         4096,
         {{0, 100}, {1023, 1123}, {1024, 100}, {4095, 1123}},
         nullptr},
        {"three automatic zones",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 1, 256, 1, 0});
             t.Manual({}, 3);
             t.Par()["MultiZone"]["Count"] = 3;
         },
         {{1, 1, 1024, 85, 1, 85}, {1, 86, 1024, 85, 1, 85}, {1, 172, 1024, 85, 1, 85}},
         3072,
         {{0, 100}, {1024, 100}, {2048, 100}, {3071, 1123}},
         nullptr},
        {"three manual zones",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 1, 256, 1, 0});
             t.Manual({{1, 50}, {51, 100}, {120, 200}});
         },
         {{1, 1, 1024, 50, 1, 50}, {1, 51, 1024, 50, 1, 50}, {1, 120, 1024, 81, 1, 81}},
         3072,
         {{1023, 1123}, {1024, 100}, {2047, 1123}, {2048, 100}},
         nullptr},
        {"overlapping manual zones: one area from the zone",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 5, 60, 1, 0});
             t.Manual({{10, 20}, {15, 30}});
         },
         {{1, 5, 1024, 56, 1, 56}},
         1024,
         {{0, 100}},
         "wrong multi zone limits"},
        {"more automatic zones than the chip has rows: one area from the zone",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 5, 60, 1, 0});
             t.Manual({}, 3);
             t.Par()["MultiZone"]["Count"] = 300;
         },
         {{1, 5, 1024, 56, 1, 56}},
         1024,
         {{0, 100}},
         "too many zones"},
        {"one automatic zone: the whole height as one spectrum",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 5, 60, 1, 0});
             t.Manual({}, 3);
             t.Par()["MultiZone"]["Count"] = 1;
         },
         {{1, 1, 1024, 256, 1, 256}},
         1024,
         {{0, 100}},
         nullptr},
        {"only one zone takes part in acquisitions: one area from the zone",
         [](VqqvZones& t) {
             t.Zone({1, 1024, 5, 60, 1, 0});
             t.Manual({{1, 50}, {51, 100}});
             t.Par()["MultiZone"]["Use"][1] = 1;
         },
         {{1, 5, 1024, 56, 1, 56}},
         1024,
         {{0, 100}},
         nullptr},
    };
    for (const Case& c : cases) {
        Par()["MultiZone"].Remove(1);
        c.set(*this);
        factory->Controller().ClearRecord();
        const size_t before = c.error ? ErrorsWith(c.error) : 0;
        const std::vector<int32_t> out = Acquire(c.size);
        EXPECT_EQ(Areas(), c.areas) << c.what;
        for (const auto& [at, value] : c.points)
            EXPECT_EQ(out[static_cast<size_t>(at)], value) << c.what << " at " << at;
        if (c.error) {
            EXPECT_EQ(ErrorsWith(c.error), before + 1) << c.what;
        }
    }
}

// A component call that fails while the zones are defined is listed with
// the call's text and fails the acquisition; a later request defines the
// zones again once the component answers.
TEST_F(VqqvZones, AFailedZoneDefinitionIsListedAndFailsTheAcquisition) {
    const struct {
        const char* what;
        qvStdCmdSet command;
        bool multiple;
        const char* text;
    } cases[] = {
        {"single format", qv_std_mcd_define_acq_format, false,
         "m_qvCCD->DefineAcquisitionFormat( format, 1)"},
        {"single area", qv_std_mcd_define_area, false, "m_qvCCD->DefineArea(1,x1,y1,dx,dy,xb,yb)"},
        {"multiple format", qv_std_mcd_define_acq_format, true,
         "m_qvCCD->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN,m_Zones)"},
        {"multiple area", qv_std_mcd_define_area, true,
         "m_qvCCD->DefineArea(++m_Zones,x1,y1,dx,dy,xb,dy)"},
    };
    int32_t first = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Par()["MultiZone"].Remove(1);
        // A zone of its own each time, so the component is asked again.
        Zone({first++, 1024, 1, 256, 1, 0});
        if (c.multiple) Manual({{1, 50}, {51, 100}});
        persona.Fail(c.command, E_FAIL);
        const size_t before = ErrorsWith(c.text);
        std::vector<int32_t> out(3072, -7);
        int32_t format = 0;
        EXPECT_TRUE(FAILED(GetData(out.data(), 3072, &format)));
        EXPECT_EQ(ErrorsWith(c.text), before + 1);
        for (const std::string& line : w.Errors())
            if (line.find(c.text) != std::string::npos) {
                EXPECT_NE(line.find("Trelm detector"), std::string::npos) << line;
            }
        persona.Heal();
        factory->Controller().ClearRecord();
        EXPECT_EQ(GetData(out.data(), 3072, &format), S_OK);
        EXPECT_EQ(Areas().size(), c.multiple ? 2u : 1u);
    }
}

TEST_F(VqqvZones, TheZonesAreDefinedAgainOnlyWhenASettingChanged) {
    Zone({1, 1024, 1, 256, 1, 0});
    Acquire(1024);
    factory->Controller().ClearRecord();
    Acquire(1024);
    EXPECT_TRUE(Areas().empty()) << "nothing changed";
    Par()["Zonesd"][0] = 513;
    Acquire(1024);
    EXPECT_EQ(Areas(), (std::vector<Area>{{1, 1, 1024, 256, 1, 256}}))
        << "the full width read, the module cuts from column 513";
}

// An instance without a zone of its own defines nothing: the component keeps
// the areas it has, and the module keeps cutting the rows as it did.
TEST_F(VqqvZones, WithoutAZoneTheAreasInForceStay) {
    Zone({101, 612, 1, 256, 2, 0});
    Acquire(1024);
    Par()["Zonesd"].Remove(1);
    factory->Controller().ClearRecord();
    const std::vector<int32_t> out = Acquire(1024);
    EXPECT_TRUE(Areas().empty());
    EXPECT_EQ(out[0], 200 + 201);
    EXPECT_EQ(out[256], -7);
}

TEST_F(VqqvZones, ANewAdcSettlesOverSevenDarkExposuresAndANewExposureOverNone) {
    Zone({1, 1024, 1, 256, 1, 256});
    Acquire(1024);
    ASSERT_EQ(DarkStarts(), 0u);
    Par()["Custom"] = 1;
    Par()["ADC"] = 1;
    factory->Controller().ClearRecord();
    const std::vector<int32_t> out = Acquire(1024);
    EXPECT_EQ(DarkStarts(), 7u);
    // The dark exposures last half a second each, and the status pane says why.
    std::vector<double> times;
    for (const auto& c : factory->Controller().Commands())
        if (c.command == qv_std_detector_set_exposure_time)
            times.push_back(c.inputs.at(qv_pid_integration_time).dblVal);
    ASSERT_FALSE(times.empty());
    EXPECT_DOUBLE_EQ(times.front(), 0.5);
    EXPECT_EQ(std::string(w.Data()["Info"]["Pane"][0].GetString().c_str()), "Switching ADC");
    EXPECT_EQ(out[0], 100) << "the acquisition itself has the shutter open";
    EXPECT_EQ(static_cast<int32_t>(Par()["LastADC"]), 1);
    Par()["Expo"] = 0.25;
    Acquire(1024);
    EXPECT_EQ(DarkStarts(), 7u) << "a new exposure alone takes no dark exposure";
    w.Device("VQQV0")["FastADCSwitch"] = 1;
    Par()["ADC"] = 0;
    Acquire(1024);
    EXPECT_EQ(DarkStarts(), 7u) << "the instance switches its ADC without waiting";
}

// A new ADC has the zones defined before its dark exposures only when a
// zone is given and binned into one spectrum by a vertical binning equal to
// its height; the dark exposures of any other zone, or of none, take the
// areas in force.
TEST_F(VqqvZones, OnlyAGivenFullyBinnedZoneIsDefinedBeforeANewAdcsDarkExposures) {
    struct Case {
        const char* what;
        std::vector<int32_t> zone;  // empty: none given
        bool defined;
    };
    const Case cases[] = {
        {"binned over its height", {1, 1024, 1, 256, 1, 256}, true},
        {"a vertical binning of 0", {1, 1024, 1, 256, 1, 0}, false},
        {"two spectra", {1, 1024, 1, 256, 1, 128}, false},
        {"no zone", {}, false},
    };
    int32_t adc = 0;
    Par()["Custom"] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zone({1, 1024, 2, 255, 1, 254});
        Acquire(1024);
        if (c.zone.empty())
            Par()["Zonesd"].Remove(1);
        else
            Zone(c.zone);
        adc = 1 - adc;
        Par()["ADC"] = adc;
        factory->Controller().ClearRecord();
        Acquire(1024);
        size_t before = 0;
        bool dark = false;
        for (const auto& command : factory->Controller().Commands()) {
            if (command.command == qv_std_detector_start) {
                double shutter = 1;
                if (command.inputs.count(qv_pid_shutter_flag))
                    command.inputs.at(qv_pid_shutter_flag).toDouble(&shutter);
                dark = shutter == 0;
                break;
            }
            before += command.command == qv_std_mcd_define_area;
        }
        ASSERT_TRUE(dark) << "the new ADC's first exposure is a dark one";
        EXPECT_EQ(before > 0, c.defined) << before;
    }
}

TEST_F(VqqvZones, TheTemperatureIsReadAtMostEveryTenSeconds) {
    const auto reads = [&] {
        return factory->Controller().CountOf(qv_std_detector_read_current_temperature);
    };
    Acquire(1024);
    const size_t first = reads();
    ASSERT_GE(first, 1u);
    w.clock.advance(std::chrono::seconds(3));
    Acquire(1024);
    EXPECT_EQ(reads(), first) << "3 s later";
    w.clock.advance(std::chrono::seconds(8));
    Acquire(1024);
    EXPECT_EQ(reads(), first + 1) << "11 s after the first";
}

// The working set point goes to the component once per change of "SetTemp"
// (in kelvin, noted in "UseTemp"); a warm-up by "Run" 2 is not undone by the
// next acquisition, "Run" 3 restores the working point, other modes do
// nothing; the chip's reading is kept in degrees Celsius.
TEST_F(VqqvZones, TheSetPointIsWrittenOncePerChangeAndAWarmUpStaysUntilRunThree) {
    const auto writes = [&] {
        return factory->Controller().CountOf(qv_std_detector_set_temperature_set_point);
    };
    const auto written = [&] {
        const auto last = factory->Controller().Last(qv_std_detector_set_temperature_set_point);
        return last ? last->inputs.at(qv_pid_temperature).dblVal : 0.0;
    };
    const auto run = [&](int32_t mode) {
        CVQParList p("Mode", CVQPar(mode));
        return w.Call("VQQV", "Run", &p);
    };
    ASSERT_EQ(writes(), 1u) << "the opening writes the working point";
    EXPECT_DOUBLE_EQ(written(), -75.0 + 273.15);
    Acquire(1024);
    EXPECT_EQ(writes(), 1u) << "no change, no write";

    ASSERT_EQ(run(2), S_OK);
    EXPECT_EQ(writes(), 2u);
    EXPECT_DOUBLE_EQ(written(), 293.0);
    Acquire(1024);
    EXPECT_EQ(writes(), 2u) << "the warm-up stays";
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["UseTemp"]), -75.0 + 273.15);

    w.Device("VQQV0")["SetTemp"] = -70.0;
    Acquire(1024);
    Acquire(1024);
    EXPECT_EQ(writes(), 3u) << "the new working point, once";
    EXPECT_DOUBLE_EQ(written(), -70.0 + 273.15);

    ASSERT_EQ(run(2), S_OK);
    ASSERT_EQ(run(3), S_OK);
    EXPECT_EQ(writes(), 5u);
    EXPECT_DOUBLE_EQ(written(), -70.0 + 273.15);

    factory->Controller().ClearRecord();
    for (const int32_t mode : {5, -1}) EXPECT_EQ(run(mode), S_OK) << mode;
    EXPECT_TRUE(factory->Controller().Commands().empty()) << "no component call";

    factory->Controller().Answer(qv_std_detector_read_current_temperature,
                                 {{qv_pid_temperature, com::Variant(203.15)}});
    w.clock.advance(std::chrono::seconds(11));
    Acquire(1024);
    EXPECT_NEAR(static_cast<double>(Par()["CurTemp"]), -70.0, 1e-9);

    // A refused reading keeps the last one rather than showing absolute zero.
    factory->Controller().Answer(qv_std_detector_read_current_temperature, {}, E_FAIL);
    w.clock.advance(std::chrono::seconds(11));
    Acquire(1024);
    EXPECT_NEAR(static_cast<double>(Par()["CurTemp"]), -70.0, 1e-9);
}

}  // namespace

namespace {

// A set point the component refuses is listed with its text and the
// acquisition goes on; "UseTemp" already holds the new point, so the refused
// write is not repeated while "SetTemp" stays the same.
TEST_F(VqqvZones, ARefusedSetPointIsListedOnceAndTheAcquisitionGoesOn) {
    const char* text =
        "m_qvCCD->put_TemperatureSetPoint(DetectorParam[\"UseTemp\"]=(double)Detector[\"SetTemp\"]+"
        "T0C)";
    const auto writes = [&] {
        return factory->Controller().CountOf(qv_std_detector_set_temperature_set_point);
    };
    persona.Fail(qv_std_detector_set_temperature_set_point, static_cast<HRESULT>(0x80040155));
    const size_t before = ErrorsWith(text), written = writes();
    w.Device("VQQV0")["SetTemp"] = -70.0;
    EXPECT_EQ(Acquire(1024)[0], 100) << "the data came";
    EXPECT_EQ(ErrorsWith(text), before + 1) << ::testing::PrintToString(w.Errors());
    EXPECT_DOUBLE_EQ(static_cast<double>(Par()["UseTemp"]), -70.0 + 273.15);
    Acquire(1024);
    EXPECT_EQ(ErrorsWith(text), before + 1);
    EXPECT_EQ(writes(), written + 1) << "one refused write";
}

// A settings call the detector refuses is listed with its text, and the
// request brings no data; the next request applies the settings again
// rather than acquiring on settings half applied.
TEST_F(VqqvZones, ARefusedSettingIsListedAndTriedAgainAtTheNextRequest) {
    const struct {
        qvStdCmdSet command;
        const char* text;
        int32_t gain;  // the detector is asked only for a gain other than its own
    } kCases[] = {
        {qv_std_detector_select_adc,
         "m_qvCCD->SelectADC((qvADCType)(int)DetectorParam[\"ADCToken\"][adc])", 1},
        {qv_std_detector_set_gain, "m_qvCCD->put_Gain(setg)", 0},
    };
    Par()["Custom"] = 1;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Par()["Gain"] = c.gain;
        persona.Fail(c.command, static_cast<HRESULT>(0x80040155));
        const size_t before = ErrorsWith(c.text);
        std::vector<int32_t> out(1024, -7);
        int32_t format = 0;
        EXPECT_EQ(GetData(out.data(), 1024, &format), E_FAIL);
        EXPECT_EQ(ErrorsWith(c.text), before + 1) << ::testing::PrintToString(w.Errors());
        EXPECT_EQ(out[0], -7) << "no data";
        EXPECT_EQ(GetData(out.data(), 1024, &format), E_FAIL) << "nothing changed: tried again";
        EXPECT_EQ(ErrorsWith(c.text), before + 2);
        persona.Heal();
        EXPECT_EQ(GetData(out.data(), 1024, &format), S_OK);
        EXPECT_EQ(out[0], 100);
    }
}

}  // namespace

namespace {

// The exposure written is "Expo", or 0 for none or a negative one; -123
// marks a request that keeps the ADC of the last acquisition. (The component
// sends an unchanged time no second time: each case changes it.)
TEST_F(VqqvZones, TheExposureWrittenIsExpoOrNoneAndMinus123KeepsTheLastAdc) {
    w.Device("VQQV0")["FastADCSwitch"] = 1;
    Par()["Custom"] = 1;
    Par()["Gain"] = 0;
    Par()["ADC"] = 0;
    Acquire(1024);
    ASSERT_EQ(static_cast<int32_t>(Par()["LastADC"]), 0);
    Par()["ADC"] = 1;
    const struct {
        double expo, written;
        int32_t adc;  // the entry applied, as the dark index names it (gain entry 0)
    } cases[] = {{0.25, 0.25, 1}, {0.0, 0.0, 1},   {0.5, 0.5, 1},
                 {-2.0, 0.0, 1},  {0.75, 0.75, 1}, {-123.0, 0.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expo);
        Par()["Expo"] = c.expo;
        if (c.expo == -123.0) Par()["LastADC"] = 0;
        factory->Controller().ClearRecord();
        Acquire(1024);
        const auto exposure = factory->Controller().Last(qv_std_detector_set_exposure_time);
        ASSERT_TRUE(exposure.has_value());
        EXPECT_DOUBLE_EQ(exposure->inputs.at(qv_pid_integration_time).dblVal, c.written);
        EXPECT_EQ(static_cast<int32_t>(Par()["DarkIndex"]), c.adc);
    }
}

}  // namespace

namespace {

// The entries the settings apply: the chosen ones or the instance's
// defaults, each held to its list, the ADC moved to the amplifier in use;
// the dark index names the ADC and gain applied.
class VqqvSixAdcs : public VqqvZones {
protected:
    VqqvSixAdcs() {
        persona.adcs = {{10, u"A", u""},    {11, u"B", u""},    {12, u"C", u""},
                        {13, u"EM A", u""}, {14, u"EM B", u""}, {15, u"EM C", u""}};
    }
};

TEST_F(VqqvSixAdcs, TheSettingsApplyTheChosenOrDefaultEntriesOnTheAmplifierInUse) {
    ASSERT_EQ(static_cast<int32_t>(Par()["ADCs"]), 6);
    w.Device("VQQV0")["FastADCSwitch"] = 1;
    const struct {
        const char* what;
        int32_t custom, adc, gain, defaultAdc, defaultGain, emccd;
        int32_t token, darkIndex;
    } kCases[] = {
        {"the defaults, a gain past the list held to its last", 0, 0, 0, 2, 5, 0x20, 12, 2 + 1 * 6},
        {"the chosen entries", 1, 1, 0, 2, 1, 0x20, 11, 1 + 0 * 6},
        {"EM amplifier: entry 1 becomes 4", 1, 1, 1, 0, 0, 0x23, 14, 4 + 1 * 6},
        {"conventional amplifier: entry 5 becomes 2", 1, 5, 0, 0, 0, 0x21, 12, 2 + 0 * 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Par()["Custom"] = c.custom;
        Par()["ADC"] = c.adc;
        Par()["Gain"] = c.gain;
        w.Device("VQQV0")["DefaultADC"] = c.defaultAdc;
        w.Device("VQQV0")["DefaultGain"] = c.defaultGain;
        Par()["EMCCD"] = c.emccd;
        factory->Controller().ClearRecord();
        Acquire(1024);
        const auto select = factory->Controller().Last(qv_std_detector_select_adc);
        ASSERT_TRUE(select.has_value());
        EXPECT_EQ(select->inputs.at(qv_pid_detector_adc).lVal, c.token);
        EXPECT_EQ(static_cast<int32_t>(Par()["DarkIndex"]), c.darkIndex);
    }
}

}  // namespace

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;
using kestrola::acquisition_testing::RowRecorder;

// The acquisition panel as declared: the EM gain row disabled while the EM
// amplifier is off, the number of zones kept in 1 ... 100, the limits bound
// to the arrangement with the count and the chip's rows, and the note of
// wrong zones only under a wrong table.
// The panel keeps the ADC choice on the amplifier in use: the EM
// amplifier's entries are the conventional ones plus 3.
TEST_F(VqqvZones, ThePanelMovesTheAdcChoiceToTheAmplifierInUse) {
    const int32_t sub = static_cast<int32_t>(GetHash("VQQV0"));
    const struct {
        int32_t em, adc, kept;
    } kCases[] = {{3, 1, 4}, {3, 4, 4}, {1, 4, 1}, {1, 2, 2}, {0, 4, 4}, {2, 1, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "EMCCD " << c.em << ", ADC " << c.adc);
        Par()["EMCCD"] = c.em;
        Par()["ADC"] = c.adc;
        BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", sub);
        EXPECT_EQ(static_cast<int32_t>(Par()["ADC"]), c.kept);
    }
}

// A zone whose stored To is the largest integer leaves no row for the next
// zone's From: its default is that same limit, shown as wrong, where one past
// it overflowed.
TEST_F(VqqvZones, ANextZonesFromAfterAToAtTheIntegersEndStaysAtThatEnd) {
    const int32_t key = static_cast<int32_t>(GetHash("VQQV"));
    const int32_t sub = static_cast<int32_t>(GetHash("VQQV0"));
    const CVQVar mz = Par()["MultiZone"];
    mz.Remove(1);
    mz["Mode"] = 1;
    mz["Count"] = 2;
    mz["From"][0] = 1;
    mz["To"][0] = INT32_MAX;
    const std::vector<std::string> all =
        BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", sub).Lines(key);
    EXPECT_EQ(static_cast<int32_t>(mz["From"][1]), INT32_MAX);
    EXPECT_EQ(static_cast<int32_t>(mz["To"][1]), INT32_MAX);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& line) {
        return line.find("Wrong zones definition values") != std::string::npos;
    }));
}

TEST_F(VqqvZones, TheAcquisitionPanelDeclaresItsRowsAndBindsTheLimitsToTheArrangement) {
    const int32_t key = static_cast<int32_t>(GetHash("VQQV"));
    const int32_t sub = static_cast<int32_t>(GetHash("VQQV0"));
    const CVQVar mz = Par()["MultiZone"];
    mz.Remove(1);
    mz["Mode"] = 1;
    const auto lines = [&] {
        return BuildHook<RowRecorder>(*w.world, w.Ctx(), "GuiAcq", sub).Lines(key);
    };
    const auto has = [](const std::vector<std::string>& all, const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    struct Case {
        int32_t em;
        const char* edit;
        const char* slider;
    };
    for (const Case& c : {Case{1, "8 0x100 4", "16 0x100 0"}, Case{3, "8 0 4", "16 0 0"}}) {
        SCOPED_TRACE(c.em);
        Par()["EMCCD"] = c.em;
        const auto all = lines();
        const auto row = std::find(all.begin(), all.end(), "6 0x40000001 100 +1945");
        ASSERT_NE(row, all.end()) << ::testing::PrintToString(all);
        ASSERT_GE(all.end() - row, 4);
        EXPECT_EQ(row[1], "(");
        EXPECT_EQ(row[2], c.edit);
        EXPECT_EQ(row[3], c.slider);
    }
    for (const auto& [given, kept] : {std::pair{0, 1}, std::pair{150, 100}, std::pair{2, 2}}) {
        mz["Count"] = given;
        const auto all = lines();
        EXPECT_EQ(static_cast<int32_t>(mz["Count"]), kept) << given;
        EXPECT_TRUE(has(all, "6 0x40000001 100 +1967")) << given;
    }
    const int32_t limits[2][2] = {{1, 100}, {101, 200}};
    for (int32_t i = 0; i < 2; ++i) {
        mz["From"][i] = limits[i][0];
        mz["To"][i] = limits[i][1];
    }
    EXPECT_TRUE(has(lines(), "6 0 5 +1976"));
    EXPECT_FALSE(has(lines(), "5 0 0 Wrong zones definition values")) << "the zones are in order";
    const CommandRecorder commands = BuildHook<CommandRecorder>(*w.world, w.Ctx(), "GuiAcq", sub);
    int32_t bound = 0;
    for (const auto& widget : commands.widgets) {
        if (widget.kind != VQW_KIND_EDIT || !widget.method) continue;
        ++bound;
        EXPECT_EQ(widget.p1, 2) << "the count";
        EXPECT_EQ(widget.p2, 256) << "the chip's rows";
    }
    EXPECT_EQ(bound, 4) << "From and To of two zones";
    mz["From"][1] = 50;  // overlaps zone 1
    const auto wrong = lines();
    const auto note = std::find_if(wrong.begin(), wrong.end(), [](const std::string& line) {
        return line.find("Wrong zones definition values") != std::string::npos;
    });
    ASSERT_NE(note, wrong.end()) << ::testing::PrintToString(wrong);
    EXPECT_TRUE(has(wrong, "6 0 1 +1999"));
    // The arrangement bound to the limits puts the overlapping zone after the first.
    const auto from = std::find_if(
        commands.widgets.begin(), commands.widgets.end(),
        [](const auto& widget) { return widget.kind == VQW_KIND_EDIT && widget.method; });
    ASSERT_NE(from, commands.widgets.end());
    EXPECT_EQ(from->method(from->object, from->p1, from->p2, w.Ctx()), S_OK);
    EXPECT_EQ(static_cast<int32_t>(mz["From"][0]), 1);
    EXPECT_EQ(static_cast<int32_t>(mz["To"][0]), 50);
    EXPECT_EQ(static_cast<int32_t>(mz["From"][1]), 100);
    EXPECT_EQ(static_cast<int32_t>(mz["To"][1]), 200);
}

}  // namespace
