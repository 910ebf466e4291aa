// Imposed areas: map areas laid over the 2-D display of another area. The
// receiving area paints, after its own items, the items of every imposing
// area into the second half of the picture, which the map layer then
// blends into its own with the transparency or brightness offset set here.
#include "app/core/root.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"

namespace {

// An area that is laid over others: "Imposition" bits 0x1 and 0x20, a 2-D
// display that shows neither curves nor receives impositions itself.
bool Imposes(const CVQVar& area) {
    const int32_t imposition = area["Imposition"];
    const auto style = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    return (imposition & 0x21) == 0x21 && (style & VQAS_RASTER) && !(style & VQAS_CURVES) &&
           !(style & VQAS_RECEIVES_OVERLAYS);
}

// Bit 0x1 of the core state word switches imposition off.
bool ImpositionOff(CVQDrawer* drawer, CVQStatus* ctx) {
    CVQRoot* root = drawer->View().Root();
    if (!root) return false;
    return (root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 1) !=
           0;
}

bool Receives(uint32_t style) {
    return (style & VQAS_RECEIVES_OVERLAYS) && !(style & VQAS_KEEP_OVERLAY_SUM);
}

}  // namespace

bool CVQPainter::HasImposingArea(CVQDrawer* drawer, CVQStatus* ctx) {
    if (!Receives(drawer->m_nStyle) || !ctx || !ctx->m_pCurrVars) return false;
    if (ImpositionOff(drawer, ctx)) return false;
    const CVQVar areas = (*ctx->m_pCurrVars)["Areas"];
    const int32_t n = areas.GetSize();
    for (int32_t q = 0; q < n; ++q)
        if (Imposes(areas[q]) && areas[q]["Datas"].GetSize() > 0) return true;
    return false;
}

int32_t CVQPainter::PaintImposedAreas(CVQDrawer* drawer, CVQStatus* ctx) {
    if (!Receives(drawer->m_nStyle) || (drawer->m_nStyle & VQAS_3D)) return S_OK;
    if (!ctx || !ctx->m_pCurrVars || ImpositionOff(drawer, ctx)) return S_OK;
    const CVQVar current = *ctx->m_pCurrVars;
    const CVQVar areas = current["Areas"];
    const int32_t count = areas.GetSize();
    bool any = false;
    for (int32_t index = 0; index < count; ++index) {
        const CVQVar q = areas[index];
        if (!Imposes(q)) continue;
        if (!any) m_nImpoTransp = 0;
        any = true;
        const auto qStyle = static_cast<uint32_t>(static_cast<int32_t>(q["Style"]));
        const int32_t N = q["Datas"].GetSize();
        for (int32_t j = 0; j < N; ++j) {
            if (!(qStyle & VQAS_SEVERAL) && j != static_cast<int32_t>(q["ActData"])) continue;
            const uint32_t item = drawer->m_nItem, style = drawer->m_nStyle;
            const int32_t colour = drawer->m_nColor, dataIndex = drawer->m_nData;
            const CVQVar data = drawer->m_Data, area = drawer->m_Area;

            drawer->m_nItem &= ~(VQIF_FIRST | VQIF_LAST);
            drawer->m_nColor = q["Datas"][j]["Color"];
            drawer->m_Area = q;
            drawer->m_nStyle = qStyle;
            CVQVar r = current["Datas"][static_cast<int32_t>(q["Datas"][j]["ID"])];
            drawer->SetColourMap(&r, j);
            m_nImpoMode = q["ImpoIm"];
            m_nImpoPass = ((qStyle & VQAS_SEVERAL) && j < N - 1) ? 1 : 2;
            const int32_t transparency = q["ImpoTransp"];
            if (m_nImpoMode != 0 && m_nImpoMode != 2) {
                m_nImpoOffset = transparency;
                m_nImpoTransp = 0;
            } else {
                if (m_nImpoTransp == 0 || m_nImpoTransp < transparency)
                    m_nImpoTransp = transparency;
                if (m_nImpoTransp == 0) m_nImpoTransp = 1;
                m_nImpoOffset = 0;
            }
            PaintMaps(&r, drawer, ctx);

            m_nImpoPass = 0;
            drawer->m_nItem = item, drawer->m_nStyle = style, drawer->m_nColor = colour;
            drawer->m_Area = area;
            // The receiving item's colour map comes back with its data.
            CVQVar own = data;
            drawer->SetColourMap(&own, dataIndex);
        }
    }
    return S_OK;
}
