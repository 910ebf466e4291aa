// The sample schema over an experiment's sample image in the particle image
// area: the outline of every mosaic tile that belongs to the sample, and a
// mark and the number of each particle.

#include <algorithm>
#include <cstdio>

#include "particler.h"
#include "sdk/name_key.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"

namespace {

// Styles selected in order and given back in reverse.
class Styles {
public:
    explicit Styles(IVQDrawer* drawer) : m_pDrawer(drawer) {}
    // Whatever return PaintSchema takes, including the E_FAIL one, the styles still selected are
    // given back here, so no path has to do it by hand.
    ~Styles() { Restore(0); }
    // Selects one style and keeps what RestoreStyle needs to undo it: the kind, the object made
    // and the saved state. An entry is pushed for each call, so Count tells how many selections
    // are open.
    void Select(CVQVar colour, CVQVar style, int32_t defColour, uint32_t kind) {
        Entry e{kind, 0, nullptr};
        e.made = m_pDrawer->SelectStyle(&colour, &style, defColour, 1, 0, kind, &e.saved);
        m_Entries.push_back(e);
    }
    // Gives back the latest selection first until `keep` entries are left. With five entries and
    // keep 2, entries 4, 3 and 2 go back and the first two stay selected.
    void Restore(size_t keep) {
        while (m_Entries.size() > keep) {
            const Entry e = m_Entries.back();
            m_Entries.pop_back();
            m_pDrawer->RestoreStyle(e.kind, e.made, e.saved);
        }
    }
    size_t Count() const { return m_Entries.size(); }

private:
    struct Entry {
        uint32_t kind;
        HGDIOBJ made;
        void* saved;
    };
    IVQDrawer* m_pDrawer;
    std::vector<Entry> m_Entries;
};

}  // namespace

int32_t CVQManager::PaintSchema(const CVQVar& data, IVQDrawer* drawer, CVQStatus* ctx) {
    if (!(drawer->m_nStyle & 1) || (drawer->m_nStyle & 0x200000)) return 0;
    const CVQVar area = drawer->m_Area;
    if (area.GetID() != static_cast<int32_t>(GetHash("VideoP"))) return 0;
    const CVQVar S = Settings(ctx);
    // Without particles to show, only bit 32 of the area's "PointsMode" is taken out (-33 is every
    // bit but that one). The bit is tested first, so a repeated paint writes nothing.
    if ((static_cast<int32_t>(S["Mode"]) & 1) || !(static_cast<int32_t>(data["PartMode"]) & 1)) {
        if (static_cast<int32_t>(area["PointsMode"]) & 32) area["PointsMode"] &= -33;
        return 0;
    }
    const int32_t partMode = area["PartMode"];
    // Bit 8 of "PartMode" replaces the whole "PointsMode" by 32, while its absence clears that one
    // bit and leaves the others as they are.
    if (partMode & 8) {
        if (static_cast<int32_t>(area["PointsMode"]) != 32) area["PointsMode"] = 32;
    } else if (static_cast<int32_t>(area["PointsMode"]) & 32) {
        area["PointsMode"] &= -33;
    }
    const double W = data["ExpX"], H = data["ExpY"];
    const int32_t shape = data["SampleShape"];
    Styles styles(drawer);
    styles.Select(S["Schema"], area["SchemaStyle"], 0xFF8000, VQST_BRUSH);
    styles.Select(S["Schema"], area["SchemaStyle"], 0xFF00, VQST_PEN);
    if (partMode & 2) {
        const CVQVar limits = data["Part"]["Limits"];
        CVQVideoGrid g;
        g.first[0] = limits[0];
        g.first[1] = limits[1];
        g.last[0] = limits[2];
        g.last[1] = limits[3];
        // The clamp keeps both counts at 1 or more and the grid at 65536 tiles at most, whatever
        // the stored limits hold.
        g.count[0] = std::clamp(static_cast<int32_t>(limits[4]), 1, 256);
        g.count[1] = std::clamp(static_cast<int32_t>(limits[5]), 1, 256);
        g.size[0] = limits[6];
        g.size[1] = limits[7];
        const int32_t last = limits[8], survey = limits[9];
        const std::vector<bool> inside = TilesInsideSample(g, shape, survey, W, H);
        for (int32_t row = 0; row < g.count[1]; ++row)
            for (int32_t column = 0; column < g.count[0]; ++column) {
                // Tiles are numbered row by row: with 4 columns, row 2 and column 1 make index 9.
                // The last row may be incomplete, so indices past `last` are skipped before
                // `inside` is read.
                const int32_t index = row * g.count[0] + column;
                if (index > last || !inside[static_cast<size_t>(index)]) continue;
                // Tile centres are spaced evenly from first to last: from 10 to 40 with 4 columns,
                // column 2 lies at 10 + 30 * 2 / 3 = 30. A single column divides by 1 instead of 0
                // and stays at first.
                const double x = g.first[0] + (g.last[0] - g.first[0]) * column / std::max(g.count[0] - 1, 1);
                const double y = g.first[1] + (g.last[1] - g.first[1]) * row / std::max(g.count[1] - 1, 1);
                drawer->DrawBox(x - g.size[0] / 2, y - g.size[1] / 2, x + g.size[0] / 2, y + g.size[1] / 2, VQDB_OUTLINE);
            }
    }
    const CVQVar G = (*ctx->m_pParamVars)["Params"]["VQGrainseek"];
    const int32_t f = G["ColorMode"];
    // Bit 8 turns the centre marks off and bit 0x1000 turns the numbers on, so this part is
    // skipped just when neither would be drawn.
    if (!(f & 8) || (f & 0x1000)) {
        const size_t schemaStyles = styles.Count();
        styles.Select(G["ColorCenter"], area["PartCenterStyle"], 255, VQST_BRUSH);
        styles.Select(G["ColorCenter"], area["PartCenterStyle"], 255, VQST_PEN);
        styles.Select(G["ColorNumber"], area["PartNumberStyle"], 255, VQST_FONT);
        const CVQVar table = data["PartTable"];
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t count = table.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        // A block of another kind cannot be read as floats, but it was still obtained and has to
        // be released before leaving.
        if (!block || (kind & VQ_KIND_MASK) != VQ_FLOAT) {
            if (block) table.Release(block, VQT_GET_BLOCK);
            return E_FAIL;  // the styles go back as the scope ends
        }
        const float* t = static_cast<const float*>(block);
        const bool centres = !(f & 8);
        for (int32_t i = 0; i < count / kColumns; ++i) {
            const double cx = t[static_cast<size_t>(i) * kColumns], cy = t[static_cast<size_t>(i) * kColumns + 1];
            if (centres) drawer->DrawBox(cx, cy, 3.0, 3.0, VQDB_ELLIPSE | VQDB_HALF_SIZES);
            if (f & 0x1000) {
                char text[16];
                std::snprintf(text, sizeof text, "%i", i + 1);
                const int32_t py = drawer->ValueToPixel(cy, 1);
                // The number moves 9 pixels aside when a centre mark is drawn, so that the two do
                // not overlap; without marks it sits on the particle itself.
                const int32_t px = drawer->ValueToPixel(cx, 0) + (centres ? 9 : 0);
                drawer->DrawLabel(px, py, text, centres ? 8 : 9, nullptr, 0, nullptr);
            }
        }
        table.Release(block, VQT_GET_BLOCK);
        styles.Restore(schemaStyles);
    }
    return 0;
}
