// The monochromator's stored settings and databases: the grating table in
// the registry, the overloads, the limits the converter is told, and the two
// databases with bad or missing entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVMono/database/mono_database.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/os/registry.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;
namespace os = kestrola::os;
namespace fs = std::filesystem;

class MonoSettingsTest : public ::testing::Test {
protected:
    CQVRegKey Key(const std::u16string& subKey) {
        CQVRegKey key;
        os::regCreateKey(HKEY_LOCAL_MACHINE, (world.KeyPath(u"Mono1") + subKey).c_str(), key.Put());
        return key;
    }
    bool KeyExists(const std::u16string& subKey) {
        CQVRegKey key;
        return os::regOpenKey(HKEY_LOCAL_MACHINE, (world.KeyPath(u"Mono1") + subKey).c_str(),
                              key.Put()) == ERROR_SUCCESS;
    }
    ComPtr<IQVConverter> Converter(IQVMonoReqd* mono) {
        ComPtr<IQVConverter> converter;
        EXPECT_EQ(mono->GetConverterReference(converter.put()), S_OK);
        return converter;
    }
    static double Number(Variant value) {
        EXPECT_EQ(value.changeType(VT_R8), S_OK);
        return value.dblVal;
    }
    std::vector<QVPromptRequest> Warnings() { return QVHeadlessErrorPrompt().Asked(); }
    // A stored monochromator with its front exit slit fitted, opened.
    ComPtr<IQVMonoReqd> WithFrontExitSlit() {
        world.AddMono({});
        {
            auto stored = world.Create();
            EXPECT_EQ(stored->SetDeviceConfigProperty(qvDevConfigMonoSlitInstFEx, Variant(int32_t{1}),
                                                      Variant(), Variant(), Variant()),
                      S_OK);
            EXPECT_EQ(stored->Save(), S_OK);
            stored->Uninitialize();
        }
        auto mono = world.Create();
        EXPECT_EQ(mono->OpenCommunications(), S_OK);
        return mono;
    }

    MonoWorld world;
};

TEST_F(MonoSettingsTest, LoweringTheGratingCountDeletesTheDroppedGratingsOnSave) {
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_TRUE(KeyExists(u"\\Config\\Gratings\\3"));
    ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigNumberOfGratings, Variant(int32_t{1}),
                                            Variant(), Variant(), Variant()),
              S_OK);
    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_TRUE(KeyExists(u"\\Config\\Gratings\\1"));
    EXPECT_FALSE(KeyExists(u"\\Config\\Gratings\\2"));
    EXPECT_FALSE(KeyExists(u"\\Config\\Gratings\\3"));
}

// A model of fewer gratings from the database is no lowering of the number:
// the stored gratings it does not count keep their sub-keys for a model that
// counts them again.
TEST_F(MonoSettingsTest, AModelOfFewerGratingsKeepsTheOthersStored) {
    world.AddMono({});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CGratings& gratings = *driver.Gratings();
    ASSERT_EQ(gratings.GetCount(), 3);
    gratings.SetBlaze(2, u"750 nm");
    ASSERT_EQ(mono->Save(), S_OK);
    ASSERT_EQ(driver.SetDBId(64), S_OK);  // one grating
    EXPECT_EQ(gratings.GetCount(), 1);
    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_TRUE(KeyExists(u"\\Config\\Gratings\\2"));
    EXPECT_TRUE(KeyExists(u"\\Config\\Gratings\\3"));
    ASSERT_EQ(driver.SetDBId(9), S_OK);
    ASSERT_EQ(gratings.LoadGratings(Key(u"\\Config").Get()), S_OK);
    EXPECT_EQ(gratings.GetBlaze(2), u"750 nm");
}

// Every grating dropped since the last save loses its sub-key, however the
// number went down and up again on the way.
TEST_F(MonoSettingsTest, EveryGratingDroppedSinceTheLastSaveLosesItsKeys) {
    const struct {
        std::vector<int32_t> counts;
        bool two, three;
    } cases[] = {{{2, 1}, false, false}, {{1, 2}, true, false}, {{2, 3}, true, true}, {{1}, false, false}};
    world.AddMono({});
    auto mono = world.Create();
    const auto count = [&](int32_t number) {
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigNumberOfGratings, Variant(number),
                                                Variant(), Variant(), Variant()),
                  S_OK);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts.size() * 10 + c.counts.back());
        count(3);
        ASSERT_EQ(mono->Save(), S_OK);
        ASSERT_TRUE(KeyExists(u"\\Config\\Gratings\\3"));
        for (int32_t number : c.counts) count(number);
        ASSERT_EQ(mono->Save(), S_OK);
        EXPECT_TRUE(KeyExists(u"\\Config\\Gratings\\1"));
        EXPECT_EQ(KeyExists(u"\\Config\\Gratings\\2"), c.two);
        EXPECT_EQ(KeyExists(u"\\Config\\Gratings\\3"), c.three);
    }
}

// A grating's density, blaze and description are stored at an index below
// the number of gratings only; a count raised again drops no grating's keys.
TEST_F(MonoSettingsTest, GratingDetailsGoOnlyToAGratingInUseAndARaisedCountKeepsItsKeys) {
    world.AddMono({});
    auto mono = world.Create();
    CGratings& gratings = *world.Object(mono.get()).Driver()->Gratings();
    const auto count = [&](int32_t number) {
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigNumberOfGratings, Variant(number),
                                                Variant(), Variant(), Variant()),
                  S_OK);
    };
    count(2);
    const struct {
        int32_t index;
        bool stored;
    } cases[] = {{-1, false}, {0, true}, {1, true}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const int32_t place = std::clamp(c.index, 0, 2);
        const double before = gratings.GetDensity(place);
        const std::u16string blaze = gratings.GetBlaze(place);
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigMonoGratingDensity, Variant(c.index),
                                                Variant(1800.0 + c.index), Variant(u"500nm"),
                                                Variant(u"Holographic")),
                  S_OK);
        EXPECT_DOUBLE_EQ(gratings.GetDensity(place), c.stored ? 1800.0 + c.index : before);
        EXPECT_EQ(gratings.GetBlaze(place), c.stored ? std::u16string(u"500nm") : blaze);
        if (c.stored) {
            EXPECT_EQ(gratings.GetDescription(place), u"Holographic");
        }
    }
    Variant number;
    ASSERT_EQ(mono->GetDeviceConfigProperty(qvDevConfigNumberOfGratings, number.put()), S_OK);
    EXPECT_EQ(number.vt, VT_I4);
    EXPECT_EQ(number.lVal, 2);
    count(1);
    count(3);
    ASSERT_EQ(mono->Save(), S_OK);
    for (const char16_t* key : {u"\\Config\\Gratings\\2", u"\\Config\\Gratings\\3"})
        EXPECT_TRUE(KeyExists(key));
}

// Registry totals above the tables' places ran the loops past them.
TEST_F(MonoSettingsTest, RegistryTotalsAboveTheTablesAreBoundedToThem) {
    world.AddMono({});
    WriteRegistryDword(Key(u"\\Config\\Slits").Get(), u"dwTotalSlits", 9);
    WriteRegistryDword(Key(u"\\Config\\Shutters").Get(), u"dwTotalShutters", 5);
    WriteRegistryDword(Key(u"\\Config\\Shutters\\2").Get(), u"dwShutterInst", 1);
    auto mono = world.Create();
    com::VariantBool side;
    ASSERT_EQ(mono->IsSubItemInstalled(Side_Shutter, &side), S_OK);
    EXPECT_EQ(side.value, 1);
    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_TRUE(KeyExists(u"\\Config\\Slits\\6"));
    EXPECT_FALSE(KeyExists(u"\\Config\\Slits\\7"));
    EXPECT_FALSE(KeyExists(u"\\Config\\Shutters\\3"));
}

TEST_F(MonoSettingsTest, ACommaLocaleReadsAndWritesDensitiesWithAPoint) {
    QVSetUserDecimalSeparatorForTests(std::string(","));
    world.AddMono({});
    WriteRegistryWideText(Key(u"\\Config\\Gratings\\1").Get(), u"szDensity", u"1200.5");
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    double density = 0.0;
    Variant densities;
    ASSERT_EQ(mono->GetCurrentGrating(&density, &densities), S_OK);
    EXPECT_DOUBLE_EQ(density, 1200.5);
    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_EQ(QueryRegistryWideText(Key(u"\\Config\\Gratings\\1").Get(), u"szDensity"), u"1200.5");
    mono->Uninitialize();
}

// A count of steps above 65535 reached the converter cut to 16 bits.
TEST_F(MonoSettingsTest, AnOverloadedStepCountReachesTheConverterWhole) {
    world.AddMono({});
    WriteRegistryDword(Key(u"\\DefaultOverloads").Get(), u"dwStepPerBaseUnits", 70000);
    auto mono = world.Create();
    Variant steps;
    ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(qvpMonoStepsPerUnit, &steps), S_OK);
    EXPECT_DOUBLE_EQ(Number(steps), 70000.0);
}

// A fresh monochromator's overload key gets the six values taken from the
// converter, as texts of its current numbers; the nine others stay absent.
TEST_F(MonoSettingsTest, AFreshOverloadKeyHoldsOnlyTheSixValuesFromTheConverter) {
    world.AddMono({});
    auto mono = world.Create();
    const CQVRegKey overloads = Key(u"\\DefaultOverloads");
    const struct {
        const char16_t* name;
        qvHardwareProperty property;  // 0: absent after the load
    } rows[] = {{u"szLinearDispersion", {}},
                {u"dwBaseUnits", {}},
                {u"dwStepPerBaseUnits", {}},
                {u"dwBacklashAmount", {}},
                {u"dwMinLimit", {}},
                {u"dwMaxLimit", {}},
                {u"dwAutoCal", {}},
                {u"szFocalPlaneAngleAxial", qvpMonoTiltAngleAxial},
                {u"szFocalPlaneAngleLateral", qvpMonoTiltAngleLateral},
                {u"szInputEbertAngle", {}},
                {u"szOutputEbertAngle", {}},
                {u"szOutputFocalLengthAxial", qvpMonoFocalLengthAxial},
                {u"szOutputFocalLengthLateral", qvpMonoFocalLengthLateral},
                {u"szMultiChannelWlDirectionAxial", qvpMonoMCDWavelengthDirectionAxial},
                {u"szMultiChannelWlDirectionLateral", qvpMonoMCDWavelengthDirectionLateral}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        uint32_t type = 0, size = 0;
        const bool present =
            os::regQueryValue(overloads.Get(), row.name, &type, nullptr, &size) == ERROR_SUCCESS;
        EXPECT_EQ(present, row.property != 0);
        if (!present || row.property == 0) continue;
        EXPECT_EQ(type, uint32_t{REG_SZ});
        Variant current;
        ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(row.property, &current), S_OK);
        const auto text = QueryRegistryWideText(overloads.Get(), row.name);
        ASSERT_TRUE(text.has_value());
        EXPECT_DOUBLE_EQ(MonoParseNumber(*text), Number(current));
    }
    mono->Uninitialize();
}

// One of the values filled in from the converter when missing, stored as a
// number instead of a text, is present: it reaches the converter and stays
// stored as it was, not overwritten by the database's constant.
TEST_F(MonoSettingsTest, AConverterFilledOverloadStoredAsANumberIsKept) {
    world.AddMono({});
    WriteRegistryDword(Key(u"\\DefaultOverloads").Get(), u"szOutputFocalLengthAxial", 777);
    auto mono = world.Create();
    Variant focal;
    ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(qvpMonoFocalLengthAxial, &focal), S_OK);
    EXPECT_DOUBLE_EQ(Number(focal), 777.0);
    EXPECT_EQ(QueryRegistryDword(Key(u"\\DefaultOverloads").Get(), u"szOutputFocalLengthAxial"),
              std::optional<uint32_t>(777));
    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_EQ(QueryRegistryDword(Key(u"\\DefaultOverloads").Get(), u"szOutputFocalLengthAxial"),
              std::optional<uint32_t>(777));
    mono->Uninitialize();
}

// A damaged overload text ("2.6x4", "abc") is no number: the database's
// constant stays in the converter instead of the leading digits or 0, the
// load says so once per value, and a save leaves the stored text as it was.
// An empty text is kept the same way without a word.
TEST_F(MonoSettingsTest, AnOverloadThatIsNoNumberKeepsTheDatabaseValueAndIsTold) {
    world.AddMono({});
    const struct {
        const char16_t* name;
        const char16_t* text;
        qvHardwareProperty property;
    } cases[] = {{u"szLinearDispersion", u"2.6x4", qvpMonoLinearDispersion},
                 {u"dwBacklashAmount", u"abc", qvpMonoBacklashAmount},
                 {u"dwMinLimit", u"", qvpMonoMinLimit}};  // empty: kept, not told
    std::vector<double> before;
    {
        auto plain = world.Create();
        for (const auto& c : cases) {
            Variant value;
            ASSERT_EQ(Converter(plain.get())->GetHardwareProperty(c.property, &value), S_OK);
            before.push_back(Number(value));
        }
        plain->Uninitialize();
    }
    for (const auto& c : cases)
        WriteRegistryWideText(Key(u"\\DefaultOverloads").Get(), c.name, c.text);
    QVHeadlessErrorPrompt().ClearLog();
    auto mono = world.Create();
    for (size_t i = 0; i < std::size(cases); ++i) {
        Variant value;
        ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(cases[i].property, &value), S_OK);
        EXPECT_DOUBLE_EQ(Number(value), before[i]) << cases[i].property;
        size_t told = 0;
        for (const auto& asked : Warnings())
            if (asked.text.find(cases[i].name) != std::u16string::npos &&
                asked.text.find(cases[i].text) != std::u16string::npos)
                ++told;
        EXPECT_EQ(told, *cases[i].text ? 1u : 0u) << cases[i].property;
    }
    ASSERT_EQ(mono->Save(), S_OK);
    for (const auto& c : cases)
        EXPECT_EQ(QueryRegistryWideText(Key(u"\\DefaultOverloads").Get(), c.name), c.text);
    mono->Uninitialize();
}

// A model constant that is no number is as invalid as a missing one: its
// fallback reaches the converter (not 0 or the leading digits) and the load
// is told once.
TEST_F(MonoSettingsTest, AModelConstantThatIsNoNumberGetsItsFallbackAndOneWarning) {
    const fs::path file = world.DatabaseFolder() / "qvAllMonos.ini";
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from, text.find("[9]"));
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("LINEAR_DISPERSION=2.64", "LINEAR_DISPERSION=2.6x4");
    replace("BASE_GRATING=1200", "BASE_GRATING=abc");
    std::ofstream(file, std::ios::trunc) << text;
    world.AddMono({});
    auto mono = world.Create();
    const struct {
        qvHardwareProperty property;
        double expected;
    } cases[] = {{qvpMonoLinearDispersion, 3.0}, {qvpMonoBaseGrating, 1000.0}};
    for (const auto& c : cases) {
        Variant value;
        ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(c.property, &value), S_OK);
        EXPECT_DOUBLE_EQ(Number(value), c.expected) << c.property;
    }
    size_t warnings = 0;
    for (const auto& asked : Warnings())
        if (asked.text.find(u"Failed in loading monochromator information") != std::u16string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);
}

// The keys that detect a missing value by their default: -100 for the
// dispersion (however written) and 0 for the base units are missing values,
// each with its fallback and the one warning; a missing mirror key is no
// error of the entry.
TEST_F(MonoSettingsTest, AValueEqualToItsKeysDefaultIsMissingButAMissingMirrorIsNoError) {
    const fs::path file = world.DatabaseFolder() / "qvAllMonos.ini";
    std::string original;
    {
        std::ifstream in(file);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const struct {
        const char* from;
        const char* to;
        qvHardwareProperty property;
        double expected;
        size_t warnings;
    } cases[] = {{"LINEAR_DISPERSION=2.64", "LINEAR_DISPERSION=-100.0", qvpMonoLinearDispersion, 3.0, 1},
                 {"BASE_UNITS=3", "BASE_UNITS=0", qvpMonoBaseUnits, 3.0, 1},
                 {"NUM_MIRRORS=0", "NUM_MIRRORS=0\nMIRROR1=1,1", qvpMonoLinearDispersion, 2.64, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = original;
        const size_t at = text.find(c.from, text.find("[9]"));
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.from), c.to);
        std::ofstream(file, std::ios::trunc) << text;
        QVHeadlessErrorPrompt().ClearLog();
        world.AddMono({});
        auto mono = world.Create();
        Variant value;
        ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(c.property, &value), S_OK);
        EXPECT_DOUBLE_EQ(Number(value), c.expected);
        size_t warnings = 0;
        for (const auto& asked : Warnings())
            warnings += asked.text.find(u"Failed in loading monochromator information") != std::u16string::npos;
        EXPECT_EQ(warnings, c.warnings);
    }
}

// The database is written with a point whatever the user's decimal
// separator: a comma locale reads the model's limits and drive constants
// whole, not cut at the point, and finds nothing wrong with the entry.
TEST_F(MonoSettingsTest, ACommaLocaleReadsTheModelsConstantsWithTheirFractions) {
    const fs::path file = world.DatabaseFolder() / "qvAllMonos.ini";
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from, text.find("[9]"));
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("MAX_LIMIT=1500", "MAX_LIMIT=1200.5");
    replace("STEPS_PER_UNIT=40", "STEPS_PER_UNIT=40.25");
    std::ofstream(file, std::ios::trunc) << text;
    QVSetUserDecimalSeparatorForTests(std::string(","));
    world.AddMono({});
    auto mono = world.Create();
    const struct {
        qvHardwareProperty property;
        double expected;
    } cases[] = {{qvpMonoMaxLimit, 1200.5}, {qvpMonoStepsPerUnit, 40.25}, {qvpMonoLinearDispersion, 2.64}};
    for (const auto& c : cases) {
        Variant value;
        ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(c.property, &value), S_OK);
        EXPECT_DOUBLE_EQ(Number(value), c.expected) << c.property;
    }
    EXPECT_FALSE(world.Object(mono.get()).Driver()->MonoEntryInvalid());
}

// The entry's slits, angles and test constants: a slit key missing below
// NUM_SLITS spoils the entry (one warning), the two Ebert angles add up to
// the included angle, and the turret test repeats the drive test's keys.
TEST_F(MonoSettingsTest, AMissingSlitKeySpoilsTheEntryAndTheTurretTestRepeatsTheDriveTest) {
    const fs::path file = world.DatabaseFolder() / "qvAllMonos.ini";
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from, text.find("[9]"));
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("SLIT2=12,3\n", "");
    replace("INPUT_EBERT_ANGLE=12.5", "INPUT_EBERT_ANGLE=10");
    replace("TEST_DRIVE_REPEAT_INC=10", "TEST_DRIVE_REPEAT_INC=7");
    replace("TEST_LINEARITY_SPEC=0.3\n", "");
    std::ofstream(file, std::ios::trunc) << text;
    world.AddMono({});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    EXPECT_TRUE(driver.MonoEntryInvalid());
    Variant angle;
    ASSERT_EQ(Converter(mono.get())->GetHardwareProperty(qvpMonoIncludedAngle, &angle), S_OK);
    EXPECT_DOUBLE_EQ(Number(angle), 22.5);
    const struct {
        int32_t index;
        double expected;
    } tests[] = {{0, 0.1}, {3, 0.2}, {6, 0.05}, {8, 7.0}, {9, 0.05}, {10, 0.05}, {11, 7.0}};
    for (const auto& t : tests) {
        Variant value;
        ASSERT_EQ(driver.GetDeviceConfigProperty(
                      static_cast<qvDeviceConfigProperty>(qvDevConfigMonoTestLinearitySpec + t.index),
                      &value),
                  S_OK);
        EXPECT_DOUBLE_EQ(Number(value), t.expected) << t.index;
    }
    size_t warnings = 0;
    for (const auto& asked : Warnings())
        warnings += asked.text.find(u"Failed in loading monochromator information") != std::u16string::npos;
    EXPECT_EQ(warnings, 1u);
}

// A section without keys is as missing as no section: the entry is not
// read, the user is told, and the entry's validity stays as it was.
TEST_F(MonoSettingsTest, AnEmptySectionIsUnableToOpenAndKeepsTheEntrysValidity) {
    world.AddMono({});
    auto mono = world.Create();
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    ASSERT_FALSE(driver.MonoEntryInvalid());
    driver.MarkEntryInvalid();
    std::ofstream(world.DatabaseFolder() / "qvAllMonos.ini", std::ios::trunc)
        << "[MONODBINFO]\nMAX_INDEX=9\n[9]\n[10]\nName=Next\n";
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(driver.LoadMonoIniFile(), S_OK);
    EXPECT_TRUE(driver.MonoEntryInvalid());
    size_t told = 0;
    for (const auto& asked : Warnings())
        told += asked.text.rfind(u"Unable to find/open [", 0) == 0;
    EXPECT_EQ(told, 1u);
}

// The database path is joined with every separator doubled and no empty piece.
TEST(MonoFileName, EverySeparatorBetweenTwoPiecesIsDoubledAndEmptyPiecesGo) {
    const struct {
        const char16_t* first;
        const char16_t* second;
        const char16_t* joined;
    } cases[] = {{u"x.ini", u"C:\\dir\\", u"C:\\\\dir\\\\x.ini"},
                 {u"b.ini", u"C:\\A", u"C:\\\\A\\\\b.ini"},
                 {u"b.ini", u"\\Common\\\\QVMono\\", u"Common\\\\QVMono\\\\b.ini"}};
    for (const auto& c : cases) {
        std::u16string joined;
        EXPECT_EQ(CMonoWork::MakeValidFileName(&joined, u'\\', c.first, c.second), 0);
        EXPECT_EQ(joined, c.joined);
    }
}

// A fresh component key gets its last wavelength "0" and four empty exit
// ports at the first load; a save writes the axial and lateral detectors,
// the axial intermediate one only for model 73, the lateral intermediate one
// never.
TEST_F(MonoSettingsTest, TheExitPortsSavedAreTheModelsAndTheLastValueStartsAtZero) {
    const auto text = [&](const char16_t* name) {
        return QueryRegistryWideText(Key(u"\\Config\\ExitPorts").Get(), name).value_or(u"<none>");
    };
    for (const int32_t model : {9, 73}) {
        SCOPED_TRACE(model);
        world.AddMono({u"Mono1", model});
        auto mono = world.Create();
        ASSERT_TRUE(mono);
        EXPECT_EQ(QueryRegistryWideText(Key(u"\\Config\\State").Get(), u"szLastValue"), u"0");
        for (const char16_t* port :
             {u"szMonoExitPortDetectorUniqueIdAxial", u"szMonoExitPortDetectorUniqueIdLateral",
              u"szMonoExitPortDetectorUniqueIdAxialIntermediate",
              u"szMonoExitPortDetectorUniqueIdLateralIntermediate"})
            EXPECT_EQ(text(port), u"");
        const std::pair<int32_t, const char16_t*> ids[] = {
            {170, u"CCD1"}, {171, u"CCD2"}, {212, u"CCD3"}, {213, u"CCD4"}};
        for (const auto& [property, id] : ids)
            mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                          Variant(id), Variant::missing(), Variant::missing(),
                                          Variant::missing());
        ASSERT_EQ(mono->Save(), S_OK);
        EXPECT_EQ(text(u"szMonoExitPortDetectorUniqueIdAxial"), u"CCD1");
        EXPECT_EQ(text(u"szMonoExitPortDetectorUniqueIdLateral"), u"CCD2");
        EXPECT_EQ(text(u"szMonoExitPortDetectorUniqueIdAxialIntermediate"),
                  model == 73 ? u"CCD3" : u"");
        EXPECT_EQ(text(u"szMonoExitPortDetectorUniqueIdLateralIntermediate"), u"");
        mono->Uninitialize();
        mono.reset();
        os::regDeleteTree(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str());
    }
}

// Regression: the empty exit-port and double-monochromator ids of a fresh
// component were stored as texts of no bytes; the stored state holds an
// empty text as one zero character, as a save does too.
TEST_F(MonoSettingsTest, EmptyStoredIdsAreOneZeroCharacter) {
    world.AddMono({u"Mono1", 9});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    const auto stored = [&](const char16_t* subKey, const char16_t* name) {
        uint32_t type = 0, size = 0;
        uint8_t bytes[8] = {0xFF, 0xFF};
        size = sizeof bytes;
        EXPECT_EQ(os::regQueryValue(Key(subKey).Get(), name, &type, bytes, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, uint32_t(REG_SZ));
        return std::vector<uint8_t>(bytes, bytes + std::min<uint32_t>(size, sizeof bytes));
    };
    const std::vector<uint8_t> zero{0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "saved" : "first load");
        for (const char16_t* port :
             {u"szMonoExitPortDetectorUniqueIdAxial", u"szMonoExitPortDetectorUniqueIdLateral"})
            EXPECT_EQ(stored(u"\\Config\\ExitPorts", port), zero);
        // (The test world writes the pair's key itself before the first load.)
        if (pass == 1) {
            for (const char16_t* id : {u"szUniqueIdChild", u"szUniqueIdParent"})
                EXPECT_EQ(stored(u"\\Config\\DoubleMono", id), zero);
        }
        ASSERT_EQ(mono->Save(), S_OK);
    }
    mono->Uninitialize();
}

// A configuration loaded after another takes the laser line, the fixed flag
// and the fixed wavelength it holds, or their defaults where it holds none:
// nothing of the configuration loaded before stays behind.
TEST_F(MonoSettingsTest, AConfigurationWithoutALaserLineOrFixedWavelengthLoadsTheirDefaults) {
    world.AddMono({u"Mono1"});
    world.AddMono({u"Mono2"});
    WriteRegistryWideText(Key(u"").Get(), u"szLaserLine", u"632.8");
    WriteRegistryWideText(Key(u"").Get(), u"szDefaultWavelengthInNm", u"500.5");
    WriteRegistryDword(Key(u"").Get(), u"dwMonoIsFixed", 1);
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    const auto property = [&](int32_t id) {
        Variant value;
        mono->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), value.put());
        return Number(value);
    };
    EXPECT_EQ(property(117), 632.8);
    EXPECT_NE(property(177), 0.0);
    EXPECT_EQ(property(178), 500.5);

    ASSERT_EQ(mono->put_Uniqueid(com::BStr(u"Mono2").get()), S_OK);
    ASSERT_EQ(mono->Load(), S_OK);
    EXPECT_EQ(property(117), -99999.0);
    EXPECT_EQ(property(177), 0.0);
    EXPECT_EQ(property(178), 350.0);
    mono->Uninitialize();
}

// A new object starts with nothing known of the instrument; the slit widths
// default to bandpass on an installation of the Brivelle line and to
// millimetres elsewhere; a stored model number 0 is the default model.
TEST_F(MonoSettingsTest, ANewMonochromatorStartsUnsetWithTheSlitUnitsOfItsInstallation) {
    const auto slitUnits = [&](IQVMonoReqd* mono) {
        int32_t units = 0;
        world.Object(mono).Driver()->CQVDevice::GetDefaultUnits(qvutSlitWidth, &units, nullptr);
        return units;
    };
    ComPtr<IQVMonoReqd> fresh;
    ASSERT_EQ(com::createInstance(kMonoProgId, &fresh), S_OK);
    CMonoWork& driver = *world.Object(fresh.get()).Driver();
    EXPECT_EQ(driver.TargetWavelength(), -99999.0);
    EXPECT_EQ(driver.TurretPosition(), -99999);
    EXPECT_EQ(driver.ShutterState(), -99999);
    double fixed = 0.0;
    driver.GetFixedPosition(&fixed);
    EXPECT_EQ(fixed, 350.0);
    EXPECT_FALSE(driver.HasChild());
    EXPECT_EQ(slitUnits(fresh.get()), qvuMillimeters);

    CQVRegKey line;
    ASSERT_EQ(
        os::regCreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen\\Brivelle 2", line.Put()),
        ERROR_SUCCESS);
    ComPtr<IQVMonoReqd> brivelle;
    ASSERT_EQ(com::createInstance(kMonoProgId, &brivelle), S_OK);
    EXPECT_EQ(slitUnits(brivelle.get()), qvuBandpass);

    world.AddMono({u"Mono1", 0});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    Variant id;
    ASSERT_EQ(mono->GetDeviceConfigProperty(qvDevConfigDBId, id.put()), S_OK);
    EXPECT_EQ(Number(id), 9.0);
    mono->Uninitialize();
}

// The parent of a double monochromator saves its own values first; a child
// that cannot save makes the save fail with the child's code.
TEST_F(MonoSettingsTest, AParentsSaveWritesItsValuesAndAnswersTheChildsFailure) {
    world.AddMono({u"Mono1", 71, 1, u"Mono2", u""});
    world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    CMonoWork& parent = *world.Object(mono.get()).Driver();
    ASSERT_NE(parent.Child(), nullptr);
    ASSERT_EQ(parent.Save(), S_OK);
    ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(117),
                                            Variant(532.0), Variant(), Variant(), Variant()),
              S_OK);
    ASSERT_EQ(parent.Child()->Uninitialize(), S_OK);  // the child has nothing left to save
    const HRESULT saved = parent.Save();
    EXPECT_EQ(saved, E_POINTER);
    // The client of the COM object hears of it too, not S_OK.
    EXPECT_EQ(mono->Save(), E_POINTER);
    EXPECT_EQ(QueryRegistryWideText(Key(u"").Get(), u"szLaserLine"), std::u16string(u"532"));
    mono->Uninitialize();
}

// Regression: a single monochromator's configuration loaded into the object
// that held a parent kept the parent's child, and every move went on to it.
TEST_F(MonoSettingsTest, AConfigurationWithoutAChildLoadedAfterAParentDropsTheChild) {
    world.AddMono({u"Mono1", 71, 1, u"Mono2", u""});
    world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
    world.AddMono({u"Mono3", 9, 3});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    ASSERT_TRUE(driver.HasChild());
    ASSERT_NE(driver.Child(), nullptr);

    ASSERT_EQ(mono->put_Uniqueid(com::BStr(u"Mono3").get()), S_OK);
    ASSERT_EQ(mono->Load(), S_OK);
    EXPECT_FALSE(driver.HasChild());
    EXPECT_EQ(driver.Child(), nullptr);

    // And the other way: the parent's configuration makes it a parent again.
    ASSERT_EQ(mono->put_Uniqueid(com::BStr(u"Mono1").get()), S_OK);
    ASSERT_EQ(mono->Load(), S_OK);
    EXPECT_TRUE(driver.HasChild());
    EXPECT_NE(driver.Child(), nullptr);
    mono->Uninitialize();
}

TEST_F(MonoSettingsTest, LimitsScaleWithTheGratingAndOpenUpTowardsEnergyUnits) {
    world.AddMono({});
    auto mono = world.Create();
    auto converter = Converter(mono.get());
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    converter->SetHardwareProperty(qvpMonoBaseUnits, Variant(int32_t{qvuNanometers}));
    converter->SetHardwareProperty(qvpMonoBaseGrating, Variant(1200.0));
    converter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(300.0));
    converter->SetHardwareProperty(qvpMonoMinLimit, Variant(0.0));
    converter->SetHardwareProperty(qvpMonoMaxLimit, Variant(500.0));
    Variant within;
    double lower = 0.0, upper = 0.0;
    ASSERT_EQ(mono->IsTargetWithinLimits(qvMonoMoveTypeWavelength, 8000.0, &within, &lower, &upper,
                                         Variant()),
              S_OK);
    EXPECT_EQ(within.vt, VT_BOOL);
    EXPECT_EQ(within.boolVal, VARIANT_TRUE);
    EXPECT_EQ(lower, 1e24);
    EXPECT_NEAR(upper, 5000.0, 1e-6);  // 2000 nm

    converter->SetHardwareProperty(qvpMonoBaseUnits, Variant(int32_t{0}));
    lower = upper = -1.0;
    EXPECT_EQ(mono->IsTargetWithinLimits(qvMonoMoveTypeWavelength, 8000.0, &within, &lower, &upper,
                                         Variant()),
              E_INVALIDARG);
    EXPECT_EQ(lower, -1.0);
    com::ComPtr<com::IErrorInfo> info;
    ASSERT_EQ(com::GetErrorInfo(0, info.put()), S_OK);
    com::BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_NE(std::u16string(com::bstrView(description)).find(u"Invalid Mono constants - possibly DBID"),
              std::u16string::npos);
    com::SysFreeString(description);
}

// The grating ratio is current / base density for energy-like base units
// and base / current otherwise; delta wavenumbers have no lower bound; a
// base or current density of 0 is refused before any output is written.
TEST_F(MonoSettingsTest, LimitsFollowTheBaseUnitsAndRefuseAGratingDensityOfZero) {
    world.AddMono({});
    auto mono = world.Create();
    auto converter = Converter(mono.get());
    const struct {
        qvUnits base, working;
        double baseGrating, currentGrating, target;
        bool within;
        double lower, upper;
    } cases[] = {
        // 1000..5000 cm-1 for 1200 g/mm: with 600 g/mm half of each.
        {qvuWavenumbers, qvuWavenumbers, 1200.0, 600.0, 600.0, true, 500.0, 2500.0},
        {qvuWavenumbers, qvuWavenumbers, 1200.0, 600.0, 2600.0, false, 500.0, 2500.0},
        // 1000..5000 nm for 1200 g/mm: with 2400 g/mm half of each.
        {qvuNanometers, qvuNanometers, 1200.0, 2400.0, 2500.0, true, 500.0, 2500.0},
        {qvuNanometers, qvuDeltaWavenumbers, 1200.0, 1200.0, -1e23, true, -1e24, 0.0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, c.working), S_OK);
        converter->SetHardwareProperty(qvpMonoBaseUnits, Variant(int32_t{c.base}));
        converter->SetHardwareProperty(qvpMonoBaseGrating, Variant(c.baseGrating));
        converter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(c.currentGrating));
        converter->SetHardwareProperty(qvpMonoMinLimit, Variant(1000.0));
        converter->SetHardwareProperty(qvpMonoMaxLimit, Variant(5000.0));
        Variant within;
        double lower = 0.0, upper = 0.0;
        ASSERT_EQ(mono->IsTargetWithinLimits(qvMonoMoveTypeWavelength, c.target, &within, &lower,
                                             &upper, Variant()),
                  S_OK);
        EXPECT_EQ(within.boolVal, c.within ? VARIANT_TRUE : VARIANT_FALSE) << c.target;
        EXPECT_DOUBLE_EQ(lower, c.lower) << c.target;
        if (c.working != qvuDeltaWavenumbers) {
            EXPECT_DOUBLE_EQ(upper, c.upper) << c.target;
        }
    }
    ASSERT_EQ(mono->SetDefaultUnits(qvutWavelength, qvuNanometers), S_OK);
    converter->SetHardwareProperty(qvpMonoBaseUnits, Variant(int32_t{qvuNanometers}));
    for (const auto& [base, current] : {std::pair{0.0, 1200.0}, {1200.0, 0.0}}) {
        converter->SetHardwareProperty(qvpMonoBaseGrating, Variant(base));
        converter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(current));
        Variant within;
        double lower = -1.0, upper = -1.0;
        EXPECT_EQ(mono->IsTargetWithinLimits(qvMonoMoveTypeWavelength, 500.0, &within, &lower,
                                             &upper, Variant()),
                  E_INVALIDARG);
        EXPECT_EQ(within.vt, VT_EMPTY);
        EXPECT_EQ(lower, -1.0);
        EXPECT_EQ(upper, -1.0);
    }
    // The move itself refuses no target: far outside the limits it is sent.
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    world.Controller().ClearRecord();
    EXPECT_EQ(mono->MovetoWavelength(1e6), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_mono_move_abs_position), 1u);
    mono->Uninitialize();
}

// The slit check reads the slit (the width read is not used) and takes
// both limits as within.
TEST_F(MonoSettingsTest, ASlitLimitCheckReadsTheSlitAndIncludesBothLimits) {
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    world.Controller().ClearRecord();
    for (const double target : {0.0, 7.0, 7.5}) {
        Variant within;
        double lower = -1.0, upper = -1.0;
        ASSERT_EQ(mono->IsTargetWithinLimits(qvMonoMoveTypeSlit, target, &within, &lower, &upper,
                                             Variant(int32_t{Front_Entrance})),
                  S_OK);
        EXPECT_EQ(within.boolVal, target <= 7.0 ? VARIANT_TRUE : VARIANT_FALSE) << target;
        EXPECT_DOUBLE_EQ(lower, 0.0);
        EXPECT_DOUBLE_EQ(upper, 7.0);  // type 12: 0 to 7 mm
    }
    EXPECT_EQ(world.CountOf(qv_std_slit_read_position), 3u);
    mono->Uninitialize();
}

TEST_F(MonoSettingsTest, ASlitTargetAboveItsLimitMovesToTheLimit) {
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    ASSERT_EQ(mono->MovetoSlitWidth(Front_Entrance, 9.0), S_OK);  // type 12: 0 to 7 mm
    EXPECT_DOUBLE_EQ(world.Persona().Slit(Front_Entrance), 7.0);
    // Below the lower limit the slit closes to it; a width within is sent as asked.
    for (const auto& [asked, moved] : {std::pair{-2.0, 0.0}, std::pair{3.5, 3.5}}) {
        ASSERT_EQ(mono->MovetoSlitWidth(Front_Entrance, asked), S_OK) << asked;
        EXPECT_DOUBLE_EQ(world.Persona().Slit(Front_Entrance), moved) << asked;
    }
    EXPECT_EQ(mono->MovetoSlitWidth(static_cast<SlitLocation>(6), 1.0), E_INVALIDARG);
    mono->Uninitialize();
}

TEST_F(MonoSettingsTest, ASlitTypeWithoutStepsPerUnitGets100AndOneWarning) {
    std::ofstream(world.DatabaseFolder() / "qvAllSlits.ini")
        << "[SLITDBINFO]\nMAX_INDEX=15\n[12]\nunits=1\nbacklash_steps=4\nmax_slit=7\nmin_slit=0\n";
    world.AddMono({});
    CQVRegKey slits = Key(u"\\Config\\Slits");
    WriteRegistryDword(slits.Get(), u"dwTotalSlits", 6);
    auto mono = world.Create();
    Variant spu;
    Converter(mono.get())->GetHardwarePropertySlits(qvpSlitStepsPerUnit, Front_Exit, &spu);
    EXPECT_DOUBLE_EQ(Number(spu), 100.0);
    size_t warnings = 0;
    for (const auto& asked : Warnings())
        if (asked.text.find(u"Failed in loading slit information") != std::u16string::npos) ++warnings;
    EXPECT_EQ(warnings, 1u);
}

// The slit database's path is joined as the monochromator database's is:
// every separator doubled, in the path the driver keeps and in the warning.
TEST_F(MonoSettingsTest, TheSlitDatabasePathIsJoinedAsTheMonoDatabasesIs) {
    std::ofstream(world.DatabaseFolder() / "qvAllSlits.ini")
        << "[SLITDBINFO]\nMAX_INDEX=15\n[12]\nunits=1\nbacklash_steps=4\nmax_slit=7\n";
    world.AddMono({});
    CQVRegKey slits = Key(u"\\Config\\Slits");
    WriteRegistryDword(slits.Get(), u"dwTotalSlits", 6);
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    std::u16string expected;
    for (char16_t c : world.Object(mono.get()).Driver()->DatabaseFolder()) {
        if (c != u'\\') expected += c;
        else if (!expected.empty() && expected.back() != u'\\') expected += u"\\\\";
    }
    expected += u"\\\\qvAllSlits.ini";
    Variant spec;
    ASSERT_EQ(mono->GetDeviceConfigProperty(qvDevConfigSlitDBFileSpec, spec.put()), S_OK);
    std::u16string kept;
    ASSERT_EQ(spec.toText(&kept), S_OK);
    EXPECT_EQ(os::utf16ToUtf8(kept), os::utf16ToUtf8(expected));
    size_t told = 0;
    for (const auto& asked : Warnings())
        if (asked.text == u"Failed in loading slit information from " + expected + u".") ++told;
    EXPECT_EQ(told, 1u);
}

// A slit value that is no number is as invalid as a missing one: the
// converter gets the default, not 0 or the value's leading digits, and the
// read is told once; a number with a comment after it is read.
TEST_F(MonoSettingsTest, ASlitValueThatIsNoNumberGetsItsDefaultAndOneWarning) {
    std::ofstream(world.DatabaseFolder() / "qvAllSlits.ini")
        << "[SLITDBINFO]\nMAX_INDEX=15\n[12]\nunits=1\nspu=abc\nbacklash_steps=12x\n"
           "max_slit=;7\nmin_slit=0.5 ; lower end\n";
    world.AddMono({});
    CQVRegKey slits = Key(u"\\Config\\Slits");
    WriteRegistryDword(slits.Get(), u"dwTotalSlits", 6);
    auto mono = world.Create();
    const struct {
        qvHardwareProperty property;
        double expected;
    } cases[] = {{qvpSlitStepsPerUnit, 100.0},
                 {qvpSlitBackLashAmount, 0.1},
                 {qvpSlitMaxLimit, 10.0},
                 {qvpSlitMinLimit, 0.5}};
    for (const auto& c : cases) {
        Variant value;
        Converter(mono.get())->GetHardwarePropertySlits(c.property, Front_Exit, &value);
        EXPECT_DOUBLE_EQ(Number(value), c.expected) << c.property;
    }
    size_t warnings = 0;
    for (const auto& asked : Warnings())
        if (asked.text.find(u"Failed in loading slit information") != std::u16string::npos) ++warnings;
    EXPECT_EQ(warnings, 1u);
}

// Every change of model loads its entry anew, so each bad entry chosen is
// told, even when an earlier choice gave the same text.
TEST_F(MonoSettingsTest, EachNewDatabaseIdWithABadEntryIsTold) {
    world.AddMono({});
    auto mono = world.Create();
    std::ofstream(world.DatabaseFolder() / "qvAllMonos.ini", std::ios::trunc)
        << "[MONODBINFO]\nMAX_INDEX=40\n[30]\nName=Thin\n[31]\nName=Thinner\n";
    QVHeadlessErrorPrompt().ClearLog();
    const auto told = [&](const std::u16string& start) {
        size_t count = 0;
        for (const auto& asked : Warnings()) count += asked.text.rfind(start, 0) == 0;
        return count;
    };
    const auto choose = [&](int32_t id) {
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigDBId, Variant(id), Variant(), Variant(),
                                                Variant()),
                  S_OK);
    };
    choose(20);
    choose(21);
    EXPECT_EQ(told(u"Unable to find/open ["), 2u);
    choose(30);
    choose(31);
    EXPECT_EQ(told(u"Failed in loading monochromator information from ["), 2u);
}

TEST_F(MonoSettingsTest, AMissingDatabaseIsToldOnceAndLoadStillSucceeds) {
    fs::remove(world.DatabaseFolder() / "qvAllMonos.ini");
    CQVMonoDatabase database;
    EXPECT_FALSE(database.IsDatabaseFound());
    EXPECT_EQ(Warnings().size(), 1u);
    QVHeadlessErrorPrompt().ClearLog();

    world.AddMono({});
    ComPtr<IQVMonoReqd> mono;
    ASSERT_EQ(com::createInstance(kMonoProgId, &mono), S_OK);
    com::BStr id(u"Mono1");
    mono->put_Uniqueid(id.get());
    EXPECT_EQ(mono->Load(), S_OK);
    size_t told = 0;
    for (const auto& asked : Warnings())
        if (asked.text.find(u"Unable to find/open") != std::u16string::npos) ++told;
    EXPECT_EQ(told, 1u);
}

class MonoDatabaseTest : public ::testing::Test {
protected:
    CQVMonoDatabase Read(const std::string& text) {
        const fs::path file = scratch / "qvAllMonos.ini";
        std::ofstream(file) << text;
        const std::string native = file.string();
        return CQVMonoDatabase(std::u16string(native.begin(), native.end()));
    }
    std::vector<int32_t> Controllers(CQVMonoDatabase& database, int32_t id) {
        database.SelectMonoById(id);
        std::vector<int32_t> found;
        int32_t type = 0;
        for (bool more = database.GetFirstSupportedController(&type); more;
             more = database.GetNextSupportedController(&type))
            found.push_back(type);
        return found;
    }

    devicebase_testing::DeviceWorld world;
    kestrola::testing::ScratchFolder scratch;
};

TEST_F(MonoDatabaseTest, WithoutMaxIndexNoModelIsListed) {
    auto database = Read("[MONODBINFO]\n[1]\nName=One\n");
    EXPECT_TRUE(database.IsDatabaseFound());
    int32_t id = 0;
    EXPECT_FALSE(database.GetFirstMono(&id, nullptr, nullptr, nullptr));
}

// A MAX_INDEX at the integer's top lists the file's models as any other:
// the walk goes by the sections, not up to MAX_INDEX.
TEST_F(MonoDatabaseTest, AHugeMaxIndexListsTheFilesModelsOnly) {
    auto database = Read("[MONODBINFO]\nMAX_INDEX=2147483647\n[3]\nName=Three\n[07]\nName=Seven\n"
                         "[2147483647]\nName=Last\n");
    std::vector<int32_t> ids;
    int32_t id = 0;
    for (bool more = database.GetFirstMono(&id, nullptr, nullptr, nullptr); more;
         more = database.GetNextMono(&id, nullptr, nullptr, nullptr))
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 2147483647}));
}

TEST_F(MonoDatabaseTest, TheControllerCountGovernsTheLastItem) {
    auto database = Read(
        "[MONODBINFO]\nMAX_INDEX=5\n"
        "[1]\nName=Three\nSUPPORTED_CONTROLLERS=7,21,22\nNUMBER_OF_CONTROLLERS=3\n"
        "[2]\nName=Two\nSUPPORTED_CONTROLLERS=7,21,22\nNUMBER_OF_CONTROLLERS=2\n"
        "[3]\n"
        "[5]\nName=Unsaid\nSUPPORTED_CONTROLLERS=7,21,22\n"
        "[6]\nName=Beyond\n");
    EXPECT_EQ(Controllers(database, 1), (std::vector<int32_t>{7, 21, 22}));
    EXPECT_EQ(Controllers(database, 2), (std::vector<int32_t>{7, 21}));
    EXPECT_EQ(Controllers(database, 5), (std::vector<int32_t>{7, 21}));
    std::vector<int32_t> ids;
    int32_t id = 0;
    for (bool more = database.GetFirstMono(&id, nullptr, nullptr, nullptr); more;
         more = database.GetNextMono(&id, nullptr, nullptr, nullptr))
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 5}));
}

// A controller number beyond the integer's range reads as its nearest end,
// never as a wrapped value.
TEST_F(MonoDatabaseTest, AControllerNumberBeyondTheIntegersRangeReadsAsItsEnd) {
    auto database = Read("[MONODBINFO]\nMAX_INDEX=1\n"
                         "[1]\nName=Huge\n"
                         "SUPPORTED_CONTROLLERS= 9999999999,-99999999999,2147483647,-2147483648\n"
                         "NUMBER_OF_CONTROLLERS=4\n");
    EXPECT_EQ(Controllers(database, 1),
              (std::vector<int32_t>{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
}

// A single item needs a count; an empty list answers -1; a section 0 is no
// model; the display name holds at most 255 characters.
TEST_F(MonoDatabaseTest, OneControllerNeedsItsCountAndNamesAreCutAt255) {
    auto database = Read("[MONODBINFO]\nMAX_INDEX=4\n"
                         "[0]\nName=Zero\n"
                         "[1]\nName=" + std::string(300, 'n') + "\nSUPPORTED_CONTROLLERS=21\n"
                         "[2]\nName=Counted\nSUPPORTED_CONTROLLERS=21\nNUMBER_OF_CONTROLLERS=1\n"
                         "[3]\nName=Empty\n");
    EXPECT_TRUE(Controllers(database, 1).empty());
    EXPECT_EQ(Controllers(database, 2), (std::vector<int32_t>{21}));
    database.SelectMono(u"Empty");
    int32_t type = 0;
    EXPECT_FALSE(database.GetFirstSupportedController(&type));
    EXPECT_EQ(type, -1);
    database.SelectMono(u"Nobody");
    EXPECT_FALSE(database.GetFirstSupportedController(&type));
    EXPECT_EQ(database.GetMonoName(1), std::u16string(255, u'n'));
    EXPECT_EQ(database.GetMonoName(0), u"");
    std::vector<int32_t> ids;
    int32_t id = 0;
    for (bool more = database.GetFirstMono(&id, nullptr, nullptr, nullptr); more;
         more = database.GetNextMono(&id, nullptr, nullptr, nullptr))
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(database.GetNextMono(&id, nullptr, nullptr, nullptr)) << "past the end";
}

// The alternative name is shown only in the installations of application
// type 1 (the configuration browser's answer), and only when it has a text;
// without a browser to ask, the name stays.
TEST_F(MonoDatabaseTest, TheBenchelNameIsShownForApplicationTypeOne) {
    EXPECT_EQ(Read("[MONODBINFO]\nMAX_INDEX=1\n[1]\nName=Plain\nBenchelName=Bench\n").GetMonoName(1),
              u"Plain")
        << "no browser";
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    struct Revoke {
        ~Revoke() {
            com::ClassRegistry::instance().revokeClass(
                QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);
        }
    } revoke;
    const std::string file = "[MONODBINFO]\nMAX_INDEX=2\n"
                             "[1]\nName=Plain\nBenchelName=Bench\n"
                             "[2]\nName=Only\nBenchelName=\n";
    const std::u16string key =
        std::u16string(u"Software\\Tarvek Ulmen\\SystemConfigurations\\GlobalSystemProperties");
    const struct {
        std::optional<uint32_t> type;
        const char16_t* first;
    } cases[] = {{std::nullopt, u"Bench"}, {1u, u"Bench"}, {2u, u"Plain"}};
    for (const auto& c : cases) {
        if (c.type)
            os::regSetDword(HKEY_LOCAL_MACHINE, key.c_str(), u"dwInitBMPID", *c.type);
        auto database = Read(file);
        EXPECT_EQ(database.GetMonoName(1), c.first) << (c.type ? *c.type : 0);
        EXPECT_EQ(database.GetMonoName(2), u"Only");
    }
}

// The child of a double monochromator lies above 0 and below MAX_INDEX and
// has an entry; the USB product id needs the section only.
TEST_F(MonoDatabaseTest, AChildMonoAndAUsbProductIdAreReadFromTheFile) {
    auto database = Read("[MONODBINFO]\nMAX_INDEX=6\n"
                         "[1]\nName=Parent\nCHILD_MONO=2\nUSB_PRODUCT_ID=4660\n"
                         "[2]\nName=Child\nProduct_Line=Line\nDescription=Second half\n"
                         "[3]\nName=AtMax\nCHILD_MONO=6\n"
                         "[4]\nName=Zero\nCHILD_MONO=0\n"
                         "[7]\nName=Beyond\nCHILD_MONO=2\nUSB_PRODUCT_ID=1\n");
    std::u16string name, line, description;
    int32_t child = 0;
    ASSERT_TRUE(database.GetChildMono(1, &name, &line, &description, &child));
    EXPECT_EQ(child, 2);
    EXPECT_EQ(name, u"Child");
    EXPECT_EQ(line, u"Line");
    EXPECT_EQ(description, u"Second half");
    for (int32_t refused : {2, 3, 4, 7, 8})
        EXPECT_FALSE(database.GetChildMono(refused, &name, &line, &description, &child)) << refused;
    int32_t product = 0;
    ASSERT_TRUE(database.GetUsbProductId(1, &product));
    EXPECT_EQ(product, 4660);
    ASSERT_TRUE(database.GetUsbProductId(2, &product));
    EXPECT_EQ(product, -1);
    EXPECT_FALSE(database.GetUsbProductId(7, &product));
    EXPECT_FALSE(database.GetUsbProductId(9, &product));
}

}  // namespace

namespace {

// A manual slit is answered from its stored width and speed with no
// command; a motorised slit already at its width, a fixed lateral mirror
// and a missing one are not moved; an open shutter is opened again.
TEST_F(MonoSettingsTest, ManualSlitsFixedMirrorsAndRepeatedMovesSendOnlyWhatIsNeeded) {
    world.AddMono({});
    {
        auto mono = world.Create();
        const auto set = [&](int32_t property, const Variant& value) {
            ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                    value, Variant(), Variant(), Variant()),
                      S_OK);
        };
        set(qvDevConfigMonoSlitInstFEn, Variant(int32_t{1}));
        set(qvDevConfigMonoSlitTypeFEn, Variant(int32_t{2}));  // "Manual 2 mm"
        set(qvDevConfigMonoSlitInstFEx, Variant(int32_t{1}));
        set(qvDevConfigMonoMirrorInstEn, Variant(false));
        set(qvDevConfigMonoMirrorInstEx, Variant(true));
        set(qvDevConfigMonoMirrorTypeEx, Variant(int32_t{1}));  // fixed lateral
        ASSERT_EQ(mono->Save(), S_OK);
        mono->Uninitialize();
    }
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    world.Controller().ClearRecord();

    double width = -1.0;
    ASSERT_EQ(mono->MovetoSlitWidth(Front_Entrance, 1.5), S_OK);
    ASSERT_EQ(mono->GetCurrentSlitWidth(Front_Entrance, &width), S_OK);
    EXPECT_DOUBLE_EQ(width, 1.5);
    ASSERT_EQ(mono->put_SlitMotorSpeed(Front_Entrance, 250.0), S_OK);
    double speed = 0.0;
    ASSERT_EQ(mono->get_SlitMotorSpeed(Front_Entrance, &speed), S_OK);
    EXPECT_DOUBLE_EQ(speed, 250.0);
    ASSERT_EQ(mono->CalibrateSlitWidth(Front_Entrance), S_OK);
    ASSERT_EQ(mono->GetCurrentSlitWidth(Front_Entrance, &width), S_OK);
    EXPECT_DOUBLE_EQ(width, 0.0);
    for (const auto command : {qv_std_slit_move_abs_position, qv_std_slit_read_position,
                               qv_std_slit_set_speed, qv_std_slit_read_speed, qv_std_slit_calibrate})
        EXPECT_EQ(world.CountOf(command), 0u) << command;

    ASSERT_EQ(mono->MovetoSlitWidth(Front_Exit, 3.0), S_OK);
    ASSERT_EQ(mono->MovetoSlitWidth(Front_Exit, 3.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_slit_move_abs_position), 1u);
    EXPECT_DOUBLE_EQ(world.Persona().Slit(Front_Exit), 3.0);

    MirrorLocation at = EntranceMirror;
    ASSERT_EQ(mono->GetCurrentMirrorPosition(ExitMirror, &at), S_OK);
    EXPECT_EQ(at, Side);
    ASSERT_EQ(mono->GetCurrentMirrorPosition(EntranceMirror, &at), S_OK);
    EXPECT_EQ(at, Front);
    ASSERT_EQ(mono->MovetoMirrorPosition(ExitMirror, Front), S_OK);
    ASSERT_EQ(mono->MovetoMirrorPosition(EntranceMirror, Side), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 0u);
    EXPECT_EQ(world.CountOf(qv_std_acc_get_mirror_position), 0u);

    ASSERT_EQ(mono->OpenShutter(), S_OK);
    ASSERT_EQ(mono->OpenShutter(), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_shutter_open), 2u);
    mono->Uninitialize();
}

// A mirror move the controller refuses fails, and leaves the mirror known
// where it is: the same move asked again is sent again, not taken as done.
TEST_F(MonoSettingsTest, AMirrorMoveThatFailsIsSentAgainNextTime) {
    world.AddMono({});
    {
        auto mono = world.Create();
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigMonoMirrorInstEx, Variant(true),
                                                Variant(), Variant(), Variant()),
                  S_OK);
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigMonoMirrorTypeEx,
                                                Variant(int32_t{2}), Variant(), Variant(),
                                                Variant()),
                  S_OK);  // controllable
        ASSERT_EQ(mono->Save(), S_OK);
        mono->Uninitialize();
    }
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    int refusals = 1;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command == qv_std_acc_mirror_move && refusals > 0) {
            --refusals;
            return E_FAIL;
        }
        return world.Persona().Handle(command, inputs, outputs);
    });
    world.Controller().ClearRecord();
    EXPECT_TRUE(FAILED(mono->MovetoMirrorPosition(ExitMirror, Side)));
    EXPECT_EQ(world.Persona().Mirror(1), int32_t{Front});
    ASSERT_EQ(mono->MovetoMirrorPosition(ExitMirror, Side), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 2u);
    EXPECT_EQ(world.Persona().Mirror(1), int32_t{Side});
    ASSERT_EQ(mono->MovetoMirrorPosition(ExitMirror, Side), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_acc_mirror_move), 2u) << "already there";
    mono->Uninitialize();
}

// A slit move the controller refuses fails under the move's name and keeps
// the slit's last width: the same move asked again is sent again. A refused
// shutter move fails under its own name too.
TEST_F(MonoSettingsTest, ARefusedSlitOrShutterMoveFailsUnderItsNameAndASlitMoveIsSentAgain) {
    world.AddMono({});
    {
        auto mono = world.Create();
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigMonoSlitInstFEx, Variant(int32_t{1}),
                                                Variant(), Variant(), Variant()),
                  S_OK);
        ASSERT_EQ(mono->Save(), S_OK);
        mono->Uninitialize();
    }
    auto mono = world.Create();
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    int refusals = 1;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        const bool refused = command == qv_std_slit_move_abs_position ||
                             command == qv_std_acc_shutter_close;
        if (refused && refusals > 0) {
            --refusals;
            return E_FAIL;
        }
        return world.Persona().Handle(command, inputs, outputs);
    });
    const auto description = [] {
        com::ComPtr<com::IErrorInfo> record;
        if (com::GetErrorInfo(0, record.put()) != S_OK) return std::u16string();
        com::BStr text;
        record->GetDescription(text.put());
        return std::u16string(text.view());
    };
    world.Controller().ClearRecord();
    EXPECT_TRUE(FAILED(mono->MovetoSlitWidth(Front_Exit, 3.0)));
    EXPECT_NE(description().find(u"CMonoWork::SlitMovetoPosition"), std::u16string::npos);
    ASSERT_EQ(mono->MovetoSlitWidth(Front_Exit, 3.0), S_OK);
    EXPECT_EQ(world.CountOf(qv_std_slit_move_abs_position), 2u);
    EXPECT_DOUBLE_EQ(world.Persona().Slit(Front_Exit), 3.0);

    refusals = 1;
    EXPECT_TRUE(FAILED(mono->CloseShutter()));
    EXPECT_NE(description().find(u"CMonoWork::ShutterClose"), std::u16string::npos);
    mono->Uninitialize();
}

// The width the controller reads is given to four decimals whatever its
// size; a reply too wide for a short text is not cut to another number.
TEST_F(MonoSettingsTest, ASlitWidthReadIsRoundedToFourDecimalsWhateverItsSize) {
    auto mono = WithFrontExitSlit();
    double reply = 0.0;
    world.Controller().SetHandler([&](qvStdCmdSet command, const devicebase_testing::Values& inputs,
                                      devicebase_testing::Values& outputs) -> HRESULT {
        if (command != qv_std_slit_read_position)
            return world.Persona().Handle(command, inputs, outputs);
        outputs[qv_pid_slit_position] = Variant(reply);
        return S_OK;
    });
    // A reply that is no width (not a number, infinite) fails and leaves the
    // caller's value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double reply, shown;
        bool ok;
    } cases[] = {{1.23456789, 1.2346, true},  {-0.00004, -0.0, true},
                 {2.5e70, 2.5e70, true},      {-7.25e200, -7.25e200, true},
                 {nan, 9.0, false},           {inf, 9.0, false},
                 {-inf, 9.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply = c.reply;
        double width = 9.0;
        EXPECT_EQ(SUCCEEDED(mono->GetCurrentSlitWidth(Front_Exit, &width)), c.ok);
        EXPECT_DOUBLE_EQ(width, c.shown);
    }
    mono->Uninitialize();
}

// A width that is not a number is refused: no slit is moved and the last
// width stays.
TEST_F(MonoSettingsTest, ASlitWidthThatIsNotANumberMovesNoSlit) {
    auto mono = WithFrontExitSlit();
    ASSERT_EQ(mono->MovetoSlitWidth(Front_Exit, 1.25), S_OK);
    world.Controller().ClearRecord();
    EXPECT_TRUE(FAILED(mono->MovetoSlitWidth(Front_Exit, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(world.CountOf(qv_std_slit_move_abs_position), 0u);
    EXPECT_DOUBLE_EQ(world.Persona().Slit(Front_Exit), 1.25);
    mono->Uninitialize();
}

}  // namespace

namespace {

// A new database id reads the model's entry at once and names the device
// after the model.
TEST_F(MonoSettingsTest, ANewDatabaseIdRenamesTheDeviceAfterItsModel) {
    world.AddMono({});
    auto mono = world.Create();
    const auto name = [&] {
        com::BSTR text = nullptr;
        EXPECT_EQ(mono->get_Name(&text), S_OK);
        std::u16string value = text ? std::u16string(com::bstrView(text)) : u"";
        com::SysFreeString(text);
        return value;
    };
    EXPECT_EQ(name(), u"Mono1");
    ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigDBId, Variant(int32_t{73}), Variant(),
                                            Variant(), Variant()),
              S_OK);
    EXPECT_EQ(name(), u"Double Additive Stage 1");
    Variant model;
    ASSERT_EQ(mono->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(172), model.put()),
              S_OK);
    ASSERT_EQ(model.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(com::bstrView(model.bstrVal)), u"Double Additive Stage 1");
}

}  // namespace

namespace {

// The database folder read while none is kept is rebuilt from the
// defaults; the test parameters come from the model's entry and a client's
// value does not replace them.
TEST_F(MonoSettingsTest, AnEmptyDatabaseFolderIsRebuiltAndTestParametersStayTheModels) {
    world.AddMono({});
    auto mono = world.Create();
    const auto set = [&](int32_t property, Variant value) {
        ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                value, Variant(), Variant(), Variant()),
                  S_OK);
    };
    const auto get = [&](int32_t property) {
        Variant value;
        EXPECT_EQ(mono->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                value.put()),
                  S_OK);
        return value;
    };
    const auto text = [](const Variant& value) {
        return value.vt == VT_BSTR ? std::u16string(com::bstrView(value.bstrVal)) : u"<not text>";
    };
    const std::u16string folder = text(get(qvDevConfigMonoDBFilePath));
    ASSERT_FALSE(folder.empty());
    set(qvDevConfigMonoDBFilePath, Variant(u"/elsewhere"));
    EXPECT_EQ(text(get(qvDevConfigMonoDBFilePath)), u"/elsewhere");
    set(qvDevConfigMonoDBFilePath, Variant(u""));
    EXPECT_EQ(text(get(qvDevConfigMonoDBFilePath)), folder);

    for (const int32_t index : {0, 11}) {
        SCOPED_TRACE(index);
        const int32_t property = qvDevConfigMonoTestLinearitySpec + index;
        const double model = Number(get(property));
        set(property, Variant(model + 5.0));
        const Variant after = get(property);
        EXPECT_EQ(after.vt, VT_R8);
        EXPECT_DOUBLE_EQ(Number(after), model);
    }
}

}  // namespace

namespace {

// A slit's installed value reads back as it was set; whether the slit
// exists reads 1 for any value but 0.
TEST_F(MonoSettingsTest, ASlitsInstalledValueReadsBackAsSetAndItsExistenceAsOneOrZero) {
    world.AddMono({});
    auto mono = world.Create();
    for (const int32_t installed : {2, -1, 1, 0}) {
        SCOPED_TRACE(installed);
        ASSERT_EQ(mono->SetDeviceConfigProperty(qvDevConfigMonoSlitInstSEx, Variant(installed),
                                                Variant(), Variant(), Variant()),
                  S_OK);
        Variant value, exists;
        ASSERT_EQ(mono->GetDeviceConfigProperty(qvDevConfigMonoSlitInstSEx, value.put()), S_OK);
        ASSERT_EQ(mono->GetDeviceConfigProperty(qvDevConfigMonoSlitExistSEx, exists.put()), S_OK);
        EXPECT_EQ(value.vt, VT_I4);
        EXPECT_EQ(value.lVal, installed);
        EXPECT_EQ(exists.vt, VT_I4);
        EXPECT_EQ(exists.lVal, installed != 0 ? 1 : 0);
    }
}

}  // namespace

namespace {

// What the registry lacks takes its default: density 1200 (also for a text
// that is no finite number), blaze "Unknown", description "Default grating",
// offset 0 and software offsets off, even when they were on before the load.
TEST_F(MonoSettingsTest, MissingGratingValuesTakeTheirDefaults) {
    world.AddMono({});
    WriteRegistryDword(Key(u"\\Config\\Gratings").Get(), u"dwTurretInst", 0);
    {
        CQVRegKey first = Key(u"\\Config\\Gratings\\1");
        WriteRegistryWideText(first.Get(), u"szDensity", u"600");
        WriteRegistryWideText(first.Get(), u"szBlaze", u"500 nm");
        WriteRegistryWideText(first.Get(), u"szDescription", u"Visible");
        WriteRegistryWideText(first.Get(), u"szSoftwareStepOffset", u" 42 steps");
    }
    WriteRegistryWideText(Key(u"\\Config\\Gratings\\2").Get(), u"szDensity", u"nan");
    auto mono = world.Create();
    CGratings& table = *world.Object(mono.get()).Driver()->Gratings();
    ASSERT_EQ(table.GetCount(), 3);
    const double densities[] = {600.0, 1200.0, 1200.0};
    const char16_t* blazes[] = {u"500 nm", u"Unknown", u"Unknown"};
    const char16_t* descriptions[] = {u"Visible", u"Default grating", u"Default grating"};
    const int32_t offsets[] = {42, 0, 0};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(table.GetDensity(i), densities[i]);
        EXPECT_EQ(table.GetBlaze(i), blazes[i]);
        EXPECT_EQ(table.GetDescription(i), descriptions[i]);
        EXPECT_EQ(table.GetStepOffset(i), offsets[i]);
    }
    EXPECT_EQ(table.GetTurretInstalled(), 0);
    table.SetUseSoftwareOffsets(1);
    table.SetTurretInstalled(1);
    os::regDeleteValue(Key(u"\\Config\\Gratings").Get(), u"dwUseSoftwareOffsets");
    ASSERT_EQ(table.LoadGratings(Key(u"\\Config").Get()), S_OK);
    EXPECT_EQ(table.GetUseSoftwareOffsets(), 0);
    EXPECT_EQ(table.GetTurretInstalled(), 0);
}

// A step offset is read as far as its digits go; one past the 32-bit range
// stands at the bound instead of wrapping to a small offset.
TEST_F(MonoSettingsTest, AGratingStepOffsetPastTheIntegerRangeStandsAtItsBound) {
    world.AddMono({});
    const struct {
        const char16_t* text;
        int32_t offset;
    } cases[] = {{u" -17 steps", -17},
                 {u"4294967338", INT32_MAX},
                 {u"-4294967338", INT32_MIN},
                 {u"x12", 0}};
    auto mono = world.Create();
    CGratings& table = *world.Object(mono.get()).Driver()->Gratings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        WriteRegistryWideText(Key(u"\\Config\\Gratings\\1").Get(), u"szSoftwareStepOffset",
                              c.text);
        ASSERT_EQ(table.LoadGratings(Key(u"\\Config").Get()), S_OK);
        EXPECT_EQ(table.GetStepOffset(0), c.offset);
    }
}

// A component key without "Gratings" leaves the table as it was.
TEST_F(MonoSettingsTest, AConfigWithoutGratingsLeavesTheTableAlone) {
    world.AddMono({});
    auto mono = world.Create();
    CGratings& table = *world.Object(mono.get()).Driver()->Gratings();
    table.SetDensity(0, 450.0);
    table.SetUseSoftwareOffsets(1);
    ASSERT_EQ(table.LoadGratings(Key(u"\\Elsewhere").Get()), S_OK);
    EXPECT_DOUBLE_EQ(table.GetDensity(0), 450.0);
    EXPECT_EQ(table.GetUseSoftwareOffsets(), 1);
}

}  // namespace

namespace {

// Boolean properties store the driver's own true (-1 or 1) and read back
// through the operations that use them; a filter-wheel index past the six
// wheels is ignored and the installed flag goes to the index kept.
// Each of the driver's own properties reads back in its own type: flags set
// as true, as VARIANT_TRUE or as a client's plain 1 are stored -1 (mirrors,
// wheel) or 1 (software offsets), numbers and texts as given, and an empty
// slit database specification keeps the one stored.
TEST_F(MonoSettingsTest, EachPropertyReadsBackInItsTypeAsItWasSet) {
    world.AddMono({});
    auto mono = world.Create();
    const auto get = [&](int32_t property) {
        Variant value;
        EXPECT_EQ(mono->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                value.put()),
                  S_OK)
            << property;
        return value;
    };
    const auto text = [](const Variant& value) {
        return value.vt == VT_BSTR ? std::u16string(com::bstrView(value.bstrVal)) : u"<not text>";
    };
    const struct {
        int32_t property;
        Variant set;
        VARTYPE type;
        Variant expected;
    } cases[] = {
        {qvDevConfigMonoMirrorInstEn, Variant(false), VT_I4, Variant(int32_t{0})},
        {qvDevConfigMonoMirrorInstEn, Variant(int32_t{1}), VT_I4, Variant(int32_t{-1})},
        {qvDevConfigMonoMirrorInstEx, Variant(int32_t{0}), VT_I4, Variant(int32_t{0})},
        {qvDevConfigMonoMirrorInstEx, Variant(true), VT_I4, Variant(int32_t{-1})},
        {qvDevConfigMonoMirrorTypeEn, Variant(int32_t{2}), VT_I4, Variant(int32_t{2})},
        {qvDevConfigMonoMirrorTypeEx, Variant(u"3"), VT_I4, Variant(int32_t{3})},
        {209, Variant(int32_t{4}), VT_I4, Variant(int32_t{4})},
        {210, Variant(int32_t{3}), VT_I4, Variant(int32_t{3})},
        {qvDevConfigNumberOfGratings, Variant(int32_t{2}), VT_I4, Variant(int32_t{2})},
        {qvDevConfigGrating1SWStepOffset, Variant(int32_t{-250}), VT_I4, Variant(int32_t{-250})},
        {qvDevConfigGrating3SWStepOffset, Variant(17.0), VT_I4, Variant(int32_t{17})},
        {65, Variant(int32_t{1}), VT_I4, Variant(int32_t{1})},
        {65, Variant(false), VT_I4, Variant(int32_t{0})},
        {65, Variant(true), VT_I4, Variant(int32_t{1})},
        {qvDevConfigMonoTurretInst, Variant(int32_t{1}), VT_I4, Variant(int32_t{1})},
        {qvDevConfigMonoDBFileSpec, Variant(u"mono7.ini"), VT_BSTR, Variant(u"mono7.ini")},
        {qvDevConfigSlitDBFileSpec, Variant(u"slits7.ini"), VT_BSTR, Variant(u"slits7.ini")},
        {qvDevConfigSlitDBFileSpec, Variant(u""), VT_BSTR, Variant(u"slits7.ini")},
        {qvDevConfigIndexedFWInst, Variant(int32_t{1}), VT_BOOL, Variant(true)},
        {117, Variant(u"514.5"), VT_R8, Variant(514.5)},
        {178, Variant(int32_t{600}), VT_R8, Variant(600.0)},
        {177, Variant(int32_t{1}), VT_I4, Variant(int32_t{1})},
        {208, Variant(u"PARENT-ID"), VT_BSTR, Variant(u"PARENT-ID")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(c.property),
                                                c.set, Variant(), Variant(), Variant()),
                  S_OK);
        const Variant value = get(c.property);
        ASSERT_EQ(value.vt, c.type);
        if (c.type == VT_BSTR)
            EXPECT_EQ(text(value), text(c.expected));
        else if (c.type == VT_BOOL)
            EXPECT_EQ(value.boolVal, c.expected.boolVal);
        else
            EXPECT_DOUBLE_EQ(Number(value), Number(c.expected));
    }
    // Read-only values of the model keep their types.
    for (const auto& [property, type] :
         {std::pair<int32_t, VARTYPE>{qvDevConfigMonoMirrorExistEn, VT_I4},
          {qvDevConfigMonoMirrorExistEx, VT_I4}, {qvDevConfigMonoTestLinearitySpec + 12, VT_R8},
          {qvDevConfigMonoTestLinearitySpec + 13, VT_I4}, {172, VT_BSTR}})
        EXPECT_EQ(get(property).vt, type) << property;
}

TEST_F(MonoSettingsTest, ConfigurationFlagsAreStoredAsTheDriverReadsThem) {
    world.AddMono({});
    auto mono = world.Create();
    const auto set = [&](int32_t property, Variant value) {
        ASSERT_EQ(mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property), value,
                                                Variant(), Variant(), Variant()),
                  S_OK);
    };
    const auto get = [&](int32_t property) {
        Variant value;
        EXPECT_EQ(mono->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(property),
                                                value.put()),
                  S_OK);
        return value;
    };
    set(qvDevConfigMonoShutterInstFEn, Variant(true));
    VariantBool installed;
    ASSERT_EQ(mono->IsSubItemInstalled(Front_Shutter, &installed), S_OK);
    EXPECT_NE(installed.value, VARIANT_FALSE);

    set(177, Variant(true));
    const Variant fixed = get(177);
    EXPECT_EQ(fixed.vt, VT_I4);
    EXPECT_EQ(fixed.lVal, 1);
    VariantBool isFixed;
    ASSERT_EQ(mono->IsFixedPosition(&isFixed), S_OK);
    EXPECT_EQ(isFixed.value, VARIANT_TRUE);
    // Without a place for the answer nothing is written, and the call succeeds.
    EXPECT_EQ(mono->IsFixedPosition(nullptr), S_OK);
    EXPECT_EQ(mono->GetFixedPosition(nullptr), S_OK);

    set(qvDevConfigFWCurrentIndex, Variant(int32_t{2}));
    set(qvDevConfigFWCurrentIndex, Variant(int32_t{6}));
    EXPECT_EQ(get(qvDevConfigFWCurrentIndex).lVal, 2);
    set(qvDevConfigIndexedFWInst, Variant(true));
    const Variant wheel = get(qvDevConfigIndexedFWInst);
    EXPECT_EQ(wheel.vt, VT_BOOL);
    EXPECT_NE(wheel.boolVal, VARIANT_FALSE);
    set(qvDevConfigFWCurrentIndex, Variant(int32_t{3}));
    EXPECT_EQ(get(qvDevConfigIndexedFWInst).boolVal, VARIANT_FALSE);
}

}  // namespace

namespace {

// A table owner with nothing behind it: the mirrors need only its log and name.
class BareTableOwner final : public IMonoTableOwner {
public:
    std::u16string TableDeviceName() const override { return u"Mono1"; }
    IQVConverter* TableConverter() override { return nullptr; }
    void MarkEntryInvalid() override {}
    std::u16string DatabaseFolder() const override { return {}; }
    void WarnOncePerLoad(const std::u16string&) override {}
    CQVLogger& TableLog() override { return log; }
    CQVLogger log;
};

// The mirror table from the registry and the database entry: unknown types
// and locations fall back, a fixed lateral mirror that is installed sits at
// the side, and a saved installed flag is 0 or 1.
// A mirror that is not installed or is fixed lateral stands at the side; the
// light-path check compares that with the port asked and knows two mirrors.
TEST_F(MonoSettingsTest, TheLightPathCheckPutsAbsentAndFixedLateralMirrorsAtTheSide) {
    world.AddMono({});
    CQVRegKey mirrors = Key(u"\\Config\\Mirrors");
    WriteRegistryDword(mirrors.Get(), u"dwMirrorEntrInst", 0);
    WriteRegistryDword(mirrors.Get(), u"dwMirrorExitInst", 1);
    WriteRegistryDword(mirrors.Get(), u"dwMirrorExitType", MirrorTypeFixedLateral);
    auto mono = world.Create();
    CMonoWork* driver = world.Object(mono.get()).Driver();
    const struct {
        int32_t position, mirror;
        VARIANT_BOOL expected;
    } cases[] = {{Side, 0, VARIANT_TRUE},   {Front, 0, VARIANT_FALSE}, {Side, 1, VARIANT_TRUE},
                 {Front, 1, VARIANT_FALSE}, {Side, 2, VARIANT_FALSE},  {Side, -1, VARIANT_FALSE}};
    for (const auto& c : cases) {
        VARIANT_BOOL ok = 7;
        ASSERT_EQ(driver->CheckLightPath(c.position, c.mirror, &ok), S_OK);
        EXPECT_EQ(ok, c.expected) << c.position << " " << c.mirror;
    }
    EXPECT_EQ(driver->CheckLightPath(Side, 0, nullptr), E_POINTER);
}

TEST_F(MonoSettingsTest, TheMirrorTableReadsItsKeysAndTheDatabaseEntry) {
    BareTableOwner owner;
    CQVRegKey config = Key(u"\\Config");
    CMirrors untouched(owner);
    ASSERT_EQ(untouched.LoadMirrors(config.Get()), S_OK);  // no "Mirrors" key
    EXPECT_EQ(untouched.IsInstalled(0), 1);
    EXPECT_EQ(untouched.GetDefaultLocation(1), Front);
    EXPECT_EQ(untouched.GetMirrorPosition(0), -1);
    EXPECT_EQ(untouched.GetMirrorType(2), 0);
    EXPECT_EQ(untouched.GetDefaultLocation(2), Front);

    CMirrors database(owner);
    database.AddDatabaseMirror(u"1,1");
    database.SetDatabaseDefaultLocation(u"1,3");
    database.AddDatabaseMirror(u"2,3");   // no mirror 3
    database.AddDatabaseMirror(u"2");     // no comma
    EXPECT_EQ(database.IsDeclared(0), 1);
    EXPECT_EQ(database.IsDeclared(1), 0);
    EXPECT_EQ(database.GetMirrorType(0), MirrorTypeFixedLateral);
    EXPECT_EQ(database.GetDefaultLocation(0), Front);  // the location number less one
    EXPECT_EQ(database.GetMirrorPosition(0), -1);      // no position rule from the database

    CQVRegKey mirrors = Key(u"\\Config\\Mirrors");
    WriteRegistryDword(mirrors.Get(), u"dwMirrorEntrType", 1);
    WriteRegistryDword(mirrors.Get(), u"dwMirrorExitType", 5);
    WriteRegistryDword(mirrors.Get(), u"dwMirrorEntrDefaultLoc", 7);
    WriteRegistryDword(mirrors.Get(), u"dwMirrorExitDefaultLoc", 3);
    WriteRegistryDword(mirrors.Get(), u"dwMirrorExitInst", 5);
    CMirrors table(owner);
    ASSERT_EQ(table.LoadMirrors(config.Get()), S_OK);
    EXPECT_EQ(table.GetMirrorType(0), MirrorTypeFixedLateral);
    EXPECT_EQ(table.GetMirrorType(1), MirrorTypeControllable);
    EXPECT_EQ(table.GetDefaultLocation(0), Front);
    EXPECT_EQ(table.GetDefaultLocation(1), Side);
    EXPECT_EQ(table.GetMirrorPosition(0), Side);
    EXPECT_EQ(table.GetMirrorPosition(1), Front);
    ASSERT_EQ(table.SaveMirrors(config.Get()), S_OK);
    EXPECT_EQ(table.IsInstalled(1), 1);
    EXPECT_EQ(QueryRegistryDword(mirrors.Get(), u"dwMirrorExitInst").value_or(0), 1u);
    EXPECT_EQ(QueryRegistryDword(mirrors.Get(), u"dwTotalMirrors").value_or(0), 2u);
    EXPECT_EQ(QueryRegistryDword(mirrors.Get(), u"dwMirrorExitType").value_or(0),
              static_cast<uint32_t>(MirrorTypeControllable));
}

}  // namespace

namespace {

// The stored last wavelength is the prompt's starting value; a monochromator
// whose wavelength was never known (no move, no reading) leaves it as it
// stands when it is uninitialised.
TEST_F(MonoSettingsTest, AnUnknownWavelengthLeavesTheStoredLastValue) {
    world.AddMono({});
    WriteRegistryWideText(Key(u"\\Config\\State").Get(), u"szLastValue", u"612.50");
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    EXPECT_DOUBLE_EQ(world.Object(mono.get()).Driver()->LastSavedWavelength(), 612.5);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    ASSERT_EQ(mono->Uninitialize(), S_OK);
    EXPECT_EQ(QueryRegistryWideText(Key(u"\\Config\\State").Get(), u"szLastValue"), u"612.50");
}

}  // namespace

namespace {

// The database folder is the configured root followed by the monochromator
// database's sub-folder, a root's closing separators not doubled; without a
// root, the install tree's.
TEST_F(MonoSettingsTest, TheDatabaseFolderFollowsTheConfiguredRoot) {
    const std::u16string sub = u"\\Common\\QV Components\\Monos\\QVMono";
    const struct {
        std::optional<std::u16string> root;
        std::u16string folder;
    } cases[] = {{u"D:\\Lab", u"D:\\Lab" + sub},
                 {u"D:\\Lab\\", u"D:\\Lab" + sub},
                 {u"", std::u16string(kMonoDefaultRoot) + sub},
                 {std::nullopt, std::u16string(kMonoDefaultRoot) + sub}};
    const auto before =
        os::regGetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir");
    for (const auto& c : cases) {
        SCOPED_TRACE(os::utf16ToUtf8(c.root.value_or(u"<none>")));
        CQVRegKey maker;
        ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", maker.Put()),
                  ERROR_SUCCESS);
        if (c.root)
            WriteRegistryWideText(maker.Get(), u"szPellwinRootDir", *c.root);
        else
            os::regDeleteValue(maker.Get(), u"szPellwinRootDir");
        EXPECT_EQ(CMonoWork::MakeFullMonoDBFilePath(), c.folder);
        if (before)
            WriteRegistryWideText(maker.Get(), u"szPellwinRootDir", *before);
        else
            os::regDeleteValue(maker.Get(), u"szPellwinRootDir");
    }
}

}  // namespace

namespace {

// The working units live in the component's Units key under the converter's
// names: a save writes both, a load reads them back, a name the converter
// cannot read changes nothing, a key without values gives the defaults, and a missing Units key or
// component key answers E_FAIL without raising (no Units key also empties
// the database location).
TEST_F(MonoSettingsTest, TheWorkingUnitsAreKeptUnderTheConvertersNamesInTheUnitsKey) {
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    const auto name = [&](qvUnits units) {
        com::BSTR text = nullptr;
        EXPECT_EQ(Converter(mono.get())->GetStringFromUnits(units, &text), S_OK);
        std::u16string out(text ? com::bstrView(text) : std::u16string_view());
        com::SysFreeString(text);
        return out;
    };
    const auto units = [&](CMonoWork& d, qvUnitsType type) {
        int32_t value = -1;
        d.CQVDevice::GetDefaultUnits(type, &value, nullptr);
        return value;
    };
    ASSERT_EQ(driver.SetDefaultUnits(qvutWavelength, qvuWavenumbers), S_OK);
    ASSERT_EQ(driver.SetDefaultUnits(qvutSlitWidth, qvuMicrons), S_OK);
    ASSERT_EQ(driver.SaveDefaultWorkingUnits(), S_OK);
    EXPECT_EQ(QueryRegistryWideText(Key(u"\\Units").Get(), u"szQVWavelengthUnitsDefault"),
              name(qvuWavenumbers));
    EXPECT_EQ(QueryRegistryWideText(Key(u"\\Units").Get(), u"szQVSlitUnitsDefault"),
              name(qvuMicrons));
    {
        auto again = world.Create();
        ASSERT_TRUE(again);
        CMonoWork& loaded = *world.Object(again.get()).Driver();
        EXPECT_EQ(units(loaded, qvutWavelength), qvuWavenumbers);
        EXPECT_EQ(units(loaded, qvutSlitWidth), qvuMicrons);
        again->Uninitialize();
    }

    // A name the converter cannot read gives no units, which the device
    // refuses: the units stay as they were.
    WriteRegistryWideText(Key(u"\\Units").Get(), u"szQVWavelengthUnitsDefault", u"furlongs");
    ASSERT_EQ(driver.LoadDefaultWorkingUnits(), S_OK);
    EXPECT_EQ(units(driver, qvutWavelength), qvuWavenumbers);

    for (const char16_t* value : {u"szQVWavelengthUnitsDefault", u"szQVSlitUnitsDefault"})
        ASSERT_EQ(os::regDeleteValue(Key(u"\\Units").Get(), value), ERROR_SUCCESS);
    ASSERT_EQ(driver.LoadDefaultWorkingUnits(), S_OK);
    EXPECT_EQ(units(driver, qvutWavelength), qvuNanometers);
    EXPECT_EQ(units(driver, qvutSlitWidth), qvuMillimeters);

    ASSERT_FALSE(driver.DatabaseFolder().empty());
    ASSERT_EQ(os::regDeleteTree(HKEY_LOCAL_MACHINE, (world.KeyPath(u"Mono1") + u"\\Units").c_str()),
              ERROR_SUCCESS);
    ASSERT_FALSE(KeyExists(u"\\Units"));
    EXPECT_EQ(driver.LoadDefaultWorkingUnits(), E_FAIL);
    EXPECT_TRUE(driver.DatabaseFolder().empty());

    ASSERT_EQ(os::regDeleteTree(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str()),
              ERROR_SUCCESS);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save);
        com::SetErrorInfo(0, nullptr);
        HRESULT hr = S_OK;
        EXPECT_NO_THROW(hr = save ? driver.SaveDefaultWorkingUnits() : driver.LoadDefaultWorkingUnits());
        EXPECT_EQ(hr, E_FAIL);
        ComPtr<com::IErrorInfo> info;
        ASSERT_EQ(com::GetErrorInfo(0, info.put()), S_OK);
        com::BSTR text = nullptr;
        ASSERT_EQ(info->GetDescription(&text), S_OK);
        EXPECT_NE(std::u16string(com::bstrView(text)).find(u"Failed to get registry key for component"),
                  std::u16string::npos);
        com::SysFreeString(text);
    }
    mono->Uninitialize();
}

}  // namespace

namespace {

// The slit and shutter tables from the registry: a slit type the database's
// MAX_INDEX allows is taken, one above it is ignored, a missing one is 12; a
// type whose cal_type is 0 is a manual slit; an installed value of -1 counts
// as installed and is saved as it came; every sub-item answers 1 or 0, the
// drive and unknown sub-items 1.
TEST_F(MonoSettingsTest, TheSlitAndShutterTablesTakeTheRegistryAndEverySubItemAnswersOneOrZero) {
    std::ofstream(world.DatabaseFolder() / "qvAllSlits.ini")
        << "[SLITDBINFO]\nMAX_INDEX=15\n"
           "[12]\nunits=1\nspu=100\nbacklash_steps=4\nmax_slit=7\nmin_slit=0\n"
           "[4]\nunits=1\nspu=50\nbacklash_steps=4\nmax_slit=3\nmin_slit=0\ncal_type=0\n";
    world.AddMono({});
    WriteRegistryDword(Key(u"\\Config\\Slits").Get(), u"dwTotalSlits", 6);
    WriteRegistryDword(Key(u"\\Config\\Slits\\1").Get(), u"dwSlitFrontEntrInst", 1);
    WriteRegistryDword(Key(u"\\Config\\Slits\\1").Get(), u"dwSlitFrontEntrType", 4);
    WriteRegistryDword(Key(u"\\Config\\Slits\\2").Get(), u"dwSlitSideEntrInst", 0);
    WriteRegistryDword(Key(u"\\Config\\Slits\\2").Get(), u"dwSlitSideEntrType", 40);
    WriteRegistryDword(Key(u"\\Config\\Slits\\3").Get(), u"dwSlitFrontExitInst", 0xFFFFFFFFu);
    WriteRegistryDword(Key(u"\\Config\\Shutters").Get(), u"dwTotalShutters", 2);
    WriteRegistryDword(Key(u"\\Config\\Shutters\\1").Get(), u"dwShutterInst", 0xFFFFFFFFu);
    WriteRegistryDword(Key(u"\\Config\\Shutters\\2").Get(), u"dwShutterInst", 0);
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    CMonoWork& driver = *world.Object(mono.get()).Driver();
    CSlits& slits = *driver.Slits();
    EXPECT_EQ(slits.GetType(Front_Entrance), 4);
    EXPECT_TRUE(slits.IsManualSlit(Front_Entrance));
    EXPECT_EQ(slits.GetType(Side_Entrance), 12);
    EXPECT_FALSE(slits.IsManualSlit(Side_Entrance));
    EXPECT_EQ(slits.GetType(Front_Exit), 12);
    EXPECT_TRUE(slits.IsManualSlit(6));
    EXPECT_EQ(slits.GetLastPosition(Side_Exit), -99999.0);
    Variant spu;
    Converter(mono.get())->GetHardwarePropertySlits(qvpSlitStepsPerUnit, Front_Entrance, &spu);
    EXPECT_DOUBLE_EQ(Number(spu), 50.0);

    const struct {
        int32_t item;
        int16_t installed;
    } items[] = {{Slit_Front_Entrance, 1}, {Slit_Side_Entrance, 0}, {Slit_Front_Exit, 1},
                 {Mirror_Entrance, int16_t(driver.Mirrors()->IsInstalled(0) != 0)},
                 {Mirror_Exit, int16_t(driver.Mirrors()->IsInstalled(1) != 0)},
                 {MonoDrive, 1}, {Turret, 1}, {Front_Shutter, 1}, {Side_Shutter, 0}, {12, 1}};
    for (const auto& c : items) {
        VariantBool installed(7);
        ASSERT_EQ(mono->IsSubItemInstalled(static_cast<MonoSubItemType>(c.item), &installed), S_OK);
        EXPECT_EQ(installed.value, c.installed) << c.item;
    }
    driver.Gratings()->SetTurretInstalled(0);
    VariantBool turret(7);
    ASSERT_EQ(mono->IsSubItemInstalled(Turret, &turret), S_OK);
    EXPECT_EQ(turret.value, 0);

    ASSERT_EQ(mono->Save(), S_OK);
    EXPECT_EQ(QueryRegistryDword(Key(u"\\Config\\Shutters\\1").Get(), u"dwShutterInst"),
              0xFFFFFFFFu);
    EXPECT_EQ(QueryRegistryDword(Key(u"\\Config\\Slits\\3").Get(), u"dwSlitFrontExitInst"),
              0xFFFFFFFFu);
    EXPECT_EQ(QueryRegistryDword(Key(u"\\Config\\Slits\\2").Get(), u"dwSlitSideEntrType"), 12u);
    mono->Uninitialize();
}

// A location whose sub-key is missing reads as one whose type value is
// missing: type 12, whatever the table held before; its installed value stays.
TEST_F(MonoSettingsTest, ASlitLocationWithoutItsSubKeyLoadsAsTypeTwelve) {
    world.AddMono({});
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    CSlits& slits = *world.Object(mono.get()).Driver()->Slits();
    WriteRegistryDword(Key(u"\\Config\\Slits").Get(), u"dwTotalSlits", 6);
    WriteRegistryDword(Key(u"\\Config\\Slits\\1").Get(), u"dwSlitFrontEntrType", 4);
    os::regDeleteTree(Key(u"\\Config\\Slits").Get(), u"6");
    slits.SetType(Second_Intermediate, 7);
    slits.SetInstalled(Second_Intermediate, 1);
    ASSERT_EQ(slits.LoadSlits(Key(u"\\Config").Get()), S_OK);
    EXPECT_EQ(slits.GetType(Front_Entrance), 4);
    EXPECT_EQ(slits.GetType(Second_Intermediate), 12);
    EXPECT_EQ(slits.IsInstalled(Second_Intermediate), 1);
    mono->Uninitialize();
}

// The database's slit text is the type, a comma and the one-based location:
// it installs the slit; a text without a comma or a location off the table
// changes nothing.
TEST(MonoSlitTableTest, ASlitTextInstallsItsTypeAtItsOneBasedLocation) {
    BareTableOwner owner;
    CSlits slits(owner);
    EXPECT_TRUE(slits.AddSlitFromText(u"4,3"));
    EXPECT_EQ(slits.IsInstalled(Front_Exit), 1);
    EXPECT_EQ(slits.GetType(Front_Exit), 4);
    for (const char16_t* text : {u"5;2", u"5,0", u"5,7"})
        EXPECT_FALSE(slits.AddSlitFromText(text)) << os::utf16ToUtf8(text);
    for (int32_t location = 0; location < 6; ++location) {
        if (location == Front_Exit) continue;
        EXPECT_EQ(slits.IsInstalled(location), 0) << location;
        EXPECT_EQ(slits.GetType(location), 12) << location;
    }
}

}  // namespace
