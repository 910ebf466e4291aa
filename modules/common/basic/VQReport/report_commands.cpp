// The report panel's commands: fonts and borders back to default, frames
// added, removed and stepped through, pages inserted and removed, the report
// reset, loaded and saved; the paper and picture dialogs.

#include <filesystem>
#include <string>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/printer.h"
#include "sdk/name_key.h"
#include "sdk/vq_kept_file.h"

namespace ui = kestrola::ui;

namespace {

// Writes the sub-tree into the ini file; a file that cannot be written is
// told, with its name and why.
int32_t WriteReportFile(const CVQVar& node, const std::u16string& file, CVQStatus* ctx) {
    const int32_t code = node.m_pTree->TreeCall(&node, VQT_WRITE_INI,
                                                const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
    VQTellSaveFailure(ReportRoot(), ctx, file, code);
    // Any success code becomes 0, because callers compare the result with 0.
    return SUCCEEDED(code) ? 0 : E_FAIL;
}

// Without a root nobody can be asked, which counts as a refusal: the report is kept.
bool Confirmed(CVQStatus* ctx) {
    IVQRoot* root = ReportRoot();
    return root && root->ShowMessage("Report will be replaced.", ctx, nullptr, MB_OKCANCEL, 0, 0, 0,
                                     0) == IDOK;
}

// The folder of a path with its closing separator, and the file name without extension.
void SplitPath(const std::u16string& path, std::u16string* folder, std::u16string* stem) {
    // Splits at the last separator of either kind: "C:\Plans\Hall.v2.ini" gives "C:\Plans\" and
    // "Hall.v2". A bare file name gives an empty folder.
    const size_t slash = path.find_last_of(u"\\/");
    *folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // The dot is looked for in the name alone, so a dot in a folder's name cannot cut the path.
    const size_t dot = name.find_last_of(u'.');
    *stem = dot == std::u16string::npos ? name : name.substr(0, dot);
}

// Loading asks for confirmation before the file dialog opens, while saving leaves the question to
// the dialog's overwrite prompt. Cancelling either one changes nothing in the report.
void LoadOrSave(int32_t save, int32_t key, CVQStatus* ctx) {
    if (!save && !Confirmed(ctx)) return;
    const CVQVar report = ReportPath(ctx, key);
    ui::FileDialogRequest request;
    request.save = save != 0;
    request.overwritePrompt = save != 0;
    request.filter = u"Reports (*.ini)|*.ini||";
    request.defaultExtension = u"ini";
    request.initialFile = report["File"].GetWString().c_str();
    // "Path" holds the last folder used and is shared with the picture dialog in Properties, so
    // each dialog opens where the other one ended.
    Reporter().m_PictureFolder = ModuleLocals(ctx)["Path"].GetWString().c_str();
    request.initialFolder = Reporter().m_PictureFolder;
    const std::optional<std::u16string> chosen = ui::RunFileDialog(request);
    if (!chosen) return;
    std::u16string folder, stem;
    SplitPath(*chosen, &folder, &stem);
    // Stored before the file is tried, so the folder is remembered even if loading or saving
    // fails.
    ModuleLocals(ctx)["Path"] = folder.c_str();
    // A file that holds no report leaves the report as it was, and the user
    // learns which file was not opened (a failed save has told already).
    if (LoadSaveReport(save, key, *chosen, ctx) != 0) {
        if (!save) {
            // This check only chooses the wording of the message; the error code keeps it from
            // throwing on an unreachable path.
            std::error_code error;
            const bool there =
                std::filesystem::is_regular_file(kestrola::os::mapPath(*chosen), error);
            const std::u16string text =
                u"Cannot open <" + *chosen +
                (there ? u">: it holds no report." : u">: it cannot be read.");
            if (IVQRoot* root = ReportRoot())
                root->ShowMessage(text.c_str(), ctx, nullptr, MB_OK, 0, 0, VQB_WIDE, 0);
        }
        return;
    }
    // Set after the transfer, because a load overwrites the whole report, including these two
    // entries.
    report["File"] = chosen->c_str();
    report["Title"] = stem.c_str();
}

// Moves the selection by the spinner's step to a frame on the shown page. Indexes 0 and 1 are the
// header and footer, which stepping passes over. With five frames, a step of 1 from index 4 gives
// 5 and wraps to 2; a step of -1 from index 2 gives 1 and wraps to 4.
void Activate(const CVQVar& report, int32_t key, CVQStatus* ctx) {
    const CVQVar move = ModuleParams(ctx)["Temp"]["Move"];
    const int32_t m = move;
    const int32_t n = report["Frames"].GetSize();
    const int32_t page = GetShownPage(key, ctx, nullptr);
    if (n > 0) {
        // "Active" may be -1 or point past a list that has shrunk, so it is brought into range
        // before stepping.
        int32_t a = std::clamp(report["Active"].Get(-1), 0, n - 1);
        // At most n steps are tried, which ends the search when no frame lies on the shown page.
        for (int32_t t = 0; t < n; ++t) {
            // A step written by a script may be any integer: add it wide.
            const int64_t next = int64_t{a} + m;
            if (next <= 1)
                a = n - 1;
            else if (next >= n)
                a = 2;
            else
                a = static_cast<int32_t>(next);
            if (static_cast<int32_t>(report["Frames"][a]["Page"]) == page) break;
        }
        report["Active"] = a;
    }
    // The step is used up; left in place, it would count again at the next command.
    move = 0;
}

// Renumbers the frames around the shown page. With page 1 of 0 to 2 shown, inserting before moves
// frames of pages 1 and 2 to 2 and 3; inserting after moves only those of page 2 to 3; removing
// deletes the frames of page 1 and moves those of page 2 to 1. Oper holds the drawing lock during
// this.
void ChangePages(const CVQVar& report, int32_t key, int32_t how, CVQStatus* ctx) {
    const CVQVar frames = report["Frames"];
    int32_t count = 1;
    const int32_t page = GetShownPage(key, ctx, &count);
    // Only insert before, insert after and remove are page commands.
    if (how < 0 || how > 2) return;
    // Keeps the page count between 1 and kMaxPages. The check stands before the loop so that a
    // refused command has not moved any frame.
    if ((how != 2 && count >= kMaxPages) || (how == 2 && count <= 1)) return;
    // The size is read anew on each pass and the index advances only past frames that stay: after
    // a removal the next frame has taken the same index.
    for (int32_t i = 0; i < frames.GetSize();) {
        const CVQVar frame = frames[i];
        const int32_t type = frame["Type"];
        const int32_t q = frame["Page"];
        // Headers and footers are not tied to the page being changed, so they are neither moved
        // nor removed with it.
        if (type == VQI_FRAME_HEADER || type == VQI_FRAME_FOOTER || q < page) {
            ++i;
            continue;
        }
        if (how == 0) {
            frame["Page"] = q + 1;
        } else if (how == 1) {
            if (q > page) frame["Page"] = q + 1;
        } else if (q == page) {
            frame.Remove(1);
            continue;
        } else {
            frame["Page"] = q - 1;
        }
        ++i;
    }
    report["SizePage"] = how == 2 ? count - 1 : count + 1;
    // After an insertion behind the shown page, the new page becomes the shown one. For an
    // insertion before it the number can stay, as it now names the new empty page.
    if (how == 1) report["ActPage"] += 1;
    GetShownPage(key, ctx, nullptr);
}

}  // namespace

// Moves a report to or from a file by way of the scratch node "Temp/File", and returns 0 or
// E_FAIL. It asks nothing, so confirmation is up to the caller; ApplyReportTemplate loads through
// it without any.
int32_t LoadSaveReport(int32_t save, int32_t reportKey, const std::u16string& file,
                       CVQStatus* ctx) {
    const CVQVar report = ReportPath(ctx, reportKey);
    const CVQVar transfer = ModuleParams(ctx)["Temp"]["File"];
    char16_t* name = const_cast<char16_t*>(file.c_str());
    int32_t result = 0;
    if (save) {
        transfer.CopyFrom(report);
        result = WriteReportFile(transfer, file, ctx);
    } else {
        // Leftovers in the scratch node would pass the size test below as data read from the file.
        transfer.Remove(1);
        transfer.Call(0, nullptr, 0, VQT_READ_INI, name);
        // Nothing read (a missing or foreign file) must not wipe the report.
        if (transfer.GetSize() > 0) {
            // The lock covers just the copy: the drawing thread does not wait for the file to be
            // read, nor does it meet a half-replaced report.
            CVQLock lock(&Reporter().m_DrawLock);
            report.CopyFrom(transfer);
        } else {
            result = E_FAIL;
        }
    }
    // The scratch copy is dropped on success and failure alike.
    transfer.Remove(1);
    return result;
}

// Runs one panel command on the current report. The meaning of p2 depends on p1: a frame index, a
// frame type, a save flag or a page command. The result is 0 even when a command fails or is
// declined.
int32_t CVQReporter::Oper(void*, int32_t p1, int32_t p2, CVQStatus* ctx) {
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    const CVQVar frames = report["Frames"];
    // The drawing thread walks the frames under the drawing lock. Edits of the
    // list wait for its pass to end: a pass that counted a removed frame would
    // otherwise write it back as an empty one.
    const bool editsFrames = p1 == VQI_REPORT_INIT_FONT || p1 == VQI_REPORT_INIT_FRAME ||
                             p1 == VQI_REPORT_ADD || p1 == VQI_REPORT_REMOVE ||
                             p1 == VQI_REPORT_PAGE;
    // Loading and resetting are not in the list because they take this lock themselves, after
    // their dialogs have closed. Taking it here would stop drawing for as long as a dialog is
    // open.
    CVQLock drawing(editsFrames ? &Reporter().m_DrawLock : nullptr);
    switch (p1) {
        case VQI_REPORT_INIT_FONT:
            // Dropping the sub-tree, rather than writing values, lets the default font apply
            // again.
            frames[p2]["Font"].Remove(1);
            break;
        case VQI_REPORT_INIT_FRAME:
            frames[p2]["FrameColor"].Remove(1);
            break;
        case VQI_REPORT_ADD:
            if (p2 == VQI_FRAME_HEADER || p2 == VQI_FRAME_FOOTER) {
                // The header and footer are not appended: they keep their places at 0 and 1, and a
                // bit in "Skip", numbered by type, hides them. Adding one clears its bit, and
                // removing it sets the bit again.
                report["Skip"] &= ~(1 << p2);
                report["Active"] = p2 == VQI_FRAME_HEADER ? 0 : 1;
            } else {
                // The current size is the first free index, so writing there appends the frame.
                const int32_t i = frames.GetSize();
                const CVQVar frame = frames[i];
                frame["Type"] = p2;
                frame["X1"] = 0.25;
                frame["Y1"] = 0.25;
                frame["X2"] = 0.75;
                frame["Y2"] = 0.75;
                frame["Page"] = GetShownPage(key, ctx, nullptr);
                report["Active"] = i;
            }
            break;
        case VQI_REPORT_REMOVE: {
            // -1 (nothing selected) or an index past the list removes nothing.
            if (p2 >= 0 && p2 < frames.GetSize()) {
                const int32_t type = frames[p2]["Type"];
                if (type == VQI_FRAME_HEADER || type == VQI_FRAME_FOOTER)
                    report["Skip"] |= 1 << type;
                else
                    frames[p2].Remove(1);
            }
            // The frames behind a removed one change their index, so the old selection could name
            // another frame.
            report["Active"] = -1;
            break;
        }
        case VQI_REPORT_LOAD_SAVE:
            LoadOrSave(p2, key, ctx);
            break;
        case VQI_REPORT_ACTIVATE:
            Activate(report, key, ctx);
            break;
        case VQI_REPORT_PAGE:
            ChangePages(report, key, p2, ctx);
            break;
        case VQI_REPORT_DEFAULT:
            if (Confirmed(ctx)) {
                // Taken only after the user has agreed, for the same reason as above.
                CVQLock lock(&Reporter().m_DrawLock);
                report.Remove(1);
            }
            break;
        default:
            break;
    }
    return 0;
}

// Prints the report by itself, not as part of a series: offset and full are 0, so sheet numbers
// start from 0 and the totals cover its own pages. A nonzero p2 shows the printer dialog.
int32_t CVQReporter::OperPrint(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return PrintReport(ctx, static_cast<CVQReporter*>(object), p1, p2, 0, 0);
}

// The first call obtains the default paper, which fills in whatever the report has not stored. The
// second shows the dialog with the merged values; if it is cancelled, the report keeps its paper
// and E_FAIL is returned.
int32_t CVQReporter::Format(void*, int32_t, int32_t, CVQStatus* ctx) {
    ui::PaperSetup defaults;
    ui::PageSetupDialog(defaults, true);
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    ui::PaperSetup setup;
    setup.widthMils = report["X"].Get(defaults.widthMils);
    setup.heightMils = report["Y"].Get(defaults.heightMils);
    setup.paperCode = report["PaperSize"].Get(defaults.paperCode);
    if (!ui::PageSetupDialog(setup, false)) return E_FAIL;
    report["X"] = setup.widthMils;
    report["Y"] = setup.heightMils;
    report["PaperSize"] = setup.paperCode;
    return 0;
}

// Lets the user choose the picture of the selected frame. Other frame types have no dialog here
// and return 0, as does a cancelled choice.
int32_t CVQReporter::Properties(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto* self = static_cast<CVQReporter*>(object);
    const int32_t key = GetReportKey(ctx);
    const CVQVar report = ReportPath(ctx, key);
    const CVQVar frame = report["Frames"][report["Active"].Get(-1)];
    if (static_cast<int32_t>(frame["Type"]) != VQI_FRAME_IMAGE) return 0;
    ui::FileDialogRequest request;
    request.filter = u"Images (*.bmp;*.jpg)|*.bmp;*.jpg||";
    request.initialFile = frame["Name"].GetWString().c_str();
    self->m_PictureFolder = ModuleLocals(ctx)["Path"].GetWString().c_str();
    // The folder buffer holds 259 characters; a longer stored folder is not used.
    if (self->m_PictureFolder.size() > 259) self->m_PictureFolder.clear();
    request.initialFolder = self->m_PictureFolder;
    const std::optional<std::u16string> chosen = ui::RunFileDialog(request);
    if (!chosen) return 0;
    frame["Name"] = chosen->c_str();
    std::u16string folder, stem;
    SplitPath(*chosen, &folder, &stem);
    // The new folder is kept in the member and in "Path", from which both file dialogs read it
    // next time.
    self->m_PictureFolder = folder;
    ModuleLocals(ctx)["Path"] = folder.c_str();
    return 0;
}
