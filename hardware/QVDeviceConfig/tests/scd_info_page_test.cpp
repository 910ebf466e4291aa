// The single-channel detector page against a catalogue of its own: a type
// named "None", an amplifier without sub-types, the gain rows by descending
// index, and what leaving the page sends for the counting type and others.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/pages/scd_info_page.h"
#include "hardware/QVDeviceConfig/tests/database_fixture.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"

namespace {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;
using wizard_testing::FakeDetector;

// Works the detector page as a user would and compares what it sends to a fake detector. SetUp
// writes the catalogue, a test puts stored properties into the fake's record, and OnInitDialog
// fills the page from both. Choose, ChooseText and Type then change the controls, and OnKillActive
// sends the result, which the fake keeps as lines of text in its calls. Tests clear that log just
// before leaving the page, so what opening and choosing did is not compared.
class ScdInfoPageTest : public ::testing::Test, public DatabaseFixture {
protected:
    // Runs before each test, so every test starts from this catalogue. "None" has token 7 but
    // stands first, which keeps list positions and tokens apart. The gains stand in ascending
    // order, so the descending rows on the page must come from the page's side.
    void SetUp() override {
        Write("Detectors/scddb.xml", R"(<?xml version="1.0"?>
<db>
<T><Type><i Token="7" Name="None" ModelList=""/></Type>
   <Type><i Token="1" Name="PMT" ModelList="4"/></Type></T>
<M><Model><i Token="4" Name="Side-On" AmpList="5,6"/></Model></M>
<A><Amplifier><i Token="5" Name="Counter"/><l SubtypeList="1"/><s Offset="0"/>
     <Gain><G GainIndex="0" GainLabel="x1" CountScaleFactor="1"/></Gain></Amplifier>
   <Amplifier><i Token="6" Name="Current"/><l SubtypeList=""/><s Offset="12"/>
     <Gain><G GainIndex="1" GainLabel="g1" VoltScaleFactor="0.5" CurrentScaleFactor="1e-6"/></Gain>
     <Gain><G GainIndex="2" GainLabel="g2" VoltScaleFactor="0.5" CurrentScaleFactor="1e-9"/></Gain>
     <Gain><G GainIndex="3" GainLabel="g3" VoltScaleFactor="0.5" CurrentScaleFactor="1e-12"/></Gain>
   </Amplifier></A>
<U></U>
<S><SubType><i Token="1" Name="Counting" MaxSignal="2000"/></SubType></S>
</db>
)");
    }
};

TEST_F(ScdInfoPageTest, NoneLocksTheListsAndAnAmplifierWithoutSubTypesSendsMinusOne) {
    // The record holds 0, which no type here has, and then 1, the token of PMT. The choices made
    // on the page are the same in both rounds, so a difference in what is sent comes from the
    // stored type.
    for (const int32_t storedType : {0, 1}) {
        SCOPED_TRACE(storedType);
        // Empties the fakes' records before the new detector is made, so the second round does not
        // start with the properties and calls of the first.
        wizard_testing::FakeRecords().clear();
        auto detector = com::makeObject<FakeDetector>();
        detector->Record()->properties[qvDevConfigDetectorSCDType] = com::Variant(storedType);
        CSCDInfoPage page(detector.get());
        page.OnInitDialog();
        ASSERT_EQ(page.GetCount(CSCDInfoPage::kType), 2);
        // The page opens on the first type of the catalogue, even in the round where the record
        // holds the token of PMT.
        EXPECT_EQ(page.SelectedText(CSCDInfoPage::kType), u"None");
        EXPECT_EQ(page.GetCount(CSCDInfoPage::kModel), 0);
        EXPECT_EQ(page.GetCount(CSCDInfoPage::kAmplifier), 0);
        EXPECT_FALSE(page.IsEnabled(CSCDInfoPage::kModel));
        EXPECT_FALSE(page.IsEnabled(CSCDInfoPage::kAmplifier));

        // The second argument is a position in the list, not a token: 1 is the second type, PMT.
        // Its single model is then chosen, and of that model's two amplifiers the second.
        page.Choose(CSCDInfoPage::kType, 1);
        EXPECT_TRUE(page.IsEnabled(CSCDInfoPage::kModel));
        EXPECT_TRUE(page.IsEnabled(CSCDInfoPage::kAmplifier));
        EXPECT_EQ(page.SelectedText(CSCDInfoPage::kAmplifier), u"Current");  // the second
        EXPECT_FALSE(page.IsVisible(CSCDInfoPage::kSubType));
        EXPECT_FALSE(page.IsVisible(CSCDInfoPage::kSubTypeLabel));
        // Each row carries its gain index as data, so the order can be checked without reading the
        // labels: 3, 2, 1.
        const auto& rows = page.Control(CSCDInfoPage::kGains).entries;
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].data, 3);
        EXPECT_EQ(rows[2].data, 1);
        // The sub-types stay hidden whatever is chosen later.
        page.Choose(CSCDInfoPage::kAmplifier, 0);
        EXPECT_FALSE(page.IsVisible(CSCDInfoPage::kSubType));
        // Goes back to amplifier 6, since the gains and tokens expected below are those of
        // "Current".
        page.Choose(CSCDInfoPage::kAmplifier, 1);

        detector->Record()->calls.clear();
        ASSERT_TRUE(page.OnKillActive());
        std::vector<std::u16string> expected;
        // With a stored type of 1 no gain is sent, although PMT is the type chosen on the page in
        // both rounds. Otherwise each row sends offset, voltage and current, in the order of the
        // rows. The offset is 12 for all three because it belongs to the amplifier, and a factor
        // such as 1e-9 is written as 1E-09.
        if (storedType != 1)
            for (const char16_t* gain : {u"3", u"2", u"1"})
                for (const char16_t* what : {u"Offset ", u"Voltage ", u"Current "})
                    expected.push_back(std::u16string(what) + gain + u" " +
                                       (what[0] == u'O'   ? u"12"
                                        : what[0] == u'V' ? u"0.5"
                                        : gain[0] == u'3' ? u"1E-12"
                                        : gain[0] == u'2' ? u"1E-09"
                                                          : u"1E-06"));
        // The tokens of type, model and amplifier go together first and are then set one by one.
        // The -1 stands for no sub-type, and the zeros after it are the bias limits.
        expected.push_back(u"SetSCDInfo 1 4 6");
        for (const char16_t* set : {u"Set 27 1", u"Set 28 4", u"Set 29 6", u"Set 215 -1 0 0",
                                    u"Set 56 0 0 0", u"Set 216 0"})
            expected.push_back(set);
        // Comparing the whole log checks the order too, and that nothing else is sent.
        EXPECT_EQ(detector->Record()->calls, expected);
    }
}

// A type without models, or "None", leaves no amplifier: the sub-types of
// the type chosen before are hidden and none is sent. A model with a single
// amplifier has that one chosen, with its gains.
TEST_F(ScdInfoPageTest, ATypeWithoutModelsSendsNoSubTypeOfTheTypeBefore) {
    // Replaces the catalogue from SetUp, so it must come before a page is opened. "None" lists
    // model 4 here, which shows that its name, and not a missing list, is what leaves the
    // amplifiers empty.
    Write("Detectors/scddb.xml", R"(<?xml version="1.0"?>
<db>
<T><Type><i Token="1" Name="PMT" ModelList="4"/></Type>
   <Type><i Token="2" Name="Bare" ModelList=""/></Type>
   <Type><i Token="3" Name="Diode" ModelList="8"/></Type>
   <Type><i Token="7" Name="None" ModelList="4"/></Type></T>
<M><Model><i Token="4" Name="Side-On" AmpList="5,6"/></Model>
   <Model><i Token="8" Name="Single" AmpList="9"/></Model></M>
<A><Amplifier><i Token="5" Name="Counter"/><l SubtypeList=""/><s Offset="0"/></Amplifier>
   <Amplifier><i Token="6" Name="Current"/><l SubtypeList="1"/><s Offset="0"/></Amplifier>
   <Amplifier><i Token="9" Name="Only"/><l SubtypeList=""/><s Offset="3"/>
     <Gain><G GainIndex="4" GainLabel="g4" VoltScaleFactor="2" CurrentScaleFactor="1e-3"/></Gain>
   </Amplifier></A>
<U></U>
<S><SubType><i Token="1" Name="Counting" MaxSignal="2000"/></SubType></S>
</db>
)");
    // Positions in the type list: 1 is "Bare", without models, and 3 is "None".
    for (const int32_t without : {1, 3}) {
        SCOPED_TRACE(without);
        auto detector = com::makeObject<FakeDetector>();
        CSCDInfoPage page(detector.get());
        page.OnInitDialog();
        // The page opens on PMT with its second amplifier, which lists sub-type 1. This makes sure
        // there is a sub-type that could be left behind when the type changes.
        ASSERT_TRUE(page.IsVisible(CSCDInfoPage::kSubType));
        EXPECT_EQ(page.SelectedData(CSCDInfoPage::kSubType, -1), 1);

        page.Choose(CSCDInfoPage::kType, without);
        EXPECT_EQ(page.GetCount(CSCDInfoPage::kAmplifier), 0);
        EXPECT_FALSE(page.IsVisible(CSCDInfoPage::kSubType));
        detector->Record()->calls.clear();
        ASSERT_TRUE(page.OnKillActive());
        const auto& calls = detector->Record()->calls;
        // If the sub-type of PMT were kept, this call would carry 1 instead of -1. The other calls
        // do not matter here, so the line is merely searched for.
        EXPECT_NE(std::find(calls.begin(), calls.end(), u"Set 215 -1 0 0"), calls.end());
    }
    auto detector = com::makeObject<FakeDetector>();
    CSCDInfoPage page(detector.get());
    page.OnInitDialog();
    // Position 2 is "Diode", whose model has one amplifier. With no second one to prefer, that one
    // is taken and its single gain row, index 4, is shown.
    page.Choose(CSCDInfoPage::kType, 2);
    EXPECT_EQ(page.SelectedText(CSCDInfoPage::kAmplifier), u"Only");
    const auto& rows = page.Control(CSCDInfoPage::kGains).entries;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].data, 4);
}

// The bias opens as the detector holds it; only "Controllable" frees its
// limits. Leaving sends the limits with the sub-type and the bias mode and
// the largest signal the page showed; a limit that is no number keeps the
// page and sends nothing.
TEST_F(ScdInfoPageTest, TheBiasLimitsFollowTheModeAndGoWithTheSubTypeAndTheMode) {
    // The bias is put into the record before the page opens. Mode 2 is shown as "Controllable",
    // and 800.0 appears without decimals.
    auto detector = com::makeObject<FakeDetector>();
    auto& stored = detector->Record()->properties;
    stored[qvDevConfigDetectorSCDBiasType] = com::Variant(int32_t{2});
    stored[qvDevConfigDetectorSCDBiasMin] = com::Variant(1.5);
    stored[qvDevConfigDetectorSCDBiasMax] = com::Variant(800.0);
    CSCDInfoPage page(detector.get());
    page.OnInitDialog();
    EXPECT_EQ(page.SelectedText(CSCDInfoPage::kMode), u"Controllable");
    EXPECT_EQ(page.GetText(CSCDInfoPage::kBiasMin), u"1.5");
    EXPECT_EQ(page.GetText(CSCDInfoPage::kBiasMax), u"800");
    // This limit stays locked even in the mode that frees the two bias fields.
    EXPECT_FALSE(page.IsEnabled(CSCDInfoPage::kMaxLimit));
    ASSERT_TRUE(page.ChooseText(CSCDInfoPage::kMode, u"Fixed"));
    EXPECT_FALSE(page.IsEnabled(CSCDInfoPage::kBiasMin));
    EXPECT_FALSE(page.IsEnabled(CSCDInfoPage::kBiasMax));
    ASSERT_TRUE(page.ChooseText(CSCDInfoPage::kMode, u"Controllable"));
    EXPECT_TRUE(page.IsEnabled(CSCDInfoPage::kBiasMin));
    EXPECT_TRUE(page.IsEnabled(CSCDInfoPage::kBiasMax));

    detector->Record()->calls.clear();
    // No number at all, a number with text after it, and an empty field. The whole text has to be
    // a number: the leading 2.5 of "2.5x" is not enough.
    for (const char16_t* bad : {u"abc", u"2.5x", u""}) {
        page.Type(CSCDInfoPage::kBiasMin, bad);
        EXPECT_FALSE(page.OnKillActive()) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    }
    // Checked after all three attempts: a refused page sends nothing at all, not even the values
    // that were valid.
    EXPECT_TRUE(detector->Record()->calls.empty());
    page.Type(CSCDInfoPage::kBiasMin, u"2.5");
    ASSERT_TRUE(page.OnKillActive());
    const auto& calls = detector->Record()->calls;
    // Must hold before the last three calls are taken, since stepping back past the start of the
    // log would be undefined.
    ASSERT_GE(calls.size(), 3u);
    // The typed 2.5 and the untouched 800 go out twice, once after the sub-type and once after
    // mode 2. The sub-type is -1 because the page opened on "None", which has no amplifier.
    EXPECT_EQ(std::vector<std::u16string>(calls.end() - 3, calls.end()),
              (std::vector<std::u16string>{u"Set 215 -1 2.5 800", u"Set 56 2 2.5 800", u"Set 216 0"}));
}

}  // namespace
