// The single-channel detector catalogue: list matching in order, per-entry
// properties, damaged files, the gain table, and the staged catalogue.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "hardware/QVDeviceConfig/scd_database.h"
#include "hardware/QVDeviceConfig/tests/database_fixture.h"

namespace {

// Writes small XML catalogues, loads them through CSCDDatabase and checks the tree it builds:
// types hold models, models hold amplifiers, and amplifiers hold units and sub-types. Catalogue
// puts the entries of a test into one file and returns the path that LoadFile is then given.
// Tokens in an entry's list are looked up in the next section and fill slots counted from 1, so a
// vector is one longer than its count and an empty slot has token -1. The First/Next calls walk
// those slots. The gain table is separate state, filled by SelectAmplifierGains after a load and
// then read by gain index.
class ScdDatabaseTest : public ::testing::Test, public DatabaseFixture {
protected:
    // A catalogue of five sections around the given entries.
    std::filesystem::path Catalogue(const std::string& types, const std::string& models,
                                    const std::string& amplifiers = "",
                                    const std::string& units = "",
                                    const std::string& subTypes = "") {
        // All five sections are written even when their text is empty, so a test can leave out the
        // later arguments. Units come before sub-types in the arguments as in the file.
        Write("Detectors/scddb.xml", "<?xml version=\"1.0\"?>\n<db>\n<T>" + types + "</T>\n<M>" +
                                         models + "</M>\n<A>" + amplifiers + "</A>\n<U>" + units +
                                         "</U>\n<S>" + subTypes + "</S>\n</db>\n");
        return CSCDDatabase::DefaultPath();
    }
    // The framework builds a new fixture for every test, so no catalogue or gain table carries
    // over from one test to another. A test that loads twice does reuse this object.
    CSCDDatabase db;
};

TEST_F(ScdDatabaseTest, ListedEntriesAreTakenOnlyInListOrder) {
    // The search for 3 passes over entry 1 and takes the second entry. The search for 1 goes on
    // from there, finds nothing more, and leaves slot 2 empty.
    ASSERT_EQ(db.LoadFile(Catalogue(R"(<Type><i Token="1" Name="PMT" ModelList="3,1"/></Type>)",
                                    R"(<Model><i Token="1" Name="Model 1"/></Model>
                                       <Model><i Token="3" Name="Model 3"/></Model>)")),
              S_OK);
    ASSERT_EQ(db.TypeCount(), 1);
    const SCDType& type = db.Types()[1];
    EXPECT_EQ(type.name, u"PMT");
    // The count is the number of tokens listed, not of entries found, so it stays 2 although one
    // slot is empty.
    EXPECT_EQ(type.modelCount, 2);
    ASSERT_EQ(type.models.size(), 3u);
    EXPECT_EQ(type.models[1].token, 3);
    EXPECT_EQ(type.models[1].name, u"Model 3");
    EXPECT_EQ(type.models[2].token, -1);
    EXPECT_EQ(type.models[2].name, u"");
    // The result is the slot within the type, not the place in the section: model 3 is the second
    // entry of the file but sits in slot 1. A model that is listed but was not taken gives -1.
    EXPECT_EQ(db.FindModelIndex(1, 3), 1);
    EXPECT_EQ(db.FindModelIndex(1, 1), -1);
}

// A comment among the types takes a type slot that stays empty, and the
// enumeration ends there; a listed token that no entry has leaves its slot
// and every later one empty.
TEST_F(ScdDatabaseTest, ACommentAmongTheTypesIsAnEmptySlotAndAnUnknownTokenEmptiesTheRest) {
    ASSERT_EQ(db.LoadFile(Catalogue(R"(<Type><i Token="1" Name="PMT" ModelList="1,9,2"/></Type>
                                       <Type><i Token="2" Name="APD"/></Type><!-- spare -->)",
                                    R"(<Model><i Token="1" Name="One"/></Model>
                                       <Model><i Token="2" Name="Two"/></Model>)")),
              S_OK);
    // Two elements and the comment give three slots. The comment stands last here, so slot 3 is
    // the empty one.
    ASSERT_EQ(db.TypeCount(), 3);
    EXPECT_EQ(db.Types()[2].name, u"APD");
    EXPECT_EQ(db.Types()[3].token, -1);
    const SCDType& pmt = db.Types()[1];
    EXPECT_EQ(pmt.modelCount, 3);
    ASSERT_EQ(pmt.models.size(), 4u);
    EXPECT_EQ(pmt.models[1].name, u"One");
    EXPECT_EQ(pmt.models[2].token, -1);
    EXPECT_EQ(pmt.models[3].token, -1) << "Two follows the unknown token, so it is not taken";
    int32_t token = 0;
    std::u16string name;
    db.GetFirstType(&token, &name);
    EXPECT_EQ(name, u"PMT");
    db.GetNextType(&token, &name);
    EXPECT_EQ(name, u"APD");
    db.GetNextType(&token, &name);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(name, u"");
    // A value that no slot holds, so the -1 below must have been written by this call and is not
    // left from the one before.
    token = 5;
    db.GetNextType(&token, &name);  // past the last slot
    EXPECT_EQ(token, -1);
}

TEST_F(ScdDatabaseTest, EachEntryKeepsItsOwnPropertiesAndUnknownNamesAreIgnored) {
    std::string amplifiers, list;
    // Builds twelve amplifiers and the list "1,2,...,12", three tokens more than a list may hold.
    for (int token = 1; token <= 12; ++token) {
        amplifiers += "<Amplifier><i Token=\"" + std::to_string(token) + "\" Name=\"Amp " +
                      std::to_string(token) + "\"/></Amplifier>";
        list += (token > 1 ? "," : "") + std::to_string(token);
    }
    // The second model has an unknown attribute ahead of its token and a second child with nothing
    // but an unknown attribute. Neither may disturb the token 2 read between them.
    ASSERT_EQ(db.LoadFile(Catalogue(
                  R"(<Type><i Token="1" Name="A" ModelList="1,2"/></Type>
                     <!-- a comment counts as a node -->
                     <Type><i Token="2" Name="B"/></Type>)",
                  R"(<Model><i Token="1" Name="Twelve" AmpList=")" + list + R"("/></Model>
                     <Model><i Colour="7" Token="2" Name="No list"/><j Shade="9"/></Model>)",
                  amplifiers)),
              S_OK);
    // The comment raises the count but takes no place between the types: B follows A directly at
    // index 2, and the spare slot comes last. The walk below therefore reaches both types before
    // it ends.
    EXPECT_EQ(db.TypeCount(), 3);  // two types and the comment
    const SCDType& a = db.Types()[1];
    // A list holds at most nine tokens: the tenth to twelfth are not read.
    ASSERT_EQ(a.models[1].amplifierCount, 9);
    ASSERT_EQ(a.models[1].amplifiers.size(), 10u);
    EXPECT_EQ(a.models[1].amplifiers[9].name, u"Amp 9");
    // The second model has no list of its own, so no amplifiers.
    EXPECT_EQ(a.models[2].token, 2);
    // A model without a list has a count of 0, whereas an amplifier without unit or sub-type lists
    // keeps -1 for those counts.
    EXPECT_EQ(a.models[2].amplifierCount, 0);
    // The second type has no list of its own either.
    EXPECT_EQ(db.Types()[2].name, u"B");
    EXPECT_EQ(db.Types()[2].modelCount, 0);

    int32_t token = 0;
    std::u16string name;
    db.GetFirstType(&token, &name);
    EXPECT_EQ(name, u"A");
    db.GetNextType(&token, &name);
    EXPECT_EQ(name, u"B");
    db.GetNextType(&token, &name);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(name, u"");
}

// Lists nest four deep, so a small file of long lists would ask for the
// product of their lengths: every list at every level is held to nine
// tokens, and the tokens past the ninth name nothing.
TEST_F(ScdDatabaseTest, EveryListAtEveryLevelHoldsAtMostNineTokens) {
    // Any number above nine would do. With 14 entries in each section and every list naming all of
    // them, the limit is reached at each level at once.
    constexpr int kEntries = 14;
    std::string list;
    for (int token = 1; token <= kEntries; ++token) list += (token > 1 ? "," : "") + std::to_string(token);
    std::string types, models, amplifiers, units, subTypes;
    for (int token = 1; token <= kEntries; ++token) {
        const std::string t = std::to_string(token);
        types += "<Type><i Token=\"" + t + "\" Name=\"T" + t + "\" ModelList=\"" + list + "\"/></Type>";
        models += "<Model><i Token=\"" + t + "\" Name=\"M" + t + "\" AmpList=\"" + list + "\"/></Model>";
        amplifiers += "<Amplifier><i Token=\"" + t + "\" Name=\"A" + t + "\" UnitsList=\"" + list +
                      "\" SubtypeList=\"" + list + "\"/></Amplifier>";
        units += "<Unit><i Token=\"" + t + "\" Name=\"U" + t + "\" UnitValue=\"" + t + "\"/></Unit>";
        subTypes += "<SubType><i Token=\"" + t + "\" Name=\"S" + t + "\"/></SubType>";
    }
    ASSERT_EQ(db.LoadFile(Catalogue(types, models, amplifiers, units, subTypes)), S_OK);
    // The limit applies to lists, not to sections, so all 14 types are kept while each of their
    // lists is cut to nine.
    ASSERT_EQ(db.TypeCount(), kEntries);
    size_t units_held = 0;
    for (int32_t t = 1; t <= db.TypeCount(); ++t) {
        const SCDType& type = db.Types()[t];
        EXPECT_EQ(type.modelCount, 9);
        ASSERT_EQ(type.models.size(), 10u);
        EXPECT_EQ(type.models[9].name, u"M9");
        // Slot 0 is unused, so the walks start at 1. The size assertions come before index 9 is
        // read, because a shorter vector would be read past its end.
        for (size_t m = 1; m < type.models.size(); ++m) {
            const SCDModel& model = type.models[m];
            ASSERT_EQ(model.amplifierCount, 9);
            ASSERT_EQ(model.amplifiers.size(), 10u);
            for (size_t a = 1; a < model.amplifiers.size(); ++a) {
                const SCDAmplifier& amplifier = model.amplifiers[a];
                ASSERT_EQ(amplifier.unitCount, 9);
                ASSERT_EQ(amplifier.subTypeCount, 9);
                ASSERT_EQ(amplifier.units.size(), 10u);
                ASSERT_EQ(amplifier.subTypes.size(), 10u);
                EXPECT_EQ(amplifier.units[9].value, 9);
                EXPECT_EQ(amplifier.subTypes[9].name, u"S9");
                // One is taken off for the unused slot 0, so each amplifier adds 9.
                units_held += amplifier.units.size() - 1;
            }
        }
    }
    // This is 14 * 9 * 9 * 9 = 10206 units. Without the limit it would be 14 to the fourth power,
    // 38416.
    EXPECT_EQ(units_held, size_t(kEntries) * 9 * 9 * 9);
    int32_t value = 0, token = 0;
    // The unit calls give the value first and the token second, while the other walks give the
    // token first. Both are int32_t, so swapped arguments would still compile.
    db.GetFirstUnit(1, 1, 1, &value, &token);
    // The first call gives unit 1 and the eight calls of this loop lead to unit 9.
    for (int i = 2; i <= 9; ++i) db.GetNextUnit(1, 1, 1, &value, &token);
    EXPECT_EQ(token, 9);
    db.GetNextUnit(1, 1, 1, &value, &token);
    EXPECT_EQ(token, -1) << "the tenth unit is not listed";
}

TEST_F(ScdDatabaseTest, AFileThatDoesNotLoadGivesOneMessageAndAnEmptyCatalogue) {
    // Two ways to fail: a Type element still open when T is closed, and a file with no content at
    // all. The second round loads into the same object after a failed load.
    for (const std::string text : {"<db><T><Type></T></db>", ""}) {
        // Without this the second round would also count the message of the first, and the check
        // for exactly one would fail.
        QVHeadlessErrorPrompt().ClearLog();
        Write("Detectors/scddb.xml", text);
        EXPECT_EQ(db.LoadFile(CSCDDatabase::DefaultPath()), E_FAIL);
        ASSERT_EQ(Warnings(), 1u);
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked()[0].text, u"Document FAILED to load!");
        EXPECT_EQ(db.TypeCount(), 0);
        int32_t token = 0;
        // The name is not wanted here and is passed as null, which the call accepts on an empty
        // catalogue.
        db.GetFirstType(&token, nullptr);
        EXPECT_EQ(token, -1);
    }
}

TEST_F(ScdDatabaseTest, UnitsSubTypesAndTheGainTableOfAnAmplifier) {
    // The properties of amplifier 5 are spread over its children: name and default units in the
    // first, the lists in the second, the offset in the third. Gain entries begin with the fourth
    // child, whatever the elements are called.
    ASSERT_EQ(
        db.LoadFile(Catalogue(
            R"(<Type><i Token="1" Name="PMT" ModelList="1"/></Type>)",
            R"(<Model><i Token="1" Name="M" AmpList="5,6"/></Model>)",
            R"(<Amplifier><i Token="5" Name="Gains" DefaultUnits="3"/><l UnitsList="1" SubtypeList="1,2"/>
                 <o Offset="40"/>
                 <g><x GainIndex="2" GainLabel="high" VoltScaleFactor="0.5" CountScaleFactor="2"/></g>
                 <g><x GainLabel="second" VoltScaleFactor="1.5"/></g>
                 <g><x GainLabel="last" VoltScaleFactor="2.5" CurrentScaleFactor="1e-9"/></g></Amplifier>
               <Amplifier><i Token="6" Name="Three"/><a/><o Offset="1"/></Amplifier>)",
            R"(<Unit><i Token="1" Name="Volts"/></Unit>)",
            R"(<SubType><i Token="1" Name="Counting" MaxSignal="500"/></SubType>
               <SubType><i Token="2" Name="Analog"/></SubType>)")),
        S_OK);
    const SCDAmplifier& amplifier = db.Types()[1].models[1].amplifiers[1];
    EXPECT_EQ(amplifier.defaultUnits, 3);
    // The unit has no UnitValue and reads as 0. A sub-type without MaxSignal gets 1000000000
    // instead, as checked below.
    EXPECT_EQ(amplifier.units[1].value, 0);
    EXPECT_EQ(amplifier.subTypes[1].maxSignal, 500);
    EXPECT_EQ(amplifier.subTypes[2].maxSignal, 1000000000);

    // The argument is the amplifier's token, not its slot: this amplifier has token 5 but sits in
    // slot 1 of its model. No type or model is needed to find it.
    ASSERT_EQ(db.SelectAmplifierGains(5), S_OK);
    // The second and third entries have no GainIndex and keep the 2 of the entry before them. Each
    // one writes over the same row, so "last" and 2.5 remain from "high", "second" and "last".
    ASSERT_EQ(db.Gains().size(), 1u);  // three entries, all for index 2
    std::u16string label;
    double voltage = 0, current = 0;
    int32_t offset = 0;
    db.GetGainLabel(2, &label);
    db.GetGainVoltage(2, &voltage);
    db.GetGainCurrent(2, &current);
    db.GetGainOffset(2, &offset);
    EXPECT_EQ(label, u"last");
    EXPECT_DOUBLE_EQ(voltage, 2.5);
    EXPECT_DOUBLE_EQ(current, 1e-9);
    // The offset comes from the amplifier's third child and not from a gain entry, none of which
    // has one here.
    EXPECT_EQ(offset, 40);
    int16_t units = 0;
    db.GetGainDefaultUnits(&units);
    EXPECT_EQ(units, 3);
    // An index without a row still returns S_OK and leaves the output alone. A caller that must
    // notice the gap has to set a value of its own first, as here.
    double missing = -9999.0;
    EXPECT_EQ(db.GetGainVoltage(7, &missing), S_OK);
    EXPECT_EQ(missing, -9999.0);

    // No such amplifier: the table stays, its default units are cleared.
    ASSERT_EQ(db.SelectAmplifierGains(99), S_OK);
    EXPECT_EQ(db.Gains().size(), 1u);
    // Cleared so that "last" must be read from the table again and is not the text left from the
    // earlier call.
    label.clear();
    db.GetGainLabel(2, &label);
    EXPECT_EQ(label, u"last");
    db.GetGainDefaultUnits(&units);
    EXPECT_EQ(units, 0);

    // Unlike 99, token 6 is found, so the table is replaced. With no fourth child there is nothing
    // to fill it, and it ends empty.
    ASSERT_EQ(db.SelectAmplifierGains(6), S_OK);  // exactly three children
    EXPECT_TRUE(db.Gains().empty());
}

// The First/Next walks end with their end values; a type, model or
// amplifier token that resolves to no entry leaves the outputs as they
// were. Attributes on an entry element itself are not its properties.
TEST_F(ScdDatabaseTest, WalksEndWithTheirEndValuesAndAFailedLookupLeavesTheOutputs) {
    // The second type has its token and name on the Type element and no child, so it takes a slot
    // but stays without properties. The lists of the amplifier stand on the same child as its name
    // this time, which works as well as a child of their own.
    ASSERT_EQ(
        db.LoadFile(Catalogue(
            R"(<Type><i Token="1" Name="PMT" ModelList="1"/></Type>
               <Type Token="4" Name="Own attributes"/>)",
            R"(<Model><i Token="1" Name="M" AmpList="5"/></Model>)",
            R"(<Amplifier><i Token="5" Name="A" UnitsList="3" SubtypeList="1,2"/></Amplifier>)",
            R"(<Unit><i Token="3" Name="Volts" UnitValue="12"/></Unit>)",
            R"(<SubType><i Token="1" Name="Counting" MaxSignal="500"/></SubType>
               <SubType><i Token="2" Name="Analog" MaxSignal="0"/></SubType>)")),
        S_OK);
    ASSERT_EQ(db.TypeCount(), 2);
    EXPECT_EQ(db.Types()[2].token, -1);
    EXPECT_EQ(db.Types()[2].name, u"");

    int32_t token = 0, signal = 0, value = 0;
    std::u16string name;
    db.GetFirstSubType(1, 1, 5, &token, &name, &signal);
    EXPECT_EQ(signal, 500);
    db.GetNextSubType(1, 1, 5, &token, &name, &signal);
    EXPECT_EQ(name, u"Analog");
    EXPECT_EQ(signal, 1000000000) << "a maximum signal of 0 is none";
    db.GetNextSubType(1, 1, 5, &token, &name, &signal);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(name, u"");
    // The end value for the signal is 1000000000, the same as for a sub-type without a maximum, so
    // the end has to be told by the token.
    EXPECT_EQ(signal, 1000000000);

    db.GetFirstUnit(1, 1, 5, &value, &token);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(token, 3);
    db.GetNextUnit(1, 1, 5, &value, &token);
    // A unit without a UnitValue also has the value 0, so here too it is the token of -1 that
    // marks the end.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(token, -1);

    db.GetFirstAmplifier(1, 1, &token, &name);
    EXPECT_EQ(name, u"A");
    db.GetNextAmplifier(1, 1, &token, &name);
    EXPECT_EQ(token, -1);
    EXPECT_EQ(name, u"");

    // Each row breaks one step of the lookup: no type 7, no model 9 under type 1, no amplifier 99
    // under model 1.
    const struct {
        int32_t type, model, amplifier;
    } unresolved[] = {{7, 1, 5}, {1, 9, 5}, {1, 1, 99}};
    for (const auto& c : unresolved) {
        // Set again for each row to values that no entry and no end value has, so any write by the
        // calls below would show.
        token = 42;
        value = 43;
        signal = 44;
        name = u"kept";
        db.GetFirstSubType(c.type, c.model, c.amplifier, &token, &name, &signal);
        db.GetNextUnit(c.type, c.model, c.amplifier, &value, &token);
        // In the row with amplifier 99 the type and model do resolve, so GetFirstAmplifier would
        // succeed and overwrite the outputs. It is therefore left to the other two rows.
        if (c.amplifier == 5) {
            db.GetFirstAmplifier(c.type, c.model, &token, &name);
            // GetNextModel needs a type that does not exist. Type 1 of the second row does, so 9
            // is passed in its place.
            db.GetNextModel(c.type == 7 ? 7 : 9, &token, &name);
        }
        EXPECT_EQ(token, 42) << c.type << "/" << c.model << "/" << c.amplifier;
        EXPECT_EQ(value, 43);
        EXPECT_EQ(signal, 44);
        EXPECT_EQ(name, u"kept");
    }
}

TEST_F(ScdDatabaseTest, ScaleFactorsAreReadWithAPointWhateverTheUsersLocale) {
    // Copied into a string because a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A setlocale call that fails leaves the locale as it was, so there is nothing to restore
    // before skipping.
    if (!std::setlocale(LC_ALL, "de_DE.utf8")) GTEST_SKIP() << "no German locale here";
    const HRESULT loaded = db.LoadFile(Catalogue(
        R"(<Type><i Token="1" Name="T" ModelList="1"/></Type>)",
        R"(<Model><i Token="1" Name="M" AmpList="1"/></Model>)",
        R"(<Amplifier><i Token="1"/><l/><o/><g><x GainIndex="0" VoltScaleFactor="0.001"/></g></Amplifier>)"));
    // Done while the German locale still holds, so that both loading and selecting are covered.
    // With a decimal comma in force, a conversion that follows the locale would stop at the point
    // and read "0.001" as 0.
    db.SelectAmplifierGains(1);
    // Restored before the first assertion, since a failed one returns at once and would leave the
    // German locale to later tests.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(loaded, S_OK);
    double voltage = 0;
    db.GetGainVoltage(0, &voltage);
    EXPECT_DOUBLE_EQ(voltage, 0.001);
}

TEST_F(ScdDatabaseTest, TheStagedCatalogueIsWellFormedAndLoads) {
    // Points the install root at the staged tree instead of the fixture's scratch folder. This has
    // to come before DefaultPath is asked, or the path would not lead to the staged catalogue.
    kestrola::os::resetRegistryForTests(scratch / "registry2", scratch / "manifest2");
    kestrola::os::setInstallRoot(KESTROLA_STAGE_DIR);
    const auto path = CSCDDatabase::DefaultPath();
    // Needs xmllint on the search path; if it is absent the shell returns a non-zero status and
    // the test fails. The quotes keep a path with spaces together.
    EXPECT_EQ(std::system(("xmllint --noout '" + path.string() + "'").c_str()), 0);
    ASSERT_EQ(db.LoadFile(path), S_OK);
    int32_t token = 0;
    std::u16string name;
    // From here on the checks follow the content of the staged catalogue, so a change to its first
    // type, its models, or the units and gains of amplifier 2 may have to be repeated here.
    db.GetFirstType(&token, &name);
    EXPECT_EQ(name, u"Photomultiplier");
    db.GetFirstModel(1, &token, &name);
    EXPECT_EQ(name, u"PMT Side-On");
    db.GetFirstAmplifier(1, 2, &token, &name);
    db.GetNextAmplifier(1, 2, &token, &name);
    EXPECT_EQ(name, u"Current Amplifier");
    int32_t value = 0;
    db.GetFirstUnit(1, 2, 2, &value, &token);
    EXPECT_EQ(token, 2);
    db.SelectAmplifierGains(2);
    EXPECT_EQ(db.Gains().size(), 3u);
}


// A token listed twice takes two entries of that token, in section order;
// an entry before the one taken last is not taken again.
TEST_F(ScdDatabaseTest, ARepeatedTokenTakesTheNextEntryOfThatToken) {
    // Gives tokens 1 to 12 in order and then a second entry for token 2 in thirteenth place.
    std::string models;
    for (int i = 1; i <= 12; ++i)
        models += "<Model><i Token=\"" + std::to_string(i) + "\" Name=\"M" + std::to_string(i) +
                  "\"/></Model>";
    models += R"(<Model><i Token="2" Name="M2 again"/></Model>)";
    ASSERT_EQ(db.LoadFile(Catalogue(
                  R"(<Type><i Token="1" Name="Back" ModelList="5,3"/></Type>
                     <Type><i Token="2" Name="Twice" ModelList="2,2,12"/></Type>)",
                  models)),
              S_OK);
    const SCDType& back = db.Types()[1];
    ASSERT_EQ(back.models.size(), 3u);
    EXPECT_EQ(back.models[1].name, u"M5");
    EXPECT_EQ(back.models[2].token, -1) << "3 comes before 5 in the section";
    // The list is "2,2,12". The first 2 takes entry 2, the second searches on and takes entry 13,
    // and 12 then lies behind. Each type begins its own search at the top of the section, or this
    // one could not reach entry 2 after M5.
    const SCDType& twice = db.Types()[2];
    ASSERT_EQ(twice.models.size(), 4u);
    EXPECT_EQ(twice.models[1].name, u"M2");
    EXPECT_EQ(twice.models[2].name, u"M2 again");
    EXPECT_EQ(twice.models[3].token, -1) << "12 comes before the second 2 in the section";
}

// An entry's later child replaces what an earlier one set; a list piece that
// does not begin with a number is token 0; an entry without a token is never
// taken, even for a listed -1; an amplifier without default units or lists
// keeps -1 for them.
TEST_F(ScdDatabaseTest, LaterChildrenReplaceEarlierOnesAndListPiecesReadAsLeadingNumbers) {
    // The second child replaces the name and the whole list but has no token, so 1 stays from the
    // first child. Its pieces read as 3, 0, -1 and 9, the space before the 3 being skipped.
    ASSERT_EQ(db.LoadFile(Catalogue(
                  R"(<Type><i Token="1" Name="First" ModelList="7"/><j Name="Second" ModelList=" 3,x4,-1,9"/></Type>)",
                  R"(<Model><i Token="3" Name="Three" AmpList="5"/></Model>
                     <Model><i Token="0" Name="Zero"/></Model>
                     <Model><i Name="No token"/></Model>
                     <Model><i Token="9" Name="Nine"/></Model>)",
                  R"(<Amplifier><i Token="5" Name="Plain" DefaultUnits="0"/></Amplifier>)")),
              S_OK);
    const SCDType& type = db.Types()[1];
    EXPECT_EQ(type.name, u"Second");
    EXPECT_EQ(type.token, 1);
    // Four pieces are counted although two find no entry. The 7 of the first child is gone, not
    // joined to the new list.
    ASSERT_EQ(type.modelCount, 4);
    ASSERT_EQ(type.models.size(), 5u);
    EXPECT_EQ(type.models[1].name, u"Three");
    EXPECT_EQ(type.models[2].name, u"Zero") << "\"x4\" is token 0";
    EXPECT_EQ(type.models[3].token, -1) << "no entry is taken for -1";
    EXPECT_EQ(type.models[4].token, -1) << "so nothing after it either";
    const SCDAmplifier& plain = type.models[1].amplifiers[1];
    EXPECT_EQ(plain.name, u"Plain");
    // The file says DefaultUnits="0", and 0 is treated as no default units, the same as a missing
    // attribute.
    EXPECT_EQ(plain.defaultUnits, -1);
    EXPECT_EQ(plain.unitCount, -1);
    EXPECT_EQ(plain.subTypeCount, -1);
}

}  // namespace
