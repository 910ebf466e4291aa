// Closing data: unchanged ones at once, a question for each changed one, and
// the outcome a requester reads back.

#include "applicator_fixture.h"

namespace {

class ClosePromptsTest : public ApplicatorTest {
protected:
    // A spectrum bound to a file; saved marks it unchanged.
    int32_t NewSpectrum(const char* title, bool withFile, bool saved) {
        const int32_t id = NewMatrix("Spectrum", {{1, 2, 3}}, {4, 5, 6});
        DataNode(id)["Title"] = kestrola::os::utf8ToUtf16(title).c_str();
        if (withFile)
            DataNode(id)["File"] = FileName((std::string(title) + ".k6s").c_str()).c_str();
        if (saved)
            module->DataOperation(VQD_MARK_SAVED, id, gui, nullptr, nullptr, 0, nullptr, nullptr,
                                  nullptr);
        return id;
    }
    int32_t OperData(int32_t id, int32_t* request) {
        CVQParList params("DataID", CVQPar(id), "Size", CVQPar::ByPointer(VQ_INT, request));
        return module->CallModule("VQApplicator", "OperData", &params, gui, 0);
    }
    // One GUI pass of the "Dialog" hook.
    RecordingWidger Pass() { return Build("Dialog"); }
    static int32_t Press(const RecordingWidger& dialog, const char* caption, CVQStatus* ctx) {
        const RecordingWidger::Widget* button = dialog.Find(caption);
        EXPECT_NE(button, nullptr) << caption;
        if (!button || !button->method) return E_NOTIMPL;
        return button->method(button->object, button->p1, button->p2, ctx);
    }
    std::vector<std::u16string> Questions() const {
        std::vector<std::u16string> texts;
        for (const VQPromptRequest& r : VQHeadlessPrompt().Asked()) texts.push_back(r.text);
        return texts;
    }
};

// The main window's close as the widget system answers it: closing is
// refused while the close lock is held, and the refusals are counted.
struct MainWindowClose {
    int32_t locks = 0, refused = 0, quits = 0;
    explicit MainWindowClose(CVQRoot& root) {
        root.Calls().Register(VQR_CLOSE_OR_LOCK, VQCallLock::Unlocked,
                              [this](VQGeneralCall& c, int32_t& r) {
                                  if (c.i1 == 0) ++quits;
                                  if (c.i1 == 2) ++locks;
                                  if (c.i1 == 3) --locks;
                                  r = c.i1 == 0 ? 0 : refused;
                                  return true;
                              });
    }
    // The title bar's close or Alt+F4: true when the window closes.
    bool Close() {
        if (locks > 0) ++refused;
        return locks == 0;
    }
};

// Quitting with a changed data: the close is refused and the data asked
// about; Cancel keeps every data, Save writes it and the program ends.
TEST_F(ClosePromptsTest, QuittingAsksAboutTheChangedDataAndEndsOnceTheyAreAnswered) {
    MainWindowClose window(root);
    const int32_t clean = NewSpectrum("clean", true, true);
    EXPECT_TRUE(Pass().widgets.empty());
    EXPECT_TRUE(window.Close()) << "nothing changed: the window closes at once";
    const int32_t changed = NewSpectrum("changed", true, false);
    EXPECT_TRUE(Pass().widgets.empty());
    EXPECT_EQ(window.locks, 1);

    EXPECT_FALSE(window.Close());
    RecordingWidger dialog = Pass();
    ASSERT_NE(dialog.Find("changed"), nullptr);
    EXPECT_EQ(Press(dialog, "Cancel", gui), 0);
    EXPECT_TRUE(Pass().widgets.empty());
    EXPECT_TRUE(DataNode(clean).Exists());
    EXPECT_TRUE(DataNode(changed).Exists());
    EXPECT_EQ(window.quits, 0);
    EXPECT_EQ(window.locks, 1);

    EXPECT_FALSE(window.Close());
    dialog = Pass();
    EXPECT_EQ(Press(dialog, "&Save", gui), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("changed.k6s")));
    EXPECT_TRUE(Pass().widgets.empty());
    EXPECT_EQ(window.quits, 1);
    EXPECT_EQ(window.locks, 0);
}

// The lock follows the data: saved or closed, nothing holds the window.
TEST_F(ClosePromptsTest, TheCloseLockIsLetGoWhenNoDataIsChangedAnyMore) {
    MainWindowClose window(root);
    const int32_t id = NewSpectrum("later", true, false);
    Pass();
    EXPECT_EQ(window.locks, 1);
    module->DataOperation(VQD_MARK_SAVED, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    Pass();
    EXPECT_EQ(window.locks, 0);
    EXPECT_TRUE(window.Close());
    EXPECT_EQ(window.quits, 0) << "the window's own close ends the program, not the data manager";
}

TEST_F(ClosePromptsTest, UnchangedDataCloseWithoutAQuestion) {
    const int32_t a = NewSpectrum("a", true, true), b = NewSpectrum("b", true, true),
                  c = NewSpectrum("c", true, true);
    Oper(65, 0);
    const RecordingWidger dialog = Pass();
    EXPECT_TRUE(dialog.widgets.empty());
    for (int32_t id : {a, b, c}) EXPECT_FALSE(DataNode(id).Exists());
    EXPECT_TRUE(Pass().widgets.empty());
}

// Data without a file (a map's cursor spectrum, a new document with an empty
// title) and data with Mode bit 0x1 close without a question; a changed data
// with a file is still asked about.
// Data made from another data (the map's cursor spectrum) and data with Mode
// bit 0x1 close without a question; a changed data with a file and a data
// never saved are asked about.
TEST_F(ClosePromptsTest, DataMadeFromOthersAndQuietDataCloseWithoutAQuestion) {
    const int32_t map = NewSpectrum("map", true, true);
    const int32_t probe = NewSpectrum("Cursor spectrum", false, false);
    DataNode(probe)["Type"] = "Probe";
    DataNode(probe)["Parent"] = map;
    const int32_t quiet = NewSpectrum("quiet", true, false);
    DataNode(quiet)["Mode"] = 1;
    const int32_t changed = NewSpectrum("changed", true, false);
    const int32_t unsaved = NewSpectrum("pasted", false, false);
    Oper(65, 0);
    const RecordingWidger dialog = Pass();
    ASSERT_NE(dialog.Find("Save changes to <"), nullptr);
    EXPECT_NE(dialog.Find("changed"), nullptr);
    EXPECT_EQ(dialog.Find("Cursor spectrum"), nullptr);
    EXPECT_NE(dialog.Find("Do this for all other data"), nullptr) << "two data are asked about";
    for (int32_t id : {probe, quiet, map}) EXPECT_FALSE(DataNode(id).Exists()) << id;
    for (int32_t id : {changed, unsaved}) EXPECT_TRUE(DataNode(id).Exists()) << id;
}

// "&Save" is the dialog's default button (it takes the focus and Enter);
// no other widget of the dialog carries that option.
TEST_F(ClosePromptsTest, SaveIsTheDefaultButtonOfTheQuestion) {
    NewSpectrum("asked", true, false);
    Oper(65, 0);
    const RecordingWidger dialog = Pass();
    ASSERT_NE(dialog.Find("Save changes to <"), nullptr);
    const struct {
        const char* caption;
        uint32_t options;
    } buttons[] = {{"&Save", VQWO_DEFAULT}, {"Save &As", 0}, {"&No", 0}, {"Cancel", 0}};
    for (const auto& b : buttons) {
        const RecordingWidger::Widget* button = dialog.Find(b.caption, VQW_KIND_BUTTON);
        ASSERT_NE(button, nullptr) << b.caption;
        EXPECT_EQ(button->options, b.options) << b.caption;
    }
    for (const RecordingWidger::Widget* label : dialog.Of(VQW_KIND_LABEL))
        EXPECT_EQ(label->options, 0u) << label->text;
}

TEST_F(ClosePromptsTest, AllAndNoClosesBothChangedDataWithoutSaving) {
    const int32_t a = NewSpectrum("first", true, false), b = NewSpectrum("second", true, false);
    Oper(65, 0);
    RecordingWidger dialog = Pass();
    ASSERT_NE(dialog.Find("Do this for all other data"), nullptr);
    Locals()["AllOper"] = 1;

    // Refusing the confirmation keeps both, clears the box and asks again.
    VQHeadlessPrompt().SetFixedAnswer(IDNO);
    EXPECT_EQ(Press(dialog, "&No", gui), E_FAIL);
    EXPECT_TRUE(DataNode(a).Exists());
    EXPECT_TRUE(DataNode(b).Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["AllOper"]) & 1, 0);
    dialog = Pass();
    ASSERT_NE(dialog.Find("Save changes to <"), nullptr);

    Locals()["AllOper"] = 1;
    VQHeadlessPrompt().ClearLog();
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    EXPECT_EQ(Press(dialog, "&No", gui), 0);
    EXPECT_EQ(Questions(), (std::vector<std::u16string>{u"Discard all changes ?"}));
    EXPECT_FALSE(DataNode(a).Exists());
    EXPECT_FALSE(DataNode(b).Exists());
    EXPECT_FALSE(std::filesystem::exists(Path("first.k6s")));
    EXPECT_FALSE(std::filesystem::exists(Path("second.k6s")));
    EXPECT_TRUE(Pass().widgets.empty());
}

// "&Save" for all asks once, saves the first data, and the next pass saves
// the second with no dialog; a single changed data gets no check box.
TEST_F(ClosePromptsTest, SaveForAllAsksOnceAndSavesEveryChangedData) {
    const int32_t a = NewSpectrum("one", true, false), b = NewSpectrum("two", true, false);
    Oper(65, 0);
    RecordingWidger dialog = Pass();
    ASSERT_NE(dialog.Find("Do this for all other data"), nullptr);
    Locals()["AllOper"] = 1;
    VQHeadlessPrompt().ClearLog();
    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    EXPECT_EQ(Press(dialog, "&Save", gui), 0);
    EXPECT_EQ(Questions(), (std::vector<std::u16string>{u"Save all changes ?"}));
    EXPECT_FALSE(DataNode(a).Exists());
    EXPECT_TRUE(std::filesystem::exists(Path("one.k6s")));
    EXPECT_TRUE(DataNode(b).Exists());
    EXPECT_TRUE(Pass().widgets.empty()) << "the stored answer, no dialog";
    EXPECT_FALSE(DataNode(b).Exists());
    EXPECT_TRUE(std::filesystem::exists(Path("two.k6s")));
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_TRUE(Pass().widgets.empty());

    // One changed data: no check box; closing the window is a cancel.
    const int32_t c = NewSpectrum("three", true, false);
    Oper(65, 0);
    dialog = Pass();
    ASSERT_NE(dialog.Find("three"), nullptr);
    EXPECT_EQ(dialog.Find("Do this for all other data"), nullptr);
    const RecordingWidger::Widget* window = dialog.Find(VQW_KIND_DIALOG, "Kestrola");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->method, nullptr);
    EXPECT_EQ(window->method(window->object, window->p1, window->p2, gui), 0);
    EXPECT_TRUE(DataNode(c).Exists());
    EXPECT_TRUE(Pass().widgets.empty());
}

TEST_F(ClosePromptsTest, SaveWritesTheFileAndClosesAndTheRequesterReadsTheOutcome) {
    const int32_t id = NewSpectrum("kept", true, false);
    int32_t request = 0;
    ASSERT_EQ(OperData(id, &request), 0);
    ASSERT_GT(request, 0);
    const CVQVar outcome = Locals()["CloseRequests"][request];
    EXPECT_EQ(static_cast<int32_t>(outcome), 256);
    const RecordingWidger dialog = Pass();
    EXPECT_EQ(Press(dialog, "&Save", gui), 0);
    EXPECT_FALSE(DataNode(id).Exists());
    EXPECT_TRUE(std::filesystem::exists(Path("kept.k6s")));
    EXPECT_EQ(static_cast<int32_t>(outcome), 0);
}

TEST_F(ClosePromptsTest, CancelKeepsTheDataAndAnswersMinusOne) {
    const int32_t id = NewSpectrum("x", true, false);
    int32_t first = 0, second = 0;
    OperData(id, &first);
    OperData(id, &second);
    EXPECT_NE(first, second);
    const RecordingWidger dialog = Pass();
    EXPECT_EQ(Press(dialog, "Cancel", gui), 0);
    EXPECT_TRUE(DataNode(id).Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["CloseRequests"][first]), -1);
    EXPECT_EQ(static_cast<int32_t>(Locals()["CloseRequests"][second]), -1);
    EXPECT_TRUE(Pass().widgets.empty());
}

TEST_F(ClosePromptsTest, AFailedSaveEndsTheRequestWithEverythingOpen) {
    const int32_t a = NewSpectrum("a", false, false), b = NewSpectrum("b", true, false);
    // A file below a plain file cannot be written.
    WriteFile(Path("blocker"), "x");
    DataNode(a)["File"] = FileName("blocker/a.k6s").c_str();
    int32_t request = 0;
    OperData(a, &request);
    OperData(b, nullptr);
    const RecordingWidger dialog = Pass();
    EXPECT_EQ(Press(dialog, "&Save", gui), 0);
    EXPECT_TRUE(DataNode(a).Exists());
    EXPECT_TRUE(DataNode(b).Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["CloseRequests"][request]), -1);
    EXPECT_TRUE(Pass().widgets.empty());
}

// "Save &As" for all asks no confirmation; the file dialog of the first
// data, cancelled, ends the request with every data of it still open.
TEST_F(ClosePromptsTest, SaveAsForAllAsksNothingAndACancelledFileDialogKeepsAllOpen) {
    const int32_t a = NewSpectrum("left", true, false), b = NewSpectrum("right", true, false);
    int32_t request = 0;
    OperData(a, &request);
    OperData(b, nullptr);
    std::vector<int32_t> announced;
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t&) {
                              if (c.i1 == VQEV_SAVE_ANNOUNCED && c.p1) {
                                  announced.push_back(c.i2);
                                  *static_cast<int32_t*>(c.p1) = -1;  // the dialog cancelled
                              }
                              return true;
                          });
    const RecordingWidger dialog = Pass();
    ASSERT_NE(dialog.Find("Do this for all other data"), nullptr);
    Locals()["AllOper"] = 1;
    VQHeadlessPrompt().ClearLog();
    EXPECT_EQ(Press(dialog, "Save &As", gui), 0);
    root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(announced, (std::vector<int32_t>{a}));
    EXPECT_TRUE(DataNode(a).Exists());
    EXPECT_TRUE(DataNode(b).Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["CloseRequests"][request]), -1);
    EXPECT_TRUE(Pass().widgets.empty());
}

TEST_F(ClosePromptsTest, UnchangedDataGoAtOnceThroughOperData) {
    const int32_t id = NewSpectrum("saved", true, true);
    int32_t request = 0;
    EXPECT_EQ(OperData(id, &request), 0);
    EXPECT_FALSE(DataNode(id).Exists());
    EXPECT_EQ(request, 0);
    EXPECT_TRUE(Pass().widgets.empty());
}

TEST_F(ClosePromptsTest, OperDataForEveryDataAsksAboutEachChangedOneInTreeOrder) {
    const int32_t a = NewSpectrum("a", true, false), b = NewSpectrum("b", true, true),
                  c = NewSpectrum("c", true, false);
    EXPECT_EQ(OperData(-1, nullptr), 0);
    RecordingWidger dialog = Pass();
    // The queue is worked in tree order: a is asked about first.
    EXPECT_NE(dialog.Find("a"), nullptr);
    EXPECT_EQ(Press(dialog, "&No", gui), 0);
    // Then b, saved, goes without a question, and c is asked about.
    dialog = Pass();
    EXPECT_FALSE(DataNode(a).Exists());
    EXPECT_FALSE(DataNode(b).Exists());
    EXPECT_NE(dialog.Find("c"), nullptr);
    EXPECT_TRUE(DataNode(c).Exists());
}

TEST_F(ClosePromptsTest, ClosingAnAreaQueuesItsOwnKindAndKeepsBusyData) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Type"] = "Spectrum";
    const int32_t a = NewSpectrum("a", true, true), image = NewData("Image"),
                  b = NewSpectrum("b", true, true), busy = NewSpectrum("busy", true, true);
    DataNode(busy)["Temp"]["Mode"] = 1;
    for (int32_t id : {a, image, b, busy}) area["Datas"][id]["ID"] = id;
    Oper(64, 0);
    // The image only leaves the area; the walk does not skip b after it.
    EXPECT_FALSE(area["Datas"][image].Exists());
    EXPECT_TRUE(DataNode(image).Exists());
    Pass();
    EXPECT_FALSE(DataNode(a).Exists());
    EXPECT_FALSE(DataNode(b).Exists());
    EXPECT_TRUE(DataNode(busy).Exists());
}

}  // namespace

namespace {

// A data that is not open (closed meanwhile, or a wrong ID) asks nothing:
// the request ends at once as done, and nothing stays queued.
TEST_F(ClosePromptsTest, OperDataOnADataThatIsNotOpenAsksNothing) {
    const int32_t open = NewSpectrum("open", true, false);
    int32_t request = -5;
    EXPECT_EQ(OperData(open + 100, &request), 0);
    RecordingWidger dialog = Pass();
    EXPECT_TRUE(dialog.widgets.empty());
    EXPECT_TRUE(Questions().empty());
    if (request > 0) {
        EXPECT_EQ(static_cast<int32_t>(Locals()["CloseRequests"][request]), 0);
    }
    EXPECT_TRUE(DataNode(open).Exists());
    // The next close request is the open data's own.
    EXPECT_EQ(OperData(open, &request), 0);
    dialog = Pass();
    EXPECT_NE(dialog.Find("open"), nullptr);
}

}  // namespace

namespace {

// Closing the active data from an area of its own kind queues it for the
// prompts even when the area does not show it; the area's entries stay as
// they were until the data closes.
TEST_F(ClosePromptsTest, ClosingADataOfTheAreasKindQueuesItEvenWhenNotShown) {
    SetActiveArea(0);
    const CVQVar area = Area(0);
    area["Type"] = "Spectrum";
    const int32_t shown = NewSpectrum("shown", true, true), other = NewSpectrum("other", true, true);
    area["Datas"][shown]["ID"] = shown;
    for (const int32_t id : {shown, other}) {
        SCOPED_TRACE(id);
        Locals()["AllOper"] = 1;
        Data()["ActData"] = id;
        EXPECT_EQ(Oper(0, 0), 0);
        EXPECT_EQ(static_cast<int32_t>(Locals()["AllOper"]) & 1, 0);
        EXPECT_TRUE(DataNode(id).Exists());  // queued, closed by the next pass
        Pass();
        EXPECT_FALSE(DataNode(id).Exists());
    }
}

}  // namespace

namespace {

// An answer given "for all other data" belongs to its own close request: a
// changed data another module asks to close later is asked about, not
// discarded or saved by the answer of the request before.
TEST_F(ClosePromptsTest, AnAnswerForAllEndsWithItsRequest) {
    for (const char* button : {"&No", "&Save"}) {
        SCOPED_TRACE(button);
        const int32_t a = NewSpectrum("one", true, false), b = NewSpectrum("two", true, false);
        Oper(65, 0);
        RecordingWidger dialog = Pass();
        ASSERT_NE(dialog.Find("Do this for all other data"), nullptr);
        Locals()["AllOper"] = 1;
        VQHeadlessPrompt().SetFixedAnswer(IDYES);
        ASSERT_EQ(Press(dialog, button, gui), 0);
        Pass();  // a save for all saves the second data on the next pass
        ASSERT_FALSE(DataNode(a).Exists());
        ASSERT_FALSE(DataNode(b).Exists());
        EXPECT_TRUE(Pass().widgets.empty()) << "the request ended";

        const int32_t later = NewSpectrum("later", true, false);
        int32_t request = 0;
        ASSERT_EQ(OperData(later, &request), 0);
        dialog = Pass();
        EXPECT_NE(dialog.Find("later"), nullptr) << "the later data is asked about";
        EXPECT_TRUE(DataNode(later).Exists());
        EXPECT_EQ(static_cast<int32_t>(Locals()["CloseRequests"][request]), 256);
        ASSERT_EQ(Press(dialog, "Cancel", gui), 0);
        EXPECT_TRUE(DataNode(later).Exists());
        Oper(65, 0);
        Press(Pass(), "&No", gui);
        ASSERT_FALSE(DataNode(later).Exists());
    }
}

}  // namespace
