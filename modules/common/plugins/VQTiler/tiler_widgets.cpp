// Input event 8 of VQTiler: the texts the widget system announces per widget,
// the click log sent to "VQTrace", and the Ctrl+W export of every widget as a
// picture and an HTML line into the "Widgets" folder of the user's data folder.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "sdk/vq_par.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widget_table.h"
#include "tiler.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

// Highest index StoreWidgetText writes to, so the text list holds at most 7001 entries.
constexpr int32_t kMaxTextIndex = 7000;
constexpr int32_t kMaxWindowText = 255;
constexpr size_t kMaxInfoLine = 255;
constexpr int32_t kMaxInfoLines = 10000;
// Limits the walk up the parents in ContainerOf, so that a table whose parents form a ring still
// ends it.
constexpr int32_t kMaxClimb = 256;
constexpr uint32_t kPaneFrame = VQWF_COMPACT;  // a frame of that flag is no container

// Indexed by the kind's number: the order must follow the VQW_KIND values, and a new kind needs
// its name at the matching position.
constexpr const char* kWidgetKindNames[VQW_KIND_LAST + 1] = {
    "NULL",      "AA",      "VV",          "MAIN",      "BUTTON",    "STATIC", "ROWCOL", "FRAME",
    "EDIT",      "CHECK",   "RADIO",       "RADIOIM",   "TOGGLE",    "AREA",   "COMBO",  "SPINNER",
    "SLIDER",    "TAB",     "CLOSER",      "POPUP",     "MENU",      "HEAD",   "IMAGE",  "RING",
    "PROGRESS",  "SCROLL",  "PANES",       "CONTAINER", "ITEM",      "COLOR",  "DIALOG", "SYSLINK",
    "SEPARATOR", "OVERLAY", "AVI",         "LIST",      "COMBOEDIT", "SHOW",   "HTML",   "ITEMC",
    "ITEMR",     "SUPER",   "SMALLWINDOW", "WHITE",     "HIDER"};

// A kind outside the table gives an empty string, so a record with an unknown kind can still be
// logged and exported.
const char* KindName(int32_t kind) {
    return kind >= 0 && kind <= VQW_KIND_LAST ? kWidgetKindNames[kind] : "";
}

std::u16string WindowText(HWND window) {
    std::u16string text = ui::GetWindowTextString(window);
    if (text.size() > static_cast<size_t>(kMaxWindowText)) text.resize(kMaxWindowText);
    return text;
}

// The control identifier ties the parts together: it names the picture file, selects the line of
// info.csv and is the key of the "UserInfo" entry in the click log.
uint32_t ControlId(HWND window) {
    return static_cast<uint32_t>(ui::GetWindowLongPtrW(window, GWL_ID));
}

// Kinds that only arrange others: they get neither a picture nor a line.
bool IsArrangingKind(int32_t kind) {
    switch (kind) {
        case VQW_KIND_LABEL:
        case VQW_KIND_GRID:
        case VQW_KIND_FRAME:
        case VQW_KIND_AREA:
        case VQW_KIND_TAB:
        case VQW_KIND_SCROLL:
        case VQW_KIND_SEPARATOR:
            return true;
        default:
            return false;
    }
}

// Shared edges count as inside, so a widget that fills its container exactly passes.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Trimmed(std::string text) {
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // A first non-blank character exists at this point, so the search from the end finds one too.
    // The tail goes first, which leaves the index in first valid: for " ab \n" first is 1, the cut
    // is at 3 and the result is "ab".
    text.erase(text.find_last_not_of(space) + 1);
    return text.substr(first);
}

void SkipRestOfLine(FILE* in) {
    int c = 0;
    do c = std::fgetc(in);
    while (c != EOF && c != '\n');
}

// The lines of info.csv: a control identifier, a comma, the widget's information.
std::vector<std::pair<uint32_t, std::string>> ReadInfo(const std::filesystem::path& file) {
    std::vector<std::pair<uint32_t, std::string>> info;
    // Without the file the list is empty and the export goes on; every widget then counts as one
    // without a note.
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in) return info;
    // One place more than the limit, for the terminating zero that fgets writes.
    char line[kMaxInfoLine + 1];
    while (info.size() < static_cast<size_t>(kMaxInfoLines) && std::fgets(line, sizeof line, in)) {
        // Only the first 255 characters of a line count: the rest of a
        // longer one is no line of its own.
        if (!std::strchr(line, '\n')) SkipRestOfLine(in);
        // "1203,Start, left\n" gives 1203 and "Start, left\n": only the first comma separates, and
        // the blanks are trimmed by the reader of the list. A line without a leading number gets
        // 0, an identifier that ExportWidgets skips, so it matches no widget.
        unsigned id = 0;
        if (std::sscanf(line, "%u", &id) != 1) id = 0;
        const char* comma = std::strchr(line, ',');
        info.emplace_back(id, comma ? std::string(comma + 1) : std::string());
    }
    std::fclose(in);
    return info;
}

// Texts go into attribute values: the characters that would end or open markup are escaped.
std::string Escaped(const std::string& text) {
    return kestrola::os::escapeMarkup(text);
}

// The widget whose window frames the picture of widget i: the nearest
// pop-up, menu, dialog or floating window above it, else the outermost frame
// that is not a pane frame, else its parent.
int32_t ContainerOf(const void* table, int32_t count, int32_t i) {
    // The climb starts at the parent, so a widget is not its own container even if it is a dialog.
    // It stops at index 0 or at an index outside the table, without looking at that record.
    const int32_t parent = VQReadWidgetRecord(table, count, i).m_nParent;
    int32_t candidate = -1;
    int32_t at = parent;
    for (int32_t step = 0; step < kMaxClimb && at > 0 && at < count; ++step) {
        const CVQWidgetRecordView record = VQReadWidgetRecord(table, count, at);
        switch (record.m_nKind) {
            case VQW_KIND_COMMAND_POPUP:
            case VQW_KIND_CONTEXT_POPUP:
            case VQW_KIND_DIALOG:
            case VQW_KIND_FLOATING:
                return at;
            case VQW_KIND_FRAME:
                // Each further frame replaces the one before, so the outermost wins: with frames
                // at 9, 5 and 2 on the way up, 2 is left unless a pop-up, menu, dialog or floating
                // window is met first.
                if (!(record.m_nFlags & kPaneFrame)) candidate = at;
                break;
            default:
                break;
        }
        at = record.m_nParent;
    }
    return candidate >= 0 ? candidate : parent;
}

// Widget pictures of one export: each container window is grabbed once.
class CVQWidgetPictures {
public:
    ~CVQWidgetPictures() {
        // The grabs are shared by the widgets of one container, so they are freed only when the
        // whole export is over.
        for (const auto& [window, bitmap] : m_Grabs)
            if (bitmap) ui::DeleteObject(bitmap);
    }

    // The container's picture with the widget's own rectangle tinted, saved as JPEG.
    bool Save(HWND container, const RECT& frame, const RECT& widget, int32_t width, int32_t height,
              const std::filesystem::path& file) {
        // The picture is a fresh bitmap for each widget; the grab is only copied from, so one
        // widget's tint does not show up in the next one's picture.
        const HBITMAP grab = Grab(container);
        uint32_t* bits = nullptr;
        const HBITMAP picture = ui::CreateDIBSection32(width, height, &bits);
        if (!picture || !bits) return false;
        // White is what remains where the grab does not reach, or everywhere if the window could
        // not be captured.
        std::fill(bits, bits + static_cast<size_t>(width) * height, 0xFFFFFFFFu);
        if (grab) {
            const HDC target = ui::CreateCompatibleDC(0);
            const HDC source = ui::CreateCompatibleDC(0);
            const HGDIOBJ oldTarget = ui::SelectObject(target, picture);
            const HGDIOBJ oldSource = ui::SelectObject(source, grab);
            ui::BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
            // Both bitmaps leave their device contexts before these are deleted: the grab is
            // selected again for the next widget, and the picture is still to be tinted, saved and
            // deleted.
            ui::SelectObject(source, oldSource);
            ui::SelectObject(target, oldTarget);
            ui::DeleteDC(source);
            ui::DeleteDC(target);
        }
        // Pixel (k, j) stands for the screen point (frame.left + k, frame.top + j), with row 0
        // taken as the top one. Both rectangles are in screen coordinates, so only their
        // difference matters here.
        for (int32_t j = 0; j < height; ++j) {
            const int32_t y = frame.top + j;
            if (y < widget.top || y >= widget.bottom) continue;
            uint32_t* row = bits + static_cast<size_t>(j) * width;
            // The bounds are cut to the picture, since its width is rounded down and the widget
            // may reach a few pixels past it.
            for (int32_t k = std::max(0, widget.left - frame.left);
                 k < std::min(width, widget.right - frame.left); ++k) {
                const uint32_t red = (row[k] >> 16) & 0xFF, green = (row[k] >> 8) & 0xFF,
                               blue = row[k] & 0xFF;
                // Red is dropped, green takes the stronger of red and blue, and blue takes the old
                // green. White becomes 0xFF00FFFF, and red 0x80, green 0x40, blue 0x20 become
                // 0xFF008040, so light and dark stay apart under the tint.
                row[k] = 0xFF000000u | (std::max(red, blue) << 8) | green;
            }
        }
        const bool saved = ui::SaveBitmapFile(picture, file.string(), "JPG");
        ui::DeleteObject(picture);
        return saved;
    }

private:
    HBITMAP Grab(HWND window) {
        // A failed capture is kept as a null entry as well, so it is not tried again for every
        // widget of that window.
        auto found = m_Grabs.find(window);
        if (found == m_Grabs.end())
            found = m_Grabs.emplace(window, ui::CaptureWindow(window)).first;
        return found->second;
    }

    // Owns the bitmaps; Save borrows them.
    std::map<HWND, HBITMAP> m_Grabs;
};

}  // namespace

std::filesystem::path VQWidgetExportFolder() {
    return os::userDataFolder() / "Widgets";
}

void CVQManager::HandleWidgetEvent(int32_t n, const MSG* message, const void* table, void* p3,
                                   CVQStatus* ctx) {
    // The meaning of p3 depends on the table: without one it is the widget's text, with one it
    // points to the number of records.
    if (!table) {
        StoreWidgetText(n, static_cast<const char16_t*>(p3));
        return;
    }
    const int32_t count = p3 ? *static_cast<const int32_t*>(p3) : 0;
    // The sign is tested before the message, so an export needs no message at all. Of the messages
    // on a widget only the press of the left button is logged.
    if (n < 0)
        ExportWidgets(table, count, ctx);
    else if (message && message->message == WM_LBUTTONDOWN)
        LogClick(n, *message, table, count, ctx);
}

void CVQManager::StoreWidgetText(int32_t n, const char16_t* text) {
    // The lock is shared with WidgetText, because growing the list moves the strings a reader
    // might be copying.
    std::lock_guard guard(m_TextLock);
    const auto index = static_cast<size_t>(std::clamp(n, 0, kMaxTextIndex));
    if (text) {
        // The list grows only as far as needed: index 12 in a list of 10 makes it 13 long, with
        // empty texts in between.
        if (m_WidgetTexts.size() <= index) m_WidgetTexts.resize(index + 1);
        m_WidgetTexts[index] = text;
    } else if (index < m_WidgetTexts.size()) {
        // A null text withdraws an earlier one; for an index that was never stored nothing is
        // added.
        m_WidgetTexts[index].clear();
    }
}

std::u16string CVQManager::WidgetText(int32_t n) const {
    std::lock_guard guard(m_TextLock);
    // Returns a copy made under the lock, so the caller can use it after another text has been
    // stored. An index without an entry gives an empty text.
    return n >= 0 && static_cast<size_t>(n) < m_WidgetTexts.size() ? m_WidgetTexts[n]
                                                                   : std::u16string();
}

void CVQManager::LogClick(int32_t n, const MSG& message, const void* table, int32_t count,
                          CVQStatus* ctx) {
    const CVQWidgetRecordView widget = VQReadWidgetRecord(table, count, n);
    // Without a window there is neither an identifier nor a text to log.
    if (!widget.m_hWnd) return;
    const uint32_t id = ControlId(widget.m_hWnd);
    // Stays empty when there are no configuration variables; the click is logged all the same.
    std::u16string info;
    if (ctx && ctx->m_pConfigVars)
        info = (*ctx->m_pConfigVars)["Setup"]["UserInfo"][static_cast<int32_t>(id)]
                   .GetWString()
                   .c_str();
    // The texts are kept in named locals because the entry below holds pointers to their
    // characters, which have to remain valid until CallModule has returned.
    std::u16string tool = WidgetText(n);
    std::u16string operation = u"Log";
    std::u16string value = WindowText(widget.m_hWnd);
    std::u16string kind = os::utf8ToUtf16(KindName(widget.m_nKind));
    CVQParList entry("ID", static_cast<int32_t>(id),                         //
                     "Info", CVQPar::ByPointer(VQ_WTEXT, info.data()),       //
                     "TOOLTYPE", CVQPar::ByPointer(VQ_WTEXT, tool.data()),   //
                     "OPER", CVQPar::ByPointer(VQ_WTEXT, operation.data()),  //
                     "POSX", static_cast<int32_t>(message.pt.x),             //
                     "POSY", static_cast<int32_t>(message.pt.y),             //
                     "VALUE", CVQPar::ByPointer(VQ_WTEXT, value.data()),     //
                     "EntryType", CVQPar::ByPointer(VQ_WTEXT, kind.data()));
    TilerModule().Root()->CallModule("VQTrace", "Entry", &entry, ctx, 0);
}

void CVQManager::ExportWidgets(const void* table, int32_t count, CVQStatus*) {
    const std::filesystem::path folder = VQWidgetExportFolder();
    // The notes are read in full before the page is opened for writing, and each widget then
    // searches them in memory.
    const auto info = ReadInfo(folder / "info.csv");
    FILE* html = std::fopen((folder / "Widgets.html").c_str(), "w");
    // This is also the way out when the folder does not exist: nothing is captured or written.
    if (!html) return;
    const RECT work = ui::GetWorkArea();
    // Lives for the whole loop, so that widgets of the same container share one grab.
    CVQWidgetPictures pictures;
    for (int32_t i = 0; i < count; ++i) {
        const CVQWidgetRecordView widget = VQReadWidgetRecord(table, count, i);
        if (!widget.m_hWnd || IsArrangingKind(widget.m_nKind)) continue;
        const uint32_t id = ControlId(widget.m_hWnd);
        // Identifier 0 could neither name a picture of its own nor match a line of info.csv.
        if (id == 0) continue;
        // The identifier alone makes the name, so widgets with the same identifier share a file
        // and the last picture saved is the one that stays.
        const std::filesystem::path file = folder / (std::to_string(id) + ".jpg");
        RECT own{};
        ui::GetWindowRect(widget.m_hWnd, &own);
        bool pictured = false;
        if (ui::IsWindowVisible(widget.m_hWnd)) {
            const HWND container =
                VQReadWidgetRecord(table, count, ContainerOf(table, count, i)).m_hWnd;
            // Starts out empty, so that a container without a window gives width and height 0
            // below.
            RECT frame{};
            // A picture is taken only if the widget lies wholly in its container and the container
            // wholly in the work area; a window partly off the screen gets none.
            const bool ok = container && ui::GetWindowRect(container, &frame) &&
                            Inside(own, frame) && Inside(frame, work);
            // Rounds the width down to a multiple of four: 803 becomes 800, and anything under 4
            // becomes 0 and is refused below.
            const int32_t width = (frame.right - frame.left) & ~3;
            const int32_t height = frame.bottom - frame.top;
            if (ok && width > 3 && height > 0)
                pictured = pictures.Save(container, frame, own, width, height, file);
        }
        std::error_code error;
        // A hidden or refused widget is still listed if an earlier export left its picture in the
        // folder. Without any picture it gets no line.
        if (!pictured && !std::filesystem::exists(file, error)) continue;
        // The window's own text comes first, then the declared one: "Start|Starts the motor". The
        // bar is there even if one side is empty.
        std::string text =
            os::utf16ToUtf8(WindowText(widget.m_hWnd)) + "|" + os::utf16ToUtf8(WidgetText(i));
        std::string note;
        // The first line with the identifier decides; later duplicates are not looked at.
        for (const auto& [lineId, lineText] : info)
            if (lineId == id) {
                note = Trimmed(lineText);
                break;
            }
        // A widget without a note gets a coloured paragraph, which makes the gaps in info.csv
        // visible on the page. The note and the text come from outside and are escaped; the kind's
        // name comes from the fixed table.
        std::fprintf(html,
                     "%sID=\"%u\" Info=\"%s\" Text=\"%s\" Type=\"%s\" <img src=\"%u.jpg\"></p>\n",
                     note.empty() ? "<p style=\"color: #AA5566\">" : "<p>", id,
                     Escaped(note).c_str(), Escaped(text).c_str(), KindName(widget.m_nKind), id);
    }
    std::fclose(html);
}
