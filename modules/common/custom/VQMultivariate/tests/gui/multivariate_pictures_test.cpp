// The analysis panels and a pending PLS dialog through the real widget
// system under the offscreen platform, written as pictures for a person to
// look at.

#include <filesystem>
#include <string>
#include <vector>

#include "app/gui/tests/module_sheet_support.h"
#include "sdk/name_key.h"
#include "sdk/vq_block.h"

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
    // Replaces the one-character text of an edit widget by the typed text.
    void Retype(int32_t widget, const std::u16string& text) {
        const HWND edit = widger->Wid(widget).m_hWnd;
        kestrola::ui::SetFocus(edit);
        kestrola::ui::SimulateKey(edit, VK_END);
        kestrola::ui::SimulateKey(edit, VK_BACK);
        TypeInto(widget, text);
    }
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

// Every control of the four analysis panels is shown once their sections
// are open: each panel's use button, check boxes, count field, "Apply",
// result area, picture buttons and statistics header; the command of its
// pop-up button opens the floating statistics window and the window's own
// command closes it.
TEST_F(MultivariatePictures, EachAnalysisPanelShowsEveryControlItDeclares) {
    const int32_t module = static_cast<int32_t>(GetHash("VQMultivariate"));
    const CVQVar params = (*Context(0)->m_pParamVars)["Params"][module];
    const int32_t image = 4097;
    Data()["ActDataType"]["SpIm"] = image;
    Data()["Datas"][image] = 0;  // data present: the bodies are enabled
    struct Panel {
        const char* name;
        std::vector<const char16_t*> boxes;
        const char16_t* countLabel;
        const char16_t* extraBox;  // null: none
        const char16_t* header;    // a cell of the statistics table's header
        const char* pictures[5];   // the commands of CUT, SAVE, POPUP, COPY and SAVE
    };
    const Panel panels[] = {
        {"PCA", {u"Normalize", u"Mean center", u"Autoscale", u"Save preprocessed data"}, u"Components : ",
         u"Show score scatter plot", u"Component",
         {"VQI_SOLO_PCA_DELETE", "VQI_SOLO_PCA_SAVE", "VQI_SOLO_PCA_POPUP", "VQI_SOLO_PCA_COPYSTAT",
          "VQI_SOLO_PCA_SAVESTAT"}},
        {"MCR", {u"Normalize", u"Save preprocessed data"}, u"Loadings : ", u"Show score scatter plot", u"Loading",
         {"VQI_SOLO_MCR_DELETE", "VQI_SOLO_MCR_SAVE", "VQI_SOLO_MCR_POPUP", "VQI_SOLO_MCR_COPYSTAT",
          "VQI_SOLO_MCR_SAVESTAT"}},
        {"HCA", {u"Normalize", u"Mean center", u"Autoscale"}, u"Number of classes", u"Show dendrogram", u"class",
         {"VQI_SOLO_HCA_DELETE", "VQI_SOLO_HCA_SAVE", "VQI_SOLO_HCA_POPUP", "VQI_SOLO_HCA_COPYSTAT",
          "VQI_SOLO_HCA_SAVESTAT"}},
        {"DCA", {u"Normalize", u"Mean center", u"Autoscale"}, u"Number of classes", nullptr, u"class",
         {"VQI_SOLO_DCA_DELETE", "VQI_SOLO_DCA_SAVE", "VQI_SOLO_DCA_POPUP", "VQI_SOLO_DCA_COPYSTAT",
          "VQI_SOLO_DCA_SAVESTAT"}},
    };
    for (const Panel& panel : panels) {
        const std::string name = panel.name;
        for (const std::string& section : {name, name + "M", name + "S"}) Sections()[section.c_str()] = 0;
        params[(name + "Check").c_str()] = 1;
        params[(name + "Count").c_str()] = 2;
    }
    Passes(4);
    kestrola::ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 4000, 1);
    Passes(4);
    auto key = [&](const std::string& command) {
        const std::string text = "&CVQManager::Oper,GetParam_(" + command + "),GetParam_(0)";
        return static_cast<int32_t>(GetHash(text.c_str()) + static_cast<uint32_t>(module));
    };
    const std::u16string countOfTwo = u"2";
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        const int32_t frame = FindShown(VQW_KIND_FRAME, kestrola::os::utf8ToUtf16(panel.name).c_str());
        ASSERT_GE(frame, 0);
        const int32_t apply = FindShown(VQW_KIND_BUTTON, u"Apply", frame);
        ASSERT_GE(apply, 0);
        EXPECT_EQ(widger->Wid(apply).m_nFlags & VQWF_DISABLED, 0u) << "data present, no run under way";
        EXPECT_GE(FindShown(VQW_KIND_IMAGE, nullptr, frame, key("VQI_SOLO_" + std::string(panel.name) + "_CHECK")), 0)
            << "the use button";
        for (const char16_t* section : {u"Preprocessing", u"Statistics"})
            EXPECT_GE(FindShown(VQW_KIND_FRAME, section, frame), 0) << kestrola::os::utf16ToUtf8(section);
        for (const char16_t* box : panel.boxes)
            EXPECT_GE(FindShown(VQW_KIND_CHECK, box, frame), 0) << kestrola::os::utf16ToUtf8(box);
        EXPECT_GE(FindShown(VQW_KIND_LABEL, panel.countLabel, frame), 0);
        EXPECT_GE(FindShown(VQW_KIND_EDIT, countOfTwo.c_str(), frame), 0) << "the count field";
        EXPECT_GE(FindShown(VQW_KIND_SPINNER, nullptr, frame), 0);
        EXPECT_GE(FindShown(VQW_KIND_AREA, nullptr, frame), 0);
        if (panel.extraBox) {
            EXPECT_GE(FindShown(VQW_KIND_CHECK, panel.extraBox, frame), 0);
        }
        EXPECT_GE(FindShown(VQW_KIND_SMALL_LABEL, panel.header, frame), 0);
        for (const char* command : panel.pictures)
            EXPECT_GE(FindShown(VQW_KIND_IMAGE, nullptr, frame, key(command)), 0) << command;
    }
    auto run = [&](int32_t widget) {
        const CVQWid& w = widger->Wid(widget);
        ASSERT_TRUE(w.HasCommand());
        w.m_pMethod(w.m_pObject, w.m_nParam1, w.m_nParam2, Context(0));
        Passes(4);
    };
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.name);
        const int32_t popup = FindShown(VQW_KIND_IMAGE, nullptr, -1, key(panel.pictures[2]));
        ASSERT_GE(popup, 0);
        run(popup);
        const int32_t window = Commanded(key("VQI_SOLO_POPUPCLOSE"));
        ASSERT_GE(window, 0);
        EXPECT_EQ(widger->Wid(window).m_nKind, VQW_KIND_FLOATING);
        EXPECT_GE(FindShown(VQW_KIND_SMALL_LABEL, panel.header, window), 0) << "the table in the window";
        run(window);
        EXPECT_LT(Commanded(key("VQI_SOLO_POPUPCLOSE")), 0);
    }
}

// Every control of the PLS panel's model and prediction sections is shown
// once the sections are open, each page of the results' tab control in
// turn, and the validation switch is reachable by a click: switched off,
// the tab control gives way to the prediction table alone.
TEST_F(MultivariatePictures, ThePlsPanelShowsEveryControlOfItsModelAndPrediction) {
    const int32_t module = static_cast<int32_t>(GetHash("VQMultivariate"));
    const CVQVar params = (*Context(0)->m_pParamVars)["Params"][module];
    params["PLSCheck"] = 1;
    params["PLSMode"] = 0x80;
    // Active data, a series of two spectra of four points.
    const int32_t image = 4097;
    Data()["ActDataType"]["SpIm"] = image;
    Data()["Datas"][image] = 0;
    const CVQVar axes = Data()["Datas"][image]["Matrix"]["Axis"];
    for (const auto& [axis, n] : {std::pair{0, 8}, std::pair{1, 4}, std::pair{2, 2}}) {
        CVQBlock block(axes[axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
        ASSERT_TRUE(block.IsUsable());
        for (int32_t i = 0; i < n; ++i) block.Floats()[i] = static_cast<float>(i);
    }
    const CVQVar locals = Data()["Locals"][module];
    const CVQVar model = locals["PLS.Model"];
    model["model_pls"] = u"<o></o>";
    model["Model"] = "24_03_05-14_07_59";
    model["Statistics"]["Mode"] = 0x80;
    model["Statistics"]["rmsec"][0] = 0.5;
    model["Statistics"]["rmsecv"][0] = 0.75;
    for (int32_t c = 0; c < 5; ++c) model["Statistics"]["ssqvals"][0][c] = 1.0 + c;
    const CVQVar p = Data()["Datas"][image]["PLS.Prediction"];
    p["Use validation data"] = 0x200;
    p["CountCols"] = 2;
    p["Cols"][0] = u"Ethanol";
    p["Cols"][1] = u"Water";
    for (int32_t r = 0; r < 2; ++r) {
        p["Rows"][r] = r ? u"s2" : u"s1";
        for (int32_t c = 0; c < 2; ++c) p["ApplyMatrix"][r][c] = 10.0 * r + c;
    }
    p["Statistics"]["rmsep"][0] = 0.25;
    for (const char* name : {"PLS", "Model", "Statistics", "Prediction"}) Sections()[name] = 0;
    Passes(4);
    kestrola::ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 4000, 1);
    Passes(4);
    auto key = [&](const std::string& command, bool noParam) {
        const std::string text =
            "&CVQManager::Oper_PLS,GetParam_(" + command + ")," + (noParam ? "GetParam_()" : "GetParam_(0)");
        return static_cast<int32_t>(GetHash(text.c_str()) + static_cast<uint32_t>(module));
    };
    const int32_t pls = FindShown(VQW_KIND_FRAME, u"PLS");
    ASSERT_GE(pls, 0);
    struct Control {
        int32_t kind;
        const char* command;
        bool noParam, enabled;
    };
    const Control always[] = {
        {VQW_KIND_BUTTON, "VQI_SOLO_PLS_CREATEMODEL", true, false},  // no concentration
        {VQW_KIND_BUTTON, "VQI_SOLO_PLS_RESTOREDATA", true, false},   // no calibration set
        {VQW_KIND_IMAGE, "VQI_SOLO_PLS_MODELSTAT_DELETE", false, true},
        {VQW_KIND_IMAGE, "VQI_SOLO_PLS_MODELSTAT_OPEN", false, true},
        {VQW_KIND_IMAGE, "VQI_SOLO_PLS_MODELSTAT_SAVE", false, true},
        {VQW_KIND_IMAGE, "VQI_SOLO_PLS_MODELSTAT_STATSAVE", false, true},
        {VQW_KIND_IMAGE, "VQI_SOLO_PLS_MODELSTAT_COPY", false, true},
        // The sheet has no documents service, so the data's shape reads 0.
        {VQW_KIND_BUTTON, "VQI_SOLO_PLS_APPLYMODEL", true, false},
        {VQW_KIND_CHECK, "VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION", true, true},
        {VQW_KIND_CHECK, "VQI_SOLO_SHOW_SCATTER_PLS", true, true},
        {VQW_KIND_CHECK, "VQI_SOLO_SHOW_PASS_PLS", true, true},
    };
    const Control knownPage[] = {{VQW_KIND_IMAGE, "VQI_SOLO_PLS_KNOWN_DELETE", false, true},
                                 {VQW_KIND_IMAGE, "VQI_SOLO_PLS_KNOWN_LOAD", false, true},
                                 {VQW_KIND_IMAGE, "VQI_SOLO_PLS_KNOWN_PASTE", false, true}};
    const Control predictionPage[] = {{VQW_KIND_IMAGE, "VQI_SOLO_PLS_PREDICTION_DELETE", false, true},
                                      {VQW_KIND_IMAGE, "VQI_SOLO_PLS_PREDICTION_SAVE", false, true},
                                      {VQW_KIND_IMAGE, "VQI_SOLO_PLS_PREDICTION_COPY", false, true}};
    const auto expectShown = [&](const Control* controls, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const Control& c = controls[i];
            const int32_t w = FindShown(c.kind, nullptr, pls, key(c.command, c.noParam));
            ASSERT_GE(w, 0) << c.command;
            EXPECT_EQ((widger->Wid(w).m_nFlags & VQWF_DISABLED) == 0, c.enabled) << c.command;
        }
    };
    expectShown(always, std::size(always));
    expectShown(knownPage, std::size(knownPage));
    for (const char16_t* label : {u"Factors", u"Suggested factor:", u"Number of factors:", u"RMSEC:", u"RMSECV:",
                                  u"Ethanol", u"s2", u"Target", u"Acceptance", u"RMSEP:"})
        EXPECT_GE(FindShown(VQW_KIND_LABEL, label, pls), 0) << kestrola::os::utf16ToUtf8(label);
    EXPECT_GE(FindShown(VQW_KIND_SMALL_LABEL, u"Factor", pls), 0) << "the variance table's header";
    EXPECT_GE(FindShown(VQW_KIND_SCROLL, nullptr, pls), 0) << "the known table's window";
    Write("pls_panel.png");

    // The second page of the results: the prediction table and its buttons.
    Sections()["Prediction results..."] = 1;
    Passes(4);
    expectShown(predictionPage, std::size(predictionPage));
    EXPECT_GE(FindShown(VQW_KIND_SCROLL, nullptr, pls), 0) << "the prediction table's window";

    // A click on the validation switch turns it off: no tab control, no
    // plot switch, the prediction table under its group title.
    const int32_t validation =
        FindShown(VQW_KIND_CHECK, nullptr, pls, key("VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION", true));
    ASSERT_GE(validation, 0);
    Click(validation);
    EXPECT_EQ(static_cast<int32_t>(p["Use validation data"]) & 0x200, 0);
    EXPECT_LT(FindShown(VQW_KIND_CHECK, nullptr, pls, key("VQI_SOLO_SHOW_SCATTER_PLS", true)), 0);
    EXPECT_LT(FindShown(VQW_KIND_IMAGE, nullptr, pls, key("VQI_SOLO_PLS_KNOWN_PASTE", false)), 0);
    expectShown(predictionPage, std::size(predictionPage));
    EXPECT_LT(FindShown(VQW_KIND_LABEL, u"RMSEP:", pls), 0);
}

// Every control of the PLS panel's calibration section is shown once the
// section is open, each page of its tab control in turn, and the user's
// input reaches the tree: a typed ingredient count and concentration (with
// a comma for the decimal point), a click on a preprocessing box and on
// "Delete concentrations".
TEST_F(MultivariatePictures, ThePlsCalibrationSectionShowsEveryControlAndTakesItsInput) {
    const int32_t module = static_cast<int32_t>(GetHash("VQMultivariate"));
    const CVQVar params = (*Context(0)->m_pParamVars)["Params"][module];
    params["PLSCheck"] = 1;
    params["PLSMode"] = 0;
    // One calibration document of one spectrum of four points.
    const int32_t calibration = 4098;
    Data()["Datas"][calibration] = 0;
    Data()["Datas"][calibration]["Type"] = "PLSModel";
    for (const auto& [axis, n] : {std::pair{0, 4}, std::pair{1, 4}}) {
        CVQBlock block(Data()["Datas"][calibration]["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
        ASSERT_TRUE(block.IsUsable());
        for (int32_t i = 0; i < n; ++i) block.Floats()[i] = static_cast<float>(i);
    }
    const CVQVar c = Data()["Locals"][module]["PLS.Concentration"];
    c["Models"][0] = calibration;
    for (const char* name : {"PLS", "Calibration"}) Sections()[name] = 0;
    Passes(4);
    kestrola::ui::MoveWindow(widger->Wid(0).m_hWnd, 0, 0, 420, 3000, 1);
    Passes(4);
    auto key = [&](const std::string& command) {
        const std::string text = "&CVQManager::Oper_PLS,GetParam_(" + command + "),GetParam_(0)";
        return static_cast<int32_t>(GetHash(text.c_str()) + static_cast<uint32_t>(module));
    };
    const int32_t pls = FindShown(VQW_KIND_FRAME, u"PLS");
    ASSERT_GE(pls, 0);
    EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 2);
    ASSERT_EQ(c["Matrix"].GetSize(), 1) << "a row for the spectrum";

    // The "Spectra" page: the calibration area with its "Add" picture
    // (greyed: the data's shape reads 0 here) and "Delete spectra".
    ASSERT_GE(FindShown(VQW_KIND_AREA, nullptr, pls), 0);
    const int32_t add = FindShown(VQW_KIND_IMAGE, nullptr, pls,
                                  static_cast<int32_t>(GetHash("&CVQManager::Add_PLSModel,GetParam_(From.GetID()),"
                                                               "GetParam_(0)") +
                                                       static_cast<uint32_t>(module)));
    ASSERT_GE(add, 0);
    EXPECT_NE(widger->Wid(add).m_nFlags & VQWF_DISABLED, 0u);
    const int32_t remove = FindShown(VQW_KIND_IMAGE, nullptr, pls, key("VQI_SOLO_PLS_CALIBRATION_DELETE"));
    ASSERT_GE(remove, 0);
    EXPECT_EQ(widger->Wid(remove).m_nFlags & VQWF_DISABLED, 0u);
    for (const char16_t* label : {u"Spectra", u"Concentration"})
        EXPECT_GE(FindShown(VQW_KIND_LABEL, label, pls), 0) << kestrola::os::utf16ToUtf8(label);
    Write("pls_calibration_spectra.png");

    // The "Concentration" page: the ingredient count, the table in its
    // window and the five pictures ("Copy" greyed while no value is above 0).
    Sections()["Arbitrary Name..."] = 1;
    Passes(4);
    EXPECT_GE(FindShown(VQW_KIND_LABEL, u"Ingredients", pls), 0);
    EXPECT_GE(FindShown(VQW_KIND_SPINNER, nullptr, pls), 0);
    const int32_t table = FindShown(VQW_KIND_SCROLL, nullptr, pls);
    ASSERT_GE(table, 0) << "the concentration table's window";
    const struct {
        const char* command;
        bool enabled;
    } pictures[] = {{"VQI_SOLO_PLS_CALIBRATION_CONC_DELETE", true}, {"VQI_SOLO_PLS_CALIBRATION_CONC_OPEN", true},
                    {"VQI_SOLO_PLS_CALIBRATION_CONC_SAVE", true},   {"VQI_SOLO_PLS_CALIBRATION_CONC_COPY", false},
                    {"VQI_SOLO_PLS_CALIBRATION_CONC_PASTE", true}};
    for (const auto& picture : pictures) {
        const int32_t w = FindShown(VQW_KIND_IMAGE, nullptr, pls, key(picture.command));
        ASSERT_GE(w, 0) << picture.command;
        EXPECT_EQ((widger->Wid(w).m_nFlags & VQWF_DISABLED) == 0, picture.enabled) << picture.command;
    }
    // The table: the names "A" and "B", the row name and the row's two cells.
    const int32_t cell = FindShown(VQW_KIND_EDIT, nullptr, table, 0, 3);
    ASSERT_GE(cell, 0);
    Retype(cell, u"0,5");
    EXPECT_DOUBLE_EQ(static_cast<double>(c["Matrix"][0][0]), 0.5);
    const int32_t copy = FindShown(VQW_KIND_IMAGE, nullptr, pls, key("VQI_SOLO_PLS_CALIBRATION_CONC_COPY"));
    ASSERT_GE(copy, 0);
    EXPECT_EQ(widger->Wid(copy).m_nFlags & VQWF_DISABLED, 0u) << "a value above 0";
    const int32_t count = FindShown(VQW_KIND_EDIT, nullptr, pls);
    ASSERT_GE(count, 0);
    ASSERT_LT(count, table);
    Retype(count, u"3");
    EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 3);
    EXPECT_EQ(c["Cols"].GetSize(), 3);
    EXPECT_EQ(c["Matrix"][0].GetSize(), 3) << "the new column's cell";
    Write("pls_calibration_concentration.png");

    // The preprocessing and cross-validation boxes write the mode word.
    const int32_t normalize = FindShown(VQW_KIND_CHECK, u"Normalize", pls);
    const int32_t cross = FindShown(VQW_KIND_CHECK, u"Use cross-validation", pls);
    ASSERT_GE(normalize, 0);
    ASSERT_GE(cross, 0);
    Click(normalize);
    Click(cross);
    EXPECT_EQ(static_cast<int32_t>(params["PLSMode"]), 0x1 | 0x80);

    // "Delete concentrations" leaves one column, its name and its empty cell.
    const int32_t clear = FindShown(VQW_KIND_IMAGE, nullptr, pls, key("VQI_SOLO_PLS_CALIBRATION_CONC_DELETE"));
    ASSERT_GE(clear, 0);
    Click(clear);
    EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 1);
    EXPECT_EQ(c["Cols"].GetSize(), 1);
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][0]), 0.0);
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
