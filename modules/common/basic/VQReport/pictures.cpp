// Report templates from the program's INTERFACE\REPORT folder, the logo and
// picture frames, and pictures faded to light grey for grey-scale reports.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "sdk/vq_general_call.h"

namespace ui = kestrola::ui;

// Asks the root to fill a fixed buffer with the program's folder. Without a root the zeroed buffer
// comes back as an empty string, so the paths that callers build from it become relative.
std::u16string ProgramFolder(CVQStatus* ctx) {
    char16_t folder[1024] = {};
    if (IVQRoot* root = ReportRoot())
        root->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    return folder;
}

// Builds the template's path from the folder, the subfolder and the name, then loads it over the
// report. A missing or unreadable template leaves the report untouched and is not announced. With
// the name "Plan" and nothing changed by an observer, the path ends in INTERFACE\REPORT\Plan.ini.
void ApplyReportTemplate(CVQStatus* ctx, const char* name, int32_t reportKey) {
    const std::u16string folder = ProgramFolder(ctx) + u"INTERFACE\\REPORT\\";
    char16_t subFolder[260] = {};
    // The observer sees the name followed by the report key and may replace it.
    struct {
        char text[260];
        int32_t key;
    } templateName{};
    // A null name becomes an empty one, and a name over 259 characters is cut to fit the event's
    // structure.
    std::snprintf(templateName.text, sizeof templateName.text, "%s", name ? name : "");
    templateName.key = reportKey;
    char16_t folderText[1024] = {};
    // At most 1023 characters are copied, so the last zero of the buffer stays as terminator.
    std::copy_n(folder.c_str(), std::min<size_t>(folder.size(), 1023), folderText);
    if (IVQRoot* root = ReportRoot())
        VQSendEvent(root, VQEV_REPORT_TEMPLATE, 0, subFolder, &templateName, folderText, nullptr,
                    ctx);
    // Read only after the event, so that an observer's changes count. No separator is put between
    // the parts: a subfolder has to end with its own backslash.
    const std::u16string path = std::u16string(folderText) + subFolder +
                                kestrola::os::cp1252ToUtf16(templateName.text) + u".ini";
    std::error_code error;
    if (!std::filesystem::is_regular_file(kestrola::os::mapPath(path), error)) return;
    if (LoadSaveReport(0, reportKey, path, ctx) != 0) return;
    const CVQVar report = ReportPath(ctx, reportKey);
    // The load has just replaced the whole report, so these entries are set afterwards. "File" is
    // what the load and save dialog offers first, and it should not point at the template.
    report["File"].Remove(1);
    report["Title"] = templateName.text;
    report["State"] |= 1;
}

namespace {

// Draws bitmap into (x, y, w, h) of dc, faded when asked.
void DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t w, int32_t h, bool faded) {
    if (faded) {
        DrawFadedImage(bitmap, dc, x, y, w, h);
        return;
    }
    SIZE size{};
    ui::GetBitmapSize(bitmap, &size);
    // The bitmap has to be selected into a memory context to be copied from. The previous object
    // goes back before that context is deleted, which leaves the caller free to delete the bitmap.
    const HDC source = ui::CreateCompatibleDC(0);
    const HGDIOBJ previous = ui::SelectObject(source, bitmap);
    ui::StretchBlt(dc, x, y, w, h, source, 0, 0, size.cx, size.cy, SRCCOPY);
    ui::SelectObject(source, previous);
    ui::DeleteDC(source);
}

// Returns 0 for an empty path. The caller owns the bitmap and has to delete it.
HBITMAP LoadPicture(const std::u16string& path, bool keepAlpha) {
    if (path.empty()) return 0;
    return ui::LoadBitmapFile(kestrola::os::mapPath(path).string(), keepAlpha);
}

}  // namespace

// A faded picture keeps its transparency: what lies under its clear pixels
// stays visible.
void DrawFadedImage(HBITMAP image, HDC dc, int32_t x, int32_t y, int32_t w, int32_t h) {
    SIZE size{};
    ui::GetBitmapSize(image, &size);
    // Every channel := 0.15 R + 0.3 G + 0.05 B + 0.5; alpha is kept.
    static constexpr float kFade[12] = {0.15f, 0.3f, 0.05f, 0.5f, 0.15f, 0.3f,
                                        0.05f, 0.5f, 0.15f, 0.3f, 0.05f, 0.5f};
    // A zero width or height means the picture's own size, centred on the given point: with a 200
    // wide picture, x = 500 and w = 0 give w = 200 and x = 400.
    if (w == 0) w = size.cx, x -= w / 2;
    if (h == 0) h = size.cy, y -= h / 2;
    const RECT to{x, y, x + w, y + h};
    const RECT from{0, 0, std::max<int32_t>(size.cx, 1), std::max<int32_t>(size.cy, 1)};
    // With channels running from 0 to 1, black becomes 0.5 and white 0.15 + 0.3 + 0.05 + 0.5 = 1,
    // so the result stays in the light half.
    ui::DrawBitmapMatrix(dc, &to, image, &from, kFade);
}

// Stretches the picture over the rectangle without keeping its proportions, unlike
// DrawPictureFile. A file that cannot be loaded draws nothing.
void DrawFadedPictureFile(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc,
                          const char16_t* file) {
    const HBITMAP bitmap = LoadPicture(file ? file : u"", true);
    if (!bitmap) return;
    DrawFadedImage(bitmap, dc, left, top, right - left, bottom - top);
    ui::DeleteObject(bitmap);
}

// Fits the picture centred into the rectangle with its proportions kept. A null path stands for
// the program's logo, which has a bitmap of its own for grey reports and is therefore not faded.
int32_t DrawPictureFile(HDC target, RECT rect, const char16_t* path, CVQStatus* ctx) {
    // Half sizes, since the fit works outwards from the centre. A side of 5 gives 2 and is refused
    // as too small; 6 gives 3 and is drawn.
    const int32_t hw = std::abs(rect.right - rect.left) / 2;
    const int32_t hh = std::abs(rect.bottom - rect.top) / 2;
    if (hw <= 2 || hh <= 2) return E_FAIL;
    const bool grey = (ModuleParams(ctx)["Mode"].Get(0) & 1) != 0;
    std::u16string file;
    bool faded = false;
    if (!path) {
        file = ProgramFolder(ctx) + (grey ? u"BITMAPS\\logom.bmp" : u"BITMAPS\\logo.bmp");
    } else {
        file = path;
        faded = grey;
    }
    const HBITMAP bitmap = LoadPicture(file, faded);
    if (!bitmap) return E_FAIL;
    SIZE size{};
    ui::GetBitmapSize(bitmap, &size);
    const double W = std::max<int32_t>(size.cx, 1), H = std::max<int32_t>(size.cy, 1);
    // The side that is relatively longer fills the rectangle and the other shrinks. A 400 x 100
    // picture in a 200 x 200 rectangle compares 4 with 1, so the width stays 200 and n = 100 *
    // 0.25 = 25 makes the height 50.
    if (W / hw > H / hh) {
        const int32_t cy = (rect.top + rect.bottom) / 2;
        const double n = hw * std::abs(H / W);
        rect.top = static_cast<int32_t>(cy - n);
        rect.bottom = static_cast<int32_t>(cy + n);
    } else {
        const int32_t cx = (rect.left + rect.right) / 2;
        const double n = hh * std::abs(W / H);
        rect.left = static_cast<int32_t>(cx - n);
        rect.right = static_cast<int32_t>(cx + n);
    }
    // A faded picture lies on a white ground of its fitted size, as it comes
    // out of a white memory page.
    if (faded) {
        const HBRUSH white = ui::CreateSolidBrush(0xFFFFFF);
        ui::FillRect(target, &rect, white);
        ui::DeleteObject(white);
    }
    DrawBitmap(target, bitmap, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               faded);
    ui::DeleteObject(bitmap);
    return 0;
}
