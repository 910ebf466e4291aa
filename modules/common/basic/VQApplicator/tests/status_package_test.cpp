// The status package, mail and web links, with the desktop helpers replaced
// by scripts that record their arguments.

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "applicator_fixture.h"

namespace {

class StatusPackageTest : public ApplicatorTest {
protected:
    StatusPackageTest() {
        const std::filesystem::path params = folder / "PARAMETERSA";
        std::filesystem::create_directories(params / "COMMON");
        std::filesystem::create_directories(params / "USERS");
        std::filesystem::create_directories(params / "Responses");
        std::filesystem::create_directories(params / "PROFILES");
        WriteFile(params / "COMMON" / "VQSetup.ini", "[Setup]\nA=1\n");
        WriteFile(params / "Acq.ini", "[Acq]\nB=2\n");
        WriteFile(params / "USERS" / "admin.bin", "secret");
        WriteFile(params / "PROFILES" / "admin.bin", "secret");
        WriteFile(params / "default.bin", "secret");
        WriteFile(params / "Signatures.ini", "[Sign]\nKey=1\n");
        WriteFile(params / "passwords.txt", "x");
        WriteFile(params / "Responses" / "r.txt", "x");
        WriteFile(params / ".hidden", "x");
        root.Runner().SetParameterFolders(Wide(params / "COMMON") + u"/", u"", u"");
        root.Runner().SetTempFolder(Wide(folder / "temp") + u"/");
        // Helpers that note their arguments, one per line.
        std::filesystem::create_directories(folder / "bin");
        for (const char* helper : {"xdg-email", "xdg-open"}) {
            const std::filesystem::path script = folder / "bin" / helper;
            WriteFile(script, std::string("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> ") +
                                  (folder / (std::string(helper) + ".log")).string() + "\n");
            ::chmod(script.c_str(), 0755);
        }
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((folder / "bin").string() + ":" + savedPath).c_str(), 1);
        Locals()["E-mail"] = "support@example.org";
        (*gui->m_pConfigVars)["OutLook"]["Version"] = "Kestrola  6.1.2>beta";
    }
    ~StatusPackageTest() override { ::setenv("PATH", savedPath.c_str(), 1); }

    std::vector<std::string> Lines(const char* log) {
        std::vector<std::string> lines;
        std::string text = ReadFile(folder / log), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    std::vector<std::filesystem::path> Zips(const std::filesystem::path& where) {
        std::vector<std::filesystem::path> zips;
        for (const auto& entry : std::filesystem::directory_iterator(where))
            if (entry.path().extension() == ".zip") zips.push_back(entry.path());
        return zips;
    }
    static std::string Run(const std::string& command) {
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
        return out;
    }
    // The module's own copy of the dialog layer is answered through its test
    // entry; false when the module or the entry cannot be found.
    static bool AnswerSaveDialog(const std::u16string* answer) {
        const std::filesystem::path module =
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQApplicator.so";
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return false;
        auto set = reinterpret_cast<void (*)(const char16_t*)>(
            ::dlsym(handle, "VQApplicatorFileDialogAnswerForTests"));
        ::dlclose(handle);
        if (!set) return false;
        set(answer ? answer->c_str() : nullptr);
        return true;
    }
    // The instrument stands on the second of two configurations, whose
    // stored value is `value`; device 20 is the one a value of 20 names.
    void SelectSecondConfiguration(double value) {
        const CVQVar config = *gui->m_pConfigVars;
        const int32_t selector = 7, module = 42;
        config["Hardware"]["Selectors"]["Instrument"] = selector;
        config["Common"]["MotorPos"][selector][0] = module;
        const CVQVar entry = config["Hardware"]["Motors"]["Instrument"][module];
        entry["Mode"] = 0;
        const char* names[] = {"Macro", "Micro 2"};
        for (int32_t k = 0; k < 2; ++k) {
            entry["Values"][k] = k == 0 ? 10.0 : value;
            entry["Steps"][k] = k;
            entry["Names"][k] = names[k];
        }
        config["Common"]["MotorPos"]["Instrument"][module] = 1;
        config["Hardware"]["Devices"][20]["S/N"] = "SN-5";
        config["Hardware"]["Devices"][20]["Place"] = "Lab.3";
    }
    // The file name of the one package the report command leaves.
    std::string PackageFileName() {
        Oper(99, 0);
        const std::vector<std::filesystem::path> zips = Zips(folder / "temp");
        if (zips.size() != 1) return "(" + std::to_string(zips.size()) + " packages)";
        return zips[0].filename().string();
    }
    std::string savedPath;
};

TEST_F(StatusPackageTest, ReportMailAttachesAPackageWithoutPrivateFiles) {
    Oper(99, 0);
    const std::vector<std::filesystem::path> zips = Zips(folder / "temp");
    ASSERT_EQ(zips.size(), 1u);
    const std::string name = zips[0].filename().string();
    EXPECT_EQ(name.rfind("Status_", 0), 0u) << name;
    EXPECT_NE(name.find("_KR_6_1_2beta_"), std::string::npos) << name;
    // No instrument configured: empty fields; then the day, month, year, hour
    // and minute with the points and colon turned into underscores, the blank kept.
    const std::string shape = "Status____KR_6_1_2beta_##_##_#### ##_##.zip";  // '#': a digit
    const bool shaped = name.size() == shape.size() &&
                        std::equal(shape.begin(), shape.end(), name.begin(), [](char want, char got) {
                            return want == '#' ? std::isdigit(static_cast<unsigned char>(got)) != 0
                                               : want == got;
                        });
    EXPECT_TRUE(shaped) << name;

    EXPECT_NE(Run("unzip -t '" + zips[0].string() + "'").find("No errors detected"),
              std::string::npos);
    const std::string listing = Run("unzip -Z1 '" + zips[0].string() + "'");
    EXPECT_NE(listing.find("COMMON/VQSetup.ini"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Acq.ini"), std::string::npos) << listing;
    for (const char* left :
         {"USERS", "PROFILES", "default.bin", "Signatures", "passwords", "Responses", ".hidden"})
        EXPECT_EQ(listing.find(left), std::string::npos) << left;

    // The list of what goes in was shown before the package was written.
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    const std::string shown = kestrola::os::utf16ToUtf8(asked[0].text);
    EXPECT_NE(shown.find("COMMON/VQSetup.ini"), std::string::npos);
    EXPECT_EQ(shown.find("admin.bin"), std::string::npos);

    const std::vector<std::string> mail = Lines("xdg-email.log");
    EXPECT_EQ(mail, (std::vector<std::string>{"--subject", "KR6 Report", "--attach",
                                              zips[0].string(), "--", "support@example.org"}));
    // A second report replaces the first package.
    Oper(99, 0);
    EXPECT_EQ(Zips(folder / "temp").size(), 1u);
}

// The name carries the current configuration's name from the table of the
// module the instrument's selector chose, and that device's serial number
// and place.
TEST_F(StatusPackageTest, ThePackageIsNamedAfterTheInstrumentsConfiguration) {
    SelectSecondConfiguration(20.0);
    const std::string name = PackageFileName();
    EXPECT_EQ(name.rfind("Status_Micro 2_SN-5_Lab_3_KR_6_1_2beta_", 0), 0u) << name;
}

// A damaged selector value names no device: the package still gets a name.
TEST_F(StatusPackageTest, ADamagedInstrumentValueNamesNoDevice) {
    for (const double value : {1e20, -1e20}) {
        SelectSecondConfiguration(value);
        const std::string name = PackageFileName();
        EXPECT_EQ(name.rfind("Status_Micro 2___KR_6_1_2beta_", 0), 0u) << value << ": " << name;
        for (const auto& zip : Zips(folder / "temp")) std::filesystem::remove(zip);
    }
}

// Below the install tree the parameter folder is read as the program reads
// it: the install tree's files, with the user's copies in the data folder
// standing for them and the user's own files added.
TEST_F(StatusPackageTest, ThePackageHoldsTheUsersCopiesOverTheInstalledParameters) {
    const std::filesystem::path install = folder / "install", data = folder / "data";
    std::filesystem::create_directories(install / "PARAMETERSA" / "COMMON");
    std::filesystem::create_directories(data / "kestrola" / "PARAMETERSA" / "COMMON");
    WriteFile(install / "PARAMETERSA" / "COMMON" / "VQSetup.ini", "[Setup]\nA=1\n");
    WriteFile(install / "PARAMETERSA" / "Acq.ini", "[Acq]\nB=2\n");
    WriteFile(data / "kestrola" / "PARAMETERSA" / "COMMON" / "VQSetup.ini", "[Setup]\nA=7\n");
    WriteFile(data / "kestrola" / "PARAMETERSA" / "Mine.ini", "[Mine]\nC=3\n");
    root.Runner().SetFolders(Wide(install) + u"/", Wide(install) + u"/");
    root.Runner().SetParameterFolders(Wide(install) + u"/PARAMETERSA\\COMMON\\", u"", u"");
    // The module's own folder map finds the user's data folder from the environment.
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string kept = before ? before : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    Oper(99, 0);
    if (before)
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    const std::vector<std::filesystem::path> zips = Zips(folder / "temp");
    ASSERT_EQ(zips.size(), 1u);
    EXPECT_EQ(Run("unzip -Z1 '" + zips[0].string() + "' | sort"),
              "Acq.ini\nCOMMON/VQSetup.ini\nMine.ini\n");
    EXPECT_EQ(Run("unzip -p '" + zips[0].string() + "' COMMON/VQSetup.ini"), "[Setup]\nA=7\n");
}

// A stop while the package is packed leaves no package behind and sends
// no mail: the stop word rises as the list of files is confirmed.
TEST_F(StatusPackageTest, AStoppedPackingLeavesNoPackage) {
    struct StoppingPrompt final : IVQUserPrompt {
        CVQCallContexts* contexts = nullptr;
        int32_t asked = 0;
        int32_t Ask(const VQPromptRequest& request) override {
            ++asked;
            contexts->Stop(0, request.ctx);
            return IDYES;
        }
    } prompt;
    prompt.contexts = &contexts;
    VQSetUserPrompt(&prompt);
    CVQStatus* call = contexts.Context(3);
    Oper(99, 0, call);
    VQSetUserPrompt(nullptr);
    call->m_pStopWord->store(0);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_TRUE(Zips(folder / "temp").empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "xdg-email.log"));
    // The next report is packed and mailed as usual.
    Oper(99, 0, call);
    EXPECT_EQ(Zips(folder / "temp").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder / "xdg-email.log"));
}

TEST_F(StatusPackageTest, RefusingTheListWritesNothing) {
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    Oper(99, 0);
    EXPECT_TRUE(Zips(folder / "temp").empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "xdg-email.log"));
}

// The first pass asks for the file, the second writes it there; a cancelled
// dialog writes no package at all.
TEST_F(StatusPackageTest, SavedReportIsWrittenByTheSecondPassIntoTheChosenFile) {
    std::filesystem::create_directories(folder / "reports");
    std::filesystem::create_directories(folder / "chosen");
    Locals()["PrPath"] = Wide(folder / "reports").c_str();
    root.Runner().SetGuiThread(std::this_thread::get_id());
    const std::u16string chosen = Wide(folder / "chosen" / "mine"), cancel;
    ASSERT_TRUE(AnswerSaveDialog(&chosen));
    Oper(99, 1);
    EXPECT_TRUE(Zips(folder / "chosen").empty());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Locals()["PrPath"].GetWString().c_str()),
              (folder / "chosen").string());
    std::thread([&] { Oper(99, 1, contexts.Context(3)); }).join();
    EXPECT_TRUE(Zips(folder / "reports").empty());
    const std::vector<std::filesystem::path> zips = Zips(folder / "chosen");
    ASSERT_EQ(zips.size(), 1u);
    EXPECT_EQ(zips[0].filename().string(), "mine.zip");
    EXPECT_NE(Run("unzip -t '" + zips[0].string() + "'").find("No errors detected"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "xdg-email.log"));

    ASSERT_TRUE(AnswerSaveDialog(&cancel));
    std::filesystem::remove(zips[0]);
    Oper(99, 1);
    std::thread([&] { Oper(99, 1, contexts.Context(3)); }).join();
    EXPECT_TRUE(Zips(folder / "chosen").empty());
    EXPECT_TRUE(Zips(folder / "reports").empty());
    EXPECT_TRUE(AnswerSaveDialog(nullptr));
}

// A package that cannot be written (its folder has gone) is said, not
// passed over as saved.
TEST_F(StatusPackageTest, APackageThatCannotBeWrittenIsSaid) {
    root.Runner().SetGuiThread(std::this_thread::get_id());
    const std::u16string chosen = Wide(folder / "gone" / "mine");
    ASSERT_TRUE(AnswerSaveDialog(&chosen));
    Oper(99, 1);
    std::thread([&] { Oper(99, 1, contexts.Context(3)); }).join();
    EXPECT_TRUE(AnswerSaveDialog(nullptr));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
    const std::vector<VQPromptRequest> asked = VQHeadlessPrompt().Asked();
    ASSERT_FALSE(asked.empty());
    const std::string target = (folder / "gone" / "mine.zip").string();
    EXPECT_EQ(kestrola::os::utf16ToUtf8(asked.back().text),
              "The status package could not be written to " + target + ".");
}

TEST_F(StatusPackageTest, FeedbackAndLinksGoToTheDesktopHelpers) {
    Oper(99, 2);
    EXPECT_EQ(Lines("xdg-email.log"),
              (std::vector<std::string>{"--subject", "KR Kestrola  6.1.2>beta Feedback", "--",
                                        "support@example.org"}));
    EXPECT_TRUE(Zips(folder / "temp").empty());
    const CVQVar links = (*gui->m_pConfigVars)["Setup"]["VQApplicator"]["WebLinks"];
    links[4] = "https://example.org/home;touch x";
    links[5] = "file:///etc/passwd";
    Oper(99, 4);
    Oper(99, 5);
    Oper(99, 6);
    EXPECT_EQ(Lines("xdg-open.log"),
              (std::vector<std::string>{"https://example.org/home;touch x"}));
}

}  // namespace

namespace {

// The mailed package stays in the temporary folder while the module is
// loaded; unloading it (here: the end of a process that mailed one) deletes
// that file. The process that mails runs apart, with the temporary folder
// and a note naming its package in this test's own folder.
TEST_F(StatusPackageTest, UnloadingTheModuleDeletesTheMailedPackage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kSharedVariable = "KESTROLA_TEST_PACKAGE_FOLDER";
    // The mailing process runs this test again from the start: it keeps the
    // folder of the test that started it.
    if (!std::getenv(kSharedVariable)) ::setenv(kSharedVariable, (folder / "shared").c_str(), 1);
    const std::filesystem::path shared = std::getenv(kSharedVariable);
    const std::filesystem::path note = shared / "package.note";
    std::filesystem::create_directories(shared / "temp");
    EXPECT_EXIT(
        {
            root.Runner().SetTempFolder(Wide(shared / "temp") + u"/");
            Oper(99, 0);
            const std::vector<std::filesystem::path> zips = Zips(shared / "temp");
            if (zips.size() != 1) std::_Exit(3);
            WriteFile(note, zips[0].string());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(kSharedVariable);
    const std::string package = ReadFile(note);
    ASSERT_FALSE(package.empty()) << "the mailing process named no package";
    EXPECT_EQ(std::filesystem::path(package).parent_path(), shared / "temp");
    EXPECT_FALSE(std::filesystem::exists(package)) << package;
}

}  // namespace
