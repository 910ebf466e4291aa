// Sign and save: the signed file type, the "Signed" history entry with its
// digest, the audit row, and verification when the file is opened again,
// which fails after one float of the file was changed or the mark stripped.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"
#include "sdk/vq_data_codes.h"

namespace {

class ProtectorSignatureTest : public ProtectorTest {
protected:
    ~ProtectorSignatureTest() override { Answer(nullptr); }
    ProtectorSignatureTest() {
        AuditOn();
        Settings()["SignMode"] = 1;
        Settings()["Sign"][0]["Means"] = u"Created";
        Settings()["Sign"][0]["Levels"] = 0xF;  // for every level
        Locals()["Path"] = Wide(folder).c_str();
    }
    int32_t NewSpectrum() { return ProtectorTest::NewSpectrum(kPoints, kMarker); }
    // Opens the file as a new document; the main program hands the file's
    // flags to the check after the open.
    int32_t Open(const std::filesystem::path& file) {
        int32_t id = 0;
        const std::u16string path = Wide(file);
        root.DataOperation(VQD_OPEN, 0, gui, nullptr, &id, 0, path.c_str(), nullptr, nullptr);
        return id;
    }
    // The widget system runs the signing command on the GUI thread (the file
    // chosen in the save dialog), then on a call thread (the signature).
    // The call thread waits for the signer to prove it again in the
    // verification dialog; the wrong signer is refused first.
    void SignAndSave(const char* name = "Quartz.k6ss") {
        Answer(Wide(folder / name).c_str());
        Press("FileSave", "&CVQManager::Sign", 0, 0);
        const auto command = widgets.recorder.commands.front();
        const int32_t seen = passes.Count();
        std::thread call([&] { command.method(command.object, 0, 0, gui); });
        const bool asked = passes.WaitForRequest(seen);
        EXPECT_TRUE(asked) << "the waiting signature asked for no pass to show its dialog";
        if (!asked) {
            StopCall(call);
            return;
        }
        Build("Dialog");
        EXPECT_GE(widgets.recorder.Find("W 30 \"Verification\""), 0);
        // A window of its own over the main window.
        EXPECT_GE(widgets.recorder.Find("W 30 \"Verification\" f=0x1000"), 0);
        // Only the logged-in user's own name, letter case kept, proves the
        // signer: another account with its own right password is refused.
        const CVQVar rex = Account(u"Rex");
        rex["Name"] = u"Rex";
        rex["Level"] = 1;
        rex["Password"] = static_cast<int32_t>(GetHashW(u"Rex-pass1", 1));
        const std::pair<const char16_t*, const char16_t*> refused[] = {
            {u"Other", u"Sam-pass1"}, {u"sam", u"Sam-pass1"}, {u"SAM", u"Sam-pass1"},
            {u"Rex", u"Rex-pass1"},   {u"Sam", u"Rex-pass1"},
        };
        for (const auto& [user, password] : refused) {
            Type(user, password);
            Press("Dialog", "&CVQManager::OperLogin", 0, 1);
            EXPECT_EQ(LastMessage(), "Invalid username/password. Please try again.")
                << kestrola::os::utf16ToUtf8(user);
            Build("Dialog");
            EXPECT_GE(widgets.recorder.Find("W 30 \"Verification\""), 0)
                << "still waiting after " << kestrola::os::utf16ToUtf8(user);
        }
        rex.Remove(1);
        Type(u"Sam", u"Sam-pass1");
        Press("Dialog", "&CVQManager::OperLogin", 0, 1);
        call.join();
    }
    void LogInAsSigner() {
        Settings()["UserMode"] = 0x31;
        Event(5);
        AddAccount(u"Sam", 2);
        Type(u"Sam", LastTemporary().c_str());
        Login();
        Type(u"Sam", u"", u"Sam-pass1", u"Sam-pass1");
        Login();
        ASSERT_EQ(LoggedInName(), "Sam");
    }
    static constexpr int32_t kPoints = 64;
    static constexpr float kMarker = 1234.5f;
    // Frees a call thread that waits for a verification nobody was asked.
    void StopCall(std::thread& call) {
        gui->m_pStopWord->fetch_or(gui->m_nStopMask);
        call.join();
        gui->m_pStopWord->fetch_and(~gui->m_nStopMask);
    }
    GuiPassRequests passes{root};
};

}  // namespace

TEST_F(ProtectorSignatureTest, SignedFileVerifiesAndAChangedFloatFails) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    SignAndSave();
    const std::filesystem::path file = folder / "Quartz.k6ss";
    ASSERT_TRUE(std::filesystem::exists(file));
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    const CVQVar history = data["Tables"]["History"];
    const CVQVar entry = history[history.GetSize() - 1];
    EXPECT_EQ(std::string(entry["Name"].GetString().c_str()), "Signed");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(entry["Reason"].GetWString().c_str()), "Created");
    const std::string digest = entry["Digest"].GetString().c_str();
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Level"]), 1);
    const auto rows = AuditRows("\"Action\",\"Action ID\",\"Result\",\"Data\",\"Extra\"");
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        "Signature|" + std::to_string(id) + "|OK|Quartz|SHA-256 " + digest),
              rows.end())
        << ::testing::PrintToString(rows);

    const int32_t reopened = Open(file);
    ASSERT_GT(reopened, 0);
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][reopened]["Sign"]["Verified"]), 1);
    const int32_t errors = ErrorCount();

    // One float of the file changed by hand.
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    char pattern[sizeof(float)];
    const float marker = kMarker + 5.0f;
    std::memcpy(pattern, &marker, sizeof pattern);
    const size_t at = bytes.find(std::string(pattern, sizeof pattern));
    ASSERT_NE(at, std::string::npos) << "the values are stored as plain floats";
    const float edited = marker + 0.25f;
    std::memcpy(bytes.data() + at, &edited, sizeof edited);
    const std::filesystem::path forged = folder / "Forged.k6ss";
    std::ofstream(forged, std::ios::binary) << bytes;
    const int32_t changed = Open(forged);
    ASSERT_GT(changed, 0);
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][changed]["Sign"]["Verified"]), 0);
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][changed]["Sign"]["Table"]), -1);
    EXPECT_EQ(ErrorCount(), errors + 1);

    // The signed mark taken away: the kept signature entry shows the stripping.
    bytes.clear();
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes[12] = static_cast<char>(bytes[12] & ~0x20);  // the file's flags word
    const std::filesystem::path unmarked = folder / "Unmarked.k6s";
    std::ofstream(unmarked, std::ios::binary) << bytes;
    const int32_t stripped = Open(unmarked);
    ASSERT_GT(stripped, 0);
    EXPECT_EQ(static_cast<int32_t>((*gui->m_pCurrVars)["Datas"][stripped]["Sign"]["Verified"]), 0);
    EXPECT_EQ(ErrorCount(), errors + 2);
}

// The signed file is the one chosen in the save dialog (the signed
// extension added to a name without one); a cancelled dialog signs nothing
// and asks nothing more.
TEST_F(ProtectorSignatureTest, TheSignedFileIsTheOneChosenInTheSaveDialog) {
    LogInAsSigner();
    NewSpectrum();
    Answer(u"");
    Press("FileSave", "&CVQManager::Sign", 0, 0);
    Build("Dialog");
    EXPECT_LT(widgets.recorder.Find("W 30 \"Verification\""), 0);
    SignAndSave("Approved batch");
    EXPECT_TRUE(std::filesystem::exists(folder / "Approved batch.k6ss"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Quartz.k6ss"));
}

// A chosen path longer than the check's buffer of 1024 characters is signed
// into as it was chosen, not cut to another file's name.
TEST_F(ProtectorSignatureTest, ALongChosenPathIsSignedIntoWhole) {
    LogInAsSigner();
    NewSpectrum();
    std::filesystem::path deep = folder;
    for (char letter : {'a', 'b', 'c', 'd', 'e'}) deep /= std::string(240, letter);
    std::filesystem::create_directories(deep);
    const std::filesystem::path relative = std::filesystem::relative(deep / "Quartz.k6ss", folder);
    ASSERT_GT(Wide(deep / "Quartz.k6ss").size(), 1024u);
    SignAndSave(relative.c_str());
    EXPECT_TRUE(std::filesystem::exists(deep / "Quartz.k6ss"));
    EXPECT_EQ(std::u16string(Locals()["Path"].GetWString().c_str()), Wide(deep));
}

// The call thread signs only into the file chosen on the GUI thread: run
// there alone (no save dialog ran first) it writes nothing, asks nothing and
// leaves the data as it was, even where a file of the proposed name exists.
TEST_F(ProtectorSignatureTest, ACallThreadRunWithoutAChosenFileSignsNothing) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    data["File"] = Wide(folder / "Quartz.k6s").c_str();
    std::ofstream(folder / "Quartz.k6ss") << "kept";
    const int32_t entries = data["Tables"]["History"].GetSize();
    const auto* command = Declared("FileSave", CommandText("&CVQManager::Sign", 0, 0), 0, 0);
    ASSERT_NE(command, nullptr);
    const auto run = *command;
    std::atomic<int32_t> result{-1};
    std::atomic<bool> done{false};
    const int32_t seen = passes.Count();
    std::thread call([&] {
        result = run.method(run.object, 0, 0, gui);
        done = true;
        passes.Ended();
    });
    // The run ends, or asks for a pass to show a verification, which is
    // answered so that the run ends either way.
    const bool asked = passes.WaitForRequest(seen, &done);
    if (asked) {
        Build("Dialog");
        Type(u"Sam", u"Sam-pass1");
        Press("Dialog", "&CVQManager::OperLogin", 0, 1);
    }
    call.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(asked);
    EXPECT_EQ(data["Tables"]["History"].GetSize(), entries);
    EXPECT_FALSE(data["Sign"]["Level"].Exists());
    std::ifstream kept(folder / "Quartz.k6ss");
    const std::string content(std::istreambuf_iterator<char>(kept), {});
    EXPECT_TRUE(content == "kept") << "the file of the proposed name was rewritten";
}

// The signature covers the whole saved document: units, axis types,
// acquisition tables and earlier history; stamps, caches and the title (the
// file's name) the program keeps beside the content do not count.
TEST_F(ProtectorSignatureTest, AnyChangeToTheSavedDocumentFailsItsSignature) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    {
        const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
        data["Matrix"]["Axis"][0]["Unit"] = u"1/cm";
        data["Matrix"]["Axis"][0]["Type"] = 2;
        data["Tables"]["Acq"]["Exposure"] = 1.5;
        data["Tables"]["Acq"]["Objective"] = u"x100";
        uint8_t* mask = nullptr;
        data["Tables"]["Acq"]["Mask"].Call(VQ_BYTES, &mask, 3, VQT_NEW_BLOCK);
        mask[0] = 1, mask[1] = 2, mask[2] = 3;
        data["Tables"]["Acq"]["Mask"].Release(mask, VQT_NEW_BLOCK);
        data["Tables"]["History"][0]["Name"] = "Baseline";
        data["Tables"]["History"][0]["Value"] = "Poly 3";
    }
    SignAndSave();
    const std::filesystem::path file = folder / "Quartz.k6ss";
    ASSERT_TRUE(std::filesystem::exists(file));
    struct Case {
        const char* what;
        std::function<void(const CVQVar&)> change;
        int32_t verified;
    };
    const Case cases[] = {
        {"nothing", [](const CVQVar&) {}, 1},
        {"a cached limit", [](const CVQVar& d) { d["Matrix"]["Axis"][1]["Stamp"]["Limits"] = 7; },
         1},
        // An opened document takes its file's name as its title: no content.
        {"the title", [](const CVQVar& d) { d["Title"] = u"Calcite"; }, 1},
        {"a unit", [](const CVQVar& d) { d["Matrix"]["Axis"][0]["Unit"] = u"nm"; }, 0},
        {"an axis type", [](const CVQVar& d) { d["Matrix"]["Axis"][0]["Type"] = 3; }, 0},
        {"an acquisition value", [](const CVQVar& d) { d["Tables"]["Acq"]["Exposure"] = 2.0; }, 0},
        {"an acquisition text", [](const CVQVar& d) { d["Tables"]["Acq"]["Objective"] = u"x50"; },
         0},
        {"a new acquisition entry", [](const CVQVar& d) { d["Tables"]["Acq"]["Gain"] = 1; }, 0},
        {"a byte of a mask",
         [](const CVQVar& d) {
             uint8_t* mask = nullptr;
             d["Tables"]["Acq"]["Mask"].Call(0, &mask, 0, VQT_EDIT_BLOCK);
             mask[2] = 9;
             d["Tables"]["Acq"]["Mask"].Release(mask, VQT_EDIT_BLOCK);
         },
         0},
        {"an earlier history line",
         [](const CVQVar& d) { d["Tables"]["History"][0]["Value"] = "Poly 4"; }, 0},
        {"the signer's name",
         [](const CVQVar& d) {
             const CVQVar h = d["Tables"]["History"];
             h[h.GetSize() - 1]["User"] = "Eve";
         },
         0},
    };
    for (const Case& c : cases) {
        const int32_t reopened = Open(file);
        ASSERT_GT(reopened, 0) << c.what;
        const CVQVar data = (*gui->m_pCurrVars)["Datas"][reopened];
        ASSERT_EQ(static_cast<int32_t>(data["Sign"]["Verified"]), 1) << c.what;
        c.change(data);
        uint32_t flags = 0x20;
        Event(20, reopened, &flags);
        EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Verified"]), c.verified) << c.what;
    }
}

// A signature names its signer and verifies with the key registered for that
// signer: any account verifies it, and no key but the signer's passes for it.
TEST_F(ProtectorSignatureTest, ASignatureVerifiesForEveryAccountAndOnlyWithItsSignersKey) {
    Settings()["UserMode"] = 0x31;
    Event(5);
    const std::u16string tomTemporary = AddAccount(u"Tom", 2);
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    SignAndSave();
    const std::filesystem::path file = folder / "Quartz.k6ss";
    ASSERT_TRUE(std::filesystem::exists(file));
    (void)id;

    // Another run of the program, another account.
    Restart();
    Event(5);
    Type(u"Tom", tomTemporary.c_str());
    Login();
    Type(u"Tom", u"", u"Tom-pass1", u"Tom-pass1");
    Login();
    ASSERT_EQ(LoggedInName(), "Tom");
    const int32_t reopened = Open(file);
    ASSERT_GT(reopened, 0);
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][reopened];
    EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Verified"]), 1);

    // An entry naming Sam, signed with a key registered as Tom's, fails; the
    // same entry passes once that key is the one registered for Sam.
    unsigned char pub[crypto_sign_PUBLICKEYBYTES], secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pub, secret);
    char pubHex[2 * sizeof pub + 1];
    sodium_bin2hex(pubHex, sizeof pubHex, pub, sizeof pub);
    const std::string samKey = Account(u"Sam")["SignKey"].GetString().c_str();
    const CVQVar history = data["Tables"]["History"];
    const CVQVar entry = history[history.GetSize() - 1];
    ASSERT_EQ(kestrola::os::utf16ToUtf8(entry["Signer"].GetWString().c_str()), "Sam");
    const std::string text = std::string(entry["Digest"].GetString().c_str()) + "\n" +
                             entry["User"].GetString().c_str() + "\n" +
                             entry["Value"].GetString().c_str() + "\n" +
                             kestrola::os::utf16ToUtf8(entry["Reason"].GetWString().c_str()) +
                             "\nSam\n" + std::to_string(static_cast<int32_t>(entry["SignerKind"]));
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), secret);
    char signatureHex[2 * sizeof signature + 1];
    sodium_bin2hex(signatureHex, sizeof signatureHex, signature, sizeof signature);
    entry["Signature"] = signatureHex;
    entry["Key"] = pubHex;
    for (const char16_t* owner : {u"Tom", u"Sam"}) {
        Account(u"Tom")["SignKey"] = owner == std::u16string(u"Tom") ? pubHex : "";
        Account(u"Sam")["SignKey"] = owner == std::u16string(u"Sam") ? pubHex : samKey.c_str();
        uint32_t flags = 0x20;
        Event(20, reopened, &flags);
        EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Verified"]), owner == std::u16string(u"Sam"))
            << kestrola::os::utf16ToUtf8(owner);
    }
}

// The signing bar: the picture button when a signature is required on save,
// the push button, the same command as the procedure "PROC(Sign)", and the
// list of the meanings the level may sign with (up to the first empty one).
TEST_F(ProtectorSignatureTest, TheSigningBarOffersTheMeaningsOfTheLevel) {
    LogInAsSigner();
    NewSpectrum();
    Settings()["SignMode"] = 3;
    const char16_t* means[] = {u"Created", u"Hidden", u"Approved", u"  ", u"Late"};
    const int32_t levels[] = {0xF, 0, 0xF, 0xF, 0xF};
    for (int32_t i = 0; i < 5; ++i) {
        Settings()["Sign"][i]["Means"] = means[i];
        Settings()["Sign"][i]["Levels"] = levels[i];
    }
    Build("FileSave");
    const auto& r = widgets.recorder;
    const int32_t picture = r.Find("W 22");
    ASSERT_GE(picture, 0);
    EXPECT_NE(r.lines[static_cast<size_t>(picture)].find(
                  "f=0xc0 n=SaveBig t=Sign and Save as data (CTRL+S)"),
              std::string::npos)
        << r.lines[static_cast<size_t>(picture)];
    // The push button and the procedure's caption run first on the GUI
    // thread (the file) and then on a call thread (the signature).
    EXPECT_GE(r.Find("W 4 \"Sign and Save Data As\" f=0xc0"), 0);
    const int32_t procedure =
        static_cast<int32_t>(GetHash("PROC(Sign)") + static_cast<uint32_t>(ownKey));
    const auto named = std::find_if(r.commands.begin(), r.commands.end(),
                                    [&](const auto& c) { return c.key == procedure && c.method; });
    ASSERT_NE(named, r.commands.end());
    EXPECT_EQ(r.lines[named->line - 1].rfind("W 5 \"Sign and Save Data As\" f=0xc0", 0), 0u)
        << r.lines[named->line - 1];
    const int32_t list = r.Find("W 14");
    ASSERT_GE(list, 0);
    std::vector<std::string> entries;
    for (size_t i = static_cast<size_t>(list) + 1;
         i < r.lines.size() && r.lines[i].rfind("W 2", 0) != 0; ++i)
        if (r.lines[i].rfind("W 5 ", 0) == 0)
            entries.push_back(r.lines[i].substr(4, r.lines[i].find(" f=") - 4));
    EXPECT_EQ(entries, (std::vector<std::string>{"\"Created\"", "\"Approved\""}));

    // No meaning for the level: the push button is inactive.
    for (int32_t i = 0; i < 5; ++i) Settings()["Sign"][i]["Levels"] = 0;
    Build("FileSave");
    EXPECT_GE(widgets.recorder.Find("W 4 \"Sign and Save Data As\" f=0x1c0"), 0);
}

// The list offers only the meanings of the level, so its position names the
// meaning through that list: the reason written and the signature level are
// the meaning chosen, and the bar compares that meaning with the data's.
TEST_F(ProtectorSignatureTest, TheChosenEntryNamesTheMeaningOfferedAtItsPosition) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    const char16_t* means[] = {u"Created", u"Modified", u"Approved"};
    const int32_t levels[] = {0, 0xFF, 0xFF};  // "Created" is not for this level
    for (int32_t i = 0; i < 3; ++i) {
        Settings()["Sign"][i]["Means"] = means[i];
        Settings()["Sign"][i]["Levels"] = levels[i];
    }
    for (int32_t level = 0; level < 5; ++level) Params()["Sign"][level] = 1;  // "Approved"
    SignAndSave();
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    const CVQVar history = data["Tables"]["History"];
    const CVQVar entry = history[history.GetSize() - 1];
    EXPECT_EQ(kestrola::os::utf16ToUtf8(entry["Reason"].GetWString().c_str()), "Approved");
    EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Level"]), 3);

    // Signed "Approved": the bar is inactive for "Modified" (position 0).
    for (int32_t level = 0; level < 5; ++level) Params()["Sign"][level] = 0;
    Build("FileSave");
    EXPECT_GE(widgets.recorder.Find("W 4 \"Sign Data As\" f=0x1c0"), 0);
    for (int32_t level = 0; level < 5; ++level) Params()["Sign"][level] = 1;
    Build("FileSave");
    EXPECT_GE(widgets.recorder.Find("W 4 \"Sign Data As\" f=0xc0"), 0);
}

// A signature carries a meaning granted to the signer's level. A position
// that offers none (here one kept from a longer list, its meaning granted
// to no level) greys the signing widgets, and the command, reached however,
// chooses no file and signs nothing.
TEST_F(ProtectorSignatureTest, ASignatureNeedsAMeaningGrantedToTheSignersLevel) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    Settings()["SignMode"] = 3;
    Settings()["Sign"][1]["Means"] = u"Approved";
    Settings()["Sign"][1]["Levels"] = 0;
    Settings()["Sign"][2]["Means"] = u"";  // the list ends here
    for (int32_t level = 0; level < 5; ++level) Params()["Sign"][level] = 1;
    Build("FileSave");
    const auto& r = widgets.recorder;
    const int32_t picture = r.Find("W 22");
    ASSERT_GE(picture, 0);
    EXPECT_NE(r.lines[static_cast<size_t>(picture)].find("f=0x1c0 n=SaveBig"), std::string::npos)
        << r.lines[static_cast<size_t>(picture)];
    EXPECT_GE(r.Find("W 4 \"Sign and Save Data As\" f=0x1c0"), 0);
    EXPECT_GE(r.Find("W 5 \"Sign and Save Data As\" f=0x1c0"), 0);

    Answer(Wide(folder / "Quartz.k6ss").c_str());
    Press("FileSave", "&CVQManager::Sign", 0, 0);
    EXPECT_EQ(LastMessage(), "No meaning of the signature is chosen among those of your level.");
    const auto command = widgets.recorder.commands.front();
    std::thread call([&] { command.method(command.object, 0, 0, gui); });
    call.join();  // no file was chosen: it asks for nothing
    EXPECT_FALSE(std::filesystem::exists(folder / "Quartz.k6ss"));
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    EXPECT_FALSE(data["Tables"]["History"].Exists());
    EXPECT_FALSE(data["Sign"].Exists());
}

// A data item signed "Modified" can be signed again "Modified" or
// "Approved", but the bar is inactive for "Created".
TEST_F(ProtectorSignatureTest, SigningAgainNeedsTheSameOrAStrongerMeaning) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    const char16_t* means[] = {u"Created", u"Modified", u"Approved"};
    for (int32_t i = 0; i < 3; ++i) {
        Settings()["Sign"][i]["Means"] = means[i];
        Settings()["Sign"][i]["Levels"] = 0xFF;
    }
    (*gui->m_pCurrVars)["Datas"][id]["Sign"]["Level"] = 2;
    for (const auto& [meaning, flags] : {std::pair{0, "0x1c0"}, {1, "0xc0"}, {2, "0xc0"}}) {
        for (int32_t level = 0; level < 5; ++level) Params()["Sign"][level] = meaning;
        Build("FileSave");
        EXPECT_GE(widgets.recorder.Find(std::string("W 4 \"Sign Data As\" f=") + flags), 0)
            << meaning;
    }
}

// A signed file named with ".Signed" and a suffix opens under the name
// without them, the extension kept; a file signed under a name other than
// the data's title verifies (an opened document is named after its file).
TEST_F(ProtectorSignatureTest, ASignedFileOpensWithoutItsSignedSuffixAndVerifies) {
    LogInAsSigner();
    struct Case {
        const char* name;
        const char16_t *title, *file;
    } cases[] = {
        {"Batch 7.k6ss", u"Batch 7", u"Batch 7.k6ss"},
        {"Quartz.Signed_Sam.k6ss", u"Quartz", u"Quartz.k6ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewSpectrum();
        SignAndSave(c.name);
        const int32_t errors = ErrorCount();
        const int32_t reopened = Open(folder / c.name);
        ASSERT_GT(reopened, 0);
        const CVQVar data = (*gui->m_pCurrVars)["Datas"][reopened];
        EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Verified"]), 1);
        EXPECT_EQ(ErrorCount(), errors);
        EXPECT_EQ(std::u16string(data["Title"].GetWString().c_str()), c.title);
        EXPECT_EQ(std::u16string(data["File"].GetWString().c_str()), Wide(folder / c.file));
    }
}

// Signed files made read-only are signed over again: the file is made
// writable, rewritten and made read-only again.
TEST_F(ProtectorSignatureTest, AReadOnlySignedFileIsRewrittenAndMadeReadOnlyAgain) {
    LogInAsSigner();
    Settings()["SignMode"] = 0x11;
    const int32_t id = NewSpectrum();
    const std::filesystem::path file = folder / "Quartz.k6ss";
    namespace fs = std::filesystem;
    const auto writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (int32_t round = 0; round < 2; ++round) {
        SignAndSave();
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::status(file).permissions() & writable, fs::perms::none) << round;
    }
    const CVQVar history = (*gui->m_pCurrVars)["Datas"][id]["Tables"]["History"];
    EXPECT_EQ(history.GetSize(), 2);
    const int32_t reopened = Open(file);
    ASSERT_GT(reopened, 0);
    EXPECT_EQ((*gui->m_pCurrVars)["Datas"][reopened]["Tables"]["History"].GetSize(), 2);
}

// A save that fails leaves the data as before the signature: a history the
// signature started is removed, the signature record goes, and the path is
// named in the message.
TEST_F(ProtectorSignatureTest, AFailedSaveLeavesTheDataAsBeforeTheSignature) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    std::ofstream(folder / "plain") << "a file, not a folder";
    SignAndSave("plain/Quartz.k6ss");
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    EXPECT_FALSE(data["Tables"]["History"].Exists());
    EXPECT_FALSE(data["Sign"].Exists());
    const std::string path = (folder / "plain/Quartz.k6ss").string();
    EXPECT_EQ(LastMessage(), "Cannot create or rewrite <" + path + "> file.");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(VQHeadlessPrompt().Asked().back().title), "Save as");
}

// With users not logging in, nobody can answer a verification: the
// signature is written without one, even when the setting for it was left on.
TEST_F(ProtectorSignatureTest, WithoutLoginsASignatureAsksForNoVerification) {
    Settings()["UserMode"] = 0;
    Settings()["SignMode"] = 5;
    Event(5);
    NewSpectrum();
    Answer(Wide(folder / "Quartz.k6ss").c_str());
    Press("FileSave", "&CVQManager::Sign", 0, 0);
    const auto command = widgets.recorder.commands.front();
    std::atomic<bool> done{false};
    const int32_t seen = passes.Count();
    std::thread call([&] {
        command.method(command.object, 0, 0, gui);
        done = true;
        passes.Ended();
    });
    // The run ends, or asks for a pass to show the verification it waits for.
    EXPECT_FALSE(passes.WaitForRequest(seen, &done)) << "the signature asked for a verification";
    const bool finished = done;
    if (finished)
        call.join();
    else
        StopCall(call);
    EXPECT_TRUE(finished) << "the signature waited for a verification";
    EXPECT_TRUE(std::filesystem::exists(folder / "Quartz.k6ss"));
}

// A failed save of a data item that already had a history, a backup and an
// earlier signature puts each back as it was: the entry the signature added
// goes, the backup it removed returns, and the record keeps its old values.
TEST_F(ProtectorSignatureTest, AFailedSaveRestoresTheHistoryBackupAndRecordItFound) {
    LogInAsSigner();
    const int32_t id = NewSpectrum();
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    const CVQVar history = data["Tables"]["History"];
    history[0]["Name"] = "Created";
    history[0]["Value"] = "01.02.2026 10:11:12";
    const CVQVar backupOfData = (*gui->m_pCurrVars)["BackUp"][id];
    backupOfData["Title"] = u"Quartz before";
    data["Sign"]["Level"] = 1;
    data["Sign"]["Table"] = -1;
    std::ofstream(folder / "plain") << "a file, not a folder";
    SignAndSave("plain/Quartz.k6ss");
    ASSERT_EQ(history.GetSize(), 1);
    EXPECT_EQ(std::string(history[0]["Name"].GetString().c_str()), "Created");
    EXPECT_EQ(std::string(history[0]["Value"].GetString().c_str()), "01.02.2026 10:11:12");
    ASSERT_TRUE(backupOfData.Exists());
    EXPECT_EQ(std::u16string(backupOfData["Title"].GetWString().c_str()), u"Quartz before");
    EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Level"]), 1);
    EXPECT_EQ(static_cast<int32_t>(data["Sign"]["Table"]), -1);
    EXPECT_FALSE(Locals()["Temp"]["Backup"].Exists());
    EXPECT_EQ(LastMessage(),
              "Cannot create or rewrite <" + (folder / "plain/Quartz.k6ss").string() + "> file.");
}

// The signed file takes the signed extension of the data's kind: a spectrum,
// a video (colour values), particle-search settings, a map, anything else
// an image.
TEST_F(ProtectorSignatureTest, TheSignedFileTakesTheExtensionOfTheDataKind) {
    LogInAsSigner();
    struct Case {
        const char* name;
        int32_t valuesKind;  // 0: a spectrum
        const char* type;
        const char* extension;
    } cases[] = {
        {"spectrum", 0, nullptr, ".k6ss"},
        {"video", VQ_RGB, nullptr, ".k6vs"},
        {"particles", VQ_FLOAT, "Gradient", ".k6gss"},
        {"map", VQ_FLOAT, "SpIm", ".k6ms"},
        {"image", VQ_FLOAT, nullptr, ".k6is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = NewSpectrum();
        const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
        if (c.valuesKind) {
            // Values over a 4 x 3 grid of positions.
            const CVQVar axes = data["Matrix"]["Axis"];
            axes.Remove(1);
            for (int32_t axis = 0; axis < 3; ++axis) {
                const int32_t count = axis == 0 ? 12 : (axis == 1 ? 4 : 3);
                const int32_t kind = axis == 0 ? c.valuesKind : VQ_FLOAT;
                void* block = nullptr;
                axes[axis]["Values"].Call(kind, &block, count, VQT_NEW_BLOCK);
                std::memset(block, 0, static_cast<size_t>(count) * (kind == VQ_RGB ? 3 : 4));
                axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
            }
        }
        if (c.type) data["Type"] = static_cast<int32_t>(GetHash(c.type));
        SignAndSave(c.name);
        const std::filesystem::path file = folder / (std::string(c.name) + c.extension);
        EXPECT_TRUE(std::filesystem::exists(file) ||
                    LastMessage() == "Cannot create or rewrite <" + file.string() + "> file.")
            << LastMessage();
    }
}
