// The device lists' commands: deleting the only filter wheel marks the
// wheel motor unused, an import the user declines changes nothing, and a
// monochromator's stored settings imported into the tree, and the fixed
// spectrometer's offsets held to the integers; an instrument position
// beyond the integers names no instrument.

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "modules/acquisition/basic/VQBenchel/tests/benchel_mono.h"

namespace {

using benchel_testing::BenchelMono;

class BenchelDevices : public BenchelMono {
protected:
    BenchelDevices() : BenchelMono(9, true) {}
    int32_t WheelMode() { return w.Record("FilterWheel", "VQBenchel")["Mode"]; }
    // A monochromator key with a display name, or none (nullptr); the keys
    // go with the test, since the registry outlives it.
    ::testing::AssertionResult AddMonoKey(const std::u16string& id, const char16_t* name) {
        const std::u16string key = std::u16string(kMonos) + id;
        m_Added.push_back(key);
        if (name)
            return kestrola::os::regSetString(HKEY_LOCAL_MACHINE, key, u"szName", name) ==
                           ERROR_SUCCESS
                       ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "szName of " << kestrola::os::utf16ToUtf8(id);
        HKEY created = 0;
        if (kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, key.c_str(), &created) != ERROR_SUCCESS)
            return ::testing::AssertionFailure() << "key " << kestrola::os::utf16ToUtf8(id);
        kestrola::os::regCloseKey(created);
        return ::testing::AssertionSuccess();
    }
    ~BenchelDevices() override {
        for (const std::u16string& key : m_Added)
            kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, key.c_str());
    }

    static constexpr const char16_t* kMonos = u"Software\\Tarvek Ulmen\\Components\\Monos\\";
    std::vector<std::u16string> m_Added;
};

TEST_F(BenchelDevices, DeletingTheOnlyFilterWheelMarksTheWheelMotorUnused) {
    ASSERT_EQ(WheelMode() & 1, 0) << "FW1 is registered";
    EXPECT_EQ(Oper(6, 0), 0);
    EXPECT_EQ(WheelMode() & 1, 1);
    EXPECT_TRUE(
        kestrola::os::regSubkeyNames(
            HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\")
            .empty());
    EXPECT_EQ(Oper(6, 0), 0) << "an index beyond the list does nothing";
}

// A refresh makes the filter wheels' key again when it is gone.
TEST_F(BenchelDevices, ARefreshMakesAMissingFilterWheelKey) {
    const char16_t* wheels = u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\";
    ASSERT_EQ(kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, wheels), ERROR_SUCCESS);
    EXPECT_EQ(Oper(6, 0), 0);  // FW1, still listed, is deleted again: the lists are refreshed
    HKEY key = 0;
    EXPECT_EQ(kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, wheels, &key), ERROR_SUCCESS);
    if (key) kestrola::os::regCloseKey(key);
    EXPECT_EQ(WheelMode() & 1, 1);
}

TEST_F(BenchelDevices, AnImportTheUserDeclinesChangesNothing) {
    w.prompt.SetFixedAnswer(7);  // No
    EXPECT_EQ(Oper(7, 0), 0);
    EXPECT_FALSE(w.Record("FilterWheel", "VQBenchel")["Names"][0].GetString().c_str() ==
                 std::string("Blue - (400 nm / 500 nm)"));
    EXPECT_EQ(StageWorld::Count(w.Messages(),
                                "Benchel Configuration|Do you want to import the settings for : "
                                "FW1\nThis will overwrite the "
                                "current parameters !"),
              1u);
    w.prompt.SetFixedAnswer(6);  // Yes
    EXPECT_EQ(Oper(7, 0), 0);
    EXPECT_EQ(std::string(w.Record("FilterWheel", "VQBenchel")["Names"][0].GetString().c_str()),
              "Blue - (400 nm / 500 nm)");
}

TEST_F(BenchelDevices, AMonochromatorsStoredSettingsComeIntoTheTree) {
    w.Device("VQBenchel")["DevConfigDBId"] = 0;
    w.prompt.SetFixedAnswer(7);  // No: the stored model stays out of the tree
    EXPECT_EQ(Oper(3, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["DevConfigDBId"]), 0);
    w.prompt.SetFixedAnswer(6);
    EXPECT_EQ(Oper(3, 0), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["DevConfigDBId"]), 9)
        << "the model of Mono1";
    EXPECT_EQ(w.Record("LaserPower", "VQBenchel")["Mode"] & 1, 1) << "no built-in laser";
}

// Model 9 of the database: a turret of three 1200 gratings, 320 mm, two
// 12.5 degree Ebert angles, the front slits fitted and the side ones not.
// The grating list holds exactly the turret's positions afterwards.
TEST_F(BenchelDevices, TheImportRewritesTheGratingListAndTheGeometryAndMarksTheSlits) {
    w.prompt.SetFixedAnswer(6);
    const CVQVar grating = w.Record("Grating", "VQBenchel");
    for (int32_t i = 0; i < 5; ++i) {
        grating["Names"][i] = "999";
        grating["Values"][i] = 999.0;
        grating["Steps"][i] = 7;
    }
    w.Device("VQBenchel")["CommonMode"] = 0x201;
    EXPECT_EQ(Oper(3, 0), 0);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(grating["Names"][i].GetString().c_str(), "1200");
        EXPECT_EQ(static_cast<double>(grating["Values"][i]), 1200.0);
        EXPECT_EQ(static_cast<int32_t>(grating["Steps"][i]), i);
        EXPECT_EQ(static_cast<double>(w.Instrument()["Focal"][i]), 320.0);
        EXPECT_EQ(static_cast<double>(w.Instrument()["Angle"][i]), 12.5)
            << "half the included angle";
        EXPECT_EQ(static_cast<double>(w.Instrument()["Gamma"][i]), 0.0);
    }
    for (const char* list : {"Names", "Values", "Steps"})
        EXPECT_FALSE(grating[list][3].Exists() || grating[list][4].Exists()) << list;
    EXPECT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["CommonMode"]), 0x1)
        << "not the fixed model";
    const struct {
        const char* motor;
        int32_t unused;
    } slits[] = {{"FrontEntrance", 0}, {"FrontExit", 0},         {"SideEntrance", 1},
                 {"SideExit", 1},      {"FirstIntermediate", 1}, {"SecondIntermediate", 1}};
    for (const auto& s : slits)
        EXPECT_EQ(w.Record(s.motor, "VQBenchel")["Mode"] & 1, s.unused) << s.motor;
}

// The import over the staged database's model 9 changed: a turret of two
// with a focal length that is no length, and
// a turret of one: the grating list holds exactly the turret's positions.
TEST_F(BenchelDevices, TheImportTakesTheTurretsLengthAndAFocalLengthOfNoneAsFiveHundred) {
    char16_t folder[1024] = {};
    w.Root().RootCall(VQR_GET_FOLDER, w.Ctx(), 0, 0, folder, nullptr, nullptr, nullptr);
    const std::string ini =
        kestrola::os::utf16ToUtf8(folder) +
        "/Register/Acquisition/Common/QV Components/Monos/QVMono/qvAllMonos.ini";
    std::string original;
    {
        std::ifstream in(ini, std::ios::binary);
        ASSERT_TRUE(in) << ini;
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto replaced = [](std::string text, size_t from, const std::string& key,
                             const std::string& value) {
        const size_t at = text.find("\n" + key + "=", from);
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, key + "=" + value);
        return text;
    };
    const struct {
        const char* turret;
        int32_t positions;
        const char* name;
    } cases[] = {{"2", 2, "1200"}, {"1", 1, "1200"}};
    // The device's own focal length stands before the database's.
    const std::u16string mono1 = std::u16string(kMonos) + u"Mono1\\DefaultOverloads";
    const std::optional<std::u16string> focal =
        kestrola::os::regGetString(HKEY_LOCAL_MACHINE, mono1, u"szOutputFocalLengthLateral");
    HKEY key = 0;
    ASSERT_EQ(kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, mono1.c_str(), &key), ERROR_SUCCESS);
    WriteRegistryWideText(key, u"szOutputFocalLengthLateral", u"-1");
    const CVQVar grating = w.Record("Grating", "VQBenchel");
    w.prompt.SetFixedAnswer(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turret);
        const size_t section = original.find("[9]");
        ASSERT_NE(section, std::string::npos);
        std::string text = replaced(original, section, "TURRET", c.turret);
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
        for (int32_t i = 0; i < 3; ++i) {
            grating["Names"][i] = "999";
            grating["Values"][i] = 999.0;
            grating["Steps"][i] = 7;
            w.Instrument()["Focal"][i] = 1.0;
        }
        EXPECT_EQ(Oper(3, 0), 0);
        for (const char* list : {"Names", "Values", "Steps"})
            EXPECT_EQ(grating[list].GetSize(), c.positions) << list;
        for (int32_t i = 0; i < c.positions; ++i) {
            EXPECT_STREQ(grating["Names"][i].GetString().c_str(), c.name);
            EXPECT_EQ(static_cast<double>(grating["Values"][i]), 1200.0);
            EXPECT_EQ(static_cast<int32_t>(grating["Steps"][i]), i);
            EXPECT_EQ(static_cast<double>(w.Instrument()["Focal"][i]), 500.0);
        }
    }
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << original;
    if (focal)
        WriteRegistryWideText(key, u"szOutputFocalLengthLateral", focal->c_str());
    else
        kestrola::os::regDeleteValue(key, u"szOutputFocalLengthLateral");
    kestrola::os::regCloseKey(key);
}

// The fixed spectrometer's offset Bf = trunc((S × Af − W) / Af), S the stored
// 1000: a stored wavelength or coefficient that puts it past the integers
// gives the nearest end, not a wrapped or undefined number.
TEST_F(BenchelDevices, AFixedSpectrometersOffsetPastTheIntegersIsHeldAtTheirEnds) {
    const struct {
        const char16_t* shown;
        double af;
        int32_t bf;
    } cases[] = {{u"532", 0.5, -64},         {u"532", 0.02, -25600},
                 {u"633", 0.0, -632000},  // a coefficient of 0 is taken as 0.001
                 {u"532", -1e-7, INT32_MAX}, {u"1e12", 0.5, INT32_MIN},
                 {u"-1e12", 0.5, INT32_MAX}};
    w.prompt.SetFixedAnswer(6);
    for (const auto& c : cases) {
        HKEY key = 0;
        kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                                   u"Software\\Tarvek Ulmen\\Components\\Monos\\Mono1", &key);
        WriteRegistryDword(key, u"dwDBId", 77);
        WriteRegistryWideText(key, u"szDefaultWavelengthInNm", c.shown);
        kestrola::os::regCloseKey(key);
        w.Instrument()["Af"][0] = c.af;
        w.Instrument()["Bf"][0] = 12345;
        w.Instrument()["Df"][0] = 9;
        w.Instrument()["Bf"][1] = 4321;
        w.Instrument()["Df"][1] = 8;
        EXPECT_EQ(Oper(3, 0), 0);
        ASSERT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["DevConfigDBId"]), 77);
        EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Bf"][0]), c.bf)
            << "shown " << kestrola::os::utf16ToUtf8(c.shown) << ", Af " << c.af;
        EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][0]), 0);
        // A turret of three: only the first grating gets the offsets.
        ASSERT_EQ(w.Record("Grating", "VQBenchel")["Names"].GetSize(), 3);
        EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Bf"][1]), 4321);
        EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][1]), 8);
        EXPECT_EQ(static_cast<int32_t>(w.Config()["Common"]["MotorPos"]["Spectro"]["VQBenchel"]),
                  1000);
        EXPECT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["CommonMode"]) & 0x200, 0x200);
    }
}

// A fixed spectrometer with a turret of exactly two gratings gives both
// their offsets, each with its own coefficient.
TEST_F(BenchelDevices, AFixedSpectrometerOfTwoGratingsGivesBothTheirOffsets) {
    // The staged database's model 77 with a turret of two.
    char16_t folder[1024] = {};
    w.Root().RootCall(VQR_GET_FOLDER, w.Ctx(), 0, 0, folder, nullptr, nullptr, nullptr);
    const std::string ini =
        kestrola::os::utf16ToUtf8(folder) +
        "/Register/Acquisition/Common/QV Components/Monos/QVMono/qvAllMonos.ini";
    std::string text;
    {
        std::ifstream in(ini, std::ios::binary);
        ASSERT_TRUE(in) << ini;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t section = text.find("[77]");
    ASSERT_NE(section, std::string::npos);
    const size_t turret = text.find("TURRET=3", section);
    ASSERT_NE(turret, std::string::npos);
    text.replace(turret, 8, "TURRET=2");
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
    HKEY key = 0;
    kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                               u"Software\\Tarvek Ulmen\\Components\\Monos\\Mono1", &key);
    WriteRegistryDword(key, u"dwDBId", 77);
    WriteRegistryWideText(key, u"szDefaultWavelengthInNm", u"532");
    kestrola::os::regCloseKey(key);
    w.Instrument()["Af"][0] = 0.02;
    w.Instrument()["Af"][1] = 0.5;
    for (int32_t i = 0; i < 2; ++i) {
        w.Instrument()["Bf"][i] = 12345;
        w.Instrument()["Df"][i] = 9;
    }
    w.prompt.SetFixedAnswer(6);
    EXPECT_EQ(Oper(3, 0), 0);
    ASSERT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["DevConfigDBId"]), 77);
    ASSERT_EQ(w.Record("Grating", "VQBenchel")["Names"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Bf"][0]), -25600);
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Bf"][1]), -64);
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][0]), 0);
    EXPECT_EQ(static_cast<int32_t>(w.Instrument()["Df"][1]), 0);
}

// The instrument selector's position names the instrument whose geometry
// the import writes: one that is no number or lies beyond the integers is
// held at their ends (no number: 0), names no instrument and leaves this
// one's geometry as it was.
TEST_F(BenchelDevices, AnInstrumentPositionBeyondTheIntegersNamesNoInstrument) {
    w.prompt.SetFixedAnswer(6);
    const CVQVar selector = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"];
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    const double own = static_cast<double>(static_cast<int32_t>(GetHash("VQSimSpectro")));
    for (const double position : {own, std::nan(""), 1e20, -1e20, HUGE_VAL}) {
        SCOPED_TRACE(position);
        selector["Values"][0] = position;
        w.Instrument()["Focal"][0] = 123.0;
        w.Device("VQBenchel")["DevConfigDBId"] = 0;
        EXPECT_EQ(Oper(3, 0), 0);
        EXPECT_EQ(static_cast<int32_t>(w.Device("VQBenchel")["DevConfigDBId"]), 9);
        const double focal = w.Instrument()["Focal"][0];
        if (position == own)
            EXPECT_NE(focal, 123.0) << "the instrument named gets the geometry";
        else
            EXPECT_EQ(focal, 123.0);
        EXPECT_FALSE(devices[INT32_MAX].Exists());
        EXPECT_FALSE(devices[INT32_MIN].Exists());
    }
}

}  // namespace

namespace {

// At most 32 monochromators are listed, in the registry's order; one
// without a display name is listed with an empty one.
TEST_F(BenchelDevices, AtMostThirtyTwoMonochromatorsAreListedAndANamelessOneWithAnEmptyName) {
    for (int i = 0; i <= 40; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "M%02d", i);
        const std::u16string name = u"Bench " + std::u16string(id + 1, id + 3);
        ASSERT_TRUE(AddMonoKey(std::u16string(id, id + 3), i == 5 ? nullptr : name.c_str()));
    }
    // Deleting the first entry (the monochromator registered before them)
    // lists the keys again: M00 to M31.
    ASSERT_EQ(Oper(2, 0), 0);
    w.prompt.SetFixedAnswer(7);  // No: nothing is imported
    const std::string question = "Benchel Configuration|Do you want to import the settings for : ";
    const std::string overwrite = "\nThis will overwrite the current parameters !";
    EXPECT_EQ(Oper(3, 31), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(), question + "Bench 31" + overwrite), 1u);
    EXPECT_EQ(Oper(3, 5), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(), question + overwrite), 1u) << "M05 has no szName";
    const size_t asked = w.Messages().size();
    EXPECT_EQ(Oper(3, 32), 0);
    EXPECT_EQ(w.Messages().size(), asked) << "a 33rd monochromator is not listed";
}

}  // namespace

namespace {

// A display name is kept up to 127 characters; a longer one does not fit
// and is listed empty, its monochromator still listed.
TEST_F(BenchelDevices, ADisplayNameTooLongToFitIsListedEmpty) {
    const std::u16string fits(127, u'a'), tooLong(128, u'b');
    ASSERT_TRUE(AddMonoKey(u"L1", fits.c_str()));
    ASSERT_TRUE(AddMonoKey(u"L2", tooLong.c_str()));
    ASSERT_EQ(Oper(2, 0), 0);  // the lists are read again: L1, L2
    w.prompt.SetFixedAnswer(7);
    const std::string question = "Benchel Configuration|Do you want to import the settings for : ";
    const std::string overwrite = "\nThis will overwrite the current parameters !";
    EXPECT_EQ(Oper(3, 0), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(), question + std::string(127, 'a') + overwrite), 1u);
    EXPECT_EQ(Oper(3, 1), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(), question + overwrite), 1u);
}

}  // namespace

namespace {

// The import question shows the display name in the narrow code page the
// message box reads: an accented name as it stands, a character that page
// lacks as '?'.
TEST_F(BenchelDevices, TheImportQuestionShowsTheDisplayNameInTheNarrowCodePage) {
    ASSERT_TRUE(AddMonoKey(u"N1", u"Sp\u00e9cial \u20ac"));
    ASSERT_TRUE(AddMonoKey(u"N2", u"Bench \u03a9"));
    ASSERT_EQ(Oper(2, 0), 0);  // the lists are read again: N1, N2
    w.prompt.SetFixedAnswer(7);
    const std::string question = "Benchel Configuration|Do you want to import the settings for : ";
    const std::string overwrite = "\nThis will overwrite the current parameters !";
    EXPECT_EQ(Oper(3, 0), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(), question + "Sp\xC3\xA9" "cial \xE2\x82\xAC" + overwrite), 1u);
    EXPECT_EQ(Oper(3, 1), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(), question + "Bench ?" + overwrite), 1u);
}

}  // namespace

namespace {

namespace com = kestrola::com;

// A stand-in for the device wizard: counts its interactive runs.
class CountingWizard final
    : public com::Object<
          com::DispatchImpl<QVDEVICECONFIGLib::IQVDevConfigInterface, CountingWizard>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return QVDEVICECONFIGLib::devConfigInfo; }
    HRESULT QA() override {
        ++runs;
        return S_OK;
    }
    HRESULT LoadFromDisk() override { return S_OK; }
    HRESULT SetDeviceIndexStart(int32_t) override { return S_OK; }
    HRESULT DoCCDConfig() override { return S_OK; }
    HRESULT DoEmission1MonoConfig(com::BSTR, int32_t) override { return S_OK; }
    HRESULT get_WhichDevice(int32_t* device) override {
        *device = 0;
        return S_OK;
    }
    HRESULT put_WhichDevice(int32_t) override { return S_OK; }
    HRESULT GetCurrentUniqueID(com::BSTR* id) override {
        *id = nullptr;
        return S_OK;
    }
    HRESULT SetProductLineFilter(QVSYSTEMLIBLib::qvProductLine) override { return S_OK; }
    HRESULT SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvCommType) override { return S_OK; }
    HRESULT SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDeviceType) override { return S_OK; }
    HRESULT ClearFilters() override { return S_OK; }
    static inline std::atomic<int> runs{0};
};

// Adding a device (through the wizard) or editing one (in its component's
// dialog) is followed by the offer to import the chosen device's settings;
// without a wizard, or with an index outside its list, nothing is offered.
TEST_F(BenchelDevices, AddingOrEditingADeviceOffersTheImportOfTheChosenOne) {
    const com::CLSID wizardClass = com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F54}");
    const struct {
        int32_t code, param;
        bool wizard;
        size_t questions;
        int wizardRuns;
    } cases[] = {{0, 0, true, 1, 1}, {0, 1, true, 1, 1}, {0, 0, false, 0, 0}, {0, 1, false, 0, 0},
                 {1, 0, false, 1, 0}, {5, 0, false, 1, 0}, {1, 7, false, 0, 0}, {5, 3, false, 0, 0}};
    w.prompt.SetFixedAnswer(7);
    for (const auto& c : cases) {
        if (c.wizard)
            com::ClassRegistry::instance().registerClass(
                {wizardClass, u"QVDeviceConfig.QVDevConfigInterface.1",
                 u"QVDeviceConfig.QVDevConfigInterface", u"QVDevConfigInterface Class"},
                [](const com::IID& iid, void** object) {
                    return com::makeObject<CountingWizard>()->QueryInterface(iid, object);
                });
        CountingWizard::runs = 0;
        const size_t asked = w.Messages().size();
        EXPECT_EQ(Oper(c.code, c.param), 0);
        if (c.wizard) com::ClassRegistry::instance().revokeClass(wizardClass);
        size_t questions = 0;
        for (size_t k = asked; k < w.Messages().size(); ++k)
            questions += w.Messages()[k].find("Do you want to import the settings for : ") !=
                         std::string::npos;
        const std::string what = "code " + std::to_string(c.code) + ", index " +
                                 std::to_string(c.param) + (c.wizard ? ", a wizard" : ", no wizard");
        EXPECT_EQ(questions, c.questions) << what;
        EXPECT_EQ(CountingWizard::runs.load(), c.wizardRuns) << what;
    }
}

}  // namespace

namespace {

// A device wizard whose run registers the filter wheel FW2, as the user
// finishing it would.
class WheelAddingWizard final
    : public com::Object<
          com::DispatchImpl<QVDEVICECONFIGLib::IQVDevConfigInterface, WheelAddingWizard>> {
public:
    static const com::InterfaceInfo& dispatchInfo() { return QVDEVICECONFIGLib::devConfigInfo; }
    HRESULT QA() override {
        return kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kFW2, u"szName", u"Wheel Two") ==
                       ERROR_SUCCESS
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT LoadFromDisk() override { return S_OK; }
    HRESULT SetDeviceIndexStart(int32_t) override { return S_OK; }
    HRESULT DoCCDConfig() override { return S_OK; }
    HRESULT DoEmission1MonoConfig(com::BSTR, int32_t) override { return S_OK; }
    HRESULT get_WhichDevice(int32_t* device) override {
        *device = 0;
        return S_OK;
    }
    HRESULT put_WhichDevice(int32_t) override { return S_OK; }
    HRESULT GetCurrentUniqueID(com::BSTR* id) override {
        *id = nullptr;
        return S_OK;
    }
    HRESULT SetProductLineFilter(QVSYSTEMLIBLib::qvProductLine) override { return S_OK; }
    HRESULT SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvCommType) override { return S_OK; }
    HRESULT SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDeviceType) override { return S_OK; }
    HRESULT ClearFilters() override { return S_OK; }
    static constexpr const char16_t* kFW2 =
        u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW2";
};

// The "no filter wheel" bit follows the registry at each refresh: set when
// the only wheel is deleted, cleared when the wizard added one, whose
// import is then offered under its display name.
TEST_F(BenchelDevices, AddingAFilterWheelClearsTheNoWheelBitAgain) {
    ASSERT_EQ(Oper(6, 0), 0);
    ASSERT_EQ(WheelMode() & 1, 1);
    const com::CLSID wizardClass = com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F55}");
    com::ClassRegistry::instance().registerClass(
        {wizardClass, u"QVDeviceConfig.QVDevConfigInterface.1",
         u"QVDeviceConfig.QVDevConfigInterface", u"QVDevConfigInterface Class"},
        [](const com::IID& iid, void** object) {
            return com::makeObject<WheelAddingWizard>()->QueryInterface(iid, object);
        });
    w.ModuleParams("VQBenchel")["FilterWheel"] = 0;
    w.prompt.SetFixedAnswer(7);
    EXPECT_EQ(Oper(0, 1), 0);
    com::ClassRegistry::instance().revokeClass(wizardClass);
    EXPECT_EQ(WheelMode() & 1, 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(),
                                "Benchel Configuration|Do you want to import the settings for : "
                                "Wheel Two\nThis will overwrite the current parameters !"),
              1u);
    kestrola::os::regDeleteTree(HKEY_LOCAL_MACHINE, WheelAddingWizard::kFW2);
}

// The binding takes the identifier at the place "Mono" chooses: with two
// monochromators listed, 1 binds the second (fixed at 633 nm), 0 the first.
TEST_F(BenchelDevices, TheBindingTakesTheMonochromatorAtTheChosenPlace) {
    for (const char16_t* id : {u"Mono2", u"Mono3"}) {
        ASSERT_TRUE(AddMonoKey(id, id));
        HKEY key = 0;
        ASSERT_EQ(kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                                             (std::u16string(kMonos) + id).c_str(), &key),
                  ERROR_SUCCESS);
        WriteRegistryDword(key, u"dwDBId", 9);
        WriteRegistryDword(key, u"dwCommType", 1);
        WriteRegistryDword(key, u"dwDevNum", 1);
        WriteRegistryWideText(key, u"szUniqueId", id);
        WriteRegistryDword(key, u"dwMonoIsFixed", id == std::u16string(u"Mono3") ? 1 : 0);
        WriteRegistryWideText(key, u"szDefaultWavelengthInNm", u"633");
        kestrola::os::regCloseKey(key);
    }
    ASSERT_EQ(Oper(2, 0), 0);  // Mono1, the only one listed, goes: the lists are Mono2, Mono3
    ASSERT_EQ(kestrola::os::regSubkeyNames(HKEY_LOCAL_MACHINE, kMonos).size(), 2u);
    const CVQVar mode = w.Record("Spectro", "VQBenchel")["Mode"];
    const CVQVar stored = w.Config()["Common"]["MotorPos"]["Spectro"]["VQBenchel"];
    const struct {
        int32_t mono;
        bool fixed;
        double stored;
    } kCases[] = {{1, true, 633.0}, {0, false, 100.0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mono);
        CVQParList none;
        ASSERT_EQ(w.Call("VQBenchel", "Close", &none), 0);
        w.ModuleParams("VQBenchel")["Mono"] = c.mono;
        stored = 100.0;
        ASSERT_EQ(w.Move("FrontEntrance", 100.0), 0);
        EXPECT_EQ((static_cast<int32_t>(mode) & 0x200000) != 0, c.fixed);
        EXPECT_EQ(static_cast<double>(stored), c.stored);
        for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    }
}

// Deleting a monochromator removes its key with everything below it and
// leaves the other devices' keys.
TEST_F(BenchelDevices, DeletingAMonochromatorRemovesItsKeyWithItsSubKeys) {
    ASSERT_TRUE(AddMonoKey(u"D1", u"Doomed"));
    ASSERT_TRUE(AddMonoKey(u"D2", u"Kept"));
    for (const char16_t* sub : {u"D1\\Gratings\\0", u"D1\\Slits"})
        ASSERT_EQ(kestrola::os::regSetString(HKEY_LOCAL_MACHINE, std::u16string(kMonos) + sub,
                                             u"szValue", u"1"),
                  ERROR_SUCCESS);
    ASSERT_EQ(Oper(2, 0), 0);  // Mono1, the only one listed; the lists are read again: D1, D2
    EXPECT_EQ(Oper(2, 0), 0);
    const auto left = kestrola::os::regSubkeyNames(HKEY_LOCAL_MACHINE, kMonos);
    EXPECT_EQ(left, std::vector<std::u16string>{u"D2"});
    HKEY gone = 0;
    EXPECT_NE(kestrola::os::regOpenKey(
                  HKEY_LOCAL_MACHINE, (std::u16string(kMonos) + u"D1\\Gratings\\0").c_str(), &gone),
              ERROR_SUCCESS);
    w.prompt.SetFixedAnswer(7);
    EXPECT_EQ(Oper(3, 0), 0);
    EXPECT_EQ(StageWorld::Count(w.Messages(),
                                "Benchel Configuration|Do you want to import the settings for : "
                                "Kept\nThis will overwrite the current parameters !"),
              1u)
        << "the lists were read again after the delete";
}

}  // namespace
