// The PLS panel's commands that need no engine: the use switch, clearing the
// concentration table, the questions before a model file replaces what is
// there, and the statistics report saved as a file.

#include <algorithm>
#include <fstream>
#include <iterator>

#include "modules/common/custom/VQMultivariate/pls.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"

namespace multivariate_testing {
namespace {

class PlsCommandsTest : public MultivariateTest {
protected:
    ~PlsCommandsTest() override { kestrola::ui::setFileDialogAnswerForTests(std::nullopt); }
    int32_t Dialog() { return Locals()["Temp"]["PLSDialog"].Get(0); }
    void Answer(const fs::path& file) {
        kestrola::ui::setFileDialogAnswerForTests(kestrola::os::utf8ToUtf16(file.string()));
    }
};

TEST_F(PlsCommandsTest, TheUseSwitchTogglesAndClearingTheTableLeavesOneColumn) {
    Params()["PLSCheck"].Remove(1);  // never set: not in use
    for (const int32_t expected : {1, 2, 1}) {
        OperPLS(Manager(), VQI_SOLO_PLS_CHECK, 0, gui);
        EXPECT_EQ(static_cast<int32_t>(Params()["PLSCheck"]), expected);
    }
    Params()["PLSCheck"] = 7;  // anything but 1 counts as not in use
    OperPLS(Manager(), VQI_SOLO_PLS_CHECK, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(Params()["PLSCheck"]), 1);

    const CVQVar c = GetConcentrationNode(gui);
    c["CountCols"] = 4;
    c["Rows"][0] = u"1";
    c["Cols"][0] = u"A";
    c["Matrix"][0][0] = 2.0;
    OperPLS(Manager(), VQI_SOLO_PLS_CALIBRATION_CONC_DELETE, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 1);
    for (const char* name : {"Rows", "Cols", "Matrix"}) EXPECT_FALSE(c[name].Exists()) << name;
}

// The commands that only clear or ask: deleting the prediction takes the
// active data's whole prediction branch, deleting the known values only
// those; a model made before makes "Create model" ask (95) and create
// nothing yet; the pass switch and an unknown value change nothing.
TEST_F(PlsCommandsTest, TheClearingCommandsTakeTheirOwnBranchesAndCreateModelAsksFirst) {
    const int32_t id = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    struct Case {
        const char* what;
        int32_t command;
        bool modelCreated;
        bool prediction, known;  // what stays of the active data's prediction
        int32_t dialog;
    } const cases[] = {
        {"delete prediction", VQI_SOLO_PLS_PREDICTION_DELETE, false, false, false, 0},
        {"delete known", VQI_SOLO_PLS_KNOWN_DELETE, false, true, false, 0},
        {"create model after one was made", VQI_SOLO_PLS_CREATEMODEL, true, true, true, 95},
        {"pass switch", VQI_SOLO_SHOW_PASS_PLS, false, true, true, 0},
        {"unknown value", 71, false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CVQVar p = Doc(id)["PLS.Prediction"];
        p["ApplyMatrix"][0][0] = 1.5;
        p["KnownMatrix"][0][0] = 2.5;
        GetModelNode(gui)["PLSCount"] = 3;
        Params()["PLSCount"] = 5;
        Locals()["Temp"]["PLSDialog"].Remove(1);
        Manager().m_bModelCreated = c.modelCreated ? 1 : 0;
        EXPECT_EQ(OperPLS(Manager(), c.command, 0, gui), 0);
        EXPECT_EQ(p["ApplyMatrix"].Exists() != 0, c.prediction);
        EXPECT_EQ(p["KnownMatrix"].Exists() != 0, c.known);
        EXPECT_EQ(Dialog(), c.dialog);
        EXPECT_EQ(static_cast<int32_t>(GetModelNode(gui)["PLSCount"]), 3) << "no model run";
    }
    Manager().m_bModelCreated = 0;
}

// Opening a model file asks first when a model exists (102) and then when
// calibration spectra or positive concentrations would be overwritten (105);
// with nothing to lose the file is read at once.
TEST_F(PlsCommandsTest, OpeningAModelFileAsksOnlyWhenSomethingWouldBeLost) {
    const fs::path file = folder / "model.k6p";
    GetModelNode(gui)["model_pls"] = u"<model/>";
    GetModelNode(gui)["Factors"] = 3;
    ASSERT_EQ(SaveModelFile(file, gui), 0);
    ASSERT_TRUE(fs::exists(file));
    const int32_t spectra = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    struct Case {
        const char* what;
        bool model, spectra;
        double concentration;
        int32_t first, afterYes;  // dialogs; 0 for none (the file is read)
    };
    const Case cases[] = {
        {"nothing to lose", false, false, 0.0, 0, 0},
        {"only zero and negative concentrations", false, false, -1.0, 0, 0},
        {"a positive concentration", false, false, 0.5, 105, 105},
        {"calibration spectra", false, true, 0.0, 105, 105},
        {"a model", true, false, 0.0, 102, 0},
        {"a model and spectra", true, true, 0.0, 102, 105},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DeleteModel(gui);
        DeleteCalibrationData(GetCalibrationList(gui), gui);
        GetConcentrationNode(gui).Remove(1);
        GetConcentrationNode(gui)["Matrix"][0][0] = 0.0;
        GetConcentrationNode(gui)["Matrix"][0][1] = k.concentration;
        if (k.model) GetModelNode(gui)["model_pls"] = u"<old/>";
        if (k.spectra) AddCalibrationData(gui, spectra);
        Locals()["Temp"]["PLSDialog"].Remove(1);
        Answer(file);
        OperPLS(Manager(), VQI_SOLO_PLS_MODELSTAT_OPEN, 0, gui);
        EXPECT_EQ(Dialog(), k.first);
        if (k.first == 102) {  // "Yes"
            Locals()["Temp"]["PLSDialog"].Remove(1);
            PLSDialogFollowUp(Manager(), 103, 0, gui);
            EXPECT_EQ(Dialog(), k.afterYes);
        }
        const bool read = (k.first == 0 || (k.first == 102 && k.afterYes == 0));
        EXPECT_EQ(static_cast<int32_t>(GetModelNode(gui)["Factors"]) == 3, read);
    }
}

// "Create model" and "Apply model" are announced as operations; a model
// application that the observer refuses does not run: the prediction of the
// active data stays as it was, its factor count untouched, and no end follows.
TEST_F(PlsCommandsTest, ModelOperationsAreAnnouncedAndARefusedApplicationDoesNotRun) {
    const int32_t id = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    struct Seen {
        std::string detail, phase;
        int32_t data;
    };
    static std::vector<Seen> seen;
    seen.clear();
    VQRegisterEventObserver(&world->Root(), [](void*, int32_t kind, int32_t data, void* answer, void*,
                                               void* detail, void* phase, CVQStatus*) {
        if (kind != CVQOperationLog::kKind || !detail || !phase) return 0;
        seen.push_back({static_cast<const char*>(detail), static_cast<const char*>(phase), data});
        if (seen.back().detail == "Apply model" && answer) *static_cast<int32_t*>(answer) = -1;
        return 0;
    }, this, gui);
    Manager().m_bModelCreated = 1;  // asks first: the model is not made here
    Params()["PLSCount"] = 5;
    Doc(id)["PLS.Prediction"]["PLSCount"] = 2;
    Doc(id)["PLS.Prediction"]["KnownMatrix"][0][0] = 1.5;
    EXPECT_EQ(OperPLS(Manager(), VQI_SOLO_PLS_CREATEMODEL, 0, gui), 0);
    EXPECT_EQ(Dialog(), 95);
    EXPECT_EQ(OperPLS(Manager(), VQI_SOLO_PLS_APPLYMODEL, 0, gui), 0);
    VQRegisterEventObserver(&world->Root(), nullptr, nullptr, gui);
    Manager().m_bModelCreated = 0;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].detail, "Create model");
    EXPECT_EQ(seen[0].phase, "Start");
    EXPECT_EQ(seen[1].detail, "Create model");
    EXPECT_EQ(seen[1].phase, "OK");
    EXPECT_EQ(seen[2].detail, "Apply model");
    EXPECT_EQ(seen[2].phase, "Start");
    EXPECT_EQ(seen[2].data, id) << "announced with the active data's ID";
    EXPECT_EQ(static_cast<int32_t>(Doc(id)["PLS.Prediction"]["PLSCount"]), 2);
    EXPECT_TRUE(Doc(id)["PLS.Prediction"]["KnownMatrix"].Exists());
}

TEST_F(PlsCommandsTest, TheSavedStatisticsReportIsUtf16WithoutAByteOrderMark) {
    GetModelNode(gui)["Statistics"]["Mode"] = 0x2;
    GetModelNode(gui)["Statistics"]["PLSCount"] = 2;
    const fs::path file = folder / "statistics.txt";
    Answer(file);
    OperPLS(Manager(), VQI_SOLO_PLS_MODELSTAT_STATSAVE, 0, gui);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("P\0r\0", 4));
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    EXPECT_NE(text.find(u"Mean Center:\tON"), std::u16string::npos) << "commas become tabs";
    EXPECT_EQ(text.find(u','), std::u16string::npos);
}

// The four paths and the model's removal: the branches under the module's
// locals, the prediction under the active spectral data's ID whether that
// document exists or not, nowhere without one, and nothing from a status
// whose current-data root already holds twelve components.
TEST_F(PlsCommandsTest, ThePathsLeadToTheirBranchesAndTheModelGoesWhole) {
    GetConcentrationNode(gui)["CountCols"] = 2;
    GetCalibrationList(gui)[0] = 0x10001;
    GetModelNode(gui)["Factors"] = 3;
    GetModelNode(gui)["Statistics"]["PLSCount"] = 2;
    EXPECT_EQ(static_cast<int32_t>(Locals()["PLS.Concentration"]["CountCols"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Locals()["PLS.Concentration"]["Models"][0]), 0x10001);
    EXPECT_EQ(static_cast<int32_t>(Locals()["PLS.Model"]["Statistics"]["PLSCount"]), 2);

    // The prediction's path names the active spectral data's ID (-1 without
    // one); a write through it is stored only where that document exists.
    const struct {
        const char* name;
        bool document, active;
        int32_t spectral;
    } predictions[] = {
        {"a document that exists", true, true, 0},
        {"an ID with no document", false, true, 0x1F00F},
        {"no active spectral data", false, false, -1},
        {"the active spectral data -1", false, true, -1},
    };
    for (const auto& c : predictions) {
        SCOPED_TRACE(c.name);
        const int32_t id = c.document ? NewImage(std::vector<float>(8, 1.0f), 4, {2}) : c.spectral;
        if (c.active) {
            Data()["ActDataType"]["SpIm"] = id;
        } else {
            Data()["ActDataType"]["SpIm"].Remove(1);
        }
        const CVQVar p = GetPredictionNode(gui);
        const CVQVar want = Doc(id)["PLS.Prediction"];
        ASSERT_EQ(p.m_nCount, want.m_nCount);
        EXPECT_TRUE(std::equal(p.m_aKeys, p.m_aKeys + p.m_nCount, want.m_aKeys));
        p["CountCols"] = 5;
        EXPECT_EQ(static_cast<int32_t>(p["CountCols"]), c.document ? 5 : 0);
    }

    // The removal takes the model's whole branch and only it; without a
    // model it changes nothing.
    EXPECT_EQ(DeleteModel(gui), 0);
    EXPECT_FALSE(Locals()["PLS.Model"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["PLS.Concentration"]["CountCols"]), 2);
    const int32_t size = Locals().GetSize();
    EXPECT_EQ(DeleteModel(gui), 0);
    EXPECT_EQ(Locals().GetSize(), size);

    // A current-data root twelve components deep: every path leads nowhere.
    CVQVar deep = Data();
    while (deep.m_nCount < VQ_MAX_PATH) deep = deep["Deep"];
    CVQStatus status = *gui;
    status.m_pCurrVars = &deep;
    GetModelNode(&status)["Factors"] = 9;
    EXPECT_EQ(static_cast<int32_t>(GetModelNode(&status)["Factors"]), 0);
    EXPECT_FALSE(GetConcentrationNode(&status).Exists());
    EXPECT_FALSE(GetCalibrationList(&status).Exists());
    EXPECT_FALSE(GetPredictionNode(&status).Exists());
    EXPECT_EQ(DeleteModel(&status), 0);
}

// The saved prediction table is the copied one in the single-byte code page,
// its lines ended by CR LF.
TEST_F(PlsCommandsTest, TheSavedPredictionTableEndsItsLinesInCrLf) {
    NewImage(std::vector<float>(8, 1.0f), 4, {2});
    const CVQVar p = GetPredictionNode(gui);
    p["Cols"][0] = u"Glucose";
    p["Cols"][1] = u"Fructose \u00e9";
    p["Rows"][0] = u"s1";
    p["Rows"][1] = u"s2";
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) p["ApplyMatrix"][r][c] = 0.5 + r + 2 * c;
    p["CountCols"] = 2;
    const fs::path file = folder / "prediction.txt";
    Answer(file);
    OperPLS(Manager(), VQI_SOLO_PLS_PREDICTION_SAVE, 0, gui);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "\tGlucose\tFructose \xE9\r\ns1\t0.500000\t2.500000\r\ns2\t1.500000\t3.500000\r\n");
}

// The model file dialogs tell the operation observer where they start as a
// narrow folder path (what the protected mode reads and may move), the save
// dialog with 65 and the open dialog with 64.
TEST_F(PlsCommandsTest, TheModelFileDialogsAnnounceTheirStartAsANarrowFolder) {
    static std::vector<std::pair<int32_t, std::string>> seen;
    seen.clear();
    const VQObserverProc observer = [](void*, int32_t event, int32_t dialog, void* p1, void*, void*,
                                       void*, CVQStatus*) -> int32_t {
        if (event == VQEV_FILE_DIALOG && p1) seen.emplace_back(dialog, *static_cast<std::string*>(p1));
        return 0;
    };
    static int objectWord = 0;
    VQRegisterEventObserver(SoloRoot(), observer, &objectWord, gui);
    GetModelNode(gui)["model_pls"] = u"<model/>";
    const fs::path file = folder / "announced.k6p";
    Answer(file);
    OperPLS(Manager(), VQI_SOLO_PLS_MODELSTAT_SAVE, 0, gui);
    ASSERT_TRUE(fs::exists(file));
    DeleteModel(gui);
    OperPLS(Manager(), VQI_SOLO_PLS_MODELSTAT_OPEN_FILE, 0, gui);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{65, "/"}, {64, "/"}}));
    EXPECT_TRUE(GetModelNode(gui)["model_pls"].Exists());
    VQRegisterEventObserver(SoloRoot(), nullptr, nullptr, gui);
}

}  // namespace
}  // namespace multivariate_testing
