// What a frame shows, by its type: graph areas through the painter, pictures,
// header, footer and text lines, the tables, and the particle module's table.

#include <cstdlib>
#include <utility>
#include <vector>

#include "modules/common/basic/VQReport/reporter.h"
#include "platform/ui/gdi.h"
#include "sdk/vq_par.h"

namespace ui = kestrola::ui;

// The bitmap is at least 1 by 1 even for an empty rectangle, while the white fill uses the sizes
// as given. The object selected before is kept, because it must go back into the DC before the
// bitmap can be deleted or handed on.
VQMemoryPage::VQMemoryPage(int32_t w, int32_t h) {
    dc = ui::CreateCompatibleDC(0);
    bitmap = ui::CreateDIBSection32(std::max(w, 1), std::max(h, 1), &bits);
    previous = ui::SelectObject(dc, bitmap);
    const RECT all{0, 0, w, h};
    const HBRUSH white = ui::CreateSolidBrush(0xFFFFFF);
    ui::FillRect(dc, &all, white);
    ui::DeleteObject(white);
}

// After Take both dc and bitmap are zero, so nothing is released twice.
VQMemoryPage::~VQMemoryPage() {
    if (dc) {
        ui::SelectObject(dc, previous);
        ui::DeleteDC(dc);
    }
    if (bitmap) ui::DeleteObject(bitmap);
}

// Hands the bitmap to the caller, who must delete it. It is deselected first because GDI lets a
// bitmap be selected into one DC at a time. The page cannot be drawn on afterwards.
HBITMAP VQMemoryPage::Take() {
    ui::SelectObject(dc, previous);
    ui::DeleteDC(dc);
    dc = 0;
    return std::exchange(bitmap, 0);
}

namespace {

// The names are the keys under "Areas" and stand in the order of the frame type constants:
// VQI_FRAME_SPECTRUM + 2 gives "SpIm". A new type in that range needs its name at the same
// position. Null means that the type has no area of its own.
const char* AreaKindOfType(int32_t type) {
    static const char* const kKinds[] = {"Spectrum", "Video",    "SpIm",      "Map",
                                         "Probe",    "Score",    "Distr",     "Band",
                                         "Open3D",   "MapVideo", "ExtraImage"};
    if (type < VQI_FRAME_SPECTRUM || type > VQI_FRAME_EXTRA_IMAGE) return nullptr;
    return kKinds[type - VQI_FRAME_SPECTRUM];
}

bool IsGraphType(int32_t type) {
    return type == VQI_FRAME_GRAPH || AreaKindOfType(type) != nullptr;
}

void DrawGraphFrame(const CVQVar& frame, int32_t type, HDC target, HDC reference, RECT rect,
                    int32_t flags, uint32_t paintFlags, double* hRatio, double* vRatio,
                    CVQStatus* ctx) {
    IVQRoot* root = ReportRoot();
    if (!root || !ctx || !ctx->m_pCurrVars) return;
    (void)frame;
    const CVQVar current = *ctx->m_pCurrVars;
    // A graph frame shows whichever area is active now; the other types name a fixed area.
    CVQVar area = type == VQI_FRAME_GRAPH ? current["Areas"][current["ActArea"].Get(-1)]
                                          : current["Areas"][AreaKindOfType(type)];
    const int32_t style = area["Style"];
    // Bit 0x200000 overrides the two drawing bits, so such an area counts neither as image nor as
    // plot.
    const bool cancelled = (style & 0x200000) != 0;
    const bool image = (style & 2) && !cancelled;
    const bool plotted = (style & 3) && !cancelled;
    if (paintFlags & 0x40) {
        const int32_t axisMode = current["Info"]["Areas"]["AxisMode"];
        const int32_t k = image ? 2 : ((style & 1) && !cancelled ? 1 : 0);
        // Up to axis mode 1 the flag comes from a table with three entries per mode: an image (k =
        // 2) in mode 1 reads entry 5. Above that the area's own style decides.
        const bool equal =
            axisMode <= 1
                ? (static_cast<int32_t>(current["Info"]["Areas"]["AxisStylem"][k + 3 * axisMode]) &
                   0x10000000) != 0
                : (style & 67108864) != 0;
        if (plotted && (equal || image)) {
            RECT inset[2] = {{0, 0, 0, 0}, {1, 0, 0, 0}};
            // This first call measures: it fills inset, from which the ratios and the final
            // rectangle follow before the real drawing below.
            root->PaintArea(&area, target, reference, &rect, ctx, paintFlags | 0x82, 1.0, inset);
            int32_t cols = 1, rows = 1;
            if (style & 0x40) {
                cols = std::max(inset[1].left, 1);
                // Rounds up, so a last row that is only partly filled counts: 7 data sets in 3
                // columns make 3 rows.
                rows = (area["Datas"].GetSize() + cols - 1) / cols;
            }
            // The ratios go back to DrawReportPage, which resizes the printed border about its
            // centre. With one column, a width of 200 and an inset from 20 to 0, the ratio is 180
            // / 200 = 0.9, and dx = -10 takes 10 pixels off each side.
            const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
            *hRatio = static_cast<double>(w - inset[0].left + inset[0].right) / std::max(w, 1);
            *vRatio = static_cast<double>(h - inset[0].top + inset[0].bottom) / std::max(h, 1);
            const int32_t dx = ((inset[0].right - inset[0].left) * cols) / 2;
            const int32_t dy = ((inset[0].bottom - inset[0].top) * rows) / 2;
            rect.left -= dx;
            rect.right += dx;
            rect.top -= dy;
            rect.bottom += dy;
        } else {
            paintFlags &= ~0x40u;
        }
    }
    const bool offscreen = image || ((flags & 1) && plotted);
    uint32_t drawFlags = paintFlags;
    // Adding works like OR here only because the flags built in DrawFrameContent contain neither
    // 0x20 nor 0x02.
    if (ModuleParams(ctx)["Mode"].Get(0) & 1) drawFlags += 0x20;
    drawFlags += 0x02;
    if (!offscreen) {
        root->PaintArea(&area, target, reference, &rect, ctx, drawFlags, 1.0, nullptr);
        return;
    }
    // The inset may have shrunk or turned the rectangle, so the size is taken again; without any
    // extent there is nothing to copy.
    const int32_t w = std::abs(rect.right - rect.left), h = std::abs(rect.bottom - rect.top);
    if (w == 0 || h == 0) return;
    VQMemoryPage memory(w, h);
    RECT local{0, 0, w, h};
    root->PaintArea(&area, memory.dc, reference, &local, ctx, drawFlags, 1.0, nullptr);
    ui::StretchBlt(target, rect.left, rect.top, w, h, memory.dc, 0, 0, w, h, SRCCOPY);
}

void DrawParticleTable(HDC target, HDC reference, const RECT& rect, int32_t flags, uint8_t* more,
                       int32_t sheet, CVQStatus* ctx) {
    IVQRoot* root = ReportRoot();
    if (!root) return;
    IVQDrawer* drawer = RequestDrawer(ctx, target, reference);
    int32_t next = 0;
    // The module gets pointers to these locals, so they have to outlive the call below.
    int32_t bounds[4] = {rect.left, rect.top, rect.right, rect.bottom};
    const int32_t grey = ModuleParams(ctx)["Mode"].Get(0) & 1;
    CVQParList params("Mode", CVQPar(flags | grey * 2), "Drawer",
                      CVQPar(static_cast<void*>(drawer)), "Rect",
                      CVQPar(static_cast<void*>(bounds)), "Next", CVQPar::ByPointer(VQ_INT, &next),
                      "Page", CVQPar(sheet));
    root->CallModule("VQParticler", "PrintTable", &params, ctx, 0);
    // The flag is only ever set here, never cleared, so a table that is finished does not hide
    // another one that still has rows to come.
    if (next && more) *more = 1;
}

}  // namespace

void DrawFrameContent(int32_t reportKey, const CVQVar& frame, int32_t page, int32_t pageTotal,
                      HDC target, HDC reference, int32_t type, RECT rect, int32_t flags,
                      double* hRatio, double* vRatio, uint8_t* more, int32_t sheet,
                      int32_t extraTotal, int32_t numberOffset, CVQStatus* ctx, double zoom) {
    // The canvas has no mapping modes: at a zoom other than 1 the frame is
    // drawn at page size off-screen and scaled into its place.
    if (zoom != 0.0 && zoom != 1.0) {
        const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
        if (w <= 0 || h <= 0) return;
        VQMemoryPage memory(w, h);
        const RECT local{0, 0, w, h};
        // The inner call passes zoom 1.0 and therefore draws directly, which ends the recursion
        // after one level.
        DrawFrameContent(reportKey, frame, page, pageTotal, memory.dc, reference, type, local,
                         flags, hRatio, vRatio, more, sheet, extraTotal, numberOffset, ctx, 1.0);
        const int32_t x = static_cast<int32_t>(rect.left * zoom);
        const int32_t y = static_cast<int32_t>(rect.top * zoom);
        // The size is the difference of the truncated edges, so neighbouring frames meet without a
        // gap: at zoom 0.5, edges 15 and 25 become 7 and 12, and a frame starting at 25 also
        // starts at 12.
        const int32_t zw = static_cast<int32_t>(rect.right * zoom) - x;
        const int32_t zh = static_cast<int32_t>(rect.bottom * zoom) - y;
        ui::StretchBlt(target, x, y, zw, zh, memory.dc, 0, 0, w, h, SRCCOPY);
        return;
    }
    const CVQVar drawMode = frame["DrawMode"];
    // The default is stored in the frame. 80 is 0x50, so both bits that the mask below lets
    // through are set and paintFlags becomes 0x255.
    if (!drawMode.Exists()) drawMode = 80;
    uint32_t paintFlags = 0x205 | (static_cast<uint32_t>(static_cast<int32_t>(drawMode)) & 0x50);
    if (ModuleParams(ctx)["Mode"].Get(0) & 4) paintFlags |= 0x10000;

    if (IsGraphType(type)) {
        DrawGraphFrame(frame, type, target, reference, rect, flags, paintFlags, hRatio, vRatio,
                       ctx);
        return;
    }
    switch (type) {
        case VQI_FRAME_LOGO:
            DrawPictureFile(target, rect, nullptr, ctx);
            return;
        case VQI_FRAME_IMAGE: {
            // The name is copied into a local string so that the pointer stays valid during the
            // drawing.
            const std::u16string name = frame["Name"].GetWString().c_str();
            DrawPictureFile(target, rect, name.c_str(), ctx);
            return;
        }
        case VQI_FRAME_PARTICLER:
            DrawParticleTable(target, reference, rect, flags, more, sheet, ctx);
            return;
        default:
            break;
    }
    // Types not handled by now draw nothing. This filter is also what makes the default case of
    // the second switch mean VQI_FRAME_HISTORY alone.
    if (type != VQI_FRAME_PARAMS && type != VQI_FRAME_HEADER && type != VQI_FRAME_FOOTER &&
        type != VQI_FRAME_TEXT && type != VQI_FRAME_HISTORY)
        return;
    IVQDrawer* drawer = RequestDrawer(ctx, target, reference);
    if (!drawer) return;
    switch (type) {
        case VQI_FRAME_PARAMS:
            DrawParameterTable(ctx, reportKey, frame, drawer, rect);
            break;
        case VQI_FRAME_HEADER:
        case VQI_FRAME_FOOTER:
            DrawHeaderFooter(ctx, frame, page + numberOffset, pageTotal + extraTotal, drawer, rect);
            break;
        case VQI_FRAME_TEXT:
            DrawTextFrame(frame, drawer, ctx, rect);
            break;
        default:
            DrawInformationTable(more, frame, drawer, sheet, ctx, rect);
            break;
    }
}
