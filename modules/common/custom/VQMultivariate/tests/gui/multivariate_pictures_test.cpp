// The analysis panels and a pending PLS dialog through the real widget
// system under the offscreen platform, written as pictures for a person to
// look at.

#include <filesystem>

#include "app/gui/tests/module_sheet_support.h"
#include "sdk/name_key.h"

namespace {

class MultivariatePictures : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // The staged module copied alone into a scratch module folder.
        const std::filesystem::path modules = modulesOnly.path() / "MODULES/COMMON/BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/CUSTOM/VQMultivariate.so",
                                   modules / "VQMultivariate.so", std::filesystem::copy_options::overwrite_existing);
        const std::u16string stage = kestrola::os::utf8ToUtf16(modulesOnly.path().string()) + u"/";
        root->Runner().SetFolders(stage, stage);
        sheet = {root.get(), "RightMap", "Multivariate", VQWF_STRETCH_X | VQWF_STRETCH_Y};
        root->Host().RegisterHook("Main", &ModuleSheet::Build, &sheet, 0, VQH_BUILDER, nullptr);
        ASSERT_NE(root->Host().LoadModule("VQMultivariate", Context(0), 0, true), nullptr);
        Data()["Info"]["OutLook"]["FontSize"] = 12;
        widger->SetupFonts(2, Context(0));
        widger->RequestFirstLayout();
    }
    CVQVar Sections() { return Data()["Widgets"][static_cast<int32_t>(GetHash("VQMultivariate"))]; }
};

TEST_F(MultivariatePictures, TheMultivariateTabShowsTheFiveAnalyses) {
    for (const char* name : {"PCA", "PCAM", "PCAS", "PLS", "Calibration", "Model"}) Sections()[name] = 0;
    Passes(4);
    kestrola::ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 1500, 1);
    Passes(4);
    EXPECT_GE(Count(VQW_KIND_FRAME), 5 + 6);
    EXPECT_GE(Count(VQW_KIND_BUTTON), 6) << "four \"Apply\", \"Create model\", \"Restore data\" ...";
    const std::filesystem::path file = Write("multivariate_tab.png");
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
}

TEST_F(MultivariatePictures, APendingPlsDialogIsDeclared) {
    Data()["Locals"][static_cast<int32_t>(GetHash("VQMultivariate"))]["Temp"]["PLSDialog"] = 98;
    Passes(4);
    ASSERT_EQ(Count(VQW_KIND_DIALOG), 1);
    HWND dialog = 0;
    for (int32_t i = 1; i < widger->Count(); ++i)
        if (widger->Wid(i).m_nKind == VQW_KIND_DIALOG) dialog = widger->Wid(i).m_hWnd;
    ASSERT_NE(dialog, HWND(0));
    // The dialog is a window of its own.
    const std::filesystem::path file =
        std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "pictures" / "pls_dialog.png";
    std::filesystem::create_directories(file.parent_path());
    HBITMAP picture = kestrola::ui::CaptureWindow(dialog);
    ASSERT_NE(picture, HBITMAP(0));
    EXPECT_TRUE(kestrola::ui::SaveBitmapFile(picture, file.string(), "PNG"));
    kestrola::ui::DeleteObject(picture);
    std::printf("picture: %s\n", file.string().c_str());
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
