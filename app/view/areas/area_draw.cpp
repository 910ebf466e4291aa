// Drawing one graph area: backgrounds, automatic colours and the paint
// events that the painter's layers and the modules' hooks answer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/core/root.h"
#include "app/view/areas/mouser.h"
#include "app/view/areas/preview.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/gdi_extras.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/vector_canvas.h"

namespace ui = kestrola::ui;

namespace {

// The number of paint passes when the root reports version 1 or later. It must not exceed the
// length of kEvents in DrawArea, because the pass number indexes that array.
constexpr uint32_t kFullPasses = 3;

// A missing status or variable tree gives a default-built node, so neither pointer is followed
// when null.
CVQVar RootOf(CVQStatus* ctx) {
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}

// The data font's face name, narrow or wide, at most 31 characters.
void ReadFontName(const CVQVar& node, char16_t* face) {
    std::u16string name;
    if ((node.GetKind() & VQ_KIND_MASK) == VQ_WTEXT)
        name = node.GetWString().c_str();
    else
        name = kestrola::os::cp1252ToUtf16(node.GetString().c_str());
    // The cut leaves the last of the 32 elements for the terminator; face must therefore have room
    // for 32 characters.
    name.resize(std::min<size_t>(name.size(), 31));
    // All 32 elements are cleared before the copy, so a short name leaves no tail of the previous
    // one and even a 31-character name ends in zero.
    std::fill(face, face + 32, u'\0');
    std::copy(name.begin(), name.end(), face);
}

}  // namespace

// DrawArea calls this at the start of a paint, so a changed font setting takes effect with the
// next paint. The members are shared by all areas this object paints.
void CVQMouser::LoadDataFont(const CVQVar& root) {
    m_nFontSize = root["Info"]["OutLook"]["FontDataSize"];
    ReadFontName(root["Info"]["OutLook"]["FontDataName"], m_szFontName);
}

// The common way into DrawArea for PaintPixels and PaintVector, which leave the locking to this
// method. The lock is held through the whole paint, hooks and module calls included, because
// DrawArea keeps its phase, style and item count in members that a second paint would overwrite.
// An area with a module is handed over entirely: zoom, bounds and the attribute context do not go
// with it, and the 0 returned says only that the call was made.
int32_t CVQMouser::PaintArea(CVQVar* area, HDC dc, HDC attribDC, RECT* rect, CVQStatus* ctx,
                             uint32_t paintFlags, double zoom, RECT* bounds) {
    if (!area || !rect) return E_INVALIDARG;
    std::lock_guard lock(m_AreaLock);
    if (const int32_t module = (*area)["Module"]; module != 0) {
        CVQParList params("Mode", CVQPar(static_cast<int32_t>(paintFlags)), "HDC",
                          CVQPar(static_cast<int32_t>(dc)), "Rect",
                          CVQPar(static_cast<void*>(rect)));
        // The parameter list holds the address of the caller's rectangle, not a copy, so it is
        // good only for the length of this call.
        m_Root.CallModule(VQKeyAsText(static_cast<uint32_t>(module)), "Display", &params, ctx,
                          VQM_NAME_IS_KEY);
        return 0;
    }
    // A module's own drawing contexts are unknown here: drawing would leave
    // its picture blank, so it is refused (modules use PaintPixels).
    RECT clip;
    // Only the return value counts; the clip box itself is not used.
    if (ui::GetClipBox(dc, &clip) == ERROR_REGION) return E_HANDLE;
    // Window 0 makes DrawArea skip its test for a disabled window, and the null abort pointer
    // means that a stale paint is reported only through the area's "Redraw" counter.
    DrawArea(area, 0, dc, attribDC, rect, paintFlags, zoom, bounds, nullptr, ctx);
    return 0;
}

// The caller's pixels are copied into a bitmap, painted over there and copied back only on
// success. What the picture held before therefore shows wherever nothing is drawn, and a failed
// paint leaves the caller's buffer as it was.
int32_t CVQMouser::PaintPixels(CVQVar* area, const VQAreaPixels& picture, uint32_t paintFlags,
                               double zoom, CVQStatus* ctx) {
    constexpr int32_t kMaxSide = 80000;
    const int32_t w = picture.width, h = picture.height;
    // The layout flag alone is not enough: without a record to fill, the call takes the normal
    // path and needs pixels. A layout pass needs neither pixels nor a stride.
    const bool measure = (paintFlags & VQPF_LAYOUT_ONLY) && picture.bounds;
    // The stride is in bytes and a pixel takes four, so a width of 100 needs a stride of at least
    // 400. The limit holds for each side and not for the area; a picture too big for memory is
    // refused further down, when its bitmap can't be made.
    if (!area || !area->Exists() || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        (!measure && (!picture.pixels || picture.stride / 4 < w)))
        return E_INVALIDARG;
    if (measure) {
        // A layout pass: the area is laid out at the picture's size on a
        // one-pixel page, and only the record is filled.
        const HBITMAP page = ui::CreateDIBSection32(1, 1, nullptr);
        // A missing page also gives context 0, so the one test below covers both failures and
        // frees the page if there is one.
        const HDC dc = page ? ui::CreateCompatibleDC(0) : 0;
        if (!dc) {
            if (page) ui::DeleteObject(page);
            return E_OUTOFMEMORY;
        }
        const HGDIOBJ previous = ui::SelectObject(dc, page);
        RECT rect{0, 0, w, h};
        const int32_t status =
            PaintArea(area, dc, 0, &rect, ctx, paintFlags, zoom, picture.bounds);
        // The old bitmap goes back in first, since GDI does not delete a bitmap that is still
        // selected into a context.
        ui::SelectObject(dc, previous);
        ui::DeleteDC(dc);
        ui::DeleteObject(page);
        return status;
    }
    uint32_t* bits = nullptr;
    const HBITMAP bitmap = ui::CreateDIBSection32(w, h, &bits);
    if (!bitmap || !bits) {
        if (bitmap) ui::DeleteObject(bitmap);
        return E_OUTOFMEMORY;
    }
    const HDC dc = ui::CreateCompatibleDC(0);
    if (!dc) {
        ui::DeleteObject(bitmap);
        return E_OUTOFMEMORY;
    }
    // The row number is widened before the multiplication: a picture of 80000 by 80000 has 6.4
    // billion pixels, far beyond what int32_t can count.
    auto row = [&picture](int32_t y) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(picture.pixels) +
                                           static_cast<size_t>(y) * picture.stride);
    };
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // Rows are copied one by one because the caller's stride may be wider than the picture, while
    // the bitmap's rows lie w pixels apart. Padding bytes in the caller's buffer are left alone.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(bits + static_cast<size_t>(y) * w, row(y), rowBytes);
    const HGDIOBJ previous = ui::SelectObject(dc, bitmap);
    RECT rect{0, 0, w, h};
    const int32_t status = PaintArea(area, dc, 0, &rect, ctx, paintFlags, zoom, nullptr);
    ui::SelectObject(dc, previous);  // ends the drawing: the bits are complete
    ui::DeleteDC(dc);
    // This has to come before the bitmap is deleted, because the bits belong to it.
    if (SUCCEEDED(status))
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(row(y), bits + static_cast<size_t>(y) * w, rowBytes);
    ui::DeleteObject(bitmap);
    return status;
}

// Records the paint into an SVG or PDF document instead of pixels. The caller's document is
// replaced only when both the painting and the closing of the document worked; otherwise it keeps
// its old content.
int32_t CVQMouser::PaintVector(CVQVar* area, VQAreaVector& picture, uint32_t paintFlags,
                               double zoom, CVQStatus* ctx) {
    constexpr int32_t kMaxSide = 80000;
    const int32_t w = picture.width, h = picture.height;
    if (!area || !area->Exists() || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        picture.dpi <= 0 ||
        (picture.format != VQ_VECTOR_SVG && picture.format != VQ_VECTOR_PDF))
        return E_INVALIDARG;
    const HDC dc = ui::CreateVectorDC(
        picture.format == VQ_VECTOR_SVG ? ui::VectorFormat::Svg : ui::VectorFormat::Pdf, w, h,
        picture.dpi, picture.title);
    if (!dc) return E_OUTOFMEMORY;
    RECT rect{0, 0, w, h};
    // The white page has to be laid down before the paint, or it would cover the graph.
    if (picture.fillWhite) {
        const HBRUSH white = ui::CreateSolidBrush(0xFFFFFF);
        ui::FillRect(dc, &rect, white);
        ui::DeleteObject(white);
    }
    int32_t status = PaintArea(area, dc, 0, &rect, ctx, paintFlags, zoom, nullptr);
    std::string document;
    // The document is closed even after a failed paint, as the call stands left of the &&. E_FAIL
    // replaces only a success, so an earlier error code reaches the caller unchanged.
    if (!ui::EndVectorDocument(dc, &document) && SUCCEEDED(status)) status = E_FAIL;
    ui::DeleteDC(dc);
    if (SUCCEEDED(status)) picture.document = std::move(document);
    return status;
}

// Works in stages: background, limits, automatic colours, then the passes in which each item is
// laid out and the hooks draw it, and last the state kept for the next paint. PaintArea calls it
// with m_AreaLock held. Several stages write to the area's own nodes, so a paint is not read-only,
// and neither is a layout pass.
void CVQMouser::DrawArea(CVQVar* areaPath, HWND wnd, HDC dc, HDC attribDC, RECT* rect, uint32_t pf,
                         double zoom, RECT* bounds, int32_t* abort, CVQStatus* ctx) {
    if (!areaPath || !rect) return;
    CVQVar& area = *areaPath;
    CVQVar root = RootOf(ctx);
    // The phase is 0 while the drawer is being laid out and 1 from the moment an item's pen, font
    // and hooks are due.
    m_nPhase = 0;
    m_nPaintStyle = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    m_nDataCount = area["Datas"].GetSize();
    m_HotItem.m_nCounter = 0;
    const auto& resetHotSpots = Links().resetHotSpots;
    if (resetHotSpots) resetHotSpots(wnd, 0);
    LoadDataFont(root);

    const bool anySize = (pf & VQPF_ANY_SIZE) != 0;
    // Without VQPF_ANY_SIZE, a rectangle under 10 pixels in either direction is left undrawn. A
    // picture of 8 by 200 given to PaintPixels thus comes back unchanged and still with success,
    // unless a module paints the area.
    if (!anySize && (rect->right - rect->left < 10 || rect->bottom - rect->top < 10)) return;
    int32_t n = area["Datas"].GetSize();
    // A disabled window shows the background but no data, because the n == 0 test below returns
    // after the background. m_nDataCount keeps the real count.
    if (wnd && !WindowState(wnd).enabled) n = 0;

    CVQDrawer drawer(ctx, &area, dc, attribDC, rect, pf, wnd, 0, zoom, bounds);
    const RECT& plot = drawer.m_rcPlot;
    // The plot gets its own test, since the margins can leave it too small inside a rectangle that
    // passed the first one.
    if (!anySize && (plot.right - plot.left < 10 || plot.bottom - plot.top < 10)) return;

    const uint32_t style = m_nPaintStyle.load();
    CVQVar back = GetBackPar(area, style);
    CVQVar backStyle = area["BackStyle"];
    CVQVar axesBack = back["AxesBack"];
    // This scope lives until the method returns. It provides the brush with which Rectangle fills
    // the area below.
    CVQDrawScope backBrush(&drawer, VQST_BRUSH, &axesBack, &backStyle, 0xFFFFFF, 0, 0);
    const HGDIOBJ oldPen = ui::SelectObject(dc, ui::GetStockObject(NULL_PEN));
    // The low byte of this word picks the fills. 0x40 takes the parent's background for the whole
    // area and wins over the gradient bits 0x3, so 0x41 draws no gradient; 0x80 and 0xC do the
    // same for the plot alone.
    const int32_t dir = back["BackColorDir"];
    if (!(pf & VQPF_LAYOUT_ONLY) && !(pf & VQPF_NO_BACKGROUND)) {
        if (dir & 0x40) {
            PaintParentBackground(&area, dc, rect, &drawer);
        } else if (dir & 0x3) {
            const int32_t c1 = axesBack.Get(0xFFFFFF), c2 = back["AxesBack1"].Get(0xFFFFFF);
            vqdraw::GradientRect(dc, *rect, (dir & 2) != 0, static_cast<COLORREF>(c1),
                                 static_cast<COLORREF>(c2));
            // A gradient has no single background colour, so one value is derived from its two
            // ends for whatever later asks the drawer.
            drawer.m_nBackColor = Darker(c1, c2);
        } else {
            // With the null pen GDI fills one pixel less in each direction, hence the +1: a
            // rectangle from 0 to 100 is passed as 101 and fills pixels 0 to 99.
            ui::Rectangle(dc, rect->left, rect->top, rect->right + 1, rect->bottom + 1);
            drawer.m_nBackColor = axesBack.Get(0xFFFFFF);
        }
    }
    ui::SelectObject(dc, oldPen);
    if (n == 0) return;

    const int32_t areaID = area.GetID();
    const bool active = static_cast<int32_t>(root["ActArea"]) == areaID;
    RECT lastPlot{0, 0, 0, 0};
    // The message and window last stored by OnAreaMouse or SendCursorKey are handed to the drawer
    // before AutoLimits runs.
    drawer.m_nLimitsMsg = m_nMouseMsg.load();
    drawer.m_hLimitsWnd = m_hMouseWnd.load();
    VQQuietDefault(area["Axis"]["Style"], 0x30307F7);
    drawer.AutoLimits(ctx);

    CVQVar items = area["Datas"];
    // Colour 0 means "not chosen yet", so black can't be kept as a fixed colour here. Each pick is
    // stored before the next is made, so that the next item sees it as taken. Two new items in a
    // plain curve area, without a scheme or colours of their own, get 0xFF3500 and then 0x006700.
    for (int32_t i = 0; i < n; ++i) {
        CVQVar item = items[i];
        if (static_cast<int32_t>(item["Color"]) != 0) continue;
        CVQVar document = root["Datas"][static_cast<int32_t>(item["ID"])];
        VQQuietSet(item["Color"], PickDataColor(&drawer, &area, n, &document));
        if (static_cast<int32_t>(item["OldColor"]) != 0) VQQuietSet(item["OldColor"], 0);
    }
    // An area drawn by a module still gets its background, limits and colours when this method is
    // called directly, but no hooks.
    if (static_cast<int32_t>(area["Module"]) != 0) return;

    // A root version below 1 gets two passes and so no "PaintAfter" event.
    const int32_t passes =
        m_Root.RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) >= 1
            ? kFullPasses
            : 2;
    static const char* const kEvents[3] = {"PaintFull", "Paint", "PaintAfter"};
    // Paint hooks of modules, which see only the drawer's module fields, raise
    // the room their labels need above the plot here; it joins the drawer's
    // top shift, so that the next layout keeps that room free.
    const CVQVar labelExtent = area["Temp"]["LabelExtent"];
    // Cleared before the hooks run, so the value read after the loop comes from this paint.
    // labelExtent refers to the node, which is why that later read sees what the hooks wrote.
    VQQuietSet(labelExtent, 0);
    // Passes are the outer loop: "PaintFull" has gone through all items before the first "Paint"
    // starts, so what one item draws in a later pass lies over the earlier pass of the others. The
    // drawer holds the layout of one item at a time, so Layout is repeated in each pass.
    for (int32_t p = 0; p < passes; ++p) {
        for (int32_t i = 0; i < n; ++i) {
            m_nPhase = 0;
            const int32_t act = drawer.m_nActData;
            const bool several = (drawer.m_nStyle & VQAS_SEVERAL) != 0;
            if (i != act && !several) continue;
            // With several items the active one is painted last, over the others.
            int32_t L = i;
            // With four items and item 1 active, the order is 0, 2, 3, 1.
            if (several && i >= act) L = i == n - 1 ? act : i + 1;
            uint32_t itemFlags = 0;
            if (L == act) itemFlags |= VQIF_ACTIVE_DATA;
            // First and last go by the position in the painting order, not by the item's index. In
            // the example above the last flag goes to item 1.
            if (i == 0) itemFlags |= VQIF_FIRST;
            if (i == n - 1) itemFlags |= VQIF_LAST;
            if (p == 0) itemFlags |= VQIF_FULL_PASS;
            // A single item, and each tile, counts as first and last at once.
            if (!several || (drawer.m_nStyle & VQAS_TILES)) itemFlags |= VQIF_FIRST | VQIF_LAST;
            if (active) itemFlags |= VQIF_ACTIVE_AREA;
            CVQVar entry = items[L];
            const int32_t id = entry["ID"].Get(-1);
            if (id == -1) continue;
            CVQVar data = root["Datas"][id];
            if (static_cast<int32_t>(data["Mode"]) & 8) continue;  // hidden
            drawer.Layout(&data, L, ctx);
            drawer.m_nItem = itemFlags;
            // A layout pass draws nothing in this loop but still reaches the code below it, so it
            // can update "TopShift" too.
            if (pf & VQPF_LAYOUT_ONLY) continue;

            const RECT& plotNow = drawer.m_rcPlot;
            // Items that share a plot get its background once, in pass 0; filling it again for the
            // next item would wipe out what the earlier ones drew. Items with a plot of their own
            // each get a fill, as their rectangle differs from the last.
            const bool newPlot = plotNow.left != lastPlot.left || plotNow.top != lastPlot.top ||
                                 plotNow.right != lastPlot.right ||
                                 plotNow.bottom != lastPlot.bottom;
            const int32_t backColor = back["BackColor"].Get(0xFFFFFF);
            // The fill is left out where it would change nothing: with no direction bits and the
            // same colour for area and plot, the area's background already shows. Where the
            // parent's background covers the area but not the plot, it is needed even with equal
            // colours.
            if (p == 0 && !(pf & VQPF_NO_BACKGROUND) && newPlot &&
                ((dir & 0xF) != 0 || axesBack.Get(0xFFFFFF) != backColor ||
                 ((dir & 0x40) && !(dir & 0x80)))) {
                lastPlot = plotNow;
                if (dir & 0x80) {
                    PaintParentBackground(&area, dc, &lastPlot, nullptr);
                } else if (dir & 0xC) {
                    vqdraw::GradientRect(dc, lastPlot, (dir & 8) != 0,
                                         static_cast<COLORREF>(backColor),
                                         static_cast<COLORREF>(back["BackColor1"].Get(0xFFFFFF)));
                } else {
                    CVQVar colour = back["BackColor"], plotStyle = area["AreaColorStyle"];
                    CVQDrawScope brush(&drawer, VQST_BRUSH, &colour, &plotStyle, 0xFFFFFF, 0, 0);
                    const HGDIOBJ pen = ui::SelectObject(dc, ui::GetStockObject(NULL_PEN));
                    ui::Rectangle(dc, lastPlot.left, lastPlot.top, lastPlot.right + 1,
                                  lastPlot.bottom + 1);
                    ui::SelectObject(dc, pen);
                }
            }
            // Once the paint is marked stale, no more hooks are called. The mark is passed on
            // after the loop.
            if (drawer.m_nPaint & VQPF_STALE) continue;

            m_nPhase = 1;
            CVQVar colour = items[drawer.m_nData]["Color"], pen = items[drawer.m_nData]["Pen"];
            CVQDrawScope penScope(&drawer, VQST_PEN, &colour, &pen, 0x10000, 0, 0);
            CVQVar fontColour = area["FontColor"], font = area["Font"];
            CVQDrawScope fontScope(&drawer, VQST_FONT, &fontColour, &font, 0x10000, 0, 0);
            {
                std::unique_ptr<vqdraw::SavedDC> saved;
                // Whatever clip region, pen or mode a hook leaves behind is undone at the end of
                // this block, before the next item. With VQPF_OTHER_DEVICE nothing is saved, so
                // the clip is reset by hand after the call.
                if (!(pf & VQPF_OTHER_DEVICE)) saved = std::make_unique<vqdraw::SavedDC>(dc);
                // Hooks of the first pass may draw outside the plot; later passes are held inside
                // it.
                if (p > 0) drawer.ClipToPlot();
                // The drawer is converted to IVQDrawer first, because a base class may lie at
                // another address inside the object, and a bare reinterpret_cast would pass the
                // wrong one.
                m_Root.Host().CallHooks(
                    kEvents[p], 0, 0, ctx, reinterpret_cast<intptr_t>(&drawer.m_Data),
                    reinterpret_cast<intptr_t>(static_cast<IVQDrawer*>(&drawer)), 0);
                if (p > 0 && (pf & VQPF_OTHER_DEVICE)) {
                    ui::SelectClipRect(dc, nullptr);
                    ui::IntersectClipRect(dc, 0, 0, 16382, 16382);
                }
            }
        }
    }
    // The larger value wins: with a shift of 12 and labels that need 20, 20 is stored and the next
    // layout starts from it.
    drawer.m_nTopShift = std::max(drawer.m_nTopShift, static_cast<int32_t>(labelExtent));
    // The drawing is out of date, so the caller's abort word gets bit 0 and the area's redraw
    // counter goes up.
    if (drawer.m_nPaint & VQPF_STALE) {
        if (abort) *abort |= 1;
        area["Redraw"] += 1;
    }
    VQQuietSet(area["CursorMode"], 0);
    // Pictures of a widget drag do not change the stored shift, unless bit 0x20000 of "AppMode" is
    // set.
    const bool keepShift =
        !(ctx && (ctx->m_nFlags & 1)) || (static_cast<int32_t>(root["Info"]["AppMode"]) & 0x20000);
    if (keepShift && static_cast<int32_t>(area["TopShift"]) != drawer.m_nTopShift)
        VQQuietSet(area["TopShift"], drawer.m_nTopShift);

    if (ctx && (ctx->m_nFlags & 1)) {
        // Pictures of a live widget drag carry the "Preview" badge.
        CVQVar temp = area["Temp"];
        CVQVar bc = temp["BackColor"], bs = temp["BackStyle"], pc = temp["Color"], ps = temp["Pen"],
               fc = temp["FontColor"], fs = area["Font"];
        CVQDrawScope brush(&drawer, VQST_BRUSH, &bc, &bs, 0xCDFFFF, 0, 0);
        CVQDrawScope pen(&drawer, VQST_PEN, &pc, &ps, 0xFF8000, 0, 0);
        CVQDrawScope font(&drawer, VQST_FONT, &fc, &fs, 0xFF8000, 0, 0);
        SIZE size;
        // Measured after the font scope is set up, so the size belongs to the font that draws the
        // label.
        drawer.TextExtent("Preview", &size, 0);
        // The padding u is a fifth of the text height. For a text of 50 by 20, u is 4: the box
        // starts 8 pixels inside the corner of the rectangle and the text 12 pixels inside.
        const int32_t w = size.cx, h = size.cy, u = h / 5;
        const int32_t cx = rect->left + w / 2 + 3 * u, cy = rect->top + h / 2 + 3 * u;
        const int32_t mode = ui::SetBkMode(dc, TRANSPARENT);
        vqdraw::RoundRect(dc, cx - w / 2 - u, cy - h / 2 - u, cx + w / 2 + u, cy + h / 2 + u,
                          2 * u);
        drawer.DrawLabel(cx - w / 2, cy - h / 2, "Preview", 0, nullptr, 0.0, nullptr);
        ui::SetBkMode(dc, mode);
    }
    // The area tools keep the hot spots this paint recorded.
    if (resetHotSpots) resetHotSpots(wnd, 1);
    if (CVQAnticipation* previews = CVQAnticipation::Instance()) previews->DrawBadge(&drawer, ctx);
}

// Tries four sources in order: the area's scheme, the document's own colour, a fixed table, and a
// search for the most distinct colour. It only returns the colour; storing it is up to the caller.
// Both drawer and data may be null, which leaves out the style and the document. Colours hold red
// in the low byte, so 0x0000FF is red.
int32_t CVQMouser::PickDataColor(CVQDrawer* drawer, CVQVar* areaPath, int32_t count, CVQVar* data) {
    CVQVar& area = *areaPath;
    CVQVar items = area["Datas"];
    auto inUse = [&](int32_t c) {
        for (int32_t j = 0; j < count; ++j)
            if (static_cast<int32_t>(items[j]["Color"]) == c) return true;
        return false;
    };
    if (static_cast<int32_t>(area["SchemeMode"]) & 1) {
        // Each item uses up one matching scheme entry, so a colour listed twice can be given
        // twice. With the scheme A, B, A and items coloured A and B, the third entry finds no free
        // item and A is returned. A scheme that is used up falls through to the other sources.
        std::vector<bool> marked(static_cast<size_t>(std::max(count, 0)), false);
        CVQVar scheme = area["SchemeColors"];
        for (int32_t k = 0, m = scheme.GetSize(); k < m; ++k) {
            const int32_t c = scheme[k];
            bool found = false;
            for (int32_t j = 0; j < count && !found; ++j)
                if (!marked[static_cast<size_t>(j)] && static_cast<int32_t>(items[j]["Color"]) == c)
                    marked[static_cast<size_t>(j)] = found = true;
            if (!found) return c;
        }
    }
    if (data) {
        // This comes before the test for colours in use, so two items showing the same document
        // share its colour.
        if (const int32_t own = (*data)["Color"]; own != 0) return own;
    }
    static const int32_t kCurves[8] = {0xFF9121, 0x006700, 0x0000FF, 0x670067,
                                       0x00BFFF, 0xCC9900, 0x009965, 0xCB65FF};
    static const int32_t kRasters[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0x670067,
                                        0x00BFFF, 0xCC9900, 0x009965, 0xCB65FF};
    const uint32_t style = drawer ? drawer->m_nStyle : 0;
    const bool raster = (style & 0x20000003u) != 0;
    const bool variant = (style & VQAS_PALETTE_VARIANT) != 0;
    int32_t kind = 0;
    if (data) kind = m_Root.GetMatrixSize(data, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (int32_t j = 0; j < 8; ++j) {
        int32_t c = raster ? kRasters[j] : kCurves[j];
        // Only the first entry depends on the style. The two replacements exclude each other, as
        // one needs the variant bit clear and the other needs it set.
        if (j == 0 && !variant && !raster) c = 0xFF3500;
        if (kind == 1 && variant && j == 0) c = 0x0F3D6F;
        if (!inUse(c)) return c;
    }

    // The colour most distinct from black, the plot background, yellow and the items.
    std::vector<int32_t> references{
        0,
        GetBackPar(area, static_cast<uint32_t>(static_cast<int32_t>(area["Style"])))["BackColor"]
            .Get(0xFFFFFF),
        0x00FFFF};
    for (int32_t j = 0; j < count; ++j) references.push_back(items[j]["Color"]);
    // bestS starts at -1 so that the first candidate is accepted even at distance 0; the search
    // therefore ends with a real candidate however many colours are in use.
    int32_t bestD = 0, bestS = -1, bestW = -1, best[3] = {0, 0, 0};
    for (int32_t r = 0; r <= 256; r += 32)
        for (int32_t g = 0; g <= 160; g += 32)
            for (int32_t b = 0; b <= 256; b += 32) {
                // The channels move in steps of 32, so differences below 32 mean three equal
                // values: this leaves out the greys.
                if (std::abs(r - g) < 32 && std::abs(g - b) < 32 && std::abs(r - b) < 32) continue;
                int32_t d = 2147483647;
                for (int32_t ref : references) {
                    const int32_t R = ref & 0xFF, G = (ref >> 8) & 0xFF, B = (ref >> 16) & 0xFF;
                    // The distance to a reference is the largest channel difference, and the
                    // nearest reference decides. Red at (256, 0, 0) is 256 from black but 255 from
                    // white and from yellow, so it scores 255.
                    d = std::min(d, std::max({std::abs(r - R), std::abs(g - G), std::abs(b - B)}));
                }
                const int32_t s = std::abs(r - g) + std::abs(b - g) + std::abs(r - b);
                const int32_t w = std::abs(r - 256) + std::abs(g - 256) + std::abs(b - 256);
                // Among equal distances the stronger colour wins, and after that the darker one,
                // which lies further from 256 in its channels.
                if (d > bestD || (d == bestD && (s > bestS || (s == bestS && w > bestW)))) {
                    bestD = d, bestS = s, bestW = w;
                    best[0] = r, best[1] = g, best[2] = b;
                }
            }
    // The grid reaches 256, one more than a byte holds, so each channel is capped: (256, 0, 128)
    // becomes 0x8000FF. Without the cap a channel would carry into its neighbour.
    return std::min(best[0], 255) + 256 * std::min(best[1], 255) + 65536 * std::min(best[2], 255);
}
