// The notes painter's kept layer through the graph areas' painter: after
// any change the notes depend on, the picture is the one a fresh paint
// gives, pixel for pixel; with nothing changed the layer is replayed, and
// the hover record sees the same items as when the notes are drawn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/drawer/drawn_layer.h"
#include "app/view/drawer/gdi_extras.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "modules/common/plugins/VQNotes/notes.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "sdk/name_key.h"

// Declared here because the fixture calls the plugin's entry point directly; the C linkage and
// signature have to match its definition.
extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace {

namespace ui = kestrola::ui;

constexpr int32_t kId = 0x10000, kWidth = 400, kHeight = 300;

using Picture = std::vector<uint32_t>;
// What the hover record was shown: kind, box and flags of each item.
using Seen = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t>>;

// Sets up a world with the painter and the notes plugin, and one spectrum area with eight notes
// that is painted into a memory bitmap, so that tests can compare pixels and layer counts.
class NotesLayerTest : public ::testing::Test {
protected:
    NotesLayerTest() {
        ui::ensureApplication();
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        math = std::make_unique<CVQMathServices>(&world->Root().Services(), VQMathRootHooks{});
        // Services are edited in a local copy, so the numerics pointer takes effect only through
        // SetServices.
        VQServices services = world->Root().Services();
        services.pNumerics = math->Numerics();
        world->Root().SetServices(services);
        world->Areas().AddPaintLayers([this](CVQMouser& areas, CVQStatus* ctx) {
            painter.RegisterPaintHooks(&areas.RootObject(), ctx);
        });
        world->Areas().RegisterPaintHooks(Context());
        Data()["Info"]["OutLook"]["FontDataName"] = "DejaVu Sans";
        Data()["Info"]["OutLook"]["FontDataSize"] = 8;
        VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("VQNotes")), nullptr, Context());

        const CVQVar d = Data()["Datas"][kId];
        d = 0;
        d["Type"] = "Spectrum";
        // Axis 1 runs from 0 to 249.5, and axis 0 below from 10 to 49.92, which nearly fills the
        // area's limits of 10 to 50.
        Fill(d["Matrix"]["Axis"][1]["Values"], 500, 0, 0.5f);
        Fill(d["Matrix"]["Axis"][0]["Values"], 500, 10, 0.08f);
        area = Data()["Areas"]["Notes"];
        area["Type"] = "Spectrum";
        area["Style"] = 0;
        area["Datas"][kId] = 0;
        area["Datas"][kId]["ID"] = kId;
        area["ActData"] = 0;
        // The painter adds selection marks only while the notes tool is active, so without this
        // the selection case would have nothing to show.
        area["ActTool"] = static_cast<int32_t>(GetHash("Notes"));
        area["Axis"]["Mode"] = 1;
        area["Limits"][0][0] = 10.0;
        area["Limits"][0][1] = 50.0;
        const char16_t* texts[] = {u"Peak 1,332 cm-1", u"Band", u"A longer note that wraps",
                                   u"D", u"Shoulder"};
        for (int32_t i = 0; i < 8; ++i) {
            const CVQVar note = area["Notes"][i];
            // Four columns 90 pixels apart and two rows 120 apart. Note 5 gets x = 130 and y =
            // 160; note 7, the last, ends at 380 by 220, still inside the 400 by 300 picture.
            const int32_t x = 40 + (i % 4) * 90, y = 40 + (i / 4) * 120;
            note["Point"][0] = x;
            note["Point"][1] = y;
            note["Point"][2] = x + 70;
            note["Point"][3] = y + 60;
            note["Text"] = texts[i % 5];
            note["Mode"] = VQN_CONNECTORS;
            // Gives 1 to 6 connectors for the first six notes, then 1 and 2 again.
            note["Connectors"] = 1 + i % 6;
        }
        // One note follows the horizontal data value 30.
        area["Notes"][5]["Mode"] = VQN_CONNECTORS | VQN_ATTACH_X;
        area["Notes"][5]["x"] = 30.0;
        area["NotesIndex"] = 2;

        // The bitmap's memory is reachable through bits, which is how Paint reads back what was
        // drawn.
        bitmap = ui::CreateDIBSection32(kWidth, kHeight, &bits);
        dc = ui::CreateCompatibleDC(0);
        old = ui::SelectObject(dc, bitmap);
    }
    ~NotesLayerTest() override {
        // GDI cannot delete a bitmap that is still selected into a device context, so the former
        // object goes back first.
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(bitmap);
        // The switch is not a member of the fixture and would outlast it, so it is left on for the
        // next test.
        VQKeepDrawnLayers(true);
        world->Areas().StopChecks();
        VQServices services = world->Root().Services();
        // math is destroyed before world, being declared after it, so the world must not keep a
        // pointer to its numerics.
        services.pNumerics = nullptr;
        world->Root().SetServices(services);
    }

    CVQStatus* Context() { return world->Context(0); }
    CVQVar Data() { return *Context()->m_pCurrVars; }
    static void Fill(const CVQVar& node, int32_t n, float start, float step) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, n);
        for (int32_t i = 0; i < n; ++i) block.floats()[i] = start + step * static_cast<float>(i);
    }

    Picture Paint() {
        RECT rect{0, 0, kWidth, kHeight};
        // The same bitmap serves every paint; without the white fill, pixels of the previous
        // picture could show through and spoil the comparison.
        vqdraw::FillSolid(dc, rect, 0xFFFFFF);
        world->Areas().PaintArea(&area, dc, 0, &rect, Context(), 0, 1.0, nullptr);
        // Copies all 120000 pixels, so later paints do not alter a picture already taken.
        return Picture(bits, bits + kWidth * kHeight);
    }
    // The picture with the notes drawn afresh, the kept layer left as it is.
    Picture Fresh() {
        // The switch has to be on again before returning, or the next counted paint could neither
        // keep nor replay a layer.
        VQKeepDrawnLayers(false);
        Picture p = Paint();
        VQKeepDrawnLayers(true);
        return p;
    }
    // Replays and recordings during one paint.
    std::pair<uint64_t, uint64_t> Counted(Picture* picture) {
        // The totals keep running across paints, so one paint's share is the difference. The pair
        // holds replays first, recordings second.
        const VQDrawnLayerCounts before = VQDrawnLayerTotals();
        *picture = Paint();
        const VQDrawnLayerCounts after = VQDrawnLayerTotals();
        return {after.replayed - before.replayed, after.recorded - before.recorded};
    }
    // Counts unequal pixels. Both pictures must have the same size, as those from Paint do, since
    // b is indexed by a's length.
    static int32_t Differing(const Picture& a, const Picture& b) {
        int32_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }
    void Hover(std::function<bool(int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2)> hot) {
        VQViewLinks links = world->Areas().Links();
        if (hot)
            links.trackText = [this, hot](CVQDrawer*, int32_t kind, int32_t x1, int32_t y1,
                                          int32_t x2, int32_t y2, uint32_t flags, void*) {
                // Each item is recorded before hot decides, so seen also holds the items that are
                // not hovered.
                seen.emplace_back(kind, x1, y1, x2, y2, flags);
                return hot(kind, x1, y1, x2, y2);
            };
        else
            links.trackText = nullptr;
        world->Areas().SetLinks(links);
    }

    // Members are destroyed in reverse order: the painter, which the world's paint callback uses,
    // outlives the world, while area and math go before it.
    CVQPainter painter;
    std::unique_ptr<CVQAreaWorld> world;
    std::unique_ptr<CVQMathServices> math;
    CVQVar area;
    HBITMAP bitmap = 0;
    HDC dc = 0;
    HGDIOBJ old = 0;
    uint32_t* bits = nullptr;
    Seen seen;
};

// The text box of note 1 holds this point: a hover over its label.
bool OverNoteOneText(int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Note 1 has its box at 130 to 200 by 40 to 100. The default margin of 10 puts its text at 140
    // to 190 by 50 to 90, so the point (140, 57) lies on the left edge of that text, and the other
    // notes' text lies elsewhere.
    return kind == VQDB_TRACK && x1 <= 140 && 140 <= x2 && y1 <= 57 && 57 <= y2;
}

TEST_F(NotesLayerTest, AfterEachChangeThePictureIsAFreshPaintsAndUnchangedItIsReplayed) {
    // A change of what the notes are drawn from is drawn as without layers
    // at its first paint and kept at its second; a change of hover is seen
    // by the replay, drawn afresh and kept at once.
    struct Case {
        const char* name;
        // Null means nothing is changed and every paint must be a replay. hover picks which of the
        // two settling patterns is expected.
        std::function<void()> change;
        bool hover = false;
    };
    // Changes are not undone, so each case builds on those before it and order matters: the
    // selection has to change while the notes tool is still active, and the hover can end only
    // after it began.
    const Case cases[] = {
        {"unchanged", nullptr},
        {"note moved",
         [this] {
             // Both x ends move by 7, from 310 and 380 to 317 and 387, so the box keeps its width
             // and stays in the picture.
             const CVQVar p = area["Notes"][3]["Point"];
             p[0] = static_cast<int32_t>(p[0]) + 7;
             p[2] = static_cast<int32_t>(p[2]) + 7;
         }},
        {"text changed", [this] { area["Notes"][4]["Text"] = u"Other words"; }},
        {"connector moved", [this] { area["Notes"][6]["Links"][0][0] = -45; }},
        {"style changed", [this] { area["NotesBack"][2] = 0x3366CC; }},
        {"border style changed",
         [this] { area["NotesBorderStyle"]["Width"] = 3; }},
        {"view zoomed",
         [this] {
             area["Limits"][0][0] = 20.0;
             area["Limits"][0][1] = 40.0;
         }},
        {"view scrolled",
         [this] {
             // The value 30 that note 5 is attached to lies halfway along both 10 to 50 and 20 to
             // 40, but only a quarter along 25 to 45.
             area["Limits"][0][0] = 25.0;
             area["Limits"][0][1] = 45.0;
         }},
        {"selection changed", [this] { area["NotesIndex"] = 6; }},
        {"tool changed", [this] { area["ActTool"] = 0; }},
        {"hover over a label", [this] { Hover(OverNoteOneText); }, true},
        {"hover ended", [this] { Hover(nullptr); }, true},
    };
    Picture first;
    Counted(&first);
    EXPECT_EQ(Counted(&first), std::make_pair(uint64_t{0}, uint64_t{1}));  // kept
    const auto replay = std::make_pair(uint64_t{1}, uint64_t{0});
    const auto draw = std::make_pair(uint64_t{0}, uint64_t{0});
    const auto keep = std::make_pair(uint64_t{0}, uint64_t{1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture before;
        // Shows that the previous case left a settled layer, so the counts that follow come from
        // this change alone.
        EXPECT_EQ(Counted(&before), replay);
        if (c.change) c.change();
        Picture changed, settled, again;
        const auto counts = Counted(&changed);
        const auto settling = Counted(&settled);
        const auto replayed = Counted(&again);
        const Picture fresh = Fresh();
        EXPECT_EQ(Differing(changed, fresh), 0);
        EXPECT_EQ(Differing(settled, fresh), 0);
        EXPECT_EQ(Differing(again, fresh), 0);
        EXPECT_EQ(replayed, replay);
        if (!c.change) {
            EXPECT_EQ(counts, replay);
            EXPECT_EQ(settling, replay);
        } else {
            // For a change of content the two paints give {0, 0} and then {0, 1}; for a hover they
            // give {0, 1} and then {1, 0}.
            EXPECT_EQ(counts, c.hover ? keep : draw);
            EXPECT_EQ(settling, c.hover ? replay : keep);
            // Guards against an empty pass: a change that altered no pixel would satisfy the
            // comparisons above even with a stale layer.
            EXPECT_GT(Differing(before, changed), 0);
        }
    }
}

TEST_F(NotesLayerTest, TheHoverRecordSeesTheSameItemsWhenTheLayerIsReplayed) {
    Hover([](int32_t kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        return OverNoteOneText(kind, x1, y1, x2, y2);
    });
    CVQViewState& view = CVQViewState::Current();
    // The view state is reached through Current() and not owned by the fixture, so the bit is
    // cleared again at the end. The checks are all EXPECT, so a failed one still gets there.
    view.m_nHover.fetch_or(VQH_TRACKING);
    auto paintSeen = [&](bool kept) {
        // The record and the hot item start empty for each paint; otherwise items of earlier
        // paints would add up and the comparison would fail.
        seen.clear();
        view.m_HotItem.Reset();
        VQKeepDrawnLayers(kept);
        const Picture p = Paint();
        VQKeepDrawnLayers(true);
        return std::make_tuple(seen, view.m_HotItem.m_nCounter, p);
    };
    // The reference is drawn with layers off. Two paints with layers on then settle the layer, so
    // the next one has to be exactly one replay.
    const auto drawn = paintSeen(false);
    paintSeen(true);
    paintSeen(true);  // kept
    const VQDrawnLayerCounts before = VQDrawnLayerTotals();
    const auto replayed = paintSeen(true);
    EXPECT_EQ(VQDrawnLayerTotals().replayed, before.replayed + 1);
    EXPECT_EQ(std::get<0>(replayed), std::get<0>(drawn));
    EXPECT_EQ(std::get<1>(replayed), std::get<1>(drawn));
    // Makes sure the hover really hit a label, since two counters of zero would also be equal.
    EXPECT_GT(std::get<1>(drawn), 0);
    EXPECT_EQ(Differing(std::get<2>(replayed), std::get<2>(drawn)), 0);
    // The hovered label is drawn underlined: the picture is not the plain one.
    Hover(nullptr);
    EXPECT_GT(Differing(std::get<2>(drawn), Fresh()), 0);
    view.m_nHover.fetch_and(~VQH_TRACKING);
}

}  // namespace
