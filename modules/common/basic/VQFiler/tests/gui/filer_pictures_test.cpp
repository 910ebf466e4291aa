// The data browser's list and the top bar's file part through the real
// widget system under the offscreen platform, written as pictures for a
// person to look at.

#include <cstdio>
#include <filesystem>
#include <string>

#include "../../data_list.h"
#include "../../file_options.h"
#include "../../filer_state.h"
#include "../../ui/data_list_panel.h"
#include "../../ui/file_bar.h"
#include "app/gui/tests/widger_pass_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;

namespace {

// Runs a panel's builder through several widget passes, then checks the widgets the last pass left
// and saves the window as a PNG. A test first fills the shared data tree, then hands its builder
// to Show, and only afterwards calls Count or Write, which read the state Show left behind.
// RowsShown can stand between a builder and the widger, changing flags on the way through while
// the widger still does the work.
class FilerPictures : public PassFixture {
protected:
    // The base SetUp comes first because root and widger are used right after it. The font size is
    // in the data tree before SetupFonts runs.
    void SetUp() override {
        PassFixture::SetUp();
        Filer().Start(root.get(), static_cast<int32_t>(GetHash("VQFiler")));
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    // The builder runs three times per call, so it must give the same widgets on each run. Widget
    // 0's window handle is read only after the first pass; the two passes after the move declare
    // the content again at the new size.
    void Show(const VQBuilder& builder, int width, int height) {
        Declare(builder);
        ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, width, height, 1);
        Declare(builder);
        Declare(builder);
    }
    std::filesystem::path Write(const char* name) {
        const std::filesystem::path file = std::filesystem::path(FILER_TEST_OUTPUT) / name;
        // The captured bitmap belongs to this function and is deleted once saved.
        HBITMAP picture = ui::CaptureWindow(widger->Wid(0).m_hWnd);
        EXPECT_NE(picture, HBITMAP(0));
        EXPECT_TRUE(ui::SaveBitmapFile(picture, file.string(), "PNG"));
        ui::DeleteObject(picture);
        std::printf("picture: %s\n", file.string().c_str());
        return file;
    }
    // Index 0 is the main window, so counting starts at 1. Hidden widgets count too, as only the
    // kind is compared.
    int32_t Count(int32_t kind) const {
        int32_t n = 0;
        for (int32_t i = 1; i < widger->Count(); ++i) n += widger->Wid(i).m_nKind == kind;
        return n;
    }
    // A titled document as if read from a file.
    int32_t Document(const char16_t* title, bool clean) {
        // No document service here: the node is made as a new ID makes it.
        const int32_t id = VQ_FIRST_DATA_ID + Data()["Datas"].GetSize();
        // The assignment creates the node before a handle to it is taken. It also raises GetSize,
        // which gives the next document the next ID.
        Data()["Datas"][id] = 0;
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        data["Title"] = title;
        data["File"] = (std::u16string(u"/data/") + title + u".k6s").c_str();
        if (clean) {
            data["Stamp"]["DependDirty"].Exchange(Data()["Depends"][id].GetStamp(), 1);
            // The data's own stamp is read last, after the title, file and DependDirty writes
            // above.
            data["Stamp"]["FileDirty"].Exchange(data.GetStamp(), 1);
        }
        return id;
    }
};

TEST_F(FilerPictures, DataListShowsARowPerDocument) {
    CVQDataList list;
    const char16_t* titles[] = {u"silicon_ref", u"graphene_map_edge", u"polystyrene", u"sample_07"};
    for (int32_t i = 0; i < 4; ++i) {
        list.m_IDs.push_back(Document(titles[i], i % 2 == 0));
    }
    list.m_nCount = 4;
    // Documents 0 and 2 go into the area; they are also the two made clean above, as i % 2 == 0.
    for (size_t i : {size_t{0}, size_t{2}})
        Data()["Areas"]["Spectrum"]["Datas"][list.m_IDs[i]]["ID"] = list.m_IDs[i];
    const auto build = [&](IVQWidger& w) { vqfiler::BuildDataListPanel(&w, Context(0), list); };
    Show(build, 320, 220);
    // Four documents and the header give five boxes.
    EXPECT_EQ(Count(VQW_KIND_CHECK), 5);
    EXPECT_EQ(Count(VQW_KIND_IMAGE), 5);
    // The boxes show which documents an area holds.
    int32_t checked = 0;
    for (int32_t i = 1; i < widger->Count(); ++i) {
        const CVQWid& w = widger->Wid(i);
        if (w.m_nKind == VQW_KIND_CHECK && w.m_hWnd &&
            ui::SendMessageW(w.m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED)
            ++checked;
    }
    EXPECT_EQ(checked, 3);  // the header and the two shown rows
    Write("data_list.png");
}

// Passes everything on, with one option row shown as a dialog shows it.
class RowsShown final : public IVQWidger {
public:
    RowsShown(IVQWidger& to, int32_t row) : m_To(to), m_nRow(row) {}
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        // The count goes up only for grids with both bits of 0x10004 set, since && stops earlier
        // otherwise. The bar's own grids, 0x40000001 and 0x201, have neither bit and are passed
        // over. With m_nRow 2, the third matching grid loses its hidden flag.
        if (kind == VQW_KIND_GRID && (flags & 0x10004) == 0x10004 && m_nSeen++ == m_nRow)
            flags &= ~VQWF_HIDDEN;
        return m_To.AddWidget(kind, text, node, flags, a, b, image, tip);
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        return m_To.SetCommand(object, method, p1, p2, key);
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        return m_To.SetProperty(code, a, b);
    }

private:
    IVQWidger& m_To;
    int32_t m_nRow;
    // Never set back, so one object serves a single pass.
    int32_t m_nSeen = 0;
};

TEST_F(FilerPictures, FileBarShowsTheOptionGroupsAndButtons) {
    std::atomic<int32_t> state{0x12};
    // The context keeps a pointer to a local, which is why it is cleared at the end of the test.
    Context(0)->m_pBusyWord = &state;
    const auto build = [&](IVQWidger& w) {
        // The top bar's own rows, as the data manager declares them round its hooks.
        w.AddWidget(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "TopToolBar", nullptr, 0x201, 100, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        vqfiler::BuildFileTopBar(&w, Context(0));
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    };
    Show(build, 900, 120);
    EXPECT_EQ(Count(VQW_KIND_CHECK), 13);
    // In the bar itself the rows wait hidden for the dialogs.
    int32_t shownChecks = 0;
    for (int32_t i = 1; i < widger->Count(); ++i) {
        const CVQWid& w = widger->Wid(i);
        if (w.m_nKind == VQW_KIND_CHECK && w.m_hWnd && ui::IsWindowVisible(w.m_hWnd)) ++shownChecks;
    }
    EXPECT_EQ(shownChecks, 0);
    Write("file_bar.png");
    for (int32_t row = 0; row < 4; ++row) {
        const auto group = [&](IVQWidger& w) {
            // Made anew inside the builder, so each of Show's three passes counts rows from 0.
            RowsShown shown(w, row);
            build(shown);
        };
        Show(group, 900, 120);
        Write(("file_bar_group" + std::to_string(row + 1) + ".png").c_str());
    }
    Context(0)->m_pBusyWord = nullptr;
}

}  // namespace
