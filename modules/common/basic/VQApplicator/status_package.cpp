// The status package (the parameter folder as a ZIP archive, without user
// accounts, passwords and signature settings), feedback mail and web links.
// Mail and web pages go to the desktop's xdg-email and xdg-open, started
// with an argument vector: nothing of the texts reaches a shell.

#include "modules/common/basic/VQApplicator/status_package.h"

#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/vq_motor_codes.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accounts, profiles, passwords and signature settings stay out of a package
// that is sent to others.
bool IsPrivate(const fs::path& relative) {
    for (const fs::path& part : relative) {
        const std::string name = Lower(part.string());
        if (name == "users" || name == "profiles" || name == "default.bin") return true;
        for (const char* word : {"passw", "signat", "credential", "user", "account"})
            if (name.find(word) != std::string::npos) return true;
        const std::string ext = Lower(part.extension().string());
        if (ext == ".key" || ext == ".pem") return true;
    }
    return false;
}

// The files to pack, relative to the parameter folder, in a stable order.
std::vector<fs::path> CollectFiles(const fs::path& base, CVQStatus* ctx) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (ctx && ctx->IsStopped()) break;
        const fs::path name = it->path().filename();
        const bool hidden = name.string().rfind('.', 0) == 0;
        if (it->is_directory(error)) {
            if (hidden || Lower(name.string()) == "responses") it.disable_recursion_pending();
            continue;
        }
        if (hidden || !it->is_regular_file(error)) continue;
        const fs::path relative = fs::relative(it->path(), base, error);
        if (error || IsPrivate(relative)) continue;
        files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int32_t General(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr) {
    IVQRoot* root = ApplicatorRoot();
    return root ? root->RootCall(code, ctx, i1, i2, p1, nullptr, nullptr, nullptr) : 0;
}

fs::path ParameterFolder(CVQStatus* ctx) {
    std::u16string common(1024, u'\0');
    General(VQR_COMMON_PARAMETERS_FOLDER, ctx, 0, 0, common.data());
    common.resize(std::char_traits<char16_t>::length(common.c_str()));
    while (!common.empty() && (common.back() == u'\\' || common.back() == u'/')) common.pop_back();
    return kestrola::os::mapPath(std::u16string_view(common)).parent_path();
}

std::string NarrowOf(const CVQVar& node) {
    return node.GetString().c_str();
}

// "Status_<configuration>_<S/N>_<place>_KR_<version>_<date and time>".
std::string PackageName(CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    const CVQVar config = ConfigRoot(ctx);
    const int32_t device =
        root
            ? static_cast<int32_t>(root->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr))
            : 0;
    const int32_t nameIndex = root ? static_cast<int32_t>(root->MoveMotor(
                                         "Instrument", ctx, VQMF_ENTRY_INDEX, nullptr, nullptr))
                                   : 0;
    const CVQVar node = config["Hardware"]["Devices"][device];
    // The names are those of the table of the module the selector chose.
    const int32_t selector = config["Hardware"]["Selectors"]["Instrument"].Get(-1);
    const int32_t table = config["Common"]["MotorPos"][selector][0];
    const std::string configuration =
        NarrowOf(config["Hardware"]["Motors"]["Instrument"][table]["Names"][nameIndex]);
    std::string version = NarrowOf(config["OutLook"]["Version"]);
    version = version.size() > 10 ? version.substr(10) : std::string();
    if (const size_t gt = version.find('>', 1); gt != std::string::npos) version.erase(gt, 1);
    std::string stamp;
    FormatTimeStamp(&stamp, false);
    std::string name = "Status_" + configuration + "_" + NarrowOf(node["S/N"]) + "_" +
                       NarrowOf(node["Place"]) + "_KR_" + version + "_" + stamp;
    for (char& c : name)
        if (c == ':' || c == '.' || c == '\\' || c == '/') c = '_';
    return name;
}

std::string CleanFileName(const std::string& name, CVQStatus* ctx) {
    std::u16string wide = kestrola::os::cp1252ToUtf16(name);
    wide.resize(std::max<size_t>(wide.size() + 1, 256), u'\0');
    General(VQR_CLEAN_FILE_NAME, ctx, 0, 0, wide.data());
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return kestrola::os::utf16ToUtf8(wide);
}

// Starts a desktop helper with its arguments; its answer is not used.
void RunHelper(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
}

void ComposeMail(const std::string& subject, const std::string& attachment, CVQStatus* ctx) {
    const std::string address = NarrowOf(ModuleLocals(ctx)["E-mail"]);
    std::vector<std::string> arguments{"xdg-email", "--subject", subject};
    if (!attachment.empty()) {
        arguments.push_back("--attach");
        arguments.push_back(attachment);
    }
    // A lone "--" keeps an address from being read as an option.
    if (!address.empty()) {
        arguments.push_back("--");
        arguments.push_back(address);
    }
    RunHelper(arguments);
}

bool Confirm(const std::vector<fs::path>& files, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!root) return false;
    std::string text = "The status package will hold these files:\n";
    for (const fs::path& f : files) text += f.generic_string() + "\n";
    text += "\nWrite the package?";
    const std::u16string wide = kestrola::os::utf8ToUtf16(text);
    return root->ShowMessage(wide.c_str(), ctx, u"Status package", MB_YESNO | MB_ICONQUESTION, 0, 0,
                             VQB_WIDE, 0) == IDYES;
}

// Writes the package; false when stopped, refused or failed (nothing is left then).
bool Pack(const fs::path& target, CVQStatus* ctx) {
    const fs::path base = ParameterFolder(ctx);
    const std::vector<fs::path> files = CollectFiles(base, ctx);
    if ((ctx && ctx->IsStopped()) || !Confirm(files, ctx)) return false;
    int error = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    const CVQVar pane = CurrentRoot(ctx)["Info"]["Pane"][0];
    const int32_t total = static_cast<int32_t>(files.size()) + 1;
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (ctx && ctx->IsStopped()) {
            ok = false;
            break;
        }
        General(VQR_PROGRESS, ctx, static_cast<int32_t>(i), total);
        pane = files[i].filename().string().c_str();
        zip_source_t* source = zip_source_file(archive, (base / files[i]).c_str(), 0, -1);
        if (!source) {
            ok = false;
            break;
        }
        const zip_int64_t index =
            zip_file_add(archive, files[i].generic_string().c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (ok) {
        ok = zip_close(archive) == 0;
    } else {
        zip_discard(archive);
    }
    pane = "";
    General(VQR_PROGRESS, ctx, -1, -1);
    if (!ok) {
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return ok;
}

fs::path TempFolder(CVQStatus* ctx) {
    std::u16string folder(1024, u'\0');
    General(VQR_TEMP_FOLDER, ctx, 0, 0, folder.data());
    folder.resize(std::char_traits<char16_t>::length(folder.c_str()));
    if (folder.empty()) return fs::temp_directory_path();
    return fs::path(kestrola::os::utf16ToUtf8(folder));
}

void OpenLink(int32_t addressee, CVQStatus* ctx) {
    // The addresses are settings; none is built in.
    const std::string url =
        NarrowOf(ConfigRoot(ctx)["Setup"]["VQApplicator"]["WebLinks"][addressee]);
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return;
    RunHelper({"xdg-open", url});
}

}  // namespace

int32_t SendProblem(std::u16string& packagePath, int32_t addressee, CVQStatus* ctx) {
    if (addressee >= 3 && addressee <= 7) {
        OpenLink(addressee, ctx);
        return 0;
    }
    if (addressee == 2) {
        ComposeMail("KR " + NarrowOf(ConfigRoot(ctx)["OutLook"]["Version"]) + " Feedback", "", ctx);
        return 0;
    }
    const bool save = (addressee & 1) != 0;
    const bool gui = General(VQR_IS_GUI_THREAD, ctx) != 0;
    const std::string name = PackageName(ctx);
    if (!save || gui) {
        if (!packagePath.empty()) {
            std::error_code ignored;
            fs::remove(fs::path(kestrola::os::utf16ToUtf8(packagePath)), ignored);
            packagePath.clear();
        }
        const std::string file = CleanFileName(name, ctx) + ".zip";
        if (save) {
            // The user chooses the file, proposed under its package name in
            // the folder of the last package; Cancel leaves no path, so the
            // second pass writes nothing.
            const CVQVar lastFolder = ModuleLocals(ctx)["PrPath"];
            std::u16string folder = lastFolder.GetWString().c_str();
            if (folder.empty())
                folder = kestrola::os::utf8ToUtf16(kestrola::os::userDataFolder().string());
            kestrola::ui::FileDialogRequest request;
            request.save = true;
            request.overwritePrompt = true;
            request.filter = u"Zip File (*.zip)|*.zip||";
            request.defaultExtension = u"zip";
            request.initialFolder = folder;
            request.initialFile = kestrola::os::utf8ToUtf16(file);
            const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
            if (!chosen || chosen->empty()) return 0;
            fs::path path(kestrola::os::utf16ToUtf8(*chosen));
            if (!path.has_extension()) path += ".zip";
            lastFolder = kestrola::os::utf8ToUtf16(path.parent_path().string()).c_str();
            packagePath = kestrola::os::utf8ToUtf16(path.string());
            return 0;
        }
        packagePath = kestrola::os::utf8ToUtf16((TempFolder(ctx) / file).string());
    }
    if (packagePath.empty()) return 0;
    const fs::path target(kestrola::os::utf16ToUtf8(packagePath));
    if (!Pack(target, ctx)) {
        packagePath.clear();
        return E_FAIL;
    }
    if (save) {
        // The file stays where the user put it: the module no longer owns it.
        packagePath.clear();
        return 0;
    }
    ComposeMail("KR6 Report", target.string(), ctx);
    return 0;
}

// Tests answer the save dialog of this module's own copy of the dialog layer
// without a person: an empty text stands for Cancel, none for the dialog.
VQ_MODULE_EXPORT void VQApplicatorFileDialogAnswerForTests(const char16_t* answer) {
    kestrola::ui::setFileDialogAnswerForTests(answer ? std::optional<std::u16string>(answer)
                                                     : std::nullopt);
}
