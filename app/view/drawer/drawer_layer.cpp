// Kept layers of paint hooks: the drawer's state a layer depends on, the
// hover record's items, and the replay.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/view/drawer/drawn_layer.h"
#include "app/view/drawer/view_state.h"
#include "platform/ui/gdi.h"

namespace ui = kestrola::ui;

namespace {

// Read when BeginLayer starts. Turning it off during a recording does not stop that recording,
// because FinishLayer does not look at it.
std::atomic<bool> g_bKept{true};
std::atomic<uint64_t> g_nRecorded{0}, g_nReplayed{0};

// Deletes through the concrete type, so the vectors and pixels go with the layer. Its address also
// marks ownership: BeginLayer refuses a handle whose Release is another function.
void ReleaseLayer(VQDrawnLayer* layer) {
    delete static_cast<CVQDrawnLayer*>(layer);
}

void PathWords(const CVQVar& path, int32_t* words) {
    // The count comes first and the unused tail is zeroed, so equal paths give equal bytes for the
    // memcmp in BeginLayer. Keys 5 and 9 give 2, 5, 9, 0 and so on.
    words[0] = path.m_nCount;
    for (int32_t i = 0; i < VQ_MAX_PATH; ++i) words[i + 1] = i < path.m_nCount ? path.m_aKeys[i] : 0;
}

bool SameSlot(const VQStyleSlot& a, const VQStyleSlot& b) {
    auto samePath = [](const CVQVar& x, const CVQVar& y) {
        if (x.m_pTree != y.m_pTree || x.m_nCount != y.m_nCount) return false;
        for (int32_t i = 0; i < x.m_nCount && i < VQ_MAX_PATH; ++i)
            if (x.m_aKeys[i] != y.m_aKeys[i]) return false;
        return true;
    };
    return a.defColour == b.defColour && a.defWidth == b.defWidth && samePath(a.colour, b.colour) &&
           samePath(a.style, b.style);
}

}  // namespace

// Both states start as zero bytes, padding included, because they are compared with memcmp.
CVQDrawnLayer::CVQDrawnLayer() : VQDrawnLayer{ReleaseLayer} {
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    std::memset(static_cast<void*>(&seenState), 0, sizeof seenState);
}

void VQKeepDrawnLayers(bool on) {
    g_bKept = on;
}

bool VQDrawnLayersKept() {
    return g_bKept.load();
}

VQDrawnLayerCounts VQDrawnLayerTotals() {
    return {g_nRecorded.load(), g_nReplayed.load()};
}

// Takes a snapshot of what a hook's drawing may depend on. A drawer or view value that changes the
// picture must be copied here, or a stale layer would still match.
void CVQDrawer::LayerState(VQDrawerLayerState* state) {
    std::memset(static_cast<void*>(state), 0, sizeof *state);
    VQDrawerLayerState& s = *state;
    s.plot = m_rcPlot, s.full = m_rcFull, s.clip = m_rcClip, s.tile = m_rcTile, s.band = m_rcBand;
    // VQPF_STALE is masked out, so a paint that differs by that bit alone can still replay the
    // layer.
    s.style = m_nStyle, s.paint = m_nPaint & ~VQPF_STALE, s.axisStyle = m_nAxisStyle, s.item = m_nItem;
    s.data = m_nData, s.actData = m_nActData, s.hAxis = m_nHAxis, s.vAxis = m_nVAxis;
    s.colour = m_nColor;
    s.x0 = m_fX0, s.kx = m_fKx, s.y0 = m_fY0, s.ky = m_fKy, s.c0 = m_fC0, s.kc = m_fKc;
    s.zoom = m_fZoom, s.dcScale = m_fDCScale;
    s.rotX = m_fRotX, s.rotY = m_fRotY, s.rotAngle = m_fRotAngle;
    s.hFrom = m_fHFrom, s.hTo = m_fHTo, s.vFrom = m_fVFrom, s.vTo = m_fVTo;
    s.cFrom = m_fCFrom, s.cTo = m_fCTo;
    s.backColour = m_nBackColor, s.mode3D = m_n3DMode, s.columns = m_nColumns;
    const CVQViewState& view = *m_pView;
    s.language = view.Links().language ? view.Links().language() : 0;
    s.logPixels = ui::GetDeviceCaps(m_hDC, LOGPIXELSY);
    s.horzRes = ui::GetDeviceCaps(m_hDC, HORZRES);
    if (m_hAttribDC) {
        s.attribLogPixels = ui::GetDeviceCaps(m_hAttribDC, LOGPIXELSY);
        s.attribHorzRes = ui::GetDeviceCaps(m_hAttribDC, HORZRES);
    }
    s.fontSize = view.m_nFontSize.load();
    std::memcpy(s.fontName, view.m_szFontName, sizeof s.fontName);
    // A highlighted item's pen is drawn wider (SelectStyle).
    s.highlight = view.m_nHover.load() & 0xF00;
    // Without highlight bits the hover path stays zero, so a change of hovered item does not by
    // itself spoil the match.
    if (s.highlight) PathWords(view.m_HoverColour, s.hoverPath);
    PathWords(m_Area, s.areaPath);
    PathWords(m_Data, s.dataPath);
}

// Gives the hook its hover answer and records the item. After a replay that could not be used, the
// answers come from m_LayerAnswers in recorded order, as ReplayTracking has already dealt with
// these items. Once the list is used up, the hover record is asked directly.
bool CVQDrawer::TrackDrawn(int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint32_t flags) {
    bool hot;
    if (m_bLayerAnswered && m_nLayerAnswer < m_LayerAnswers.size())
        hot = m_LayerAnswers[m_nLayerAnswer++] != 0;
    else
        hot = m_pView->m_HotItem.TrackItem(this, kind, x1, y1, x2, y2, flags, nullptr);
    if (m_pRecording) {
        CVQDrawnLayer& layer = *m_pRecording;
        // Looks back over the last four slots before adding one: with six stored, it tries 5, 4, 3
        // and 2. An older duplicate is simply stored again.
        auto slotIndex = [&layer](const VQStyleSlot& slot) {
            for (size_t i = layer.slots.size(); i-- > 0 && i + 4 >= layer.slots.size();)
                if (SameSlot(layer.slots[i], slot)) return static_cast<int32_t>(i);
            layer.slots.push_back(slot);
            return static_cast<int32_t>(layer.slots.size() - 1);
        };
        const int32_t pen = slotIndex(m_Slots[VQST_PEN]);
        const int32_t font = slotIndex(m_Slots[VQST_FONT]);
        layer.items.push_back({kind, x1, y1, x2, y2, flags, pen, font, hot ? 1 : 0});
        layer.anyHot = layer.anyHot || hot;
    }
    return hot;
}

// Polylines bring back no answer, so they take none from m_LayerAnswers. ReplayTracking skips them
// in the same way when it fills that list.
void CVQDrawer::TrackSegments(const POINT* points, int32_t count) {
    if (!m_bLayerAnswered) m_pView->m_HotItem.TrackPolyline(this, points, count);
    if (m_pRecording && points && count >= 2) {
        CVQDrawnLayer& layer = *m_pRecording;
        // Kind -1 marks a polyline, with its first point's index in x1 and its count in y1. Three
        // points recorded after five give x1 = 5 and y1 = 3. The index must be taken before the
        // points are appended.
        layer.items.push_back({-1, static_cast<int32_t>(layer.points.size()), count, 0, 0, 0,
                               0, 0, 0});
        layer.points.insert(layer.points.end(), points, points + count);
    }
}

// Offers the recorded items to the hover record in drawing order and returns whether each answer
// equals the recorded one. The answers list gets one entry per item that is not a polyline.
bool CVQDrawer::ReplayTracking(const CVQDrawnLayer& layer, std::vector<uint8_t>* answers) {
    answers->clear();
    CVQHotItem& record = m_pView->m_HotItem;
    // Nothing looks at the items: no label can be hovered, and no record changes.
    if (!m_pView->Links().trackText && !record.WantsSegments(this)) {
        // With nobody looking, every answer is no. The kept picture fits if no item was hot when
        // it was recorded; otherwise the zeros go to the hook for a fresh drawing.
        if (!layer.anyHot) return true;
        for (const VQLayerItem& item : layer.items)
            if (item.kind >= 0) answers->push_back(0);
        return false;
    }
    // The loop puts each item's recorded pen and font into the slots, as they stood when it was
    // drawn, so the current ones are saved here and put back after it.
    const VQStyleSlot pen = m_Slots[VQST_PEN], font = m_Slots[VQST_FONT];
    bool same = true;
    for (const VQLayerItem& item : layer.items) {
        if (item.kind < 0) {
            record.TrackPolyline(this, layer.points.data() + item.x1, item.y1);
            continue;
        }
        m_Slots[VQST_PEN] = layer.slots[static_cast<size_t>(item.pen)];
        m_Slots[VQST_FONT] = layer.slots[static_cast<size_t>(item.font)];
        const bool hot = record.TrackItem(this, item.kind, item.x1, item.y1, item.x2, item.y2,
                                          item.flags, nullptr);
        answers->push_back(hot ? 1 : 0);
        // The loop goes on after a mismatch, since the later items must still reach the hover
        // record and the redraw needs their answers too.
        same = same && hot == (item.hot != 0);
    }
    m_Slots[VQST_PEN] = pen;
    m_Slots[VQST_FONT] = font;
    return same;
}

// VQLAYER_REPLAYED means the picture is already painted and the hook is to be skipped.
// VQLAYER_DRAW means the hook must draw, whether or not a recording has begun. A new layer is
// stored in the caller's handle.
int32_t CVQDrawer::BeginLayer(VQDrawnLayer** handle, const void* key, int32_t keyBytes) {
    // A layer begun inside another is refused, so its items go into the outer recording.
    if (!handle || keyBytes < 0 || (keyBytes > 0 && !key) || m_pRecording || !g_bKept.load())
        return VQLAYER_DRAW;
    if (*handle && (*handle)->Release != ReleaseLayer) return VQLAYER_DRAW;  // not one of ours
    auto* layer = static_cast<CVQDrawnLayer*>(*handle);
    VQDrawerLayerState state;
    LayerState(&state);
    const auto* bytes = static_cast<const uint8_t*>(key);
    m_bLayerAnswered = false;
    if (layer && layer->valid && layer->key.size() == static_cast<size_t>(keyBytes) &&
        std::equal(layer->key.begin(), layer->key.end(), bytes) &&
        std::memcmp(&layer->state, &state, sizeof state) == 0) {
        // Tracking comes before the pixels, because its answers decide whether the picture still
        // fits. If the pixels then fail to replay, the answers serve the redraw.
        const bool same = ReplayTracking(*layer, &m_LayerAnswers);
        if (same && ui::ReplayPixelLayer(m_hDC, layer->pixels)) {
            // Leaves the slots and fill colour as the hook would have left them, so that drawing
            // after the layer goes on unchanged.
            std::copy(std::begin(layer->endSlots), std::end(layer->endSlots), m_Slots);
            m_nFillColor = layer->endFillColour;
            ++g_nReplayed;
            return VQLAYER_REPLAYED;
        }
        // The hook draws afresh with the answers the replay gave (none
        // asked: every one is no).
        if (m_LayerAnswers.empty())
            for (const VQLayerItem& item : layer->items)
                if (item.kind >= 0) m_LayerAnswers.push_back(0);
        m_bLayerAnswered = true;
        m_nLayerAnswer = 0;
    }
    if (!layer) {
        layer = new CVQDrawnLayer;
        *handle = layer;
    }
    // A drawing is kept from the second paint in a row with the same key
    // and state on: while something changes at every paint (a note
    // dragged), the hook draws as it would without layers.
    const bool seen = m_bLayerAnswered ||
                      (layer->seenKey.size() == static_cast<size_t>(keyBytes) &&
                       std::equal(layer->seenKey.begin(), layer->seenKey.end(), bytes) &&
                       std::memcmp(&layer->seenState, &state, sizeof state) == 0);
    // With an unchanged key and state, the first paint only notes them, the second records and the
    // third can replay.
    if (!seen) {
        layer->valid = false;
        layer->seenKey.assign(bytes, bytes + keyBytes);
        layer->seenState = state;
        return VQLAYER_DRAW;
    }
    // Cleared before recording, so a layer whose recording is not finished cannot match.
    layer->valid = false;
    layer->key.assign(bytes, bytes + keyBytes);
    layer->state = state;
    layer->items.clear();
    layer->points.clear();
    layer->slots.clear();
    layer->anyHot = false;
    layer->pixels.clear();
    m_pRecording = layer;
    m_bLayerBroken = false;
    // The label count and selected objects are noted for FinishLayer, which drops the recording if
    // the hook changed either.
    m_nLayerLabels = m_Labels.size();
    std::copy(std::begin(m_hObject), std::end(m_hObject), m_hLayerObjects);
    m_bLayerPixels = ui::BeginPixelLayer(m_hDC) != 0;
    return VQLAYER_DRAW;
}

// Closes the recording; m_pRecording must be set. A dropped recording loses its content but keeps
// its seen key and state, so the next matching paint tries again.
void CVQDrawer::FinishLayer(bool keep) {
    CVQDrawnLayer& layer = *m_pRecording;
    m_pRecording = nullptr;
    m_bLayerAnswered = false;
    m_LayerAnswers.clear();
    // The order matters: EndPixelLayer is called just when BeginPixelLayer succeeded, and kept()
    // is asked after the pixels were handed over.
    const bool pixels = m_bLayerPixels && ui::EndPixelLayer(m_hDC, &layer.pixels) &&
                        layer.pixels.kept();
    m_bLayerPixels = false;
    // Labels placed among earlier ones and styles left selected depend on
    // what was drawn before the hook.
    keep = keep && pixels && !m_bLayerBroken && m_Labels.size() == m_nLayerLabels &&
           std::equal(std::begin(m_hObject), std::end(m_hObject), m_hLayerObjects);
    std::copy(std::begin(m_Slots), std::end(m_Slots), layer.endSlots);
    layer.endFillColour = m_nFillColor;
    layer.valid = keep;
    if (!keep) {
        layer.items.clear();
        layer.points.clear();
        layer.slots.clear();
        layer.pixels.clear();
    }
    // Dropped recordings are counted too.
    ++g_nRecorded;
}

void CVQDrawer::EndLayer(VQDrawnLayer** handle) {
    // Does nothing when BeginLayer started no recording for this handle, so a caller may pair the
    // two calls without checking.
    if (!m_pRecording || !handle || *handle != m_pRecording) return;
    FinishLayer(true);
}
