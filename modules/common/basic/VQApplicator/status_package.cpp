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
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/vq_int_range.h"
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

// A file to pack: where it is read from and its name in the archive.
struct PackedFile {
    fs::path source;
    fs::path name;
};

// The files to pack from the parameter folders, in a stable order; a file of
// a later folder (the user's copy) stands for the same name in an earlier one.
std::vector<PackedFile> CollectFiles(const std::vector<fs::path>& bases, CVQStatus* ctx) {
    std::map<std::string, PackedFile> files;  // by the name in lower case
    for (const fs::path& base : bases) {
        std::error_code error;
        fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (ctx && ctx->IsStopped()) return {};
            const fs::path name = it->path().filename();
            const bool hidden = name.string().rfind('.', 0) == 0;
            if (it->is_directory(error)) {
                if (hidden || Lower(name.string()) == "responses") it.disable_recursion_pending();
                continue;
            }
            if (hidden || !it->is_regular_file(error)) continue;
            const fs::path relative = fs::relative(it->path(), base, error);
            if (error || IsPrivate(relative)) continue;
            files[Lower(relative.generic_string())] = {it->path(), relative};
        }
    }
    std::vector<PackedFile> sorted;
    for (auto& [key, file] : files) sorted.push_back(std::move(file));
    return sorted;
}

int32_t General(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0, void* p1 = nullptr) {
    IVQRoot* root = ApplicatorRoot();
    return root ? root->RootCall(code, ctx, i1, i2, p1, nullptr, nullptr, nullptr) : 0;
}

// A folder the root names (general calls of the folders).
std::u16string FolderOf(int32_t code, CVQStatus* ctx) {
    std::u16string folder(1024, u'\0');
    General(code, ctx, 0, 0, folder.data());
    folder.resize(std::char_traits<char16_t>::length(folder.c_str()));
    return folder;
}

// Windows-form folder text as a native path, without its closing separator.
fs::path NativeFolder(std::u16string folder) {
    std::replace(folder.begin(), folder.end(), u'\\', u'/');
    while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
    return fs::path(kestrola::os::utf16ToUtf8(folder)).lexically_normal();
}

// The path relative to base when it lies below it.
std::optional<fs::path> Below(const fs::path& base, const fs::path& path) {
    if (base.empty()) return std::nullopt;
    const fs::path relative = path.lexically_relative(base.lexically_normal());
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative;
}

// The parameter folder (the parent of the common parameters folder) as the
// program reads it: below the install tree, the install tree's files with the
// user's copies (the same path under the user's data folder) over them;
// elsewhere the one folder.
std::vector<fs::path> ParameterFolders(CVQStatus* ctx) {
    const fs::path common = NativeFolder(FolderOf(VQR_COMMON_PARAMETERS_FOLDER, ctx));
    const fs::path program = NativeFolder(FolderOf(VQR_GET_FOLDER, ctx));
    for (const fs::path& install : {kestrola::os::installRoot(), program}) {
        const std::optional<fs::path> relative = Below(install, common);
        if (!relative) continue;
        const std::u16string parameters =
            kestrola::os::utf8ToUtf16(relative->parent_path().generic_string());
        std::vector<fs::path> bases;
        for (const fs::path& root : {install, kestrola::os::userDataFolder()}) {
            const fs::path found = kestrola::os::findCaseInsensitive(root, parameters);
            if (!found.empty()) bases.push_back(found);
        }
        return bases;
    }
    std::u16string text = FolderOf(VQR_COMMON_PARAMETERS_FOLDER, ctx);
    while (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
    return {kestrola::os::mapPath(std::u16string_view(text)).parent_path()};
}

std::string NarrowOf(const CVQVar& node) {
    return node.GetString().c_str();
}

// "Status_<configuration>_<S/N>_<place>_KR_<version>_<date and time>".
std::string PackageName(CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    const CVQVar config = ConfigRoot(ctx);
    // A damaged stored value names no device rather than an undefined one.
    const int32_t device =
        root ? VQClampToInt32(root->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr)) : 0;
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

bool Confirm(const std::vector<PackedFile>& files, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!root) return false;
    std::string text = "The status package will hold these files:\n";
    for (const PackedFile& f : files) text += f.name.generic_string() + "\n";
    text += "\nWrite the package?";
    const std::u16string wide = kestrola::os::utf8ToUtf16(text);
    return root->ShowMessage(wide.c_str(), ctx, u"Status package", MB_YESNO | MB_ICONQUESTION, 0, 0,
                             VQB_WIDE, 0) == IDYES;
}

// Whether a package was written; a package that is not is removed whole.
enum class PackResult { written, dropped, failed };  // dropped: stopped or refused

bool AddFiles(zip_t* archive, const std::vector<PackedFile>& files, CVQStatus* ctx) {
    const CVQVar pane = CurrentRoot(ctx)["Info"]["Pane"][0];
    const int32_t total = static_cast<int32_t>(files.size()) + 1;
    for (size_t i = 0; i < files.size(); ++i) {
        if (ctx && ctx->IsStopped()) return false;
        General(VQR_PROGRESS, ctx, static_cast<int32_t>(i), total);
        pane = files[i].name.filename().string().c_str();
        zip_source_t* source = zip_source_file(archive, files[i].source.c_str(), 0, -1);
        if (!source) return false;
        const zip_int64_t index =
            zip_file_add(archive, files[i].name.generic_string().c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    return true;
}

PackResult Pack(const fs::path& target, CVQStatus* ctx) {
    const std::vector<PackedFile> files = CollectFiles(ParameterFolders(ctx), ctx);
    if ((ctx && ctx->IsStopped()) || !Confirm(files, ctx)) return PackResult::dropped;
    int error = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return PackResult::failed;
    bool ok = AddFiles(archive, files, ctx);
    // An archive whose close failed is still open and is given up as well.
    if (ok) ok = zip_close(archive) == 0;
    if (!ok) zip_discard(archive);
    CurrentRoot(ctx)["Info"]["Pane"][0] = "";
    General(VQR_PROGRESS, ctx, -1, -1);
    if (ok) return PackResult::written;
    std::error_code ignored;
    fs::remove(target, ignored);
    return ctx && ctx->IsStopped() ? PackResult::dropped : PackResult::failed;
}

// A package that could not be written is said: nothing was saved or sent.
void SayNotWritten(const fs::path& target, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    if (!root) return;
    const std::u16string text = kestrola::os::utf8ToUtf16(
        "The status package could not be written to " + target.string() + ".");
    root->ShowMessage(text.c_str(), ctx, u"Status package", MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE,
                      0);
}

fs::path TempFolder(CVQStatus* ctx) {
    const std::u16string folder = FolderOf(VQR_TEMP_FOLDER, ctx);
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
    if (const PackResult packed = Pack(target, ctx); packed != PackResult::written) {
        packagePath.clear();
        if (packed == PackResult::failed) SayNotWritten(target, ctx);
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
