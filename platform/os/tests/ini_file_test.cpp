#include "platform/os/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/os/folders.h"
#include "platform/os/testing/child_processes.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/tests/scratch_folder_map.h"
#include "platform/os/text.h"

using namespace kestrola::os;
using kestrola::testing::runInChildProcesses;
using kestrola::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

class IniFileTest : public ::testing::Test, protected kestrola::os::testing::ScratchFolderMap {
protected:
    void SetUp() override { clearIniCacheForTests(); }
    void TearDown() override { clearIniCacheForTests(); }

    std::string get(const char* section, const char* key, const char* def = "",
                    const char* file = "test.ini", uint32_t size = 256) {
        std::string buf(size, '\x7F');
        const uint32_t n = getPrivateProfileString(section, key, def, buf.data(), size, file);
        return buf.substr(0, n);
    }
};

const char* const kSample =
    "; settings\r\n"
    "[Common]\r\n"
    "Name = Kestrola \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "name=second\r\n"
    "\r\n"
    "[common]\r\n"
    "Later=from duplicate section\r\n"
    "[Numbers]\r\n"
    "Plain=42\r\n"
    "Blank=   -17xyz\r\n"
    "Plus=+8\r\n"
    "Hex=0x1F\r\n"
    "Word=abc\r\n"
    "Empty=\r\n"
    "Big=4294967297\r\n";

}  // namespace

TEST_F(IniFileTest, ReadsWithWin32Semantics) {
    ScratchFolder::write(install / "test.ini", kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Common", "Name", "Kestrola"},      // blanks trimmed, first match wins
        {"COMMON", "NAME", "Kestrola"},      // case-insensitive
        {"Common", "Quoted", "  padded  "},  // one pair of quotes removed
        {"Common", "Single", "x"},
        {"Common", "Half", "\"open"},
        {"common", "Later", "from duplicate section"},
        {"Common", "Missing", "dflt"},
        {"Nope", "Name", "dflt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get(c.section, c.key, "dflt  "), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(get("Common", "Missing", nullptr), "");
}

TEST_F(IniFileTest, IntegersParseLikeGetPrivateProfileInt) {
    ScratchFolder::write(install / "test.ini", kSample);
    struct Case {
        const char* key;
        int32_t expected;
    };
    const Case cases[] = {{"Plain", 42}, {"Blank", -17}, {"Plus", 8},    {"Hex", 0},
                          {"Word", 0},   {"Empty", 5},   {"Missing", 5}, {"Big", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(getPrivateProfileInt("Numbers", c.key, 5, "test.ini"), c.expected) << c.key;
    }
    EXPECT_EQ(getPrivateProfileInt(u"numbers", u"plain", 5, u"TEST.INI"), 42);
}

TEST_F(IniFileTest, BufferSizesCutLikeWin32) {
    ScratchFolder::write(install / "test.ini", kSample);
    EXPECT_EQ(get("Common", "Name", "", "test.ini", 5), "Kest");  // size - 1
    char tiny[1] = {'x'};
    EXPECT_EQ(getPrivateProfileString("Common", "Name", "", tiny, 1, "test.ini"), 0u);
    EXPECT_EQ(tiny[0], 0);

    char names[64];
    const uint32_t n = getPrivateProfileSectionNames(names, sizeof names, "test.ini");
    EXPECT_EQ(std::string(names, n), std::string("Common\0Numbers\0", 15));
    EXPECT_EQ(names[n], 0);

    char cut[9];
    EXPECT_EQ(getPrivateProfileString(nullptr, nullptr, "", cut, sizeof cut, "test.ini"), 7u);
    EXPECT_EQ(std::string(cut, 9),
              std::string("Common\0N\0", 9).substr(0, 7) + std::string(2, '\0'));

    char keys[128];
    const uint32_t k =
        getPrivateProfileString("common", nullptr, "", keys, sizeof keys, "test.ini");
    EXPECT_EQ(std::string(keys, k), std::string("Name\0Quoted\0Single\0Half\0Later\0", 30));

    char section[64];
    const uint32_t s = getPrivateProfileSection("Numbers", section, 20, "test.ini");
    EXPECT_EQ(s, 18u);
    EXPECT_EQ(std::string(section, 18), std::string("Plain=42\0Blank=-17", 18));
}

TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
    ScratchFolder::write(install / "test.ini", kSample);
    ASSERT_TRUE(writePrivateProfileString("numbers", "PLAIN", "43", "test.ini"));
    ASSERT_TRUE(writePrivateProfileString("Common", "Added", "new", "test.ini"));
    ASSERT_TRUE(writePrivateProfileString("Fresh", "K", "v", "test.ini"));
    ASSERT_TRUE(writePrivateProfileString("Numbers", "Word", nullptr, "test.ini"));
    ASSERT_TRUE(writePrivateProfileString("common", nullptr, nullptr, "test.ini"));

    EXPECT_EQ(ScratchFolder::read(install / "test.ini"), kSample) << "install tree untouched";
    const std::string written = ScratchFolder::read(user / "test.ini");
    EXPECT_EQ(written,
              "; settings\r\n"
              "[Numbers]\r\n"
              "Plain=43\r\n"
              "Blank=   -17xyz\r\n"
              "Plus=+8\r\n"
              "Hex=0x1F\r\n"
              "Empty=\r\n"
              "Big=4294967297\r\n"
              "[Fresh]\r\n"
              "K=v\r\n");
    EXPECT_EQ(getPrivateProfileInt("Numbers", "Plain", 0, "test.ini"), 43);
    EXPECT_EQ(get("Common", "Name", "gone"), "gone");
}

TEST_F(IniFileTest, NewKeyGoesAfterTheLastEntryOfItsSection) {
    ScratchFolder::write(user / "a.ini", "[A]\nx=1\n; about B\n\n[B]\ny=2\n");
    ASSERT_TRUE(writePrivateProfileString("A", "z", "3", "a.ini"));
    EXPECT_EQ(ScratchFolder::read(user / "a.ini"), "[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\n");
}

TEST_F(IniFileTest, LineBreaksInValuesCannotAddEntries) {
    ASSERT_TRUE(writePrivateProfileString("S", "k", "a\r\n[Evil]\r\nx=1", "b.ini"));
    EXPECT_EQ(get("Evil", "x", "none", "b.ini"), "none");
    EXPECT_EQ(get("S", "k", "", "b.ini"), "a  [Evil]  x=1");
}

TEST_F(IniFileTest, WideFilesKeepTheirEncodingAndNarrowOnesGrowWhenNeeded) {
    const std::u16string lang = u"Lang_ru.ini";
    ASSERT_TRUE(writePrivateProfileString(u"Common", u"Copy <%1>", u"Kopieren <%1>", lang.c_str()));
    std::string bytes = ScratchFolder::read(user / "Lang_ru.ini");
    EXPECT_EQ(bytes.substr(0, 2), "[C") << "a new file is single-byte";

    ASSERT_TRUE(writePrivateProfileString(
        u"Common", u"Open", u"\u041E\u0442\u043A\u0440\u044B\u0442\u044C", lang.c_str()));
    bytes = ScratchFolder::read(user / "Lang_ru.ini");
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "turned wide instead of losing the text";

    char16_t buf[64];
    const uint32_t n = getPrivateProfileString(u"COMMON", u"open", u"", buf, 64, lang.c_str());
    EXPECT_EQ(std::u16string(buf, n), u"\u041E\u0442\u043A\u0440\u044B\u0442\u044C");
    ASSERT_TRUE(writePrivateProfileString(u"Common", u"Open", u"plain", lang.c_str()));
    EXPECT_EQ(ScratchFolder::read(user / "Lang_ru.ini").substr(0, 2), "\xFF\xFE") << "stays wide";
    EXPECT_EQ(getPrivateProfileString(u"Common", u"Copy <%1>", u"", buf, 64, lang.c_str()), 13u);
}

TEST_F(IniFileTest, SingleByteFilesReadAsCp1252) {
    ScratchFolder::write(user / "u.ini", "[S]\nunit=\xB5m\n");
    char16_t buf[16];
    const uint32_t n = getPrivateProfileString(u"S", u"unit", u"", buf, 16, u"u.ini");
    EXPECT_EQ(std::u16string(buf, n), u"\u00B5m");
    EXPECT_EQ(get("S", "unit", "", "u.ini"), "\xB5m");
}

TEST_F(IniFileTest, CacheSeesOutsideChanges) {
    const fs::path file = user / "c.ini";
    ScratchFolder::write(file, "[S]\nk=1\n");
    EXPECT_EQ(getPrivateProfileInt("S", "k", 0, "c.ini"), 1);
    ScratchFolder::write(file, "[S]\nk=22\n");  // other size, new mtime
    EXPECT_EQ(getPrivateProfileInt("S", "k", 0, "c.ini"), 22);
    fs::remove(file);
    EXPECT_EQ(getPrivateProfileInt("S", "k", 7, "c.ini"), 7);
}

TEST_F(IniFileTest, StructsRoundTripAndRejectDamage) {
    const uint8_t record[5] = {1, 2, 0xAB, 0, 0xFF};
    ASSERT_TRUE(writePrivateProfileStruct("WDM", "Format[0]", record, 5, "VQVideo.ini"));
    EXPECT_EQ(get("WDM", "Format[0]", "", "VQVideo.ini"), "0102AB00FFAD");
    uint8_t back[5] = {};
    ASSERT_TRUE(getPrivateProfileStruct("WDM", "Format[0]", back, 5, "VQVideo.ini"));
    EXPECT_EQ(std::memcmp(back, record, 5), 0);
    EXPECT_FALSE(getPrivateProfileStruct("WDM", "Format[0]", back, 4, "VQVideo.ini"));
    ASSERT_TRUE(writePrivateProfileString("WDM", "Format[0]", "0102AB00FFAE", "VQVideo.ini"));
    EXPECT_FALSE(getPrivateProfileStruct("WDM", "Format[0]", back, 5, "VQVideo.ini"));
}

TEST_F(IniFileTest, FailedWriteKeepsTheOldFile) {
    ScratchFolder::write(user / "f.ini", "[S]\nk=old\n");
    injectAtomicCommitFailuresForTests(1);
    EXPECT_FALSE(writePrivateProfileString("S", "k", "new", "f.ini"));
    EXPECT_EQ(ScratchFolder::read(user / "f.ini"), "[S]\nk=old\n");
    EXPECT_EQ(get("S", "k", "", "f.ini"), "old");
}

TEST_F(IniFileTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                writePrivateProfileString("S", key.c_str(), "1", "m.ini");
            }
        });
    }
    for (auto& th : threads) th.join();
    char keys[8192];
    const uint32_t n = getPrivateProfileString("S", nullptr, "", keys, sizeof keys, "m.ini");
    EXPECT_EQ(std::count(keys, keys + n, '\0'), 100);
}

TEST(IniDocument, DamagedInputIsReadAsFarAsItGoes) {
    static const char kDamaged[] = "[A\nk=v\n\0\xFF=\x01\n[B]x=1\n=nokey\n";
    const std::string bytes(kDamaged, sizeof kDamaged - 1);
    const IniDocument doc = IniDocument::parse(bytes);
    EXPECT_EQ(doc.value(u"A", u"k"), u"v");
    EXPECT_EQ(doc.value(u"B]x=1", u"x"), std::nullopt);
    EXPECT_EQ(doc.value(u"B", u""), u"nokey");
    EXPECT_EQ(doc.serialize(), bytes) << "unchanged documents serialize to the same bytes";
    static const char kOddLength[] = "\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\x01";  // a byte short
    const IniDocument wide =
        IniDocument::parse(std::string_view(kOddLength, sizeof kOddLength - 1));
    EXPECT_EQ(wide.value(u"S", u"k"), u"v");
    EXPECT_EQ(wide.encoding(), IniEncoding::utf16le);
}

TEST_F(IniFileTest, WritersInTwoProcessesLoseNothing) {
    constexpr int kProcesses = 3, kWrites = 20;
    const int failed = runInChildProcesses(kProcesses, [&](int p) {
        bool ok = true;
        for (int i = 0; i < kWrites && ok; ++i) {
            const std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
            ok = writePrivateProfileString("S", key.c_str(), "1", "shared.ini");
        }
        return ok;
    });
    EXPECT_EQ(failed, 0);
    char keys[8192];
    const uint32_t n = getPrivateProfileString("S", nullptr, "", keys, sizeof keys, "shared.ini");
    EXPECT_EQ(std::count(keys, keys + n, '\0'), kProcesses * kWrites);
}
