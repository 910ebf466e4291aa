#include "app/gui/tests/widger_input_support.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QWheelEvent>

#include <algorithm>

#include "app/core/tests/quiet_areas.h"
#include "app/gui/widger/show/scroll_bars.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/screen_outline.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window_object.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_table.h"

namespace ui = kestrola::ui;

namespace {

// The graph areas as far as the input handling reaches them.
class RecordingAreas final : public CVQQuietAreas {
public:
    void QueueRefresh(bool, CVQStatus*) override { ++refreshes; }
    intptr_t OnAreaMouse(CVQVar*, int32_t x, int32_t y, uint32_t message, const RECT*, HWND,
                         CVQStatus*) override {
        if (message == WM_SETCURSOR) return 0;  // the cursor's own question, not input
        mouse.push_back(message);
        points.push_back(POINT{x, y});
        return 0;
    }
    void OnAreaSize(CVQVar*, HWND window, int32_t wheel, CVQStatus*) override {
        wheelWindow = window;
        wheelAmount = wheel;
    }
    void SendCursorKey(CVQVar*, HWND window, uint32_t message, int32_t key, CVQStatus*) override {
        keys.push_back({window, message, key});
    }

    HWND wheelWindow = 0;
    int32_t wheelAmount = 0;
    int32_t refreshes = 0;
    std::vector<uint32_t> mouse;
    std::vector<POINT> points;
    struct Key {
        HWND window;
        uint32_t message;
        int32_t key;
    };
    std::vector<Key> keys;
};

// The root's services with `areas` as its graph areas.
void ServeAreas(CVQRoot& root, RecordingAreas& areas) {
    VQServices services;
    services.pAreas = &areas;
    root.SetServices(services);
}

// An operation-event observer that records what it was offered.
struct EventLog {
    std::vector<int32_t> events;
    std::vector<std::u16string> files;
    int32_t answer = 0;
};

int32_t RecordEvent(void* object, int32_t event, int32_t, void* p1, void* p2, void*, void*,
                    CVQStatus*) {
    auto* log = static_cast<EventLog*>(object);
    log->events.push_back(event);
    if (p2 && (event == 29 || event == VQEV_START_FILE))
        log->files.emplace_back(static_cast<const char16_t*>(p2));
    if (p1 && log->answer < 0) *static_cast<int32_t*>(p1) = log->answer;
    return 0;
}

// What input event 8 hands over: the widget, the message and the table.
struct InputRecords {
    std::vector<int32_t> widgets;
    std::vector<uint32_t> messages;
    std::vector<CVQWidgetRecordView> records;  // of the widget named, or the button for n < 0
    int32_t button = 0;
    int32_t count = 0;
};

int32_t RecordInputEvent(void* object, int32_t event, int32_t n, void* message, void* table,
                         void* count, void*, CVQStatus*) {
    auto* log = static_cast<InputRecords*>(object);
    if (event != VQ_INPUT_EVENT_WIDGETS || !table || !count) return 0;
    log->widgets.push_back(n);
    log->messages.push_back(message ? static_cast<const MSG*>(message)->message : 0);
    log->count = *static_cast<const int32_t*>(count);
    log->records.push_back(VQReadWidgetRecord(table, log->count, n < 0 ? log->button : n));
    return 0;
}

class InputTest : public WidgerInputFixture {
protected:
    void Observe(EventLog& log) {
        VQRegisterEventObserver(root.get(), RecordEvent, &log, Context(0));
    }
};

TEST_F(InputTest, CtrlFourActsOnlyOnEveryOddPressFromTheThird) {
    InputCommandLog log;
    const int32_t button = Add(VQW_KIND_BUTTON);
    Command(button, log);
    Window(button, u"button");
    widger->Input().SetAccelerator('4', button);
    std::vector<int32_t> seen;
    for (int press = 1; press <= 5; ++press) {
        ui::SimulateKey(Main(), '4', u"", MK_CONTROL);
        seen.push_back(log.calls.load());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1, 2}));
    EXPECT_EQ(log.lastMessage.load(), int32_t{WM_CHAR});

    ui::SimulateKey(Main(), 'A', u"a");  // another key ends the row
    ui::SimulateKey(Main(), '4', u"", MK_CONTROL);
    EXPECT_EQ(log.calls.load(), 2);
}

TEST_F(InputTest, OtherAcceleratorsActAtOnceOnEnabledWindowsOnly) {
    InputCommandLog log;
    const int32_t button = Add(VQW_KIND_BUTTON);
    Command(button, log);
    const HWND window = Window(button, u"button");
    widger->Input().SetAccelerator('K', button);
    ui::SimulateKey(Main(), 'K', u"", MK_CONTROL);
    EXPECT_EQ(log.calls.load(), 1);
    ui::SimulateKey(Main(), 'K', u"k");  // without Ctrl: typed, not an accelerator
    EXPECT_EQ(log.calls.load(), 1);
    ui::EnableWindow(window, 0);
    ui::SimulateKey(Main(), 'K', u"", MK_CONTROL);
    EXPECT_EQ(log.calls.load(), 1);
}

TEST_F(InputTest, WithTheLogOptionMessagesAndCtrlWHandOverTheWidgetTable) {
    InputRecords log;
    root->RootCall(VQR_RECORD_INPUT, Context(0), 0, 0, &log, VQProcAsPointer(RecordInputEvent),
                   nullptr, nullptr);
    const int32_t frame = Add(VQW_KIND_FRAME);
    Window(frame, u"VQGui", 0, {0, 0, 300, 200});
    log.button = Add(VQW_KIND_BUTTON, frame, nullptr, VQWF_STRETCH_X);
    const HWND window = Window(log.button, u"button");
    ui::SimulateKey(Main(), 'W', u"", MK_CONTROL);
    EXPECT_TRUE(log.widgets.empty()) << "only while the log option is set";

    widger->Pass().AddOptions(VQSF_LOG);
    ui::SimulateMouse(window, WM_LBUTTONDOWN, {5, 5}, MK_LBUTTON);
    ui::SimulateMouse(window, WM_LBUTTONUP, {5, 5});
    ASSERT_FALSE(log.widgets.empty());
    EXPECT_EQ(log.widgets.front(), log.button);
    EXPECT_EQ(log.messages.front(), uint32_t{WM_LBUTTONDOWN});
    log.widgets.clear();
    log.messages.clear();
    log.records.clear();
    ui::SimulateKey(Main(), 'W', u"", MK_CONTROL);
    // The key's own messages on the main window come as messages of widget 0.
    const auto ctrlW = std::find(log.widgets.begin(), log.widgets.end(), -1);
    ASSERT_NE(ctrlW, log.widgets.end());
    EXPECT_EQ(std::count(log.widgets.begin(), log.widgets.end(), -1), 1);
    const size_t at = static_cast<size_t>(ctrlW - log.widgets.begin());
    EXPECT_EQ(log.messages[at], uint32_t{WM_KEYDOWN});
    EXPECT_EQ(log.count, widger->Count());
    // The records read through the module view are the widget system's own.
    const CVQWidgetRecordView& record = log.records[at];
    EXPECT_EQ(record.m_hWnd, window);
    EXPECT_EQ(record.m_nParent, frame);
    EXPECT_EQ(record.m_nKind, int32_t{VQW_KIND_BUTTON});
    EXPECT_EQ(record.m_nFlags, VQWF_STRETCH_X);
}

TEST_F(InputTest, TabCyclesThroughTheOpenDialog) {
    InputCommandLog log;
    const int32_t dialog = Add(VQW_KIND_DIALOG);
    Window(dialog, u"VQGui", 0, {0, 0, 300, 200});
    widger->Input().SetDialog(dialog);
    const int32_t edit = Add(VQW_KIND_EDIT, dialog, "Value");
    const HWND first = Window(edit, u"edit", 0, {10, 10, 100, 30});
    const int32_t label = Add(VQW_KIND_LABEL, dialog);  // no command: skipped
    Window(label, u"static", 0, {10, 40, 100, 60});
    const int32_t ok = Add(VQW_KIND_BUTTON, dialog);
    Command(ok, log);
    const HWND last = Window(ok, u"button", 0, {10, 70, 100, 90}, u"&OK");
    ui::ActivateWindowForInput(Main());

    ui::SetFocus(last);
    ui::SimulateKey(last, VK_TAB);
    EXPECT_EQ(ui::GetFocus(), first);
    ui::SimulateKey(first, VK_TAB, u"", MK_CONTROL);
    EXPECT_EQ(ui::GetFocus(), last);
    ui::SimulateKey(last, VK_UP);
    EXPECT_EQ(ui::GetFocus(), first);

    ui::SimulateKey(first, 'O', u"o");  // the mnemonic of "&OK"
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastMessage.load(), int32_t{WM_NULL});
}

TEST_F(InputTest, EscapeClosesTheDialogThroughItsCommand) {
    InputCommandLog log;
    const int32_t dialog = Add(VQW_KIND_DIALOG);
    Command(dialog, log);
    const HWND window = Window(dialog, u"VQGui", 0, {0, 0, 300, 200});
    widger->Input().SetDialog(dialog);
    ui::SimulateKey(window, VK_ESCAPE);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastMessage.load(), int32_t{WM_NULL});
}

TEST_F(InputTest, EnterActivatesTheDefaultWidgetOfTheFocusedSubtree) {
    InputCommandLog plain, fallback;
    const int32_t grid = Add(VQW_KIND_GRID);
    Command(grid, fallback);
    const HWND gridWindow = Window(grid, u"VQGui", 0, {0, 0, 300, 200});
    const int32_t button = Add(VQW_KIND_BUTTON, grid);
    Command(button, plain);
    Window(button, u"button");
    widger->Wid(button).m_nOptions2 = 0x1000000;
    ui::SimulateKey(gridWindow, VK_RETURN);
    EXPECT_EQ(plain.calls.load(), 1);
    EXPECT_EQ(plain.lastMessage.load(), int32_t{WM_KEYDOWN});
    widger->Wid(button).m_nOptions2 = 0;
    ui::SimulateKey(gridWindow, VK_RETURN);
    EXPECT_EQ(fallback.calls.load(), 1);
}

// A grid that hears the mouse is also run when it is painted; the message it
// is handed then is the paint, so one press acts once however often the
// window is painted after it.
struct HandledMessages {
    CVQRoot* root = nullptr;
    std::vector<std::pair<int32_t, uint32_t>> seen;  // activation type, message being handled
};

int32_t RecordHandledMessage(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto* log = static_cast<HandledMessages*>(object);
    MSG* message = nullptr;
    log->root->RootCall(VQR_LAYOUT_INFO, ctx, 0, 0, &message, nullptr, nullptr, nullptr);
    log->seen.emplace_back(ctx->m_nMessage, message ? message->message : 0u);
    return 0;
}

TEST_F(InputTest, AGridRunOnPaintIsHandedThePaintNotTheLastPress) {
    HandledMessages log;
    log.root = root.get();
    const int32_t grid = Add(VQW_KIND_GRID);
    widger->Wid(grid).m_nOptions2 = VQWO2_GRID_EVENTS;
    widger->Wid(grid).m_pMethod = RecordHandledMessage;
    widger->Wid(grid).m_pObject = &log;
    const HWND window = Window(grid, u"VQGui", 0, {0, 0, 300, 200});
    ui::FlushWindowEvents();
    log.seen.clear();

    ui::SimulateMouse(window, WM_LBUTTONDOWN, {40, 10}, MK_LBUTTON);
    for (int32_t i = 0; i < 3; ++i) {
        ui::InvalidateRect(window, nullptr, 1);
        ui::FlushWindowEvents();
    }
    int32_t presses = 0, paints = 0;
    for (const auto& [type, message] : log.seen) {
        if (type == int32_t{WM_PAINT}) {
            ++paints;
            EXPECT_EQ(message, uint32_t{WM_PAINT});
        }
        if (message == WM_LBUTTONDOWN) ++presses;
    }
    EXPECT_EQ(presses, 1);
    EXPECT_GE(paints, 3);
    // Once painted, the last message the pump took is handed out again.
    MSG* message = nullptr;
    root->RootCall(VQR_LAYOUT_INFO, Context(0), 0, 0, &message, nullptr, nullptr, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->message, uint32_t{WM_LBUTTONDOWN});
}

// In an area that is not the active one a click activates it, and a drag
// starts the area's tool where the button went down; a one-pixel tremble
// between press and release is still a click.
TEST_F(InputTest, APressInAnInactiveAreaActivatesOnReleaseOrStartsADrag) {
    RecordingAreas areas;
    ServeAreas(*root, areas);
    const int32_t widget = Add(VQW_KIND_AREA, 0, "Area");
    const HWND window = Window(widget, u"VQGui", 0, {10, 10, 200, 150});
    Data()["ActArea"] = Data()["Other"].GetID();
    using Messages = std::vector<uint32_t>;

    ui::SimulateMouse(window, WM_LBUTTONDOWN, {20, 20}, MK_LBUTTON);
    ui::SimulateMouse(window, WM_MOUSEMOVE, {21, 20}, MK_LBUTTON);
    EXPECT_EQ(areas.mouse, Messages{});  // the press and the tremble are held back
    ui::SimulateMouse(window, WM_LBUTTONUP, {21, 20});
    EXPECT_EQ(areas.mouse, Messages{WM_LBUTTONUP});  // the release makes it active

    areas.mouse.clear();
    areas.points.clear();
    ui::SimulateMouse(window, WM_LBUTTONDOWN, {30, 40}, MK_LBUTTON);
    ui::SimulateMouse(window, WM_MOUSEMOVE, {31, 41}, MK_LBUTTON);
    ASSERT_EQ(areas.mouse, (Messages{WM_LBUTTONUP, WM_LBUTTONDOWN, WM_MOUSEMOVE}));
    EXPECT_EQ(areas.points[1].x, 30);
    EXPECT_EQ(areas.points[1].y, 40);
    EXPECT_EQ(areas.points[2].x, 31);
    ui::SimulateMouse(window, WM_MOUSEMOVE, {40, 50}, MK_LBUTTON);
    ui::SimulateMouse(window, WM_LBUTTONUP, {40, 50});
    EXPECT_EQ(areas.mouse.size(), 5u);  // the drag goes on to the area

    // Any press in the active or a static area reaches the area as it is.
    areas.mouse.clear();
    Data()["ActArea"] = Data()["Area"].GetID();
    ui::SimulateMouse(window, WM_LBUTTONDOWN, {60, 60}, MK_LBUTTON);
    Data()["ActArea"] = Data()["Other"].GetID();
    Data()["Area"]["Style"] = 0x8000;
    ui::SimulateMouse(window, WM_LBUTTONDOWN, {61, 60}, MK_LBUTTON);
    EXPECT_EQ(areas.mouse, (Messages{WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
    root->SetServices(VQServices{});
}

TEST_F(InputTest, TheWheelGoesToTheAreaNotTheScrollPanelAroundIt) {
    RecordingAreas areas;
    ServeAreas(*root, areas);
    const int32_t panel = Add(VQW_KIND_SCROLL);
    Window(panel, u"VQGui", 0, {0, 0, 300, 200});
    const int32_t area = Add(VQW_KIND_AREA, panel, "Area");
    const HWND areaWindow = Window(area, u"VQGui", 0, {10, 10, 200, 150});
    const int32_t grid = Add(VQW_KIND_GRID, panel);
    const HWND gridWindow = Window(grid, u"VQGui", 0, {210, 10, 290, 150});

    ui::SimulateWheel(areaWindow, {20, 20}, 120);
    EXPECT_EQ(areas.wheelWindow, areaWindow);
    EXPECT_EQ(areas.wheelAmount, 120);

    areas.wheelWindow = 0;
    ui::SimulateWheel(gridWindow, {5, 5}, -120);  // goes on to the panel, not to an area
    EXPECT_EQ(areas.wheelWindow, 0u);
    root->SetServices(VQServices{});
}

TEST_F(InputTest, ArrowKeysOfAFocusedAreaGoToItsCursor) {
    RecordingAreas areas;
    ServeAreas(*root, areas);
    const int32_t area = Add(VQW_KIND_AREA, 0, "Area");
    const HWND areaWindow = Window(area, u"VQGui", 0, {10, 10, 200, 150});
    ui::ActivateWindowForInput(Main());  // focus is only given inside an active window
    ui::SetFocus(areaWindow);
    ui::SimulateKey(areaWindow, VK_LEFT);
    ui::SimulateKey(areaWindow, 'A', u"a");  // other keys are not the cursor's
    ASSERT_EQ(areas.keys.size(), 1u);
    EXPECT_EQ(areas.keys[0].window, areaWindow);
    EXPECT_EQ(areas.keys[0].message, uint32_t{WM_KEYDOWN});
    EXPECT_EQ(areas.keys[0].key, int32_t{VK_LEFT});
    root->SetServices(VQServices{});
}

TEST_F(InputTest, ArrowKeysOutsideTextFieldsGoToTheActiveArea) {
    RecordingAreas areas;
    ServeAreas(*root, areas);
    const int32_t area = Add(VQW_KIND_AREA, 0, "Area");
    const HWND areaWindow = Window(area, u"VQGui", 0, {10, 10, 200, 150});
    const CVQVar active = Data()["Areas"]["Spectrum"];
    active["Temp"]["HWND"] = static_cast<int32_t>(areaWindow);
    Data()["ActArea"] = active.GetID();
    // Surfaces of the widget class, so the keys reach the widget system as they are.
    const HWND button = Window(Add(VQW_KIND_GRID, 0, "Go"), u"VQGui", 0, {210, 10, 260, 30});
    const HWND edit = Window(Add(VQW_KIND_EDIT, 0, "Text"), u"VQGui", 0, {210, 40, 260, 60});
    ui::ActivateWindowForInput(Main());
    ui::SetFocus(button);
    ui::SimulateKey(button, VK_RIGHT);
    ASSERT_EQ(areas.keys.size(), 1u);
    EXPECT_EQ(areas.keys[0].window, areaWindow);
    EXPECT_EQ(areas.keys[0].key, int32_t{VK_RIGHT});
    // With Ctrl held an arrow is no accelerator and still goes on to the area.
    ui::SimulateKey(button, VK_LEFT, u"", MK_CONTROL);
    ASSERT_EQ(areas.keys.size(), 2u);
    EXPECT_EQ(areas.keys[1].window, areaWindow);
    EXPECT_EQ(areas.keys[1].key, int32_t{VK_LEFT});
    // In a text field the arrows move the caret only, with Ctrl too.
    ui::SetFocus(edit);
    ui::SimulateKey(edit, VK_LEFT);
    ui::SimulateKey(edit, VK_RIGHT, u"", MK_CONTROL);
    EXPECT_EQ(areas.keys.size(), 2u);
    root->SetServices(VQServices{});
}

// Holding Shift turns the active area to the "Graph" tool; releasing it asks
// the area check to give the area its own tools back.
TEST_F(InputTest, ShiftHoldsTheActiveAreaOnTheGraphToolUntilReleased) {
    const int32_t areaWidget = Add(VQW_KIND_AREA, 0, "Area");
    const HWND areaWindow = Window(areaWidget, u"VQGui", 0, {10, 10, 200, 150});
    const CVQVar area = Data()["Areas"]["Spectrum"];
    const int32_t graph = static_cast<int32_t>(GetHash("Graph"));
    const int32_t zoom = static_cast<int32_t>(GetHash("Zoom"));
    area["ActTool"] = zoom;
    area["Cursor"] = 77;
    area["CursorTool"] = 78;
    area["Temp"]["HWND"] = static_cast<int32_t>(areaWindow);
    Data()["ActArea"] = area.GetID();
    CVQAreaHotSpots& spots = widger->HotSpots();
    auto key = [&](QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Shift, Qt::ShiftModifier);
        QApplication::sendEvent(kestrola::ui::windowWidget(Main()), &event);
    };

    key(QEvent::KeyPress);
    EXPECT_EQ(spots.KeyMode(), 16);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), graph);
    EXPECT_EQ(static_cast<int32_t>(area["Cursor"]), graph);
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), graph);
    key(QEvent::KeyPress);  // the key repeats: the saved tools stay the first ones
    EXPECT_FALSE(spots.RestoreSwitched(area));  // nothing to give back while held
    key(QEvent::KeyRelease);
    EXPECT_EQ(spots.KeyMode(), 0);
    EXPECT_EQ(static_cast<int32_t>(area["Refresh"]), 1);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), graph);  // until the area check comes by
    EXPECT_FALSE(spots.RestoreSwitched(Data()["Areas"]["Map"]));
    EXPECT_TRUE(spots.RestoreSwitched(area));
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), zoom);
    EXPECT_EQ(static_cast<int32_t>(area["Cursor"]), 77);
    EXPECT_EQ(static_cast<int32_t>(area["CursorTool"]), 78);
    EXPECT_FALSE(spots.RestoreSwitched(area));

    // An area already on the "Graph" tool, or without a shown window, is left alone.
    area["Temp"]["HWND"] = 0;
    key(QEvent::KeyPress);
    EXPECT_EQ(spots.KeyMode(), 16);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), zoom);
    key(QEvent::KeyRelease);
    EXPECT_FALSE(spots.RestoreSwitched(area));
}

TEST_F(InputTest, TheSetUpOutlinesThePickedWindowWithItsNote) {
    const int32_t grid = Add(VQW_KIND_GRID, 0);
    const HWND window = Window(grid, u"VQGui", 0, {20, 30, 120, 80});
    const int32_t id = ui::GetDlgCtrlID(window);
    const CVQVar notes = Data()["Setup"]["UserInfo"];
    notes[id] = "exposure field";
    VQPickOutline outline;
    outline.lineColour = 0x6480FF;
    outline.noteColour = 0xFF370A;
    outline.notes = &notes;
    HWND picked = window;
    root->RootCall(VQR_POPUP_TARGET, Context(0), VQR_PICK_OUTLINE, 0, &picked, nullptr, nullptr,
                   &outline);
    EXPECT_EQ(outline.controlId, id);
    RECT expected{}, shown = ui::ScreenOutlineRect();
    ui::GetWindowRect(window, &expected);
    EXPECT_EQ(shown.left, expected.left);
    EXPECT_EQ(shown.top, expected.top);
    EXPECT_EQ(shown.right, expected.right);
    EXPECT_EQ(shown.bottom, expected.bottom);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(ui::ScreenOutlineNote()),
              "0_0_" + std::to_string(id) + "_exposure field");
    // Nothing picked: the outline goes.
    picked = 0;
    root->RootCall(VQR_POPUP_TARGET, Context(0), VQR_PICK_OUTLINE, 0, &picked, nullptr, nullptr,
                   &outline);
    EXPECT_EQ(ui::ScreenOutlineRect().right, 0);
    EXPECT_EQ(outline.controlId, 0);
}

TEST_F(InputTest, TheCloseLockRefusesAndCountsClosingTheMainWindow) {
    const int32_t before = widger->Input().RefusedCloses();
    widger->Input().ChangeCloseLock(+1);
    ui::SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::IsWindow(Main()));
    EXPECT_EQ(widger->Input().RefusedCloses(), before + 1);
    EXPECT_FALSE(widger->QuitRequested());

    EXPECT_EQ(widger->Input().ChangeCloseLock(-1), before + 1);
    const HWND main = Main();
    ui::SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(ui::IsWindow(main));
    EXPECT_EQ(widger->Wid(0).m_hWnd, 0u);
    EXPECT_TRUE(widger->QuitRequested());
}

// While a message box of the core is open the main window does not close (and
// the refusal is not one of the close lock's), and activating it hands the
// activation to the window the message names.
TEST_F(InputTest, WhileAMessageBoxIsOpenTheMainWindowNeitherClosesNorTakesTheActivation) {
    bool boxOpen = true;
    widger->Input().SetMessageBoxProbe([&boxOpen] { return boxOpen; });
    const int32_t edit = Add(VQW_KIND_EDIT);
    const HWND other = Window(edit, u"edit");
    const HWND button = Window(Add(VQW_KIND_BUTTON), u"button", 0, {10, 50, 110, 80});
    ui::ActivateWindowForInput(Main());
    const int32_t before = widger->Input().RefusedCloses();

    ui::SendMessageW(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::IsWindow(Main()));
    EXPECT_FALSE(widger->QuitRequested());
    EXPECT_EQ(widger->Input().RefusedCloses(), before);

    ui::SetFocus(button);
    EXPECT_EQ(ui::SendMessageW(Main(), WM_ACTIVATE, WA_CLICKACTIVE, static_cast<LPARAM>(other)), 0);
    EXPECT_EQ(ui::GetFocus(), other);

    boxOpen = false;
    const HWND main = Main();
    ui::SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_FALSE(ui::IsWindow(main));
    EXPECT_TRUE(widger->QuitRequested());
}

// In host-window mode a host may destroy the program's windows itself: each
// widget whose window goes, and every widget inside it, forgets its window so
// that the next pass makes new ones. A destroyed window is never the one the
// focus goes back to.
TEST_F(InputTest, DestroyedWindowsAreForgottenInHostWindowMode) {
    for (const bool host : {false, true}) {
        root->RootCall(VQR_WIDGET_UPDATE_MODE, Context(0), host ? 1 : 0, 0, nullptr, nullptr,
                       nullptr, nullptr);
        const int32_t panel = Add(VQW_KIND_GRID);
        const HWND window = Window(panel, u"VQGui", 0, {0, 0, 300, 200});
        const int32_t child = Add(VQW_KIND_BUTTON, panel);
        Window(child, u"button");
        const int32_t signature = widger->Wid(panel).m_nSignature;
        widger->Pass().SetFocusRestore(window);
        ui::DestroyWindow(window);
        EXPECT_EQ(widger->Pass().FocusRestoreWindow(), 0u) << "host " << host;
        if (host) {
            EXPECT_EQ(widger->Wid(panel).m_hWnd, 0u);
            EXPECT_EQ(widger->Wid(child).m_hWnd, 0u);
            EXPECT_EQ(widger->Wid(panel).m_nSignature, signature - 1);
        } else {
            EXPECT_EQ(widger->Wid(panel).m_hWnd, window);
        }
    }
    root->RootCall(VQR_WIDGET_UPDATE_MODE, Context(0), 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// In host-window mode the host window named with the mode erases its own
// background and its controls get the standard colours; every other widget
// window keeps the widget system's answers.
TEST_F(InputTest, TheHostWindowErasesAndColoursItsOwnControls) {
    const int32_t host = Add(VQW_KIND_GRID);
    const HWND hostWindow = Window(host, u"VQGui", 0, {0, 0, 300, 200});
    const int32_t label = Add(VQW_KIND_LABEL, host);
    const HWND labelWindow = Window(label, u"static");
    const int32_t other = Add(VQW_KIND_GRID);
    const HWND otherWindow = Window(other, u"VQGui", 0, {0, 0, 300, 200});
    const int32_t otherLabel = Add(VQW_KIND_LABEL, other);
    const HWND otherLabelWindow = Window(otherLabel, u"static");
    const HDC dc = ui::GetDC(hostWindow);
    const auto erase = [&](HWND window) { return ui::SendMessageW(window, WM_ERASEBKGND, dc, 0); };
    const auto colour = [&](HWND parent, HWND control) {
        return ui::SendMessageW(parent, WM_CTLCOLORSTATIC, dc, static_cast<LPARAM>(control));
    };
    const LRESULT ownBrush = colour(hostWindow, labelWindow);
    ASSERT_NE(ownBrush, 0) << "the widget system colours its controls";
    ASSERT_EQ(erase(hostWindow), 1);

    root->RootCall(VQR_WIDGET_UPDATE_MODE, Context(0), 1, static_cast<int32_t>(hostWindow), nullptr,
                   nullptr, nullptr, nullptr);
    EXPECT_EQ(erase(hostWindow), ui::DefWindowProcW(hostWindow, WM_ERASEBKGND, dc, 0));
    EXPECT_EQ(colour(hostWindow, labelWindow), 0) << "the default handling";
    EXPECT_EQ(erase(otherWindow), 1);
    EXPECT_NE(colour(otherWindow, otherLabelWindow), 0);

    root->RootCall(VQR_WIDGET_UPDATE_MODE, Context(0), 0, static_cast<int32_t>(hostWindow), nullptr,
                   nullptr, nullptr, nullptr);
    EXPECT_EQ(erase(hostWindow), 1) << "only in host-window mode";
    EXPECT_NE(colour(hostWindow, labelWindow), 0);
    ui::ReleaseDC(hostWindow, dc);
}

TEST_F(InputTest, ClosingADialogRunsItsCommandAndForgetsItsWindows) {
    InputCommandLog log;
    const int32_t dialog = Add(VQW_KIND_DIALOG);
    Command(dialog, log);
    const HWND window = Window(dialog, u"VQGui", 0, {0, 0, 300, 200});
    const int32_t child = Add(VQW_KIND_BUTTON, dialog);
    Window(child, u"button");
    widger->Input().SetDialog(dialog);
    const int32_t signature = widger->Wid(dialog).m_nSignature;
    ui::SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(widger->Input().DialogIndex(), 0);
    EXPECT_EQ(widger->Wid(dialog).m_hWnd, 0u);
    EXPECT_EQ(widger->Wid(child).m_hWnd, 0u);
    EXPECT_EQ(widger->Wid(dialog).m_nSignature, signature - 1);
}

TEST_F(InputTest, AHoverEntryWithChildrenOpensOnceAfterItsDelay) {
    InputCommandLog log;
    const int32_t entry = Add(VQW_KIND_MENU_ENTRY, 0, nullptr, VQWF_HOT);
    Command(entry, log);
    const HWND window = Window(entry, u"VQGui", 0, {10, 10, 110, 40});
    Add(VQW_KIND_LABEL, entry);
    const int32_t other = Add(VQW_KIND_LABEL);
    const HWND otherWindow = Window(other, u"VQGui", 0, {10, 100, 110, 130});

    // The tick stands still between moves: the delay is counted on it alone.
    const auto moveAt = [&](HWND target, uint32_t tick, POINT at) {
        kestrola::os::holdTickCountForTests(tick);
        ui::SimulateMouse(target, WM_MOUSEMOVE, at);
    };
    moveAt(window, 10000, {20, 10});
    moveAt(window, 10299, {21, 10});
    EXPECT_EQ(log.calls.load(), 0) << "opened before its delay";
    moveAt(window, 10300, {20, 10});
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastMessage.load(), int32_t{WM_SETCURSOR});
    EXPECT_EQ(widger->Input().HotWindow(), window);
    moveAt(window, 11000, {22, 11});
    moveAt(window, 20000, {23, 12});
    EXPECT_EQ(log.calls.load(), 1) << "opened again while the mouse stayed";

    // Over another window and back: the delay starts again.
    moveAt(otherWindow, 20000, {5, 5});
    moveAt(window, 20100, {20, 10});
    moveAt(window, 20399, {20, 10});
    EXPECT_EQ(log.calls.load(), 1);
    moveAt(window, 20400, {20, 10});
    EXPECT_EQ(log.calls.load(), 2);
    kestrola::os::resetTickCountForTests();
}

// A frame is foldable when its first child is a collapse button; a double
// click on one folds them all, or unfolds them all when it was folded.
TEST_F(InputTest, ADoubleClickOnAFoldableFrameFoldsOrUnfoldsEveryFoldableSibling) {
    const int32_t panel = Add(VQW_KIND_GRID);
    Window(panel, u"VQGui", 0, {0, 0, 300, 280});
    const char* names[] = {"F1", "F2", "F3"};
    HWND windows[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t frame = Add(VQW_KIND_FRAME, panel, names[i]);
        Add(i < 2 ? VQW_KIND_COLLAPSE : VQW_KIND_LABEL, frame);  // the third is not foldable
        windows[i] = Window(frame, u"VQGui", 0, {0, 90 * i, 300, 90 * i + 80});
        Node(names[i]) = 0;
    }
    const auto folds = [&] {
        std::vector<bool> folded;
        for (const char* name : names)
            folded.push_back((static_cast<int32_t>(Node(name)) & VQWF_COLLAPSED) != 0);
        return folded;
    };
    const auto doubleClick = [&](HWND window) {
        ui::SendMessageW(window, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 40));
    };
    doubleClick(windows[0]);
    EXPECT_EQ(folds(), (std::vector<bool>{true, true, false}));
    doubleClick(windows[1]);
    EXPECT_EQ(folds(), (std::vector<bool>{false, false, false}));
    // The clicked frame decides: unfolded, every foldable one folds.
    Node("F1") = static_cast<int32_t>(VQWF_COLLAPSED);
    doubleClick(windows[1]);
    EXPECT_EQ(folds(), (std::vector<bool>{true, true, false}));
    doubleClick(windows[2]);  // not foldable: nothing changes
    EXPECT_EQ(folds(), (std::vector<bool>{true, true, false}));
}

// Control notifications on a widget window: the activating ones run the
// control's widget, 3 and 4 follow a combo box's focus, others do nothing.
TEST_F(InputTest, ControlNotificationsActivateTheWidgetOrFollowTheComboFocus) {
    InputCommandLog log;
    const int32_t combo = Add(VQW_KIND_COMBO);
    Command(combo, log);
    const HWND control = Window(combo, u"VQGui");
    struct Case {
        uint32_t code;
        bool activates;
        int32_t comboFocus;  // -1: unchanged
    };
    const Case cases[] = {{0, true, -1},     {1, true, -1},      {5, true, -1},
                          {0x200, true, -1}, {0x300, true, -1},  {3, false, 1},
                          {2, false, -1},    {4, false, 0},      {6, false, -1}};
    for (const Case& c : cases) {
        const int32_t before = log.calls.load();
        const bool focusBefore = widger->Input().ComboFocus();
        ui::SendMessageW(Main(), WM_COMMAND, MAKEWPARAM(combo, c.code),
                         static_cast<LPARAM>(control));
        EXPECT_EQ(log.calls.load() - before, c.activates ? 1 : 0) << "code " << c.code;
        if (c.activates) {
            EXPECT_EQ(log.lastMessage.load(), static_cast<int32_t>(c.code));
        }
        EXPECT_EQ(widger->Input().ComboFocus(), c.comboFocus < 0 ? focusBefore : c.comboFocus == 1)
            << "code " << c.code;
    }
}

// A double click on a static text runs it.
TEST_F(InputTest, ADoubleClickOnAStaticTextActivatesIt) {
    InputCommandLog log;
    const int32_t text = Add(VQW_KIND_SMALL_LABEL);
    Command(text, log);
    const HWND window = Window(text, u"VQGui");
    widger->Input().OnWidgetMessage(WM_LBUTTONDBLCLK, window, 0, MAKELPARAM(5, 5), true);
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.lastMessage.load(), int32_t{WM_LBUTTONDBLCLK});
}

// General call 82 with 0 answers when the mouse last moved by more than 4
// pixels in x or y; smaller moves leave the time and the point.
TEST_F(InputTest, OnlyMovesOfMoreThanFourPixelsRecordTheMouseMoveTime) {
    const HWND window = Window(Add(VQW_KIND_GRID), u"VQGui", 0, {0, 0, 300, 200});
    const auto lastMove = [&] {
        return static_cast<uint32_t>(
            root->RootCall(VQR_COUNTERS, Context(0), 0, 0, nullptr, nullptr, nullptr, nullptr));
    };
    struct Case {
        uint32_t tick;
        POINT at;
        uint32_t answer;
    };
    const Case cases[] = {
        {1000, {100, 100}, 1000},
        {2000, {104, 96}, 1000},   // 4 pixels each way: still
        {3000, {100, 105}, 3000},  // 5 from the point recorded at 1000
        {4000, {96, 109}, 3000},   // measured from the point recorded at 3000
        {5000, {94, 105}, 5000},
    };
    for (const Case& c : cases) {
        kestrola::os::holdTickCountForTests(c.tick);
        ui::SimulateMouse(window, WM_MOUSEMOVE, c.at);
        EXPECT_EQ(lastMove(), c.answer) << "at tick " << c.tick;
    }
    kestrola::os::resetTickCountForTests();
}

TEST_F(InputTest, AStandardControlUnderTheMouseBecomesTheHotWindow) {
    const int32_t button = Add(VQW_KIND_BUTTON);
    const HWND window = Window(button, u"button");
    const int32_t label = Add(VQW_KIND_LABEL);
    const HWND labelWindow = Window(label, u"static", 0, {10, 60, 110, 80});
    ui::SimulateMouse(window, WM_MOUSEMOVE, {5, 5});
    EXPECT_EQ(widger->Input().HotWindow(), window);
    ui::SimulateMouse(labelWindow, WM_MOUSEMOVE, {5, 5});
    EXPECT_EQ(widger->Input().HotWindow(), 0u);  // a label is never hot
}

TEST_F(InputTest, DroppedPicturesAreKeptAndOtherFilesOffered) {
    EventLog events;
    Observe(events);
    const int32_t grid = Add(VQW_KIND_GRID);
    const HWND window = Window(grid, u"VQGui", 0, {0, 0, 200, 100});

    ui::SimulateFileDrop(window, {u"/data/Skins/Back.PNG"}, {5, 5});
    EXPECT_EQ(widger->Input().DroppedPictureWindow(), window);
    EXPECT_EQ(widger->Input().DroppedPictureFile(), u"/data/Skins/Back.PNG");
    EXPECT_TRUE(events.files.empty());
    widger->Input().ClearDroppedPicture();
    EXPECT_EQ(widger->Input().DroppedPictureWindow(), 0u);

    // Without the file module the load fails quietly and the next file is still offered.
    ui::SimulateFileDrop(window, {u"/data/a.k6s", u"/data/b.k6s"}, {5, 5});
    EXPECT_EQ(events.files, (std::vector<std::u16string>{u"/data/a.k6s", u"/data/b.k6s"}));
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());

    events.files.clear();
    events.answer = -1;  // a refusal stops the files after it
    ui::SimulateFileDrop(window, {u"/data/a.k6s", u"/data/b.k6s"}, {5, 5});
    EXPECT_EQ(events.files, (std::vector<std::u16string>{u"/data/a.k6s"}));
}

TEST_F(InputTest, AFileHandedOverBySecondInstanceIsOfferedAndTheClipboardEmptied) {
    EventLog events;
    Observe(events);
    ui::SetClipboardText(u"/data/handed.k6s");
    ui::SendMessageW(Main(), WM_APP, 12345, 0);
    EXPECT_EQ(events.files, (std::vector<std::u16string>{u"/data/handed.k6s"}));
    EXPECT_TRUE(ui::GetClipboardText().empty());
}

TEST_F(InputTest, GeneralCallsNameTheWidgetOfAWindow) {
    const int32_t box = Add(VQW_KIND_CHECK, 0, "Check");
    const HWND window = Window(box, u"button", BS_AUTOCHECKBOX);
    Node("Check") = 1;
    int32_t key = 0;
    EXPECT_EQ(root->RootCall(VQR_WIDGET_FROM_WINDOW, Context(0), static_cast<int32_t>(window), 0,
                             &key, nullptr, nullptr, nullptr),
              VQW_KIND_CHECK);
    EXPECT_EQ(key, Node("Check").GetID());
    EXPECT_EQ(
        root->RootCall(VQR_WIDGET_FROM_WINDOW, Context(0), 0, 0, &key, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(key, -1);

    HWND clicked = 0;
    int32_t identity = 0, owner = 0;
    root->RootCall(VQR_POPUP_TARGET, Context(0), 0, 0, &clicked, &identity, &owner, nullptr);
    EXPECT_EQ(identity, -1);  // nothing was clicked yet

    widger->Wid(box).m_nOwnerKey = 0x0800ABCD;
    ui::SimulateMouse(window, WM_RBUTTONDOWN, {8, 15});
    root->RootCall(VQR_POPUP_TARGET, Context(0), 0, 0, &clicked, &identity, &owner, nullptr);
    EXPECT_EQ(clicked, window);
    EXPECT_EQ(owner, 0x0800ABCD);

    HWND given = Main();
    root->RootCall(VQR_POPUP_TARGET, Context(0), 1, 0, &given, &identity, &owner, nullptr);
    EXPECT_EQ(given, 0u);  // the main window is widget 0: no widget to name
}

// A right press on a graph area lets a command held while hovering go out in
// place of the area's pop-up; either way nothing stays held after it.
TEST_F(InputTest, RightPressOnAnAreaReleasesTheCommandHeldWhileHovering) {
    const int32_t area = Add(VQW_KIND_AREA, 0, "Area");
    const HWND window = Window(area, u"VQGui", 0, {10, 10, 200, 150});
    const int32_t areaCode = static_cast<int32_t>(GetHash("Area"));
    struct Case {
        uint32_t wait;  // after the hold, whose due time is 300 ms on
        int32_t posted;
    };
    for (const Case c : {Case{300, 41}, Case{299, areaCode}}) {
        SCOPED_TRACE(c.wait);
        kestrola::os::holdTickCountForTests(70000);
        widger->Input().SetLastCursor(POINT{100, 100});
        widger->Pass().SetHoverTest(1);
        widger->PostCommand(41, 2, 3, 0);
        widger->Pass().SetHoverTest(-1);
        kestrola::os::holdTickCountForTests(70000 + c.wait);
        widger->Input().OnWidgetMessage(WM_RBUTTONDOWN, window, 0, 0, true);
        int32_t code = 0;
        ASSERT_TRUE(widger->Pass().PostedCommand(&code, nullptr, nullptr));
        EXPECT_EQ(code, c.posted);
        EXPECT_EQ(static_cast<int32_t>(Data()["MouseArea"]), Node("Area").GetID());
        // The hold was dropped: later passes post nothing else.
        kestrola::os::holdTickCountForTests(71000);
        widger->Pass().ReleaseHeldCommand(0);
        ASSERT_TRUE(widger->Pass().PostedCommand(&code, nullptr, nullptr));
        EXPECT_EQ(code, c.posted);
    }
    kestrola::os::resetTickCountForTests();
}

// A closed panel's skinned scroll state goes with its window.
TEST_F(InputTest, ClosingAScrolledPanelReleasesItsSkinnedScrollState) {
    widger->Build().SetSkin(1, VQSKIN_SCROLL_BARS);
    const HWND window = Window(Add(VQW_KIND_SCROLL), u"VQGui", 0, {10, 10, 200, 150});
    CVQScrollBars& bars = widger->Painting().ScrollBars();
    bars.SetScrollPos(window, SB_VERT, 250);
    ASSERT_EQ(bars.FindScroller(window).vertical.nPos, 250);
    ui::SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(bars.FindScroller(window).vertical.nPos, 0);
    widger->Build().SetSkin(0, 0);
}

// While a live slider is dragged, its preview tag follows the cursor along the thumb.
TEST_F(InputTest, ThePreviewTagFollowsALiveSliderDrag) {
    const int32_t slider = Add(VQW_KIND_SLIDER, 0, "Slider");
    widger->Wid(slider).m_nOptions2 |= VQWO2_LIVE_DRAG;
    const HWND window = Window(slider, u"VQGui", 0, {10, 100, 310, 130});
    widger->Input().SetLastCursor(POINT{50, 110});
    widger->Live().BeforeDispatch(MSG{window, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, POINT{50, 110}});
    ASSERT_TRUE(widger->Live().IsLiveDrag());
    const HWND tag = widger->Help().PreviewTag();
    ASSERT_TRUE(tag);
    RECT before{};
    ui::GetWindowRect(tag, &before);
    widger->Input().SetLastCursor(POINT{250, 110});
    ui::SendMessageW(Main(), WM_HSCROLL, SB_THUMBTRACK, static_cast<LPARAM>(window));
    RECT after{};
    ui::GetWindowRect(tag, &after);
    EXPECT_EQ(after.left - before.left, 200);
    widger->Live().AfterDispatch(MSG{window, WM_LBUTTONUP, 0, 0, 0, POINT{250, 110}});
    EXPECT_FALSE(widger->Live().IsLiveDrag());
}

TEST_F(InputTest, MouseInputWaitsOutThePostponementOfGeneralCall60) {
    kestrola::os::holdTickCountForTests(50000);
    const int32_t frame = Add(VQW_KIND_FRAME);
    const HWND window = Window(frame, u"VQFrame");
    root->RootCall(VQR_DELAY_REFRESH, Context(0), 250, 0, nullptr, nullptr, nullptr, nullptr);
    const auto press = [&] {
        ui::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        ui::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    };
    press();
    EXPECT_NE(widger->Input().CurrentFrame(), frame);  // ignored for 250 ms
    kestrola::os::holdTickCountForTests(50250);
    press();
    EXPECT_EQ(widger->Input().CurrentFrame(), frame);
    kestrola::os::resetTickCountForTests();
}

TEST_F(InputTest, SelectingAFrameMakesItCurrent) {
    const int32_t frame = Add(VQW_KIND_FRAME);
    const HWND window = Window(frame, u"VQGui", 0, {0, 0, 200, 100});
    const int32_t label = Add(VQW_KIND_LABEL);
    const HWND labelWindow = Window(label, u"VQGui", 0, {0, 120, 200, 140});
    root->RootCall(VQR_FRAME_POPUP, Context(0), static_cast<int32_t>(labelWindow), 0, nullptr,
                   nullptr, nullptr, nullptr);
    EXPECT_NE(widger->Input().CurrentFrame(), frame);
    root->RootCall(VQR_FRAME_POPUP, Context(0), static_cast<int32_t>(window), 0, nullptr, nullptr,
                   nullptr, nullptr);
    EXPECT_EQ(widger->Input().CurrentFrame(), frame);
}

TEST_F(InputTest, SplitterBordersShowSizingCursorsAndDragChangeWidths) {
    const int32_t splitter = Add(VQW_KIND_SPLITTER, 0, "Split", 0, 2);
    const HWND window = Window(splitter, u"VQGui", 0, {0, 0, 210, 210});
    for (RECT cell : {RECT{0, 0, 100, 100}, RECT{110, 0, 210, 100}, RECT{0, 110, 100, 210},
                      RECT{110, 110, 210, 210}}) {
        const int32_t child = Add(VQW_KIND_GRID, splitter);
        Window(child, u"VQGui", 0, cell);
    }
    struct Case {
        POINT at;
        uint32_t cursor;  // 0: inside a cell, nothing happens
    };
    const Case cases[] = {
        {{105, 50}, IDC_SIZEWE}, {{50, 105}, IDC_SIZENS}, {{105, 105}, IDC_SIZEALL}, {{50, 50}, 0}};
    for (const Case& c : cases) {
        ui::SetCursor(ui::LoadCursorW(0, IDC_ARROW));
        const bool onBorder = widger->Input().SplitterInput(splitter, window, WM_SETCURSOR, c.at);
        EXPECT_EQ(onBorder, c.cursor != 0);
        EXPECT_EQ(ui::GetCursor(), c.cursor ? c.cursor : IDC_ARROW);
    }
    // Column widths and row heights are the children of the node's first and second child.
    Node("Split")["Widths"]["Left"] = 100;
    Node("Split")["Widths"]["Right"] = 100;
    Node("Split")["Heights"]["Top"] = 100;
    // The frame last selected stays the current one: a drag is no frame selection.
    const int32_t frame = Add(VQW_KIND_FRAME);
    Window(frame, u"VQGui", 0, {0, 220, 200, 260});
    widger->Input().SetCurrentFrame(frame);
    widger->Input().SplitterInput(splitter, window, WM_LBUTTONDOWN, {105, 50});
    widger->Input().SplitterInput(splitter, window, WM_MOUSEMOVE, {115, 50});
    widger->Input().SplitterInput(splitter, window, WM_LBUTTONUP, {115, 50});
    EXPECT_EQ(static_cast<int32_t>(Node("Split")[0][0]), 110);
    EXPECT_EQ(static_cast<int32_t>(Node("Split")[0][1]), 90);
    EXPECT_EQ(widger->Input().CurrentFrame(), frame);
}

// The activation types a separator's command was run with.
struct SeparatorDrags {
    std::vector<int32_t> types;
};

int32_t RecordSeparatorDrag(void* object, int32_t, int32_t, CVQStatus* ctx) {
    static_cast<SeparatorDrags*>(object)->types.push_back(ctx ? ctx->m_nMessage : -1);
    return 0;
}

// A separator that carries a command is an edge the user drags: the mouse
// over it shows the sizing cursor across its line, and the press, the drag
// and the release go to its command with the message as their type. A plain
// separator line takes no part in the mouse.
TEST_F(InputTest, AMovableSeparatorShowsTheSizingCursorAndHandsItsDragToItsCommand) {
    struct Case {
        RECT at;
        bool movable;
        uint32_t cursor;  // IDC_ARROW: left as it was
    };
    const Case cases[] = {{{10, 100, 210, 104}, true, IDC_SIZENS},
                          {{100, 10, 104, 90}, true, IDC_SIZEWE},
                          {{300, 10, 320, 30}, true, IDC_SIZENS},  // as wide as high
                          {{10, 200, 210, 204}, false, IDC_ARROW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.left * 1000 + c.at.top);
        SeparatorDrags drags;
        const int32_t separator = Add(VQW_KIND_SEPARATOR);
        if (c.movable) {
            widger->Wid(separator).m_pMethod = RecordSeparatorDrag;
            widger->Wid(separator).m_pObject = &drags;
        }
        const HWND window = Window(separator, u"VQGui", 0, c.at);
        ui::FlushWindowEvents();
        ui::SetCursor(ui::LoadCursorW(0, IDC_ARROW));
        ui::SimulateMouse(window, WM_MOUSEMOVE, {1, 1});
        EXPECT_EQ(ui::GetCursor(), c.cursor);
        EXPECT_EQ(drags.types, std::vector<int32_t>{}) << "the cursor question is no input";
        EXPECT_EQ(widger->Painting().ScrollBars().OnSeparatorMouse(window, separator, WM_SETCURSOR),
                  c.movable);
        EXPECT_EQ(drags.types, std::vector<int32_t>{});
        ui::SetCursor(ui::LoadCursorW(0, IDC_ARROW));
        ui::SimulateMouse(window, WM_LBUTTONDOWN, {1, 1}, MK_LBUTTON);
        ui::SimulateMouse(window, WM_MOUSEMOVE, {1, 30}, MK_LBUTTON);
        ui::SimulateMouse(window, WM_LBUTTONUP, {1, 30});
        EXPECT_EQ(ui::GetCursor(), c.cursor) << "the cursor stays through the drag";
        if (c.movable)
            EXPECT_EQ(drags.types,
                      (std::vector<int32_t>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP}));
        else
            EXPECT_EQ(drags.types, std::vector<int32_t>{});
    }
}

// A wheel turned or a key pressed over a drop-down list never changes what it
// shows: the user opens the list to choose. An editable list takes keys, its
// text is typed; a wheel still leaves it alone.
TEST_F(InputTest, AWheelOrAKeyOverADropDownListLeavesItsSelection) {
    struct Case {
        int32_t kind;
        uint32_t style;
        bool keysReachIt;
    };
    const Case cases[] = {{VQW_KIND_COMBO, CBS_DROPDOWNLIST | CBS_HASSTRINGS, false},
                          {VQW_KIND_EDIT_COMBO, CBS_DROPDOWN | CBS_HASSTRINGS, true}};
    for (const Case& c : cases) {
        const int32_t list = Add(c.kind);
        const HWND window = Window(list, u"combobox", c.style, {10, 10, 160, 40});
        for (const char16_t* item : {u"One", u"Two", u"Three"})
            ui::SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        ui::SendMessageW(window, CB_SETCURSEL, 1, 0);
        // The wheel as the control receives it, through the program's input path.
        QWidget* outer = ui::windowWidget(window);
        ASSERT_NE(outer, nullptr);
        QComboBox* box = qobject_cast<QComboBox*>(outer);
        if (!box) box = outer->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        for (const int32_t delta : {-120, 120}) {
            QWheelEvent wheel(QPointF(20, 10), box->mapToGlobal(QPointF(20, 10)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(box, &wheel);
            EXPECT_EQ(ui::SendMessageW(window, CB_GETCURSEL, 0, 0), 1)
                << "kind " << c.kind << " delta " << delta;
        }
        // The queued messages the pump filters: wheel always, keys for a plain list.
        EXPECT_TRUE(ui::FilterMessage(ui::makeMessage(window, WM_MOUSEWHEEL, 0, 0)));
        for (const UINT key : {WM_KEYDOWN, WM_KEYUP, WM_CHAR})
            EXPECT_EQ(ui::FilterMessage(ui::makeMessage(window, key, VK_DOWN, 1)), !c.keysReachIt)
                << "kind " << c.kind << " message " << key;
    }
    // Other widgets get the wheel: an edit field's message is passed on.
    const int32_t edit = Add(VQW_KIND_EDIT);
    const HWND field = Window(edit, u"edit", 0, {10, 50, 160, 80});
    EXPECT_FALSE(ui::FilterMessage(ui::makeMessage(field, WM_MOUSEWHEEL, 0, 0)));
    EXPECT_FALSE(ui::FilterMessage(ui::makeMessage(field, WM_KEYDOWN, VK_DOWN, 1)));
    // The wheel moved the cursor over the lists: later tests start with it at rest.
    ui::ResetInputStateForTests();
}

}  // namespace
