// VQKeithley staged in the assembled program against the "KESCPI_32"
// stand-in answering as a 2450 or a 2400 SourceMeter.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::acquisition_testing::PointDetectorWorld;

namespace {

class KeithleyTest : public ::testing::Test {
protected:
    KeithleyTest() : w("keithley") {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kestrola\\PortLink",
                                   u"DriverFolder",
                                   kestrola::os::utf8ToUtf16(KESTROLA_KESCPI_STAND_IN_DIR));
        library = ::dlopen(KESTROLA_KESCPI_STAND_IN_DIR "/KESCPI_32.so", RTLD_NOW);
        set = reinterpret_cast<decltype(set)>(::dlsym(library, "KescpiStandInSet"));
        written = reinterpret_cast<decltype(written)>(::dlsym(library, "KescpiStandInWritten"));
    }
    ~KeithleyTest() override {
        if (library) ::dlclose(library);
    }
    void Start(int model, int initStatus = 0, double base = 1.0, double step = 1.0) {
        set(model, initStatus, base, step);
        w.Load("VQKeithley");
    }
    CVQVar Params() { return w.Par()["Params"]["VQKeithley"]; }
    double Extra(int32_t channel = 0) {
        double z = -1.0;
        CVQParList list("z", CVQPar(static_cast<void*>(&z)), "Channel", CVQPar(channel));
        EXPECT_EQ(w.Call("VQKeithley", "GetExtra", &list), 0);
        return z;
    }
    void Trigger(int32_t event, int32_t* argument = nullptr) {
        std::thread t([&] {
            w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, event,
                                             reinterpret_cast<intptr_t>(argument));
        });
        t.join();
    }
    std::vector<std::string> Written() {
        std::string all(static_cast<size_t>(written(nullptr, 0)) + 1, '\0');
        written(all.data(), static_cast<int>(all.size()));
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }

    PointDetectorWorld w;
    void* library = nullptr;
    void (*set)(int, int, double, double) = nullptr;
    int (*written)(char*, int) = nullptr;
};

TEST_F(KeithleyTest, AFirstReadingFromA2400RewritesTheStoredTextsToItsOwn) {
    Start(2400);
    EXPECT_DOUBLE_EQ(Extra(), 1.0);
    EXPECT_NE(std::string(Params()["Init"].GetString().c_str()).find("calc3:form mean"),
              std::string::npos);
    for (const char* ch : {"Ch0", "Ch1"}) {
        EXPECT_STREQ(Params()[ch]["Read"].GetString().c_str(), "*wai\r\ncalc3:data?") << ch;
        EXPECT_NE(std::string(Params()[ch]["Start"].GetString().c_str()).find("arm:count %i"),
                  std::string::npos)
            << ch;
    }
}

// The 2400 answers "volts,amps,ohms": each channel reads the field of its
// own function; a channel beyond the ninth keeps its texts.
TEST_F(KeithleyTest, A2400ChannelReadsTheFieldOfItsFunction) {
    set(2400, 0, 2.0, 0.0);
    w.Par()["Params"]["VQKeithley"]["Ch9"]["Read"] = "*wai\r\ntrace:stat:average?";
    w.Load("VQKeithley");
    struct Case {
        int32_t channel;
        double value;
    } const cases[] = {{0, 2.0}, {1, 0.002}};
    w.Par()["Params"]["VQAcquisition"]["ExtraMapsA"] = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Params()["Channel"] = c.channel;
        Params()[("Ch" + std::to_string(c.channel)).c_str()]["Scale"] = 1;  // no prefix
        int32_t word = 0x80;
        Trigger(7, &word);  // the preparation takes the channel
        EXPECT_DOUBLE_EQ(Extra(c.channel), c.value);
    }
    EXPECT_STREQ(Params()["Ch9"]["Read"].GetString().c_str(), "*wai\r\ntrace:stat:average?");
}

// A function word counts wherever it stands after the text's first
// character: a start text that opens with "curr" and names it again reads
// the current field, one that names it only at its very start does not.
TEST_F(KeithleyTest, A2400FunctionWordCountsAfterTheFirstCharacterEvenWhenTheTextOpensWithIt) {
    set(2400, 0, 2.0, 0.0);
    w.Load("VQKeithley");
    struct Case {
        const char* start;
        double value;
    } const cases[] = {
        {"curr:prot 0.1\r\nfunc \"curr\"\r\narm:count %i\r\ninit", 0.002},
        {"curr:prot 0.1\r\narm:count %i\r\ninit", 2.0},
    };
    w.Par()["Params"]["VQAcquisition"]["ExtraMapsA"] = 4;
    Params()["Ch0"]["Read"] = "*wai\r\ncalc3:data?";
    Params()["Ch0"]["Scale"] = 1;
    Params()["Ch0"]["UserUnit"] = "A";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Params()["Ch0"]["Start"] = c.start;
        int32_t word = 0x80;
        Trigger(7, &word);
        EXPECT_DOUBLE_EQ(Extra(), c.value);
    }
}

// With the automatic scale, the preparation's reading picks the prefix and
// the unit is the meter's.
TEST_F(KeithleyTest, AnAutomaticScaleFollowsThePreparationsReading) {
    Start(2450, 0, -0.05, 0.0);
    w.Par()["Params"]["VQAcquisition"]["ExtraMaps"] = 4;
    int32_t word = 0x80;
    Trigger(7, &word);
    Trigger(0);
    Trigger(0);
    EXPECT_DOUBLE_EQ(Extra(), -50.0) << "in the chosen milli unit";
    EXPECT_STREQ(Params()["Ch0"]["Unit"].GetString().c_str(), "mVolt DC");
    EXPECT_STREQ(w.Config()["Common"]["Temp"]["ExtraMaps"]["VQKeithley"]["Unit"].GetString().c_str(),
                 "mVolt DC");
}

TEST_F(KeithleyTest, TheStartTextGetsItsOneNumberAndNothingElseIsFormatted) {
    Start(2450);
    Params()["Ch0"]["Start"] = "count %s %n %i";
    Params()["Ch0"]["UserUnit"] = "V";
    Params()["Ch0"]["Scale"] = 1;
    w.Par()["Params"]["VQAcquisition"]["ExtraMaps"] = 4;
    w.Par()["Params"]["VQAcquisition"]["Expo"] = 0.5;
    int32_t word = 0x80;
    Trigger(7, &word);
    Trigger(0);
    const std::vector<std::string> sent = Written();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "count %s %n 6"), sent.end());
    // A count beyond the integer range is the largest one.
    w.Par()["Params"]["VQAcquisition"]["Expo"] = 1e9;
    Trigger(0);
    const std::vector<std::string> later = Written();
    EXPECT_NE(std::find(later.begin(), later.end(), "count %s %n 2147483647"), later.end());
}

TEST_F(KeithleyTest, ThreeExposuresThenGetExtraGiveTheMeanOfThreeReadings) {
    Start(2450);
    w.Par()["Params"]["VQAcquisition"]["ExtraMaps"] = 4;
    int32_t word = 0x80;
    Trigger(7, &word);  // the preparation takes reading 1
    for (int i = 0; i < 3; ++i) Trigger(0);
    EXPECT_DOUBLE_EQ(Extra(), 3.0) << "the mean of readings 2, 3 and 4";
    EXPECT_STREQ(Params()["Ch0"]["Unit"].GetString().c_str(), "Volt DC");
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"]["VQKeithley"];
    EXPECT_STREQ(record["Unit"].GetString().c_str(), "Volt DC");
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Voltage");
}

TEST_F(KeithleyTest, APreparationWithTheUsersUnitAndScaleAsksTheMeterNothing) {
    Start(2450);
    EXPECT_DOUBLE_EQ(Extra(), 1.0);  // connected
    Params()["Ch0"]["UserUnit"] = "A";
    Params()["Ch0"]["Scale"] = 3;
    const size_t before = Written().size();
    w.Par()["Params"]["VQAcquisition"]["ExtraMaps"] = 4;
    int32_t word = 0x80;
    Trigger(7, &word);
    EXPECT_EQ(Written().size(), before);
    EXPECT_STREQ(Params()["Ch0"]["Unit"].GetString().c_str(), "\xB5" "A");
}

// With only the extra map armed, each "GetExtra" measures for the prepared
// time: at least 0.1 s, and at most the longest wait for one beyond it.
TEST_F(KeithleyTest, AReadingWithoutAStartedMeasurementWaitsThePreparedTime) {
    Start(2450);
    const struct {
        double extraTime;
        std::chrono::milliseconds least, most;
    } rows[] = {{0.25, std::chrono::milliseconds(250), std::chrono::milliseconds(251)},
                {0.0, std::chrono::milliseconds(100), std::chrono::milliseconds(101)},
                {1e300, std::chrono::milliseconds(INT32_MAX), std::chrono::milliseconds(INT32_MAX) + std::chrono::seconds(1)}};
    w.Par()["Params"]["VQAcquisition"]["ExtraMapsA"] = 4;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extraTime);
        Params()["ExtraTime"] = row.extraTime;
        int32_t word = 0x80;
        Trigger(7, &word);
        const auto before = w.clock.elapsed();
        Extra();
        const auto waited = w.clock.elapsed() - before;
        EXPECT_GE(waited, row.least);
        EXPECT_LT(waited, row.most);
    }
}

TEST_F(KeithleyTest, AFailedOpeningIsReportedOnceAndSimulatedFromThenOn) {
    Start(2450, 42);
    EXPECT_EQ(Extra(), 0.0);
    EXPECT_DOUBLE_EQ(Extra(), 0.1);
    EXPECT_DOUBLE_EQ(Extra(), 0.2);
    const std::vector<std::string> errors = w.Errors();
    ASSERT_EQ(errors.size(), 1u);
    // The library's own text, with its status as the identity, as an error.
    EXPECT_NE(errors[0].find("Keithley Instrument not found (status 42) ID=42 (E)"), std::string::npos)
        << errors[0];
}

// "AttachModule" makes the meter the choice "Keithley" of the "Accessory"
// selector once, with the mode by value or by address; a detach, or a list
// without "Mode", takes it out again.
TEST_F(KeithleyTest, AttachingMakesTheMeterOneAccessoryChoice) {
    Start(2450);
    const CVQVar config = w.Config();
    config["Hardware"]["Selectors"]["Accessory"] = 8;
    config["Common"]["MotorPos"][8][0] = 0;
    const CVQVar record = config["Hardware"]["Motors"]["Accessory"][0];
    record["Names"][0] = "Illuminator";
    record["Modules"][0] = "VQIlluminator";
    record["Values"][0] = static_cast<int32_t>(GetHash("VQIlluminator"));
    record["Skip"] = -1;
    const auto attach = [&](CVQParList* list) { EXPECT_EQ(w.Call("VQKeithley", "AttachModule", list), 0); };
    int32_t one = 1;
    CVQParList byValue("Mode", CVQPar(int32_t{1}));
    CVQParList byAddress("Mode", CVQPar::ByPointer(VQ_INT, &one));
    attach(&byValue);
    attach(&byAddress);
    ASSERT_EQ(record["Names"].GetSize(), 2);
    EXPECT_STREQ(record["Names"][1].GetString().c_str(), "Keithley");
    EXPECT_STREQ(record["Modules"][1].GetString().c_str(), "VQKeithley");
    EXPECT_EQ(static_cast<int32_t>(record["Values"][1]), static_cast<int32_t>(GetHash("VQKeithley")));
    EXPECT_EQ(static_cast<int32_t>(record["Skip"]), ~2) << "offered";
    EXPECT_FALSE(record["Steps"].Exists());
    CVQParList none;
    attach(&none);
    EXPECT_EQ(record["Names"].GetSize(), 1);
    EXPECT_STREQ(record["Names"][0].GetString().c_str(), "Illuminator");
    EXPECT_EQ(w.Call("VQKeithley", "PreClose", nullptr), E_NOTIMPL);
}

// "Close" closes the connection of a meter that was reached, and none after
// a failed opening.
TEST_F(KeithleyTest, CloseEndsAReachedConnectionOnly) {
    const auto closed = [&] {
        auto* read = reinterpret_cast<int (*)(char*, int)>(::dlsym(library, "KescpiStandInClosed"));
        char text[64] = {};
        read(text, sizeof text);
        return std::string(text);
    };
    for (const int status : {0, 42}) {
        SCOPED_TRACE(status);
        PointDetectorWorld fresh("keithley-close");
        set(2450, status, 1.0, 1.0);
        fresh.Load("VQKeithley");
        EXPECT_EQ(fresh.Call("VQKeithley", "Close", nullptr), 0);
        EXPECT_EQ(closed(), "") << "before the first reading nothing is open";
        double z = 0.0;
        CVQParList list("z", CVQPar(static_cast<void*>(&z)), "Channel", CVQPar(0));
        EXPECT_EQ(fresh.Call("VQKeithley", "GetExtra", &list), 0);
        EXPECT_EQ(fresh.Call("VQKeithley", "Close", nullptr), 0);
        EXPECT_EQ(closed(), status ? "" : "7");
    }
}

// Event 7 arms the meter only with bit 0x80 of its word and one of the two
// extra-map bits; unarmed, the exposures' events do nothing and each
// "GetExtra" makes one whole measurement, its start text carrying the time
// in the "%g" form.
TEST_F(KeithleyTest, TheAcquisitionStartArmsTheMeterOnlyWhenAskedTo) {
    Start(2450, 0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(Extra(), 1.0);  // connected
    Params()["Ch0"]["UserUnit"] = "V";
    Params()["Ch0"]["Scale"] = 1;
    int32_t clear = 0x7F, set80 = 0x80;
    const struct {
        int32_t* word;
        int32_t maps, mapsA;
    } unarmed[] = {{nullptr, 4, 4}, {&clear, 4, 4}, {&set80, 0, 0}, {&set80, 3, 3}};
    for (const auto& c : unarmed) {
        SCOPED_TRACE(std::to_string(c.word ? *c.word : -1) + " " + std::to_string(c.maps));
        w.Par()["Params"]["VQAcquisition"]["ExtraMaps"] = c.maps;
        w.Par()["Params"]["VQAcquisition"]["ExtraMapsA"] = c.mapsA;
        const size_t before = Written().size();
        Trigger(7, c.word);
        Trigger(0);
        Trigger(8);
        EXPECT_EQ(Written().size(), before) << "nothing sent";
        const double reading = Extra();
        const std::vector<std::string> sent = Written();
        ASSERT_GT(sent.size(), before);
        EXPECT_NE(std::find(sent.begin() + static_cast<long>(before), sent.end(),
                            "trig:load \"DurationLoop\",0.1"),
                  sent.end());
        EXPECT_EQ(std::count(sent.begin() + static_cast<long>(before), sent.end(), "trace:stat:average?"), 1)
            << "one whole measurement (" << reading << ")";
    }
}

// An initialisation text that asks something leaves the meter's answer in the
// error list as a warning; one that asks nothing is only sent.
TEST_F(KeithleyTest, AnInitialisationQueryLeavesItsAnswerAsAWarning) {
    for (const char* init : {"*cls\r\n*opc?", "*cls"}) {
        SCOPED_TRACE(init);
        PointDetectorWorld fresh("keithley-init");
        set(2450, 0, 1.0, 1.0);
        fresh.Par()["Params"]["VQKeithley"]["Init"] = init;
        fresh.Load("VQKeithley");
        double z = 0.0;
        CVQParList list("z", CVQPar(static_cast<void*>(&z)), "Channel", CVQPar(0));
        EXPECT_EQ(fresh.Call("VQKeithley", "GetExtra", &list), 0);
        const std::vector<std::string> errors = fresh.Errors();
        if (std::string(init).find('?') != std::string::npos) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("Keithley 0 ID=0 (W)"), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
        }
        const std::vector<std::string> sent = Written();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "*cls"), sent.end());
    }
}

// The settings frame's fold button takes the skin's form: 0x80005 where
// the skin puts expanders on the left.
TEST_F(KeithleyTest, TheSettingsFramesFoldButtonFollowsTheSkin) {
    Start(2400);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    EXPECT_EQ(kestrola::acquisition_testing::FoldFormsUnderSkins(*w.world, w.Ctx(), "ConfigTree", key),
              (std::vector<std::string>{"F'Keithley'(+80004)", "F'Keithley'(+80005)"}));
}

// In the service mode the configuration frame shows the command texts, each
// a text edit of its own height; the initialisation's field is the one
// that attaches to the row's width.
TEST_F(KeithleyTest, TheServiceModeShowsTheCommandTextsInTheirFields) {
    Start(2400);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    const auto commandRows = [&] {
        const auto recorder = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
            *w.world, w.Ctx(), "ConfigTree", key);
        const std::vector<std::string> lines = recorder.Lines(key);
        std::vector<std::string> rows;
        for (const char* label : {"Initialization", "Start measure", "Read the value"}) {
            const auto at = std::find(lines.begin(), lines.end(), std::string("5 0 0 ") + label);
            if (at == lines.end() || lines.end() - at < 3) continue;
            // The size's second value is the field's height in lines.
            const auto& size = recorder.widgets[static_cast<size_t>(at - lines.begin()) + 2];
            rows.push_back(label + (" | " + at[1] + " | " + at[2] + "," + std::to_string(size.b)));
        }
        return rows;
    };
    w.Data()["Info"]["Modules"] = 2;
    EXPECT_EQ(commandRows(), (std::vector<std::string>{"Initialization | 8 0x8000001 7 | size 0,9",
                                                       "Start measure | 8 0x8000000 7 | size 0,11",
                                                       "Read the value | 8 0x8000000 7 | size 0,7"}));
    w.Data()["Info"]["Modules"] = 0;
    EXPECT_TRUE(commandRows().empty());
}

// With four channels configured the extra panel offers four radio buttons
// titled with the channels' value names and the configuration frame four
// channel numbers; a channel chosen there reaches the extra-map record at the
// next build, with its names filled in where they were empty.
TEST_F(KeithleyTest, TheChannelsOfBothPanelsFollowLastAndAChoiceReachesTheRecord) {
    Start(2400);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    w.Config()["Hardware"]["Devices"]["VQKeithley"]["Last"] = 3;
    Params()["Ch0"]["Type"] = "Volts in";
    Params()["Ch1"]["Type"] = "";
    Params()["Ch3"]["Type"] = "Current";
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    auto kindsOf = [&](const char* hook, int32_t kind) {
        const std::vector<std::string> lines = BuildHook<RowRecorder>(*w.world, w.Ctx(), hook, key).Lines(key);
        std::vector<std::string> found;
        const std::string prefix = std::to_string(kind) + " ";
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    };
    EXPECT_EQ(kindsOf("ExtraGui", VQW_KIND_RADIO),
              (std::vector<std::string>{"10 0 -1 Volts in", "10 0 -1", "10 0 -1", "10 0 -1 Current"}));
    EXPECT_EQ(kindsOf("ExtraGui", VQW_KIND_LINK), (std::vector<std::string>{"31 0x200000 0 Volts in"}));
    EXPECT_EQ(kindsOf("ConfigTree", VQW_KIND_MENU_ENTRY),
              (std::vector<std::string>{"28 0 0 1", "28 0 0 2", "28 0 0 3", "28 0 0 4"}));
    Params()["Channel"] = 2;
    kindsOf("ConfigTree", VQW_KIND_EDIT);
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"][key];
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Keithley value");
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Keithley data");
    Params()["Channel"] = 3;
    EXPECT_EQ(kindsOf("ExtraGui", VQW_KIND_LINK), (std::vector<std::string>{"31 0x200000 0 Keithley value"}))
        << "the title is the channel of the last build";
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Current");
}

// Names stored empty (a field the user cleared) are filled like missing
// ones when the configuration frame shows the channel.
TEST_F(KeithleyTest, AChannelWithEmptyNamesGetsTheDefaultNamesWhenTheFrameShowsIt) {
    Start(2400);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    w.Config()["Hardware"]["Devices"]["VQKeithley"]["Last"] = 1;
    Params()["Ch1"]["Type"] = "";
    Params()["Ch1"]["Name"] = "";
    Params()["Channel"] = 1;
    kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
        *w.world, w.Ctx(), "ConfigTree", key);
    EXPECT_STREQ(Params()["Ch1"]["Type"].GetString().c_str(), "Keithley value");
    EXPECT_STREQ(Params()["Ch1"]["Name"].GetString().c_str(), "Keithley data");
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"][key];
    EXPECT_STREQ(record["Type"].GetString().c_str(), "Keithley value");
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Keithley data");
}

// An edit of the current channel's names changes its stamp: the record
// follows at the configuration frame's next build, and a build without an
// edit leaves the record alone. The extra panel looks at the channel only.
TEST_F(KeithleyTest, AnEditOfTheCurrentChannelReachesTheRecordAtTheNextConfigurationBuild) {
    Start(2400);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const auto build = [&](const char* hook) { BuildHook<RowRecorder>(*w.world, w.Ctx(), hook, key); };
    build("ConfigTree");
    const CVQVar record = w.Config()["Common"]["Temp"]["ExtraMaps"][key];
    record["Name"] = "left alone";
    build("ConfigTree");
    EXPECT_STREQ(record["Name"].GetString().c_str(), "left alone") << "nothing was edited";
    Params()["Ch0"]["Name"] = "Sample current";
    build("ExtraGui");
    EXPECT_STREQ(record["Name"].GetString().c_str(), "left alone") << "the channel is unchanged";
    build("ConfigTree");
    EXPECT_STREQ(record["Name"].GetString().c_str(), "Sample current");
}

}  // namespace

namespace {

// "Last" is the index of the last of at most eight channels: a stored value
// beyond 7 (a damaged configuration) offers the eight channels the meter
// has, and a negative one none, in both panels.
TEST_F(KeithleyTest, AStoredLastBeyondTheEighthChannelOffersEightChannels) {
    Start(2400);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    using kestrola::acquisition_testing::BuildHook;
    using kestrola::acquisition_testing::RowRecorder;
    const struct {
        int32_t last;
        size_t channels;
    } cases[] = {{7, 8}, {40, 8}, {-1, 0}, {2147483647, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        w.Config()["Hardware"]["Devices"]["VQKeithley"]["Last"] = c.last;
        const auto count = [&](const char* hook, int32_t kind) {
            size_t n = 0;
            for (const auto& widget : BuildHook<RowRecorder>(*w.world, w.Ctx(), hook, key).widgets)
                n += widget.kind == kind;
            return n;
        };
        ASSERT_EQ(count("ExtraGui", VQW_KIND_RADIO), c.channels);
        ASSERT_EQ(count("ConfigTree", VQW_KIND_MENU_ENTRY), c.channels);
    }
}

}  // namespace

namespace {

// The extra panel in full: the drop-down titled with the current channel's
// value name, a radio button a channel, then the preparation's measuring
// time in its own row.
TEST_F(KeithleyTest, TheExtraPanelDeclaresItsRowsInOrder) {
    Start(2450);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    w.Config()["Hardware"]["Devices"]["VQKeithley"]["Last"] = 1;
    const auto lines = kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
                           *w.world, w.Ctx(), "ExtraGui", key)
                           .Lines(key);
    EXPECT_EQ(lines, (std::vector<std::string>{"31 0x200000 0 Keithley voltage", "(", "19 0x1000 1", "(",
                                               "10 0 -1 Keithley voltage", "10 0 -1 Keithley current",
                                               "6 0 3 +338", "(", "5 0 0 Acq.time", "8 0x8000001 5",
                                               "5 0 0 s", ")", ")", ")"}));
}

}  // namespace

namespace {

// The configuration frame in full outside the service mode: the device
// name, the channel row (its number of the configured ones), the channel's
// value and data names and its unit row; the frame starts folded.
TEST_F(KeithleyTest, TheConfigurationFrameDeclaresItsRowsInOrder) {
    Start(2450);
    const auto key = static_cast<int32_t>(GetHash("VQKeithley"));
    w.Config()["Hardware"]["Devices"]["VQKeithley"]["Last"] = 1;
    w.Data()["Info"]["Modules"] = 0;
    const auto build = [&] {
        return kestrola::acquisition_testing::BuildHook<kestrola::acquisition_testing::RowRecorder>(
                   *w.world, w.Ctx(), "ConfigTree", key)
            .Lines(key);
    };
    const std::vector<std::string> lines = build();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "7 0x88400 2 Keithley", "(", "18 0x80004 0 Plus", ")", "(",
                         "5 0 0 Device name", "8 0x8000000 7",
                         "5 0 0 Channel #", "6 0x40000001 100 +368", "(",
                         "14 0x8000000 0", "(", "28 0 0 1", "28 0 0 2", ")",
                         "5 0 0  of ", "14 0x8000000 -1", "(", "5 0 0 1", "5 0 0 2", "5 0 0 3",
                         "5 0 0 4", "5 0 0 5", "5 0 0 6", "5 0 0 7", "5 0 0 8", ")",
                         "5 0 0  :", ")",
                         "5 0 0 Value name", "8 0x8000001 7", "5 0 0 Data name", "8 0x8000001 7",
                         "5 0 0 Units", "6 0x40000001 100 +390", "(", "14 0x8000000 -1", "(",
                         "5 0 0 Auto", "5 0 0 =", "5 0 0 m", "5 0 0 \xB5", "5 0 0 n", "5 0 0 p", ")",
                         "8 0x8000001 7", ")", ")"}));
    // The frame keeps only the bits 0x10010400 of its stored word.
    w.Data()["Widgets"][key]["Keithley"] = static_cast<int32_t>(0x10010403);
    EXPECT_EQ(build().front(), "7 0x10098400 2 Keithley");
}

}  // namespace
