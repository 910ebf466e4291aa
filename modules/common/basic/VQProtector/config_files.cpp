// Configuration files: the whole settings sub-tree after the tag "Protector".
// Only the security administrator loads one; every load is on record with
// the file's SHA-256 digest, and a configuration never changes the accounts.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/file_dialog.h"
#include "protector.h"

namespace {

constexpr size_t kTagSize = 10;
constexpr long kPathRecord = 56;
constexpr int32_t kIdYes = 6;

void ShowSafeplex(const char* text, CVQStatus* ctx, uint32_t type = 0, int32_t* answer = nullptr) {
    const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
    const std::u16string title = kestrola::os::cp1252ToUtf16(kSafeplex);
    const int32_t a =
        ProtectorRoot()->ShowMessage(wide.c_str(), ctx, title.c_str(), type, 0, 0, VQB_WIDE, 0);
    if (answer) *answer = a;
}

std::string FileDigest(FILE* file) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[8192];
    std::rewind(file);
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        crypto_hash_sha256_update(&state, buffer, n);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace

namespace {

// A file chosen with the platform's dialog, starting in the folder of the last one.
std::optional<std::u16string> ChooseConfigFile(bool save, CVQStatus* ctx) {
    kestrola::ui::FileDialogRequest request;
    request.save = save;
    request.overwritePrompt = true;
    request.filter = u"Config (*.bin)|*.bin||";
    request.defaultExtension = u"bin";
    request.initialFolder = Locals(ctx)["ConfigPath"].GetWString().c_str();
    if (request.initialFolder.empty())
        request.initialFolder = kestrola::os::utf8ToUtf16(kestrola::os::documentsFolder().string());
    std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    const std::filesystem::path path(kestrola::os::utf16ToUtf8(*chosen));
    Locals(ctx)["ConfigPath"] = kestrola::os::utf8ToUtf16(path.parent_path().string()).c_str();
    return chosen;
}

// The configuration is made in memory and written whole over the earlier
// file, which stays when the save fails. Only the one who saves it may
// change the file later.
bool WriteConfigFile(const std::string& path, const std::string& bytes) {
    kestrola::os::AtomicFileWriter file;
    if (!file.open(path)) return false;
    ::fchmod(file.descriptor(), 0644);
    return file.write(bytes) && file.commit();
}

}  // namespace

int32_t CVQManager::LoadSave(int32_t save, int32_t source, CVQStatus* ctx) {
    // The policies are the security administrator's: nobody else loads or saves them.
    if (!m_bSecurityAdmin) {
        Audit("Safeplex configuration", "Not a security administrator", "FAIL", ctx);
        return E_FAIL;
    }
    std::string path;
    std::string label;
    if (source == 1 || source == 2) {
        if (save) return E_FAIL;
        // Below the program folder: the user's copy first, then the install tree.
        const std::u16string relative =
            kestrola::os::formatW(u"CONFIG\\PROTECTOR\\Config%i.bin", source);
        label = source == 1 ? "Full protection" : "Full functionality";
        path = kestrola::os::mapPath(relative, kestrola::os::PathAccess::read).string();
    } else {
        const std::optional<std::u16string> chosen = ChooseConfigFile(save != 0, ctx);
        if (!chosen) return E_FAIL;
        path = kestrola::os::utf16ToUtf8(*chosen);
        label = kestrola::os::utf16ToCp1252(*chosen);
    }
    const CVQVar settings = Settings(ctx);
    if (save) {
        char* bytes = nullptr;
        size_t size = 0;
        FILE* file = ::open_memstream(&bytes, &size);
        if (!file) {
            ShowSafeplex("Cannot save config file.", ctx);
            return 0;
        }
        char tag[kTagSize] = "Protector";
        int32_t mode = 0;
        bool written =
            std::fwrite(tag, 1, kTagSize, file) == kTagSize &&
            settings.m_pTree->TreeCall(&settings, VQT_WRITE_FILE, file, &mode, nullptr) >= 0 &&
            std::fflush(file) == 0;
        const bool closed = std::fclose(file) == 0;
        written = written && closed && WriteConfigFile(path, std::string(bytes, size));
        std::free(bytes);
        std::string digest;
        if (FILE* back = written ? std::fopen(path.c_str(), "rb") : nullptr) {
            digest = FileDigest(back);
            std::fclose(back);
        }
        if (!written || digest.empty()) {
            ShowSafeplex("Cannot save config file.", ctx);
            Audit("Safeplex configuration", label, "FAIL", ctx);
            return 0;
        }
        Audit("Safeplex configuration", label + " SHA-256 " + digest, "Saved", ctx);
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ShowSafeplex("Cannot open config file.", ctx);
        return 0;
    }
    char tag[kTagSize + 1] = {};
    if (std::fread(tag, 1, kTagSize, file) != kTagSize || std::strcmp(tag, "Protector") != 0) {
        std::fclose(file);
        ShowSafeplex("Not valid config file.", ctx);
        return 0;
    }
    int32_t answer = 0;
    ShowSafeplex("Do you want to replace current configuration ?", ctx, 4, &answer);
    if (answer != kIdYes) {
        std::fclose(file);
        return 0;
    }
    const std::string digest = FileDigest(file);
    std::fseek(file, static_cast<long>(kTagSize) + kPathRecord, SEEK_SET);
    const CVQVar temp = Locals(ctx)["Temp"];
    temp["Users"].CopyFrom(settings["Users"]);
    temp["UsersW"].CopyFrom(settings["UsersW"]);
    // The tree takes a damaged sub-tree nowhere (the settings stay as they
    // were); only a read that replaced them renews their stamp.
    const int32_t before = settings.GetStamp();
    int32_t mode = 0;
    settings.m_pTree->TreeCall(&settings, VQT_READ_FILE, file, &mode, nullptr);
    std::fclose(file);
    const bool loaded = settings.GetStamp() != before;
    // The accounts go back only over a replaced sub-tree: settings the read
    // left alone still hold them, and stay unmarked.
    if (loaded) {
        settings["Users"].CopyFrom(temp["Users"]);
        settings["UsersW"].CopyFrom(temp["UsersW"]);
    }
    temp["Users"].Remove(1);
    temp["UsersW"].Remove(1);
    // The record says what happened: a file that could not be read loaded nothing.
    Audit("Safeplex configuration", label + " SHA-256 " + digest, loaded ? "Loaded" : "FAIL", ctx);
    if (!loaded) {
        ShowSafeplex("Not valid config file.", ctx);
        return 0;
    }
    // A loaded event-log set-up is on record through the load itself.
    m_AcceptedLog.known = false;
    m_bReportChanges = false;
    return 0;
}

int32_t CVQManager::ChooseEnforcedFolder(int32_t index, CVQStatus* ctx) {
    if (!ctx || index < 0 || index > 7) return 0;
    const CVQVar folder = Settings(ctx)["File"][index];
    kestrola::ui::FolderDialogRequest request;
    request.title = u"Folder";
    request.initialFolder = folder.GetWString().c_str();
    const std::optional<std::u16string> chosen = kestrola::ui::RunFolderDialog(request);
    if (chosen && !chosen->empty()) folder = chosen->c_str();
    return 0;
}

// The module keeps its own copy of the platform's dialog: tests answer it here
// (null: the real dialog again; an empty text stands for Cancel).
VQ_MODULE_EXPORT void VQProtectorFileDialogAnswerForTests(const char16_t* answer) {
    kestrola::ui::setFileDialogAnswerForTests(answer ? std::optional<std::u16string>(answer)
                                                     : std::nullopt);
}

// The folder chooser and the choice list of the module's copy, answered the same way.
VQ_MODULE_EXPORT void VQProtectorFolderDialogAnswerForTests(const char16_t* answer) {
    kestrola::ui::setFolderDialogAnswerForTests(answer ? std::optional<std::u16string>(answer)
                                                       : std::nullopt);
}

VQ_MODULE_EXPORT void VQProtectorChoiceDialogAnswerForTests(const char16_t* answer) {
    kestrola::ui::setChoiceDialogAnswerForTests(answer ? std::optional<std::u16string>(answer)
                                                       : std::nullopt);
}
