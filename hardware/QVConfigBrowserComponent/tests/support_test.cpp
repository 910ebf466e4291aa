// Support information: the registry script (compared through iconv with a
// golden file), the gatherers, Components.xml and the archive (unzip -t).
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "hardware/QVConfigBrowserComponent/component_inventory.h"
#include "hardware/QVConfigBrowserComponent/installed_components.h"
#include "hardware/QVConfigBrowserComponent/registry_export.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/QVConfigBrowserComponent/tests/browser_fixture.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/files.h"
#include "platform/os/testing/sanitized_build.h"

namespace kestrola::browser::testing {
namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

class SupportTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        QVHeadlessErrorPrompt().ClearLog();
    }
    void TearDown() override {
        RemoveStagingFolder();
        BrowserTest::TearDown();
    }
};

TEST(RegistryValueFormatTest, DataPartsFollowTheScriptFormat) {
    auto text = [](uint32_t type, const std::vector<uint8_t>& data) {
        return os::utf16ToUtf8(FormatRegistryValue(type, data));
    };
    const std::u16string path = u"C:\\Data";
    std::vector<uint8_t> sz((path.size() + 1) * 2);
    std::memcpy(sz.data(), path.c_str(), sz.size());
    EXPECT_EQ(text(REG_SZ, sz), "\"C:\\\\Data\"\r\n");
    EXPECT_EQ(text(REG_SZ, {}), "\"\"\r\n");
    EXPECT_EQ(text(REG_DWORD, {0xFF, 0, 0, 0}), "dword:000000ff\r\n");
    EXPECT_EQ(text(REG_DWORD, {0x34, 0x12}), "dword:00001234\r\n") << "short: zeros above";
    EXPECT_EQ(text(REG_DWORD, {1, 2, 3, 4, 5}), "dword:04030201\r\n") << "the first four bytes";
    EXPECT_EQ(text(REG_DWORD, {}), "dword:\r\n");
    EXPECT_EQ(text(REG_BINARY, {}), "hex:\r\n");
    // 22 bytes fit on the first line; the 23rd starts the next.
    const std::string line22 = text(REG_BINARY, counting(22));
    EXPECT_EQ(line22.find('\\'), std::string::npos);
    EXPECT_EQ(line22.substr(line22.size() - 5), "16,\r\n");
    EXPECT_EQ(text(REG_BINARY, counting(23)).substr(4 + 22 * 3), "\\\r\n17,\r\n");
    EXPECT_EQ(text(REG_EXPAND_SZ, {'a', 0, 0, 0}), "hex(2):61,00,00,00,\r\n");
    EXPECT_EQ(text(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}), "hex(b):01,00,00,00,00,00,00,00,\r\n");
    // The resource lists give their type number in decimal.
    EXPECT_EQ(text(10, {7}), "hex(10):07,\r\n");
    EXPECT_EQ(text(8, {}), "hex(8):\r\n");
}

// A key whose name holds a backslash is listed by its parent but cannot be
// opened by its path: it has no section, and the line "Error" stands in
// its place; the walk goes on with the next key.
TEST_F(SupportTest, AKeyThatCannotBeOpenedLeavesAnErrorLine) {
    const fs::path manifest = scratch_ / "manifest";
    fs::create_directories(manifest);
    std::ofstream(manifest / "HKEY_LOCAL_MACHINE.txt")
        << "KESTROLA-REGISTRY 1\n"
        << "K\tSOFTWARE\tTarvek Ulmen\tA\\\\B\n"
        << "V\tinside\t4\td:1\n"
        << "K\tSOFTWARE\tTarvek Ulmen\tC\n"
        << "V\tafter\t4\td:2\n";
    os::resetRegistryForTests(scratch_ / "user2", manifest);
    const std::string script = os::utf16ToUtf8(RegistryScript());
    EXPECT_EQ(script.substr(script.find("\r\n\r\n[")),
              "\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvek Ulmen]\r\n"
              "\r\nError\r\n"
              "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvek Ulmen\\C]\r\n"
              "\"after\"=dword:00000002\r\n");
}

// Without the software branch, or without the branch of the hardware
// layer, the script holds its first line and one problem line, nothing else.
TEST_F(SupportTest, AMissingBranchLeavesItsProblemLineAlone) {
    struct Case {
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"", "\r\nError opening key [HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"},
        {"K\tSOFTWARE\tOther Maker\n",
         "\r\nError opening key [HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvek Ulmen]\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path manifest = scratch_ / ("manifest" + std::to_string(n));
        fs::create_directories(manifest);
        std::ofstream(manifest / "HKEY_LOCAL_MACHINE.txt") << "KESTROLA-REGISTRY 1\n" << c.keys;
        os::resetRegistryForTests(scratch_ / ("user" + std::to_string(n)), manifest);
        ++n;
        EXPECT_EQ(os::utf16ToUtf8(RegistryScript()),
                  std::string("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n") + c.expected)
            << c.keys;
    }
}

// The gathering replaces what an earlier gathering left in its folder.
TEST_F(SupportTest, GatheringTheRegistryEmptiesItsFolderFirst) {
    Seed();
    const fs::path folder = StagingFolder() / "RegistryInfo";
    kestrola::testing::ScratchFolder::write(folder / "stale.reg", "old");
    CQVBrowser browser;
    browser.Load();
    browser.GatherRegistryInfo();
    EXPECT_FALSE(fs::exists(folder / "stale.reg"));
    EXPECT_TRUE(fs::exists(folder / "Registry.xml"));
    const std::string script = readText(folder / "Registry.reg");
    EXPECT_EQ(script.substr(0, 2), "\xFF\xFE");
}

// A script file that cannot be created is said in the export's own box and
// answered false; nothing is written.
TEST_F(SupportTest, AScriptFileThatCannotBeCreatedIsSaid) {
    const fs::path file = scratch_ / "not-a-folder" / "Registry.reg";
    kestrola::testing::ScratchFolder::write(scratch_ / "not-a-folder", "a file");
    EXPECT_FALSE(ExportRegistry(file));
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), 1u);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().front().text, u"Error while creating the file");
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().front().caption, u"Registry export");
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().front().boxType, static_cast<uint32_t>(MB_OK));
}

TEST_F(SupportTest, TheRegistryScriptMatchesTheGoldenFile) {
    setText(u"", u"szPellwinRootDir", u"C:\\QV");
    setText(u"\\Components\\Detectors\\CCD1", u"szConfigFilesPath", u"C:\\Data");
    setText(u"\\Components\\Detectors\\CCD1", u"Path", u"");
    setNumber(u"\\Components\\Detectors\\CCD1", u"dwGain", 255);
    setBytes(u"\\Components\\Detectors\\CCD1", u"b22", counting(22));
    setBytes(u"\\Components\\Detectors\\CCD1", u"b23", counting(23));
    setText(u"\\Components\\Detectors\\CCD1", u"szTables", u"%HOME%", REG_EXPAND_SZ);
    setText(u"\\Components\\Monos\\Mono1", u"", u"default");
    HKEY empty = 0;
    ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, (kRoot + u"\\Empty").c_str(), &empty),
              ERROR_SUCCESS);
    os::regCloseKey(empty);

    const fs::path file = scratch_ / "Registry.reg";
    ASSERT_TRUE(ExportRegistry(file));
    const std::string bytes = readText(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string converted = run("iconv -f UTF-16LE -t UTF-8 '" + file.string() + "'");
    EXPECT_EQ(converted, readText(fs::path(KESTROLA_BROWSER_TEST_DATA) / "registry_golden.txt"));
}

TEST_F(SupportTest, TheGatheredSupportInformationIsPackedIntoOneArchive) {
    Seed();
    // The install tree: two component libraries and a log folder.
    const fs::path install = scratch_ / "install";
    static constexpr char kLibrary[] =
        "\x7f"
        "ELF....KestrolaComponentVersion=6.1.0.12\0tail";
    kestrola::testing::ScratchFolder::write(install / "HARDWARE" / "Beta.so",
                                            std::string(kLibrary, sizeof kLibrary - 1));
    kestrola::testing::ScratchFolder::write(install / "register" / "sub" / "alpha.so.bak",
                                            "no stamp");
    kestrola::testing::ScratchFolder::write(install / "register" / "notes.txt", "not a library");
    kestrola::testing::ScratchFolder::write(scratch_ / "logs" / "trace.log", "log line\n");
    kestrola::testing::ScratchFolder::write(scratch_ / "logs" / "TRACE.LOG", "not taken\n");
    setText(u"\\Logger", u"szFilePath", os::utf8ToUtf16((scratch_ / "logs").string()));

    CQVBrowser browser;
    browser.Load();
    browser.GatherRegistryInfo();
    browser.GatherCCDInfo();
    browser.GatherVersionInfo();
    browser.GatherLogInfo();
    const fs::path staging = StagingFolder();
    EXPECT_TRUE(fs::exists(staging / "Logger" / "trace.log"));
    EXPECT_FALSE(fs::exists(staging / "Logger" / "TRACE.LOG"));

    const std::string components = readText(browser.ComponentsXmlPath());
    EXPECT_NE(
        components.find("<Component Filename=\"Beta.so\" Version=\"6.1.0.12\" DateCreated=\""),
        std::string::npos)
        << components;
    EXPECT_NE(components.find("<Component Filename=\"alpha.so.bak\" Version=\"\""),
              std::string::npos);
    EXPECT_EQ(components.find("notes.txt"), std::string::npos);
    size_t related = 0;
    for (size_t at = components.find("<Related-Component"); at != std::string::npos;
         at = components.find("<Related-Component", at + 1))
        ++related;
    EXPECT_EQ(related, 26u);
    // Upper-case initials first.
    EXPECT_LT(components.find("HHActiveX.dll"), components.find("LStep4.dll"));
    EXPECT_LT(components.find("VSlight6.ocx"), components.find("cw3dgrph.ocx"));

    const fs::path target = scratch_ / "out";
    EXPECT_EQ(browser.PackageSupportInfo(os::utf8ToUtf16(target.string()) + u"/"), std::nullopt);
    const fs::path archive = target / "qvsupportinfo.zip";
    ASSERT_TRUE(fs::exists(archive));
    const std::string test = run("unzip -t '" + archive.string() + "'");
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    const std::string listing = run("unzip -l '" + archive.string() + "'");
    for (const char* name : {"RegistryInfo/Registry.reg", "RegistryInfo/Registry.xml",
                             "VersionInfo/Components.xml", "Logger/trace.log"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
}

// A staged file larger than the memory the packing may take (a sparse file:
// no disk is used) is packed whole, its length kept. The sanitizers reserve
// more address space than any such limit, so there the file is packed
// without one.
TEST_F(SupportTest, AStagedFileLargerThanTheMemoryAtHandIsPackedWhole) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    constexpr off_t kLength = off_t{256} << 20;
    const fs::path large = StagingFolder() / "Logger" / "large.log";
    fs::create_directories(large.parent_path());
    {
        std::ofstream out(large, std::ios::binary);
        out << "head";
    }
    ASSERT_EQ(::truncate(large.c_str(), kLength), 0);
    const fs::path target = scratch_ / "out";
    const std::u16string folder = os::utf8ToUtf16(target.string());

    // In a child whose address space ends 96 MiB above what it holds now.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (std::ifstream statm("/proc/self/statm"); !(statm >> pages)) ::_exit(3);
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{96} << 20);
        const rlimit bound{limit, limit};
        if (!kestrola::testing::kSanitizedBuild && ::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(3);
        try {
            ::_exit(browser.PackageSupportInfo(folder) ? 1 : 0);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: ran out of memory, 3: no limit set";
    const fs::path archive = target / "qvsupportinfo.zip";
    const std::string test = run("unzip -t '" + archive.string() + "'");
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
    const std::string listing = run("unzip -l '" + archive.string() + "'");
    EXPECT_NE(listing.find(std::to_string(kLength) + "  "), std::string::npos) << listing;
    EXPECT_NE(listing.find("Logger/large.log"), std::string::npos) << listing;
}

// A staged folder the walk cannot read would leave its files (and those
// after it) out of the archive: the packing fails instead of making an
// archive that lacks them. The child packs without the power to read past
// a folder's permissions, which a superuser would otherwise keep.
TEST_F(SupportTest, AStagedFolderThatCannotBeReadFailsThePacking) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const fs::path staging = StagingFolder();
    kestrola::testing::ScratchFolder::write(staging / "AAA" / "a.txt", "a");
    kestrola::testing::ScratchFolder::write(staging / "MMM" / "m.txt", "m");
    kestrola::testing::ScratchFolder::write(staging / "ZZZ" / "z.txt", "z");
    const fs::path locked = staging / "MMM";
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const fs::path target = scratch_ / "out";
    const std::u16string folder = os::utf8ToUtf16(target.string());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) ::_exit(3);
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header, data) != 0) ::_exit(3);
        if (::opendir(locked.c_str())) ::_exit(3);  // still readable: nothing to show
        try {
            ::_exit(browser.PackageSupportInfo(folder) ? 1 : 0);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: an archive was reported made, 2: raised, 3: no setup";
    EXPECT_FALSE(fs::exists(target / "qvsupportinfo.zip"));

    // Readable again, with a link that leads nowhere (links are passed over):
    // every file is packed.
    fs::create_symlink(scratch_ / "nowhere", staging / "ZZZ" / "gone.txt");
    ASSERT_EQ(browser.PackageSupportInfo(folder), std::nullopt);
    const std::string listing = run("unzip -l '" + (target / "qvsupportinfo.zip").string() + "'");
    for (const char* name : {"AAA/a.txt", "MMM/m.txt", "ZZZ/z.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    EXPECT_EQ(listing.find("gone.txt"), std::string::npos) << listing;
}

// An archive that cannot be put in place (a folder holds its name) is told
// to the user and leaves that folder and no half archive behind.
TEST_F(SupportTest, AnArchiveThatCannotBeWrittenIsToldAndLeavesNothingBehind) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const fs::path target = scratch_ / "out";
    kestrola::testing::ScratchFolder::write(target / "qvsupportinfo.zip" / "keep.txt", "keep");
    QVHeadlessErrorPrompt().ClearLog();
    const auto failure = browser.PackageSupportInfo(os::utf8ToUtf16(target.string()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, u"Error in creation of zip file!");
    ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), 1u);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().front().text, *failure);
    EXPECT_EQ(readText(target / "qvsupportinfo.zip" / "keep.txt"), "keep");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(target))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"qvsupportinfo.zip"});
}

TEST_F(SupportTest, ATargetWhoseParentIsMissingGivesNoArchiveAndKeepsTheStagingFolder) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const fs::path target = scratch_ / "missing" / "folder";
    const auto failure = browser.PackageSupportInfo(os::utf8ToUtf16(target.string()));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, u"Error: Cannot create specified directory for zip file");
    EXPECT_FALSE(fs::exists(target / "qvsupportinfo.zip"));
    EXPECT_TRUE(fs::exists(browser.ComponentsXmlPath()));
    // Shown through the prompt, logged headless.
    ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), 1u);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().front().text, *failure);
}

// The folder text names the folder whatever its spelling: a final
// separator or none, '\\' or '/', a drive letter; a drive's root stays the
// root (never a folder relative to the data folder), and an empty text
// names no folder.
TEST_F(SupportTest, TheArchiveFolderIsTheNamedFolderWhateverItsSpelling) {
    const std::string native = (scratch_ / "out").string();
    std::u16string windows = os::utf8ToUtf16(native);
    std::replace(windows.begin(), windows.end(), u'/', u'\\');
    const struct {
        std::u16string text;
        fs::path folder;
    } cases[] = {
        {os::utf8ToUtf16(native), scratch_ / "out"},
        {os::utf8ToUtf16(native) + u"/", scratch_ / "out"},
        {windows + u"\\", scratch_ / "out"},
        {u"D:" + windows, scratch_ / "out"},
        {u"D:" + windows + u"\\", scratch_ / "out"},
        {u"C:\\", "/"},
        {u"D:\\", "/"},
        {u"/", "/"},
        {u"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SupportArchiveFolder(c.text), c.folder) << os::utf16ToUtf8(c.text);
}

// A drive's root cannot be made: only "C:\\" as written is taken as the
// folder that already exists; the root of another drive, or c:\\ in small
// letters, gets the folder error and nothing is packed.
TEST_F(SupportTest, ADriveRootOtherThanCIsRefusedWithTheFolderError) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    for (const std::u16string text : {u"D:\\", u"c:\\", u"E:/"}) {
        QVHeadlessErrorPrompt().ClearLog();
        const auto failure = browser.PackageSupportInfo(text);
        ASSERT_TRUE(failure) << os::utf16ToUtf8(text);
        EXPECT_EQ(*failure, u"Error: Cannot create specified directory for zip file")
            << os::utf16ToUtf8(text);
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), 1u) << os::utf16ToUtf8(text);
    }
}

TEST_F(SupportTest, AnEmptyFolderTextGivesTheFolderErrorAndNoArchive) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const fs::path stray = os::userDataFolder() / "qvsupportinfo.zip";
    const auto failure = browser.PackageSupportInfo(u"");
    const bool written = fs::exists(stray);
    fs::remove(stray);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, u"Error: Cannot create specified directory for zip file");
    EXPECT_FALSE(written);
}

// The archive is written beside its target under a name nobody can foresee:
// a link placed under a foreseeable one is neither followed nor replaced.
TEST_F(SupportTest, TheArchiveIsWrittenThroughNoLinkPlacedBesideIt) {
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const fs::path target = scratch_ / "shared";
    const fs::path victim = scratch_ / "victim.txt";
    kestrola::testing::ScratchFolder::write(victim, "keep me");
    const fs::path planted = target / ("qvsupportinfo.zip.partial-" + std::to_string(::getpid()));
    fs::create_directories(target);
    fs::create_symlink(victim, planted);
    ASSERT_EQ(browser.PackageSupportInfo(os::utf8ToUtf16(target.string())), std::nullopt);
    EXPECT_EQ(readText(victim), "keep me");
    const fs::path archive = target / "qvsupportinfo.zip";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(archive)));
    EXPECT_NE(run("unzip -t '" + archive.string() + "'").find("No errors detected"),
              std::string::npos);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
    // No temporary of ours is left beside the archive.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target)) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(SupportTest, UnloadRemovesOnlyThisProcesssStagingFolder) {
    // Another process's folder beside ours.
    const fs::path other = os::privateTempFolder() / "qvsupport-other";
    kestrola::testing::ScratchFolder::write(other / "VersionInfo" / "Components.xml", "<x/>");
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const fs::path ours = StagingFolder();
    EXPECT_NE(ours, other);
    EXPECT_TRUE(fs::exists(ours / "VersionInfo" / "Components.xml"));
    browser.Unload();
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(other / "VersionInfo" / "Components.xml"));
    fs::remove_all(other);
}

TEST_F(SupportTest, OnlyNetworkedCcdsAreGatheredWithTheirTablesAndHosts) {
    const fs::path tables = scratch_ / "tables";
    kestrola::testing::ScratchFolder::write(tables / "ccd.tbl", "table");
    // CCD0 has no controller type: it gets no folder, and the walk goes on.
    for (const char16_t* id : {u"CCD0", u"CCD1", u"CCD2"}) {
        addDevice(u"Detectors", id, id);
        setText(std::u16string(u"\\Components\\Detectors\\") + id, u"szConfigFilesPath",
                os::utf8ToUtf16(tables.string()));
    }
    setNumber(u"\\Components\\Detectors\\CCD1", u"dwControllerType", 7);
    setNumber(u"\\Components\\Detectors\\CCD2", u"dwControllerType", 3);
    CQVBrowser browser;
    browser.Load();
    browser.GatherCCDInfo();
    const fs::path ccd = StagingFolder() / "CCD";
    EXPECT_TRUE(fs::exists(ccd / "CCD1" / "ccd.tbl"));
    EXPECT_TRUE(fs::exists(ccd / "CCD1" / "Carillo" / "hosts"));
    EXPECT_FALSE(fs::exists(ccd / "CCD2"));
    EXPECT_FALSE(fs::exists(ccd / "CCD0"));
}

// The CCD walk: detectors before the first CCD are skipped, the walk ends
// at the first detector after it that is not a CCD, and a CCD without a
// table path ends it at once. Each gathering empties "CCD" first, so
// devices of an earlier gathering do not stay.
TEST_F(SupportTest, TheCcdWalkEndsAtTheFirstOtherDetectorOrAMissingTablePath) {
    const fs::path tables = scratch_ / "tables";
    kestrola::testing::ScratchFolder::write(tables / "ccd.tbl", "table");
    struct Case {
        std::vector<std::u16string> ids;  // in the walk's order; "-" marks no table path
        std::set<std::string> gathered;
    };
    const Case cases[] = {
        {{u"ACCD", u"BSCD", u"CCCD"}, {"ACCD"}},
        {{u"BSCD", u"CCCD", u"DCCD"}, {"CCCD", "DCCD"}},
        {{u"-ACCD", u"BCCD"}, {}},
        {{u"ASCD"}, {}},
    };
    int run = 0;
    for (const Case& c : cases) {
        os::resetRegistryForTests(scratch_ / ("walk" + std::to_string(run++)), scratch_ / "none");
        for (std::u16string id : c.ids) {
            const bool withPath = id[0] != u'-';
            if (!withPath) id.erase(0, 1);
            addDevice(u"Detectors", id, id);
            const std::u16string key = u"\\Components\\Detectors\\" + id;
            if (withPath) setText(key, u"szConfigFilesPath", os::utf8ToUtf16(tables.string()));
            setNumber(key, u"dwControllerType", 7);
        }
        CQVBrowser browser;
        browser.Load();
        browser.GatherCCDInfo();
        std::set<std::string> staged;
        std::error_code error;
        for (fs::directory_iterator it(StagingFolder() / "CCD", error), end; !error && it != end;
             it.increment(error))
            staged.insert(it->path().filename().string());
        EXPECT_EQ(staged, c.gathered) << "walk " << run;
    }
}

// A device key or ID that climbs out of the staging folder (from the
// registry store or an imported configuration) is a name, never a path: the
// device is passed over, nothing is made outside, the others are gathered.
TEST_F(SupportTest, SupportGatherersWriteOutsideStagingForADeviceKeyWithDotDot) {
    const fs::path tables = scratch_ / "tables";
    kestrola::testing::ScratchFolder::write(tables / "ccd.tbl", "table");
    std::u16string climb;
    for (int i = 0; i < 40; ++i) climb += u"/..";
    const std::u16string outside =
        climb + u"/" + os::utf8ToUtf16(scratch_.path().relative_path().string());
    // The key is the ID: the gatherer finds the device's node by it.
    for (const std::u16string& id :
         {std::u16string(u"CCD1"), u"CCD" + outside + u"/escaped", std::u16string(u"CCD4/..")}) {
        const std::u16string key = u"\\Components\\Detectors\\" + id;
        setText(key, u"szUniqueId", id);
        setText(key, u"szName", id);
        setText(key, u"szConfigFilesPath", os::utf8ToUtf16(tables.string()));
        setNumber(key, u"dwControllerType", 7);
    }
    CQVBrowser stored;
    stored.Load();
    const fs::path exported = scratch_ / "exported.xml";
    ASSERT_TRUE(stored.WriteToFile(exported));

    for (const bool imported : {false, true}) {
        SCOPED_TRACE(imported ? "imported configuration" : "registry store");
        CQVBrowser browser;
        if (imported)
            ASSERT_TRUE(browser.LoadFromFile(exported));
        else
            browser.Load();
        browser.GatherCCDInfo();
        const fs::path ccd = StagingFolder() / "CCD";
        EXPECT_TRUE(fs::exists(ccd / "CCD1" / "ccd.tbl"));
        EXPECT_TRUE(fs::exists(ccd / "CCD1" / "Carillo" / "hosts"));
        EXPECT_FALSE(fs::exists(scratch_ / "escaped"));
        // Only the good device's folder, nothing beside it.
        std::vector<std::string> staged;
        for (const auto& entry : fs::directory_iterator(ccd))
            staged.push_back(entry.path().filename().string());
        EXPECT_EQ(staged, std::vector<std::string>{"CCD1"});
        RemoveStagingFolder();
        fs::remove_all(scratch_ / "escaped");
    }
}

// The maker's Origin files (any entry whose name holds "qv" in any case),
// the four hardware databases under their staged names and the log files
// (".log" anywhere in the name, exact case). A second gathering replaces the
// Origin and log folders' content but adds to the databases.
TEST_F(SupportTest, OriginDatabaseAndLogFilesAreGatheredByTheirNames) {
    const fs::path root = scratch_ / "qv";
    const fs::path origin = root / "Common" / "Origin Object";
    for (const char* name : {"QVPlot.opj", "myqvlink", "Qv.txt", "qV.dat", "readme.txt"})
        kestrola::testing::ScratchFolder::write(origin / name, name);
    kestrola::testing::ScratchFolder::write(origin / "OriginC" / "qvfit.c", "fit");
    kestrola::testing::ScratchFolder::write(origin / "OriginC" / "other.c", "other");
    const fs::path common = root / "Common" / "QV Components";
    kestrola::testing::ScratchFolder::write(common / "Detectors" / "scddb.xml", "scd");
    kestrola::testing::ScratchFolder::write(common / "QVSupport" / "qvSystems.xml", "systems");
    kestrola::testing::ScratchFolder::write(common / "Monos" / "QVMono" / "qvAllMonos.ini",
                                            "monos");
    const fs::path logs = scratch_ / "logs";
    for (const char* name : {"trace.log", "trace.log.old", "TRACE.LOG", "notes.txt"})
        kestrola::testing::ScratchFolder::write(logs / name, name);
    setText(u"", u"szPellwinRootDir", os::utf8ToUtf16(root.string()));
    setText(u"\\Logger", u"szFilePath", os::utf8ToUtf16(logs.string()));

    const auto listed = [](const fs::path& folder) {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            names.insert(it->path().filename().string());
        return names;
    };
    CQVBrowser browser;
    browser.Load();
    browser.GatherOriginInfo();
    browser.GatherDatabaseInfo();
    browser.GatherLogInfo();
    const fs::path staging = StagingFolder();
    EXPECT_EQ(listed(staging / "Origin"),
              (std::set<std::string>{"QVPlot.opj", "myqvlink", "Qv.txt", "qV.dat", "qvfit.c"}));
    EXPECT_EQ(listed(staging / "DB Files"),
              (std::set<std::string>{"scdDB.xml", "qvSystems.xml", "qvAllMonos.ini"}));
    EXPECT_EQ(readText(staging / "DB Files" / "scdDB.xml"), "scd");
    EXPECT_EQ(listed(staging / "Logger"), (std::set<std::string>{"trace.log", "trace.log.old"}));

    // Gone from the installation: the Origin and log copies go, the
    // database copy stays.
    fs::remove(origin / "Qv.txt");
    fs::remove(common / "Detectors" / "scddb.xml");
    fs::remove(logs / "trace.log.old");
    browser.GatherOriginInfo();
    browser.GatherDatabaseInfo();
    browser.GatherLogInfo();
    EXPECT_EQ(listed(staging / "Origin"),
              (std::set<std::string>{"QVPlot.opj", "myqvlink", "qV.dat", "qvfit.c"}));
    EXPECT_EQ(listed(staging / "DB Files"),
              (std::set<std::string>{"scdDB.xml", "qvSystems.xml", "qvAllMonos.ini"}));
    EXPECT_EQ(listed(staging / "Logger"), (std::set<std::string>{"trace.log"}));
}

// Without an installation root in the configuration the databases are
// gathered from where the install tree keeps them for the hardware layer,
// the same files the device components read.
TEST_F(SupportTest, WithoutAConfiguredRootTheInstalledDatabasesAreGathered) {
    const fs::path common = scratch_ / "install" / "Register" / "Acquisition" / "Common";
    kestrola::testing::ScratchFolder::write(
        common / "QV Components" / "Monos" / "QVMono" / "qvAllSlits.ini", "slits");
    kestrola::testing::ScratchFolder::write(common / "Origin Object" / "qvplot.opj", "plot");
    addDevice(u"Detectors", u"SCD1", u"Photodiode");  // a tree without "szPellwinRootDir"
    CQVBrowser browser;
    browser.Load();
    browser.GatherDatabaseInfo();
    browser.GatherOriginInfo();
    EXPECT_EQ(readText(StagingFolder() / "DB Files" / "qvAllSlits.ini"), "slits");
    EXPECT_EQ(readText(StagingFolder() / "Origin" / "qvplot.opj"), "plot");
}

// Nothing to gather: without a loaded configuration the root is missing and
// the file gatherers make no folder; without a "Logger" node no log folder.
TEST_F(SupportTest, WithoutATreeOrLoggerNodeTheGatherersStageNothing) {
    CQVBrowser unloaded;
    unloaded.GatherOriginInfo();
    unloaded.GatherDatabaseInfo();
    unloaded.GatherLogInfo();
    CQVBrowser loaded;
    loaded.Load();
    loaded.GatherLogInfo();
    std::error_code error;
    EXPECT_FALSE(fs::exists(StagingFolder() / "Origin", error));
    EXPECT_FALSE(fs::exists(StagingFolder() / "DB Files", error));
    EXPECT_FALSE(fs::exists(StagingFolder() / "Logger", error));
}

TEST_F(SupportTest, TheInventoryOfTheStagedTreeListsEveryServerWithItsVersion) {
    os::setInstallRoot(KESTROLA_STAGE_DIR);
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    const std::string components = readText(browser.ComponentsXmlPath());
    size_t servers = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KESTROLA_STAGE_DIR) / "HARDWARE")) {
        const std::string server = entry.path().filename().string();
        if (entry.path().extension() != ".so") continue;
        ++servers;
        // The filter wheel and the laser carry the version of their device data.
        const std::string version =
            server == "QVFilterWheel.so" || server == "QVLaser.so" ? "3.8.1.12" : "6.4.0.0";
        EXPECT_NE(components.find("<Component Filename=\"" + server + "\" Version=\"" + version + "\""),
                  std::string::npos)
            << server << "\n"
            << components;
    }
    EXPECT_GE(servers, 2u);  // at least this component and the common objects
}

// A file name that XML cannot carry (a control character) would make the
// whole Components.xml unreadable: that entry is left out, the rest stays.
TEST_F(SupportTest, ANameXmlCannotCarryIsLeftOutOfAReadableComponentsXml) {
    Seed();
    const fs::path install = scratch_ / "install";
    kestrola::testing::ScratchFolder::write(install / "HARDWARE" / "Good.so", "library");
    kestrola::testing::ScratchFolder::write(install / "HARDWARE" / "Bad\x01Name.so", "library");
    kestrola::testing::ScratchFolder::write(install / "register" / "Tab\tName.so", "library");
    CQVBrowser browser;
    browser.Load();
    browser.GatherVersionInfo();
    CInstalledComponentsDlg dialog(browser.ComponentsXmlPath());
    ASSERT_TRUE(dialog.FillFromComponentsXml()) << readText(browser.ComponentsXmlPath());
    std::vector<std::u16string> own;
    for (const auto& row : dialog.Components()) own.push_back(row.name);
    EXPECT_EQ(own, (std::vector<std::u16string>{u"Good.so", u"Tab\tName.so"}));
    EXPECT_EQ(dialog.ThirdParty().size(), 26u);
}

// The component scan: the first of two same-named libraries is kept, the
// LStep library is listed only among the related components, with its
// version, and without the register folder no component is answered.
TEST_F(SupportTest, TheComponentScanKeepsTheFirstNameAndMovesLStepToTheRelatedList) {
    Seed();
    const fs::path install = scratch_ / "install";
    auto stamped = [](const std::string& version) {
        return "\x7f" "ELF" + std::string("Kestrola") + "ComponentVersion=" + version + '\0';
    };
    kestrola::testing::ScratchFolder::write(install / "HARDWARE" / "Camera.so", stamped("1.0.0.1"));
    kestrola::testing::ScratchFolder::write(install / "HARDWARE" / "LStep4.so", stamped("4.3.2.1"));
    {
        CQVBrowser browser;
        browser.Load();
        EXPECT_EQ(browser.GetNextComponent().name, u"");  // no enumeration yet
        // No register folder: nothing is answered though HARDWARE has libraries.
        EXPECT_EQ(browser.GetFirstComponent().name, u"");
    }
    kestrola::testing::ScratchFolder::write(install / "register" / "Camera.so", stamped("2.0.0.2"));
    CQVBrowser browser;
    browser.Load();
    std::vector<std::pair<std::u16string, std::u16string>> components;
    for (ComponentRow row = browser.GetFirstComponent(); !row.name.empty();
         row = browser.GetNextComponent())
        components.emplace_back(row.name, row.version);
    EXPECT_EQ(components, (std::vector<std::pair<std::u16string, std::u16string>>{
                              {u"Camera.so", u"1.0.0.1"}}));
    EXPECT_EQ(browser.GetNextComponent().name, u"");  // past the end
    size_t related = 0;
    std::u16string lstep;
    for (ComponentRow row = browser.GetFirstRelatedComponent(); !row.name.empty();
         row = browser.GetNextRelatedComponent(), ++related)
        if (row.name == u"LStep4.dll") lstep = row.version;
    EXPECT_EQ(related, 26u);
    EXPECT_EQ(lstep, u"4.3.2.1");
}

// Only names holding ".so" (as written) are components, in every folder at
// any depth; the list runs in byte order of the names. The related list is
// the fixed one, upper-case initials first. Components.xml holds the
// components, then the related ones, each with its three attributes in order.
TEST_F(SupportTest, ComponentsAreTheLibrariesAtAnyDepthInByteOrderBeforeTheRelatedList) {
    Seed();
    const fs::path install = scratch_ / "install";
    for (const char* file : {"HARDWARE/alpha.so", "HARDWARE/acq.SO", "HARDWARE/driver.sys",
                             "HARDWARE/x.so.bak", "HARDWARE/sub/deeper/Zeta.so", "register/Beta.so",
                             "register/readme.txt"})
        kestrola::testing::ScratchFolder::write(install / file, "library");
    CQVBrowser browser;
    browser.Load();
    std::vector<std::u16string> components;
    for (ComponentRow row = browser.GetFirstComponent(); !row.name.empty();
         row = browser.GetNextComponent())
        components.push_back(row.name);
    EXPECT_EQ(components, (std::vector<std::u16string>{u"Beta.so", u"Zeta.so", u"alpha.so", u"x.so.bak"}));
    std::vector<std::u16string> related;
    for (ComponentRow row = browser.GetFirstRelatedComponent(); !row.name.empty();
         row = browser.GetNextRelatedComponent())
        related.push_back(row.name);
    ASSERT_EQ(related.size(), 26u);
    EXPECT_EQ(std::vector<std::u16string>(related.begin(), related.begin() + 6),
              (std::vector<std::u16string>{u"HHActiveX.dll", u"LStep4.dll", u"SizerOne.ocx",
                                           u"VSlight6.ocx", u"cw3dgrph.ocx", u"cwanalysis.ocx"}));
    EXPECT_EQ(related.back(), u"videocapx.ocx");

    browser.GatherVersionInfo();
    const std::string xml = readText(browser.ComponentsXmlPath());
    EXPECT_EQ(xml.rfind("<TarvekUlmen>", 0), 0u) << xml;
    const size_t beta = xml.find("<Component Filename=\"Beta.so\" Version=\"\" DateCreated=\"");
    const size_t bak = xml.find("<Component Filename=\"x.so.bak\" Version=\"\" DateCreated=\"");
    const size_t firstRelated = xml.find("<Related-Component Filename=\"HHActiveX.dll\" Version=");
    EXPECT_NE(beta, std::string::npos) << xml;
    EXPECT_LT(beta, bak) << xml;
    EXPECT_LT(bak, firstRelated) << xml;
    EXPECT_NE(firstRelated, std::string::npos) << xml;
    EXPECT_EQ(xml.find("acq.SO"), std::string::npos);
    EXPECT_EQ(xml.find("driver.sys"), std::string::npos);
}

// Without the register folder no component is listed, though HARDWARE
// holds libraries, but Components.xml still holds the whole related list.
TEST_F(SupportTest, WithoutTheRegisterFolderComponentsXmlHoldsOnlyTheRelatedList) {
    Seed();
    kestrola::testing::ScratchFolder::write(scratch_ / "install" / "HARDWARE" / "Camera.so", "library");
    CQVBrowser browser;
    browser.Load();
    EXPECT_EQ(browser.GetFirstComponent().name, u"");
    EXPECT_EQ(browser.GetNextComponent().name, u"");
    browser.GatherVersionInfo();
    const std::string xml = readText(browser.ComponentsXmlPath());
    EXPECT_EQ(xml.find("<Component "), std::string::npos) << xml;
    size_t related = 0;
    for (size_t at = xml.find("<Related-Component "); at != std::string::npos;
         at = xml.find("<Related-Component ", at + 1))
        ++related;
    EXPECT_EQ(related, 26u) << xml;
}

// A first call that finds no component leaves no cursor: libraries a later
// call adds before it fails (the register folder gone) are not answered by
// the next call, only by a first call that succeeds.
TEST_F(SupportTest, AnEmptyEnumerationLeavesNothingForTheNextCall) {
    Seed();
    const fs::path install = scratch_ / "install";
    fs::create_directories(install / "HARDWARE");
    fs::create_directories(install / "register");
    CQVBrowser browser;
    browser.Load();
    EXPECT_EQ(browser.GetFirstComponent().name, u"");
    kestrola::testing::ScratchFolder::write(install / "HARDWARE" / "Camera.so", "library");
    fs::remove(install / "register");
    EXPECT_EQ(browser.GetFirstComponent().name, u"");
    EXPECT_EQ(browser.GetNextComponent().name, u"");
    fs::create_directories(install / "register");
    EXPECT_EQ(browser.GetFirstComponent().name, u"Camera.so");
    EXPECT_EQ(browser.GetNextComponent().name, u"");
}

// The date text names the day and month in the C library's words under any
// time locale the user has.
TEST(ComponentDateTest, TheDateTextKeepsItsNamesUnderAnotherTimeLocale) {
    kestrola::testing::ScratchFolder scratch;
    const fs::path file = scratch.path() / "Camera.so";
    kestrola::testing::ScratchFolder::write(file, "library");
    std::tm local{};
    local.tm_year = 2026 - 1900, local.tm_mon = 2, local.tm_mday = 2;
    local.tm_hour = 14, local.tm_min = 5, local.tm_sec = 9, local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const std::string kept = std::setlocale(LC_TIME, nullptr);
    if (!std::setlocale(LC_TIME, "de_DE.UTF-8") && !std::setlocale(LC_TIME, "de_DE.utf8"))
        GTEST_SKIP() << "no German time locale on this machine";
    const std::u16string text = FileDateText(file);
    std::setlocale(LC_TIME, kept.c_str());
    EXPECT_EQ(text, u"Monday, March 02, 2026,  14:05:09");
}

// The stamp is found wherever it lies: across the pieces the file is read in,
// and at the end of a library larger than the memory the scan may take (a
// sparse file: no disk is used).
TEST(ComponentVersionTest, AStampAnywhereInALargeLibraryIsRead) {
    const fs::path folder =
        fs::temp_directory_path() / ("kestrola-stamp-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string mark = std::string("Kestrola") + "ComponentVersion=";
    for (const off_t at :
         {off_t{65536} - 9, off_t{65536} - off_t(mark.size()) - 3, (off_t{1} << 20) - 9,
          (off_t{1} << 20) - off_t(mark.size()) - 3, (off_t{1} << 20) - 5 - off_t(mark.size()),
          (off_t{256} << 20) - 64}) {
        SCOPED_TRACE(at);
        const fs::path file = folder / "Large.so";
        fs::remove(file);
        {
            std::ofstream out(file, std::ios::binary);
            out << "\x7f"
                   "ELF";
        }
        ASSERT_EQ(::truncate(file.c_str(), at), 0);
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << mark << "12.3.45.6789" << '\0' << "tail";
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            if (std::ifstream statm("/proc/self/statm"); !(statm >> pages)) ::_exit(3);
            const rlim_t limit =
                static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{96} << 20);
            const rlimit bound{limit, limit};
            if (!kestrola::testing::kSanitizedBuild && ::setrlimit(RLIMIT_AS, &bound) != 0)
                ::_exit(3);
            try {
                ::_exit(ReadComponentVersion(file) == u"12.3.45.6789" ? 0 : 1);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not found, 2: ran out of memory, 3: no limit set";
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(ComponentVersionTest, TheStampOfAStagedComponentIsRead) {
    const std::u16string version = ReadComponentVersion(KESTROLA_BROWSER_SERVER);
    EXPECT_EQ(version, u"6.4.0.0");
    EXPECT_EQ(ReadComponentVersion("/nonexistent/file.so"), u"");
    EXPECT_EQ(FileDateText("/nonexistent/file.so"), u"");
}

}  // namespace
}  // namespace kestrola::browser::testing
