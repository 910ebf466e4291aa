// What the module hands to the system: the error list and the integral
// values on the clipboard, and frame templates read from and written to a
// file the user picks in the file dialog (driven here under offscreen Qt).
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <string>
#include <vector>

#include "modules/common/basic/VQPlayer/tests/player_fixture.h"
#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/testing/offscreen_application.h"

namespace {

// Runs the commands as a user would: a test builds a hook, finds an entry in the recorded widgets,
// presses it and compares the clipboard, the observed events or the template service's calls. File
// dialogs block the press, so their answer is queued beforehand on a timer. Each fixture starts
// with a known text on the clipboard.
std::string ClipText() {
    return kestrola::os::utf16ToUtf8(kestrola::ui::GetClipboardText());
}

// The operation events around the dialog, as an observer sees them.
struct DialogEvents {
    // Event 27 is logged as its value alone; event 28 adds the number behind p1 (-1 if null) and
    // the path at p2.
    static int32_t Observe(void* object, int32_t event, int32_t value, void* p1, void* p2, void*,
                           void*, CVQStatus*) {
        auto* self = static_cast<DialogEvents*>(object);
        if (event == 27) self->seen.push_back("27 " + std::to_string(value));
        if (event == 28) {
            std::string line = "28 " + std::to_string(value) + " " +
                               std::to_string(p1 ? *static_cast<int32_t*>(p1) : -1);
            if (p2) line += " " + kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(p2));
            // Logged before the refusal overwrites the number, so the line keeps the answer as the
            // module sent it.
            self->seen.push_back(line);
            // As the rights module answers a folder the user may not use.
            if (self->refuse && p1) *static_cast<int32_t*>(p1) = 7;
        }
        return 0;
    }
    std::vector<std::string> seen;
    bool refuse = false;
};

class PlayerSystemTest : public PlayerTest {
protected:
    // Left-over text from an earlier test could otherwise make a copy that never happened look
    // right.
    PlayerSystemTest() { kestrola::ui::SetClipboardText(u"before"); }

    // Answers the next file dialog as a person would: types the name and
    // presses the accepting button, or closes it (empty name).
    void AnswerDialog(const std::string& path) {
        // The timer fires once an event loop runs, which is the dialog's own, so this must be
        // called before the press that opens it. The path is captured by value because the lambda
        // runs after this method has returned.
        QTimer::singleShot(0, [this, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                // If the active modal widget is not a file dialog, a visible one among the
                // top-level windows is taken instead.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            }
            if (!dialog) return;
            // What the dialog shows is noted before it is answered, for a closed dialog as well.
            shownFilter = dialog->nameFilters().join(u';').toStdString();
            shownFolder = dialog->directory().absolutePath().toStdString();
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            if (path.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(QString::fromStdString(path));
            // done is protected in QFileDialog but public in QDialog, hence the cast. It is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
    }
    std::string shownFilter, shownFolder;
    bool saving = false;
};

}  // namespace

TEST_F(PlayerSystemTest, ErrorListCopiesTheSelectedLineOrAllLines) {
    AddError("short one", "first full line");
    AddError("short two", "second full line");
    // The index counts from 0, so 1 selects the second error. The single line is copied without a
    // line end, while "Copy All" ends each line with one.
    Data()["Info"]["Temp"]["ErrNumb"] = 1;
    EXPECT_EQ(Run(7), 0);
    EXPECT_EQ(ClipText(), "second full line");

    // "Copy All" as the error list's button binds it.
    Build("Main");
    const int32_t all = Recorder().Find("W 4 \"Copy All\"");
    // Find gives a negative index when nothing matches, so the test must stop here and not press
    // it.
    ASSERT_GE(all, 0);
    EXPECT_EQ(Recorder().Press(all, gui), 0);
    EXPECT_EQ(ClipText(), "first full line\nsecond full line\n");
}

TEST_F(PlayerSystemTest, IntegralsCopyTheShownKindsWithOrWithoutNames) {
    // The integral panel over a shown area with an integral cursor.
    const CVQVar area = Data()["Areas"]["Spectrum"];
    area["Datas"][0]["ID"] = NewData();
    ShowArea(area);
    area["Cursor"] = static_cast<int32_t>(GetHash("Integ"));
    Data()["Cursors"]["Integ"]["ActIndex"] = 11;
    const CVQVar integral = Data()["Info"]["Integral"];
    // Node 9 holds the ID of the area the panel belongs to, which is why the loop below leaves it
    // alone.
    integral[9] = area.GetID();
    // Each node gets a different value, so the copied text shows which one was read: 18 can only
    // come from node 12.
    for (int32_t n = 1; n <= 14; ++n)
        if (n != 9 && n != 10) integral[n] = n * 1.5;
    // Each mask bit stands for one shown kind. Bits 0, 2 and 7 read nodes 1, 3 and 8, whereas bits
    // 9, 10 and 11 read nodes 12, 13 and 14, since nodes 9 and 10 hold no value to copy. So 1 | 4
    // | (1 << 11) gives 1.5, 4.5 and 21.
    struct Case {
        int32_t mask;
        const char* entry;
        const char* text;
    } cases[] = {
        {1 << 9, "Copy", "18\n"},  // only "Max position(baselined)": node 12
        {1 | 4 | (1 << 11), "Copy", "1.5\n4.5\n21\n"},
        {1 | (1 << 10), "Copy with names", "Area=\t1.5\nFrom=\t19.5\n"},
        {1 << 7, "Copy with names", "Center of mass(baselined)=\t12\n"},
    };
    for (const Case& c : cases) {
        integral[0] = c.mask;
        // Built again for each case, so that the panel follows the new mask and the entry's index
        // belongs to this recording.
        Build("MainOverlay");
        const int32_t entry = Recorder().Find(std::string("W 28 \"") + c.entry + "\"");
        ASSERT_GE(entry, 0) << c.entry;
        EXPECT_EQ(Recorder().Press(entry, gui), 0);
        EXPECT_EQ(ClipText(), c.text) << c.mask;
    }
}

TEST_F(PlayerSystemTest, TemplateFileDialogStoresTheFolderAndReportsTheAnswer) {
    DialogEvents events;
    VQRegisterEventObserver(&root, &DialogEvents::Observe, &events, gui);
    // The template service: the frame's ID, and what it was asked to do.
    std::vector<std::string> service;
    root.Calls().Register(
        VQR_TEMPLATE_FILE, VQCallLock::Unlocked, [&service](VQGeneralCall& c, int32_t& r) {
            // The service hands out the frame's ID through p2. Calls with i1 = 3 are queries and
            // stay out of the log; 1 is a save and 0 a load.
            if (c.p2) *static_cast<int32_t*>(c.p2) = 0x1234;
            const auto* file = static_cast<const char16_t*>(c.p1);
            if (c.i1 != 3)
                service.push_back(std::to_string(c.i1) + " " + std::to_string(c.i2) + " " +
                                  (file ? kestrola::os::utf16ToUtf8(file) : ""));
            // A query without a file is answered with the ID itself, every other call with 1.
            r = c.i1 == 3 && !file ? 0x1234 : 1;
            return true;
        });
    std::filesystem::create_directories(folder / "templates");
    const std::string chosen = (folder / "templates" / "mine.ini").string();
    Own("Locals")["FrameMode"] = 1;

    // An ASSERT inside a lambda leaves only the lambda, so after a missing entry the checks below
    // still run.
    auto press = [&](const char* entry) {
        Build("MainPopUp", "Frame");
        const int32_t at = Recorder().Find(std::string("W 31 \"") + entry + "\"");
        ASSERT_GE(at, 0) << entry;
        EXPECT_EQ(Recorder().Press(at, gui), 0);
    };
    // Queued first, because the press does not return until the dialog has closed.
    AnswerDialog(chosen);
    press("Save to file...");
    EXPECT_TRUE(saving);
    EXPECT_EQ(shownFilter, "Template (*.ini)");
    const CVQVar path = Params()[static_cast<int32_t>(GetHash("Path"))];
    // The folder is stored with a closing slash and without the file name.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(path.GetWString().c_str()),
              (folder / "templates").string() + "/");
    // Saving reports 67 and loading 66. In event 28 the answer is 1 for an accepted dialog and 2
    // for a closed one, whose path is empty.
    EXPECT_EQ(events.seen, (std::vector<std::string>{"27 67", "28 67 1 " + chosen}));
    EXPECT_EQ(service, (std::vector<std::string>{"1 1 " + chosen}));

    // A closed dialog loads nothing; the next one starts where the last ended.
    events.seen.clear();
    service.clear();
    AnswerDialog("");
    press("Load from file...");
    EXPECT_FALSE(saving);
    // The load dialog opens in the folder that the save has just stored.
    EXPECT_EQ(shownFolder, (folder / "templates").string());
    EXPECT_EQ(events.seen, (std::vector<std::string>{"27 66", "28 66 2 "}));
    EXPECT_TRUE(service.empty());

    AnswerDialog(chosen);
    press("Load from file...");
    EXPECT_EQ(service, (std::vector<std::string>{"0 1 " + chosen}));
}

TEST_F(PlayerSystemTest, ATemplateFileTheListenerRefusesIsNeitherLoadedNorSaved) {
    DialogEvents events;
    // Makes the observer answer event 28 with 7, which the module has to take as a refusal.
    events.refuse = true;
    VQRegisterEventObserver(&root, &DialogEvents::Observe, &events, gui);
    std::vector<int32_t> modes;
    root.Calls().Register(
        VQR_TEMPLATE_FILE, VQCallLock::Unlocked, [&modes](VQGeneralCall& c, int32_t& r) {
            if (c.p2) *static_cast<int32_t*>(c.p2) = 0x1234;
            // Only real loads and saves are noted, so the list must stay empty although the ID is
            // still asked for.
            if (c.i1 != 3) modes.push_back(c.i1);
            r = c.i1 == 3 && !c.p1 ? 0x1234 : 1;
            return true;
        });
    std::filesystem::create_directories(folder / "locked");
    const std::string chosen = (folder / "locked" / "theirs.ini").string();
    const CVQVar start = Params()[static_cast<int32_t>(GetHash("Path"))];
    // A known folder is put in place first; it must still be there after each refusal, which shows
    // that the refused folder was not stored. `start` is read again from the node each time.
    start = u"/before/";
    for (const char* entry : {"Save to file...", "Load from file..."}) {
        events.seen.clear();
        AnswerDialog(chosen);
        Build("MainPopUp", "Frame");
        const int32_t at = Recorder().Find(std::string("W 31 \"") + entry + "\"");
        ASSERT_GE(at, 0) << entry;
        EXPECT_EQ(Recorder().Press(at, gui), 0);
        // One event before and one after the dialog; the size must be right before the second is
        // looked at.
        ASSERT_EQ(events.seen.size(), 2u) << entry;
        EXPECT_EQ(events.seen[1].rfind("28 ", 0), 0u) << entry;
        EXPECT_TRUE(modes.empty()) << entry << ": the template service was asked";
        EXPECT_EQ(kestrola::os::utf16ToUtf8(start.GetWString().c_str()), "/before/") << entry;
    }
}
