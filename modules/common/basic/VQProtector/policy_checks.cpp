// The operation-event policy checks: every caller asks before it opens or
// saves a file, uses a folder, copies or prints data, runs a method or a
// script or builds a panel; the answer is written into the caller's
// variables, never given as the return value.

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

// Answers operation events by running one policy check for each known event kind. OnOperationEvent
// finds the kind in kEventChecks, reads the settings and policy words into a CVQEventCheck that
// lives for that call, and runs the member the table names. What p1 to p4 point to depends on the
// kind: a flag word, a text buffer, a tree node or a panel. Folder policies share one path, from
// EnforcedFolder through Inside to either a refusal or a replaced starting folder. A check whose
// policy is off leaves the caller's variables alone in most cases, so callers must preset them.
int32_t UserFileEvent(CVQManager& m, int32_t kind, int32_t slot, void* p1, void* p2, void* p3,
                      CVQStatus* ctx);

namespace {

constexpr int32_t kRefused = static_cast<int32_t>(0x80004005u);  // E_FAIL
constexpr int32_t kMethodsKey = 0x32C49EBF;
constexpr int32_t kDroppedExStyle = 16;  // the window accepts dropped files
constexpr size_t kFolderBuffer = 1024;   // the folder texts of kinds 28, 38, 40
constexpr size_t kFolderText = 260;      // the templates folder of kind 10
constexpr size_t kNameText = 260;        // the report template name of kind 36

// Takes cp1252 text, so callers holding wide paths convert them first. Text and title are both
// widened because the message is shown with VQB_WIDE, and the two strings stay alive in locals
// until the call returns.
void ShowSafeplex(const std::string& text, CVQStatus* ctx) {
    const std::u16string wide = kestrola::os::cp1252ToUtf16(text);
    const std::u16string title = kestrola::os::cp1252ToUtf16(kSafeplex);
    ProtectorRoot()->ShowMessage(wide.c_str(), ctx, title.c_str(), 0, 0, 0, VQB_WIDE, 0);
}

// A null pointer means that the caller wants no answer in that slot; otherwise it must point to an
// int32_t.
void SetInt(void* p, int32_t value) {
    if (p) *static_cast<int32_t*>(p) = value;
}

// The enforced folder of a file-management dialog index (64 + policy), or
// nothing when the policy is off.
std::u16string EnforcedFolder(int32_t index, CVQStatus* ctx) {
    // The index selects both the policy bit and the folder: 66 reads word 66 / 32 = 2, bit 66 & 31
    // = 2, and then "File"[2]. An index outside 64 to 71 has no folder policy. Callers read an
    // empty result as no restriction.
    if (index < 64 || index > 71) return {};
    const CVQVar settings = Settings(ctx);
    const int32_t word = settings["Options"][0][index / 32];
    if (!(word & (1 << (index & 31)))) return {};
    return settings["File"][index - 64].GetWString().c_str();
}

// Paths are compared whole-component after "." and ".." are resolved (and
// links, for what exists), so "<folder>/../elsewhere" is not inside the
// folder; letter case is ignored, as the folder map ignores it.
std::string Normal(const std::u16string& path) {
    std::string text = kestrola::os::utf16ToUtf8(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    // The error_code form does not throw on file-system errors. If resolving fails, "." and ".."
    // are still removed from the text alone, but links are not followed.
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(text), error);
    if (error) p = std::filesystem::path(text).lexically_normal();
    std::string out = p.string();
    // The closing slash gives the whole-component comparison: "/data/" is no prefix of
    // "/database/", while a folder still counts as inside itself.
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

// Callers test the folder for empty first, since an empty text would be compared here like a real
// directory. The size test rejects paths shorter than the folder before the prefix is compared.
bool Inside(const std::u16string& path, const std::u16string& folder) {
    const std::string f = Normal(folder);
    const std::string p = Normal(path);
    return p.size() >= f.size() && strncasecmp(p.c_str(), f.c_str(), f.size()) == 0;
}

std::u16string FolderOf(const std::u16string& path) {
    const std::filesystem::path p(kestrola::os::utf16ToUtf8(path));
    return kestrola::os::utf8ToUtf16(p.parent_path().string());
}

// Kinds 28 and 40: the chosen file's folder (28) or the chosen folder (40).
bool CheckChosen(int32_t kind, int32_t index, int32_t* result, const char16_t* chosen,
                 CVQStatus* ctx) {
    const std::u16string folder = EnforcedFolder(index, ctx);
    // Only an accepted dialog, with 1 in `result`, is checked; any other answer passes without a
    // message. A null `result` is checked too. True means allowed or nothing to check.
    if (folder.empty() || !chosen || (result && *result != 1)) return true;
    const std::u16string path(chosen);
    const std::u16string checked = kind == VQEV_FILE_CHOSEN ? FolderOf(path) : path;
    if (Inside(checked, folder)) return true;
    ShowSafeplex((kind == VQEV_FILE_CHOSEN ? "You are not allowed to use the folder of this file <"
                                           : "You are not allowed to use this folder <") +
                     kestrola::os::utf16ToCp1252(path) + ">.",
                 ctx);
    SetInt(result, 7);
    return false;
}

// Data not saved since its last change (kind 22).
bool Unsaved(CVQStatus* ctx) {
    // Looks at the active data, not at data named by the event. The stamps are compared for
    // inequality: with "FileDirty" at 12 and the item's own stamp at 13, the data counts as
    // unsaved. A changed stamp under "Depends" has the same effect even if the item itself did not
    // change. With no such item there is nothing to save.
    const CVQVar data = *ctx->m_pCurrVars;
    const int32_t id = ActiveDataId(ctx);
    const CVQVar item = data["Datas"][id];
    if (!item.Exists()) return false;
    const int32_t own = static_cast<int32_t>(item.GetStamp());
    const int32_t depends = static_cast<int32_t>(data["Depends"][id].GetStamp());
    return static_cast<int32_t>(item["Stamp"]["FileDirty"]) != own ||
           static_cast<int32_t>(item["Stamp"]["DependDirty"]) != depends;
}

// Node paths handed by the callers.
CVQVar NodeAt(void* path) {
    // The pointer must not be null, so each check tests it before calling. The checks then assign
    // through the returned CVQVar to change the caller's node.
    return *static_cast<CVQVar*>(path);
}

// One operation event as its check sees it: the event's arguments, the
// manager, and the policy words read once for the event.
struct CVQEventCheck {
    // OnOperationEvent fills these members by position, so a member that is added or moved needs
    // the same change in its initialiser.
    CVQManager& m;
    int32_t kind;
    int32_t i2;
    void* p1;
    void* p2;
    void* p3;
    void* p4;
    CVQStatus* ctx;
    CVQVar settings;
    int32_t sp;            // the system-policy word
    int32_t fl;            // the functionality word of the program level
    bool safeplexPrint;    // bit 0 of "PrintMode"
    int32_t templateMode;  // "Locals"/module key/"TemplateMode"

    // Serves five kinds, which UserFileEvent tells apart by the `kind` it is given; i2 becomes its
    // slot and p4 is not passed on.
    int32_t SettingsFile() { return UserFileEvent(m, kind, i2, p1, p2, p3, ctx); }

    int32_t StartUp() { return m.StartUp(ctx); }

    int32_t TemplatesPanel() {
        if (p1) {
            auto* w = static_cast<IVQWidger*>(p1);
            // Both radio buttons share this node, with the values 0 for "Specific" and 1 for
            // "Common". Later events read the choice back as bit 0 of templateMode.
            const CVQVar mode = Locals(ctx)["TemplateMode"];
            w->AddWidget(VQW_KIND_LABEL, "Type", nullptr, 0, 0, 0, nullptr, nullptr);
            w->AddWidget(VQW_KIND_RADIO, "Specific", const_cast<CVQVar*>(&mode), 0, 1, 0, nullptr,
                         nullptr);
            w->AddWidget(VQW_KIND_RADIO, "Common", const_cast<CVQVar*>(&mode), 0, 1, 1, nullptr,
                         nullptr);
        }
        return 0;
    }

    int32_t TemplatesDialog() {
        // 256 is written only when common templates are chosen and the parameters are not
        // writable. Otherwise 0 overwrites whatever the caller had there.
        SetInt(p1, !m.m_bParametersWritable && (templateMode & 1) ? 256 : 0);
        SetInt(p2, templateMode & 1);
        if (i2 == kMethodsKey) {
            // For the methods key the bit is added to the caller's word; in the other branch the
            // whole word is replaced by 256. The caption is a string literal, so the caller must
            // neither free nor change it.
            if (p3 && (fl & 2)) *static_cast<int32_t*>(p3) |= 0x100;
            if (p4) *static_cast<const char**>(p4) = "Methods";
        } else if (p3 && (fl & 8)) {
            *static_cast<int32_t*>(p3) = 256;
        }
        return 0;
    }

    int32_t TemplatesFolder() {
        // p1: the caller's folder buffer (kFolderText characters).
        if (!(templateMode & 1) && p1) {
            // Only specific templates, with bit 0 clear, are redirected to the user's folder; for
            // common ones the buffer keeps the caller's folder. Longer texts are cut to 259
            // characters, leaving room for the closing zero.
            const std::u16string folder = ProtectorUserFolder();
            const size_t n = std::min(folder.size(), kFolderText - 1);
            std::char_traits<char16_t>::copy(static_cast<char16_t*>(p1), folder.c_str(), n);
            static_cast<char16_t*>(p1)[n] = 0;
        }
        return 0;
    }

    int32_t OverwriteFile() {
        if (sp & 8) {
            ShowSafeplex("Existing saved files cannot be overwritten. Please save as a new file.",
                         ctx);
            SetInt(p1, kRefused);
        }
        return 0;
    }

    int32_t FileFilters() {
        if (p1) {
            int32_t& filter = *static_cast<int32_t*>(p1);
            // An odd i2 is tested against policy bit 0x20, an even one against 0x10. Bits are only
            // added, so the caller's own filter bits survive.
            if (sp & ((i2 & 1) ? 0x20 : 0x10)) filter |= 0x40000;
            if (sp & 0x100) filter |= 0x200000;
        }
        return 0;
    }

    int32_t OpenOtherFormat() {
        if (sp & 0x10) SetInt(p1, 0);
        return 0;
    }

    // The flag word is passed by value, with 0 standing in for a null p1. The answer of
    // VerifySignature becomes the event's return value.
    int32_t OpenFlags() { return m.VerifySignature(i2, p1 ? *static_cast<uint32_t*>(p1) : 0, ctx); }

    int32_t CopyPasteFormats() {
        // The data manager hands its flag word first, then the copy and
        // paste format nodes.
        if (sp & 0x40) {
            // The two nodes lose different values: copy formats 2 and 3 become 0, but paste
            // formats 1 and 2. Any other format stays as it is, and p1 gets 256 even when neither
            // node was handed over.
            if (p2) {
                const CVQVar copy = NodeAt(p2);
                const int32_t f = copy;
                if (f == 2 || f == 3) copy = 0;
            }
            if (p3) {
                const CVQVar paste = NodeAt(p3);
                const int32_t f = paste;
                if (f == 1 || f == 2) paste = 0;
            }
            SetInt(p1, 256);
        }
        return 0;
    }

    int32_t PrintOrCopy() {
        // The policy bit is tested first, so the stamps are read only when the policy is on.
        if ((sp & 0x80) && Unsaved(ctx)) SetInt(p1, 256);
        return 0;
    }

    int32_t RunMethod() {
        if (fl & 1) SetInt(p1, kRefused);
        return 0;
    }

    int32_t RecordMethod() {
        // The answer here is 256, while RunMethod writes kRefused; the value belongs to the event
        // kind, so the two are not interchangeable.
        if (fl & 2) SetInt(p1, 256);
        return 0;
    }

    int32_t FrameMenuCommand() {
        // i2 is the hash of a menu name. "Methods" is governed by bit 2, the one that also stops
        // recording in RecordMethod, and every other menu by bit 4.
        const bool methods = i2 == static_cast<int32_t>(GetHash("Methods"));
        if (fl & (methods ? 2 : 4)) {
            SetInt(p1, kRefused);
            SetInt(p2, 0);
        }
        return 0;
    }

    int32_t RunScript() {
        if (fl & 0x10) SetInt(p1, kRefused);
        return 0;
    }

    int32_t FileDialog() {
        // p1: the dialog's starting path (a folder, or a file with its folder).
        if (p1) {
            const std::u16string folder = EnforcedFolder(i2, ctx);
            auto& path = *static_cast<std::string*>(p1);
            const std::u16string wide = kestrola::os::narrowPathToUtf16(path);
            // Only a closing separator marks a folder, so "/tmp" is read as a file called "tmp" in
            // "/".
            const bool isFolder = !wide.empty() && (wide.back() == u'/' || wide.back() == u'\\');
            if (!folder.empty() && !Inside(isFolder ? wide : FolderOf(wide), folder)) {
                const std::string name =
                    isFolder ? std::string()
                             : std::filesystem::path(kestrola::os::utf16ToUtf8(wide))
                                   .filename()
                                   .string();
                // Moves the starting path into the enforced folder but keeps the file name: with
                // "/data" enforced, "/tmp/a.dat" becomes "/data/a.dat". For a folder the name is
                // empty, and joining it gives "/data/", whose closing slash still marks a folder.
                path = (std::filesystem::path(kestrola::os::utf16ToUtf8(folder)) / name).string();
            }
        }
        return 0;
    }

    int32_t PathChosen() {
        // The returned bool can be ignored because CheckChosen has already written a refusal to
        // p1.
        CheckChosen(kind, i2, static_cast<int32_t*>(p1), static_cast<const char16_t*>(p2), ctx);
        return 0;
    }

    int32_t FileFromOutside() {
        // Dropped files have their own policy bit, 0x200, and files given at the start use 0x400.
        // Either bit refuses without a message, before any folder is looked at.
        if (sp & (kind == VQEV_FILE_DROPPED ? 0x200 : 0x400)) {
            SetInt(p1, kRefused);
            return 0;
        }
        // A local result starts at 1 because CheckChosen skips every other value. It also takes
        // the 7 written on refusal, so that p1 gets kRefused instead.
        int32_t result = 1;
        if (!CheckChosen(VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_OPEN, &result,
                         static_cast<const char16_t*>(p2), ctx))
            SetInt(p1, kRefused);
        return 0;
    }

    int32_t WindowStyle() {
        // Uses the same bit as the refusal of dropped files, so the window does not offer what
        // FileFromOutside would turn down. Only a style of exactly 16 is cleared; a word with
        // further bits stays untouched.
        if (p1 && (sp & 0x200) && *static_cast<int32_t*>(p1) == kDroppedExStyle) SetInt(p1, 0);
        return 0;
    }

    int32_t AuditWithReason() {
        // The reason comes first: if the check fails, no audit record is written and the event
        // returns 0. If it passes, Audit writes the record under this event's own kind.
        if (!m.CheckTreatmentReason(i2, static_cast<int32_t*>(p1), static_cast<const char*>(p2),
                                    static_cast<const char*>(p3), static_cast<const char*>(p4),
                                    ctx))
            return 0;
        return Audit();
    }

    int32_t Audit() {
        return m.WriteAuditRecord(kind, i2, static_cast<int32_t*>(p1), static_cast<const char*>(p2),
                                  p3, static_cast<const char*>(p4), ctx);
    }

    int32_t HeaderFieldCount() {
        SetInt(p1, 6);
        return 0;
    }

    int32_t ReportArea() {
        // Adds to the caller's count instead of setting it: a value of 2 becomes 5 with the print
        // mode on, and 3 without.
        if (p1) *static_cast<int32_t*>(p1) += safeplexPrint ? 3 : 1;
        return 0;
    }

    int32_t ReportTemplate() {
        // p1: the sub-folder (260 wide characters), p2: the template name
        // (260 narrow characters first), p3: the templates folder (wide).
        if (safeplexPrint && p1 && p2 && p3) {
            char* name = static_cast<char*>(p2);
            // The parts are joined without adding a separator after p3, so the templates folder
            // must end with one. The name buffer is read up to its closing zero.
            const std::u16string file = std::u16string(static_cast<const char16_t*>(p3)) + u"QX\\" +
                                        kestrola::os::cp1252ToUtf16(name) + u".ini";
            std::error_code error;
            // A name without an .ini file in the sub-folder is replaced by "Protector" in the
            // caller's buffer, which must hold kNameText characters.
            if (!std::filesystem::is_regular_file(kestrola::os::mapPath(file), error))
                std::snprintf(name, kNameText, "%s", "Protector");
            // The count of 4 covers the three characters and the closing zero.
            std::char_traits<char16_t>::copy(static_cast<char16_t*>(p1), u"QX\\", 4);
        }
        return 0;
    }

    int32_t ReportStamp() {
        if (p1) {
            const int32_t stamp = static_cast<int32_t>(settings["PrintMode"].GetStamp());
            int32_t& caller = *static_cast<int32_t*>(p1);
            // The stamp is only ever raised: a caller's 40 becomes 45 when "PrintMode" was stamped
            // 45, but a caller's 50 stays.
            if (stamp > caller) caller = stamp;
        }
        return 0;
    }

    int32_t FolderDialog() {
        if (p1) {
            const std::u16string folder = EnforcedFolder(i2, ctx);
            auto* buffer = static_cast<char16_t*>(p1);
            // The buffer is both input and output: it must arrive zero-terminated and have room
            // for kFolderBuffer characters. A folder already inside the enforced one is kept, so
            // the user's place in a sub-folder is not lost.
            if (!folder.empty() && !Inside(buffer, folder)) {
                const size_t n = std::min(folder.size(), kFolderBuffer - 1);
                std::char_traits<char16_t>::copy(buffer, folder.c_str(), n);
                buffer[n] = 0;
            }
        }
        return 0;
    }

    int32_t CheckPath() {
        // Bit 4 marks a refused path; if it is already set, there is nothing left to decide.
        if (p1 && p2 && !(*static_cast<int32_t*>(p2) & 4)) {
            const std::u16string path = static_cast<const char16_t*>(p1);
            int32_t& flags = *static_cast<int32_t*>(p2);
            if (sp & 0x20) {
                const std::string ext =
                    std::filesystem::path(kestrola::os::utf16ToUtf8(path)).extension().string();
                // The extension includes its dot, so ext[2] is the second character after it:
                // ".a6b" passes and ".txt" is refused. The size test comes first because ".c" has
                // no ext[2].
                if (ext.size() < 3 || ext[2] != '6') flags |= 4;
            }
            const std::u16string folder = EnforcedFolder(i2, ctx);
            if (!folder.empty() && !Inside(FolderOf(path), folder)) flags |= 4;
        }
        return 0;
    }

    int32_t BatchExport() {
        if ((sp & 0x20) && p1) *static_cast<int32_t*>(p1) |= 0x100;
        return 0;
    }

    int32_t WorkspaceFile() {
        if (sp & 0x100) {
            // Bit 0 of i2 selects only the wording, saving or opening; the policy refuses both and
            // answers 1.
            ShowSafeplex((i2 & 1) ? "Workspace (.bin) files cannot be saved."
                                  : "Workspace (.bin) files cannot be opened.",
                         ctx);
            SetInt(p1, 1);
        }
        return 0;
    }

    int32_t SignOnSave() {
        const int32_t mode = settings["SignMode"];
        // Both low bits must be set: modes 3 and 7 answer 1, while 1 and 2 leave p1 as the caller
        // set it.
        if ((mode & 3) == 3) SetInt(p1, 1);
        return 0;
    }

    int32_t SaveDialog() {
        // p1: the save dialog's flag word; 2 asks before overwriting.
        if ((sp & 8) && p1) *static_cast<int32_t*>(p1) &= ~2;
        return 0;
    }

    int32_t MainWindow() {
        if (m.m_bSecurityAdmin && p2) {
            auto* w = static_cast<IVQWidger*>(p2);
            // The hooks run between the opening and closing of the group, so the widgets they add
            // land inside it. Without a panel in p2 nothing happens, even for a security
            // administrator.
            w->AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            ProtectorRoot()->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>("MainWindowCFR"),
                                      nullptr, nullptr, nullptr);
            ProtectorRoot()->RootCall(VQR_CALL_HOOKS, ctx, 0, 0, const_cast<char*>("SkinGUI"),
                                      nullptr, nullptr, nullptr);
            w->AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
            SetInt(p1, kRefused);
        }
        return 0;
    }

    int32_t Scripting() {
        if ((m.m_nProgramLevel & 3) == 1) SetInt(p1, 1);
        // p2 is written in both cases and follows the bit that refuses in RunScript, while p1 is
        // written only at level 1.
        SetInt(p2, (fl & 0x10) ? 1 : 0);
        return 0;
    }

    int32_t BackupOptions() {
        if (sp & 0x1000) {
            SetInt(p1, 256);
            if (p2) {
                const CVQVar node = NodeAt(p2);
                // Clears one bit and keeps the others: 13 becomes 5.
                node = static_cast<int32_t>(node) & ~8;
            }
        }
        return 0;
    }

    int32_t Measurement() {
        if (p2) {
            const CVQVar node = NodeAt(p2);
            const int32_t bits = node;
            // Bit 0 is forced to follow the policy in both directions: 6 becomes 7 with the policy
            // on, and 7 becomes 6 with it off. p1 gets 256 either way.
            node = (sp & 4) ? (bits | 1) : (bits & ~1);
        }
        SetInt(p1, 256);
        return 0;
    }

    int32_t AcquisitionStopped() {
        // Closing needs the policy, bit 0x10 of i2 and a data id in p1; -1 means that there is no
        // data to close.
        if ((sp & 0x2000) && (i2 & 0x10) && p1 && *static_cast<int32_t*>(p1) != -1)
            ProtectorRoot()->DataOperation(VQD_CLOSE, *static_cast<int32_t*>(p1), ctx, nullptr,
                                           nullptr, 0, nullptr, nullptr, nullptr);
        return 0;
    }

    int32_t PrintMode() {
        if (safeplexPrint) {
            const CVQVar modules = (*ctx->m_pCurrVars)["Info"]["Modules"];
            // This changes the shared "Info"/"Modules" node, so the cleared bit outlasts the
            // event.
            modules = static_cast<int32_t>(modules) & ~4;
            SetInt(p1, 256);
        }
        return 0;
    }
};

// The check of each event kind; kinds not listed get no reaction.
struct VQEventEntry {
    int32_t kind;
    int32_t (CVQEventCheck::*check)();
};
// The table is searched from the top and the first match wins, so a second row for the same kind
// would never run.
constexpr VQEventEntry kEventChecks[] = {
    {VQEV_SETTINGS_FLAGS_READ, &CVQEventCheck::SettingsFile},
    {VQEV_SETTINGS_FLAGS_WRITE, &CVQEventCheck::SettingsFile},
    {VQEV_SETTINGS_OPEN, &CVQEventCheck::SettingsFile},
    {VQEV_SETTINGS_FIELD, &CVQEventCheck::SettingsFile},
    {VQEV_SETTINGS_USER, &CVQEventCheck::SettingsFile},
    {VQEV_START_UP, &CVQEventCheck::StartUp},
    {VQEV_TEMPLATES_PANEL, &CVQEventCheck::TemplatesPanel},
    {VQEV_TEMPLATES_DIALOG, &CVQEventCheck::TemplatesDialog},
    {VQEV_TEMPLATES_FOLDER, &CVQEventCheck::TemplatesFolder},
    {VQEV_OVERWRITE_FILE, &CVQEventCheck::OverwriteFile},
    {VQEV_FILE_FILTERS, &CVQEventCheck::FileFilters},
    {VQEV_OPEN_OTHER_FORMAT, &CVQEventCheck::OpenOtherFormat},
    {VQEV_OPEN_FLAGS, &CVQEventCheck::OpenFlags},
    {VQEV_COPY_PASTE_FORMATS, &CVQEventCheck::CopyPasteFormats},
    {VQEV_PRINT_OR_COPY, &CVQEventCheck::PrintOrCopy},
    {VQEV_RUN_METHOD, &CVQEventCheck::RunMethod},
    {VQEV_RECORD_METHOD, &CVQEventCheck::RecordMethod},
    {VQEV_FRAME_MENU_COMMAND, &CVQEventCheck::FrameMenuCommand},
    {VQEV_RUN_SCRIPT, &CVQEventCheck::RunScript},
    {VQEV_FILE_DIALOG, &CVQEventCheck::FileDialog},
    {VQEV_FILE_CHOSEN, &CVQEventCheck::PathChosen},
    {VQEV_FOLDER_CHOSEN, &CVQEventCheck::PathChosen},
    {VQEV_FILE_DROPPED, &CVQEventCheck::FileFromOutside},
    {VQEV_START_FILE, &CVQEventCheck::FileFromOutside},
    {VQEV_WINDOW_STYLE, &CVQEventCheck::WindowStyle},
    {VQEV_AUDIT_WITH_REASON, &CVQEventCheck::AuditWithReason},
    {VQEV_AUDIT, &CVQEventCheck::Audit},
    {VQEV_HEADER_FIELD_COUNT, &CVQEventCheck::HeaderFieldCount},
    {VQEV_REPORT_AREA, &CVQEventCheck::ReportArea},
    {VQEV_REPORT_TEMPLATE, &CVQEventCheck::ReportTemplate},
    {VQEV_REPORT_STAMP, &CVQEventCheck::ReportStamp},
    {VQEV_FOLDER_DIALOG, &CVQEventCheck::FolderDialog},
    {VQEV_CHECK_PATH, &CVQEventCheck::CheckPath},
    {VQEV_BATCH_EXPORT, &CVQEventCheck::BatchExport},
    {VQEV_WORKSPACE_FILE, &CVQEventCheck::WorkspaceFile},
    {VQEV_SIGN_ON_SAVE, &CVQEventCheck::SignOnSave},
    {VQEV_SAVE_DIALOG, &CVQEventCheck::SaveDialog},
    {VQEV_MAIN_WINDOW, &CVQEventCheck::MainWindow},
    {VQEV_SCRIPTING, &CVQEventCheck::Scripting},
    {VQEV_BACKUP_OPTIONS, &CVQEventCheck::BackupOptions},
    {VQEV_MEASUREMENT, &CVQEventCheck::Measurement},
    {VQEV_ACQUISITION_STOPPED, &CVQEventCheck::AcquisitionStopped},
    {VQEV_PRINT_MODE, &CVQEventCheck::PrintMode},
};

}  // namespace

int32_t CVQManager::OnOperationEvent(int32_t kind, int32_t i2, void* p1, void* p2, void* p3,
                                     void* p4, CVQStatus* ctx) {
    // Every check needs the context, so without one no policy is applied and the caller's
    // variables stay unchanged.
    if (!ctx) return 0;
    for (const VQEventEntry& entry : kEventChecks) {
        if (entry.kind != kind) continue;
        const CVQVar settings = Settings(ctx);
        // The words are read anew for each event, so a changed setting takes effect at the next
        // one. Masking the level with 3 keeps the index within 0 to 3.
        CVQEventCheck check{*this,
                            kind,
                            i2,
                            p1,
                            p2,
                            p3,
                            p4,
                            ctx,
                            settings,
                            settings["Options"][0][0],
                            settings["Options"][m_nProgramLevel & 3][1],
                            (static_cast<int32_t>(settings["PrintMode"]) & 1) != 0,
                            Locals(ctx)["TemplateMode"]};
        return (check.*entry.check)();
    }
    return 0;
}
