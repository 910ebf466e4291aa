// The file tab's data browser: which documents it lists, its pages, the
// rows it declares, and its show, hide and close commands on real areas.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../data_list.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../idle.h"
#include "../ui/beter_commands.h"
#include "../ui/browser_panel.h"
#include "../ui/data_list_panel.h"
#include "app/assembly/testing/recording_widger.h"
#include "filer_fixture.h"
#include "qt_driver.h"
#include "sdk/name_key.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Records each declaration with what the data list gives it.
class ListRecorder final : public kestrola::testing::RecordingWidger {
public:
    // The rows' "Close" buttons (the header's closes all and carries -1).
    std::vector<int32_t> RowIDs() const {
        std::vector<int32_t> ids;
        for (const Widget* w : Of(VQW_KIND_IMAGE))
            if (w->image == "DelB") ids.push_back(w->p2);
        return ids;
    }
    void Run(const Widget& w, CVQStatus* ctx) const { w.method(w.object, w.p1, w.p2, ctx); }
};

class DataListTest : public FilerTest {
protected:
    DataListTest() {
        App();
        StartFiler();
        ModuleParams(gui)["TreeMode"] = 3;
        list = std::make_unique<CVQDataList>();
    }
    // A spectrum as the list sees a document: loaded from a file, titled.
    int32_t Document(const char16_t* title, const std::u16string& file = u"") {
        const int32_t id = NewSpectrum(4);
        DataNode(id)["Title"] = title;
        DataNode(id)["File"] = file.empty() ? Wide(folder / "x.k6s").c_str() : file.c_str();
        return id;
    }
    void Clean(int32_t id) {
        const CVQVar data = DataNode(id);
        data["Stamp"]["DependDirty"].Exchange(Data()["Depends"][id].GetStamp(), 1);
        data["Stamp"]["FileDirty"].Exchange(data.GetStamp(), 1);
    }
    std::vector<int32_t> Listed() {
        BuildDataList(*list, gui);
        std::lock_guard<std::mutex> hold(list->m_Lock);
        return list->m_IDs;
    }
    ListRecorder Panel() {
        BuildDataList(*list, gui);
        ListRecorder w;
        vqfiler::BuildDataListPanel(&w, gui, *list);
        return w;
    }
    // The IDs an area lists, in its order.
    std::vector<int32_t> AreaOrder(const char* area) {
        std::vector<int32_t> ids;
        const CVQVar entries = Data()["Areas"][area]["Datas"];
        for (int32_t i = 0; i < entries.GetSize(); ++i) ids.push_back(entries[i].GetID());
        return ids;
    }
    void ShowIn(const char* area, int32_t id) {
        Data()["Areas"][area]["Type"] = area;
        Data()["Areas"][area]["Datas"][id]["ID"] = id;
    }
    std::unique_ptr<CVQDataList> list;
};

TEST_F(DataListTest, ListsOnlyTopLevelDocumentsThatHaveAFileOrKindAndSomeTitle) {
    struct Case {
        const char* what;
        std::function<void(const CVQVar&)> set;
        bool listed;
    };
    const Case cases[] = {
        {"file and title", [](const CVQVar& d) { d["File"] = u"/d/a.k6s"; }, true},
        {"file, no title",
         [](const CVQVar& d) {
             d["File"] = u"/d/a.k6s";
             d["Title"] = u"";
         },
         true},
        {"file type, title", [](const CVQVar& d) { d["FileType"] = 1; }, true},
        {"show type, show title only",
         [](const CVQVar& d) {
             d["ShowType"] = 1;
             d["Title"] = u"";
             d["ShowTitle"] = u"shown";
         },
         true},
        {"no file, file type or show type", [](const CVQVar&) {}, false},
        {"hidden by its mode",
         [](const CVQVar& d) {
             d["File"] = u"/d/a.k6s";
             d["Mode"] = 0x4;
         },
         false},
        {"a dependent result",
         [](const CVQVar& d) {
             d["File"] = u"/d/a.k6s";
             d["Parent"] = 4097;
         },
         false},
        {"file type without any title",
         [](const CVQVar& d) {
             d["FileType"] = 1;
             d["Title"] = u"";
         },
         false},
    };
    for (const Case& c : cases) {
        const int32_t id = NewSpectrum(4);
        c.set(DataNode(id));
        const std::vector<int32_t> ids = Listed();
        const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
        EXPECT_EQ(listed, c.listed) << c.what;
        // Listing marks the document, which keeps it from being purged.
        EXPECT_EQ((static_cast<int32_t>(DataNode(id)["Temp"]["Mode"]) & 2) != 0, c.listed)
            << c.what;
        DataNode(id).Remove(1);
    }
    // Outside the data browser mode nothing is read.
    const int32_t id = Document(u"later");
    ModuleParams(gui)["TreeMode"] = 0;
    EXPECT_TRUE(Listed().empty());
    ModuleParams(gui)["TreeMode"] = 3;
    EXPECT_EQ(Listed(), std::vector<int32_t>{id});
}

TEST_F(DataListTest, RowIconFollowsMatrixSizeAndType) {
    struct Case {
        int32_t size;
        const char* type;
        const char* icon;
    };
    const Case cases[] = {{0, "SpIm", "Spectrum"}, {1, "Video", "Spectrum"}, {2, "SpIm", "SpIm"},
                          {3, "Video", "Image"},   {2, "Image", "Map"},      {3, "Image", "SpIm"}};
    const CVQVar data = DataNode(NewSpectrum(2));
    for (const Case& c : cases) {
        data["Type"] = c.type;
        EXPECT_STREQ(DataRowIcon(data, c.size), c.icon) << c.size << " " << c.type;
    }
}

TEST_F(DataListTest, AreaSignatureWeighsEachAreaByItsPlace) {
    const int32_t a = Document(u"a"), b = Document(u"b"), c = Document(u"c");
    ShowIn("Spectrum", a);
    ShowIn("SpIm", b);
    ShowIn("SpIm", c);
    UpdateAreaSignature(*list, gui);
    EXPECT_EQ(list->m_nAreaSignature, 1 * 1 + 2 * 2);
    Data()["Areas"]["SpIm"]["Datas"][c].Remove(1);
    UpdateAreaSignature(*list, gui);
    EXPECT_EQ(list->m_nAreaSignature, 1 * 1 + 2 * 1);
}

TEST_F(DataListTest, TwoHundredFiftyDocumentsMakeThreePages) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 250; ++i) ids.push_back(Document(u"doc"));
    ListRecorder first = Panel();
    EXPECT_EQ(first.RowIDs().size(), 100u);
    EXPECT_EQ(first.RowIDs().front(), ids[0]);
    // More rows follow: the marker says so, and the selector names the pages.
    ASSERT_EQ(first.Of(VQW_KIND_SMALL_LABEL).size(), 1u);
    const auto combos = first.Of(VQW_KIND_COMBO);
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0]->node.GetID(), static_cast<int32_t>(GetHash("Page")));
    std::vector<std::string> pages;
    bool after = false;
    for (const auto& w : first.widgets) {
        if (&w == combos[0])
            after = true;
        else if (after && w.kind == VQW_KIND_LABEL)
            pages.push_back(w.text);
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"1-100", "101-200", "201-250"}));

    ModuleParams(gui)["Page"] = 2;
    ListRecorder last = Panel();
    ASSERT_EQ(last.RowIDs().size(), 50u);
    EXPECT_EQ(last.RowIDs().front(), ids[200]);
    EXPECT_TRUE(last.Of(VQW_KIND_SMALL_LABEL).empty());
    // Row 40 of the page is bit 8 of the second "TreeShow" word.
    const auto checks = last.Of(VQW_KIND_CHECK);
    ASSERT_EQ(checks.size(), 51u);
    EXPECT_EQ(checks[41]->node.GetID(), 1);
    EXPECT_EQ(checks[41]->a, 1 << 8);

    // The list shrinks below the page: the page is pulled back, and a page
    // still past the end shows the last full hundred.
    for (int i = 120; i < 250; ++i) DataNode(ids[static_cast<size_t>(i)]).Remove(1);
    ListRecorder shrunk = Panel();
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["Page"]), 1);
    ASSERT_EQ(shrunk.RowIDs().size(), 20u);
    EXPECT_EQ(shrunk.RowIDs().front(), ids[100]);
    for (int i = 0; i < 120; ++i) DataNode(ids[static_cast<size_t>(i)]).Remove(1);
    ListRecorder empty = Panel();
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["Page"]), 0);
    EXPECT_TRUE(empty.RowIDs().empty());
    EXPECT_TRUE(empty.Of(VQW_KIND_COMBO).empty());
}

TEST_F(DataListTest, RowsShowTitleUnsavedMarkShortPathAndFollowTheAreas) {
    const std::u16string documents = Wide(kestrola::os::documentsFolder());
    const int32_t clean = Document(u"clean", documents + u"/Raman/clean.k6s");
    const int32_t dirty = Document(u"dirty", u"/elsewhere/dirty.k6s");
    const int32_t shownOnly = NewSpectrum(4);
    DataNode(shownOnly)["ShowType"] = 1;
    DataNode(shownOnly)["Title"] = u"";
    DataNode(shownOnly)["ShowTitle"] = u"result";
    Clean(clean);
    ShowIn("Spectrum", dirty);

    ListRecorder w = Panel();
    ASSERT_EQ(w.RowIDs(), (std::vector<int32_t>{clean, dirty, shownOnly}));
    std::vector<std::string> titles, tips;
    std::vector<bool> marked;
    for (const auto& x : w.widgets) {
        if (x.kind == VQW_KIND_LABEL && (x.flags & VQWF_STRETCH_X) && (x.flags & VQW_WIDE_TEXT)) {
            titles.push_back(x.text);
            tips.push_back(x.tip);
        }
        if (x.kind == VQW_KIND_LABEL && x.text == "*") marked.push_back(!(x.flags & VQWF_HIDDEN));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"clean", "dirty", "result"}));
    EXPECT_EQ(tips,
              (std::vector<std::string>{"Raman/clean.k6s", "/elsewhere/dirty.k6s", "result"}));
    EXPECT_EQ(marked, (std::vector<bool>{false, true, true}));
    // Every row, the header's included, fills the box's five columns (the
    // line under the header takes a row of its own).
    int32_t depth = 0, cells = 0, columns = 0;
    for (const auto& x : w.widgets) {
        if (x.kind == VQW_KIND_OPEN_GROUP || x.kind == VQW_KIND_CLOSE_GROUP) {
            depth += x.kind == VQW_KIND_OPEN_GROUP ? 1 : -1;
            continue;
        }
        if (x.kind == VQW_KIND_BOX) columns = x.a;
        if (depth == 2) ++cells;
    }
    EXPECT_EQ(columns, 5);
    EXPECT_EQ(cells, 5 * (1 + 1 + 3));
    // The header: "Show" over all, the number of documents, "Close all data".
    const auto checks = w.Of(VQW_KIND_CHECK);
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(checks[0]->node.GetID(), static_cast<int32_t>(GetHash("AllShow")));
    EXPECT_EQ(checks[0]->p2, -1);
    EXPECT_EQ(w.widgets[5].tip, "3");
    // The boxes show what the areas hold.
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["TreeShow"][0]), 0x2);
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["AllShow"]) & 1, 1);
    Data()["Areas"]["Spectrum"]["Datas"][dirty].Remove(1);
    ShowIn("Spectrum", shownOnly);
    Panel();
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["TreeShow"][0]), 0x4);
    Data()["Areas"]["Spectrum"]["Datas"][shownOnly].Remove(1);
    Panel();
    EXPECT_EQ(static_cast<int32_t>(ModuleParams(gui)["AllShow"]) & 1, 0);
    // Every row's box and button share one binding each and differ by the ID.
    EXPECT_EQ(checks[1]->key, checks[2]->key);
    EXPECT_NE(checks[1]->p2, checks[2]->p2);
    EXPECT_EQ(checks[1]->p1, VQI_COMMAND_SHOW_HIDE);
    // A document that went since the list was built is left out.
    DataNode(dirty).Remove(1);
    ListRecorder stale;
    vqfiler::BuildDataListPanel(&stale, gui, *list);
    EXPECT_EQ(stale.RowIDs(), (std::vector<int32_t>{clean, shownOnly}));
}

TEST_F(DataListTest, ShowingAgainPutsASpectrumBackAtItsPlace) {
    const int32_t a = Document(u"a"), b = Document(u"b"), c = Document(u"c");
    for (int32_t id : {a, b, c}) DataNode(id)["Type"] = "Spectrum";
    for (int32_t id : {a, b, c}) ShowIn("Spectrum", id);
    Data()["Areas"]["Spectrum"]["ActData"] = 2;
    ListRecorder w = Panel();
    const auto checks = w.Of(VQW_KIND_CHECK);
    ASSERT_EQ(checks.size(), 4u);
    // The widget system flips the bit, then runs the command.
    checks[2]->node ^= checks[2]->a;
    w.Run(*checks[2], gui);
    EXPECT_EQ(AreaOrder("Spectrum"), (std::vector<int32_t>{a, c}));
    checks[2]->node ^= checks[2]->a;
    w.Run(*checks[2], gui);
    EXPECT_EQ(AreaOrder("Spectrum"), (std::vector<int32_t>{a, b, c}));
    EXPECT_EQ(static_cast<int32_t>(Data()["Areas"]["Spectrum"]["ActData"]), 2);
    EXPECT_FALSE(ModuleLocals(gui)["Temp"]["Datas"].Exists());
}

TEST_F(DataListTest, UntickingTheHeaderHidesEveryDocumentWithItsChildren) {
    const int32_t a = Document(u"a"), b = Document(u"b");
    const int32_t child = NewSpectrum(4);
    DataNode(child)["Parent"] = a;
    Data()["Children"][a]["Spectr"][0] = child;
    const int32_t model = NewSpectrum(4);
    DataNode(model)["Parent"] = b;
    Data()["Depends"][b]["Model"][0] = model;
    for (int32_t id : {a, b, child}) ShowIn("Spectrum", id);
    ShowIn("Map", model);
    // Listed for its file, but with no title to show the header leaves it alone.
    const int32_t untitled = Document(u"");
    ShowIn("Image", untitled);

    ListRecorder w = Panel();
    ASSERT_EQ(w.RowIDs(), (std::vector<int32_t>{a, b, untitled}));
    const auto* all = w.Of(VQW_KIND_CHECK)[0];
    ASSERT_EQ(static_cast<int32_t>(all->node) & 1, 1);
    all->node ^= 1;
    w.Run(*all, gui);
    EXPECT_TRUE(AreaOrder("Spectrum").empty());
    EXPECT_TRUE(AreaOrder("Map").empty());
    EXPECT_EQ(AreaOrder("Image"), std::vector<int32_t>{untitled});
    // Ticking it shows the listed documents again, not their children.
    all->node ^= 1;
    w.Run(*all, gui);
    EXPECT_EQ(AreaOrder("Spectrum"), (std::vector<int32_t>{a, b}));
}

TEST_F(DataListTest, CloseGoesThroughTheDataManager) {
    const int32_t clean = Document(u"clean"), dirty = Document(u"dirty");
    Clean(clean);
    ListRecorder w = Panel();
    const ListRecorder::Widget* closeClean = nullptr;
    const ListRecorder::Widget* closeAll = nullptr;
    for (const auto* x : w.Of(VQW_KIND_IMAGE)) {
        if (x->image == "DelB" && x->p2 == clean) closeClean = x;
        if (x->image == "DelA") closeAll = x;
    }
    ASSERT_NE(closeClean, nullptr);
    ASSERT_NE(closeAll, nullptr);
    EXPECT_EQ(closeAll->tip, "Close all data");
    EXPECT_EQ(closeAll->p1, VQI_COMMAND_OPEN_CLOSE);
    EXPECT_EQ(closeAll->p2, -1);
    w.Run(*closeClean, gui);
    // An unchanged document goes at once; a changed one waits for the question.
    EXPECT_FALSE(DataNode(clean).Exists());
    EXPECT_TRUE(DataNode(dirty).Exists());
}

TEST_F(DataListTest, TheFileTabShowsTheListInTheDataBrowserMode) {
    const int32_t id = Document(u"one");
    // The module's own list, as the idle handler keeps it.
    CVQDataList& kept = ModuleDataList();
    kept.m_bDatasSeen = kept.m_bAreasSeen = false;
    FilerIdle(gui);
    ListRecorder w;
    vqfiler::BuildRightFilePanel(&w, gui);
    EXPECT_EQ(w.RowIDs(), std::vector<int32_t>{id});
    // In place of the folder field and the tree, not beside them.
    EXPECT_TRUE(w.Of(VQW_KIND_HOST).empty());
    ASSERT_FALSE(w.widgets.empty());
    EXPECT_EQ(w.widgets[0].kind, VQW_KIND_SCROLL);
    EXPECT_EQ(w.widgets[0].node.GetID(), static_cast<int32_t>(GetHash("DataList")));
    int32_t depth = 0;
    for (const auto& x : w.widgets) {
        depth += x.kind == VQW_KIND_OPEN_GROUP ? 1 : x.kind == VQW_KIND_CLOSE_GROUP ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

}  // namespace
