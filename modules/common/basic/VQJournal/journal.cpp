// The journal's pages: templates, sections, page numbers and pictures.

#include "journal.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_par.h"

// Builds a journal of HTML pages on disk, adding one section for each data saved.
// WriteJournalEntry has the picture drawn by another module, fills the section template through
// Replace, puts the section in front of the running body and writes the result between prefix and
// suffix. Journal_body.htm carries that body from one save to the next, and the numbered files on
// disk serve as the page counter. The module's Folder and Mode parameters steer this: JournalPath
// turns the folder into a path, and Oper changes it or opens the current page.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kTemplateBuffer = 132768;
constexpr size_t kPageLimit = 8093;

// The desktop's opener; KESTROLA_OPENER names another (tests).
std::string Opener() {
    // An empty KESTROLA_OPENER counts as unset, so the program name is never empty.
    const char* given = std::getenv("KESTROLA_OPENER");
    return given && *given ? given : "xdg-open";
}

// Values not stored as wide text are read as Windows-1252 strings, so callers get UTF-16 whichever
// kind the node holds.
std::u16string WideText(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT) return node.GetWString().c_str();
    return kestrola::os::cp1252ToUtf16(node.GetString().c_str());
}

// Templates and pages are single-byte text in the Windows code page.
bool ReadText(const fs::path& path, std::u16string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // At most 132767 bytes are read; gcount then trims the string to what arrived, so no zero
    // padding reaches a page.
    std::string bytes(kTemplateBuffer - 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    *text = kestrola::os::cp1252ToUtf16(bytes);
    return true;
}

// A page is replaced whole: a kill or a full disk leaves the earlier page.
void WriteText(const fs::path& path, const std::u16string& text) {
    // skipped without a report
    (void)kestrola::os::replaceFileAtomically(path, kestrola::os::utf16ToCp1252(text));
}

// The format must consume exactly one long long: "Journal_%lld.htm" with 3 gives Journal_3.htm.
// Output beyond 63 characters is cut.
std::u16string Numbered(const char* format, long long n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, n);
    return kestrola::os::utf8ToUtf16(buffer);
}

}  // namespace

CVQJournaler& Journaler() {
    static CVQJournaler journaler;
    return journaler;
}

// Works in a single pass, so the ampersands it inserts are not escaped again: <b>& becomes
// &lt;b&gt;&amp;.
std::u16string EscapeHtml(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void Replace(std::u16string& text, const std::u16string& placeholder,
             const std::u16string& replacement) {
    const size_t at = text.find(placeholder);
    if (at == std::u16string::npos || at == 0) return;
    text.replace(at, placeholder.size(), replacement);
}

CVQVar CVQJournaler::Folder(CVQStatus* ctx) const {
    const CVQVar folder = Params(ctx)["Folder"];
    // The default is written into the parameter itself, so an empty Folder reads as My Journal
    // from then on.
    if (WideText(folder).empty()) folder = u"My Journal";
    return folder;
}

fs::path CVQJournaler::JournalPath(const std::string& name, bool create, CVQStatus* ctx) {
    const std::u16string text = WideText(Folder(ctx));
    const fs::path given(kestrola::os::utf16ToUtf8(text));
    // A folder with a drive letter is a path of its own in its Windows form;
    // another relative folder lies below the user's documents folder; an
    // absolute one is used unchanged.
    fs::path folder;
    // The colon is tested first because std::filesystem on Linux takes D:\Lab for a relative path,
    // which would land below the documents folder.
    if (text.find(u':') != std::u16string::npos)
        folder = kestrola::os::mapPath(text, kestrola::os::PathAccess::write);
    else
        folder = given.is_absolute() ? given : kestrola::os::documentsFolder() / given;
    if (create) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    return name.empty() ? folder : folder / name;
}

int32_t CVQJournaler::WriteJournalEntry(int32_t dataID, CVQStatus* ctx) {
    IVQRoot* root = m_Module.Root();
    if (!root || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    // Only the lowest bit of Mode switches the journal on. When it is clear the call succeeds with
    // 0 before any folder, picture or page is touched.
    if (!(static_cast<int32_t>(Params(ctx)["Mode"]) & 1)) return 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char dateText[64] = {};
    asctime_r(&local, dateText);
    // asctime_r ends its text with a newline, which must not reach the page.
    std::string date = dateText;
    while (!date.empty() && (date.back() == '\n' || date.back() == '\r')) date.pop_back();
    const auto stamp = static_cast<long long>(static_cast<uint32_t>(now));

    // The picture, drawn by the data manager into the journal's own folder;
    // the name it wrote is the one the section shows.
    const fs::path pictures = JournalPath("SECT_FICHIERS", true, ctx);
    std::error_code ignored;
    // JournalPath creates the journal folder but not the name below it, so the picture folder
    // needs a call of its own.
    fs::create_directories(pictures, ignored);
    const CVQVar C = *ctx->m_pCurrVars;
    const uint32_t areaKey = GetHash("Journal");
    C["Areas"][areaKey]["Datas"].Remove(1);
    C["Areas"][areaKey]["Datas"][dataID]["ID"] = dataID;
    std::u16string pictureName = Numbered("SP_%lld.wmf", stamp);
    std::u16string folder = kestrola::os::utf8ToUtf16(pictures.string());
    char16_t written[1024] = {};
    // Name, Folder and Written point into local buffers that must outlive the call. 1024 is the
    // length of written in char16_t units, not in bytes.
    CVQParList params("AreaID", CVQPar(static_cast<int32_t>(areaKey)), "Name",
                      CVQPar::ByPointer(VQ_WTEXT, pictureName.data()), "Folder",
                      CVQPar::ByPointer(VQ_WTEXT, folder.data()), "Written",
                      CVQPar::ByPointer(VQ_WTEXT, written), "WrittenSize", CVQPar(1024), "SizeX",
                      CVQPar(524), "SizeY", CVQPar(421));
    root->CallModule("VQApplicator", "GetMF", &params, ctx, 0);
    // An answer replaces the proposed .wmf name, keeping only the last path part: a path ending in
    // /SP_5.svg gives SP_5.svg. Without an answer the proposed name goes into the section.
    if (written[0]) pictureName = kestrola::os::utf8ToUtf16(
                        fs::path(kestrola::os::utf16ToUtf8(written)).filename().string());

    // Templates from the program folder.
    char16_t programFolder[260] = {};
    root->RootCall(VQR_GET_FOLDER, ctx, 0, 0, programFolder, nullptr, nullptr, nullptr);
    // Keeps the path terminated inside the array even if all 260 units were filled.
    programFolder[259] = 0;
    // Each template is mapped by itself: a user's own copy of one of them
    // stands beside the installed others.
    const auto templateFile = [&](const char16_t* name) {
        return kestrola::os::mapPath(std::u16string(programFolder) + u"JOURNAL\\" + name);
    };
    std::u16string prefix, section, suffix, body;
    // All three templates are read before any page is written, so a failure here leaves the
    // earlier pages as they were.
    if (!ReadText(templateFile(u"Journal_pref.htm"), &prefix) ||
        !ReadText(templateFile(u"Journal_sect.htm"), &section) ||
        !ReadText(templateFile(u"Journal_suff.htm"), &suffix))
        return E_FAIL;
    // The result is ignored on purpose: before the first save there is no body file, and body
    // simply stays empty.
    ReadText(JournalPath("Journal_body.htm", false, ctx), &body);

    const CVQVar d = C["Datas"][dataID];
    const CVQVar custom = d["Tables"]["Custom"];
    Replace(section, u"ZZZZZ", kestrola::os::utf8ToUtf16(date));
    Replace(section, u"uuuuu.wmf", pictureName);
    // Each value is escaped before insertion, not the finished section, because the template's own
    // markup has to survive.
    Replace(section, u"CCCCC", EscapeHtml(WideText(d["Title"])));
    Replace(section, u"AAAAA", EscapeHtml(WideText(custom["Project"]["Value"])));
    Replace(section, u"BBBBB", EscapeHtml(WideText(custom["Sample"]["Value"])));
    Replace(section, u"DDDDD", EscapeHtml(WideText(custom["Remark"]["Value"])));

    int32_t n = 0;
    // Stops at the first free number: with Journal_0.htm and Journal_1.htm present, n is 2.
    while (fs::exists(JournalPath(kestrola::os::utf16ToUtf8(Numbered("Journal_%lld.htm", n)), false,
                                  ctx)))
        ++n;
    int32_t page;
    // The stored body is measured before the new section joins it, so 8093 units still take one
    // more section and 8094 start a page. The dropped text remains in its numbered page.
    if (body.size() > kPageLimit) {
        body.clear();
        page = n;
    } else {
        // Rewrites the newest page: n of 0 or 1 gives page 0, n of 3 gives page 2.
        page = n >= 2 ? n - 1 : 0;
    }
    // Page 1 links to Journal_0 and Journal_2, even while the latter does not exist yet.
    Replace(suffix, u"XXXXX", Numbered("Journal_%lld", page - 1));
    Replace(suffix, u"YYYYY", Numbered("Journal_%lld", page + 1));
    // Newest section first. The body is stored without prefix and suffix so that the next save can
    // again put its section in front.
    body = section + body;
    const std::u16string whole = prefix + body + suffix;
    WriteText(JournalPath("Journal.htm", true, ctx), whole);
    WriteText(JournalPath(kestrola::os::utf16ToUtf8(Numbered("Journal_%lld.htm", page)), true, ctx),
              whole);
    WriteText(JournalPath("Journal_body.htm", true, ctx), body);
    return 0;
}

int32_t CVQJournaler::Oper(int32_t p1, int32_t, CVQStatus* ctx) {
    switch (p1) {
        case VQI_COMMAND_GET_FOLDER: {
            if (kestrola::ui::isHeadless()) break;  // nobody could answer the dialog
            kestrola::ui::FolderDialogRequest request;
            request.title = u"Folder";
            request.initialFolder = kestrola::os::utf8ToUtf16(JournalPath("", false, ctx).string());
            const std::optional<std::u16string> chosen = kestrola::ui::RunFolderDialog(request);
            // No choice, or an empty one, leaves the stored folder unchanged.
            if (chosen && !chosen->empty()) Params(ctx)["Folder"] = chosen->c_str();
            break;
        }
        case VQI_COMMAND_SET_DEFAULT: Params(ctx)["Folder"].Remove(1); break;
        case VQI_COMMAND_OPEN: {
            const std::string page = JournalPath("Journal.htm", false, ctx).string();
            std::string opener = Opener();
            // The entries point into opener and page, so both strings must stay alive and
            // unmodified until the spawn returns.
            char* argv[] = {opener.data(), const_cast<char*>(page.c_str()), nullptr};
            pid_t pid = 0;
            int status = -1;
            // posix_spawnp returns 0 once the process is started and looks up a bare name such as
            // xdg-open in PATH.
            bool opened = posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) == 0;
            if (opened) {
                pid_t ended = -1;
                // Blocks until the opener ends, repeating the wait when a signal interrupts it.
                // Only a normal exit with code 0 counts as opened; an exit code of 2 or death by a
                // signal leads to the message below.
                do ended = ::waitpid(pid, &status, 0);
                while (ended < 0 && errno == EINTR);
                opened = ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            // The opener says nothing the user sees: its failure is told here.
            IVQRoot* root = m_Module.Root();
            if (!opened && root) {
                const std::u16string text =
                    u"The journal could not be opened:\n" + kestrola::os::utf8ToUtf16(page);
                root->ShowMessage(text.c_str(), ctx, u"Journal", MB_OK | MB_ICONERROR, 0, 0,
                                  VQB_WIDE, 0);
            }
            break;
        }
        default: break;
    }
    return 0;
}
