// The tree loaded from a seeded registry and the enumerations, look-ups and
// defaults over it.
#include <algorithm>

#include "hardware/QVConfigBrowserComponent/tests/browser_fixture.h"

namespace kestrola::browser::testing {
namespace {

using Filter = CQVBrowser::DeviceFilter;
using ByConfig = CQVBrowser::ConfigFilter;

TEST_F(BrowserTest, AnEmptyRegistryGivesTheRootAloneAndEveryEnumerationEnds) {
    CQVBrowser browser;
    browser.Load();
    ASSERT_TRUE(browser.Loaded());
    EXPECT_EQ(browser.Root()->Name(), u"QVConfigBrowser");
    EXPECT_EQ(browser.Root()->ChildCount(), 0u);
    EXPECT_EQ(browser.GetFirstConfig(), NameAndId{});
    EXPECT_EQ(browser.GetFirstDevice(), NameAndId{});
    EXPECT_EQ(browser.GetFirstNodeValue(u"QVConfigBrowser", nullptr), u"");
    EXPECT_EQ(browser.GetDefaultApplicationType(), 1);
    EXPECT_EQ(browser.Unload(), 0);
    EXPECT_EQ(browser.Unload(), 1);
}

TEST_F(BrowserTest, TheDeviceFiltersWalkTheDeviceListAndEndTwice) {
    Seed();
    addDevice(u"Accessories\\Stirrers", u"Stir1", u"Magnetic Stirrer");
    addDevice(u"Accessories\\FocusMounts", u"Focus1", u"Objective Focus");
    CQVBrowser browser;
    browser.Load();
    struct Case {
        Filter filter;
        std::vector<std::u16string> expected;
    };
    for (const Case& c : {
             Case{Filter::detector, {u"CCD1", u"SCD1"}},
             Case{Filter::ccd, {u"CCD1"}},
             Case{Filter::mono, {u"Mono1"}},
             // TCSPC1 and TCSPCdata1 are no temperature controls.
             Case{Filter::temperatureControl, {u"TC1"}},
             Case{Filter::tcspc, {u"TCSPC1"}},
             Case{Filter::tcspcData, {u"TCSPCdata1"}},
             Case{Filter::laser, {u"Laser1"}},
             Case{Filter::hvController, {u"HV1"}},
             Case{Filter::sampleChanger, {u"SCH1"}},
             Case{Filter::stirrer, {u"Stir1"}},
             Case{Filter::focusMount, {u"Focus1"}},
         }) {
        const auto found = walk(browser.GetFirstFiltered(c.filter),
                                [&] { return browser.GetNextFiltered(c.filter); });
        EXPECT_EQ(ids(found), c.expected) << static_cast<int>(c.filter);
        // After the end the cursor is none: the next call ends again.
        EXPECT_EQ(browser.GetNextFiltered(c.filter), NameAndId{});
    }
    EXPECT_EQ(browser.GetFirstFiltered(Filter::detector), (NameAndId{u"Camera One", u"CCD1"}));
}

// Each class of a configuration's devices is told by its ID alone: SCD1 is
// no sample changer, TCSPC1 no temperature controller, and the accessories
// are what is neither a monochromator nor a detector.
TEST_F(BrowserTest, TheConfigurationClassesTellTheirDevicesApartByID) {
    Seed();
    for (const char16_t* id : {u"CCD1", u"Mono1", u"SCD1", u"SCH1", u"TC1", u"TCSPC1", u"XYS1"})
        addConfigDevice(u"Mixed", id, 3, 1);
    CQVBrowser browser;
    browser.Load();
    const struct {
        ByConfig filter;
        std::vector<std::u16string> expected;
    } cases[] = {
        {ByConfig::mono, {u"Mono1"}},
        {ByConfig::scd, {u"SCD1"}},
        {ByConfig::ccd, {u"CCD1"}},
        {ByConfig::accessory, {u"SCH1", u"TC1", u"TCSPC1", u"XYS1"}},
        {ByConfig::sampleChanger, {u"SCH1"}},
        {ByConfig::temperatureController, {u"TC1"}},
        {ByConfig::xyStage, {u"XYS1"}},
    };
    for (const auto& c : cases) {
        const auto found = walk(browser.GetFirstByConfig(c.filter, u"Mixed"),
                                [&] { return browser.GetNextByConfig(c.filter, u"Mixed"); });
        EXPECT_EQ(ids(found), c.expected) << static_cast<int>(c.filter);
        EXPECT_EQ(browser.GetNextByConfig(c.filter, u"Mixed"), NameAndId{}) << static_cast<int>(c.filter);
    }
}

TEST_F(BrowserTest, AccessoriesByTypeExcludeOnlyTheMainDevices) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    auto accessories = [&](int32_t type) {
        return ids(
            walk(browser.GetFirstAccessory(type), [&] { return browser.GetNextAccessory(type); }));
    };
    // "TC" also matches the counting devices.
    EXPECT_EQ(accessories(6), (std::vector<std::u16string>{u"TCSPCdata1", u"TCSPC1", u"TC1"}));
    EXPECT_EQ(accessories(8).size(), 8u);
    EXPECT_TRUE(accessories(0).empty());
}

TEST_F(BrowserTest, ValuesKeepTheirTypesAndEnumerateInCodeUnitOrder) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    com::Variant value;
    std::vector<std::u16string> names{browser.GetFirstDevValue(u"CCD1", &value)};
    EXPECT_EQ(VariantText(value), u"last letter, upper case");
    for (std::u16string n = browser.GetNextDevValue(u"CCD1", &value); !n.empty();
         n = browser.GetNextDevValue(u"CCD1", &value)) {
        names.push_back(n);
        EXPECT_EQ(value.vt, VT_BSTR) << os::utf16ToUtf8(n);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Zeta", u"alpha", u"dGain", u"dShort",
                                                  u"dwControllerType", u"szAreas", u"szName",
                                                  u"szTables", u"szUniqueId"}));
    const auto& values = browser.Root()->FindNode(u"CCD1")->Values();
    EXPECT_EQ(values.at(u"dwControllerType").vt, VT_I4);
    EXPECT_DOUBLE_EQ(values.at(u"dGain").dblVal, 2.5);
    // Four bytes: the upper four of the double are zero.
    uint8_t bytes[8] = {0x00, 0x00, 0xF0, 0x3F, 0, 0, 0, 0};
    double expected = 0;
    std::memcpy(&expected, bytes, 8);
    EXPECT_EQ(values.at(u"dShort").dblVal, expected);
    EXPECT_EQ(VariantText(values.at(u"szTables")), u"%HOME%\\tables");
    EXPECT_EQ(VariantText(values.at(u"szAreas")), u"full\nhalf");
    // The first value comes in its stored type, the following ones as text.
    setNumber(u"\\Components\\Detectors\\SCD1", u"Count", 7);
    browser.Load();
    EXPECT_EQ(browser.GetFirstDevValue(u"SCD1", &value), u"Count");
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 7);
    // Twelve bytes: the double of the first eight.
    std::vector<uint8_t> twelve = bytesOf(-0.125);
    twelve.insert(twelve.end(), {0xFF, 0xFF, 0xFF, 0x7F});
    setBytes(u"\\Components\\Detectors\\SCD1", u"dLong", twelve);
    browser.Load();
    EXPECT_EQ(browser.Root()->FindNode(u"SCD1")->Values().at(u"dLong").dblVal, -0.125);
}

// A device's sub-nodes by its ID and any node's children by its name; the
// end of a device's sub-nodes also ends a running device walk. A chopper
// with the ID form CH1 is no "Chopper" accessory.
TEST_F(BrowserTest, SubNodesOfADeviceAndChildrenOfANodeEndWithEmptyNames) {
    addDevice(u"Detectors", u"CCD1", u"Camera One");
    setNumber(u"\\Components\\Detectors\\CCD1\\Areas", u"dwCount", 2);
    setNumber(u"\\Components\\Detectors\\CCD1\\Gains", u"dwCount", 3);
    addDevice(u"Detectors", u"CCD2", u"Camera Two");
    // The rule reads the ID alone, whichever device folder holds it.
    addDevice(u"Accessories\\FilterWheels", u"CH1", u"Chopper Wheel");
    addDevice(u"Accessories\\FilterWheels", u"Chopper2", u"Second Chopper");
    CQVBrowser browser;
    browser.Load();

    EXPECT_EQ(browser.GetFirstDevNode(u"CCD1"), u"Areas");
    EXPECT_EQ(browser.GetNextDevNode(u"CCD1"), u"Gains");
    EXPECT_EQ(browser.GetNextDevNode(u"CCD1"), u"");
    // CCD2 follows, but the device cursor ended with the sub-nodes.
    EXPECT_EQ(browser.GetNextDevice(), NameAndId{});
    EXPECT_EQ(browser.GetNextDevNode(u"CCD1"), u"");
    EXPECT_EQ(browser.GetFirstDevNode(u"NoSuchDevice"), u"");
    EXPECT_EQ(browser.GetFirstDevNode(nullptr), u"");

    EXPECT_EQ(browser.GetFirstDevNodeChild(u"CCD1"), u"Areas");
    EXPECT_EQ(browser.GetNextDevNodeChild(u"CCD1"), u"Gains");
    EXPECT_EQ(browser.GetNextDevNodeChild(u"CCD1"), u"");
    EXPECT_EQ(browser.GetFirstDevNodeChild(nullptr), u"");
    EXPECT_EQ(browser.GetFirstDevNodeChild(u"NoSuchNode"), u"");
    com::Variant value;
    EXPECT_EQ(browser.GetFirstNodeValue(u"Gains", &value), u"dwCount");
    EXPECT_EQ(VariantText(value), u"3");
    EXPECT_EQ(browser.GetNextNodeValue(u"Gains", &value), u"");

    const auto choppers =
        walk(browser.GetFirstAccessory(10), [&] { return browser.GetNextAccessory(10); });
    EXPECT_EQ(ids(choppers), (std::vector<std::u16string>{u"Chopper2"}));
}

// A device's values are found by an ID the device's name contains, so CCD1
// names CCD10 when that comes first; the device read gives the first value in
// its stored type, the node read of the same device gives it as text.
TEST_F(BrowserTest, DeviceValuesGoToTheFirstDeviceWhoseNameContainsTheID) {
    addDevice(u"Accessories\\FilterWheels", u"CCD10", u"Tenth Camera");
    setNumber(u"\\Components\\Accessories\\FilterWheels\\CCD10", u"Count", 10);
    addDevice(u"Detectors", u"CCD1", u"Camera One");
    setNumber(u"\\Components\\Detectors\\CCD1", u"Count", 1);
    CQVBrowser browser;
    browser.Load();
    ASSERT_EQ(ids(walk(browser.GetFirstDevice(), [&] { return browser.GetNextDevice(); })),
              (std::vector<std::u16string>{u"CCD10", u"CCD1"}));

    com::Variant value;
    EXPECT_EQ(browser.GetFirstDevValue(u"CCD1", &value), u"Count");
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 10);
    EXPECT_EQ(browser.GetNextDevValue(u"CCD1", &value), u"szName");
    EXPECT_EQ(VariantText(value), u"Tenth Camera");
    EXPECT_EQ(browser.GetFirstDevNode(u"CCD1"), u"");

    EXPECT_EQ(browser.GetFirstNodeValue(u"CCD1", &value), u"Count");
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(VariantText(value), u"1");
}

TEST_F(BrowserTest, ConfigurationsSkipTheGlobalPropertiesAndListTheirDevices) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    const auto configs = walk(browser.GetFirstConfig(), [&] { return browser.GetNextConfig(); });
    EXPECT_EQ(configs, (std::vector<NameAndId>{{u"One by two", u"Config1By2"},
                                               {u"Three by three", u"Config3By3"}}));
    const auto devices = walk(browser.GetFirstDeviceByConfig(u"Config3By3"),
                              [&] { return browser.GetNextDeviceByConfig(u"Config3By3"); });
    EXPECT_EQ(ids(devices),
              (std::vector<std::u16string>{u"CCD1", u"Mono1", u"SCH1", u"TC1", u"XYS1"}));
    auto byConfig = [&](ByConfig filter) {
        return ids(walk(browser.GetFirstByConfig(filter, u"Config3By3"),
                        [&] { return browser.GetNextByConfig(filter, u"Config3By3"); }));
    };
    EXPECT_EQ(byConfig(ByConfig::accessory),
              (std::vector<std::u16string>{u"SCH1", u"TC1", u"XYS1"}));
    EXPECT_EQ(byConfig(ByConfig::sampleChanger), (std::vector<std::u16string>{u"SCH1"}));
    EXPECT_EQ(byConfig(ByConfig::xyStage), (std::vector<std::u16string>{u"XYS1"}));
    EXPECT_EQ(browser.GetFirstDeviceByConfig(u"NoSuchConfig"), NameAndId{});
    EXPECT_EQ(browser.GetFirstDeviceByConfig(nullptr), NameAndId{});
}

// The enumerations' shared cursors and their ends: a device ID found as a
// substring, a value walk that ends the device walk, a configuration without
// a display name that ends the configuration walk, a configuration entry
// that names no device, and node values read as text.
TEST_F(BrowserTest, EnumerationsEndWhereTheirSharedCursorsEnd) {
    addDevice(u"Detectors", u"ACCD1", u"Camera A");
    addDevice(u"Detectors", u"CCD1", u"Camera One");
    setNumber(u"\\Components\\Detectors\\ACCD1", u"aCount", 7);
    setText(u"\\SystemConfigurations\\ConfigA", u"szConfigDisplayName", u"A");
    setText(u"\\SystemConfigurations\\ConfigB", u"szOther", u"no display name");
    setText(u"\\SystemConfigurations\\ConfigC", u"szConfigDisplayName", u"C");
    addConfigDevice(u"ConfigA", u"CCD7", 1, 1);
    CQVBrowser browser;
    browser.Load();

    // ACCD1 comes first in the list and contains "CCD1".
    com::Variant value;
    EXPECT_EQ(browser.GetFirstDevValue(u"CCD1", &value), u"aCount");
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(browser.GetFirstNodeValue(u"ACCD1", &value), u"aCount");
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(VariantText(value), u"7");

    ASSERT_EQ(browser.GetFirstDevice().id, u"ACCD1");
    browser.GetFirstDevValue(u"ACCD1", &value);
    while (!browser.GetNextDevValue(u"ACCD1", &value).empty()) {
    }
    EXPECT_EQ(browser.GetNextDevice(), NameAndId{});

    const auto configs = walk(browser.GetFirstConfig(), [&] { return browser.GetNextConfig(); });
    EXPECT_EQ(configs, (std::vector<NameAndId>{{u"A", u"ConfigA"}}));
    EXPECT_EQ(browser.GetFirstDeviceByConfig(u"ConfigA"), NameAndId{});
}

// A device's answer reads its ID first and its name after it, so the
// device's value cursor rests on "szName": a value walk continued from a
// device or filter walk goes on with the value after the name, and neither
// walk ends there.
TEST_F(BrowserTest, ADeviceAnswerLeavesTheValueCursorOnTheName) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    com::Variant value;
    const struct {
        const char* what;
        std::function<NameAndId()> first;
    } walks[] = {
        {"all devices", [&] { return browser.GetFirstDevice(); }},
        {"detectors", [&] { return browser.GetFirstFiltered(Filter::detector); }},
        {"accessories", [&] { return browser.GetFirstAccessory(4); }},
    };
    for (const auto& w : walks) {
        SCOPED_TRACE(w.what);
        const NameAndId first = w.first();
        ASSERT_FALSE(first.id.empty());
        const std::u16string name = browser.GetNextDevValue(first.id.c_str(), &value);
        EXPECT_EQ(name, first.id == u"CCD1" ? u"szTables" : u"szUniqueId");
        EXPECT_EQ(VariantText(value), first.id == u"CCD1" ? u"%HOME%\\tables" : first.id);
    }
    // The walk still stands on its device: the next one follows it.
    const std::u16string first = browser.GetFirstDevice().id;
    const std::u16string second = browser.GetNextDevice().id;
    ASSERT_FALSE(second.empty());
    browser.GetFirstDevice();
    EXPECT_FALSE(browser.GetNextDevValue(first.c_str(), &value).empty());
    EXPECT_EQ(browser.GetNextDevice().id, second);
}

TEST_F(BrowserTest, RolesComeFromTheTemplateTypeAndTheDeviceIndex) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    struct Case {
        const char16_t* config;
        int32_t role, devClass;
        const char16_t* expected;
    };
    for (const Case& c : {
             Case{u"Config3By3", 5, 2, u"Mono1"},  // a mono at index 2: qvCDCEmission1
             Case{u"Config3By3", 1, 2, u""},
             Case{u"Config3By3", 17, 1, u"CCD1"},  // index 3 in 3By3: qvCDCT1
             Case{u"Config1By2", 17, 1, u"SCD1"},  // index 2 in 1By2: qvCDCT1
             Case{u"Config1By2", 9, 1, u""},
             Case{u"NoSuchConfig", 17, 1, u""},
         })
        EXPECT_EQ(browser.GetDevIdByConfig(c.config, c.role, c.devClass), c.expected)
            << os::utf16ToUtf8(c.config) << " " << c.role;
}

// The larger templates count three signal detectors before the
// transmission ones; an entry without its TemplateInfo ends the search, even
// when a later entry would match.
TEST_F(BrowserTest, RolesOfTheLargerTemplatesAndAnEntryWithoutItsTemplateInfo) {
    Seed();
    setNumber(u"\\SystemConfigurations\\Config3By5", u"dwQVTemplateType", 7);
    addConfigDevice(u"Config3By5", u"CCD5", 1, 3);
    addConfigDevice(u"Config3By5", u"CCD6", 1, 4);
    setNumber(u"\\SystemConfigurations\\Config3By6", u"dwQVTemplateType", 17);
    addConfigDevice(u"Config3By6", u"CCD7", 1, 6);
    setNumber(u"\\SystemConfigurations\\ConfigBare", u"dwQVTemplateType", 7);
    setNumber(u"\\SystemConfigurations\\ConfigBare\\Devices\\AAA1", u"dwUnused", 1);
    addConfigDevice(u"ConfigBare", u"CCD8", 1, 3);
    CQVBrowser browser;
    browser.Load();
    struct Case {
        const char16_t* config;
        int32_t role;
        const char16_t* expected;
    };
    for (const Case& c : {
             Case{u"Config3By5", 11, u"CCD5"},  // index 3 in 3By5: qvCDCS3
             Case{u"Config3By5", 17, u"CCD6"},  // index 4: qvCDCT1
             Case{u"Config3By6", 19, u"CCD7"},  // index 6 in 3By6: qvCDCT3
             Case{u"ConfigBare", 11, u""},
         })
        EXPECT_EQ(browser.GetDevIdByConfig(c.config, c.role, 1), c.expected)
            << os::utf16ToUtf8(c.config) << " " << c.role;
}

// The whole role table: one configuration per template type and device
// index, asked for every role. A template type of each detector row stands
// for its row; 0 and 18 lie outside the table, and indexes 5 to 7 of the
// smaller templates have no role.
TEST_F(BrowserTest, EveryTemplateRowGivesEachIndexItsRoleAndNoOther) {
    constexpr int32_t kRoles[] = {1, 5, 6, 9, 10, 11, 13, 17, 18, 19, 21};
    constexpr uint32_t kIndexes[] = {1, 2, 3, 4, 5, 6, 7, 17, 18};
    struct Row {
        uint32_t devClass, templateType;
        int32_t roles[9];  // by kIndexes; 0: no role
    } rows[] = {
        {1, 1, {9, 17, 17, 18, 0, 0, 0, 13, 21}},     // 1By1
        {1, 12, {9, 17, 17, 18, 0, 0, 0, 13, 21}},    // 3By2Lat
        {1, 5, {9, 10, 17, 18, 0, 0, 0, 13, 21}},     // 3By3
        {1, 14, {9, 10, 17, 18, 0, 0, 0, 13, 21}},    // 3By4Lat
        {1, 15, {9, 10, 11, 17, 18, 0, 0, 13, 21}},   // 3By5Lat
        {1, 16, {9, 10, 11, 17, 18, 19, 0, 13, 21}},  // 3By6Lat
        {1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 18, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 7, {1, 5, 6, 0, 0, 0, 0, 0, 0}},  // monos: by index alone
        {2, 13, {1, 5, 6, 0, 0, 0, 0, 0, 0}},
        {3, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  // no other class has roles
    };
    auto configOf = [](const Row& row, uint32_t index) {
        return u"C" + std::u16string(1, char16_t(u'0' + row.devClass)) + u"T" +
               os::utf8ToUtf16(std::to_string(row.templateType)) + u"I" +
               os::utf8ToUtf16(std::to_string(index));
    };
    for (const Row& row : rows)
        for (const uint32_t index : kIndexes) {
            const std::u16string config = configOf(row, index);
            setNumber(u"\\SystemConfigurations\\" + config, u"dwQVTemplateType", row.templateType);
            addConfigDevice(config, u"DEV1", row.devClass, index);
        }
    CQVBrowser browser;
    browser.Load();
    for (const Row& row : rows)
        for (size_t i = 0; i < std::size(kIndexes); ++i) {
            const std::u16string config = configOf(row, kIndexes[i]);
            for (const int32_t role : kRoles) {
                const std::u16string expected = role == row.roles[i] ? u"DEV1" : u"";
                EXPECT_EQ(browser.GetDevIdByConfig(config.c_str(), role,
                                                   static_cast<int32_t>(row.devClass)),
                          expected)
                    << os::utf16ToUtf8(config) << " role " << role;
            }
            // The class asked must be the device's.
            EXPECT_EQ(browser.GetDevIdByConfig(config.c_str(), row.roles[i],
                                               static_cast<int32_t>(row.devClass % 2 + 1)),
                      u"")
                << os::utf16ToUtf8(config);
        }
}

// Two configurations share a device ID with different places in their
// templates: each configuration's role comes from its own entry's
// TemplateInfo, not from the first template of that name.
TEST_F(BrowserTest, ASharedDeviceIdTakesItsRoleFromItsOwnConfiguration) {
    Seed();
    addConfigDevice(u"Config1By2", u"CCD1", 1, 1);  // listed before Config3By3
    CQVBrowser browser;
    browser.Load();
    struct Case {
        const char16_t* config;
        int32_t role, devClass;
        const char16_t* expected;
    };
    for (const Case& c : {
             Case{u"Config1By2", 9, 1, u"CCD1"},   // index 1: qvCDCS1
             Case{u"Config1By2", 17, 1, u"SCD1"},  // index 2 in 1By2: qvCDCT1
             Case{u"Config3By3", 17, 1, u"CCD1"},  // index 3 in 3By3: qvCDCT1
             Case{u"Config3By3", 9, 1, u""},
             Case{u"Config3By3", 5, 2, u"Mono1"},
         })
        EXPECT_EQ(browser.GetDevIdByConfig(c.config, c.role, c.devClass), c.expected)
            << os::utf16ToUtf8(c.config) << " " << c.role;
}

TEST_F(BrowserTest, FreeIdsFollowTheHighestNumberOfTheirPrefix) {
    addDevice(u"Detectors", u"CCD1", u"A");
    addDevice(u"Detectors", u"CCD3", u"B");
    addDevice(u"Detectors", u"SCD2", u"C");
    CQVBrowser browser;
    browser.Load();
    EXPECT_EQ(browser.GetNextAvailableID(1, 1), u"CCD4");
    EXPECT_EQ(browser.GetNextAvailableID(1, 2), u"SCD3");
    EXPECT_EQ(browser.GetNextAvailableID(2, 3), u"Mono1");
    EXPECT_EQ(browser.GetNextAvailableID(0, 0), u"1");
    EXPECT_EQ(browser.GetNextAvailableID(12, 0), std::nullopt);
}

// The prefix may stand anywhere in an ID, but the number is read from the
// prefix's length on, the way wtoi reads it: "TCSPC1" counts 0 for "TC".
TEST_F(BrowserTest, FreeIdsReadTheNumberAfterThePrefixLengthWhereverThePrefixStands) {
    addDevice(u"Accessories\\TCSPCs", u"TCSPC1", u"Counter");
    addDevice(u"Accessories\\TCSPCdata", u"TCSPCdata7", u"Counter Data");
    addDevice(u"Accessories\\TemperatureControls", u"TC2", u"Cooler");
    addDevice(u"Accessories\\FilterWheels", u"FW 12", u"Spaced Wheel");
    CQVBrowser browser;
    browser.Load();
    struct Case {
        int32_t devClass, devType;
        std::optional<std::u16string> expected;
    };
    for (const Case& c : {
             Case{3, 6, u"TC3"},
             Case{3, 19, u"TCSPC2"},
             Case{8, 0, u"TCSPCdata8"},
             Case{3, 4, u"FW13"},  // leading white space is read over
             Case{3, 10, u"CH1"},
             Case{3, 22, u"1"},  // no prefix: every ID starts with letters
             Case{5, 3, u"1"},
             Case{-1, 0, std::nullopt},
             Case{10, 0, std::nullopt},
         })
        EXPECT_EQ(browser.GetNextAvailableID(c.devClass, c.devType), c.expected)
            << c.devClass << "/" << c.devType;
}

// The global properties are skipped once wherever a configuration's name
// holds them; alone they leave no configuration. A load puts the shared
// cursors to none, so a GetNext before any GetFirst ends.
TEST_F(BrowserTest, TheGlobalPropertiesAreSkippedAndALoadEndsEveryWalk) {
    setText(u"\\SystemConfigurations\\GlobalSystemProperties", u"szConfigDisplayName", u"G");
    CQVBrowser browser;
    browser.Load();
    EXPECT_EQ(browser.GetFirstConfig(), NameAndId{});
    EXPECT_EQ(browser.GetNextConfig(), NameAndId{});

    setText(u"\\SystemConfigurations\\AGlobalSystemProperties", u"szConfigDisplayName", u"A");
    setText(u"\\SystemConfigurations\\Config1", u"szConfigDisplayName", u"One");
    setText(u"\\SystemConfigurations\\Zed", u"szConfigDisplayName", u"Z");
    addConfigDevice(u"Config1", u"CCD1", 1, 1);
    addConfigDevice(u"Config1", u"Mono1", 2, 2);
    addDevice(u"Detectors", u"CCD1", u"Camera One");
    addDevice(u"Monos", u"Mono1", u"Spectrograph");
    browser.Load();
    const auto configs = walk(browser.GetFirstConfig(), [&] { return browser.GetNextConfig(); });
    EXPECT_EQ(configs, (std::vector<NameAndId>{{u"One", u"Config1"}, {u"Z", u"Zed"}}));

    ASSERT_EQ(browser.GetFirstConfig().id, u"Config1");
    ASSERT_EQ(browser.GetFirstDevice().id, u"CCD1");
    ASSERT_EQ(browser.GetFirstDeviceByConfig(u"Config1").id, u"CCD1");
    browser.Load();
    EXPECT_EQ(browser.GetNextConfig(), NameAndId{});
    EXPECT_EQ(browser.GetNextDevice(), NameAndId{});
    EXPECT_EQ(browser.GetNextDeviceByConfig(u"Config1"), NameAndId{});
    EXPECT_EQ(browser.GetNextFiltered(Filter::mono), NameAndId{});
    EXPECT_EQ(browser.GetNextDevValue(u"CCD1", nullptr), u"");
}

TEST_F(BrowserTest, NodeValuesBeforeAnyLoadAreEmpty) {
    addDevice(u"Detectors", u"CCD1", u"Camera One");
    CQVBrowser browser;
    com::Variant value;
    EXPECT_EQ(browser.GetFirstNodeValue(u"CCD1", &value), u"");
    EXPECT_EQ(browser.GetNextNodeValue(u"CCD1", &value), u"");
    EXPECT_EQ(browser.GetFirstDevNodeChild(u"Components"), u"");
    EXPECT_EQ(browser.GetFirstDevValue(u"CCD1", &value), u"");
    EXPECT_EQ(browser.GetFirstDevice(), NameAndId{});
}

// A value too large for the read buffers ends its key's values (those
// enumerated before it stay); short and long binaries read as doubles of
// their first eight bytes; FindValue matches the first 16 characters,
// letter case aside; a "Monos" key inside a configuration holds devices.
TEST_F(BrowserTest, TheLoadStopsAtAnOverlongValueAndFindsValuesByTheirStart) {
    Seed();
    const std::u16string ccd = u"\\Components\\Detectors\\CCD1";
    setBytes(ccd, u"bTwelve", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 9, 9, 9, 9});
    // The registry lists the values in name order, letter case aside.
    setBytes(ccd, u"zz1024", std::vector<uint8_t>(1024, 1));
    setBytes(ccd, u"zzBig", std::vector<uint8_t>(1025, 1));
    setText(ccd, u"zzzAfter", u"after the long value");
    setText(ccd, u"SZLONGNAMEOFSIXTEEN_one", u"first");
    setText(u"\\SystemConfigurations\\Config1By2\\Monos\\Mono7", u"szName", u"Inner mono");
    setText(u"\\SystemConfigurations\\Config1By2\\Monos\\Mono7", u"szUniqueId", u"Mono7");
    CQVBrowser browser;
    browser.Load();
    CQVBrowserNode* node = browser.Root()->FindNode(u"CCD1");
    ASSERT_NE(node, nullptr);
    const auto& values = node->Values();
    EXPECT_DOUBLE_EQ(values.at(u"bTwelve").dblVal, 1.0);
    EXPECT_TRUE(values.contains(u"zz1024"));
    EXPECT_FALSE(values.contains(u"zzBig"));
    EXPECT_FALSE(values.contains(u"zzzAfter"));
    EXPECT_TRUE(values.contains(u"Zeta"));

    com::Variant value;
    std::u16string found;
    ASSERT_TRUE(node->FindValue(u"dwcontrollertype", &found, &value));
    EXPECT_EQ(found, u"dwControllerType");
    EXPECT_EQ(value.lVal, 3);
    ASSERT_TRUE(node->FindValue(u"szLongNameOfSixteen_two", &found, &value));
    EXPECT_EQ(found, u"SZLONGNAMEOFSIXTEEN_one");
    EXPECT_FALSE(node->FindValue(u"szNam", &found, &value));

    const auto devices = walk(browser.GetFirstDevice(), [&] { return browser.GetNextDevice(); });
    EXPECT_NE(std::find(devices.begin(), devices.end(), NameAndId{u"Inner mono", u"Mono7"}),
              devices.end());
}

// A look-up that finds nothing leaves the last value it read in the output,
// and a node without values leaves the caller's value as it was.
TEST(BrowserNodeTest, AFailedFindLeavesTheLastValueReadOrTheCallersValue) {
    CQVBrowserNode empty(u"Empty", NodeKind::plain);
    com::Variant value(int32_t{7});
    EXPECT_FALSE(empty.FindValue(u"szName", nullptr, &value));
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 7);
    CQVBrowserNode full(u"Full", NodeKind::plain);
    full.AddValue(u"dwFirst", com::Variant(int32_t{1}));
    full.AddValue(u"dwSecond", com::Variant(int32_t{2}));
    EXPECT_FALSE(full.FindValue(u"szName", nullptr, &value));
    EXPECT_EQ(value.lVal, 2);
}

// A registry walk passes over an entry it cannot read while its key can
// still be read (a sub-key name too long for the 260-character buffer), and
// ends at the first failure of a key that can no longer be read: deleted
// while the walk reads it, or its handle closed. Each case's reader gives up
// after 1000 reads, so that a walk that does not stop shows as a count.
TEST_F(BrowserTest, ARegistryWalkEndsWhereItsKeyCanNoLongerBeRead) {
    const std::u16string path = kRoot + u"\\Walked";
    const auto seed = [&] {
        for (const std::u16string& child :
             {std::u16string(u"a1"), std::u16string(300, u'k'), std::u16string(u"c3")}) {
            HKEY made = 0;
            ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, (path + u"\\" + child).c_str(), &made),
                      ERROR_SUCCESS);
            os::regCloseKey(made);
        }
        setText(u"\\Walked", u"v1", u"one");
        setText(u"\\Walked", u"v2", u"two");
    };
    enum class Break { none, deleteKey, closeHandle };
    struct Case {
        const char* what;
        bool values;
        Break atSecond;
        LSTATUS ends;
        std::vector<std::u16string> read;
    };
    const Case cases[] = {
        {"sub-keys of a live key", false, Break::none, ERROR_NO_MORE_ITEMS, {u"a1", u"c3"}},
        {"sub-keys, key deleted", false, Break::deleteKey, ERROR_KEY_DELETED, {u"a1"}},
        {"values, key deleted", true, Break::deleteKey, ERROR_KEY_DELETED, {u"v1"}},
        {"values, handle closed", true, Break::closeHandle, ERROR_INVALID_HANDLE, {u"v1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seed();
        HKEY key = 0;
        ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
        std::vector<std::u16string> read;
        uint32_t reads = 0;
        const LSTATUS ended = WalkRegistryKey(key, [&](uint32_t index) -> LSTATUS {
            if (++reads > 1000) return ERROR_NO_MORE_ITEMS;
            if (index == 1 && c.atSecond == Break::deleteKey) {
                EXPECT_EQ(os::regDeleteTree(HKEY_LOCAL_MACHINE, path.c_str()), ERROR_SUCCESS);
            }
            if (index == 1 && c.atSecond == Break::closeHandle) os::regCloseKey(key);
            char16_t name[260];
            uint32_t length = 260;
            LSTATUS status;
            if (c.values) {
                uint8_t data[64];
                uint32_t size = sizeof data, type = 0;
                status = os::regEnumValue(key, index, name, &length, &type, data, &size);
            } else {
                status = os::regEnumKey(key, index, name, &length);
            }
            if (status == ERROR_SUCCESS) read.emplace_back(name, length);
            return status;
        });
        EXPECT_EQ(ended, c.ends);
        EXPECT_LE(reads, 4u);
        EXPECT_EQ(read, c.read);
        os::regCloseKey(key);
    }
}

TEST_F(BrowserTest, TemplateInfoBecomesATemplateNodeAndAnEmptyChild) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    CQVBrowserNode* entry = browser.Root()->FindNode(u"Config1By2");
    ASSERT_NE(entry, nullptr);
    CQVBrowserNode* scd = entry->FindNode(u"SCD1");
    ASSERT_NE(scd, nullptr);
    ASSERT_EQ(scd->ChildCount(), 1u);
    EXPECT_EQ(scd->Children().front()->Name(), u"TemplateInfo");
    EXPECT_TRUE(scd->Children().front()->Values().empty());
}

TEST_F(BrowserTest, DevicesAreFoundByNameAndDeletedFromTheRegistryOnly) {
    Seed();
    addDevice(u"LightSources", u"LS1", u"Lamp");
    // A second device of the same name, and one whose name differs in case.
    addDevice(u"Accessories\\Lasers", u"Laser2", u"Laser Line");
    addDevice(u"Accessories\\Lasers", u"Laser3", u"laser line");
    CQVBrowser browser;
    browser.Load();
    EXPECT_EQ(browser.GetDevIdFromDevName(u"Laser Line"), u"Laser1");
    EXPECT_EQ(browser.GetDevIdFromDevName(u"laser line"), u"Laser3");
    EXPECT_EQ(browser.GetDevIdFromDevName(u"Nobody"), u"");
    // Accessories are searched at any depth, letter case aside.
    EXPECT_TRUE(browser.DeleteDeviceById(u"laser1"));
    EXPECT_FALSE(os::regGetString(HKEY_LOCAL_MACHINE,
                                  kRoot + u"\\Components\\Accessories\\Lasers\\Laser1", u"szName"));
    EXPECT_TRUE(browser.DeleteDeviceById(u"CCD1"));
    EXPECT_FALSE(browser.DeleteDeviceById(u"LS1"));  // light sources are not searched
    EXPECT_FALSE(browser.DeleteDeviceById(u"CCD9"));
    // The tree keeps what it loaded.
    EXPECT_EQ(browser.GetDevIdFromDevName(u"Laser Line"), u"Laser1");
}

// A deletion takes the device key with everything below it and nothing
// else; an ID is the name of a device key, never a path to a key below one.
TEST_F(BrowserTest, ADeletionRemovesTheDeviceKeyWholeAndNothingBesideIt) {
    Seed();
    const std::u16string components = kRoot + u"\\Components";
    setText(u"\\Components\\Detectors\\CCD1\\Calibration", u"szFile", u"cal.txt");
    setText(u"\\Components\\Monos\\Mono1\\Gratings\\G1", u"szName", u"1200 l/mm");
    addDevice(u"Lifetimes", u"LT1", u"Decay");
    addDevice(u"Accessories\\Lasers\\Bench\\Left", u"Laser7", u"Deep Laser");
    CQVBrowser browser;
    browser.Load();
    auto exists = [&](const std::u16string& path) {
        HKEY key = 0;
        if (os::regOpenKey(HKEY_LOCAL_MACHINE, (components + path).c_str(), &key) != ERROR_SUCCESS)
            return false;
        os::regCloseKey(key);
        return true;
    };
    const struct {
        const char16_t* id;
        bool deleted;
        const char16_t* gone;  // the key that goes with it
    } cases[] = {
        {u"", false, nullptr},
        {u"CCD1\\Calibration", false, nullptr},  // below a device: no device ID
        {u"Mono1\\Gratings", false, nullptr},
        {u"..\\Detectors\\CCD1", false, nullptr},
        {u"LT1", true, u"\\Lifetimes\\LT1"},
        {u"mono1", true, u"\\Monos\\Mono1"},
        {u"LASER7", true, u"\\Accessories\\Lasers\\Bench\\Left\\Laser7"},
        {u"LT1", false, nullptr},  // already gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::utf16ToUtf8(c.id));
        EXPECT_EQ(browser.DeleteDeviceById(c.id), c.deleted);
        if (c.gone) {
            EXPECT_FALSE(exists(c.gone));
        }
    }
    EXPECT_FALSE(exists(u"\\Monos\\Mono1\\Gratings\\G1"));
    for (const char16_t* kept :
         {u"\\Detectors\\CCD1\\Calibration", u"\\Detectors\\SCD1", u"\\Accessories\\Lasers\\Laser1",
          u"\\Accessories\\Lasers\\Bench\\Left", u"\\Lifetimes", u"\\Monos"})
        EXPECT_TRUE(exists(kept)) << os::utf16ToUtf8(kept);
}

// A walk that looks a device up on each step: the look-up must not move the
// walk's cursor, or the walk restarts at the first of two devices of one name
// and never ends.
TEST_F(BrowserTest, NameLookUpsMoveTheSharedDeviceCursor) {
    Seed();
    addDevice(u"Accessories\\Lasers", u"Laser2", u"Camera One");  // also CCD1's name
    CQVBrowser browser;
    browser.Load();
    using Filter = CQVBrowser::DeviceFilter;
    const std::function<void(const NameAndId&)> lookUps[] = {
        [&](const NameAndId& d) { browser.GetDevIdFromDevName(d.name.c_str()); },
        [&](const NameAndId&) { browser.GetDevIdFromDevName(u"Nobody"); },
        [&](const NameAndId&) { browser.GetFirstDeviceByConfig(u"Config3By3"); },
        [&](const NameAndId&) { browser.GetNextDeviceByConfig(u"Config3By3"); },
    };
    // At most this many steps: a walk that restarts is cut off here.
    auto bounded = [](NameAndId first, const std::function<NameAndId()>& next,
                      const std::function<void(const NameAndId&)>& step) {
        std::vector<std::u16string> found;
        for (NameAndId at = first; !at.id.empty() && found.size() < 100; at = next()) {
            found.push_back(at.id);
            step(at);
        }
        return found;
    };
    const auto noStep = [](const NameAndId&) {};
    const auto all = bounded(
        browser.GetFirstDevice(), [&] { return browser.GetNextDevice(); }, noStep);
    ASSERT_EQ(all.size(), 12u);
    const auto lasers = bounded(
        browser.GetFirstFiltered(Filter::laser),
        [&] { return browser.GetNextFiltered(Filter::laser); }, noStep);
    ASSERT_EQ(lasers, (std::vector<std::u16string>{u"Laser1", u"Laser2"}));
    std::vector<std::u16string> values;
    for (std::u16string v = browser.GetFirstDevValue(u"CCD1", nullptr); !v.empty();
         v = browser.GetNextDevValue(u"CCD1", nullptr))
        values.push_back(v);
    for (size_t i = 0; i < std::size(lookUps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(
            bounded(
                browser.GetFirstDevice(), [&] { return browser.GetNextDevice(); }, lookUps[i]),
            all);
        EXPECT_EQ(bounded(
                      browser.GetFirstFiltered(Filter::laser),
                      [&] { return browser.GetNextFiltered(Filter::laser); }, lookUps[i]),
                  lasers);
        std::vector<std::u16string> walked;
        for (std::u16string v = browser.GetFirstDevValue(u"CCD1", nullptr);
             !v.empty() && walked.size() < 100; v = browser.GetNextDevValue(u"CCD1", nullptr)) {
            walked.push_back(v);
            lookUps[i]({});
        }
        EXPECT_EQ(walked, values);
    }
    // The look-ups still answer as before.
    // The first of the two in the walk's order: the accessories come first.
    ASSERT_LT(std::find(all.begin(), all.end(), u"Laser2"),
              std::find(all.begin(), all.end(), u"CCD1"));
    EXPECT_EQ(browser.GetDevIdFromDevName(u"Camera One"), u"Laser2");
    EXPECT_EQ(browser.GetFirstDeviceByConfig(u"Config3By3"), (NameAndId{u"Camera One", u"CCD1"}));
    EXPECT_EQ(browser.GetNextDeviceByConfig(u"Config3By3"), (NameAndId{u"Spectrograph", u"Mono1"}));
}

// The defaults are read at the call; the application type makes the global
// properties' key when it is missing, and nothing without the configurations.
TEST_F(BrowserTest, DefaultsAreReadAtTheCallAndTheGlobalPropertiesKeyIsMadeWhenMissing) {
    Seed();
    CQVBrowser browser;
    EXPECT_EQ(browser.GetDefaultConfig(), u"");  // no configuration loaded
    browser.Load();
    EXPECT_EQ(browser.GetDefaultConfig(), u"Config3By3");
    setText(u"\\SystemConfigurations", u"szDefaultConfig", std::u16string(140, u'x'));
    EXPECT_EQ(browser.GetDefaultConfig(), u"");  // too long to read

    const std::u16string properties = u"\\SystemConfigurations\\Config3By3\\SystemProperties";
    setText(properties + u"\\Data", u"szDefaultDataDir", std::u16string(40, u'd'));
    setText(properties + u"\\Experiment", u"szDefaultExpDir", std::u16string(90, u'e'));
    std::u16string data, experiment;
    browser.GetDataExperimentPathsByConfig(u"Config3By3", &data, &experiment);
    EXPECT_EQ(data, std::u16string(40, u'd'));
    EXPECT_EQ(experiment, std::u16string(90, u'e'));

    const std::u16string global = kRoot + u"\\SystemConfigurations\\GlobalSystemProperties";
    const auto exists = [](const std::u16string& path) {
        HKEY key = 0;
        if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return false;
        os::regCloseKey(key);
        return true;
    };
    os::regDeleteTree(HKEY_LOCAL_MACHINE, global.c_str());
    EXPECT_EQ(browser.GetDefaultApplicationType(), 1);
    EXPECT_TRUE(exists(global));
    EXPECT_TRUE(os::regSubkeyNames(HKEY_LOCAL_MACHINE, global).empty());
    setNumber(u"\\SystemConfigurations\\GlobalSystemProperties", u"dwInitBMPID", 3);
    EXPECT_EQ(browser.GetDefaultApplicationType(), 3);

    os::regDeleteTree(HKEY_LOCAL_MACHINE, (kRoot + u"\\SystemConfigurations").c_str());
    EXPECT_EQ(browser.GetDefaultApplicationType(), 1);
    EXPECT_FALSE(exists(kRoot + u"\\SystemConfigurations"));
}

// The folders of a configuration fit 129 characters and the terminator; each
// folder is answered on its own, an empty or unknown configuration gives none.
TEST_F(BrowserTest, TheFoldersOfAConfigurationAreReadToTheBufferLimit) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    const std::u16string properties = u"\\SystemConfigurations\\Config3By3\\SystemProperties";
    struct Case {
        size_t dataLength;
        bool withExperiment;
        std::u16string data, experiment;
    };
    for (const Case& c : {Case{129, true, std::u16string(129, u'd'), u"exp"},
                          Case{130, true, u"", u"exp"}, Case{12, false, std::u16string(12, u'd'), u""}}) {
        os::regDeleteTree(HKEY_LOCAL_MACHINE, (kRoot + properties).c_str());
        setText(properties + u"\\Data", u"szDefaultDataDir", std::u16string(c.dataLength, u'd'));
        if (c.withExperiment) setText(properties + u"\\Experiment", u"szDefaultExpDir", u"exp");
        std::u16string data = u"old", experiment = u"old";
        browser.GetDataExperimentPathsByConfig(u"Config3By3", &data, &experiment);
        EXPECT_EQ(data, c.data) << c.dataLength;
        EXPECT_EQ(experiment, c.experiment) << c.dataLength;
    }
    for (const char16_t* config : {u"", u"Unknown"}) {
        std::u16string data = u"old", experiment = u"old";
        browser.GetDataExperimentPathsByConfig(config, &data, &experiment);
        EXPECT_EQ(data, u"");
        EXPECT_EQ(experiment, u"");
    }
}

// A folder is the text up to its terminator: what follows an embedded one is
// no part of it, and 130 characters stored without one are too long to read.
TEST_F(BrowserTest, AFolderEndsAtItsTerminatorAndIsTooLongWithoutOne) {
    Seed();
    CQVBrowser browser;
    browser.Load();
    const std::u16string properties = u"\\SystemConfigurations\\Config3By3\\SystemProperties";
    auto bytesOfText = [](const std::u16string& text) {
        std::vector<uint8_t> bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        return bytes;
    };
    struct Case {
        std::u16string stored, answered;
    };
    for (const Case& c : {Case{std::u16string(u"C:\\Data\0C:\\Old", 15), u"C:\\Data"},
                          Case{std::u16string(129, u'd'), std::u16string(129, u'd')},
                          Case{std::u16string(130, u'd'), u""}}) {
        setBytes(properties + u"\\Data", u"szDefaultDataDir", bytesOfText(c.stored), REG_SZ);
        setBytes(u"\\SystemConfigurations", u"szDefaultConfig", bytesOfText(c.stored), REG_SZ);
        std::u16string data = u"old", experiment;
        browser.GetDataExperimentPathsByConfig(u"Config3By3", &data, &experiment);
        EXPECT_EQ(data, c.answered) << c.stored.size();
        EXPECT_EQ(browser.GetDefaultConfig(), c.answered) << c.stored.size();
    }
}

TEST_F(BrowserTest, AnUnnamedDefaultValueHidesADevicesValues) {
    addDevice(u"Detectors", u"CCD1", u"Camera");
    setText(u"\\Components\\Detectors\\CCD1", u"", u"default");
    CQVBrowser browser;
    browser.Load();
    com::Variant value;
    EXPECT_EQ(browser.GetFirstDevValue(u"CCD1", &value), u"");
    EXPECT_EQ(browser.GetFirstDevice().id, u"");
}

}  // namespace
}  // namespace kestrola::browser::testing
