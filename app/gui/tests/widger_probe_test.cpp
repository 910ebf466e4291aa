// The whole widget system through the update pass: a "Main" builder declares
// a probe panel of the common widget kinds, full passes build, lay out and
// show it, synthetic input changes its nodes and runs a command on a call
// thread, and a picture of the panel is written for a person to look at.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/gui/tests/widger_pass_support.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"

namespace ui = kestrola::ui;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kCallThreadA = 0x10;

struct Probe {
    std::atomic<int32_t> runs{0};
    std::atomic<bool> onGuiThread{true};
    std::atomic<CVQStatus*> context{nullptr};
    CVQRoot* root = nullptr;

    static int32_t Run(void* object, int32_t, int32_t, CVQStatus* ctx) {
        auto* self = static_cast<Probe*>(object);
        self->onGuiThread = self->root->Runner().IsGuiThread();
        self->context = ctx;
        ++self->runs;
        return 0;
    }

    // The builder of the "Main" hook: the whole probe panel.
    static int32_t Build(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
        auto* self = static_cast<Probe*>(object);
        auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
        const CVQVar data = (*ctx->m_pCurrVars)["Probe"];
        CVQVar gain = data["Gain"], mode = data["Mode"], flags = data["Flags"];
        CVQVar level = data["Level"], count = data["Count"], page = data["Page"];
        w.AddWidget(VQW_KIND_MAIN, "Probe", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_FRAME, "Settings", nullptr, 0, 2, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Gain", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_EDIT, "", &gain, 0, VQ_DOUBLE, 0, nullptr, "Gain factor");
        w.AddWidget(VQW_KIND_LABEL, "Mode", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_COMBO, "", &mode, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Fast", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Slow", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_TOGGLE, "Shutter", &flags, 0, 0x4, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CHECK, "Cooling", &flags, 0, 0x1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Level", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_SLIDER, "", &level, VQWF_STRETCH_X, 0, 10000, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Count", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_SPINNER, "", &count, 0, VQ_INT, 1, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_TAB, "", &page, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "One", nullptr, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_BUTTON, "Run", nullptr, kCallThreadA, 0, 0, nullptr, nullptr);
        w.SetCommand(self, &Probe::Run, 1, 0, 0);
        w.AddWidget(VQW_KIND_BUTTON, "Stop", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_GRID, "Two", nullptr, 0, 1, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_LABEL, "Second page", nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
};

class ProbeFixture : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        kestrola::os::resetTickCountForTests();  // call threads and timers run on real time
        widger->Input().InstallInputFilter();
        widger->Runner().RegisterCalls(*root);
        probe.root = root.get();
        root->Host().RegisterHook("Main", &Probe::Build, &probe, 0, VQH_BUILDER, nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
        Passes(6);
    }
    void Passes(int count) {
        for (int i = 0; i < count; ++i) {
            widger->RequestUpdate();
            widger->Update();
        }
        ui::FlushWindowEvents();
    }
    int32_t Find(int32_t kind, int32_t nth = 0) const {
        for (int32_t i = 1; i < widger->Count(); ++i)
            if (widger->Wid(i).m_nKind == kind && nth-- == 0) return i;
        return -1;
    }
    HWND Window(int32_t kind, int32_t nth = 0) const {
        const int32_t index = Find(kind, nth);
        return index > 0 ? widger->Wid(index).m_hWnd : HWND(0);
    }
    RECT Rect(HWND window) const {
        RECT rect{};
        ui::GetWindowRect(window, &rect);
        return rect;
    }

    Probe probe;
};

}  // namespace

TEST_F(ProbeFixture, PanelIsLaidOutInPixels) {
    const CVQWid& frame = widger->Wid(Find(VQW_KIND_FRAME));
    EXPECT_EQ(frame.m_x, 1);
    EXPECT_EQ(frame.m_y, 2);
    EXPECT_EQ(frame.m_nWidth, widger->Wid(0).m_nWidth - 2);
    const CVQWid& label = widger->Wid(Find(VQW_KIND_LABEL));
    const CVQWid& edit = widger->Wid(Find(VQW_KIND_EDIT));
    EXPECT_EQ(edit.m_y, label.m_y);  // one row of the frame's two columns
    EXPECT_EQ(edit.m_x, label.m_x + label.m_nWidth + 2);
    EXPECT_EQ(edit.m_x + edit.m_nWidth, frame.m_nWidth - 3);  // the field takes the rest
    EXPECT_EQ(edit.m_nHeight, 21);
    const CVQWid& combo = widger->Wid(Find(VQW_KIND_COMBO));
    EXPECT_EQ(combo.m_x, edit.m_x);
    EXPECT_GT(combo.m_y, edit.m_y + edit.m_nHeight - 1);
    // The tab follows the frame; its two pages share one place and only the first shows.
    const CVQWid& tab = widger->Wid(Find(VQW_KIND_TAB));
    EXPECT_EQ(tab.m_y, frame.m_y + frame.m_nHeight + 2);
    const int32_t first = Find(VQW_KIND_GRID), second = Find(VQW_KIND_GRID, 1);
    EXPECT_EQ(widger->Wid(first).m_y, widger->Wid(second).m_y);
    EXPECT_TRUE(ui::IsWindowVisible(widger->Wid(first).m_hWnd));
    EXPECT_FALSE(ui::IsWindowVisible(widger->Wid(second).m_hWnd));
    // The combo's entries are items of its list, not windows.
    const HWND list = Window(VQW_KIND_COMBO);
    EXPECT_EQ(ui::SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(widger->Wid(Find(VQW_KIND_COMBO) + 1).m_hWnd, HWND(0));
}

TEST_F(ProbeFixture, TypedNumbersAreStoredOrMarkedAsErrors) {
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    const HWND edit = Window(VQW_KIND_EDIT);
    const int32_t index = Find(VQW_KIND_EDIT);
    struct Case {
        const char16_t* typed;
        double stored;
        bool error;
    };
    for (const Case c :
         {Case{u"3,5", 3.5, false}, Case{u"7x", 7.0, true}, Case{u"-0.25", -0.25, false}}) {
        ui::SetFocus(edit);
        ui::SetWindowTextW(edit, u"");
        for (const char16_t* at = c.typed; *at; ++at)
            ui::SimulateKey(edit, 0, std::u16string(1, *at));
        ui::SimulateKey(edit, VK_RETURN, u"\r");
        Passes(2);
        EXPECT_DOUBLE_EQ(Data()["Probe"]["Gain"].Get(-1.0), c.stored);
        EXPECT_EQ((widger->Wid(index).m_nState & VQWS_PARSE_ERROR) != 0, c.error);
    }
}

TEST_F(ProbeFixture, ToggleAndCheckFlipTheirMaskBits) {
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    Data()["Probe"]["Flags"] = 0x10;
    Passes(1);
    auto click = [](HWND window) {
        ui::SimulateMouse(window, WM_LBUTTONDOWN, POINT{4, 4}, MK_LBUTTON);
        ui::SimulateMouse(window, WM_LBUTTONUP, POINT{4, 4});
    };
    click(Window(VQW_KIND_TOGGLE));
    Passes(1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Probe"]["Flags"]), 0x14);
    click(Window(VQW_KIND_CHECK));
    Passes(1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Probe"]["Flags"]), 0x15);
    click(Window(VQW_KIND_TOGGLE));
    Passes(1);
    EXPECT_EQ(static_cast<int32_t>(Data()["Probe"]["Flags"]), 0x11);
}

TEST_F(ProbeFixture, SliderStoresItsPositionInThousandths) {
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    Data()["Probe"]["Level"] = 0.0;
    Passes(1);
    const HWND slider = Window(VQW_KIND_SLIDER);
    ui::SetFocus(slider);
    ui::SimulateKey(slider, VK_END);
    Passes(1);
    EXPECT_DOUBLE_EQ(Data()["Probe"]["Level"].Get(-1.0), 10.0);
    ui::SimulateKey(slider, VK_LEFT);
    Passes(1);
    const auto position = static_cast<int32_t>(ui::SendMessageW(slider, TBM_GETPOS, 0, 0));
    EXPECT_LT(position, 10000);
    EXPECT_DOUBLE_EQ(Data()["Probe"]["Level"].Get(-1.0), position / 1000.0);
}

TEST_F(ProbeFixture, CommandWithThreadBitsRunsOnItsCallThread) {
    ui::ActivateWindowForInput(widger->Wid(0).m_hWnd);
    const HWND run = Window(VQW_KIND_BUTTON);
    ui::SimulateMouse(run, WM_LBUTTONDOWN, POINT{5, 5}, MK_LBUTTON);
    ui::SimulateMouse(run, WM_LBUTTONUP, POINT{5, 5});
    for (int i = 0; i < 500 && probe.runs.load() == 0; ++i) {
        Passes(1);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(probe.runs.load(), 1);
    EXPECT_FALSE(probe.onGuiThread.load());
    EXPECT_EQ(probe.context.load(), Context(2));
}

TEST_F(ProbeFixture, PictureOfThePanelIsWritten) {
    Data()["Probe"]["Gain"] = 2.5;
    Data()["Probe"]["Flags"] = 0x5;
    Data()["Probe"]["Level"] = 4.2;
    Passes(2);
    const char* stage = std::getenv("KESTROLA_STAGE_DIR");
    const std::filesystem::path folder = stage ? stage : std::filesystem::current_path();
    const std::filesystem::path file = folder / "widger_probe.png";
    HBITMAP picture = ui::CaptureWindow(widger->Wid(0).m_hWnd);
    ASSERT_NE(picture, HBITMAP(0));
    ASSERT_TRUE(ui::SaveBitmapFile(picture, file.string(), "PNG"));
    ui::DeleteObject(picture);
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
    std::printf("probe picture: %s\n", file.string().c_str());
}
