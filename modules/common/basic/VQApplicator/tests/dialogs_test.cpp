// The font dialog of the display options and the save dialog of "Copy to
// file", answered as a person would: the real font dialog is driven under
// the offscreen platform (the module has its own copy of the platform layer,
// so its dialogs are answered through the toolkit).

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "app/core/messages/user_prompt.h"
#include "applicator_fixture.h"
#include "platform/os/testing/read_only_folder.h"
#include "platform/ui/application.h"
#include "sdk/vq_picture.h"

namespace {

class DialogsTest : public ApplicatorTest {
protected:
    DialogsTest() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        kestrola::ui::ensureApplication();
    }
    // Runs command while the save dialog that comes up is answered with file
    // (Cancel when empty).
    int32_t WithFileAnswer(const std::filesystem::path& file, const std::function<int32_t()>& command) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = true;
            seenFilter = dialog->selectedNameFilter().toStdString();
            if (file.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(QString::fromStdString(file.string()));
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
        });
        const int32_t result = command();
        EXPECT_TRUE(seen) << "no file dialog came up";
        return result;
    }
    std::string seenFilter;
    // The tool bar's "Copy to file" entry when it carries its command; null
    // without one.
    static const RecordingWidger::Widget* CopyToFileCommand(const RecordingWidger& bar) {
        for (const RecordingWidger::Widget& w : bar.widgets)
            if (w.kind == VQW_KIND_MENU_ENTRY && w.text == "Copy to file")
                return w.bound && w.method ? &w : nullptr;
        return nullptr;
    }

    // Runs the display panel's "..." button of the font dialog (code 0 or 1)
    // while answer handles the dialog once it is up.
    int32_t RunFontButton(int32_t code, std::function<void(QFontDialog&)> answer) {
        const RecordingWidger panel = Build("RightDisplay");
        for (const RecordingWidger::Widget& w : panel.widgets) {
            if (w.kind != VQW_KIND_BUTTON || w.text != "..." || !w.bound || w.p1 != code ||
                !w.method)
                continue;
            bool seen = false;
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
                if (!dialog) return;
                seen = true;
                seenFont = dialog->currentFont();
                answer(*dialog);
            });
            const int32_t result = w.method(w.object, w.p1, w.p2, gui);
            EXPECT_TRUE(seen) << "no font dialog came up";
            return result;
        }
        ADD_FAILURE() << "no font button " << code;
        return -1;
    }
    QFont seenFont;
};

// At 96 dpi a stored 12 points opens the dialog at 16 pixels, i.e. at 12
// points; choosing 10 points stores 10 and the face chosen.
TEST_F(DialogsTest, TheFontDialogStoresTheChosenDataFont) {
    const CVQVar outlook = Data()["Info"]["OutLook"];
    outlook["FontDataSize"] = 12;
    outlook["FontDataName"] = u"DejaVu Sans";
    const int32_t result = RunFontButton(1, [](QFontDialog& dialog) {
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPointSize(10);
        dialog.setCurrentFont(font);
        dialog.accept();
    });
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(seenFont.pointSizeF(), 12.0, 0.01);
    EXPECT_EQ(seenFont.family().toStdString(), "DejaVu Sans");
    EXPECT_EQ(static_cast<int32_t>(outlook["FontDataSize"]), 10);
    EXPECT_EQ(WText(outlook["FontDataName"]), "DejaVu Serif");
}

TEST_F(DialogsTest, ACancelledFontDialogStoresNothing) {
    const CVQVar outlook = Data()["Info"]["OutLook"];
    outlook["FontSize"] = 9;
    outlook["FontName"] = u"DejaVu Sans";
    const int32_t result = RunFontButton(0, [](QFontDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(result, E_FAIL);
    EXPECT_NEAR(seenFont.pointSizeF(), 9.0, 0.01);
    EXPECT_EQ(static_cast<int32_t>(outlook["FontSize"]), 9);
    EXPECT_EQ(WText(outlook["FontName"]), "DejaVu Sans");
}

// Each font command asks for its refresh: the widget fonts (1) after the
// interface font, the graph areas as well (2) after the data font; a
// cancelled dialog asks for none.
TEST_F(DialogsTest, EachFontCommandAsksForItsRefresh) {
    std::vector<int32_t> refreshes;
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        refreshes.push_back(c.i1);
        r = 0;
        return true;
    });
    const CVQVar outlook = Data()["Info"]["OutLook"];
    const auto accept = [](QFontDialog& dialog) { dialog.accept(); };
    const auto cancel = [](QFontDialog& dialog) { dialog.reject(); };
    const struct {
        const char* name;
        int32_t code;
        std::function<void(QFontDialog&)> answer;  // empty: no dialog
        int32_t result;
        std::vector<int32_t> refreshes;
    } cases[] = {
        {"interface font chosen", 0, accept, 0, {1}},
        {"data font chosen", 1, accept, 0, {2}},
        {"dialog cancelled", 1, cancel, E_FAIL, {}},
        {"data size edited", 2, nullptr, 0, {2}},
        {"interface font reset", 3, nullptr, 0, {1}},
        {"data font reset", 4, nullptr, 0, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outlook["FontSize"] = 9;
        outlook["FontDataSize"] = 9;
        outlook["FontName"] = u"DejaVu Sans";
        outlook["FontDataName"] = u"DejaVu Sans";
        refreshes.clear();
        int32_t result = -1;
        if (c.answer) {
            result = RunFontButton(c.code, c.answer);
        } else {
            // The font rows lie between the "GUI" caption and the languages.
            const RecordingWidger panel = Build("RightDisplay");
            const RecordingWidger::Widget* w = panel.Find(VQW_KIND_LABEL, "GUI");
            const RecordingWidger::Widget* end = panel.Find(VQW_KIND_RADIO, "English");
            ASSERT_TRUE(w && end);
            while (w < end && !(w->bound && w->method && w->p1 == c.code)) ++w;
            ASSERT_LT(w, end);
            result = w->method(w->object, w->p1, w->p2, gui);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(refreshes, c.refreshes);
    }
    EXPECT_EQ(static_cast<int32_t>(outlook["FontDataSize"]), 12) << "after the data font's reset";
    EXPECT_EQ(WText(outlook["FontDataName"]), "Times");
}

// A stored size whose pixel height does not fit in 32 bits opens the dialog
// at the height -1 stands for, never at a wrapped-around size.
TEST_F(DialogsTest, ASizeTooLargeForPixelsOpensTheDialogAtOnePixel) {
    const CVQVar outlook = Data()["Info"]["OutLook"];
    outlook["FontSize"] = INT32_MAX;
    outlook["FontName"] = u"DejaVu Sans";
    EXPECT_EQ(RunFontButton(0, [](QFontDialog& dialog) { dialog.reject(); }), E_FAIL);
    // One pixel is less than a point; the dialog offers no size below 1.
    EXPECT_LE(seenFont.pointSizeF(), 1.0);
    EXPECT_EQ(static_cast<int32_t>(outlook["FontSize"]), INT32_MAX);
}

// "Copy to file" writes the active area into the chosen file, by its type,
// and keeps the folder and the type for the next time; Cancel writes nothing.
TEST_F(DialogsTest, CopyToFileWritesTheChosenTypeAndRemembersIt) {
    int32_t vectors = 0, bitmaps = 0;
    root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              ++bitmaps;
                              static_cast<VQAreaPixels*>(c.p2)->drawn = 1;
                              r = S_OK;
                              return true;
                          });
    root.Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              ++vectors;
                              auto* picture = static_cast<VQAreaVector*>(c.p2);
                              picture->document = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
                              picture->drawn = 1;
                              r = S_OK;
                              return true;
                          });
    // The program's version decides the dialog: with three types (and PDF).
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    SetActiveArea(0);
    Area(0)["Style"] = 0;
    const RecordingWidger bar = Build("TopToolBar");
    const RecordingWidger::Widget* entry = CopyToFileCommand(bar);
    ASSERT_NE(entry, nullptr);
    auto copyTo = [&](const std::filesystem::path& file) {
        return WithFileAnswer(file, [&] {
            return entry->method(entry->object, entry->p1, entry->p2, gui);
        });
    };
    std::filesystem::create_directories(Path("pictures"));
    EXPECT_EQ(copyTo(Path("pictures") / "area.jpg"), S_OK);
    EXPECT_EQ(bitmaps, 1);
    EXPECT_EQ(seenFilter, "SVG picture (*.svg)");
    EXPECT_EQ(ReadFile(Path("pictures") / "area.jpg").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(static_cast<int32_t>(Params()["CopyIndex"]), 2);
    EXPECT_EQ(WText(Params()["Path"]), (Path("pictures") / "").string());
    // The next dialog opens on the type chosen last.
    EXPECT_EQ(copyTo(Path("pictures") / "again.jpg"), S_OK);
    EXPECT_EQ(seenFilter, "JPEG image (*.jpg)");
    // A metafile request holds SVG and is named so.
    EXPECT_EQ(copyTo(Path("pictures") / "area.wmf"), S_OK);
    EXPECT_EQ(vectors, 1);
    EXPECT_TRUE(std::filesystem::exists(Path("pictures") / "area.svg"));
    EXPECT_FALSE(std::filesystem::exists(Path("pictures") / "area.wmf"));
    EXPECT_EQ(static_cast<int32_t>(Params()["CopyIndex"]), 1);
    // Cancel.
    EXPECT_EQ(copyTo({}), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(Params()["CopyIndex"]), 1);
    // A folder the user may not write: nothing is saved, and the user is told.
    std::filesystem::create_directories(Path("locked"));
    VQHeadlessPrompt().ClearLog();
    {
        kestrola::testing::ReadOnlyFolder readOnly(Path("locked"));
        ASSERT_TRUE(readOnly.holds());
        EXPECT_TRUE(FAILED(copyTo(Path("locked") / "area.svg")));
    }
    const std::vector<VQPromptRequest> told = VQHeadlessPrompt().Asked();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.ends_with(u"/locked/area.svg> file: permission denied."))
        << kestrola::os::utf16ToUtf8(told[0].text);
    EXPECT_FALSE(std::filesystem::exists(Path("locked") / "area.svg"));
    // A name of a type no picture is written as: nothing is saved, and the user is told.
    VQHeadlessPrompt().ClearLog();
    EXPECT_TRUE(FAILED(copyTo(Path("pictures") / "area.gif")));
    EXPECT_FALSE(std::filesystem::exists(Path("pictures") / "area.gif"));
    const std::vector<VQPromptRequest> refused = VQHeadlessPrompt().Asked();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].text.ends_with(u"/pictures/area.gif> file."))
        << kestrola::os::utf16ToUtf8(refused[0].text);
    root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, {});
}

// "Copy to file" writes a JPEG at quality 100 and, with the resolution
// given, that resolution into a JPEG or BMP file; a module's "GetMF" JPEG
// takes the codec's own quality.
TEST_F(DialogsTest, CopyToFileWritesTheGivenResolutionAndFullQuality) {
    root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              static_cast<VQAreaPixels*>(c.p2)->drawn = 1;
                              r = S_OK;
                              return true;
                          });
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    SetActiveArea(0);
    Area(0)["Style"] = 0;
    Params()["CopyMode"] = static_cast<int32_t>(0x80000000u | 0x100000);
    Params()["CopyX"] = 50.0;
    Params()["CopyY"] = 40.0;
    Params()["Resol"] = 150;
    const RecordingWidger bar = Build("TopToolBar");
    const RecordingWidger::Widget* entry = CopyToFileCommand(bar);
    ASSERT_NE(entry, nullptr);
    std::filesystem::create_directories(Path("pictures"));
    const auto described = [&](const std::filesystem::path& file, const char* format) {
        const std::string out = Path("described.txt").string();
        EXPECT_EQ(std::system(("identify -units PixelsPerInch -format '" + std::string(format) +
                               "' '" + file.string() + "' > '" + out + "'")
                                  .c_str()),
                  0);
        return ReadFile(out);
    };
    for (const char* name : {"area.jpg", "area.bmp"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = Path("pictures") / name;
        ASSERT_EQ(WithFileAnswer(file, [&] {
                      return entry->method(entry->object, entry->p1, entry->p2, gui);
                  }),
                  S_OK);
        // 50 mm at 150 dpi.
        EXPECT_EQ(described(file, "%w"), "295");
        EXPECT_NEAR(std::stod(described(file, "%x")), 150.0, 0.05);
    }
    EXPECT_EQ(described(Path("pictures") / "area.jpg", "%Q"), "100");
    int32_t mode = 0;
    std::u16string name = u"module.jpg";
    char16_t full[1024] = {};
    CVQParList params("AreaID", CVQPar(AreaKey(0)), "Mode", CVQPar::ByPointer(VQ_INT, &mode),
                      "Name", CVQPar::ByPointer(VQ_WTEXT, name.data()), "Written",
                      CVQPar::ByPointer(VQ_WTEXT, full), "WrittenSize", CVQPar(1024));
    ASSERT_EQ(module->CallModule("VQApplicator", "GetMF", &params, gui, 0), S_OK);
    const std::filesystem::path written(kestrola::os::utf16ToUtf8(full));
    ASSERT_TRUE(std::filesystem::exists(written)) << written;
    EXPECT_NE(described(written, "%Q"), "100") << "the codec's own quality";
    for (const int32_t call : {VQR_PAINT_PICTURE, VQR_VERSION})
        root.Calls().Register(call, VQCallLock::Unlocked, {});
}

// A choice the operation-event listener refuses after the dialog (a folder
// the user may not use) is a cancel: no picture, and the folder and type of
// the last picture stay.
TEST_F(DialogsTest, CopyToAFileTheListenerRefusesWritesNothing) {
    int32_t drawn = 0;
    root.Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked,
                          [&](VQGeneralCall& c, int32_t& r) {
                              ++drawn;
                              static_cast<VQAreaPixels*>(c.p2)->drawn = 1;
                              r = S_OK;
                              return true;
                          });
    root.Calls().Register(VQR_VERSION, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 1;
        return true;
    });
    struct Refuser {
        static int32_t On(void*, int32_t event, int32_t, void* p1, void*, void*, void*,
                          CVQStatus*) {
            if (event == VQEV_FILE_CHOSEN && p1) *static_cast<int32_t*>(p1) = IDCANCEL;
            return 0;
        }
    };
    int32_t observerObject = 0;
    VQRegisterEventObserver(&root, &Refuser::On, &observerObject, gui);
    SetActiveArea(0);
    Area(0)["Style"] = 0;
    Params()["CopyIndex"] = 3;
    Params()["Path"] = u"/before/";
    const RecordingWidger bar = Build("TopToolBar");
    const RecordingWidger::Widget* entry = CopyToFileCommand(bar);
    ASSERT_NE(entry, nullptr);
    std::filesystem::create_directories(Path("theirs"));
    EXPECT_EQ(WithFileAnswer(Path("theirs") / "area.jpg",
                             [&] { return entry->method(entry->object, entry->p1, entry->p2, gui); }),
              E_FAIL);
    EXPECT_EQ(drawn, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("theirs") / "area.jpg"));
    EXPECT_EQ(static_cast<int32_t>(Params()["CopyIndex"]), 3);
    EXPECT_EQ(WText(Params()["Path"]), "/before/");
    VQRegisterEventObserver(&root, nullptr, nullptr, gui);
    for (const int32_t call : {VQR_PAINT_PICTURE, VQR_VERSION})
        root.Calls().Register(call, VQCallLock::Unlocked, {});
}

}  // namespace
