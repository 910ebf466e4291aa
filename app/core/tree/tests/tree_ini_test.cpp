/*
 * Checks how a branch of the tree becomes INI entries and how it is rebuilt from them. The first
 * tests collect the entries in memory through Entries and pick single ones out with Find. The
 * later ones go through a temporary file: they write it, drop the INI cache, and read the branch
 * back with VQT_READ_INI. Names such as "Setup" stand in the entries as the decimal, signed hash
 * of the name, so the tests build the keys they expect with GetHash.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_ini.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"

namespace {

class TreeIni : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        // mkstemp fills in the X's in place, so the array must be writable. Only the unique name
        // is wanted: the file it creates is closed and removed, and the tests use that name with
        // ".ini" added.
        char name[] = "/tmp/kestrola-ini-XXXXXX";
        close(mkstemp(name));
        std::remove(name);
        file = kestrola::os::utf8ToUtf16(std::string(name) + ".ini");
    }
    void TearDown() override {
        std::remove(kestrola::os::utf16ToUtf8(file).c_str());
        TreeTest::TearDown();
    }

    // A null file name together with a list makes the writer collect its entries there instead of
    // in a file. A null "only" asks for the whole branch.
    VQIniEntries Entries(const CVQVar& path, const CVQVar* only = nullptr) {
        VQIniEntries entries;
        path.m_pTree->TreeCall(&path, VQT_WRITE_INI, nullptr, &entries, const_cast<CVQVar*>(only));
        return entries;
    }

    static std::string Find(const VQIniEntries& entries, const char16_t* section,
                            const char16_t* key) {
        for (const VQIniEntry& e : entries)
            if (e.section == section && e.key == key) return kestrola::os::utf16ToUtf8(e.value);
        // A visible marker keeps a missing entry apart from one whose value is empty.
        return "<none>";
    }

    std::u16string file;
};

// The last two names of a path form the key, parent[child], and the names above them, joined by
// "_", form the section, or "Common" if there are none. So Setup/a is Setup[a] in "Common",
// Setup/Values/4097 is Values[4097] in section Setup, and Setup/Values/x/y is x[y] in section
// Setup_Values.
TEST_F(TreeIni, EntriesNamesAndNumbers) {
    CVQVar s = root["Setup"];
    s["a"] = 0.1;
    // A third has no finite decimal form, so it shows the precision of the writer: 15 digits,
    // while 0.1 stays short.
    s["b"] = 1.0 / 3.0;
    s["Values"][4097] = 7;
    s["Values"]["x"]["y"] = "deep";
    const VQIniEntries entries = Entries(s);
    const std::string a = std::to_string(int32_t(GetHash("a")));
    const std::string setup = std::to_string(int32_t(GetHash("Setup")));
    const std::u16string setupKey = kestrola::os::utf8ToUtf16(setup);
    EXPECT_EQ(
        Find(entries, u"Common", (setupKey + u"[" + kestrola::os::utf8ToUtf16(a) + u"]").c_str()),
        "0.1");
    const std::string b = std::to_string(int32_t(GetHash("b")));
    EXPECT_EQ(
        Find(entries, u"Common", (setupKey + u"[" + kestrola::os::utf8ToUtf16(b) + u"]").c_str()),
        "0.333333333333333");
    EXPECT_EQ(Find(entries, setupKey.c_str(), u"Values[4097]"), "7");
    const std::u16string x = kestrola::os::utf8ToUtf16(std::to_string(int32_t(GetHash("x"))));
    const std::u16string y = kestrola::os::utf8ToUtf16(std::to_string(int32_t(GetHash("y"))));
    EXPECT_EQ(Find(entries, (setupKey + u"_Values").c_str(), (x + u"[" + y + u"]").c_str()),
              "deep");
    // children come before their branch
    EXPECT_EQ(kestrola::os::utf16ToUtf8(entries.back().key), setup + "[" + setup + "]");
}

// A branch line is the number of children, then a key and a kind for each. Here "k" takes position
// 0, so [1] and [2] are the next positions, and the line reads 3, then k with kind 4 (integer), 1
// with kind 5 (double) and 2 with kind 7 (text).
TEST_F(TreeIni, BranchLineListsKeysAndKinds) {
    root["m"]["l"]["k"] = 1;
    root["m"]["l"][1] = 2.5;
    root["m"]["l"][2] = "t";
    const VQIniEntries entries = Entries(root["m"]);
    const std::u16string m = kestrola::os::utf8ToUtf16(std::to_string(int32_t(GetHash("m"))));
    const std::u16string l = kestrola::os::utf8ToUtf16(std::to_string(int32_t(GetHash("l"))));
    EXPECT_EQ(Find(entries, u"Common", (m + u"[" + l + u"]").c_str()),
              "3 " + std::to_string(int32_t(GetHash("k"))) + " 4 1 5 2 7");
}

TEST_F(TreeIni, OnlyTheNamedNode) {
    root["m"]["a"] = 1;
    root["m"]["b"] = 2;
    CVQVar only = root["m"]["b"];
    EXPECT_EQ(Entries(root["m"], &only).size(), 1u);
    // "zzz" does not exist, and a missing node filters nothing: the entries are "a", "b" and the
    // line of "m" itself.
    CVQVar none = root["m"]["zzz"];
    EXPECT_EQ(Entries(root["m"], &none).size(), 3u);
}

TEST_F(TreeIni, FileRoundTrip) {
    CVQVar s = root["Setup"];
    s["int"] = -12;
    s["double"] = 2.75;
    s["pair"].SetPoint({1.5f, 2.0f});
    // The last character is the single byte E9, which is not valid UTF-8 on its own, so the byte
    // itself has to survive the file.
    s["text"] = "a longer narrow text \xE9";
    s["wide"] = u"wide \u00e9\u4e2d";
    s["Motors"][0]["Speed"] = 300;
    s["Temp"] = 1;
    // the second argument names the one node to write: null for all (so no Call here)
    s.m_pTree->TreeCall(&s, VQT_WRITE_INI, const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
    kestrola::os::clearIniCacheForTests();
    CVQVar t = root["Back"];
    t.Call(0, nullptr, 0, VQT_READ_INI, const_cast<char16_t*>(file.c_str()));
    // the reader names the target by its own key, so write back under "Setup"'s name
    EXPECT_EQ(t.GetSize(), 0);  // another root name finds no entries
    // The old values go first, so what the checks below find can only have come from the file.
    s.Remove(0);
    s.Call(0, nullptr, 0, VQT_READ_INI, const_cast<char16_t*>(file.c_str()));
    EXPECT_EQ(int32_t(s["int"]), -12);
    EXPECT_EQ(double(s["double"]), 2.75);
    EXPECT_EQ(s["pair"].GetPoint().y, 2.0f);
    EXPECT_STREQ(s["text"].GetString(), "a longer narrow text \xE9");
    EXPECT_TRUE(std::u16string(s["wide"].GetWString()) == u"wide \u00e9\u4e2d");
    EXPECT_EQ(int32_t(s["Motors"][0]["Speed"]), 300);
    EXPECT_EQ(int32_t(s["Temp"]), 1);
}

// The reader trims blanks and takes off enclosing quotes: texts with either
// are written so that they come back as they were.
TEST_F(TreeIni, TextsWithBlanksOrQuotesAtTheirEndsReadBackAsTheyWere) {
    // The lone quote is the first and the last character at once, and the quotes inside the last
    // text must not be taken for enclosing ones.
    const char* texts[] = {"tab at the end\t", " space first", "\"quoted\"", "'single'",
                           "\"", "plain", "in \"the\" middle"};
    CVQVar s = root["Setup"];
    for (size_t i = 0; i < std::size(texts); ++i) s["t"][static_cast<int32_t>(5000 + i)] = texts[i];
    s["w"] = u" wide\t";
    s.m_pTree->TreeCall(&s, VQT_WRITE_INI, const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
    kestrola::os::clearIniCacheForTests();
    s.Remove(0);
    s.Call(0, nullptr, 0, VQT_READ_INI, const_cast<char16_t*>(file.c_str()));
    for (size_t i = 0; i < std::size(texts); ++i)
        EXPECT_STREQ(s["t"][static_cast<int32_t>(5000 + i)].GetString(), texts[i]) << i;
    EXPECT_TRUE(std::u16string(s["w"].GetWString()) == u" wide\t");
}

// What the writer writes comes back whole, however long: a text and a branch
// line of well over 4,095 characters.
TEST_F(TreeIni, LongValuesReadBackWhole) {
    CVQVar s = root["Setup"];
    const std::string text(6000, 'x');
    s["text"] = text.c_str();
    // Keys from 5000 up name children by ID and fill no gaps, so there are exactly 600. The branch
    // line is "600" and then 600 times a piece like " 5000 4" of 7 characters, 4,203 in all.
    for (int32_t i = 0; i < 600; ++i) s["many"][5000 + i] = i;
    s.m_pTree->TreeCall(&s, VQT_WRITE_INI, const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
    kestrola::os::clearIniCacheForTests();
    s.Remove(0);
    s.Call(0, nullptr, 0, VQT_READ_INI, const_cast<char16_t*>(file.c_str()));
    EXPECT_EQ(std::string(s["text"].GetString()), text);
    ASSERT_EQ(s["many"].GetSize(), 600);
    EXPECT_EQ(int32_t(s["many"][5599]), 599);
}

// A branch line gets the children it lists, whatever count it claims: thirty
// lines claiming 2^20 children each make thirty children, not thirty million.
TEST_F(TreeIni, BranchesHoldOnlyTheChildrenTheirLinesList) {
    const std::u16string setup =
        kestrola::os::utf8ToUtf16(std::to_string(int32_t(GetHash("Setup"))));
    // The root line becomes "30 5000 9 5001 9 ...", each child being listed with the kind of a
    // branch. The line of each child then claims 1048576 children but lists two, 6000 as an
    // integer and 6001 as a double.
    std::u16string rootLine = u"30";
    for (int i = 0; i < 30; ++i) {
        const std::u16string key = kestrola::os::utf8ToUtf16(std::to_string(5000 + i));
        rootLine += u" " + key + u" 9";
        kestrola::os::writePrivateProfileString(u"Common", (setup + u"[" + key + u"]").c_str(),
                                                u"1048576 6000 4 6001 5", file.c_str());
    }
    kestrola::os::writePrivateProfileString(u"Common", (setup + u"[" + setup + u"]").c_str(),
                                            rootLine.c_str(), file.c_str());
    kestrola::os::clearIniCacheForTests();
    root["Setup"].Call(0, nullptr, 0, VQT_READ_INI, const_cast<char16_t*>(file.c_str()));
    ASSERT_EQ(root["Setup"].GetSize(), 30);
    for (int i = 0; i < 30; ++i) {
        // The leaves have no entries of their own in the file; the pairs on the branch line alone
        // give them their ID and kind.
        EXPECT_EQ(root["Setup"][i].GetSize(), 2);
        EXPECT_EQ(root["Setup"][i][1].GetID(), 6001);
        EXPECT_EQ(root["Setup"][i][1].GetKind(), VQ_DOUBLE);
    }
}

}  // namespace
