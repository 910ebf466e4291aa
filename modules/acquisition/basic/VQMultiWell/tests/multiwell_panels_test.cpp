// The multi-well panels as the widget system sees them: the message dialog,
// the plate tab's menus and status row, and the set-up panel's own rules.

#include <dlfcn.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "app/core/general_call.h"
#include "app/core/root.h"
#include "multiwell_world.h"
#include "platform/os/clock.h"

using namespace multiwell_testing;

namespace {

// The plate as the loaded module's picture hook draws it (640 x 480 unless told) into
// `file`; a null image when the hook is missing or drew nothing.
QImage DrawnPlate(MultiWellWorld& world, const std::filesystem::path& file, int32_t width = 640,
                  int32_t height = 480) {
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    if (!handle) return {};
    auto picture = reinterpret_cast<bool (*)(const char*, int32_t, int32_t, CVQStatus*)>(
        ::dlsym(handle, "VQMultiWellPlatePictureForTests"));
    EXPECT_NE(picture, nullptr);
    const bool drawn = picture && picture(file.string().c_str(), width, height, world.Ctx());
    EXPECT_TRUE(drawn);
    ::dlclose(handle);
    return drawn ? QImage(QString::fromStdString(file.string())) : QImage();
}

// The loaded module's hook that presses the left button on the plate view
// (x, y, width, height, layout out, context); null when it is missing.
using PlateClick = int32_t (*)(int32_t, int32_t, int32_t, int32_t, double*, CVQStatus*);
PlateClick PlateClickHook(MultiWellWorld& world) {
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto click = reinterpret_cast<PlateClick>(::dlsym(handle, "VQMultiWellPlateClickForTests"));
    ::dlclose(handle);  // the world keeps the module loaded
    return click;
}

std::vector<std::string> Entries(const CommandRecorder& r) {
    std::vector<std::string> entries;
    for (const auto& w : r.widgets) {
        if (w.kind == VQW_KIND_MENU_ENTRY) entries.push_back(w.text);
        if (w.kind == VQW_KIND_SEPARATOR && w.flags == 1) entries.push_back("-");
    }
    return entries;
}

class MultiWellPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.Params()["H"] = 3;
        world.Params()["W"] = 4;
        world.Params()["Align"]["Refs"] = 1;
        world.Panel("AcqTab");
        world.Binding();
    }
    MultiWellWorld world;
};

TEST_F(MultiWellPanelTest, TheSetUpPanelClampsThePlateAndClearsHiddenWellsOnANewSize) {
    const struct {
        const char* node;
        int32_t typed, kept;
    } cases[] = {{"H", 0, 1}, {"H", 27, 26}, {"W", 120, 99}, {"W", 4, 4}};
    for (const auto& c : cases) {
        world.Params()[c.node] = c.typed;
        world.Panel("AcqTab");
        EXPECT_EQ(static_cast<int32_t>(world.Params()[c.node]), c.kept) << c.node << " " << c.typed;
    }
    world.Params()["H"] = 3;
    world.Panel("AcqTab");
    world.Oper(kHide, (1 << 16) | 1);
    world.Params()["Name"] = u"renamed only";
    world.Panel("AcqTab");
    EXPECT_TRUE(world.Skip().Exists());
    EXPECT_EQ(static_cast<int32_t>(world.Locals()["Modif"]), 1);
    world.Params()["W"] = 5;
    world.Panel("AcqTab");
    EXPECT_FALSE(world.Skip().Exists());
    // Markers: two rows, labelled by number.
    world.Params()["Align"]["Refs"] = 2;
    const CommandRecorder panel = world.Panel("AcqTab");
    EXPECT_NE(panel.Find(VQW_KIND_LABEL, "Marker 1"), nullptr);
    EXPECT_NE(panel.Find(VQW_KIND_LABEL, "Marker 2"), nullptr);
    EXPECT_EQ(panel.Find(VQW_KIND_LABEL, "Marker"), nullptr);
}

// The set-up panel is one of several on the acquisition tab: every group it
// opens it closes, and never one it did not open, in each shape it takes
// (with and without the progress bar, each number of marker rows), so what the tab
// declares after it stays at the tab's own level.
TEST_F(MultiWellPanelTest, TheSetUpPanelClosesEveryGroupItOpens) {
    const struct {
        int32_t progress, refs;
    } shapes[] = {{0, 0}, {0, 1}, {40, 3}, {40, 2}};
    for (const auto& shape : shapes) {
        world.Params()["Progress"] = shape.progress;
        world.Params()["Align"]["Refs"] = shape.refs;
        const CommandRecorder panel = world.Panel("AcqTab");
        int32_t depth = 0, lowest = 0, frames = 0;
        for (const auto& w : panel.widgets) {
            if (w.kind == VQW_KIND_OPEN_GROUP) ++depth;
            if (w.kind == VQW_KIND_CLOSE_GROUP) lowest = std::min(lowest, --depth);
            // Both frames open at the panel's own level and inside "MultiWell".
            if (w.kind == VQW_KIND_FRAME) {
                EXPECT_EQ(depth, frames++) << w.text;
            }
        }
        EXPECT_EQ(depth, 0) << "progress " << shape.progress << ", markers " << shape.refs;
        EXPECT_EQ(lowest, 0) << "progress " << shape.progress << ", markers " << shape.refs;
        EXPECT_EQ(frames, 2);
    }
    world.Params()["Progress"] = 0;
}

// While the plate is being aligned the buttons that move, align or measure
// the plate are disabled; the frame, "Open" and "Save" are not.
TEST_F(MultiWellPanelTest, WhileThePlateIsAlignedItsButtonsAreDisabledButNotOpenSaveOrTheFrame) {
    world.Params()["Align"]["Ref"][0][0] = 1.0;
    std::map<std::string, uint32_t> flags;
    world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        if (flags.empty()) {
            const CommandRecorder panel = world.Panel("AcqTab");
            for (const char* text : {" Unload ", "  Align  ", "Plate Dimensions Wizard", " Wizard "})
                if (const auto* b = panel.Find(VQW_KIND_BUTTON, text)) flags[text] = b->flags;
            for (const auto& widget : panel.widgets)
                if (widget.kind == VQW_KIND_IMAGE && (widget.image == "Open" || widget.image == "Save"))
                    flags[widget.image] = widget.flags;
            if (const auto* frame = panel.Find(VQW_KIND_FRAME, "MultiWell")) flags["frame"] = frame->flags;
            const CommandRecorder topBar = world.Panel("AcqTopBar");
            if (const auto* start = topBar.Find(VQW_KIND_IMAGE, "AcqMW")) flags["start"] = start->flags;
        }
        return d.Button("Cancel") ? "Cancel" : "OK";
    });
    ASSERT_EQ(flags.size(), 8u);
    for (const auto& [name, f] : flags) {
        const bool enabled = name == "Open" || name == "Save" || name == "frame";
        EXPECT_EQ(f & 0x100, enabled ? 0u : 0x100u) << name;
    }
}

TEST_F(MultiWellPanelTest, TheDialogShowsEachKindAndAStopAnswersCancel) {
    // The alignment's first question is the module's dialog with OK and Cancel.
    world.Params()["Align"]["Ref"][0][0] = 1.0;
    std::vector<std::vector<std::string>> buttons;
    const int32_t result = world.OperAnswering(kAlign, 0, [&](const Dialog& d) -> std::string {
        std::vector<std::string> captions;
        for (const auto& w : d.recorder.widgets)
            if (w.kind == VQW_KIND_BUTTON) captions.push_back(w.text);
        buttons.push_back(captions);
        return d.Button("Cancel") ? "Cancel" : "OK";
    });
    EXPECT_EQ(result, E_FAIL);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0], (std::vector<std::string>{"  OK  ", "Cancel"}));
    EXPECT_EQ(buttons[1], (std::vector<std::string>{"OK"}));
    EXPECT_EQ(world.asked[1], "Warning|Plate alignment has been cancelled.<%1\n>Plate is not aligned.");
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
}

TEST_F(MultiWellPanelTest, ADialogBuiltWhileTheNextMessageIsPostedShowsOneMessageWhole) {
    // The routines post their next message from their own thread while the
    // program builds the dialog: every dialog shows one message's text with
    // that message's buttons (a question's buttons on the note after it left
    // the note without its OK, and the routine waiting for ever).
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto post = reinterpret_cast<void (*)(const char*, const char*, int32_t)>(
        ::dlsym(handle, "VQMultiWellPostMessageForTests"));
    ASSERT_NE(post, nullptr);
    const struct {
        const char* text;
        int32_t kind;
        std::vector<std::string> buttons;
    } messages[] = {  // kinds: OK and Cancel kept up after the answer, OK, Yes and No, wait
        {"Please locate and precisely align reference marker 1", 0x20000 | 1, {"  OK  ", "Cancel"}},
        {"Plate is now aligned.", 0, {"OK"}},
        {"Alignment angle has high value.", 4, {"Yes", " No "}},
        {"Stage is moving", 6, {}}};
    std::atomic<bool> enough{false};
    std::thread poster([&] {
        for (size_t i = 0; !enough; ++i) post(messages[i % 4].text, "Plate alignment", messages[i % 4].kind);
        post(messages[1].text, "Plate alignment", messages[1].kind);
    });
    std::vector<std::string> mixed;
    for (int built = 0; built < 20000; ++built) {
        const Dialog d = world.CurrentDialog();
        std::vector<std::string> captions;
        for (const auto& w : d.recorder.widgets)
            if (w.kind == VQW_KIND_BUTTON) captions.push_back(w.text);
        for (const auto& m : messages)
            if (d.text == m.text && captions != m.buttons && mixed.size() < 5)
                mixed.push_back(MultiWellWorld::Describe(d));
    }
    enough = true;
    poster.join();
    EXPECT_EQ(mixed, std::vector<std::string>{});
    // The last note is answered and its dialog closes.
    const Dialog last = world.CurrentDialog();
    const auto* ok = last.Button("OK");
    ASSERT_NE(ok, nullptr);
    ok->method(ok->object, ok->p1, ok->p2, world.Ctx());
    EXPECT_EQ(world.CurrentDialog().title, "");
    ::dlclose(handle);
}

// The loaded module's question routine, as its long routines ask (null when missing).
using MessageWait = int32_t (*)(const char*, const char*, int32_t, CVQStatus*);
MessageWait MessageWaitHook(MultiWellWorld& world) {
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto wait = reinterpret_cast<MessageWait>(::dlsym(handle, "VQMultiWellShowMessageWaitForTests"));
    ::dlclose(handle);  // the world keeps the module loaded
    return wait;
}

// A question on a thread of its own, with a stop word of its own that ends
// it should the test not answer it.
class Question {
public:
    Question(MultiWellWorld& world, MessageWait wait, const char* text, int32_t kind)
        : m_Ctx(*world.Ctx()) {
        m_Ctx.m_pStopWord = &m_Stop;
        m_Ctx.m_nStopMask = 1;
        m_Thread = std::thread([this, wait, text, kind] {
            m_nAnswer = wait(text, "Plate alignment", kind, &m_Ctx);
            std::lock_guard guard(m_Lock);
            m_bDone = true;
            m_Ended.notify_all();
        });
    }
    ~Question() { Answer(); }
    bool Done() const { return m_bDone; }
    void Stop() { m_Stop = 1; }
    // The answer; a question still open after 10 s fails the test and is stopped.
    int32_t Answer() {
        if (!m_Thread.joinable()) return m_nAnswer;
        {
            std::unique_lock lock(m_Lock);
            m_Ended.wait_for(lock, std::chrono::seconds(10), [this] { return m_bDone.load(); });
        }
        if (!m_bDone) {
            ADD_FAILURE() << "the question was still waiting";
            Stop();
        }
        m_Thread.join();
        return m_nAnswer;
    }

private:
    std::atomic<uint32_t> m_Stop{0};
    CVQStatus m_Ctx;
    std::mutex m_Lock;
    std::condition_variable m_Ended;
    std::atomic<bool> m_bDone{false};
    int32_t m_nAnswer = 0;
    std::thread m_Thread;
};

// The dialog once it shows `caption` (empty: any dialog at all) and, when
// given, `text`; empty when none came within 10 s.
std::optional<Dialog> DialogWith(MultiWellWorld& world, const std::string& caption, const std::string& text = "") {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        Dialog d = world.CurrentDialog();
        if (!d.recorder.widgets.empty() && (caption.empty() || d.Button(caption)) && (text.empty() || d.text == text))
            return d;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Each button answers its own code and closes the dialog; the dialog
// window's own command answers 8 and leaves it up; a kind the dialog does
// not know offers no button, answers -1 and is gone.
// The rows the message dialog and the plate tab declare, with the keys the
// module gives them: "kind flags value text +key".
TEST_F(MultiWellPanelTest, TheDialogAndThePlateTabDeclareTheirRowsWithTheirKeys) {
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQMultiWell"));
    const auto rows = [&](const char* hook) {
        return kestrola::acquisition_testing::BuildHook<RowRecorder>(*world.w.world, world.Ctx(),
                                                                     hook, 0)
            .Lines(key);
    };
    const auto library = world.w.folder / "tree/MODULES/ACQUISITION/PLUGINS/VQMultiWell.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto post = reinterpret_cast<void (*)(const char*, const char*, int32_t)>(
        ::dlsym(handle, "VQMultiWellPostMessageForTests"));
    ::dlclose(handle);  // the world keeps the module loaded
    ASSERT_NE(post, nullptr);
    using Lines = std::vector<std::string>;
    const Lines head{"30 0x1000 0 Plate alignment",
                     "(",
                     "6 0x1 3 +100",
                     "(",
                     "5 0 0",
                     "6 0x1 1 +103",
                     "(",
                     "21 0 0 Alignment angle has high value."};
    const Lines tail{")", "5 0 0", ")", ")"};
    const struct {
        int32_t kind;
        Lines buttons;
    } cases[] = {
        {0, {"6 0 3 +109", "(", "5 0x1 0", "4 0x1 0 OK", "5 0x1 0", ")"}},
        {1, {"6 0 3 +117", "(", "4 0x1 0   OK  ", "5 0x1 0", "4 0x1 0 Cancel", ")"}},
        {4, {"6 0 3 +125", "(", "4 0x1 0 Yes", "5 0x1 0", "4 0x1 0  No ", ")"}},
        {6, {"5 0x400000 0 Please wait"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        post("Alignment angle has high value.", "Plate alignment", c.kind);
        Lines expected = head;
        expected.insert(expected.end(), c.buttons.begin(), c.buttons.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(rows("Dialog"), expected);
    }
    post("", "", 0);

    // The tab hidden (no host window, or one not shown): the status row
    // alone, no menu, the plate view neither refreshed nor made.
    const Lines hidden{"6 0x8003 1 MultiWell +1511",
                       "(",
                       "27 0x3 0",
                       "6 0x1 5 +1686",
                       "(",
                       "5 0 0 RedRound",
                       "5 0x1 0  Plate not aligned",
                       "4 0x10 0   Align  ",
                       ")",
                       ")"};
    EXPECT_EQ(rows("MainTab"), hidden);
    // Shown, with no click on a well yet and the plate not aligned: the
    // plate menu and the red status row with its Align button.
    const Lines tab{"6 0x8003 1 MultiWell +1511",
                    "(",
                    "27 0x3 0",
                    "20 0x101000 1",
                    "(",
                    "28 0 0 Move to load position",
                    "(",
                    "6 0x40000002 100 +1682",
                    "(",
                    "5 0x200000 0",
                    "32 0x2 0",
                    ")",
                    "5 0x10000 0 Move to load position",
                    ")",
                    ")",
                    "6 0x1 5 +1686",
                    "(",
                    "5 0 0 RedRound",
                    "5 0x1 0  Plate not aligned",
                    "4 0x10 0   Align  ",
                    ")",
                    ")"};
    EXPECT_EQ(world.ShownPanel<RowRecorder>("MainTab").Lines(key), tab);
}

TEST_F(MultiWellPanelTest, AQuestionAnswersTheButtonPressed) {
    const MessageWait wait = MessageWaitHook(world);
    ASSERT_NE(wait, nullptr);
    const struct {
        int32_t kind;
        const char* press;  // a button's caption; "window": the dialog's own command
        int32_t answer;
    } cases[] = {{0, "OK", 1},     {1, "  OK  ", 1}, {1, "Cancel", 2}, {4, "Yes", 6},
                 {4, " No ", 7},   {1, "window", 8}, {3, nullptr, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + (c.press ? c.press : "none"));
        Question question(world, wait, "Please locate reference marker 1", c.kind);
        if (c.press) {
            const bool window = std::string(c.press) == "window";
            const std::optional<Dialog> d = DialogWith(world, window ? "" : c.press);
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->title, "Plate alignment");
            EXPECT_EQ(d->text, "Please locate reference marker 1");
            const CommandRecorder::Widget* target =
                window ? d->recorder.Find(VQW_KIND_DIALOG, "Plate alignment") : d->Button(c.press);
            ASSERT_NE(target, nullptr);
            ASSERT_NE(target->method, nullptr);
            target->method(target->object, target->p1, target->p2, world.Ctx());
        } else {
            while (!question.Done()) {
                EXPECT_EQ(world.CurrentDialog().recorder.Find(VQW_KIND_BUTTON, "OK"), nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(question.Answer(), c.answer);
        EXPECT_EQ(world.CurrentDialog().recorder.widgets.empty(), c.answer != 8);
    }
}

// The notice "Please wait" returns at once and stays up until a message
// with an empty text closes it.
TEST_F(MultiWellPanelTest, ANoticeReturnsAtOnceAndAnEmptyMessageClosesIt) {
    const MessageWait wait = MessageWaitHook(world);
    ASSERT_NE(wait, nullptr);
    for (const char* closing : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(wait("Stage is moving", "Plate alignment", 6, world.Ctx()), 0);
        for (int pass = 0; pass < 2; ++pass) {
            const Dialog d = world.CurrentDialog();
            EXPECT_EQ(d.text, "Stage is moving");
            const auto* notice = d.recorder.Find(VQW_KIND_LABEL, "Please wait");
            ASSERT_NE(notice, nullptr);
            EXPECT_EQ(notice->flags, 4194304);
            EXPECT_EQ(d.Button("OK"), nullptr);
        }
        EXPECT_EQ(wait(closing, "Plate alignment", 0, world.Ctx()), 0);
        EXPECT_TRUE(world.CurrentDialog().recorder.widgets.empty());
    }
}

// A stop ends a pending question with Cancel's answer: seen by the waiting
// routine, or by a pass of the dialog, which then closes it.
TEST_F(MultiWellPanelTest, AStopWhileAQuestionIsUpAnswersCancel) {
    const MessageWait wait = MessageWaitHook(world);
    ASSERT_NE(wait, nullptr);
    {
        Question question(world, wait, "Are you sure you want to cancel the plate setup?", 4);
        ASSERT_TRUE(DialogWith(world, "Yes").has_value());
        question.Stop();
        EXPECT_EQ(question.Answer(), 2);
    }
    {
        // The first question is still shown (only its routine saw the stop).
        Question question(world, wait, "Do you want to save the definition to file?", 4);
        ASSERT_TRUE(DialogWith(world, "Yes", "Do you want to save the definition to file?").has_value());
        std::atomic<uint32_t> stopped{1};
        CVQStatus gui = *world.Ctx();
        gui.m_pStopWord = &stopped;
        gui.m_nStopMask = 1;
        EXPECT_TRUE(BuildHook(*world.w.world, &gui, "Dialog", 0).widgets.empty());
        EXPECT_EQ(question.Answer(), 2);
        EXPECT_TRUE(world.CurrentDialog().recorder.widgets.empty()) << "closed by the stopped pass";
    }
}

TEST_F(MultiWellPanelTest, ThePlateMenuAndTheStatusRowFollowThePlate) {
    // No click has landed on a well (the view records clicks): the plate menu.
    EXPECT_EQ(Entries(world.ShownPanel("MainTab")), (std::vector<std::string>{"Move to load position"}));
    EXPECT_EQ(world.StatusText(), " Plate not aligned");
    world.Params()["Align"]["Refs"] = 0;
    world.Panel("AcqTab");  // aligned on the origin at once
    EXPECT_EQ(Entries(world.ShownPanel("MainTab")),
              (std::vector<std::string>{"Align plate", "Move to load position"}));
    // A hidden view takes no click: its tab declares no menu at all.
    EXPECT_EQ(world.Panel("MainTab").Find(VQW_KIND_CONTEXT_POPUP, ""), nullptr);
    EXPECT_EQ(world.StatusText(), " Ready");
    // Aligned without markers: the green light, " Ready" and the unload
    // button alone (no "  Align  " without markers).
    {
        using kestrola::acquisition_testing::RowRecorder;
        const auto key = static_cast<int32_t>(GetHash("VQMultiWell"));
        const std::vector<std::string> ready{"6 0x8003 1 MultiWell +1511", "(", "27 0x3 0", "6 0x1 5 +1686",
                                             "(", "5 0 0 GreenRound", "5 0x1 0  Ready", "4 0x10 0  Unload ",
                                             ")", ")"};
        EXPECT_EQ(kestrola::acquisition_testing::BuildHook<RowRecorder>(*world.w.world, world.Ctx(), "MainTab", 0)
                      .Lines(key),
                  ready);
        const CommandRecorder tab = world.Panel("MainTab");
        const auto* unload = tab.Find(VQW_KIND_BUTTON, " Unload ");
        ASSERT_NE(unload, nullptr);
        EXPECT_EQ(unload->tip, "Move XY stage to MW plate (un)load position");
        EXPECT_EQ(unload->method != nullptr, true);
        EXPECT_EQ(unload->p1, kLoad);
    }
    // While another acquisition runs, the popup is disabled and the row says so.
    world.State(2, 0);
    const CommandRecorder busy = world.ShownPanel("MainTab");
    EXPECT_EQ(world.StatusText(), " Other acquisition in progress - MultiWell not available");
    const auto* popup = busy.Find(VQW_KIND_CONTEXT_POPUP, "");
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup->flags & 0x100, 0);
    world.State(0, 2);
}

}  // namespace

namespace {

// The canvas measures text through Qt's fonts, which need an application.
void EnsureGuiApplication() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object: the plate tab's host window is
    // a widget.
    kestrola::ui::ensureApplication();
}

// The parameters of an 8 x 12 plate of wells 7 wide, 9 apart, aligned.
CVQVar EightByTwelvePlate(MultiWellWorld& world) {
    const CVQVar p = world.Params();
    p["H"] = 8;
    p["W"] = 12;
    p["Align"]["Refs"] = 0;
    for (int32_t k = 0; k < 2; ++k) {
        p["Spacing"][k] = 9.0;
        p["WellSize"][k] = 7.0;
    }
    return p;
}

// The plate view of an 8 x 12 plate as a picture under the build folder:
// hidden wells, the well under the objective and the stage marker.
TEST(MultiWellPictureTest, APlateOfEightRowsAndTwelveColumns) {
    EnsureGuiApplication();
    MultiWellWorld world;
    const CVQVar p = EightByTwelvePlate(world);
    p["Align"]["Org"][0] = 10.0;
    p["Align"]["Org"][1] = 20.0;
    world.Panel("AcqTab");  // aligned on the origin
    world.Binding();
    world.Oper(kHide, 3);                  // column 3
    world.Oper(kHide, (6 << 16) | 9);      // F9
    world.Oper(kHide, (8 << 16) | 12);     // H12
    world.Locals()["NewName"] = "Ctrl";
    world.Oper(kName, 8 << 16);            // row H renamed
    world.MoveStage(10000 + 4 * 9000 + 1500, 20000 + 2 * 9000 - 1000);  // inside C5
    std::filesystem::create_directories(KESTROLA_PICTURES_DIR);
    const QImage image =
        DrawnPlate(world, std::filesystem::path(KESTROLA_PICTURES_DIR) / "multiwell_plate.png");
    ASSERT_EQ(image.size(), QSize(640, 480));
    // 13 pitches across (the row labels and 12 columns) and square wells: 49 px,
    // one spare pixel on each side. The top of the first row is its light bevel.
    const int32_t pitch = 640 / 13, left = pitch + (640 - 13 * pitch) / 2;
    auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
    auto colour = [](uint32_t bgr) {
        return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    };
    const uint32_t background = colour(0xC89050), well = colour(0x966432),
                   current = colour(0xF0AA64), marker = colour(0x0096FF);
    int32_t top = 0;
    while (top < 480 && rgb(left + pitch / 2, top) == background) ++top;
    ASSERT_LT(top, 240);
    auto centre = [&](int32_t row, int32_t column) {
        return rgb(left + column * pitch + pitch / 2, top + row * pitch + pitch / 2);
    };
    auto corner = [&](int32_t row, int32_t column) {
        return rgb(left + column * pitch + 3, top + row * pitch + 3);
    };
    const struct {
        int32_t row, column;
        bool hidden;
    } wells[] = {{0, 0, false}, {7, 10, false}, {0, 2, true}, {7, 2, true},
                 {5, 8, true},  {7, 11, true},  {5, 7, false}};
    for (const auto& c : wells) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        EXPECT_EQ(centre(c.row, c.column), c.hidden ? background : well);
        EXPECT_EQ(corner(c.row, c.column), background);
    }
    EXPECT_EQ(corner(2, 4), current) << "C5 is under the objective";
    // The stage marker: 1.5 mm right of C5's centre, 1 mm above it.
    const int32_t x0 = static_cast<int32_t>((4 + 1500.0 / 9000 + 0.5) * pitch) + left;
    const int32_t y0 = static_cast<int32_t>((2 - 1000.0 / 9000 + 0.5) * pitch) + top;
    EXPECT_EQ(rgb(x0 - 10, y0), marker);
    EXPECT_EQ(rgb(x0, y0 + 10), marker);
    // Its strokes run from 2 to 12 pixels off the centre, whatever the pitch;
    // at height 0 there is no circle.
    EXPECT_EQ(rgb(x0 - 12, y0), marker);
    EXPECT_NE(rgb(x0 - 13, y0), marker);
    EXPECT_EQ(rgb(x0, y0 + 11), marker);
    EXPECT_NE(rgb(x0, y0 + 12), marker);
    EXPECT_NE(rgb(x0 - 2, y0), marker);
    // A round well's rim fades along its circumference: in A1's wells of
    // radius 19 (16 rim arcs), the left end of the rim lies on the fifth arc
    // of the half that runs from dark to light.
    const int32_t n = 16, s = 4;
    const uint32_t rim = (static_cast<uint32_t>(200 * s / n) << 16) |
                         (static_cast<uint32_t>((20 * (n - s) + 240 * s) / n) << 8) |
                         static_cast<uint32_t>((40 * (n - s) + 255 * s) / n);
    const int32_t cy = top + pitch / 2;
    int32_t x = left + 1;
    while (x < left + pitch / 2 && rgb(x, cy) == background) ++x;
    EXPECT_EQ(rgb(x, cy), rim) << "the rim's left end at x " << x - left;
}

// The stage marker is drawn only while the objective lies strictly inside
// the plate, half a pitch beyond the outer wells' centres; a hidden well under
// the objective is a plain light cell, without bevel or well.
TEST(MultiWellPictureTest, TheMarkerStaysWithinThePlateAndAHiddenCurrentWellIsPlainAndLight) {
    EnsureGuiApplication();
    auto colour = [](uint32_t bgr) {
        return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    };
    const uint32_t background = colour(0xC89050), current = colour(0xF0AA64),
                   marker = colour(0x0096FF), darkBevel = colour(0x645014);
    const int32_t pitch = 640 / 13, left = pitch + (640 - 13 * pitch) / 2;
    const struct {
        const char* what;
        double column, row;  // the objective in pitches from A1's centre
        bool marker;
    } cases[] = {{"inside the last column", 11.4, 3, true},  {"left edge", -0.5, 3, false},
                 {"right edge", 11.5, 3, false},             {"top edge", 4, -0.5, false},
                 {"bottom edge", 4, 7.5, false},             {"inside the last row", 4, 7.4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MultiWellWorld world;
        const CVQVar p = EightByTwelvePlate(world);
        p["Align"]["Org"][0] = 10.0;
        p["Align"]["Org"][1] = 20.0;
        world.Panel("AcqTab");  // aligned on the origin
        world.Binding();
        world.MoveStage(10000 + c.column * 9000, 20000 + c.row * 9000);
        const QImage image = DrawnPlate(world, world.w.folder / "plate.png");
        ASSERT_EQ(image.size(), QSize(640, 480));
        int32_t markerPixels = 0;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) markerPixels += (image.pixel(x, y) & 0xFFFFFFu) == marker;
        if (!c.marker) {
            EXPECT_EQ(markerPixels, 0);
            continue;
        }
        int32_t top = 0;
        while (top < 480 && (image.pixel(left + pitch / 2, top) & 0xFFFFFFu) == background) ++top;
        const int32_t x0 = static_cast<int32_t>((c.column + 0.5) * pitch) + left;
        const int32_t y0 = static_cast<int32_t>((c.row + 0.5) * pitch) + top;
        EXPECT_EQ(image.pixel(x0 - 10, y0) & 0xFFFFFFu, marker);
        EXPECT_EQ(image.pixel(x0, y0 - 10) & 0xFFFFFFu, marker);
    }

    // C5 hidden with the objective on its centre.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        MultiWellWorld world;
        const CVQVar p = EightByTwelvePlate(world);
        p["Align"]["Org"][0] = 10.0;
        p["Align"]["Org"][1] = 20.0;
        world.Panel("AcqTab");
        world.Binding();
        if (hidden) world.Oper(kHide, (3 << 16) | 5);
        world.MoveStage(10000 + 4 * 9000, 20000 + 2 * 9000);
        const QImage image = DrawnPlate(world, world.w.folder / "plate.png");
        ASSERT_EQ(image.size(), QSize(640, 480));
        auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
        int32_t top = 0;
        while (top < 480 && rgb(left + pitch / 2, top) == background) ++top;
        const int32_t x = left + 4 * pitch, y = top + 2 * pitch;
        EXPECT_EQ(rgb(x, y), hidden ? current : darkBevel) << "the cell's top-left pixel";
        EXPECT_EQ(rgb(x + 3, y + 3), current);
        // Off the marker's strokes, inside the well's circle.
        EXPECT_EQ(rgb(x + pitch / 2 - 6, y + pitch / 2 - 6), hidden ? current : colour(0x966432));
    }
}

// The stage marker's circle grows with the height over the plate, by the
// arc tangent of the height in spacings, whichever its sign; at height 0 only
// the four strokes are drawn.
TEST(MultiWellPictureTest, TheMarkersCircleFollowsTheHeightOverThePlate) {
    EnsureGuiApplication();
    const uint32_t background = 0x5090C8u, marker = 0xFF9600u;  // 0x0096FF as red, green, blue
    const int32_t pitch = 640 / 13, left = pitch + (640 - 13 * pitch) / 2;
    const struct {
        double height;  // micrometres; the spacing is 9000
        int32_t radius;  // 0: no circle
    } cases[] = {{0, 0}, {4500, 7}, {-4500, 7}, {18000, 17}, {900, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        MultiWellWorld world;
        const CVQVar p = EightByTwelvePlate(world);
        p["Align"]["Org"][0] = 10.0;
        p["Align"]["Org"][1] = 20.0;
        world.Panel("AcqTab");  // aligned on the origin
        world.Binding();
        std::thread([&] { world.w.Root().MoveStage("Z", c.height, world.Ctx(), 0, nullptr, 0, 0, 0); })
            .join();
        world.MoveStage(10000 + 4 * 9000, 20000 + 2 * 9000);  // C5's centre
        const QImage image = DrawnPlate(world, world.w.folder / "plate.png");
        ASSERT_EQ(image.size(), QSize(640, 480));
        auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
        int32_t top = 0;
        while (top < 480 && rgb(left + pitch / 2, top) == background) ++top;
        const int32_t x0 = static_cast<int32_t>(4.5 * pitch) + left;
        const int32_t y0 = static_cast<int32_t>(2.5 * pitch) + top;
        ASSERT_EQ(rgb(x0 - 10, y0), marker);
        // Marker pixels off the strokes' lines: all on the circle, none else.
        int32_t onCircle = 0, elsewhere = 0;
        for (int32_t y = y0 - 30; y <= y0 + 30; ++y)
            for (int32_t x = x0 - 30; x <= x0 + 30; ++x) {
                if (x == x0 || y == y0 || rgb(x, y) != marker) continue;
                const double d = std::hypot(x - x0, y - y0);
                (c.radius > 0 && d > c.radius - 2 && d < c.radius + 1 ? onCircle : elsewhere) += 1;
            }
        EXPECT_EQ(elsewhere, 0);
        if (c.radius > 0)
            EXPECT_GT(onCircle, 4 * c.radius) << "a whole circle";
        else
            EXPECT_EQ(onCircle, 0);
    }
}

// In a window too narrow for cells of 8 pixels the wells are filled cells
// with their bevel and no round well, a hidden well a plain cell, and no
// label is written.
TEST(MultiWellPictureTest, CellsUnderEightPixelsAreFilledWithoutWellsOrLabels) {
    EnsureGuiApplication();
    MultiWellWorld world;
    EightByTwelvePlate(world);
    world.Panel("AcqTab");
    world.Binding();
    world.Oper(kHide, (1 << 16) | 2);  // A2
    const int32_t width = 13 * 7;  // pitches of 7
    const QImage image = DrawnPlate(world, world.w.folder / "plate.png", width, 480);
    ASSERT_EQ(image.size(), QSize(width, 480));
    auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
    const uint32_t background = 0x5090C8u, well = 0x326496u, light = 0x64A0FFu;
    const int32_t pitch = 7, left = 7;
    int32_t top = 0;
    while (top < 480 && rgb(left + pitch / 2, top) == background) ++top;
    ASSERT_LT(top, 240);
    EXPECT_EQ(rgb(left, top), light) << "A1's bevel";
    for (int32_t dy = 1; dy < pitch - 1; ++dy)
        for (int32_t dx = 1; dx < pitch - 1; ++dx) {
            EXPECT_EQ(rgb(left + dx, top + dy), well) << dx << "," << dy;
            EXPECT_EQ(rgb(left + pitch + dx, top + dy), background) << "A2 hidden";
        }
    EXPECT_EQ(rgb(left + pitch, top), background) << "a hidden cell has no bevel";
    int32_t white = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < width; ++x) white += rgb(x, y) == 0xFFFFFFu;
    EXPECT_EQ(white, 0) << "no label";
}

// A left click on the plate view: in help mode it opens the help on the
// module's topic (a wide text) and nothing else; otherwise it records the
// click and opens the host's menu over the wells, the row names and the line
// just past the last row, not in the margins.
TEST(MultiWellPictureTest, AClickOpensTheHelpInHelpModeAndTheMenuOverThePlate) {
    EnsureGuiApplication();
    // What the root was asked, kept past the world that records into them.
    std::vector<std::u16string> topics;
    std::vector<int32_t> helpModes, menus;
    MultiWellWorld world;
    EightByTwelvePlate(world);
    world.Panel("AcqTab");
    world.Binding();
    CVQGeneralCallTable& calls = world.w.world->Root().Calls();
    ASSERT_TRUE(calls.Register(VQR_HELP, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        helpModes.push_back(c.i1);
        topics.emplace_back(c.p1 ? static_cast<const char16_t*>(c.p1) : u"");
        r = 0;
        return true;
    }));
    ASSERT_TRUE(
        calls.Register(VQR_CONTEXT_MENU, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
            menus.push_back(c.i1);
            r = 0;
            return true;
        }));
    const PlateClick click = PlateClickHook(world);
    ASSERT_NE(click, nullptr);
    double layout[5] = {};
    click(-1, -1, 640, 480, layout, world.Ctx());
    const auto px = static_cast<int32_t>(layout[0]), py = static_cast<int32_t>(layout[1]);
    const auto ox = static_cast<int32_t>(layout[2]), oy = static_cast<int32_t>(layout[3]);
    ASSERT_EQ(px, 49);
    ASSERT_EQ(py, 49);
    ASSERT_EQ(ox, 50);
    // The view keeps the labels' text height it laid the column names out
    // with: one text height and 10 pixels below the rows.
    const auto textHeight = static_cast<int32_t>(layout[4]);
    EXPECT_GT(textHeight, 0);
    EXPECT_EQ(oy, (480 - 8 * py - (textHeight + 10)) / 2) << "eight rows";
    menus.clear();

    const struct {
        const char* place;
        int32_t x, y;
        bool menu;
    } cases[] = {{"a well", ox + 2 * px + 5, oy + 3 * py + 5, true},
                 {"a row name", ox - px + 1, oy + 1, true},
                 {"the column names", ox + 11 * px + 1, oy + 9 * py - 1, true},
                 {"the left margin", ox - px, oy + 1, false},
                 {"the right margin", ox + 12 * px, oy + 1, false},
                 {"above the first row", ox + 1, oy, false},
                 {"below the column names", ox + 1, oy + 9 * py, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        menus.clear();
        EXPECT_EQ(click(c.x, c.y, 640, 480, layout, world.Ctx()), 1) << "the click is recorded";
        EXPECT_EQ(menus, c.menu ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    }
    EXPECT_TRUE(topics.empty());

    menus.clear();
    world.w.Data()["Info"]["Help"]["Mode"] = 1;
    EXPECT_EQ(click(ox + 1, oy + 1, 640, 480, layout, world.Ctx()), 0) << "no click recorded";
    EXPECT_TRUE(menus.empty());
    EXPECT_EQ(helpModes, std::vector<int32_t>{0});
    EXPECT_EQ(topics, std::vector<std::u16string>{
                          u"CONTEXT\\mw\\Working_with_the_MultiWell_Application.htm"});
}

// The popup of the plate tab follows the place of the last click on the
// plate view: a well's menu (its moves only on an aligned plate, show or hide
// by what is hidden), the column menu in the line past the last row, the row
// menu in the column before the first (its rename field holding the row's
// name), none above the first row, and the plate menu elsewhere.
TEST(MultiWellPictureTest, ThePopupFollowsThePlaceOfTheClickThePlateStateAndTheHiddenWells) {
    EnsureGuiApplication();
    MultiWellWorld world;
    const CVQVar p = EightByTwelvePlate(world);
    world.Panel("AcqTab");  // aligned on the origin
    world.Binding();
    ASSERT_EQ(world.StatusText(), " Ready");
    const PlateClick click = PlateClickHook(world);
    ASSERT_NE(click, nullptr);
    double layout[5] = {};
    click(-1, -1, 640, 480, layout, world.Ctx());
    const auto px = static_cast<int32_t>(layout[0]), py = static_cast<int32_t>(layout[1]);
    const auto ox = static_cast<int32_t>(layout[2]), oy = static_cast<int32_t>(layout[3]);
    // The popup after a click inside (column c, row r), counted from 0.
    auto popup = [&](int32_t c, int32_t r) {
        click(ox + c * px + px / 2, oy + r * py + py / 2, 640, 480, layout, world.Ctx());
        return world.ShownPanel("MainTab", 640, 480);
    };
    using Texts = std::vector<std::string>;
    const Texts moves{"Move to well center", "Move to this position", "-"};
    auto with = [](Texts a, const Texts& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const CommandRecorder c2 = popup(1, 2);
    EXPECT_EQ(Entries(c2), with(moves, {"Hide well", "Hide all wells"}));
    const auto* centre = c2.Find(VQW_KIND_MENU_ENTRY, "Move to well center");
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->p1, kCentre);
    EXPECT_EQ(centre->p2, (2 << 16) | 1);
    const auto* hide = c2.Find(VQW_KIND_MENU_ENTRY, "Hide well");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->p2, (3 << 16) | 2);

    world.Oper(kHide, 0);
    EXPECT_EQ(Entries(popup(1, 2)), with(moves, {"Show well", "Show all wells"}));
    world.Oper(kShow, 0);
    world.Oper(kHide, (3 << 16) | 2);  // C2
    EXPECT_EQ(Entries(popup(1, 2)), with(moves, {"Show well", "Hide all wells", "Show all wells"}));

    // The column menu: one line past the last row.
    const CommandRecorder column = popup(1, 8);
    EXPECT_EQ(Entries(column), (Texts{"Rename to", "Restore default names", "-", "Hide column", "Show column"}));
    EXPECT_STREQ(world.Locals()["NewName"].GetString().c_str(), "2");
    const auto* hideColumn = column.Find(VQW_KIND_MENU_ENTRY, "Hide column");
    ASSERT_NE(hideColumn, nullptr);
    EXPECT_EQ(hideColumn->p2, 2);
    EXPECT_EQ(Entries(popup(-1, 8)), (Texts{"Align plate", "Move to load position"})) << "left of the column line: the plate";
    EXPECT_EQ(Entries(popup(1, -1)), Texts{}) << "above the first row: none";

    // The row menu: left of the first column, its field prefilled with the
    // row's name or its rename.
    EXPECT_EQ(Entries(popup(-1, 1)), (Texts{"Rename to", "Restore default names", "-", "Hide row"}));
    EXPECT_STREQ(world.Locals()["NewName"].GetString().c_str(), "B");
    world.Locals()["NewName"] = "Ctrl";
    world.Oper(kName, 2 << 16);
    const CommandRecorder row = popup(-1, 1);
    EXPECT_STREQ(world.Locals()["NewName"].GetString().c_str(), "Ctrl");
    const auto* hideRow = row.Find(VQW_KIND_MENU_ENTRY, "Hide row");
    ASSERT_NE(hideRow, nullptr);
    EXPECT_EQ(hideRow->p2, 2 << 16);
    EXPECT_EQ(Entries(popup(-1, 2)), (Texts{"Rename to", "Restore default names", "-", "Hide row", "Show row"}));

    // Not aligned: a well's menu without its moves.
    p["Align"]["Refs"] = 1;
    world.Panel("AcqTab");
    ASSERT_EQ(world.StatusText(), " Plate not aligned");
    EXPECT_EQ(Entries(popup(4, 0)), (Texts{"Hide well", "Hide all wells", "Show all wells"}));
}

// "Move to this position" takes the stage to the place of the last click in
// the well, by the pitch in pixels and the spacing in micrometres (to the
// stage's nanometre steps); "Move to load position" drops the alignment and
// goes to the load position.
TEST(MultiWellPictureTest, AMoveToTheClickedPlaceAndTheLoadPositionGoWhereTheyShould) {
    EnsureGuiApplication();
    MultiWellWorld world;
    const CVQVar p = EightByTwelvePlate(world);
    p["Align"]["Org"][0] = 10.0;
    p["Align"]["Org"][1] = 20.0;
    p["Load"][0] = 1.5;
    p["Load"][1] = 2.5;
    p["Load"][2] = 3.0;
    world.Panel("AcqTab");  // aligned on the origin
    world.Binding();
    const PlateClick click = PlateClickHook(world);
    ASSERT_NE(click, nullptr);
    double layout[5] = {};
    click(-1, -1, 640, 480, layout, world.Ctx());
    const auto px = static_cast<int32_t>(layout[0]), py = static_cast<int32_t>(layout[1]);
    const auto ox = static_cast<int32_t>(layout[2]), oy = static_cast<int32_t>(layout[3]);
    ASSERT_EQ(px, 49);
    ASSERT_EQ(py, 49);
    // 10 pixels right of and 7 above the centre of D3 (column 2, row 3): the
    // centre lies at 24.5 pixels into the well.
    click(ox + 2 * px + 24 + 10, oy + 3 * py + 24 - 7, 640, 480, layout, world.Ctx());
    world.Panel("MainTab");
    ASSERT_EQ(world.Oper(kMove, (3 << 16) | 2), 0);
    EXPECT_NEAR(world.Position("Xabs"), 10000 + 2 * 9000 + 9.5 * 9000 / 49, 1e-3);
    EXPECT_NEAR(world.Position("Yabs"), 20000 + 3 * 9000 - 7.5 * 9000 / 49, 1e-3);
    ASSERT_EQ(world.Oper(kCentre, (3 << 16) | 2), 0);
    EXPECT_NEAR(world.Position("Xabs"), 10000 + 2 * 9000, 1e-6);
    EXPECT_NEAR(world.Position("Yabs"), 20000 + 3 * 9000, 1e-6);

    ASSERT_EQ(world.Oper(kLoad), 0);
    EXPECT_NEAR(world.Position("Xabs"), 1500, 1e-6);
    EXPECT_NEAR(world.Position("Yabs"), 2500, 1e-6);
    EXPECT_NEAR(world.Position("Z"), 3000, 1e-6);
    EXPECT_EQ(world.Oper(kRun), E_FAIL) << "the plate is no longer aligned";
}
// A parameter file that holds more columns than a plate has (the set-up
// panel not yet seen) gives a plate view of the columns the plate holds: the
// view lays out 99 columns, and a click past the last of them opens the
// plate menu, not the menu of a well that hiding would place elsewhere.
TEST(MultiWellPictureTest, ColumnsBeyondThePlatesSizeInTheParametersAreNotOffered) {
    EnsureGuiApplication();
    MultiWellWorld world;
    const CVQVar p = world.Params();
    p["H"] = 1;
    p["W"] = 150;
    p["Align"]["Refs"] = 1;
    const PlateClick click = PlateClickHook(world);
    ASSERT_NE(click, nullptr);
    double layout[5] = {};
    click(-1, -1, 15100, 480, layout, world.Ctx());
    EXPECT_EQ(static_cast<int32_t>(layout[0]), 15100 / 100) << "99 columns and the row names";
    const auto px = static_cast<int32_t>(layout[0]), py = static_cast<int32_t>(layout[1]);
    const auto ox = static_cast<int32_t>(layout[2]), oy = static_cast<int32_t>(layout[3]);
    auto popup = [&](int32_t c) {
        click(ox + c * px + px / 2, oy + py / 2, 15100, 480, layout, world.Ctx());
        return Entries(world.ShownPanel("MainTab", 15100, 480));
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(popup(98), (Texts{"Hide well", "Hide all wells"}));
    EXPECT_EQ(popup(99), (Texts{"Move to load position"}));
}

// The cells take the plate's proportion as the pitch times the one spacing
// over the other, truncated: 338 x 9.5 / 13 is 247 pixels exactly; spacings
// too large to multiply keep their ratio.
TEST(MultiWellPictureTest, TheCellsTakeThePlatesProportionToThePixel) {
    EnsureGuiApplication();
    const struct {
        double x, y;
        int32_t pitchX, pitchY;
    } cases[] = {{13.0, 9.5, 338, 247}, {1e303, 1e303, 338, 338}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        MultiWellWorld world;
        const CVQVar p = world.Params();
        p["H"] = 1;
        p["W"] = 1;
        p["Spacing"][0] = c.x;
        p["Spacing"][1] = c.y;
        world.Panel("AcqTab");
        world.Binding();
        const PlateClick click = PlateClickHook(world);
        ASSERT_NE(click, nullptr);
        double layout[5] = {};
        // 676 pixels across: two pitches of 338 (the row names and the column).
        click(-1, -1, 676, 700, layout, world.Ctx());
        EXPECT_EQ(layout[0], c.pitchX);
        EXPECT_EQ(layout[1], c.pitchY);
    }
}

// A square well's half side is the half cell times the well size over the
// spacing, truncated, plus one: 150 x 3.3 / 9 is 55 exactly, so the well's
// dark edge lies 56 pixels left of the centre of a cell of 300.
TEST(MultiWellPictureTest, AWellsSizeIsExactToThePixel) {
    EnsureGuiApplication();
    MultiWellWorld world;
    const CVQVar p = world.Params();
    p["H"] = 1;
    p["W"] = 1;
    p["Shape"] = 1;
    for (int32_t k = 0; k < 2; ++k) {
        p["Spacing"][k] = 9.0;
        p["WellSize"][k] = 3.3;
    }
    world.Panel("AcqTab");
    world.Binding();
    const QImage image = DrawnPlate(world, world.w.folder / "plate.png", 600, 700);
    ASSERT_EQ(image.size(), QSize(600, 700));
    auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
    const uint32_t background = 0x5090C8u, edge = 0x001428u;
    const int32_t cx = 300 + 150;
    int32_t top = 0;
    while (top < 700 && rgb(cx, top) == background) ++top;
    ASSERT_LT(top, 350);
    const int32_t cy = top + 150;
    EXPECT_EQ(rgb(cx - 56, cy), edge);
    EXPECT_EQ(rgb(cx - 57, cy), background);
}

// A plate of no columns still shows one column; its wells' hidden words
// are those of its rows times its column count, 0 here, and a negative
// count reads none.
TEST(MultiWellPictureTest, APlateWithoutColumnsReadsTheHiddenWordsByItsOwnCount) {
    EnsureGuiApplication();
    const struct {
        int32_t columns;
        bool hidden[2];
    } cases[] = {{0, {true, true}}, {-1, {true, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        MultiWellWorld world;
        world.Params()["H"] = 2;
        world.Params()["W"] = c.columns;  // before the set-up panel holds it to 1
        world.Skip()[0] = 1;
        world.Skip()[1] = 0;
        const QImage image = DrawnPlate(world, world.w.folder / "plate.png");
        ASSERT_EQ(image.size(), QSize(640, 480));
        auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
        const uint32_t background = 0x5090C8u, well = 0x326496u;
        // Two pitches of 320 across: the row names and the one column. The
        // rows are found by the edges of their name cells.
        const int32_t cx = 320 + 160;
        int32_t top = 0;
        while (top < 480 && rgb(100, top) == background) ++top;
        ASSERT_LT(top, 240);
        int32_t bottom = top + 1;  // the first row's bottom edge, dark
        while (bottom < 480 && rgb(100, bottom) != 0x145064u) ++bottom;
        ASSERT_LT(bottom, 480);
        const int32_t pitch = bottom + 1 - top;
        for (int32_t row = 0; row < 2; ++row)
            EXPECT_EQ(rgb(cx, top + row * pitch + pitch / 2), c.hidden[row] ? background : well)
                << row;
    }
}

// The wells keep the plate's aspect and their size whatever the spacings'
// signs (a plate aligned along a reversed axis has a negative one); a
// spacing that is no number leaves the window's aspect and a full well.
TEST(MultiWellPictureTest, TheWellsKeepTheirAspectWithNegativeSpacingsAndSpacingsWithoutARatio) {
    EnsureGuiApplication();
    const double nan = std::nan("");
    const struct {
        double x, y;
        bool square;
    } cases[] = {{9.0, -9.0, true}, {-9.0, 9.0, true}, {nan, nan, false}, {nan, 9.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        MultiWellWorld world;
        const CVQVar p = world.Params();
        p["H"] = 8;
        p["W"] = 12;
        p["Spacing"][0] = c.x;
        p["Spacing"][1] = c.y;
        p["WellSize"][0] = 7.0;
        p["WellSize"][1] = 7.0;
        p["Align"]["Refs"] = 0;
        world.Panel("AcqTab");  // aligned on the origin
        world.Binding();
        const QImage image = DrawnPlate(world, world.w.folder / "plate.png");
        ASSERT_EQ(image.size(), QSize(640, 480));
        const int32_t pitch = 640 / 13, left = pitch + (640 - 13 * pitch) / 2;
        auto rgb = [&](int32_t x, int32_t y) { return image.pixel(x, y) & 0xFFFFFFu; };
        const uint32_t background = 0x5090C8u, well = 0x326496u;
        int32_t top = 0;
        while (top < 480 && rgb(left + pitch / 2, top) == background) ++top;
        ASSERT_LT(top, 240);
        // The first and the last well of the first row; in square wells also
        // the last well of the last row.
        EXPECT_EQ(rgb(left + pitch / 2, top + 20), well);
        EXPECT_EQ(rgb(left + 11 * pitch + pitch / 2, top + 20), well);
        if (c.square) {
            EXPECT_EQ(rgb(left + 11 * pitch + pitch / 2, top + 7 * pitch + pitch / 2), well);
            EXPECT_EQ(rgb(left + 11 * pitch + 3, top + 7 * pitch + 3), background) << "the last well's corner";
        }
    }
}

}  // namespace

namespace {

// The set-up panel's two frames: "MultiWell" has its fold button only where
// the skin keeps expanders on the right; "Plate setup" takes the skin's side
// (0x80005 where expanders are on the left, 0x80004 elsewhere).
TEST_F(MultiWellPanelTest, TheFramesFoldButtonsFollowTheSkin) {
    using kestrola::acquisition_testing::FoldWordsUnderSkin;
    EXPECT_EQ(FoldWordsUnderSkin(*world.w.world, world.Ctx(), "AcqTab", 0, 0),
              (std::vector<uint32_t>{0x80004u, 0x80004u}));
    EXPECT_EQ(FoldWordsUnderSkin(*world.w.world, world.Ctx(), "AcqTab", 0, VQ_SKIN_LEFT_EXPANDERS),
              std::vector<uint32_t>{0x80005u});
}

}  // namespace

namespace {

// The set-up panel's buttons while another acquisition runs, the markers
// that unalign an aligned plate, and the instrument position that hides the
// mode selector.
TEST_F(MultiWellPanelTest, TheSetUpPanelFollowsTheCoreStateTheMarkersAndTheInstrument) {
    world.Params()["Align"]["Refs"] = 0;
    world.Panel("AcqTab");
    ASSERT_EQ(world.StatusText(), " Ready");
    world.State(2, 0);
    {
        const CommandRecorder panel = world.Panel("AcqTab");
        for (const char* text : {" Unload ", "  Align  ", "Plate Dimensions Wizard", " Wizard "}) {
            const auto* button = panel.Find(VQW_KIND_BUTTON, text);
            ASSERT_NE(button, nullptr) << text;
            EXPECT_NE(button->flags & 0x100, 0u) << text;
        }
        for (const char* image : {"Open", "Save"}) {
            bool found = false;
            for (const auto& widget : panel.widgets)
                if (widget.kind == VQW_KIND_IMAGE && widget.image == image) {
                    found = true;
                    EXPECT_EQ(widget.flags & 0x100, 0u) << image;
                }
            EXPECT_TRUE(found) << image;
        }
        const CommandRecorder topBar = world.Panel("AcqTopBar");
        const auto* start = topBar.Find(VQW_KIND_IMAGE, "AcqMW");
        ASSERT_NE(start, nullptr);
        EXPECT_NE(start->flags & 0x100, 0u);
    }
    world.State(0, 2);
    // A marker on an aligned plate: the plate must be aligned again.
    world.Params()["Align"]["Refs"] = 1;
    world.Panel("AcqTab");
    EXPECT_EQ(world.StatusText(), " Plate not aligned");

    world.Params()["AcqMode"] = 2;
    EXPECT_NE(world.Panel("AcqTab").Find(VQW_KIND_LABEL, "Acq. mode"), nullptr);
    world.w.Config()["Hardware"]["Motors"]["Instrument"][0]["Names"][0] = "tRuCaL";
    const CommandRecorder trucal = world.Panel("AcqTab");
    EXPECT_EQ(trucal.Find(VQW_KIND_LABEL, "Acq. mode"), nullptr);
    EXPECT_EQ(static_cast<int32_t>(world.Params()["AcqMode"]), 0);
    // Passes that change nothing leave the configuration unmodified.
    world.Panel("AcqTab");
    world.Locals()["Modif"] = 0;
    world.Panel("AcqTab");
    EXPECT_EQ(static_cast<int32_t>(world.Locals()["Modif"]), 0);
}

}  // namespace

namespace {

// "Import" is offered only while the active data (the call's own data, else
// "ActData") carries a plate table; a new plate size bumps "Redraw" once, a
// pass that changes nothing does not; a single marker row reads "Marker".
TEST_F(MultiWellPanelTest, TheImportButtonFollowsTheActiveDataAndANewSizeRedraws) {
    auto importFlags = [&]() -> std::optional<uint32_t> {
        const CommandRecorder panel = world.Panel("AcqTab");
        for (const auto& widget : panel.widgets)
            if (widget.kind == VQW_KIND_IMAGE && widget.image == "Import") return widget.flags;
        return std::nullopt;
    };
    int32_t id = 0;
    ASSERT_EQ(world.w.Root().DataOperation(VQD_NEW_ID, 0, world.Ctx(), nullptr, &id, 0, nullptr,
                                           nullptr, nullptr),
              0);
    world.w.Data()["ActData"] = id;
    ASSERT_TRUE(importFlags().has_value());
    EXPECT_EQ(*importFlags() & 0x100, 0x100u) << "data without a plate table";
    world.w.Data()["Datas"][id]["Tables"]["MW"][0]["Name"] = "No. of rows";
    EXPECT_EQ(*importFlags() & 0x100, 0u) << "the active data has a plate table";
    world.w.Data()["ActData"] = id + 1;
    EXPECT_EQ(*importFlags() & 0x100, 0x100u) << "no such data";
    world.Ctx()->m_nCurrData = id;
    EXPECT_EQ(*importFlags() & 0x100, 0u) << "the call's own data overrides ActData";
    world.Ctx()->m_nCurrData = 0;

    const int32_t before = world.Params()["Redraw"];
    world.Panel("AcqTab");
    EXPECT_EQ(static_cast<int32_t>(world.Params()["Redraw"]), before);
    world.Params()["H"] = 5;
    const CommandRecorder panel = world.Panel("AcqTab");
    EXPECT_EQ(static_cast<int32_t>(world.Params()["Redraw"]), before + 1);
    world.Panel("AcqTab");
    EXPECT_EQ(static_cast<int32_t>(world.Params()["Redraw"]), before + 1);
    EXPECT_NE(panel.Find(VQW_KIND_LABEL, "Marker"), nullptr);
    EXPECT_EQ(panel.Find(VQW_KIND_LABEL, "Marker 1"), nullptr);
}

}  // namespace

namespace {

// The set-up panel row by row with two markers and a run's progress: both
// frames with their fold buttons, the rows under their keys, the
// configuration's drop-down with its own grid, the coordinate table with
// its header and a row per marker; and the start button beside it.
TEST_F(MultiWellPanelTest, TheSetUpPanelAndTheStartButtonDeclareTheirRowsWithTheirKeys) {
    using kestrola::acquisition_testing::RowRecorder;
    const auto key = static_cast<int32_t>(GetHash("VQMultiWell"));
    const auto rows = [&](const char* hook) {
        return kestrola::acquisition_testing::BuildHook<RowRecorder>(*world.w.world, world.Ctx(),
                                                                     hook, 0)
            .Lines(key);
    };
    world.Params()["Align"]["Refs"] = 2;
    world.Params()["Progress"] = 30;
    world.Panel("AcqTab");
    const std::vector<std::string> expected{
        "7 0x8400 1 MultiWell",
        "(",
        "18 0x80004 0 Plus",
        ")",
        "(",
        "6 0 2 +151",
        "(",
        "4 0x11 0  Unload ",
        "4 0x11 0   Align  ",
        ")",
        "6 0 1 +159",
        "(",
        "24 0 0",
        ")",
        "6 0 2 +164",
        "(",
        "5 0 0 Acq. mode",
        "14 0x8000001 -1",
        "(",
        "5 0 0 Single spectrum",
        "5 0 0 Average spectrum x9",
        "5 0 0 Average spectrum x25",
        ")",
        "31 0 0 Configuration",
        "(",
        "19 0x1000 1",
        "(",
        "6 0 2 +175",
        "(",
        "5 0 0 Name",
        "8 0x8000001 8",
        "5 0 0 No. of rows",
        "8 0x8000001 0",
        "5 0 0 No. of columns",
        "8 0x8000001 0",
        "5 0 0 Well shape",
        "14 0x8000001 -1",
        "(",
        "5 0 0 Circle",
        "5 0 0 Rectangle",
        ")",
        "5 0 0 No. of markers",
        "14 0x8000001 -1",
        "(",
        "5 0 0 0",
        "5 0 0 1",
        "5 0 0 2",
        "5 0 0 3",
        ")",
        ")",
        "4 0x10 0 Plate Dimensions Wizard",
        ")",
        ")",
        "8 0x8000001 0",
        "5 0 0",
        "6 0 4 +188",
        "(",
        "22 0x100 0 Import",
        "22 0 0 Open",
        "22 0 0 Save",
        ")",
        ")",
        "7 0x88400 1 Plate setup",
        "(",
        "18 0x80004 0 Plus",
        ")",
        "(",
        "6 0 2 +199",
        "(",
        "5 0x200000 0 No. of rows",
        "8 0x8000001 0",
        "5 0x200000 0 No. of columns",
        "8 0x8000001 0",
        "5 0x200000 0 Well shape",
        "14 0x8000001 -1",
        "(",
        "5 0 0 Circle",
        "5 0 0 Rectangle",
        ")",
        "5 0x200000 0 No. of markers",
        "14 0x8000001 -1",
        "(",
        "5 0 0 0",
        "5 0 0 1",
        "5 0 0 2",
        "5 0 0 3",
        ")",
        ")",
        "6 0 2 +206",
        "(",
        "5 0 0 Plate dimensions, mm  ",
        "4 0x10 0  Wizard ",
        ")",
        "6 0x40000001 4 +211",
        "(",
        "21 0 0  ",
        "21 0 0 X",
        "21 0 0 Y",
        "21 0 0 Z",
        "5 0 0 Spacing",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "5 0 0",
        "5 0 0 Well size",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "5 0 0",
        "5 0 0 1st well",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "5 0 0 Marker 1",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "5 0 0 Marker 2",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "5 0 0 Load",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        "8 0x8000000 0",
        "size 7",
        ")",
        ")",
        ")"};
    EXPECT_EQ(rows("AcqTab"), expected);
    EXPECT_EQ(rows("AcqTopBar"), (std::vector<std::string>{"22 0x8111 0 AcqMW"}));
    world.Params()["Progress"] = 0;
}

}  // namespace
