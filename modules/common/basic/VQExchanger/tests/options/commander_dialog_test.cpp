// The file commander's save dialog on the widget system's file dialog: the
// options panel of the selected type's filter shows inside the dialog, is
// replaced at every change of type, and a click there reaches the save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../../exchanger.h"
#include "formats/ZMBFileManager/file_commander.h"
#include "formats/ZMBFileManager/native_filter.h"
#include "formats/ZMBOrvelleFile/grams_filter.h"
#include "formats/ZMBOrvelleFile/text_filter.h"
#include "formats/common/zmb_creators.h"
#include "platform/os/text.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/window.h"

namespace {

namespace ui = kestrola::ui;
namespace fs = std::filesystem;

// A host with a main window of its own, as far as the commander's save
// needs it: its filters, the active object and the file dialog.
class DialogHost : public CVQKestrola {
public:
    // The position here is the type number in the dialog, so the indices passed to SelectType in
    // the test depend on this order. Index 1, for example, is the GRAMS filter.
    std::vector<std::string> connected{"FileFilter.Text", "FileFilter.Grams", "FileFilter.Native"};
    IZMBObject* active = nullptr;
    std::vector<HWND> areas;  // the options area of each type shown

    HRESULT GetConnection(const char* name, const char** className, int32_t index) override {
        // Answers S_OK for 0 to 2 and E_FAIL from 3 on or for any other name. The pointer handed
        // out points into the string held in connected, so the vector must not change while a
        // caller still uses it.
        if (std::string(name) != "FileManager" || index < 0 ||
            index >= static_cast<int32_t>(connected.size()))
            return E_FAIL;
        *className = connected[static_cast<size_t>(index)].c_str();
        return S_OK;
    }
    HRESULT GetActiveObject(IZMBObject** object) override {
        if (!active) return E_FAIL;
        *object = active;
        return S_OK;
    }
    HRESULT SetObjectInfo(IZMBObject*, const char*, const char*, const char*) override {
        return S_OK;
    }
    HRESULT ChooseFiles(bool open, const char* filter, const char* folder, const char* defaultName,
                        int32_t* type, std::vector<std::string>* names,
                        const ZMBTypeShown& typeShown) override {
        ui::FileDialogRequest request;
        request.save = !open;
        request.multiple = open;
        request.filter = kestrola::os::utf8ToUtf16(filter);
        request.initialFolder = kestrola::os::utf8ToUtf16(folder ? folder : "");
        request.initialFile = kestrola::os::utf8ToUtf16(defaultName ? defaultName : "");
        request.filterIndex = *type;
        // The callback captures by reference, which holds because the request is used up by
        // RunFileDialogEx before this method returns. The area is recorded before typeShown runs,
        // so areas.back() is the one being filled.
        if (typeShown)
            request.filterOptions = [&](int32_t index, uint32_t window) {
                areas.push_back(window);
                typeShown(index, static_cast<intptr_t>(window));
            };
        const auto result = ui::RunFileDialogEx(request);
        // Without a result, type and names stay as the caller passed them.
        if (!result) return E_FAIL;
        *type = result->filterIndex;
        // Paths are appended; names is not cleared first.
        for (const auto& path : result->paths) names->push_back(kestrola::os::utf16ToUtf8(path));
        return S_OK;
    }
};

// Runs action on the file dialog once it is up.
class Driver {
public:
    explicit Driver(std::function<void(QFileDialog*)> action) : m_Action(std::move(action)) {
        // The save call blocks until the dialog closes, so the test's steps have to run from a
        // timer inside the event loop. At 5 ms a tick, 2000 misses are tolerated, about ten
        // seconds, and the next one reports the failure.
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                if (++m_Tries > 2000) {
                    m_Timer.stop();
                    ADD_FAILURE() << "no file dialog";
                }
                return;
            }
            // Stopped before the action runs: if the action let events through, another tick would
            // find the dialog still up and run the steps again.
            m_Timer.stop();
            m_Served = true;
            m_Action(dialog);
        });
        m_Timer.start(5);
    }
    // Catches a save that returns without ever showing a dialog; the checks inside the action
    // would then simply not run and the test would pass unnoticed.
    ~Driver() { EXPECT_TRUE(m_Served); }

private:
    std::function<void(QFileDialog*)> m_Action;
    QTimer m_Timer;
    int m_Tries = 0;
    bool m_Served = false;
};

// A missing control gives "(none)", which keeps it apart from a control whose text is empty.
std::u16string Label(HWND area, int32_t control) {
    const HWND box = ui::GetDlgItem(area, control);
    return box ? ui::GetWindowTextString(box) : u"(none)";
}

// selectNameFilter alone does not emit filterSelected, which Qt sends when the user picks a type,
// so it is emitted by hand. The index must lie within the dialog's name filters.
void SelectType(QFileDialog* dialog, int index) {
    const QString type = dialog->nameFilters()[index];
    dialog->selectNameFilter(type);
    emit dialog->filterSelected(type);
}

// OnCommand(kSave) leads to ChooseFiles, whose dialog the driver operates while the call is still
// waiting. The driver must therefore exist before OnCommand, and the checks after it see the
// finished save.
TEST(CommanderDialog, TheSelectedFiltersPanelShowsInTheSaveDialogAndItsClickReachesTheSave) {
    ui::ensureApplication();
    DialogHost host;
    host.AddCreator(ZMBCreateFileManagerObject);
    host.AddCreator(ZMBCreateOrvelleObject);
    host.AddCreator(ZMBCreateDataMatrixObject);
    const auto make = [&](const char* name, const char* instance = nullptr) {
        IZMBObject* object = nullptr;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns a pointer.
        EXPECT_EQ(host.GetObject(name, instance, &object, nullptr, nullptr), S_OK) << name;
        return object;
    };
    auto* commander = static_cast<CZMBFileCommander*>(make("Commander.File"));
    // This pointer and text are kept to look at the filters' settings after clicks in the panels,
    // so they must be the same objects the commander shows.
    auto* grams = static_cast<CZMBGramsFilter*>(make("FileFilter.Grams"));
    auto* text = static_cast<CZMBTextFilter*>(make("FileFilter.Text"));
    IZMBObject* made = nullptr;
    ASSERT_EQ(host.CreateObject("DataMatrix", "Spectrum", &made, nullptr, nullptr, "sample",
                                nullptr, nullptr),
              S_OK);
    auto* spectrum = static_cast<IZMBDataMatrix*>(made);
    const int32_t points = 8;
    ASSERT_EQ(spectrum->Allocate(1, &points, ZMB_FLOAT, 0), S_OK);
    for (uint32_t i = 0; i < 8; ++i) {
        const float v = static_cast<float>(i * i);
        spectrum->SetValue(i, &v, ZMB_FLOAT);
    }
    host.active = spectrum;
    // Entry 0 names the filter the dialog starts with, which is why the first panel is the GRAMS
    // one and not type 0. Entry 2 below is the starting folder.
    commander->m_Remembered[0] = "FileFilter.Grams";
    const fs::path folder = fs::temp_directory_path() / "commander_dialog";
    fs::create_directories(folder);
    const fs::path out = folder / "spectrum.spc";
    // A file left by an earlier run would satisfy the exists check below even if nothing were
    // saved, and could bring up an overwrite question that nothing here answers.
    fs::remove(out);
    commander->m_Remembered[2] = folder.string();
    const std::string pictures = KESTROLA_PROGRAM_TEST_OUTPUT_DIR;

    // Types: Text 0, Grams 1, Kestrola 2.
    Driver driver([&](QFileDialog* dialog) {
        // The preselected filter's panel first.
        ASSERT_EQ(host.areas.size(), 1u);
        const HWND first = host.areas.back();
        EXPECT_EQ(Label(first, 5000), u"\"Old\" format");
        EXPECT_EQ(Label(first, 5001), u"Even spaced");
        EXPECT_EQ(Label(first, 5002), u"Arbitrary Y unit");
        EXPECT_EQ(Label(first, 5003), u"Spectral X unit");
        EXPECT_TRUE(ui::IsWindowVisible(ui::GetDlgItem(first, 5000)));
        EXPECT_TRUE(
            dialog->grab().save(QString::fromStdString(pictures + "/commander_grams_options.png")));

        SelectType(dialog, 0);
        const HWND second = host.areas.back();
        // Each type gets an area of its own, so the handle of the previous one must be dead after
        // the change.
        EXPECT_FALSE(ui::IsWindow(first));
        EXPECT_EQ(Label(second, 5001), u"Save axes");
        // Box numbers are shared between panels: 5000 exists for GRAMS but not for Text, so a
        // leftover GRAMS box would show up here.
        EXPECT_EQ(Label(second, 5000), u"(none)");
        EXPECT_EQ(ui::SendMessageW(ui::GetDlgItem(second, 5001), BM_GETCHECK, 0, 0), 1);
        // The box starts checked, so one click clears it and m_nMode becomes 0 at once, before the
        // dialog is accepted.
        ui::SendMessageW(ui::GetDlgItem(second, 5001), BM_CLICK, 0, 0);
        EXPECT_EQ(text->m_nMode, 0);
        EXPECT_TRUE(
            dialog->grab().save(QString::fromStdString(pictures + "/commander_text_options.png")));

        SelectType(dialog, 2);
        EXPECT_EQ(Label(host.areas.back(), 5000), u"Compress data");
        EXPECT_EQ(Label(host.areas.back(), 5001), u"(none)");

        // Back to the GRAMS type: its boxes again, and the old format set.
        SelectType(dialog, 1);
        const HWND last = host.areas.back();
        EXPECT_EQ(Label(last, 5000), u"\"Old\" format");
        EXPECT_EQ(Label(last, 5001), u"Even spaced");
        ui::SendMessageW(ui::GetDlgItem(last, 5000), BM_CLICK, 0, 0);
        // Only the lowest bit is tested, so other options of the filter may be set as well.
        EXPECT_EQ(grams->m_nOptions & 0x01, 0x01);
        dialog->selectFile(QString::fromStdString(out.string()));
        // accept is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as OK does
    });
    EXPECT_EQ(commander->OnCommand(CZMBFileCommander::kSave, nullptr), S_OK);
    // One area for the preselected type plus one for each of the three SelectType calls.
    EXPECT_EQ(host.areas.size(), 4u);
    for (HWND area : host.areas) EXPECT_FALSE(ui::IsWindow(area));  // gone with the dialog
    // Saved by the GRAMS filter in the old format the panel chose.
    ASSERT_TRUE(fs::exists(out));
    std::ifstream file(out, std::ios::binary);
    // Zeroed so that a file shorter than two bytes fails the comparison instead of reading stray
    // memory.
    char head[2] = {};
    file.read(head, 2);
    EXPECT_EQ(static_cast<unsigned char>(head[1]), 0x4D);
    EXPECT_EQ(commander->m_Remembered[0], "FileFilter.Grams");
}

// A window holds one panel: a second one takes the first one's boxes down,
// and a click on a box number both share stores only into the second.
TEST(CommanderDialog, ASecondPanelInTheSameWindowReplacesTheFirst) {
    ui::ensureApplication();
    CVQKestrola host;
    host.AddCreator(ZMBCreateFileManagerObject);
    host.AddCreator(ZMBCreateOrvelleObject);
    // A window class stays registered for the whole process, so a repeated run of the test must
    // not register it again.
    if (!ui::IsWindowClassRegistered(u"OptionHost"))
        ui::RegisterWindowClass(u"OptionHost", &ui::DefWindowProcW, -1, 0);
    const HWND area =
        ui::CreateWindowExW(0, u"OptionHost", u"Options", WS_VISIBLE, 0, 0, 340, 100, 0, 0);
    IZMBObject *native = nullptr, *grams = nullptr;
    ASSERT_EQ(host.CreateObject("FileFilter.Native", nullptr, &native, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              S_OK);
    ASSERT_EQ(host.CreateObject("FileFilter.Grams", nullptr, &grams, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              S_OK);
    native->ShowOptions(static_cast<intptr_t>(area), 0, 0);
    const HWND compress = ui::GetDlgItem(area, 5000);
    EXPECT_EQ(ui::GetWindowTextString(compress), u"Compress data");
    // modes points into the filter itself and shows later changes, while before is a copy taken
    // ahead of the click.
    const auto* modes = static_cast<CZMBNativeFilter*>(native)->m_aMode;
    const int32_t before[2] = {modes[0], modes[1]};
    grams->ShowOptions(static_cast<intptr_t>(area), 0, 0);
    // The old handle is checked, not the number 5000, since the second panel has a box with that
    // number too.
    EXPECT_FALSE(ui::IsWindow(compress));
    EXPECT_EQ(ui::GetWindowTextString(ui::GetDlgItem(area, 5000)), u"\"Old\" format");
    ui::SendMessageW(ui::GetDlgItem(area, 5000), BM_CLICK, 0, 0);
    // Compared whole, unlike in the test above: the new filter starts with no option set, and the
    // click must add just this one.
    EXPECT_EQ(static_cast<CZMBGramsFilter*>(grams)->m_nOptions, 0x01);
    EXPECT_EQ(modes[0], before[0]);
    EXPECT_EQ(modes[1], before[1]);
    // Closed: the boxes go; nothing is left to close.
    EXPECT_EQ(host.CloseOptionPanel(static_cast<intptr_t>(area)), S_OK);
    EXPECT_EQ(ui::GetDlgItem(area, 5000), 0u);
    EXPECT_EQ(host.CloseOptionPanel(static_cast<intptr_t>(area)), S_FALSE);
    // Closing the panel removes only the boxes; the window belongs to the test.
    ui::DestroyWindow(area);
}

}  // namespace
