#include "platform/os/registry.h"

#include <gtest/gtest.h>
#include <algorithm>

#include "platform/os/testing/child_processes.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

using namespace kestrola::os;
using kestrola::testing::runInChildProcesses;
using kestrola::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

RegValue textValue(std::u16string_view text, uint32_t type = REG_SZ) {
    RegValue v{type, {}};
    for (char16_t u : text) {
        v.data.push_back(static_cast<uint8_t>(u & 0xFF));
        v.data.push_back(static_cast<uint8_t>(u >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

const RegPath kComponents = {u"SOFTWARE", u"Tarvek Ulmen", u"Components"};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { resetRegistryForTests(user.path(), manifest.path()); }
    void TearDown() override { resetRegistryForTests({}, {}); }

    ScratchFolder user;
    ScratchFolder manifest;
};

}  // namespace

TEST_F(RegistryTest, EveryValueRoundTripsThroughTheFile) {
    const std::vector<std::pair<std::u16string, RegValue>> values = {
        {u"", textValue(u"default")},
        {u"dwDBId", RegValue{REG_DWORD, {1, 0, 0, 0x80}}},
        {u"big", RegValue{REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}}},
        {u"odd\tname\nwith\\escapes", textValue(u"tab\there \\ \u00B5 \U0001F600")},
        {u"lone surrogate", textValue(std::u16string(1, char16_t(0xDC00)) + u"x")},
        {u"multi", textValue(std::u16string(u"a\0b\0", 4), REG_MULTI_SZ)},
        {u"blob", RegValue{REG_BINARY, {0, 0xFF, 0x10}}},
        {u"odd text", RegValue{REG_SZ, {0x41, 0x00, 0x42}}},
        {u"short dword", RegValue{REG_DWORD, {7}}},
        {u"empty", RegValue{REG_NONE, {}}},
        {u"crazy type", RegValue{0xFFFFFFFFu, {1}}},
    };
    {
        RegistryStore store(user.path(), {});
        ASSERT_EQ(store.createKey(RegRoot::localMachine, kComponents), ERROR_SUCCESS);
        for (const auto& [name, v] : values) {
            ASSERT_EQ(store.setValue(RegRoot::localMachine, kComponents, name, v), ERROR_SUCCESS);
        }
    }
    RegistryStore again(user.path(), {});
    const RegPath otherCase = {u"software", u"TARVEK ULMEN", u"components"};
    for (const auto& [name, v] : values) {
        const auto back = again.value(RegRoot::localMachine, otherCase, name);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->type, v.type);
        EXPECT_EQ(back->data, v.data);
    }
    EXPECT_TRUE(fs::exists(user / "HKEY_LOCAL_MACHINE.txt"));
}

TEST_F(RegistryTest, Win32ShapedCalls) {
    HKEY key = 0;
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nope", &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(
        regCreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen\\Components\\CCD\\id1", &key),
        ERROR_SUCCESS);
    const std::u16string text = u"Sym 1";
    ASSERT_EQ(regSetValue(key, u"szName", REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                          static_cast<uint32_t>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    uint32_t type = 0, size = 4;
    uint8_t small[4];
    EXPECT_EQ(regQueryValue(key, u"SZNAME", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    char16_t back[16];
    size = sizeof back;
    ASSERT_EQ(regQueryValue(key, u"szName", &type, reinterpret_cast<uint8_t*>(back), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(back), text);
    EXPECT_EQ(regQueryValue(key, u"missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    regCloseKey(key);

    ASSERT_EQ(regSetDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen\\Components\\CCD\\id0",
                          u"dwDBId", 5),
              ERROR_SUCCESS);
    EXPECT_EQ(
        regGetDword(HKEY_LOCAL_MACHINE, u"software\\tarvek ulmen\\components\\ccd\\ID0", u"DWDBID"),
        5u);
    HKEY ccd = 0;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen\\Components\\CCD", &ccd),
              ERROR_SUCCESS);
    std::vector<std::u16string> names;
    for (uint32_t i = 0;; ++i) {
        char16_t name[32];
        uint32_t len = 32;
        const LSTATUS r = regEnumKey(ccd, i, name, &len);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        names.emplace_back(name, len);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"id0", u"id1"}));
    char16_t tiny[3];
    uint32_t tinyLen = 3;
    EXPECT_EQ(regEnumKey(ccd, 0, tiny, &tinyLen), ERROR_MORE_DATA);

    EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(regDeleteKey(ccd, u"id1"), ERROR_SUCCESS);
    EXPECT_EQ(regSubkeyNames(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen\\Components\\CCD"),
              std::vector<std::u16string>{u"id0"});
    EXPECT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen"), ERROR_SUCCESS);
    EXPECT_EQ(regQueryInfoKey(ccd, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(regSetValue(ccd, u"x", REG_DWORD, small, 4), ERROR_KEY_DELETED);
    regCloseKey(ccd);
    EXPECT_EQ(regQueryValue(ccd, u"x", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ManifestUnderneathUserValuesWin) {
    ScratchFolder::write(manifest / "HKEY_CLASSES_ROOT.txt",
                         "KESTROLA-REGISTRY 1\n"
                         "K\tQVHardware.CCD\tCLSID\n"
                         "V\t\t1\ts:{1111}\n"
                         "V\tThreading\t1\ts:Both\n");
    EXPECT_EQ(regGetString(HKEY_CLASSES_ROOT, u"qvhardware.ccd\\clsid", u""), u"{1111}");
    ASSERT_EQ(regSetString(HKEY_CLASSES_ROOT, u"QVHardware.CCD\\CLSID", u"", u"{2222}"),
              ERROR_SUCCESS);
    EXPECT_EQ(regGetString(HKEY_CLASSES_ROOT, u"QVHardware.CCD\\CLSID", u""), u"{2222}");
    EXPECT_EQ(regGetString(HKEY_CLASSES_ROOT, u"QVHardware.CCD\\CLSID", u"Threading"), u"Both");

    HKEY key = 0;
    ASSERT_EQ(regOpenKey(HKEY_CLASSES_ROOT, u"QVHardware.CCD\\CLSID", &key), ERROR_SUCCESS);
    EXPECT_EQ(regDeleteValue(key, u""), ERROR_SUCCESS) << "the user's own value goes";
    EXPECT_EQ(regGetString(HKEY_CLASSES_ROOT, u"QVHardware.CCD\\CLSID", u""), u"{1111}");
    EXPECT_EQ(regDeleteValue(key, u"Threading"), ERROR_ACCESS_DENIED) << "the manifest stays";
    regCloseKey(key);
    EXPECT_EQ(ScratchFolder::read(manifest / "HKEY_CLASSES_ROOT.txt").find("2222"),
              std::string::npos);
}

TEST_F(RegistryTest, DamagedLinesAreSkippedAndTheOriginalKept) {
    const std::string damaged =
        "KESTROLA-REGISTRY 1\n"
        "K\tGood\n"
        "V\tn\t4\td:7\n"
        "V\tbad\t4\tx:ABC\n"
        "K\tBad\\q\n"
        "V\tlost\t4\td:1\n"
        "garbage\n";
    ScratchFolder::write(user / "HKEY_CURRENT_USER.txt", damaged);
    EXPECT_EQ(regGetDword(HKEY_CURRENT_USER, u"Good", u"n"), 7u);
    EXPECT_EQ(regGetDword(HKEY_CURRENT_USER, u"Good", u"lost"), std::nullopt);
    EXPECT_EQ(ScratchFolder::read(user / "HKEY_CURRENT_USER.txt.damaged"), damaged);
}

// A file may come from anywhere: a key line of thousands of levels is a
// damaged line, and the keys and values around it still load and save.
TEST_F(RegistryTest, KeyLinesDeeperThanTheLimitAreDamagedAndTheRestLoads) {
    auto keyLine = [](size_t depth) {
        std::string line = "K";
        for (size_t i = 0; i < depth; ++i) line += "\ta";
        return line + "\n";
    };
    const std::string hostile = "KESTROLA-REGISTRY 1\n" + keyLine(20000) + "V\tdeep\t4\td:1\n" +
                                keyLine(kMaxKeyDepth + 1) + keyLine(kMaxKeyDepth) +
                                "V\tlimit\t4\td:2\n"
                                "K\tGood\n"
                                "V\tn\t4\td:7\n";
    ScratchFolder::write(user / "HKEY_CURRENT_USER.txt", hostile);
    RegistryStore store(user.path(), {});
    const RegPath limit(kMaxKeyDepth, u"a");
    EXPECT_EQ(store.value(RegRoot::currentUser, {u"Good"}, u"n")->data,
              (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(store.value(RegRoot::currentUser, limit, u"limit")->data,
              (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_FALSE(store.keyExists(RegRoot::currentUser, RegPath(kMaxKeyDepth + 1, u"a")));
    EXPECT_EQ(store.value(RegRoot::currentUser, limit, u"deep"), std::nullopt);
    EXPECT_EQ(ScratchFolder::read(user / "HKEY_CURRENT_USER.txt.damaged"), hostile);

    ASSERT_EQ(
        store.setValue(RegRoot::currentUser, {u"Good"}, u"m", RegValue{REG_DWORD, {8, 0, 0, 0}}),
        ERROR_SUCCESS);
    RegistryStore again(user.path(), {});
    EXPECT_TRUE(again.value(RegRoot::currentUser, {u"Good"}, u"m").has_value());
    EXPECT_TRUE(again.value(RegRoot::currentUser, limit, u"limit").has_value());
    EXPECT_FALSE(fs::exists(user / "HKEY_CURRENT_USER.txt.damaged.damaged"));
}

// Each key's path is written once: a key that only leads to its subkeys
// stands in their lines, so a deep chain costs one line, not one per level.
TEST_F(RegistryTest, DeepChainIsWrittenAsOneLineAndReadBack) {
    RegistryStore store(user.path(), {});
    RegPath chain;
    for (size_t i = 0; i < kMaxKeyDepth; ++i)
        chain.push_back(u"level" + utf8ToUtf16(std::to_string(i)));
    EXPECT_EQ(store.createKey(RegRoot::currentUser, RegPath(kMaxKeyDepth + 1, u"x")),
              ERROR_INVALID_PARAMETER);
    ASSERT_EQ(store.createKey(RegRoot::currentUser, chain), ERROR_SUCCESS);
    ASSERT_EQ(
        store.setValue(RegRoot::currentUser, chain, u"leaf", RegValue{REG_DWORD, {1, 0, 0, 0}}),
        ERROR_SUCCESS);
    const std::string file = ScratchFolder::read(user / "HKEY_CURRENT_USER.txt");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3);  // header, key, value
    EXPECT_LT(file.size(), size_t{10 * kMaxKeyDepth});

    RegistryStore again(user.path(), {});
    const RegPath middle(chain.begin(), chain.begin() + 200);
    EXPECT_EQ(again.subkeyNames(RegRoot::currentUser, middle),
              (std::vector<std::u16string>{chain[200]}));
    EXPECT_TRUE(again.value(RegRoot::currentUser, chain, u"leaf").has_value());
    ASSERT_EQ(again.deleteKey(RegRoot::currentUser, {chain[0]}, true), ERROR_SUCCESS);
    EXPECT_FALSE(again.keyExists(RegRoot::currentUser, {chain[0]}));
}

// Files written before keys were listed once (every key on a line of its
// own) read as the same tree, and the reader takes the new writing whole.
TEST_F(RegistryTest, EarlierFilesAndTheNewWritingReadAsTheSameTree) {
    const std::string everyKey =
        "KESTROLA-REGISTRY 1\n"
        "K\n"
        "V\troot\t4\td:1\n"
        "K\tEmpty\n"
        "K\tSoftware\n"
        "K\tSoftware\tTarvek\n"
        "V\tn\t1\ts:x\n"
        "K\tSoftware\tTarvek\tDeep\n"
        "K\tSoftware\tTarvek\tDeep\tLeaf\n"
        "K\tSoftware\tZeta\n";
    const std::string listedOnce =
        "KESTROLA-REGISTRY 1\n"
        "K\n"
        "V\troot\t4\td:1\n"
        "K\tEmpty\n"
        "K\tSoftware\tTarvek\n"
        "V\tn\t1\ts:x\n"
        "K\tSoftware\tTarvek\tDeep\tLeaf\n"
        "K\tSoftware\tZeta\n";
    ScratchFolder::write(user / "HKEY_USERS.txt", everyKey);
    RegistryStore earlier(user.path(), {});
    EXPECT_EQ(RegistryStore::serializeForTests(RegRoot::users, earlier), listedOnce);
    ScratchFolder::write(user / "HKEY_USERS.txt", listedOnce);
    RegistryStore current(user.path(), {});
    EXPECT_EQ(RegistryStore::serializeForTests(RegRoot::users, current), listedOnce);
    EXPECT_TRUE(current.keyExists(RegRoot::users, {u"software", u"tarvek", u"deep"}));
    EXPECT_FALSE(fs::exists(user / "HKEY_USERS.txt.damaged"));
}

TEST_F(RegistryTest, TwoProcessesNeverLoseEachOthersWrites) {
    constexpr int kProcesses = 4, kWrites = 30;
    const int failed = runInChildProcesses(kProcesses, [&](int p) {
        RegistryStore store(user.path(), {});
        bool ok = store.createKey(RegRoot::currentUser, {u"Shared"}) == ERROR_SUCCESS;
        for (int i = 0; i < kWrites && ok; ++i) {
            const std::u16string name = u"p" + std::u16string(1, char16_t(u'0' + p)) + u"_" +
                                        std::u16string(1, char16_t(u'A' + i));
            ok = store.setValue(RegRoot::currentUser, {u"Shared"}, name,
                                RegValue{REG_DWORD, {1, 0, 0, 0}}) == ERROR_SUCCESS;
        }
        return ok;
    });
    EXPECT_EQ(failed, 0);
    RegistryStore reader(user.path(), {});
    const auto names = reader.valueNames(RegRoot::currentUser, {u"Shared"});
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->size(), size_t{kProcesses * kWrites});
}

// The keys may hold log-on texts kept in the clear: a new folder and one
// left open to others both end up the user's alone once a value is written.
TEST_F(RegistryTest, TheUsersKeysFolderIsTheUsersAlone) {
    const fs::path fresh = user / "new" / "registry";
    const fs::path open = user / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const fs::path& folder : {fresh, open}) {
        SCOPED_TRACE(folder.string());
        RegistryStore store(folder, {});
        ASSERT_EQ(store.createKey(RegRoot::localMachine, kComponents), ERROR_SUCCESS);
        ASSERT_EQ(store.setValue(RegRoot::localMachine, kComponents, u"FtpPassword", textValue(u"pw")),
                  ERROR_SUCCESS);
        const fs::perms perms = fs::status(folder).permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        EXPECT_EQ(perms & fs::perms::owner_all, fs::perms::owner_all);
    }
}
