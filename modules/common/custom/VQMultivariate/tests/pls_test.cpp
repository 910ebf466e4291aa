// PLS against the stand-in engine: a model of a two-ingredient mixture made,
// saved, loaded after a restart and applied to held-out spectra; the
// report's number format, the RMSEP, damaged model files and short pasted
// rows.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <fstream>

#include "modules/common/custom/VQMultivariate/pls.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "platform/os/registry.h"
#include "platform/os/testing/read_only_folder.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_general_call.h"

namespace multivariate_testing {
namespace {

using kestrola::testing::eigenvectorRecord;
using kestrola::testing::EigenvectorFault;

std::string Utf8(const std::u16string& text) { return kestrola::os::utf16ToUtf8(text); }

class PlsTest : public MultivariateTest {
protected:
    // A series of n mixture spectra (64 points) of ingredient shares a and 100 - a.
    int32_t Mixtures(const std::vector<double>& shares) {
        const auto pure = PureSpectra(64);
        std::vector<float> values;
        for (double a : shares)
            for (int32_t p = 0; p < 64; ++p)
                values.push_back(static_cast<float>(a / 100.0 * pure[0][static_cast<size_t>(p)] +
                                                    (100.0 - a) / 100.0 * pure[1][static_cast<size_t>(p)] + 0.01));
        const int32_t id = NewImage(values, 64, {static_cast<int32_t>(shares.size())});
        return id;
    }
    int32_t Pls(const char* constant, bool noParam = false) {
        const std::string binding = std::string("&CVQManager::Oper_PLS,GetParam_(") + constant + ")," +
                                    (noParam ? "GetParam_()" : "GetParam_(0)");
        return Press(binding.c_str());
    }
    std::string Table(const std::vector<double>& shares) {
        std::string text = "\tA\tB\n";
        for (size_t i = 0; i < shares.size(); ++i) {
            char row[96];
            std::snprintf(row, sizeof row, "%zu\t%f\t%f\n", i + 1, shares[i], 100.0 - shares[i]);
            text += row;
        }
        return text;
    }
    CVQVar Model() { return GetModelNode(gui); }

    // A node a declaration may be bound to, by the name the listing shows.
    struct NamedNode {
        const char* name;
        CVQVar node;
    };
    // The declarations from the frame titled `from` up to the frame titled
    // `to` (or the end), one line each: kind, text, flags, a, b, identity,
    // picture, tip, then the next-widget words given before it, the bound
    // node's name and what is bound to it.
    std::vector<std::string> Declared(const char* from, const char* to, const std::vector<NamedNode>& nodes) const {
        using Widget = kestrola::testing::RecordingWidger::Widget;
        const auto same = [](const CVQVar& a, const CVQVar& b) {
            return a.m_nCount == b.m_nCount && std::equal(a.m_aKeys, a.m_aKeys + a.m_nCount, b.m_aKeys);
        };
        const auto shown = [&](const Widget& x, size_t index) {
            char text[200];
            const int32_t id =
                x.layout ? static_cast<int32_t>(static_cast<uint32_t>(x.layout) - static_cast<uint32_t>(m_nKey)) : 0;
            std::snprintf(text, sizeof text, "%d|%s|%#x|%d|%d|%d|%s|%s", x.kind, x.text.c_str(), x.flags, x.a, x.b, id,
                          x.image.c_str(), x.tip.c_str());
            std::string row = text;
            if (x.options) row += "|opt " + std::to_string(x.options);
            for (const auto& property : recorder.properties)
                if (property.after == index && property.code == VQWP_NEXT_OPTION_WORDS)
                    row += "|words " + std::to_string(static_cast<int64_t>(property.a));
            if (x.hasNode) {
                const char* name = "?";
                for (const auto& n : nodes)
                    if (same(x.node, n.node)) name = n.name;
                row += std::string("|@") + name;
            }
            if (x.bound && !x.method && x.key == m_nKey) row += "|store";
            else if (x.bound) row += "|cmd " + std::to_string(x.p1) + "," + std::to_string(x.p2) + "," + std::to_string(x.key);
            for (const auto& property : recorder.properties)
                if (property.after == index + 1 && property.code == VQWP_SIZE) {
                    std::snprintf(text, sizeof text, "|size %g,%g", property.a, property.b);
                    row += text;
                }
            return row;
        };
        std::vector<std::string> declared;
        const auto& w = recorder.widgets;
        size_t i = 0;
        while (i < w.size() && !(w[i].kind == VQW_KIND_FRAME && w[i].text == from)) ++i;
        for (; i < w.size(); ++i) {
            if (to && w[i].kind == VQW_KIND_FRAME && w[i].text == to) break;
            declared.push_back(shown(w[i], i));
        }
        return declared;
    }
    // What a PLS command binding shows in the listing.
    std::string PlsBinding(int32_t command, const char* constant, bool noParam = false) const {
        const std::string binding = std::string("&CVQManager::Oper_PLS,GetParam_(") + constant + ")," +
                                    (noParam ? "GetParam_()" : "GetParam_(0)");
        return "|cmd " + std::to_string(command) + ",0," +
               std::to_string(static_cast<int32_t>(GetHash(binding.c_str()) + static_cast<uint32_t>(m_nKey)));
    }
    static void ExpectDeclared(const std::vector<std::string>& declared, const std::vector<std::string>& expected) {
        for (size_t i = 0; i < std::min(declared.size(), expected.size()); ++i)
            EXPECT_EQ(declared[i], expected[i]) << "widget " << i;
        ASSERT_EQ(declared.size(), expected.size());
    }
    void Restart() {
        EndWorld();
        ResetTreeStateForTests();
        StartWorld();
    }
};

TEST_F(PlsTest, AModelMadeSavedAndLoadedAfterARestartPredictsHeldOutMixtures) {
    std::vector<double> calibration, heldOut;
    for (int32_t i = 0; i < 20; ++i) calibration.push_back(5.0 + 4.5 * i);
    for (int32_t i = 0; i < 10; ++i) heldOut.push_back(12.0 + 7.7 * i);
    const int32_t cal = Mixtures(calibration);
    EXPECT_EQ(AddPLSModelProc(&Manager(), cal, 0, gui), 0);
    ASSERT_EQ(GetCalibrationList(gui).GetSize(), 1);
    const int32_t copy = GetCalibrationList(gui)[0];
    EXPECT_EQ(Utf8(WideText(Doc(copy)["Title"])), "A");
    BuildPanels();  // the table gets its 20 rows
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(calibration)), gui);
    ASSERT_EQ(Locals()["Temp"]["PLSDialog"].Exists(), 0) << "the table fits";
    EXPECT_DOUBLE_EQ(static_cast<double>(GetConcentrationNode(gui)["Matrix"][19][1]), 100.0 - calibration[19]);

    Params()["PLSMode"] = 0x1 | 0x4 | 0x1000;
    Params()["PLSCount"] = 2;
    Pls("VQI_SOLO_PLS_CREATEMODEL", true);
    const auto record = eigenvectorRecord();
    ASSERT_FALSE(record.commands.empty());
    std::string script;
    for (const auto& c : record.commands)
        if (Utf8(c).find("@evriscript( 'pls')") != std::string::npos) script = Utf8(c);
    // The blocks: x with normalize and autoscale, y with mean center, the holder and its assignment.
    EXPECT_NE(script.find("pprox = '<preprox class=\"cell\" size=\"[1,2]\">\t\t\t  <tr>\t\t\t\t<td class=\"string\">"
                          "normalize</td>\t\t\t\t\t\t\t\t<td class=\"string\">autoscale</td>"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("pproy = '<preproy class=\"cell\" size=\"[1,1]\">\t\t\t  <tr>\t\t\t\t\t\t\t\t<td "
                          "class=\"string\">mean center</td>\t\t\t\t\t\t\t  </tr>"),
              std::string::npos);
    EXPECT_NE(script.find("script_pls(1).options.preprocessing  = pp;"), std::string::npos);
    EXPECT_NE(script.find("ncomp = '[2]';"), std::string::npos);
    EXPECT_EQ(script.find("cvi ="), std::string::npos);
    ASSERT_TRUE(Model()["model_pls"].Exists());
    EXPECT_FALSE(WideText(Model()["model_pls"]).empty());
    EXPECT_EQ(static_cast<int32_t>(Model()["Factors"]), 2);
    EXPECT_EQ(Model()["Models"].GetSize(), 1);
    EXPECT_LT(static_cast<double>(Model()["Statistics"]["rmsec"][0]), 1.0);
    EXPECT_EQ(Model()["Statistics"]["ssqvals"].GetSize(), 2);
    EXPECT_EQ(CheckPLSModelSettings(gui), 0);
    EXPECT_EQ(CheckPLSModelState(gui), 0);
    std::u16string report;
    StatisticsReport(report, gui);
    const std::string text = Utf8(report);
    EXPECT_EQ(text.rfind("Preprocessing options:\r\nNormalize:,ON,Normalize:,OFF\r\nMean Center:,OFF,Mean Center:,ON\r\n"
                         "Autoscale:,ON,Autoscale:,OFF\r\nCross-validation:,OFF\r\nNumber of factors:,2\r\nRMSEC:,",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\r\nFactors,%Variance Cal.,Cum %Variance Cal.,%Variance Conc.,Cum %Variance Conc.\r\n1,"),
              std::string::npos);

    // A changed display bit counts against the settings only; a changed row name against the state.
    Params()["PLSMode"] = 0x1 | 0x4 | 0x1000 | 0x10;
    EXPECT_EQ(CheckPLSModelSettings(gui), 7);
    Params()["PLSMode"] = 0x1 | 0x4 | 0x1000;

    // Saved: the version record, then the model part from byte 80.
    const fs::path file = folder / "model.k6p";
    kestrola::ui::setFileDialogAnswerForTests(kestrola::os::utf8ToUtf16(file.string()));
    Pls("VQI_SOLO_PLS_MODELSTAT_SAVE");
    ASSERT_TRUE(fs::exists(file));
    std::vector<char> bytes(static_cast<size_t>(fs::file_size(file)));
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    int32_t kind = 0, value = 0, count = 0;
    std::memcpy(&count, bytes.data() + 48, 4);
    std::memcpy(&kind, bytes.data() + 56, 4);
    std::memcpy(&value, bytes.data() + 72, 4);
    EXPECT_EQ(kind & 0xFF, VQ_INT);
    EXPECT_EQ(value, 2);
    // Each part opens with its node's path as held in memory: the components,
    // then their count.
    for (const auto& [at, node] : {std::pair{0, Locals()["Temp"]["Version"]}, std::pair{80, Model()}}) {
        std::memcpy(&count, bytes.data() + at + 48, 4);
        ASSERT_EQ(count, node.m_nCount) << at;
        for (int32_t k = 0; k < count; ++k) {
            int32_t component = 0;
            std::memcpy(&component, bytes.data() + at + 4 * k, 4);
            EXPECT_EQ(component, node.m_aKeys[k]) << at << " " << k;
        }
    }
    int32_t modelKind = 0;
    std::memcpy(&modelKind, bytes.data() + 80 + 56, 4);
    EXPECT_EQ(modelKind & 0xFF, VQ_BRANCH) << "the model part starts at byte 80";
    EXPECT_EQ(std::string(Model()["Model"].GetString().c_str()), "model.k6p");

    // After a restart (and a fresh engine) the file brings the model back.
    Restart();
    kestrola::testing::registerEigenvectorStandIn();
    kestrola::ui::setFileDialogAnswerForTests(kestrola::os::utf8ToUtf16(file.string()));
    Pls("VQI_SOLO_PLS_MODELSTAT_OPEN");
    ASSERT_EQ(Locals()["Temp"]["PLSDialog"].Exists(), 0);
    ASSERT_TRUE(Model()["model_pls"].Exists());
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["LoadVersion"]), 2);
    EXPECT_EQ(GetCalibrationList(gui).GetSize(), 1) << "the calibration data come back";
    const int32_t held = Mixtures(heldOut);
    Params()["PLSCount"] = 2;
    Pls("VQI_SOLO_PLS_APPLYMODEL", true);
    const CVQVar p = GetPredictionNode(gui);
    ASSERT_EQ(p["ApplyMatrix"].GetSize(), 10);
    std::vector<double> errors;
    for (int32_t r = 0; r < 10; ++r) {
        const double a = p["ApplyMatrix"][r][0], b = p["ApplyMatrix"][r][1];
        EXPECT_NEAR(a, heldOut[static_cast<size_t>(r)], 0.02 * heldOut[static_cast<size_t>(r)]) << r;
        EXPECT_NEAR(b, 100.0 - heldOut[static_cast<size_t>(r)], 0.02 * (100.0 - heldOut[static_cast<size_t>(r)])) << r;
        errors.push_back(a - heldOut[static_cast<size_t>(r)]);
    }
    bool handedOver = false;
    for (const auto& c : eigenvectorRecord().commands) handedOver |= Utf8(c).find("model_pls.xml'") != std::string::npos;
    EXPECT_TRUE(handedOver) << "the loaded model goes to the engine";
    EXPECT_EQ(Data()["Depends"][held]["PLSS"].GetSize(), 2);

    // Known concentrations pasted: the RMSEP follows them.
    std::string known;
    for (double a : heldOut) known += std::to_string(a) + "\t" + std::to_string(100.0 - a) + "\n";
    PasteKnownTable(kestrola::os::utf8ToUtf16(known), gui);
    ASSERT_EQ(p["KnownMatrix"].GetSize(), 10);
    UpdatePLSRMSEP(gui);
    double sum = 0;
    for (double e : errors) sum += e * e;
    EXPECT_NEAR(static_cast<double>(p["Statistics"]["rmsep"][0]), std::sqrt(sum / 10), 1e-9);

    // The loaded model is in step with its calibration set until a row label goes.
    EXPECT_EQ(CheckPLSModelState(gui), 0);
    GetConcentrationNode(gui)["Rows"][0].Remove(1);
    EXPECT_EQ(CheckPLSModelState(gui), 1);
    Model()["Models"].Remove(1);
    EXPECT_EQ(CheckPLSModelState(gui), -1);
}

TEST_F(PlsTest, CrossValidationSplitsByTheCalibrationSizeAndSuggestsAFactorCount) {
    struct Case {
        int32_t spectra;
        const char* cell;
    };
    for (const Case c : {Case{19, "<td class=\"string\">loo</td>"}, Case{20, "<td class=\"string\">vet</td>"}}) {
        kestrola::testing::registerEigenvectorStandIn();
        DeleteCalibrationData(GetCalibrationList(gui), gui);
        std::vector<double> shares;
        for (int32_t i = 0; i < c.spectra; ++i) shares.push_back(5.0 + 4.5 * i);
        AddCalibrationData(gui, Mixtures(shares));
        BuildPanels();
        GetConcentrationNode(gui)["CountCols"] = 2;
        PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);
        Params()["PLSMode"] = 0x2 | 0x1000 | 0x80;
        Params()["PLSCount"] = 3;
        CreatePLSModel(Manager(), 0x2 | 0x1000 | 0x80, 3, gui);
        std::string script;
        for (const auto& command : eigenvectorRecord().commands)
            if (Utf8(command).find("@evriscript( 'pls')") != std::string::npos) script = Utf8(command);
        EXPECT_NE(script.find(c.cell), std::string::npos) << c.spectra;
        EXPECT_NE(script.find("evri_script = @evriscript( 'crossval');"), std::string::npos);
        EXPECT_GE(static_cast<int32_t>(Model()["Suggested"]), 1) << c.spectra;
        EXPECT_LT(static_cast<double>(Model()["Statistics"]["rmsecv"][0]), 2.0) << c.spectra;
    }
}

// Without calibration data the spectra file stays empty and the script
// still goes out whole, lower-cased; a mode without preprocessing bits or
// cross-validation leaves its blocks out. The model holds what the engine
// answered and the run closes as a finished one does.
TEST_F(PlsTest, ACreationWithoutCalibrationDataStillSendsTheScript) {
    kestrola::testing::registerEigenvectorStandIn();
    DeleteCalibrationData(GetCalibrationList(gui), gui);
    ASSERT_EQ(GetCalibrationList(gui).GetSize(), 0);
    EXPECT_EQ(CreatePLSModel(Manager(), 0x400, 3, gui), S_OK);
    std::string script;
    for (const auto& command : eigenvectorRecord().commands)
        if (Utf8(command).find("@evriscript( 'pls')") != std::string::npos) script = Utf8(command);
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.rfind("\t\t\t:xml;\t\t\tx1 = '", 0), 0u) << script;
    EXPECT_NE(script.find("solopls_x.txt';\t\t\ty1 = '"), std::string::npos);
    EXPECT_NE(script.find("solopls_y.txt';\t\t\t\t\t\t\t\t\t\t\t\tncomp = '[3]';"), std::string::npos) << script;
    EXPECT_TRUE(std::none_of(script.begin(), script.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
    for (const char* absent : {"pp =", "pprox", "pproy", "options.preprocessing", "cvi =", "crossval"})
        EXPECT_EQ(script.find(absent), std::string::npos) << absent;
    EXPECT_NE(script.find("model_pls = script_pls(1).model;\t\t\t\t\t\t\t\t\t\t\t\t:xml;\t\t\tmodel_pls;\t\t\t"),
              std::string::npos);
    EXPECT_TRUE(Model()["model_pls"].Exists());
    EXPECT_FALSE(Model()["Suggested"].Exists());
    EXPECT_EQ(Model()["Models"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(Model()["Statistics"]["Mode"]), 0x400);
    EXPECT_EQ(static_cast<int32_t>(Model()["Factors"]), 3);
    EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), " PLS model created");
    EXPECT_EQ(Manager().m_bModelToEngine.load(), 0);
    EXPECT_EQ(Manager().m_bModelCreated.load(), 1);
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

// Anything raised on the way (here: memory running out in a statistics
// call) is told in one box; what was stored stays, the run closes as a
// finished one does and answers S_OK; the next run makes the whole model.
TEST_F(PlsTest, AnExceptionDuringModelCreationIsToldAndTheRunCloses) {
    const std::vector<double> shares = {10, 30, 50, 70, 90};
    AddCalibrationData(gui, Mixtures(shares));
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);
    m_nAsked = VQHeadlessPrompt().Asked().size();
    kestrola::testing::injectEigenvectorFault("model_pls.detail.bias", EigenvectorFault::Throws);
    HRESULT result = E_FAIL;
    EXPECT_NO_THROW(result = CreatePLSModel(Manager(), 0x2, 2, gui));
    EXPECT_EQ(result, S_OK);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Can not run SOLO server");
    EXPECT_EQ(boxes[0].title, u"Catch");
    EXPECT_NE(WideText(Model()["model_pls"]), u"");
    EXPECT_TRUE(Model()["Statistics"]["rmsec"][0].Exists()) << "what was stored stays";
    EXPECT_FALSE(Model()["Statistics"]["bias"].Exists());
    EXPECT_FALSE(Model()["Factors"].Exists());
    EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), " PLS model created");
    EXPECT_EQ(eigenvectorRecord().commands.back(), u":whos") << "the engine is released";
    EXPECT_FALSE(Manager().m_bConnected.load());
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
    m_nAsked = VQHeadlessPrompt().Asked().size();
    EXPECT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), S_OK);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(static_cast<int32_t>(Model()["Factors"]), 2);
}

// Regression: a call the engine's link could not carry (the server gone)
// was taken as an empty answer, so the run went on to a "created" model
// without its text and said nothing. It ends the steps like any failure on
// the way: the box, what was stored stays, no model counts as made.
TEST_F(PlsTest, AnEngineLinkLostDuringModelCreationIsToldAndMakesNoModel) {
    const std::vector<double> shares = {10, 30, 50, 70, 90};
    AddCalibrationData(gui, Mixtures(shares));
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);
    struct Case {
        const char* script;  // the first script whose call fails
        bool modelText;      // the model's text was stored before
    };
    for (const Case c : {Case{"@evriscript( 'pls')", false}, Case{"model_pls.detail.rmsecv;", true}}) {
        SCOPED_TRACE(c.script);
        kestrola::testing::registerEigenvectorStandIn();
        kestrola::testing::injectEigenvectorFault(c.script, EigenvectorFault::LinkLost);
        Manager().m_bModelCreated = 0;
        m_nAsked = VQHeadlessPrompt().Asked().size();
        EXPECT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), S_OK);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"Can not run SOLO server");
        EXPECT_EQ(boxes[0].title, u"Catch");
        EXPECT_EQ(Model()["model_pls"].Exists(), c.modelText);
        EXPECT_EQ(Model()["Statistics"]["rmsec"].Exists(), c.modelText) << "what was stored stays";
        EXPECT_FALSE(Model()["Statistics"]["rmsecv"].Exists());
        EXPECT_FALSE(Model()["Factors"].Exists());
        EXPECT_FALSE(Model()["Model"].Exists());
        EXPECT_EQ(Manager().m_bModelCreated.load(), 0);
        EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), " PLS model created");
        EXPECT_FALSE(Manager().m_bConnected.load());
        EXPECT_EQ(Manager().m_bBusy.load(), 0);
    }
}

TEST_F(PlsTest, TheRmsepOfThreeKnownValuesAndItsRecomputationThreshold) {
    NewImage(std::vector<float>(3 * 4, 1.0f), 4, {3});
    const CVQVar p = GetPredictionNode(gui);
    p["CountCols"] = 1;
    const double known[3] = {1.0, 2.0, 3.0}, predicted[3] = {1.1, 1.9, 3.3};
    for (int32_t r = 0; r < 3; ++r) {
        p["ApplyMatrix"][r][0] = predicted[r];
        p["KnownMatrix"][r][0] = known[r];
    }
    UpdatePLSRMSEP(gui);
    EXPECT_NEAR(static_cast<double>(p["Statistics"]["rmsep"][0]), 0.1915, 1e-4);
    struct Case {
        double change;
        bool recomputed;
    };
    for (const Case c : {Case{0.000005, false}, Case{0.00002, true}}) {
        p["Statistics"]["rmsep"][0] = -1.0;
        p["KnownMatrix"][0][0] = static_cast<double>(p["KnownMatrix.RMSEP"][0][0]) + c.change;
        UpdatePLSRMSEP(gui);
        EXPECT_EQ(static_cast<double>(p["Statistics"]["rmsep"][0]) != -1.0, c.recomputed) << c.change;
    }
    // A known row that gains a value counts as changed though no value moved.
    p["Statistics"]["rmsep"][0] = -1.0;
    p["KnownMatrix"][2][1] = 0.0;
    UpdatePLSRMSEP(gui);
    EXPECT_NEAR(static_cast<double>(p["Statistics"]["rmsep"][0]), 0.1915, 1e-4);
    EXPECT_EQ(p["KnownMatrix.RMSEP"][2].GetSize(), 2);
    // Without known values the copy goes, so that pasted ones count as new.
    p["KnownMatrix"].Remove(1);
    UpdatePLSRMSEP(gui);
    EXPECT_FALSE(p["KnownMatrix.RMSEP"].Exists());
}

TEST_F(PlsTest, CalibrationCopiesAreLetteredAndAnAppendOfOtherAxesIsRefused) {
    const int32_t first = Mixtures({10, 20});
    const int32_t second = Mixtures({30});
    const CVQVar list = GetCalibrationList(gui);
    auto title = [&](int32_t i) { return Utf8(WideText(Doc(static_cast<int32_t>(list[i]))["Title"])); };
    // The first is added without a question, the next asks.
    AddPLSModelProc(nullptr, first, 0, gui);
    EXPECT_EQ(Locals()["Temp"]["PLSDialog"].Exists(), 0);
    AddPLSModelProc(nullptr, second, 0, gui);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 81);
    AppendCalibrationData(second, gui);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(title(0), "A");
    EXPECT_EQ(title(1), "B");
    EXPECT_EQ(std::string(Doc(static_cast<int32_t>(list[1]))["Type"].GetString().c_str()), "PLSModel");
    EXPECT_NE(static_cast<int32_t>(list[1]), second);
    EXPECT_EQ(CountCalibrationSpectra(list, gui), 3);
    // Entries that name no document (one without a value, one whose copy
    // is gone) count no spectra, not those of the first document listed.
    list[2] = "";
    list[3] = 999999;
    EXPECT_EQ(CountCalibrationSpectra(list, gui), 3);
    list[3].Remove(1);
    list[2].Remove(1);
    ASSERT_EQ(list.GetSize(), 2);
    // Another type on axis 2 alone: refused, nothing added.
    const int32_t other = Mixtures({40});
    Doc(other)["Matrix"]["Axis"][2]["Type"] = 7;
    Locals()["Temp"]["PLSDialog"].Remove(1);
    AppendCalibrationData(other, gui);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 85);
    EXPECT_EQ(list.GetSize(), 2);
    // A first entry that names no document has no axes to compare: the
    // types of the user's first document, its place, do not refuse the append.
    const int32_t firstEntry = list[0];
    Doc(Data()["Datas"][0].GetID())["Matrix"]["Axis"][2]["Type"] = 9;
    for (int32_t k = 0; k < 3; ++k) Doc(other)["Matrix"]["Axis"][k]["Type"] = 0;
    list[0] = 0;
    Locals()["Temp"]["PLSDialog"].Remove(1);
    AppendCalibrationData(other, gui);
    EXPECT_FALSE(Locals()["Temp"]["PLSDialog"].Exists());
    ASSERT_EQ(list.GetSize(), 3);
    list[2].Remove(1);
    list[0] = firstEntry;
    // An overwrite starts again at "A"; the 27th copy follows "Z".
    OverwriteCalibrationData(second, gui);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(title(0), "A");
    for (int32_t i = 1; i < 27; ++i) AppendCalibrationData(second, gui);
    ASSERT_EQ(list.GetSize(), 27);
    EXPECT_EQ(title(25), "Z");
    EXPECT_EQ(title(26), "[");
}

TEST_F(PlsTest, TheFactorCountIsKeptInRangeAndAModelWithoutCrossValidationShowsNoCvRows) {
    auto textsAfter = [&](const std::string& label, size_t count) {
        std::vector<std::string> out;
        for (size_t i = 0; i < recorder.widgets.size(); ++i)
            if (recorder.widgets[i].text == label) {
                for (size_t k = i + 1; k < recorder.widgets.size() && out.size() < count; ++k)
                    out.push_back(recorder.widgets[k].text);
                break;
            }
        return out;
    };
    auto rows = [&](const std::string& label) {
        size_t n = 0;
        for (const auto& w : recorder.widgets) n += w.text == label;
        return n;
    };
    for (auto [typed, kept] : {std::pair{0, 1}, std::pair{25, 20}, std::pair{7, 7}}) {
        Params()["PLSCount"] = typed;
        BuildPanels();
        EXPECT_EQ(static_cast<int32_t>(Params()["PLSCount"]), kept) << typed;
    }
    // A model of two concentration columns made without cross-validation.
    Model()["model_pls"] = "model";
    Model()["Statistics"]["Mode"] = 0x1;
    for (int32_t i = 0; i < 2; ++i) {
        Model()["Statistics"]["rmsec"][i] = 0.5 + i;
        Model()["Statistics"]["rmsecv"][i] = 0.7 + i;
    }
    BuildPanels();
    EXPECT_EQ(textsAfter("Cross-validation:", 1), std::vector<std::string>{"OFF"});
    EXPECT_EQ(textsAfter("Normalize:", 2), (std::vector<std::string>{"ON", "OFF"}));
    EXPECT_EQ(rows("RMSEC:"), 1u);
    EXPECT_EQ(textsAfter("RMSEC:", 4)[2], "");  // the second column's row has no label
    EXPECT_EQ(rows("RMSECV:"), 0u);
    Model()["Statistics"]["Mode"] = 0x80;
    BuildPanels();
    EXPECT_EQ(textsAfter("Cross-validation:", 1), std::vector<std::string>{"ON"});
    EXPECT_EQ(rows("RMSECV:"), 1u);
}

TEST_F(PlsTest, ThePlsPanelsButtonsFollowTheDataTheModelAndARun) {
    struct Case {
        const char* what;
        bool series, model, busy, created;  // created: a model was made since the start
        uint32_t apply, add;
    };
    const Case cases[] = {{"no data", false, false, false, false, 0x130, 0x80105},
                          {"a series, no model", true, false, false, false, 0x130, 0x80005},
                          {"a series, a model made and since removed", true, false, false, true, 0x30, 0x80005},
                          {"a series and a model", true, true, false, false, 0x30, 0x80005},
                          {"a running run", true, true, true, false, 0x130, 0x80005}};
    for (const Case& c : cases) {
        if (c.series && ActiveImage(gui) < 0) Mixtures({10, 20, 30});
        if (!c.series) Data()["ActDataType"]["SpIm"] = -1;
        if (c.model) GetModelNode(gui)["model_pls"] = u"<o></o>";
        gui->m_pBusyWord->store(c.series ? 8 : 0);
        Manager().m_bBusy = c.busy ? 1 : 0;
        Manager().m_bModelCreated = c.created ? 1 : 0;
        BuildPanels();
        Manager().m_bBusy = 0;
        Manager().m_bModelCreated = 0;
        const auto* apply = recorder.Find(VQW_KIND_BUTTON, "Apply Model");
        ASSERT_NE(apply, nullptr) << c.what;
        EXPECT_EQ(apply->flags, c.apply) << c.what;
        const PanelRecorder::Widget* add = nullptr;
        for (const auto& w : recorder.widgets)
            if (w.image == "Add") add = &w;
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->flags, c.add) << c.what;
        const auto* create = recorder.Find(VQW_KIND_BUTTON, "Create model");
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->flags, 0x130u) << c.what << ": no concentration above 0";
    }
    // The table's upkeep on the first pass: two ingredients "A" and "B".
    EXPECT_EQ(static_cast<int32_t>(GetConcentrationNode(gui)["CountCols"]), 2);
    EXPECT_EQ(Utf8(WideText(GetConcentrationNode(gui)["Cols"][1])), "B");
}

// The PLS branches: the prediction is the active spectral data's, and the
// model's removal takes its whole sub-tree and leaves the calibration set.
TEST_F(PlsTest, ThePredictionIsTheActiveDatasAndTheModelGoesWithItsSubTree) {
    const int32_t first = Mixtures({10, 20}), second = Mixtures({30});
    for (const int32_t id : {first, second}) {
        Data()["ActDataType"]["SpIm"] = id;
        GetPredictionNode(gui)["CountCols"] = id;
    }
    for (const int32_t id : {first, second})
        EXPECT_EQ(static_cast<int32_t>(Doc(id)["PLS.Prediction"]["CountCols"]), id);

    EXPECT_EQ(AddPLSModelProc(&Manager(), first, 0, gui), 0);
    ASSERT_EQ(GetCalibrationList(gui).GetSize(), 1);
    const CVQVar model = GetModelNode(gui);
    model["Statistics"]["rmsec"][0] = 1.5;
    model["model_pls"] = u"<o></o>";
    EXPECT_EQ(DeleteModel(gui), 0);
    EXPECT_FALSE(model.Exists());
    EXPECT_FALSE(model["Statistics"]["rmsec"][0].Exists());
    EXPECT_EQ(GetCalibrationList(gui).GetSize(), 1) << "the calibration set stays";
    EXPECT_EQ(GetConcentrationNode(gui)["Models"].GetSize(), 1);
    EXPECT_EQ(DeleteModel(gui), 0) << "a second removal finds nothing and changes nothing";
    EXPECT_EQ(GetCalibrationList(gui).GetSize(), 1);

    // Without active spectral data the prediction names no document: what is
    // written through it is kept nowhere and reads back as 0.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing);
        if (missing)
            Data()["ActDataType"]["SpIm"].Remove(1);
        else
            Data()["ActDataType"]["SpIm"] = -1;
        const CVQVar none = GetPredictionNode(gui);
        none["CountCols"] = 7;
        EXPECT_EQ(static_cast<int32_t>(none["CountCols"]), 0);
        EXPECT_FALSE(none.Exists());
        for (const int32_t id : {first, second})
            EXPECT_EQ(static_cast<int32_t>(Doc(id)["PLS.Prediction"]["CountCols"]), id);
    }
}

// The model section's buttons and fields: "Create model" while no model
// matches and a concentration is above 0, "Restore data" once the
// calibration set changed after the model was made, the suggested factor
// with cross-validation only, and the variance table's cells read-only.
TEST_F(PlsTest, TheModelSectionFollowsTheModelAndItsCalibrationSet) {
    const auto flagsOf = [&](const char* text) {
        const auto* button = recorder.Find(VQW_KIND_BUTTON, text);
        EXPECT_NE(button, nullptr) << text;
        return button ? button->flags : 0u;
    };
    const std::vector<double> shares = {10, 25, 40, 55, 70, 85};
    AddPLSModelProc(&Manager(), Mixtures(shares), 0, gui);
    Params()["PLSMode"] = 0x80;
    BuildPanels();
    EXPECT_NE(recorder.Find(VQW_KIND_LABEL, "Suggested factor:"), nullptr) << "cross-validation without a model";
    EXPECT_EQ(flagsOf("Create model"), 0x130u) << "no concentration above 0";
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);
    Params()["PLSMode"] = 0;
    BuildPanels();
    EXPECT_EQ(recorder.Find(VQW_KIND_LABEL, "Suggested factor:"), nullptr);
    EXPECT_EQ(flagsOf("Create model"), 0x30u) << "no model yet";
    EXPECT_EQ(flagsOf("Restore data"), 0x130u) << "no model yet";

    Params()["PLSCount"] = 2;
    Pls("VQI_SOLO_PLS_CREATEMODEL", true);
    ASSERT_TRUE(Model()["model_pls"].Exists());
    BuildPanels();
    EXPECT_EQ(flagsOf("Create model"), 0x130u) << "the model matches";
    EXPECT_EQ(flagsOf("Restore data"), 0x130u) << "the calibration set is the model's";
    // The variance table: a read-only cell per figure, the factor number narrow.
    const CVQVar ssq = Model()["Statistics"]["ssqvals"];
    ASSERT_EQ(ssq.GetSize(), 2);
    size_t i = 0;
    while (i < recorder.widgets.size() && recorder.widgets[i].text != "Conc.") ++i;
    i += 2;  // the second "Conc."
    for (int32_t r = 0; r < ssq.GetSize(); ++r)
        for (int32_t c = 0; c < ssq[r].GetSize(); ++c, ++i) {
            ASSERT_LT(i, recorder.widgets.size());
            EXPECT_EQ(recorder.widgets[i].kind, VQW_KIND_EDIT) << r << "," << c;
            EXPECT_EQ(recorder.widgets[i].flags, c ? 0x28400801u : 0x8400801u) << r << "," << c;
        }
    EXPECT_EQ(recorder.widgets[i].kind, VQW_KIND_CLOSE_GROUP) << "no cell beyond the figures";

    GetConcentrationNode(gui)["Rows"][0] = u"first";
    BuildPanels();
    EXPECT_EQ(flagsOf("Restore data"), 0x30u) << "a row name changed";
    Manager().m_bBusy = 1;
    BuildPanels();
    Manager().m_bBusy = 0;
    EXPECT_EQ(flagsOf("Restore data"), 0x130u) << "during a run";

    // "Restore data" puts the model's calibration set back: the listed
    // document gives way to the model's copy, and the button greys again.
    const int32_t listed = GetCalibrationList(gui)[0];
    Pls("VQI_SOLO_PLS_RESTOREDATA", true);
    EXPECT_EQ(CheckPLSModelState(gui), 0);
    EXPECT_NE(Utf8(WideText(GetConcentrationNode(gui)["Rows"][0])), "first");
    EXPECT_FALSE(Doc(listed).Exists());
    ASSERT_EQ(GetCalibrationList(gui).GetSize(), 1);
    EXPECT_NE(static_cast<int32_t>(GetCalibrationList(gui)[0]), listed);
    BuildPanels();
    EXPECT_EQ(flagsOf("Restore data"), 0x130u) << "restored";
}

// The model section and its statistics, widget by widget: the factor
// count with its spinner, the suggested factor read-only, the push buttons
// on the call thread, the model file buttons, the option states of the
// model, a row per value of each statistic (the cross-validation ones only
// for a model made with it, none for a statistic without values) and the
// variance table's read-only cells.
TEST_F(PlsTest, TheModelSectionDeclaresItsWidgetsInOrderWithTheirCommands) {
    Params()["PLSMode"] = 0x80;
    Params()["PLSCount"] = 3;
    const CVQVar m = Model(), s = m["Statistics"], w = Data()["Widgets"][m_nKey];
    m["model_pls"] = u"<o></o>";
    m["Model"] = "24_03_05-14_07_59";
    m["PLSCount"] = 3;
    m["Suggested"] = 2;
    s["Mode"] = 0x80 | 0x1 | 0x1000;
    s["rmsec"][0] = 0.5;
    s["rmsec"][1] = 0.25;
    s["rmsecv"][0] = 0.75;
    s["bias"] = 0;  // a statistic without values
    s["cvbias"][0] = 0.125;
    s["r2c"][0] = 0.99;
    s["r2cv"][0] = 0.98;
    const double ssq[5] = {1, 90.5, 90.5, 80.25, 80.25};
    for (int32_t c = 0; c < 5; ++c) s["ssqvals"][0][c] = ssq[c];
    BuildPanels();
    std::vector<NamedNode> nodes = {{"W/Model", w["Model"]},
                                    {"W/Statistics", w["Statistics"]},
                                    {"PLSCount", Params()["PLSCount"]},
                                    {"Suggested", m["Suggested"]}};
    for (int32_t c = 0; c < 5; ++c) nodes.push_back({c == 0 ? "ssq/0" : "ssq/c", s["ssqvals"][0][c]});
    const auto label = [](const std::string& text) { return "5|" + text + "|0|0|0|0||"; };
    const auto number = [&](double v) { return label(FormatCompactExponent(v)); };
    const std::string open = "1||0|0|0|0||", close = "2||0|0|0|0||";
    std::vector<std::string> expected = {
        "7|Model|0x88400|1|0|0|||@W/Model", open, "18||0x80004|0|0|0|||@W/Model", close, open,
        "6||0|2|0|8182||", open, "5|Factors|0x1|0|0|0||",
        "6||0x40000001|100|0|8197|||words 1024", open, "8||0x8100001|4|0|0|||@PLSCount|store|size 1,0",
        "15||0x100000|0|0|0|||@PLSCount|store", close,
        "5|Suggested factor:|0x1|0|0|0||", "8||0x8000001|0|0|0|||opt 2048|@Suggested|store",
        "4|Create model|0x130|0|0|0||" + PlsBinding(122, "VQI_SOLO_PLS_CREATEMODEL", true),
        "4|Restore data|0x130|0|0|0||" + PlsBinding(124, "VQI_SOLO_PLS_RESTOREDATA", true), close,
        "6||0|10|0|8217||", open,
        "22||0|0|0|0|CUT|Delete model" + PlsBinding(64, "VQI_SOLO_PLS_MODELSTAT_DELETE"),
        "22||0|0|0|0|OPEN|Open model" + PlsBinding(65, "VQI_SOLO_PLS_MODELSTAT_OPEN"),
        "22||0|0|0|0|SAVE|Save model" + PlsBinding(68, "VQI_SOLO_PLS_MODELSTAT_SAVE"), close,
        "7|Statistics|0x88400|1|0|0|||@W/Statistics", open, "18||0x80004|0|0|0|||@W/Statistics", close, open,
        "6||0|3|0|8249||", open, label("Model:"), label(""), label("24_03_05-14_07_59"), close,
        "6||0|3|0|8253||", open, label("Preprocessing options:"), label(""), label(""), close,
        "6||0|4|0|8257||", open, label(" "), label(""), label("Sp."), label("Cn."),
        label(" "), label("Normalize:"), label("ON"), label("OFF"),
        label(" "), label("Mean Center:"), label("OFF"), label("ON"),
        label(" "), label("Autoscale:"), label("OFF"), label("OFF"), close,
        "6||0|3|0|8278||", open, label("Cross-validation:"), label("ON"), label(""), close,
        "6||0|3|0|8282||", open, label("Number of factors:"), label(""), label("3"),
        label("RMSEC:"), label(""), number(0.5), label(""), label(""), number(0.25),
        label("RMSECV:"), label(""), number(0.75),
        label("Bias for CV:"), label(""), number(0.125),
        label("R2Cal:"), label(""), number(0.99),
        label("R2CV:"), label(""), number(0.98), close,
        "6||0|5|0|8441||", open};
    for (const char* header : {"", "", "Cum.", "", "Cum.", "Factor", "%Var.", "%Var.", "%Var.", "%Var.", "", "Cal.",
                               "Cal.", "Conc.", "Conc."})
        expected.push_back(std::string("21|") + header + "|0|0|0|0||");
    expected.push_back("8||0x8400801|0|0|0|||opt 2048|@ssq/0|store|size 3,0");
    for (int32_t c = 1; c < 5; ++c) expected.push_back("8||0x28400801|0|0|0|||opt 2048|@ssq/c|store|size 6,0");
    for (const std::string& tail :
         {close, std::string("6||0|10|0|8465||"), open,
          "22||0|0|0|0|SAVE|Save statistics" + PlsBinding(70, "VQI_SOLO_PLS_MODELSTAT_STATSAVE"),
          "22||0|0|0|0|COPY|Copy statistics" + PlsBinding(69, "VQI_SOLO_PLS_MODELSTAT_COPY"), close, close, close})
        expected.push_back(tail);
    ExpectDeclared(Declared("Model", "Prediction", nodes), expected);

    // A model made without cross-validation: its three statistics and the
    // suggested factor go, its option cell reads "OFF"; without a model the
    // option cells are empty.
    s["Mode"] = 0x1;
    Params()["PLSMode"] = 0;
    BuildPanels();
    const std::vector<std::string> plain = Declared("Model", "Prediction", nodes);
    for (const char* gone : {"RMSECV:", "Bias for CV:", "R2CV:", "Suggested factor:"})
        EXPECT_EQ(std::count(plain.begin(), plain.end(), "5|" + std::string(gone) + "|0|0|0|0||") +
                      std::count(plain.begin(), plain.end(), "5|" + std::string(gone) + "|0x1|0|0|0||"),
                  0)
            << gone;
    const auto after = [](const std::vector<std::string>& rows, const std::string& row) {
        const auto at = std::find(rows.begin(), rows.end(), row);
        return at == rows.end() || at + 1 == rows.end() ? std::string() : *(at + 1);
    };
    EXPECT_EQ(after(plain, label("Cross-validation:")), label("OFF"));
    m["model_pls"].Remove(1);
    BuildPanels();
    EXPECT_EQ(after(Declared("Model", "Prediction", nodes), label("Normalize:")), label(""));
}

// The prediction section with validation on and a prediction of two
// spectra, widget by widget: the apply button on the call thread, the
// validation switch, the tab control with the known table (a missing cell
// made integer 0) and the read-only prediction table, each in its scrolling
// window, the plot and threshold switches, the limits, the RMSEP rows and,
// after the body, the log switch.
TEST_F(PlsTest, ThePredictionSectionDeclaresItsWidgetsInOrderWithTheirCommands) {
    NewImage(std::vector<float>(2 * 4, 1.0f), 4, {2});
    Model()["model_pls"] = u"<o></o>";
    Data()["Info"]["Modules"] = 2;
    const CVQVar p = GetPredictionNode(gui), w = Data()["Widgets"][m_nKey], mva = Data()["Areas"]["Score"]["MVA"];
    p["Use validation data"] = 0x200;
    p["CountCols"] = 2;
    p["Cols"][0] = u"Ethanol";
    p["Cols"][1] = u"Water";
    p["Rows"][0] = u"s1";
    p["Rows"][1] = u"s2";
    p["Model"] = "24_03_05-14_07_59";
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) {
            p["ApplyMatrix"][r][c] = 10.0 * r + c;
            if (r + c < 2) p["KnownMatrix"][r][c] = 10.5 * r + c;
        }
    p["Statistics"]["rmsep"][0] = 0.5;
    p["Statistics"]["rmsep"][1] = 0.25;
    BuildPanels();
    EXPECT_TRUE(p["KnownMatrix"][1][1].Exists()) << "the missing known cell is made";
    EXPECT_EQ(p["KnownMatrix"][1][1].GetKind() & VQ_KIND_MASK, VQ_INT);
    std::vector<NamedNode> nodes = {{"W/Prediction", w["Prediction"]},
                                    {"W/Results", w["Prediction results..."]},
                                    {"W/Table", w[""]},
                                    {"Validation", p["Use validation data"]},
                                    {"Mode", Params()["PLSMode"]},
                                    {"ShowLimit", mva["ShowLimit"]},
                                    {"Target", mva["Target"]},
                                    {"Acceptance", mva["Acceptance"]},
                                    {"Log", Locals()["Log"]}};
    const char* cells[2][2][2] = {{{"K/0/0", "K/0/1"}, {"K/1/0", "K/1/1"}}, {{"A/0/0", "A/0/1"}, {"A/1/0", "A/1/1"}}};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 2; ++c) {
            nodes.push_back({cells[0][r][c], p["KnownMatrix"][r][c]});
            nodes.push_back({cells[1][r][c], p["ApplyMatrix"][r][c]});
        }
    const auto label = [](const std::string& text) { return "5|" + text + "|0|0|0|0||"; };
    const std::string open = "1||0|0|0|0||", close = "2||0|0|0|0||";
    const std::string window = "25||0x3|3|3|0|||@W/Table|size 0,35";
    const auto known = [](const char* cell) { return std::string("8||0x8000000|5|0|0|||@") + cell + "|store"; };
    const auto predicted = [](const char* cell) {
        return std::string("8||0x28000800|0|0|0|||opt 2048|@") + cell + "|store";
    };
    const std::vector<std::string> expected = {
        "7|Prediction|0x88400|1|0|0|||@W/Prediction", open, "18||0x80004|0|0|0|||@W/Prediction", close, open,
        "6||0|10|0|8492||", open, "4|Apply Model|0x30|0|0|0||" + PlsBinding(126, "VQI_SOLO_PLS_APPLYMODEL", true), close,
        "6||0|10|0|8502||", open,
        "9|Use validation data|0|512|0|0|||@Validation" +
            PlsBinding(10, "VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION", true),
        close,
        "17||0|0|0|0|||@W/Results", open,
        "6|Known concentration|0|1|0|8520||", open,
        window, open, "6||0|3|0|8529||", open, label(""), label("Ethanol"), label("Water"),
        label("s1"), known("K/0/0"), known("K/0/1"), label("s2"), known("K/1/0"), known("K/1/1"), close, close,
        "6||0|10|0|8598||", open,
        "22||0|0|0|0|CUT|Delete known concentrations" + PlsBinding(77, "VQI_SOLO_PLS_KNOWN_DELETE"),
        "22||0|0|0|0|OPEN|Load known concentrations" + PlsBinding(75, "VQI_SOLO_PLS_KNOWN_LOAD"),
        "22||0|0|0|0|PASTE|Paste known concentrations" + PlsBinding(76, "VQI_SOLO_PLS_KNOWN_PASTE"), close,
        close,
        "6|Prediction|0|1|0|8610||", open,
        window, open, "6||0|3|0|8616||", open, label(""), label("Ethanol"), label("Water"),
        label("s1"), predicted("A/0/0"), predicted("A/0/1"), label("s2"), predicted("A/1/0"), predicted("A/1/1"),
        close, close,
        "6||0|10|0|8644||", open,
        "22||0|0|0|0|CUT|Delete prediction" + PlsBinding(74, "VQI_SOLO_PLS_PREDICTION_DELETE"),
        "22||0|0|0|0|SAVE|Save prediction" + PlsBinding(73, "VQI_SOLO_PLS_PREDICTION_SAVE"),
        "22||0|0|0|0|COPY|Copy prediction" + PlsBinding(72, "VQI_SOLO_PLS_PREDICTION_COPY"), close,
        close,
        close,
        "6||0|1|0|8654||", open,
        "9|Show validation scatter plot|0|16|0|0|||@Mode" + PlsBinding(11, "VQI_SOLO_SHOW_SCATTER_PLS", true), close,
        "6||0|1|0|8660||", open,
        "9|Show pass/fail threshold|0|256|0|0|||@ShowLimit" + PlsBinding(132, "VQI_SOLO_SHOW_PASS_PLS", true), close,
        "6||0|4|0|8664||", open, label(""), label("Target"), "8||0x8000000|5|0|0|||@Target|store", label(""),
        label(""), label("Acceptance"), "8||0x8000000|5|0|0|||@Acceptance|store", label(""), close,
        "32|Statistics|0x1|0|0|0||",
        "6|Statistics|0|1|0|8680||", open, "6||0|3|0|8682||", open,
        label("Model:"), label(""), label("24_03_05-14_07_59"),
        label("RMSEP:"), label(""), label(FormatCompactExponent(0.5)),
        label(""), label(""), label(FormatCompactExponent(0.25)), close, close,
        close,
        close,
        "9|Save log file|0|1|0|0|||@Log|store",
        close};
    std::vector<std::string> declared = Declared("Prediction", nullptr, nodes);
    if (declared.size() > expected.size()) declared.resize(expected.size());  // other panels follow
    ExpectDeclared(declared, expected);

    // Without validation a group title stands for the tab control, and the
    // known table, the plot switch and the RMSEP rows are not declared; a
    // prediction without columns has no table and greys its buttons.
    p["Use validation data"] = 0;
    p["CountCols"] = 0;
    BuildPanels();
    declared = Declared("Prediction", nullptr, nodes);
    const auto has = [&](const std::string& row) {
        return std::find(declared.begin(), declared.end(), row) != declared.end();
    };
    EXPECT_TRUE(has("32|Prediction|0x1|0|0|0||"));
    for (const char* gone : {"17||0|0|0|0|||@W/Results", "6|Known concentration|0|1|0|8520||", "5|RMSEP:|0|0|0|0||",
                             "25||0x3|3|3|0|||@W/Table|size 0,35"})
        EXPECT_FALSE(has(gone)) << gone;
    EXPECT_EQ(recorder.Find(VQW_KIND_CHECK, "Show validation scatter plot"), nullptr);
    EXPECT_TRUE(has("22||0x100|0|0|0|CUT|Delete prediction" + PlsBinding(74, "VQI_SOLO_PLS_PREDICTION_DELETE")));
}

// An application hands the stored model to the engine only while the
// engine does not hold it: not after the model was made, once after a
// model was loaded. Every application rebuilds the prediction of the data
// it predicts, keeping only that data's known values and validation switch,
// with a row per spectrum (up to MaxRow + 1 of a map).
TEST_F(PlsTest, TheModelGoesToTheEngineOnlyWhenItLacksItAndThePredictionIsRebuilt) {
    std::vector<double> calibration;
    for (int32_t i = 0; i < 20; ++i) calibration.push_back(5.0 + 4.5 * i);
    AddPLSModelProc(&Manager(), Mixtures(calibration), 0, gui);
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(calibration)), gui);
    Params()["PLSMode"] = 0x2 | 0x1000;
    ASSERT_EQ(CreatePLSModel(Manager(), 0x2 | 0x1000, 2, gui), S_OK);
    const auto handOvers = [&] {
        size_t n = 0;
        for (const auto& c : eigenvectorRecord().commands) n += Utf8(c).find("model_pls.xml'") != std::string::npos;
        return n;
    };
    struct Case {
        const char* what;
        bool loaded;        // a model file was opened before
        size_t handedOver;  // hand-overs by then
    } cases[] = {{"made here", false, 0}, {"made here, again", false, 0}, {"loaded", true, 1}, {"loaded, again", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.loaded) {
            Manager().m_bModelToEngine = 1;
            Locals()["Temp"]["ModelData"]["Loaded"] = 0;
        }
        const int32_t id = Mixtures({30});
        EXPECT_EQ(ApplyPLSModel(Manager(), id, 2, gui), S_OK);
        EXPECT_EQ(handOvers(), c.handedOver);
        const CVQVar applied = GetPredictionNode(gui)["ApplyMatrix"];
        ASSERT_EQ(applied.GetSize(), 1);
        ASSERT_EQ(applied[0].GetSize(), 2);
        EXPECT_NEAR(static_cast<double>(applied[0][0]), 30.0, 1.0);
    }
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["ModelData"]["Loaded"]), 1);

    // A map limited to its first ten lines; its own known values and
    // switch survive the rebuild, nothing else of the earlier prediction.
    std::vector<double> shares(20, 50.0);
    const int32_t map = Mixtures(shares);
    Doc(map)["Temp"]["MaxRow"] = 9;
    const CVQVar p = GetPredictionNode(gui);
    p["KnownMatrix"][0][0] = 50.0;
    p["Use validation data"] = 0x200;
    p["Statistics"]["rmsep"][0] = 99.0;
    p["ApplyMatrix"][15][0] = 1.0;
    EXPECT_EQ(ApplyPLSModel(Manager(), map, 2, gui), S_OK);
    EXPECT_EQ(p["ApplyMatrix"].GetSize(), 10);
    EXPECT_DOUBLE_EQ(static_cast<double>(p["KnownMatrix"][0][0]), 50.0);
    EXPECT_EQ(static_cast<int32_t>(p["Use validation data"]), 0x200);
    EXPECT_NE(static_cast<double>(p["Statistics"]["rmsep"][0]), 99.0);
    EXPECT_EQ(Utf8(WideText(p["Cols"][1])), "B");
    EXPECT_EQ(static_cast<int32_t>(p["CountCols"]), 2);
    EXPECT_EQ(static_cast<int32_t>(p["PLSDirty"]), Doc(map)["Matrix"].GetStamp());
    EXPECT_TRUE(p["PLSDirtyTime"].Exists());

    // The next data's prediction takes none of the map's known values.
    const int32_t other = Mixtures({40});
    EXPECT_EQ(ApplyPLSModel(Manager(), other, 2, gui), S_OK);
    EXPECT_EQ(Doc(other)["PLS.Prediction"]["KnownMatrix"].GetSize(), 0);
    EXPECT_EQ(static_cast<int32_t>(Doc(other)["PLS.Prediction"]["Use validation data"]), 0);
    EXPECT_EQ(Doc(other)["PLS.Prediction"]["ApplyMatrix"].GetSize(), 1);
    EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), "PLS model applied");
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

// With validation the engine's RMSEP is stored per column; a value it
// answers as "NaN" drops out and the later ones move up, and a refused
// RMSEP script stores none. The known values go to the engine in the
// validation script's second file.
TEST_F(PlsTest, TheEnginesRmsepDropsItsNaNValuesAndARefusedOneStoresNone) {
    std::vector<double> calibration;
    for (int32_t i = 0; i < 20; ++i) calibration.push_back(5.0 + 4.5 * i);
    AddPLSModelProc(&Manager(), Mixtures(calibration), 0, gui);
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(calibration)), gui);
    Params()["PLSMode"] = 0x2 | 0x1000;
    ASSERT_EQ(CreatePLSModel(Manager(), 0x2 | 0x1000, 2, gui), S_OK);
    const std::vector<double> shares = {20, 60};
    struct Case {
        const char* what;
        EigenvectorFault fault;
        size_t values;
    } cases[] = {{"both columns", EigenvectorFault::None, 2},
                 {"the first one NaN", EigenvectorFault::NotANumber, 1},
                 {"refused", EigenvectorFault::ErrorAnswer, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = Mixtures(shares);
        const CVQVar p = GetPredictionNode(gui);
        p["Use validation data"] = 0x200;
        for (size_t r = 0; r < shares.size(); ++r) {
            // Known values off by 1 in the first column and by 3 in the second.
            p["KnownMatrix"][static_cast<int32_t>(r)][0] = shares[r] + 1.0;
            p["KnownMatrix"][static_cast<int32_t>(r)][1] = 100.0 - shares[r] + 3.0;
        }
        if (c.fault != EigenvectorFault::None) kestrola::testing::injectEigenvectorFault("valid.detail.rmsep", c.fault);
        ASSERT_EQ(ApplyPLSModel(Manager(), id, 2, gui), S_OK);
        const CVQVar rmsep = p["Statistics"]["rmsep"];
        ASSERT_EQ(rmsep.GetSize(), static_cast<int32_t>(c.values));
        EXPECT_EQ(rmsep.Exists() != 0, c.values > 0);
        // The first stored value is the last column's when the first one is NaN.
        if (c.values > 0) {
            EXPECT_NEAR(static_cast<double>(rmsep[0]), c.values == 1 ? 3.0 : 1.0, 0.5);
        }
        if (c.values > 1) {
            EXPECT_NEAR(static_cast<double>(rmsep[1]), 3.0, 0.5);
        }
    }
    std::string validation;
    for (const auto& command : eigenvectorRecord().commands)
        if (Utf8(command).find("step_mode = '\"test\"'") != std::string::npos) validation = Utf8(command);
    EXPECT_NE(validation.find("solopls_y.txt'"), std::string::npos) << validation;
}

// The prediction as text: a heading of the column names, then a row per
// prediction row with its name (empty past the names there are) and its
// values; without columns only empty lines.
TEST_F(PlsTest, ThePredictionTextNamesEachRowAndAColumnlessOneIsEmptyLines) {
    NewImage(std::vector<float>(3 * 4, 1.0f), 4, {3});
    const CVQVar p = GetPredictionNode(gui);
    p["Cols"][0] = u"X";
    p["Cols"][1] = u"Y";
    p["Rows"][0] = u"A";
    p["Rows"][1] = u"B";
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 2; ++c) p["ApplyMatrix"][r][c] = r + 0.25 * c;
    for (const auto& [columns, text] :
         {std::pair{2, "\tX\tY\r\nA\t0.000000\t0.250000\r\nB\t1.000000\t1.250000\r\n\t2.000000\t2.250000\r\n"},
          std::pair{0, "\r\n\r\n\r\n\r\n"}}) {
        p["CountCols"] = columns;
        std::u16string out = u"left over";
        EXPECT_EQ(FormatPLSPrediction(out, gui), 0);
        EXPECT_EQ(Utf8(out), text) << columns;
    }
}

// Regression: a value wider than a short buffer (a wild prediction of a
// poor model) lost its trailing digits and its decimals in the table.
TEST_F(PlsTest, HugePredictedValuesKeepAllTheirDigitsInThePredictionText) {
    NewImage(std::vector<float>(4, 1.0f), 4, {1});
    const CVQVar p = GetPredictionNode(gui);
    p["CountCols"] = 2;
    p["ApplyMatrix"][0][0] = 1e300;
    p["ApplyMatrix"][0][1] = -1e60;
    std::u16string out;
    FormatPLSPrediction(out, gui);
    char first[400], second[400];
    std::snprintf(first, sizeof first, "%f", 1e300);
    std::snprintf(second, sizeof second, "%f", -1e60);
    EXPECT_EQ(Utf8(out), std::string("\t\t\r\n\t") + first + "\t" + second + "\r\n");
}

TEST(CompactExponent, TheExponentLosesItsLeadingZeros) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case c : {Case{0.00012345, "1.234500e-4"}, Case{567.8, "5.678000e+2"}, Case{1.0e10, "1.000000e+10"},
                         Case{2.5, "2.500000e+"}, Case{0.0, "0.000000e+"}})
        EXPECT_EQ(FormatCompactExponent(c.value), c.text) << c.value;
}

TEST(PlsListField, PicksTheNumberedPieceOfACommaList) {
    struct Case {
        const char16_t* text;
        int32_t index;
        bool found;
        double value;  // 7 when untouched
    };
    const Case cases[] = {
        {u"0.5,0.4,0.3", 3, true, 0.3},
        {u"0.9,0.8,0.7", 1, true, 0.9},
        {u",,0.5,,,0.4,", 2, true, 0.4},  // leading commas and runs of commas
        {u"  1e-3 ,x", 1, true, 0.001},    // trimmed
        {u"0.5,0.4,0.3", 4, false, 7},
        {u"0.5", 0, false, 7},
        {u"", 1, false, 7},
        {u"a,b", 2, true, 0},
    };
    for (const Case& c : cases) {
        double value = 7;
        EXPECT_EQ(GetListField(c.text, c.index, value), c.found) << Utf8(c.text) << " " << c.index;
        EXPECT_DOUBLE_EQ(value, c.value) << Utf8(c.text) << " " << c.index;
    }
}

// A calibration document without values ends the run before the engine
// gets a script: E_FAIL, the pane still says the model is being made, the
// model holds only its factor count, and the engine is released.
TEST_F(PlsTest, ACalibrationDocumentWithoutValuesEndsTheRunWithAFailure) {
    const std::vector<double> shares = {10, 30, 50, 70, 90};
    AddCalibrationData(gui, Mixtures(shares));
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);
    const int32_t copy = GetCalibrationList(gui)[0];
    Doc(copy)["Matrix"]["Axis"][0]["Values"].Remove(1);
    Model()["model_pls"] = "an earlier model";
    EXPECT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), E_FAIL);
    EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), "Create PLS model");
    EXPECT_EQ(static_cast<int32_t>(Model()["PLSCount"]), 2);
    EXPECT_FALSE(Model()["model_pls"].Exists());
    EXPECT_FALSE(Model()["Statistics"].Exists());
    EXPECT_FALSE(Model()["Factors"].Exists());
    for (const auto& command : eigenvectorRecord().commands)
        EXPECT_EQ(Utf8(command).find("@evriscript( 'pls')"), std::string::npos);
    EXPECT_EQ(eigenvectorRecord().commands.back(), u":whos") << "the engine is released";
    EXPECT_FALSE(Manager().m_bConnected.load());
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

// Active data whose values are missing or hold no element gives no
// spectra to apply the model to: the run fails before any engine step,
// with the rebuilt prediction holding only what it keeps.
TEST_F(PlsTest, AnActiveDataWithoutValuesEndsTheApplicationWithAFailure) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty values" : "no values");
        const int32_t id = Mixtures({10, 20});
        GetPredictionNode(gui)["KnownMatrix"][0][0] = 5.0;
        GetPredictionNode(gui)["ApplyMatrix"][0][0] = 7.0;
        Doc(id)["Matrix"]["Axis"][0]["Values"].Remove(1);
        if (empty) Write(Doc(id)["Matrix"]["Axis"][0]["Values"], {});
        kestrola::testing::registerEigenvectorStandIn();
        EXPECT_EQ(ApplyPLSModel(Manager(), id, 2, gui), E_FAIL);
        EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), "Apply PLS model");
        EXPECT_FALSE(GetPredictionNode(gui)["ApplyMatrix"].Exists());
        EXPECT_DOUBLE_EQ(static_cast<double>(GetPredictionNode(gui)["KnownMatrix"][0][0]), 5.0);
        for (const auto& command : eigenvectorRecord().commands)
            EXPECT_EQ(Utf8(command).find("@evriscript( 'pls')"), std::string::npos);
        EXPECT_EQ(Manager().m_bBusy.load(), 0);
        EXPECT_FALSE(Manager().m_bConnected.load());
    }
}

// The calibration script's status is not looked at: an answer without the
// error element keeps no model text. A statistic whose script fails is left
// out and the others are still asked for.
TEST_F(PlsTest, AFailedEngineAnswerLeavesItsPartOutAndTheRunGoesOn) {
    const std::vector<double> shares = {10, 30, 50, 70, 90};
    AddCalibrationData(gui, Mixtures(shares));
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);

    kestrola::testing::registerEigenvectorStandIn();
    kestrola::testing::injectEigenvectorFault("@evriscript( 'pls')", EigenvectorFault::ErrorAnswer);
    EXPECT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), S_OK);
    EXPECT_TRUE(Model()["model_pls"].Exists());
    EXPECT_EQ(WideText(Model()["model_pls"]), u"");
    EXPECT_EQ(static_cast<int32_t>(Model()["Factors"]), 2);
    EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), " PLS model created");

    kestrola::testing::registerEigenvectorStandIn();
    kestrola::testing::injectEigenvectorFault("model_pls.detail.rmsec;", EigenvectorFault::ErrorAnswer);
    EXPECT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), S_OK);
    EXPECT_FALSE(WideText(Model()["model_pls"]).empty());
    EXPECT_FALSE(Model()["Statistics"]["rmsec"].Exists());
    EXPECT_EQ(Model()["Statistics"]["bias"].GetSize(), 2);
    EXPECT_EQ(Model()["Statistics"]["r2c"].GetSize(), 2);
    // One row per concentration column and per factor: the line break
    // after the last row's ";" is no row of its own.
    EXPECT_EQ(Model()["Statistics"]["ssq"].GetSize(), 2);
    EXPECT_EQ(Model()["Statistics"]["ssqvals"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(Model()["Statistics"]["PLSCount"]), 2);
}

// Regression: a "results" element or a "result" nested deeper, ahead of the
// root's own "result", was read as the statistic.
TEST_F(PlsTest, TheStatisticsAreTheRootsOwnResult) {
    const std::vector<double> shares = {10, 30, 50, 70, 90};
    AddCalibrationData(gui, Mixtures(shares));
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(shares)), gui);
    const auto statistic = [&](const char* name) {
        std::vector<std::u16string> values;
        const CVQVar node = Model()["Statistics"][name];
        for (int32_t i = 0; i < node.GetSize(); ++i)
            values.push_back(name == std::string("ssq")
                                 ? WideText(node[i])
                                 : kestrola::os::utf8ToUtf16(std::to_string(static_cast<double>(node[i]))));
        return values;
    };
    kestrola::testing::registerEigenvectorStandIn();
    ASSERT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), S_OK);
    const auto rmsec = statistic("rmsec"), ssq = statistic("ssq");
    ASSERT_EQ(rmsec.size(), 2u);
    ASSERT_EQ(ssq.size(), 2u);
    for (const char* script : {"model_pls.detail.rmsec;", "model_pls.detail.ssq;"}) {
        SCOPED_TRACE(script);
        kestrola::testing::registerEigenvectorStandIn();
        kestrola::testing::injectEigenvectorFault(script, EigenvectorFault::Decorated);
        ASSERT_EQ(CreatePLSModel(Manager(), 0x2, 2, gui), S_OK);
        EXPECT_EQ(statistic("rmsec"), rmsec);
        EXPECT_EQ(statistic("ssq"), ssq);
    }
}

TEST_F(PlsTest, ADamagedModelFileChangesNothingAndNamesTheFile) {
    GetModelNode(gui)["model_pls"] = u"<o></o>";
    GetModelNode(gui)["Factors"] = 3;
    const fs::path good = folder / "good.k6p";
    SaveModelFile(good, gui);
    std::vector<char> bytes(static_cast<size_t>(fs::file_size(good)));
    std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path broken = folder / "broken.k6p";
    std::ofstream(broken, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 30));
    GetModelNode(gui)["Factors"] = 4;
    LoadModelFile(Manager(), broken, gui);
    EXPECT_EQ(static_cast<int32_t>(GetModelNode(gui)["Factors"]), 4) << "the model is unchanged";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Utf8(Boxes()[0].text).find("File structure was corrupted."), std::string::npos);
    EXPECT_NE(Utf8(Boxes()[0].text).find("broken.k6p"), std::string::npos);
    LoadModelFile(Manager(), good, gui);
    EXPECT_EQ(static_cast<int32_t>(GetModelNode(gui)["Factors"]), 3);
}

// A model file whose ingredient count names far more columns than it holds:
// the loaded model, its calibration table and the panel keep to the two
// columns there are; a count within them is kept.
TEST_F(PlsTest, AModelFilesColumnCountBeyondItsColumnsIsTakenAsTheColumnsItHolds) {
    const CVQVar model = GetModelNode(gui);
    model["model_pls"] = u"<o></o>";
    model["Cols"][0] = u"A";
    model["Cols"][1] = u"B";
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t j = 0; j < 2; ++j) model["Matrix"][r][j] = 1.0 + r + j;
    struct Case {
        int32_t written, loaded;
    };
    for (const Case c : {Case{50000, 2}, Case{2, 2}, Case{1, 1}}) {
        model["CountCols"] = c.written;
        const fs::path file = folder / "columns.k6p";
        SaveModelFile(file, gui);
        LoadModelFile(Manager(), file, gui);
        EXPECT_EQ(static_cast<int32_t>(GetModelNode(gui)["CountCols"]), c.loaded) << c.written;
        const CVQVar concentration = GetConcentrationNode(gui);
        EXPECT_EQ(static_cast<int32_t>(concentration["CountCols"]), c.loaded) << c.written;
        BuildPanels();
        EXPECT_EQ(concentration["Cols"].GetSize(), c.loaded) << c.written;
    }
}

// Loading a model replaces the calibration documents there are with new ones,
// one per copy in the model, lettered in order; a file that cannot be opened
// leaves them.
TEST_F(PlsTest, LoadingAModelReplacesTheCalibrationDocumentsAndAMissingFileKeepsThem) {
    AddPLSModelProc(&Manager(), Mixtures({10, 20}), 0, gui);
    AppendCalibrationData(Mixtures({30}), gui);
    GetModelNode(gui)["model_pls"] = u"<o></o>";
    StoreCalibrationInModel(gui);
    const fs::path file = folder / "two.k6p";
    SaveModelFile(file, gui);
    AppendCalibrationData(Mixtures({40}), gui);
    const CVQVar list = GetCalibrationList(gui);
    std::vector<int32_t> before;
    for (int32_t i = 0; i < list.GetSize(); ++i) before.push_back(list[i]);
    ASSERT_EQ(before.size(), 3u);

    LoadModelFile(Manager(), folder / "none.k6p", gui);
    EXPECT_EQ(list.GetSize(), 3);
    for (int32_t id : before) EXPECT_TRUE(Doc(id).Exists()) << id;

    LoadModelFile(Manager(), file, gui);
    ASSERT_EQ(list.GetSize(), 2);
    for (int32_t id : before) EXPECT_FALSE(Doc(id).Exists()) << "deleted first: " << id;
    EXPECT_EQ(Utf8(WideText(Doc(list[0])["Title"])) + Utf8(WideText(Doc(list[1])["Title"])), "AB");
    EXPECT_EQ(CountCalibrationSpectra(list, gui), 3);
    EXPECT_EQ(std::string(GetModelNode(gui)["Model"].GetString().c_str()), "two.k6p");
    EXPECT_EQ(Manager().m_bModelToEngine, 1);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["ModelData"]["Loaded"].Get(-1)), 0);
}

// The model's own "Temp" branch is saved without its contents: after a load
// it holds nothing, while the rest of the branch comes back.
TEST_F(PlsTest, TheModelsTempBranchIsSavedWithoutItsContents) {
    const CVQVar model = GetModelNode(gui);
    model["model_pls"] = u"<o></o>";
    model["Temp"]["Scratch"] = 5;
    model["Statistics"]["Kept"] = 7;
    const fs::path file = folder / "temp.k6p";
    SaveModelFile(file, gui);
    model["Statistics"]["Kept"] = 8;
    LoadModelFile(Manager(), file, gui);
    const CVQVar loaded = GetModelNode(gui);
    EXPECT_FALSE(loaded["Temp"]["Scratch"].Exists());
    EXPECT_EQ(static_cast<int32_t>(loaded["Statistics"]["Kept"]), 7);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["LoadVersion"]), 2);
}

// A model file that cannot be opened, and one whose second stream is no
// branch (the version record twice): the calibration documents and the model
// stay, and the user is told which file.
TEST_F(PlsTest, AModelFileThatCannotBeOpenedOrHoldsNoModelChangesNothingAndIsTold) {
    AddPLSModelProc(&Manager(), Mixtures({10, 20}), 0, gui);
    GetModelNode(gui)["model_pls"] = u"<o></o>";
    GetModelNode(gui)["Factors"] = 3;
    const fs::path good = folder / "good.k6p";
    SaveModelFile(good, gui);
    std::vector<char> bytes(static_cast<size_t>(fs::file_size(good)));
    std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path noModel = folder / "version twice.k6p";
    std::ofstream(noModel, std::ios::binary).write(bytes.data(), 80).write(bytes.data(), 80);
    const CVQVar list = GetCalibrationList(gui);
    ASSERT_EQ(list.GetSize(), 1);
    const int32_t document = list[0];
    struct Case {
        fs::path file;
        const char* told;
    };
    for (const Case& c : {Case{folder / "none.k6p", "Cannot open <"}, Case{noModel, "File structure was corrupted."}}) {
        SCOPED_TRACE(c.file.string());
        const size_t before = Boxes().size();
        LoadModelFile(Manager(), c.file, gui);
        EXPECT_EQ(list.GetSize(), 1);
        EXPECT_TRUE(Doc(document).Exists());
        EXPECT_EQ(static_cast<int32_t>(GetModelNode(gui)["Factors"]), 3);
        EXPECT_EQ(GetModelNode(gui)["model_pls"].GetKind() & 0xFF, VQ_WTEXT);
        ASSERT_EQ(Boxes().size(), before + 1);
        const std::string text = Utf8(Boxes()[before].text);
        EXPECT_NE(text.find(c.told), std::string::npos) << text;
        EXPECT_NE(text.find(c.file.filename().string()), std::string::npos) << text;
    }
}

// The model's name is a narrow text of the tree (Windows-1252), shown in the
// panel's statistics: a file name with an accent keeps its letter.
TEST_F(PlsTest, TheSavedModelsNameIsANarrowTextOfTheTree) {
    GetModelNode(gui)["model_pls"] = u"<o></o>";
    SaveModelFile(folder / "mod\u00e8le.k6p", gui);
    EXPECT_EQ(std::string(GetModelNode(gui)["Model"].GetString().c_str()), "mod\xE8le.k6p");
    EXPECT_TRUE(fs::exists(folder / "mod\u00e8le.k6p"));
}

// A model and a table saved where the user may not write: the earlier files
// stay, and the user is told which file and why.
TEST_F(PlsTest, ModelAndTableFilesThatCannotBeWrittenKeepTheEarlierOnesAndSayWhy) {
    GetModelNode(gui)["model_pls"] = u"<o></o>";
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    const fs::path model = locked / "model.k6p", table = locked / "table.txt";
    std::ofstream(model) << "earlier model";
    std::ofstream(table) << "earlier table";
    const size_t before = Boxes().size();
    {
        kestrola::testing::ReadOnlyFolder readOnly(locked);
        ASSERT_TRUE(readOnly.holds());
        SaveModelFile(model, gui);
        SaveConcentrationFile(table, gui);
    }
    for (const auto& [file, earlier] :
         {std::pair{model, "earlier model"}, std::pair{table, "earlier table"}}) {
        std::string kept;
        std::getline(std::ifstream(file), kept);
        EXPECT_EQ(kept, earlier);
    }
    ASSERT_EQ(Boxes().size(), before + 2);
    EXPECT_TRUE(Utf8(Boxes()[before].text).ends_with("/locked/model.k6p> file: permission denied."))
        << Utf8(Boxes()[before].text);
    EXPECT_TRUE(
        Utf8(Boxes()[before + 1].text).ends_with("/locked/table.txt> file: permission denied."));
}

// A table file that cannot be read is not a table without rows: the user is
// told which file and why, no question is asked and no table changes.
TEST_F(PlsTest, ATableFileThatCannotBeOpenedIsSaidAndChangesNothing) {
    Mixtures({10, 20});
    const CVQVar c = GetConcentrationNode(gui), p = GetPredictionNode(gui), temp = Locals()["Temp"];
    c["CountCols"] = 1;
    c["Rows"][0] = u"s1";
    c["Matrix"][0][0] = 2.5;
    p["ApplyMatrix"][0][0] = 1.0;
    p["CountCols"] = 1;
    p["KnownMatrix"][0][0] = 7.0;
    const fs::path missing = folder / "missing.txt";
    struct Case {
        const char* what;
        std::function<void()> load;
    } cases[] = {{"concentration", [&] { LoadConcentrationFile(missing, gui); }},
                 {"known", [&] { LoadKnownFile(missing, gui); }},
                 {"folder", [&] { LoadConcentrationFile(folder, gui); }}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        temp["PLSDialog"].Remove(1);
        const size_t before = Boxes().size();
        k.load();
        EXPECT_FALSE(temp["PLSDialog"].Exists());
        ASSERT_EQ(Boxes().size(), before + 1);
        EXPECT_TRUE(Utf8(Boxes()[before].text).starts_with("Cannot open <")) << Utf8(Boxes()[before].text);
        EXPECT_EQ(static_cast<double>(c["Matrix"][0][0]), 2.5);
        EXPECT_EQ(Utf8(WideText(c["Rows"][0])), "s1");
        EXPECT_EQ(static_cast<double>(p["KnownMatrix"][0][0]), 7.0);
    }
    EXPECT_TRUE(Utf8(Boxes().back().text).ends_with(">: is a directory.")) << Utf8(Boxes().back().text);
}

TEST_F(PlsTest, PastedTablesThatDoNotFitAskInsteadOfCommitting) {
    const CVQVar c = GetConcentrationNode(gui);
    c["CountCols"] = 2;
    for (int32_t r = 0; r < 3; ++r) c["Rows"][r] = u"x";
    // The last row is short.
    PasteConcentrationTable(u"\tA\tB\n1\t1.5\t2.5\n2\t3\t4\n3\t5\n", gui);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 98);
    EXPECT_EQ(c["Matrix"].Exists(), 0) << "the live table stays";
    Locals()["Temp"]["PLSDialog"].Remove(1);
    PasteConcentrationTable(u"\tA\tB\n1\t1.5\t2.5\n2\t3\t4\n3\t5\t6\n", gui);
    EXPECT_EQ(Locals()["Temp"]["PLSDialog"].Exists(), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(c["Matrix"][2][1]), 6.0);
    EXPECT_EQ(Utf8(WideText(c["Cols"][1])), "B");
    // The copy pasted back restores it.
    const std::u16string copied = ConcentrationText(gui, u'\t');
    c["Matrix"].Remove(1);
    PasteConcentrationTable(copied, gui);
    EXPECT_DOUBLE_EQ(static_cast<double>(c["Matrix"][0][0]), 1.5);

    // A known table against the prediction's two rows of two columns: a
    // short last row or a third row asks, a fitting one replaces the old.
    Data()["ActDataType"]["SpIm"] = Mixtures({10, 20});
    const CVQVar p = GetPredictionNode(gui);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t j = 0; j < 2; ++j) p["ApplyMatrix"][r][j] = 1.0;
    p["CountCols"] = 2;
    p["KnownMatrix"][0][0] = 99.0;
    for (const char16_t* refused : {u"1,2\r\n3\r\n", u"1\t2\n3\t4\n5\t6\n"}) {
        Locals()["Temp"]["PLSDialog"].Remove(1);
        PasteKnownTable(refused, gui);
        EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 98);
        EXPECT_DOUBLE_EQ(static_cast<double>(p["KnownMatrix"][0][0]), 99.0) << "the known table stays";
    }
    Locals()["Temp"]["PLSDialog"].Remove(1);
    PasteKnownTable(u"1,2\r\n\r\n3\t\t4\r\n", gui);
    EXPECT_FALSE(Locals()["Temp"]["PLSDialog"].Exists());
    ASSERT_EQ(p["KnownMatrix"].GetSize(), 2) << "the empty line dropped, the old rows gone";
    EXPECT_DOUBLE_EQ(static_cast<double>(p["KnownMatrix"][1][1]), 4.0);
}

TEST_F(PlsTest, ARefusedApplyDoesNotRun) {
    Mixtures({10, 20, 30});
    GetModelNode(gui)["model_pls"] = u"<o></o>";
    VQRegisterEventObserver(&world->Root(), [](void*, int32_t, int32_t, void* answer, void*, void*, void*, CVQStatus*) {
        if (answer) *static_cast<int32_t*>(answer) = -1;
        return 0;
    }, this, gui);
    Pls("VQI_SOLO_PLS_APPLYMODEL", true);
    EXPECT_EQ(eigenvectorRecord().created, 0);
    EXPECT_EQ(GetPredictionNode(gui)["PLSCount"].Exists(), 0);
}

// A "LookUp" table chooses the lines of the data that go to the engine: its
// length is their number, also when it names stored lines more than once,
// and MaxRow limits what it may name.
TEST_F(PlsTest, TheSpectraSentToTheEngineFollowTheDatasLookUpTable) {
    std::vector<double> calibration;
    for (int32_t i = 0; i < 20; ++i) calibration.push_back(5.0 + 4.5 * i);
    const int32_t cal = Mixtures(calibration);
    AddPLSModelProc(&Manager(), cal, 0, gui);
    BuildPanels();
    GetConcentrationNode(gui)["CountCols"] = 2;
    PasteConcentrationTable(kestrola::os::utf8ToUtf16(Table(calibration)), gui);
    Params()["PLSMode"] = 0x2 | 0x1000;
    Params()["PLSCount"] = 2;
    ASSERT_EQ(CreatePLSModel(Manager(), 0x2 | 0x1000, 2, gui), S_OK);

    const std::vector<double> stored = {20.0, 40.0, 60.0, 80.0};
    struct Case {
        const char* what;
        std::vector<int32_t> lookUp;  // stored line + 1 of each line
        int32_t maxRow;
        std::vector<double> predicted;  // share of ingredient A per line
    } cases[] = {
        {"no table", {}, 0, {20, 40, 60, 80}},
        {"more lines than stored", {1, 2, 3, 4, 4, 3, 2, 1}, 0, {20, 40, 60, 80, 80, 60, 40, 20}},
        {"fewer lines, reordered", {3, 1}, 0, {60, 20}},
        {"a line beyond MaxRow ends them", {1, 2, 4, 1}, 1, {20, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = Mixtures(stored);
        if (!c.lookUp.empty()) {
            const CVQVar lookUp = Doc(id)["Matrix"]["Axis"][0]["LookUp"];
            void* block = nullptr;
            lookUp.Call(VQ_INT, &block, static_cast<int32_t>(c.lookUp.size()), VQT_NEW_BLOCK);
            ASSERT_NE(block, nullptr);
            std::copy(c.lookUp.begin(), c.lookUp.end(), static_cast<int32_t*>(block));
            lookUp.Release(block, VQT_NEW_BLOCK);
        }
        if (c.maxRow) Doc(id)["Temp"]["MaxRow"] = c.maxRow;
        EXPECT_EQ(ApplyPLSModel(Manager(), id, 2, gui), S_OK);
        const CVQVar applied = GetPredictionNode(gui)["ApplyMatrix"];
        ASSERT_EQ(applied.GetSize(), static_cast<int32_t>(c.predicted.size()));
        for (int32_t r = 0; r < applied.GetSize(); ++r)
            EXPECT_NEAR(static_cast<double>(applied[r][0]), c.predicted[static_cast<size_t>(r)], 1.0) << r;
    }
}

// The model files are a type of the desktop's, as the program's documents
// are: named, matched by their extension and shown with the module's
// picture; a second start finds them current.
TEST_F(PlsTest, TheModelFileTypeIsKnownToTheDesktop) {
    const fs::path data = folder / "data";
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string kept = before ? before : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    RegisterModelFileType();
    const fs::path package = data / "mime/packages/kestrola-pls.xml";
    const fs::path icon = data / "icons/hicolor/scalable/mimetypes/application-x-kestrola6-pls.svg";
    std::ifstream in(package);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<mime-type type=\"application/x-kestrola6-pls\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<comment>Kestrola6 PLS model</comment>"), std::string::npos);
    EXPECT_NE(text.find("<glob pattern=\"*.k6p\"/>"), std::string::npos);
    EXPECT_NE(text.find("<icon name=\"application-x-kestrola6-pls\"/>"), std::string::npos);
    EXPECT_TRUE(fs::exists(icon));
    const auto written = fs::last_write_time(package);
    RegisterModelFileType();
    EXPECT_EQ(fs::last_write_time(package), written);
    if (before)
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// The type is also named in the registry store under its extension, with the
// module's icon resource beside the program.
TEST_F(PlsTest, TheModelFileTypeIsNamedUnderItsExtensionWithTheModulesIcon) {
    RegisterModelFileType();
    using kestrola::os::regGetString;
    EXPECT_EQ(regGetString(HKEY_CLASSES_ROOT, u".K6P", u"").value_or(u"none"),
              u"Kestrola6 PLS model");
    const std::string icon =
        (kestrola::os::installRoot() / "MODULES/COMMON/CUSTOM/VQMultivariate.so").string() +
        ",-333";
    EXPECT_EQ(regGetString(HKEY_CLASSES_ROOT, u".K6P\\DefaultIcon", u"").value_or(u"none"),
              kestrola::os::utf8ToUtf16(icon));
}

// A prediction of two spectra and three columns lies in a scrolling table
// window, as the known concentrations do: header row and name column
// around read-only cells with two decimals.
TEST_F(PlsTest, ThePredictionTableLiesInItsScrollingWindow) {
    NewImage(std::vector<float>(2 * 4, 1.0f), 4, {2});
    const CVQVar p = GetPredictionNode(gui);
    for (const int32_t columns : {3, 0}) {
        SCOPED_TRACE(columns);
        p["CountCols"] = columns;
        for (int32_t r = 0; r < 2; ++r) {
            p["Rows"][r] = r == 0 ? u"one" : u"two";
            for (int32_t j = 0; j < 3; ++j) p["ApplyMatrix"][r][j] = r + j * 0.5;
        }
        for (int32_t j = 0; j < 3; ++j) p["Cols"][j] = u"C";
        BuildPanels();
        const auto& w = recorder.widgets;
        // From the page "Prediction" on.
        size_t page = 0;
        while (page < w.size() && !(w[page].kind == VQW_KIND_GRID && w[page].text == "Prediction")) ++page;
        ASSERT_LT(page, w.size());
        size_t scrolls = 0, cells = 0, firstCell = w.size(), lastCell = 0;
        for (size_t i = page; i < w.size(); ++i) {
            scrolls += w[i].kind == VQW_KIND_SCROLL;
            if (w[i].kind == VQW_KIND_EDIT && w[i].flags == 0x28000800u) {
                ++cells;
                firstCell = std::min(firstCell, i);
                lastCell = i;
            }
        }
        if (columns == 0) {
            EXPECT_EQ(scrolls, 0u);
            EXPECT_EQ(cells, 0u);
            continue;
        }
        ASSERT_EQ(scrolls, 1u);
        ASSERT_EQ(cells, 6u);
        // The window, its group, the table of four columns; then the table's
        // and the window's groups closed.
        size_t at = page;
        while (w[at].kind != VQW_KIND_SCROLL) ++at;
        ASSERT_LT(at, firstCell);
        EXPECT_EQ(w[at].flags, 3u);
        EXPECT_EQ(w[at].a, 3);
        EXPECT_EQ(w[at].b, 3);
        EXPECT_EQ(w[at + 1].kind, VQW_KIND_OPEN_GROUP);
        EXPECT_EQ(w[at + 2].kind, VQW_KIND_GRID);
        EXPECT_EQ(w[at + 2].a, 4);
        ASSERT_LT(lastCell + 3, w.size());
        EXPECT_EQ(w[lastCell + 1].kind, VQW_KIND_CLOSE_GROUP);
        EXPECT_EQ(w[lastCell + 2].kind, VQW_KIND_CLOSE_GROUP);
        EXPECT_EQ(w[lastCell + 3].kind, VQW_KIND_GRID) << "the prediction buttons follow";
    }
}

// The "Use PLS" row repeats the main section's title buttons as the skin
// places them: the cut picture where the skin has header pictures, the
// expander in a row of its own or alone where the skin puts it on the left.
TEST_F(PlsTest, TheUseRowRepeatsTheTitleButtonsAsTheSkinPlacesThem) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    struct Case {
        int32_t skinMode;
        const char* row;  // after the "Use PLS" picture, up to the row's end
    };
    const Case cases[] = {{0, "F80000 "},
                          {0x8000, "G40000000 ( C80000 F80000 ) "},
                          {0x18000, "C80000 "},
                          {0x10000, ""}};
    for (const Case& c : cases) {
        custom["SkinMode"][1] = c.skinMode;
        BuildPanels();
        const auto& w = recorder.widgets;
        size_t at = 0;
        while (at < w.size() && w[at].tip != "Use PLS") ++at;
        ASSERT_LT(at, w.size());
        const CVQVar state = Data()["Widgets"][m_nKey]["PLS"];
        std::string row;
        int depth = 0;
        for (size_t i = at + 1; i < w.size(); ++i) {
            char word[24] = "";
            if (w[i].kind == VQW_KIND_OPEN_GROUP) {
                ++depth;
                row += "( ";
            } else if (w[i].kind == VQW_KIND_CLOSE_GROUP) {
                if (depth-- == 0) break;
                row += ") ";
            } else if (w[i].kind == VQW_KIND_GRID) {
                std::snprintf(word, sizeof word, "G%x ", w[i].flags);
            } else if (w[i].kind == VQW_KIND_COLLAPSE) {
                std::snprintf(word, sizeof word, "C%x ", w[i].flags);
                EXPECT_TRUE(w[i].hasNode && w[i].node.GetID() == state.GetID()) << "the expander folds the section";
            } else if (w[i].kind == VQW_KIND_FOLD_IMAGE) {
                std::snprintf(word, sizeof word, "F%x ", w[i].flags);
                EXPECT_EQ(w[i].image, "Cutb");
            } else {
                std::snprintf(word, sizeof word, "?%d ", w[i].kind);
            }
            row += word;
        }
        EXPECT_EQ(row, c.row) << "skin mode " << std::hex << c.skinMode;
    }
}

// The main section's own title buttons, between its frame and its body, as
// the skin places them: the expander with its picture where the skin has it
// on the right, in a row with the cut picture or alone where it is on the
// left, the cut picture only where the skin has header pictures.
TEST_F(PlsTest, TheMainSectionsTitleButtonsFollowTheSkin) {
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    struct Case {
        int32_t skinMode;
        const char* head;  // from the frame up to the body's first row
    };
    const Case cases[] = {{0, "P8400 ( C80004:Plus F80005:Cutb ) ( G40000005#8045 "},
                          {0x8000, "P8400 ( G40000005#8043 ( C80000: F80000:Cutb ) ) ( G40000005#8045 "},
                          {0x18000, "P8400 ( C80005: ) ( G40000005#8045 "},
                          {0x10000, "P8400 ( C80004:Plus ) ( G40000005#8045 "}};
    for (const Case& c : cases) {
        custom["SkinMode"][1] = c.skinMode;
        BuildPanels();
        const auto& w = recorder.widgets;
        size_t at = 0;
        while (at < w.size() && !(w[at].kind == VQW_KIND_FRAME && w[at].text == "PLS")) ++at;
        ASSERT_LT(at, w.size());
        const CVQVar state = Data()["Widgets"][m_nKey]["PLS"];
        std::string head;
        for (size_t i = at; i < w.size(); ++i) {
            char word[48] = "";
            if (w[i].kind == VQW_KIND_FRAME) {
                std::snprintf(word, sizeof word, "P%x ", w[i].flags);
            } else if (w[i].kind == VQW_KIND_OPEN_GROUP) {
                std::snprintf(word, sizeof word, "( ");
            } else if (w[i].kind == VQW_KIND_CLOSE_GROUP) {
                std::snprintf(word, sizeof word, ") ");
            } else if (w[i].kind == VQW_KIND_GRID) {
                const auto id = static_cast<int32_t>(static_cast<uint32_t>(w[i].layout) - static_cast<uint32_t>(m_nKey));
                std::snprintf(word, sizeof word, "G%x#%d ", w[i].flags, id);
                head += word;
                if (id == 8045) break;
                continue;
            } else if (w[i].kind == VQW_KIND_COLLAPSE) {
                std::snprintf(word, sizeof word, "C%x:%s ", w[i].flags, w[i].image.c_str());
                EXPECT_TRUE(w[i].hasNode && w[i].node.GetID() == state.GetID()) << "the expander folds the section";
            } else if (w[i].kind == VQW_KIND_FOLD_IMAGE) {
                std::snprintf(word, sizeof word, "F%x:%s ", w[i].flags, w[i].image.c_str());
            } else {
                std::snprintf(word, sizeof word, "?%d ", w[i].kind);
            }
            head += word;
        }
        EXPECT_EQ(head, c.head) << "skin mode " << std::hex << c.skinMode;
    }
}

// The calibration section greys what cannot be used: "Add" for data that is
// no series of spectra, "Copy concentrations" while no concentration is above
// 0, and everything below the "Use PLS" row while PLS is not in use, the
// table's upkeep still running; every section starts collapsed.
TEST_F(PlsTest, TheCalibrationSectionGreysWhatCannotBeUsed) {
    const auto addFlags = [&] {
        for (const auto& w : recorder.widgets)
            if (w.image == "Add") return w.flags;
        ADD_FAILURE() << "no \"Add\" button";
        return 0u;
    };
    gui->m_pBusyWord->store(8);
    const std::vector<float> spectrum(64, 1.0f), map(64 * 6, 1.0f);
    struct Shape {
        const char* what;
        int32_t id;
        bool addable;
    };
    for (const Shape& shape : {Shape{"a single spectrum", NewImage(spectrum, 64, {}), false},
                               Shape{"a map", NewImage(map, 64, {2, 3}), false},
                               Shape{"a series", Mixtures({10, 20, 30}), true}}) {
        Data()["ActDataType"]["SpIm"] = shape.id;
        BuildPanels();
        EXPECT_EQ(addFlags() & VQWF_DISABLED, shape.addable ? 0u : VQWF_DISABLED) << shape.what;
    }
    for (const char* section : {"PLS", "Calibration", "Model", "Statistics", "Prediction"}) {
        const auto* frame = recorder.Find(VQW_KIND_FRAME, section);
        ASSERT_NE(frame, nullptr) << section;
        EXPECT_EQ(frame->flags & 0x400u, 0x400u) << section << " starts collapsed";
    }

    AddPLSModelProc(&Manager(), ActiveImage(gui), 0, gui);
    const auto copyFlags = [&] {
        for (const auto& w : recorder.widgets)
            if (w.tip == "Copy concentrations") return w.flags;
        ADD_FAILURE() << "no \"Copy concentrations\"";
        return 0u;
    };
    BuildPanels();
    EXPECT_EQ(copyFlags() & VQWF_DISABLED, VQWF_DISABLED) << "every concentration 0";
    GetConcentrationNode(gui)["Matrix"][2][1] = 0.5;
    BuildPanels();
    EXPECT_EQ(copyFlags() & VQWF_DISABLED, 0u);

    // The body after the "Use PLS" row: the first group opened after a close.
    const auto bodyFlags = [&] {
        size_t i = 0;
        while (i < recorder.widgets.size() && recorder.widgets[i].tip != "Use PLS") ++i;
        for (++i; i < recorder.widgets.size(); ++i)
            if (recorder.widgets[i].kind == VQW_KIND_GRID && recorder.widgets[i - 1].kind == VQW_KIND_CLOSE_GROUP)
                return recorder.widgets[i].flags;
        ADD_FAILURE() << "no body";
        return 0u;
    };
    struct Use {
        int32_t check;
        uint32_t flags;
    };
    for (const Use use : {Use{1, 0u}, Use{0, VQWF_DISABLED}, Use{2, VQWF_DISABLED}}) {
        Params()["PLSCheck"] = use.check;
        GetConcentrationNode(gui)["CountCols"] = 3;
        BuildPanels();
        EXPECT_EQ(bodyFlags(), use.flags) << use.check;
        EXPECT_EQ(GetConcentrationNode(gui)["Cols"].GetSize(), 3) << use.check << ": the upkeep runs";
        EXPECT_NE(recorder.Find(VQW_KIND_BUTTON, "Apply Model"), nullptr) << use.check << ": still declared";
        GetConcentrationNode(gui)["CountCols"] = 2;
        BuildPanels();
    }
}

// The "Calibration" section as the panel declares it: every widget in its
// order with its flags, values, identity, node and command, the commands
// keyed by their binding texts and carrying their operation numbers.
TEST_F(PlsTest, TheCalibrationSectionDeclaresItsWidgetsInOrderWithTheirCommands) {
    Params()["PLSCheck"] = 1;
    AddPLSModelProc(nullptr, Mixtures({10, 20}), 0, gui);
    const int32_t active = Mixtures({30, 40, 50});
    Data()["ActDataType"]["SpIm"] = active;
    gui->m_pBusyWord->store(8);
    const CVQVar c = GetConcentrationNode(gui), w = Data()["Widgets"][m_nKey];
    BuildPanels();  // the table takes its shape
    c["Matrix"][0][0] = 0.5;
    BuildPanels();
    const std::vector<NamedNode> nodes = {{"W/Calibration", w["Calibration"]},
                                          {"W/Tab", w["Arbitrary Name..."]},
                                          {"W/Table", w[""]},
                                          {"Area", Data()["Areas"]["PLSModel"]},
                                          {"CountCols", c["CountCols"]},
                                          {"Cols/0", c["Cols"][0]},
                                          {"Cols/1", c["Cols"][1]},
                                          {"Rows/0", c["Rows"][0]},
                                          {"Rows/1", c["Rows"][1]},
                                          {"M/0/0", c["Matrix"][0][0]},
                                          {"M/0/1", c["Matrix"][0][1]},
                                          {"M/1/0", c["Matrix"][1][0]},
                                          {"M/1/1", c["Matrix"][1][1]},
                                          {"Mode", Params()["PLSMode"]}};
    const auto pls = [&](int32_t command, const char* constant) { return PlsBinding(command, constant); };
    const std::string add =
        "|cmd " + std::to_string(active) + ",0," +
        std::to_string(static_cast<int32_t>(
            GetHash("&CVQManager::Add_PLSModel,GetParam_(From.GetID()),GetParam_(0)") + static_cast<uint32_t>(m_nKey)));
    const std::string open = "1||0|0|0|0||", close = "2||0|0|0|0||";
    const std::vector<std::string> expected = {
        "7|Calibration|0x88400|1|0|0|||@W/Calibration", open, "18||0x80004|0|0|0|||@W/Calibration", close, open,
        "17||0|0|0|0|||@W/Tab", open,
        "6|Spectra|0|1|0|8064||", open,
        "13|PLSModel|0x3|0|0|0|||@Area|size 0,12", open, "22||0x80005|0|0|0|Add|Add calibration spectra" + add, close,
        "6||0|10|0|8074||", open,
        "22||0|0|0|0|CUT|Delete spectra" + pls(55, "VQI_SOLO_PLS_CALIBRATION_DELETE"), close,
        close,
        "6|Concentration|0|1|0|8082||", open,
        "6||0|1|0|8084||", open, "6||0|2|0|8086||", open, "5|Ingredients|0|0|0|0||",
        "6||0x40000001|100|0|8089|||words 1024", open, "8||0x8100001|4|0|0|||@CountCols|store|size 1,0",
        "15||0x100000|0|0|0|||@CountCols|store", close, close,
        "25||0x3|3|3|0|||@W/Table|size 0,35", open, "6||0|3|0|8097||", open, "5||0|0|0|0||",
        "8||0x8000000|8|0|0|||@Cols/0|store", "8||0x8000000|8|0|0|||@Cols/1|store",
        "8||0x8000000|8|0|0|||@Rows/0|store", "8||0x8000000|5|0|0|||@M/0/0|store", "8||0x8000000|5|0|0|||@M/0/1|store",
        "8||0x8000000|8|0|0|||@Rows/1|store", "8||0x8000000|5|0|0|||@M/1/0|store", "8||0x8000000|5|0|0|||@M/1/1|store",
        close, close,
        "6||0|10|0|8144||", open,
        "22||0|0|0|0|CUT|Delete concentrations" + pls(61, "VQI_SOLO_PLS_CALIBRATION_CONC_DELETE"),
        "22||0|0|0|0|OPEN|Open concentrations" + pls(59, "VQI_SOLO_PLS_CALIBRATION_CONC_OPEN"),
        "22||0|0|0|0|SAVE|Save concentrations" + pls(60, "VQI_SOLO_PLS_CALIBRATION_CONC_SAVE"),
        "22||0|0|0|0|COPY|Copy concentrations" + pls(62, "VQI_SOLO_PLS_CALIBRATION_CONC_COPY"),
        "22||0|0|0|0|PASTE|Paste concentrations" + pls(63, "VQI_SOLO_PLS_CALIBRATION_CONC_PASTE"),
        close, close, close,
        close,
        "32|Preprocessing|0x1|0|0|0||", "6||0|2|0|8158||", open, "5|Spectra|0|0|0|0||", "5|Concentration|0|0|0|0||",
        "9|Normalize|0|1|0|0|||@Mode|store", "9|Normalize|0|2048|0|0|||@Mode|store",
        "9|Mean center|0|2|0|0|||@Mode|store", "9|Mean center|0|4096|0|0|||@Mode|store",
        "9|Autoscale|0|4|0|0|||@Mode|store", "9|Autoscale|0|8192|0|0|||@Mode|store", close,
        "32|Cross-validation|0x1|0|0|0||", "6||0|1|0|8175||", open,
        "9|Use cross-validation|0|128|0|0|||@Mode|store", close,
        close};
    ExpectDeclared(Declared("Calibration", "Model", nodes), expected);
    EXPECT_TRUE(recorder.Balanced());

    // While a run is under way the section is greyed, its default included.
    w["Calibration"].Remove(1);
    Manager().m_bBusy = 1;
    BuildPanels();
    Manager().m_bBusy = 0;
    const auto* frame = recorder.Find(VQW_KIND_FRAME, "Calibration");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flags, 0x88500u);
    EXPECT_EQ(static_cast<int32_t>(w["Calibration"]), 0x80500);
}

// The concentration table follows the ingredient count and the calibration
// spectra: names "A".. past "Z" without a wrap, surplus names and cells
// gone, new rows named and zeroed, surplus row names kept.
TEST_F(PlsTest, TheConcentrationTableFollowsTheIngredientsAndTheSpectra) {
    const CVQVar c = GetConcentrationNode(gui);
    BuildPanels();
    EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 2);
    const auto* page = recorder.Find(VQW_KIND_GRID, "Concentration");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->flags, static_cast<uint32_t>(VQWF_DISABLED)) << "no calibration spectra";
    for (const int32_t low : {0, -4}) {
        c["CountCols"] = low;
        BuildPanels();
        EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 1) << low;
        EXPECT_EQ(c["Cols"].GetSize(), 1) << low;
    }
    c["CountCols"] = 30;
    BuildPanels();
    ASSERT_EQ(c["Cols"].GetSize(), 30);
    EXPECT_EQ(Utf8(WideText(c["Cols"][26])) + Utf8(WideText(c["Cols"][27])) + Utf8(WideText(c["Cols"][28])) +
                  Utf8(WideText(c["Cols"][29])),
              "[\\]^");

    AddPLSModelProc(nullptr, Mixtures({10, 20}), 0, gui);
    c["CountCols"] = 3;
    BuildPanels();
    ASSERT_EQ(c["Matrix"].GetSize(), 2);
    c["Matrix"][0][2] = 5.0;
    c["CountCols"] = 2;
    BuildPanels();
    EXPECT_EQ(c["Cols"].GetSize(), 2) << "the name \"C\" goes at once";
    EXPECT_EQ(c["Matrix"][0].GetSize(), 2) << "the third cell goes when the table is declared";
    c["Matrix"][1][1] = 7.5;
    AppendCalibrationData(Mixtures({30, 40, 50}), gui);
    BuildPanels();
    ASSERT_EQ(CountCalibrationSpectra(GetCalibrationList(gui), gui), 5);
    ASSERT_EQ(c["Matrix"].GetSize(), 5);
    ASSERT_EQ(c["Rows"].GetSize(), 5);
    EXPECT_EQ(Utf8(WideText(c["Rows"][2])) + Utf8(WideText(c["Rows"][4])), "35");
    EXPECT_EQ(static_cast<double>(c["Matrix"][1][1]), 7.5) << "a full row is kept";
    for (int32_t r = 2; r < 5; ++r) EXPECT_EQ(static_cast<double>(c["Matrix"][r][1]), 0.0) << r;
    DeleteCalibrationData(GetCalibrationList(gui), gui);
    AddPLSModelProc(nullptr, Mixtures({10}), 0, gui);
    BuildPanels();
    EXPECT_EQ(c["Matrix"].GetSize(), 1);
    EXPECT_EQ(c["Rows"].GetSize(), 5) << "surplus row names stay";
}

// More ingredients than the table's grid can hold (typed in, or from a
// stored or read table) are set back to the most it holds, and the user is
// told; a count within it is kept.
TEST_F(PlsTest, AnIngredientCountBeyondTheTableIsSetBackAndTold) {
    const CVQVar c = GetConcentrationNode(gui);
    auto told = [&] {
        const CVQVar list = Data()["Info"]["Temp"]["Error"];
        int32_t n = 0;
        for (int32_t i = 0; i < list.GetSize(); ++i)
            n += std::string(list[i].GetString().c_str()).find("at most 511 ingredients") != std::string::npos;
        return n;
    };
    const struct {
        int32_t count, kept, told;
    } cases[] = {{511, 511, 0}, {512, 511, 1}, {2147483647, 511, 1}};
    for (const auto& k : cases) {
        const int32_t before = told();
        c["CountCols"] = k.count;
        BuildPanels();
        EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), k.kept) << k.count;
        EXPECT_EQ(c["Cols"].GetSize(), k.kept) << k.count;
        EXPECT_EQ(told() - before, k.told) << k.count;
    }
}

// Tables read from files and the clipboard: separators by the file's type,
// empty fields skipped, a header naming the columns and labels the rows; the
// written table in single precision and back through the clipboard.
TEST_F(PlsTest, ConcentrationTablesAreReadByTheirSeparatorsAndWrittenInSinglePrecision) {
    const CVQVar c = GetConcentrationNode(gui);
    const auto load = [&](const char* name, const std::string& text) {
        const fs::path file = folder / name;
        std::ofstream(file, std::ios::binary) << text;
        Locals()["Temp"]["PLSDialog"].Remove(1);
        LoadConcentrationFile(file, gui);
    };
    c["Rows"][0] = u"1";
    load("table.csv", ",A,B\r\ns1,0.5,1.5\r\n");
    EXPECT_FALSE(Locals()["Temp"]["PLSDialog"].Exists());
    EXPECT_EQ(Utf8(WideText(c["Rows"][0])) + Utf8(WideText(c["Cols"][0])) + Utf8(WideText(c["Cols"][1])), "s1AB");
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][0]), 0.5);
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][1]), 1.5);
    EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 2);
    load("table.txt", "0,5\t2\n");
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][0]), 0.0) << "no comma in a text file's numbers";
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][1]), 2.0);
    load("table.txt", "1\t\t3\n");
    EXPECT_EQ(c["Matrix"][0].GetSize(), 2) << "the empty field is skipped";
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][1]), 3.0);
    load("table.txt", "1\t2\n3\t4\n");
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 92) << "more rows than the table";
    load("table.txt", "");
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 89) << "fewer rows than the table";
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][1]), 3.0) << "a question commits nothing";

    c["Rows"][1] = u"second";
    c["Matrix"][0][0] = 123456789.0;
    c["Matrix"][0][1] = 0.25;
    c["Matrix"][1][0] = 1.5;
    c["Matrix"][1][1] = 2.0;
    std::u16string copied = ConcentrationText(gui, u',');
    EXPECT_EQ(Utf8(copied), ",A,B\ns1,123456792.000000,0.250000\nsecond,1.500000,2.000000");
    std::replace(copied.begin(), copied.end(), u',', u'\t');
    for (int32_t r = 0; r < 2; ++r) c["Matrix"][r].Remove(1);
    Locals()["Temp"]["PLSDialog"].Remove(1);
    PasteConcentrationTable(copied, gui);
    EXPECT_FALSE(Locals()["Temp"]["PLSDialog"].Exists());
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][1]), 0.25);
    EXPECT_EQ(static_cast<double>(c["Matrix"][1][0]), 1.5);
    EXPECT_EQ(Utf8(WideText(c["Rows"][1])), "second");
    PasteConcentrationTable(u"\tA\tB\r\nx\t1\t2\r\ny\t3\r\n", gui);
    EXPECT_EQ(static_cast<int32_t>(Locals()["Temp"]["PLSDialog"]), 98) << "the last row is short";
    EXPECT_EQ(static_cast<double>(c["Matrix"][1][1]), 2.0);
}

// The table goes out with a tab between fields, to the clipboard with line
// feeds and to a file with CR LF; a cell missing from a short row is made an
// integer 0 in the table and written as 0.000000.
TEST_F(PlsTest, TheConcentrationTableIsCopiedAndSavedTabSeparatedWithItsMissingCellsAsZero) {
    const CVQVar c = GetConcentrationNode(gui);
    c["Cols"][0] = u"A";
    c["Cols"][1] = u"B";
    c["Rows"][0] = u"s1";
    c["Rows"][1] = u"s2";
    c["CountCols"] = 2;
    c["Matrix"][0][0] = 0.5;
    c["Matrix"][0][1] = 1.5;
    c["Matrix"][1][0] = 2.0;  // the row is one short
    const std::string lines[] = {"\tA\tB", "s1\t0.500000\t1.500000", "s2\t2.000000\t0.000000"};

    kestrola::ui::ensureApplication();  // the program's, whose clipboard the command uses
    ASSERT_TRUE(kestrola::ui::SetClipboardText(u"before"));
    ASSERT_EQ(OperPLS(Manager(), VQI_SOLO_PLS_CALIBRATION_CONC_COPY, 0, gui), 0);
    EXPECT_EQ(Utf8(kestrola::ui::GetClipboardText()), lines[0] + "\n" + lines[1] + "\n" + lines[2]);
    ASSERT_TRUE(c["Matrix"][1][1].Exists());
    EXPECT_EQ(c["Matrix"][1][1].GetKind() & 0xFF, VQ_INT);
    EXPECT_EQ(static_cast<int32_t>(c["Matrix"][1][1]), 0);

    const fs::path file = folder / "saved.csv";  // a tab whatever the extension
    SaveConcentrationFile(file, gui);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2]);

    // A table without rows writes nothing.
    c["Matrix"].Remove(1);
    SaveConcentrationFile(file, gui);
    EXPECT_EQ(fs::file_size(file), 0u);
}

// A clipboard without text pastes nothing: no question, the live tables
// and what an earlier read staged stay as they were.
TEST_F(PlsTest, AnEmptyClipboardPastesNothingAndAsksNothing) {
    Data()["ActDataType"]["SpIm"] = Mixtures({10, 20});
    const CVQVar c = GetConcentrationNode(gui), p = GetPredictionNode(gui), temp = Locals()["Temp"];
    c["CountCols"] = 1;
    c["Rows"][0] = u"s1";
    c["Matrix"][0][0] = 2.5;
    p["KnownMatrix"][0][0] = 7.0;
    temp["PLS.Concentration"]["Matrix"][0][0] = 4.0;
    temp["PLS.Prediction"]["KnownMatrix"][0][0] = 8.0;
    kestrola::ui::ensureApplication();  // the program's, whose clipboard the commands use
    for (const int32_t command : {VQI_SOLO_PLS_CALIBRATION_CONC_PASTE, VQI_SOLO_PLS_KNOWN_PASTE}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(kestrola::ui::SetClipboardText(u""));
        ASSERT_EQ(OperPLS(Manager(), command, 0, gui), 0);
        EXPECT_FALSE(temp["PLSDialog"].Exists());
        EXPECT_EQ(static_cast<double>(c["Matrix"][0][0]), 2.5);
        EXPECT_EQ(static_cast<int32_t>(c["CountCols"]), 1);
        EXPECT_EQ(static_cast<double>(p["KnownMatrix"][0][0]), 7.0);
        EXPECT_EQ(static_cast<double>(temp["PLS.Concentration"]["Matrix"][0][0]), 4.0);
        EXPECT_EQ(static_cast<double>(temp["PLS.Prediction"]["KnownMatrix"][0][0]), 8.0);
    }
}

// Regression: before any prediction (no rows, no columns to match) a
// pasted text that holds no table, a heading alone or blank lines, matched
// that empty shape and removed the known values loaded for the model; it
// cannot be pasted, as a table of another shape cannot.
TEST_F(PlsTest, APasteThatReadsNoTableKeepsTheKnownValues) {
    Data()["ActDataType"]["SpIm"] = Mixtures({10, 20});
    const CVQVar p = GetPredictionNode(gui), temp = Locals()["Temp"];
    p["KnownMatrix"][0][0] = 7.0;
    for (const char16_t* text : {u"\tA\tB\r\n", u"\r\n\r\n", u";"}) {
        SCOPED_TRACE(Utf8(text));
        temp["PLSDialog"].Remove(1);
        PasteKnownTable(text, gui);
        EXPECT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 98);
        EXPECT_EQ(static_cast<double>(p["KnownMatrix"][0][0]), 7.0);
    }
}

// An empty line of a table file is a row without a label or values: inside
// the table it keeps its place, at the end it adds no row, so a file that
// ends with a blank line still fits a table of its rows.
TEST_F(PlsTest, AnEmptyLineOfATableFileIsARowWithoutLabelOrValues) {
    const CVQVar c = GetConcentrationNode(gui), temp = Locals()["Temp"];
    const struct {
        const char* what;
        const char* text;
        int32_t rows;
    } cases[] = {{"blank line at the end", "\tA\ns1\t1\n\n", 1},
                 {"blank line inside", "\tA\ns1\t1\n\ns3\t3\n", 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        for (const char* name : {"Matrix", "Rows", "Cols"}) c[name].Remove(1);
        for (int32_t r = 0; r < k.rows; ++r) c["Rows"][r] = u"x";
        const fs::path file = folder / "blank.txt";
        std::ofstream(file, std::ios::binary) << k.text;
        temp["PLSDialog"].Remove(1);
        LoadConcentrationFile(file, gui);
        EXPECT_FALSE(temp["PLSDialog"].Exists()) << static_cast<int32_t>(temp["PLSDialog"]);
        EXPECT_EQ(c["Rows"].GetSize(), k.rows);
        EXPECT_EQ(Utf8(WideText(c["Rows"][0])), "s1");
        EXPECT_EQ(static_cast<double>(c["Matrix"][k.rows - 1][0]), k.rows == 3 ? 3.0 : 1.0);
    }
}

// Known concentrations: without a prediction or a model there is nothing to
// check them against; a table larger in rows and columns asks about the rows
// and its "Continue" commits at once. A number no dialog has shows nothing.
TEST_F(PlsTest, KnownTablesAskAboutTheirShapeAndAForcedCommitAsksNoMore) {
    Mixtures({10, 20});
    const CVQVar p = GetPredictionNode(gui), temp = Locals()["Temp"];
    const fs::path file = folder / "known.txt";
    std::ofstream(file, std::ios::binary) << "1\t2\t3\n4\t5\t6\n7\t8\t9\n";
    LoadKnownFile(file, gui);
    EXPECT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 108);
    Press("&CVQManager::ErrorDialogComplete,GetParam_(VQI_SOLO_PLS_DIALOG12_CONTINUE),GetParam_()");
    EXPECT_FALSE(temp["PLSDialog"].Exists());
    EXPECT_FALSE(p["KnownMatrix"].Exists()) << "its \"Continue\" only closes it";

    for (int32_t r = 0; r < 2; ++r)
        for (int32_t j = 0; j < 2; ++j) p["ApplyMatrix"][r][j] = 1.0;
    p["CountCols"] = 2;
    LoadKnownFile(file, gui);
    EXPECT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 110);
    Press("&CVQManager::ErrorDialogComplete,GetParam_(VQI_SOLO_PLS_DIALOG14_CONTINUE),GetParam_()");
    EXPECT_FALSE(temp["PLSDialog"].Exists()) << "no question about the columns";
    ASSERT_EQ(p["KnownMatrix"].GetSize(), 3);
    EXPECT_EQ(static_cast<double>(p["KnownMatrix"][2][2]), 9.0);

    temp["PLSDialog"] = 100;
    BuildPanels();
    for (const auto& w : recorder.widgets) EXPECT_NE(w.kind, VQW_KIND_DIALOG);
    EXPECT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 100) << "it stays until another request";
}

// The shape questions' answers: every "Continue" commits the staged table
// (the known table forced past its shape, whichever of the four questions
// asked), every "Cancel" only closes the question and leaves it staged.
TEST_F(PlsTest, EachShapeQuestionsContinueCommitsTheStagedTableAndCancelDoesNot) {
    const int32_t active = Mixtures({10, 20});
    Data()["ActDataType"]["SpIm"] = active;
    const CVQVar p = GetPredictionNode(gui), temp = Locals()["Temp"], live = GetConcentrationNode(gui);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t j = 0; j < 2; ++j) p["ApplyMatrix"][r][j] = 1.0;
    p["CountCols"] = 2;
    const struct {
        int32_t dialog;
        const char* constant;
        bool known, commits;
    } answers[] = {{89, "VQI_SOLO_PLS_DIALOG3_CONTINUE", false, true},
                   {89, "VQI_SOLO_PLS_DIALOG3_CANCEL", false, false},
                   {92, "VQI_SOLO_PLS_DIALOG4_CONTINUE", false, true},
                   {92, "VQI_SOLO_PLS_DIALOG4_CANCEL", false, false},
                   {110, "VQI_SOLO_PLS_DIALOG14_CONTINUE", true, true},
                   {110, "VQI_SOLO_PLS_DIALOG14_CANCEL", true, false},
                   {113, "VQI_SOLO_PLS_DIALOG15_CONTINUE", true, true},
                   {113, "VQI_SOLO_PLS_DIALOG15_CANCEL", true, false},
                   {116, "VQI_SOLO_PLS_DIALOG16_CONTINUE", true, true},
                   {116, "VQI_SOLO_PLS_DIALOG16_CANCEL", true, false},
                   {119, "VQI_SOLO_PLS_DIALOG17_CONTINUE", true, true},
                   {119, "VQI_SOLO_PLS_DIALOG17_CANCEL", true, false}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.constant);
        // Three rows of three values staged, against a 2 x 2 reference.
        const CVQVar staged = temp[a.known ? "PLS.Prediction" : "PLS.Concentration"];
        staged.Remove(1);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t j = 0; j < 3; ++j) staged[a.known ? "KnownMatrix" : "Matrix"][r][j] = 10.0 * r + j;
        staged["CountCols"] = 3;
        p["KnownMatrix"].Remove(1);
        live.Remove(1);
        temp["PLSDialog"] = a.dialog;
        const bool cancel = std::string(a.constant).find("CANCEL") != std::string::npos;
        const std::string binding = std::string("&CVQManager::ErrorDialogComplete,GetParam_(") + a.constant + ")," +
                                    (cancel ? "GetParam_(From.GetID())" : "GetParam_()");
        ASSERT_EQ(Press(binding.c_str()), 0);
        EXPECT_FALSE(temp["PLSDialog"].Exists()) << "no further question";
        const CVQVar target = a.known ? p["KnownMatrix"] : live["Matrix"];
        EXPECT_EQ(target.GetSize(), a.commits ? 3 : 0);
        if (a.commits) {
            EXPECT_EQ(static_cast<double>(target[2][1]), 21.0);
        }
        EXPECT_TRUE(staged.Exists()) << "the staged table stays";
    }
}

// Restoring the calibration set from a model: its table replaces the live
// one, a part the model lacks leaves that part present and empty, the
// documents already listed stay (the callers delete them), and the model's
// stamps follow the restored table.
// Whether some area lists the document.
bool ShownInAnArea(const CVQVar& data, int32_t id) {
    const CVQVar areas = data["Areas"];
    for (int32_t a = 0; a < areas.GetSize(); ++a)
        for (int32_t i = 0; i < areas[a]["Datas"].GetSize(); ++i)
            if (static_cast<int32_t>(areas[a]["Datas"][i]["ID"]) == id) return true;
    return false;
}

// "Add" copies the whole document (values and sub-tree) into one of the
// module's own, without a file of its own, and shows it; the user's data
// stay as they were, also when the copy is written later.
TEST_F(PlsTest, ACalibrationCopyIsTheWholeDocumentWithoutItsFileAndIsShown) {
    const int32_t source = Mixtures({10, 20});
    Doc(source)["File"] = u"/data/mixtures.ngs";
    Doc(source)["Info"]["Laser"] = 632.8;
    const std::vector<float> values = Read(Doc(source)["Matrix"]["Axis"][0]["Values"]);
    EXPECT_EQ(Manager().Add_PLSModel(source, 0, gui), 0);
    const CVQVar list = GetCalibrationList(gui);
    ASSERT_EQ(list.GetSize(), 1);
    const int32_t copy = list[0];
    ASSERT_NE(copy, source);
    const CVQVar c = Doc(copy);
    EXPECT_EQ(c.GetID(), copy);
    EXPECT_EQ(Read(c["Matrix"]["Axis"][0]["Values"]), values);
    EXPECT_EQ(Read(c["Matrix"]["Axis"][2]["Values"]).size(), 2u);
    EXPECT_DOUBLE_EQ(static_cast<double>(c["Info"]["Laser"]), 632.8);
    EXPECT_FALSE(c["File"].Exists());
    EXPECT_EQ(NarrowText(c["Type"]), "PLSModel");
    EXPECT_EQ(Utf8(WideText(c["Title"])), "A");
    EXPECT_TRUE(ShownInAnArea(Data(), copy));
    Write(c["Matrix"]["Axis"][0]["Values"], std::vector<float>(values.size(), 0.0f));
    EXPECT_EQ(Read(Doc(source)["Matrix"]["Axis"][0]["Values"]), values);
    EXPECT_EQ(NarrowText(Doc(source)["Type"]), "SpIm");
    EXPECT_EQ(Utf8(WideText(Doc(source)["File"])), "/data/mixtures.ngs");
    EXPECT_EQ(Utf8(WideText(Doc(source)["Title"])), "Map");
}

// The data a question's button carries may be gone by the time it is
// answered: an add, an append or an overwrite from data that are not there
// copies nothing, and the overwrite keeps the calibration set it had.
TEST_F(PlsTest, CalibrationDataFromADocumentThatIsGoneAreNotAddedAndKeepTheSet) {
    const int32_t first = Mixtures({10, 20});
    AddCalibrationData(gui, first);
    const CVQVar list = GetCalibrationList(gui);
    ASSERT_EQ(list.GetSize(), 1);
    const int32_t kept = list[0];
    const int32_t gone = Mixtures({30});
    Doc(gone).Remove(1);
    ASSERT_FALSE(Doc(gone).Exists());
    const int32_t documents = Data()["Datas"].GetSize();
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"overwrite", [&] { OverwriteCalibrationData(gone, gui); }},
        {"add", [&] { AddCalibrationData(gui, gone); }},
        {"append", [&] { AppendCalibrationData(gone, gui); }},
        {"first position", [&] { OverwriteCalibrationData(0, gui); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        ASSERT_EQ(list.GetSize(), 1);
        EXPECT_EQ(static_cast<int32_t>(list[0]), kept);
        EXPECT_TRUE(Doc(kept).Exists());
        EXPECT_EQ(Data()["Datas"].GetSize(), documents);
    }
}

// "Delete spectra" removes every listed copy and then the list; the user's
// data stay. An empty list is left as it is.
TEST_F(PlsTest, DeletingTheCalibrationSetRemovesItsCopiesThenTheList) {
    const int32_t first = Mixtures({10, 20}), second = Mixtures({30});
    AddCalibrationData(gui, first);
    AppendCalibrationData(second, gui);
    const CVQVar list = GetCalibrationList(gui);
    ASSERT_EQ(list.GetSize(), 2);
    const int32_t a = list[0], b = list[1];
    ASSERT_TRUE(Doc(a).Exists() && Doc(b).Exists());
    Pls("VQI_SOLO_PLS_CALIBRATION_DELETE");
    EXPECT_FALSE(Doc(a).Exists());
    EXPECT_FALSE(Doc(b).Exists());
    EXPECT_FALSE(list.Exists());
    EXPECT_TRUE(Doc(first).Exists() && Doc(second).Exists());
    EXPECT_EQ(CountCalibrationSpectra(list, gui), 0);

    // An entry that names no document is passed over.
    list[0] = a;
    list[0].Remove(1);
    ASSERT_TRUE(list.Exists());
    ASSERT_EQ(list.GetSize(), 0);
    DeleteCalibrationData(list, gui);
    EXPECT_TRUE(list.Exists()) << "an empty list stays";
    list[0] = 0x0ABCDEF1;
    AppendCalibrationData(second, gui);
    ASSERT_EQ(list.GetSize(), 2);
    const int32_t added = list[1];
    DeleteCalibrationData(list, gui);
    EXPECT_FALSE(Doc(added).Exists());
    EXPECT_FALSE(list.Exists());
    EXPECT_TRUE(Doc(second).Exists());

    // Entries that name no document (a text, a 0, a small number) remove
    // nothing: read as places, they would name the user's own documents.
    AppendCalibrationData(second, gui);
    const int32_t copy = list[0];
    list[1] = "";
    list[2] = 0;
    list[3] = 1;
    const int32_t documents = Data()["Datas"].GetSize();
    DeleteCalibrationData(list, gui);
    EXPECT_FALSE(Doc(copy).Exists());
    EXPECT_FALSE(list.Exists());
    EXPECT_EQ(Data()["Datas"].GetSize(), documents - 1);
    EXPECT_TRUE(Doc(first).Exists() && Doc(second).Exists());
}

// A model keeps whole copies of the calibration documents (the earlier
// ones replaced) and the list's stamp; a restore makes new lettered
// documents from them with the same values.
TEST_F(PlsTest, TheModelKeepsWholeCopiesOfTheCalibrationDocumentsAndARestoreRebuildsThem) {
    AddCalibrationData(gui, Mixtures({10, 20}));
    AppendCalibrationData(Mixtures({30}), gui);
    const CVQVar list = GetCalibrationList(gui), model = Model();
    for (int32_t i = 0; i < 3; ++i) model["Models"][i]["Title"] = u"old";
    StoreCalibrationInModel(gui);
    ASSERT_EQ(model["Models"].GetSize(), 2);
    EXPECT_EQ(static_cast<int32_t>(model["Models.Dirty"]), list.GetStamp());
    std::vector<std::vector<float>> kept;
    for (int32_t i = 0; i < 2; ++i) {
        const CVQVar doc = Doc(list[i]);
        kept.push_back(Read(doc["Matrix"]["Axis"][0]["Values"]));
        EXPECT_EQ(Read(model["Models"][i]["Matrix"]["Axis"][0]["Values"]), kept.back()) << i;
        EXPECT_EQ(Utf8(WideText(model["Models"][i]["Title"])), Utf8(WideText(doc["Title"]))) << i;
    }
    DeleteCalibrationData(list, gui);
    RestoreCalibrationFromModel(gui);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(CountCalibrationSpectra(list, gui), 3);
    for (int32_t i = 0; i < 2; ++i) {
        const CVQVar doc = Doc(list[i]);
        EXPECT_EQ(Read(doc["Matrix"]["Axis"][0]["Values"]), kept[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(Utf8(WideText(doc["Title"])), i == 0 ? "A" : "B");
        EXPECT_EQ(NarrowText(doc["Type"]), "PLSModel");
        EXPECT_TRUE(ShownInAnArea(Data(), list[i])) << i;
    }
    EXPECT_EQ(static_cast<int32_t>(model["Models.Dirty"]), list.GetStamp());
}

// A model keeps copies of the listed documents only: an entry that names no
// document (a 0, a small number, a text) read as a place would copy one of
// the user's own documents into the model, and a restore would then make a
// calibration document of it.
TEST_F(PlsTest, TheModelKeepsNoCopyForAnEntryThatNamesNoDocument) {
    AddCalibrationData(gui, Mixtures({10, 20}));
    const CVQVar list = GetCalibrationList(gui), model = Model();
    const int32_t copy = list[0];
    const std::vector<float> values = Read(Doc(copy)["Matrix"]["Axis"][0]["Values"]);
    list[1] = 0;
    list[2] = 1;
    list[3] = "";
    list[4] = 0x0ABCDEF1;
    StoreCalibrationInModel(gui);
    ASSERT_EQ(model["Models"].GetSize(), 1);
    EXPECT_EQ(NarrowText(model["Models"][0]["Type"]), "PLSModel");
    EXPECT_EQ(Read(model["Models"][0]["Matrix"]["Axis"][0]["Values"]), values);
    DeleteCalibrationData(list, gui);
    RestoreCalibrationFromModel(gui);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(Utf8(WideText(Doc(list[0])["Title"])), "A");
    EXPECT_EQ(Read(Doc(list[0])["Matrix"]["Axis"][0]["Values"]), values);
}

TEST_F(PlsTest, ARestoreCopiesTheModelsTableAndAddsItsDocumentsAfterTheListedOnes) {
    AddPLSModelProc(&Manager(), Mixtures({10, 20}), 0, gui);
    const CVQVar c = GetConcentrationNode(gui), model = Model();
    model["model_pls"] = u"<o></o>";
    StoreCalibrationInModel(gui);
    model["Cols"][0] = u"X";
    model["CountCols"] = 1;
    model["Matrix"][0][0] = 4.0;
    c["Rows"][0] = u"kept?";
    RestoreCalibrationFromModel(gui);
    EXPECT_TRUE(c["Rows"].Exists());
    EXPECT_EQ(c["Rows"].GetSize(), 0) << "the model has no row names";
    EXPECT_EQ(Utf8(WideText(c["Cols"][0])), "X");
    EXPECT_EQ(static_cast<double>(c["Matrix"][0][0]), 4.0);
    const CVQVar list = GetCalibrationList(gui);
    ASSERT_EQ(list.GetSize(), 2) << "the listed document stays, the model's copy follows";
    EXPECT_EQ(Utf8(WideText(Doc(list[1])["Title"])), "B");
    EXPECT_EQ(std::string(Doc(list[1])["Type"].GetString().c_str()), "PLSModel");
    EXPECT_EQ(static_cast<int32_t>(model["Cols.Dirty"]), c["Cols"].GetStamp());
    EXPECT_EQ(static_cast<int32_t>(model["Models.Dirty"]), list.GetStamp());
}

// A second "Add" asks to overwrite or append: the dialog declares its caption,
// its question and two buttons that carry the active data's ID, taken when
// it was declared, to the follow-up; its title command only closes it.
TEST_F(PlsTest, TheAddQuestionsButtonsCarryTheActiveDataToTheirFollowUp) {
    const int32_t first = Mixtures({10, 20});
    AddPLSModelProc(&Manager(), first, 0, gui);
    const int32_t second = Mixtures({30});
    AddPLSModelProc(&Manager(), second, 0, gui);
    const CVQVar temp = Locals()["Temp"], list = GetCalibrationList(gui);
    ASSERT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 81);
    BuildPanels();
    size_t at = recorder.widgets.size();
    for (size_t i = 0; i < recorder.widgets.size(); ++i)
        if (recorder.widgets[i].kind == VQW_KIND_DIALOG) at = i;
    ASSERT_LT(at, recorder.widgets.size());
    EXPECT_EQ(recorder.widgets[at].text, "Add calibration data");
    EXPECT_EQ(recorder.widgets[at].flags, 0x1000u);
    EXPECT_EQ(std::string(Locals()["Caption"].GetString().c_str()), "Add calibration data");
    const auto* question =
        recorder.Find(VQW_KIND_LABEL, "Calibration data already exist. Do you want to overwrite or append?", at);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->flags, 0x200000u);
    struct Bound {
        const char* constant;
        const char* second;
        int32_t command, p2;
    };
    for (const Bound b : {Bound{"VQI_SOLO_PLS_DIALOG1_CANCEL", "GetParam_()", 82, 0},
                          Bound{"VQI_SOLO_PLS_DIALOG1_APPEND", "GetParam_(From.GetID())", 83, second},
                          Bound{"VQI_SOLO_PLS_DIALOG1_OVERWRITE", "GetParam_(From.GetID())", 84, second}}) {
        const std::string text =
            std::string("&CVQManager::ErrorDialogComplete,GetParam_(") + b.constant + ")," + b.second;
        const int32_t key = static_cast<int32_t>(GetHash(text.c_str()) + static_cast<uint32_t>(m_nKey));
        const PanelRecorder::Widget* found = recorder.BoundTo(key);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(found->p1, b.command) << text;
        EXPECT_EQ(found->p2, b.p2) << text;
        EXPECT_EQ(found->kind, b.command == 82 ? VQW_KIND_DIALOG : VQW_KIND_BUTTON) << text;
        EXPECT_EQ(found->flags, b.command == 82 ? 0x1000u : 0x200000u) << text;
    }
    const auto run = [&](int32_t command) {
        const auto widgets = recorder.widgets;  // a command may build the panels again
        for (const auto& w : widgets)
            if (w.bound && w.p1 == command && w.method) w.method(w.object, w.p1, w.p2, gui);
    };
    run(82);
    EXPECT_FALSE(temp["PLSDialog"].Exists());
    EXPECT_EQ(list.GetSize(), 1) << "the title command only closes it";
    temp["PLSDialog"] = 81;
    BuildPanels();
    Data()["ActDataType"]["SpIm"] = first;  // the ID was taken when the dialog was declared
    run(83);
    EXPECT_FALSE(temp["PLSDialog"].Exists());
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_EQ(CountCalibrationSpectra(list, gui), 3) << "the appended copy is of the data asked about";
}

// Each answer of the two calibration questions closes the dialog and does
// what its button says, with the data asked about; the answers of the model
// questions that only decline change nothing and ask nothing more.
TEST_F(PlsTest, EachCalibrationAnswerDoesWhatItsButtonSaysAndTheDeclinesOnlyClose) {
    const int32_t first = Mixtures({10, 20});
    const int32_t second = Mixtures({30});
    const CVQVar temp = Locals()["Temp"];
    const struct {
        int32_t dialog;
        const char* constant;
        const char* second;
        int32_t spectra;  // in the calibration set afterwards
    } answers[] = {{81, "VQI_SOLO_PLS_DIALOG1_APPEND", "GetParam_(From.GetID())", 3},
                   {81, "VQI_SOLO_PLS_DIALOG1_OVERWRITE", "GetParam_(From.GetID())", 1},
                   {81, "VQI_SOLO_PLS_DIALOG1_CANCEL", "GetParam_()", 2},
                   {85, "VQI_SOLO_PLS_DIALOG2_OVERWRITE", "GetParam_(From.GetID())", 1},
                   {85, "VQI_SOLO_PLS_DIALOG2_ABORT", "GetParam_()", 2},
                   {85, "VQI_SOLO_PLS_DIALOG2_CANCEL", "GetParam_()", 2},
                   {78, "VQI_SOLO_PLS_DIALOG_ERROR_SOLO_OK", "GetParam_(0)", 2},
                   {95, "VQI_SOLO_PLS_DIALOG5_CANCEL", "GetParam_(From.GetID())", 2},
                   {98, "VQI_SOLO_PLS_DIALOG6_OK", "GetParam_()", 2},
                   {102, "VQI_SOLO_PLS_DIALOG8_NO", "GetParam_()", 2},
                   {105, "VQI_SOLO_PLS_DIALOG11_CANCEL", "GetParam_()", 2}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.constant);
        DeleteCalibrationData(GetCalibrationList(gui), gui);
        AddCalibrationData(gui, first);
        ASSERT_EQ(CountCalibrationSpectra(GetCalibrationList(gui), gui), 2);
        Data()["ActDataType"]["SpIm"] = second;
        temp["PLSDialog"] = a.dialog;
        const std::string binding =
            std::string("&CVQManager::ErrorDialogComplete,GetParam_(") + a.constant + ")," + a.second;
        ASSERT_EQ(Press(binding.c_str()), 0);
        EXPECT_FALSE(temp["PLSDialog"].Exists()) << static_cast<int32_t>(temp["PLSDialog"]);
        EXPECT_EQ(CountCalibrationSpectra(GetCalibrationList(gui), gui), a.spectra);
        EXPECT_FALSE(Model()["model_pls"].Exists());
    }
}

// The prediction belongs to the active spectral data's ID, whether or not
// that document exists; without active data the path stores nothing and
// reads 0. Removing the model takes its whole branch, and without one
// changes nothing.
// The prediction's tip shows at the top of the panel's body on each pass
// while both the values' stamp and the last history value differ from those
// kept with the prediction; one mark alone, or no marks kept, shows none.
TEST_F(PlsTest, TheTargetChangedTipShowsOnlyWhileBothMarksDiffer) {
    struct Tip {
        int32_t style, second;
    };
    std::vector<Tip> tips;
    auto& calls = world->Root().Calls();
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, [&](VQGeneralCall& c, int32_t& r) {
        if (c.p1 && std::string(static_cast<const char*>(c.p1)) == "Target changed - re-apply model")
            tips.push_back({c.i1, c.i2});
        r = 0;
        return true;
    });
    const int32_t id = NewImage(std::vector<float>(2 * 4, 1.0f), 4, {2});
    Doc(id)["Tables"]["History"][0]["Value"] = 10;
    const CVQVar p = GetPredictionNode(gui);
    const struct {
        const char* what;
        bool marks, stampKept, historyKept;
        size_t tips;
    } cases[] = {
        {"nothing changed", true, true, true, 0},
        {"only the values changed", true, false, true, 0},
        {"only the history changed", true, true, false, 0},
        {"both changed", true, false, false, 1},
        {"no marks kept", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p["PLSDirty"].Remove(1);
        p["PLSDirtyTime"].Remove(1);
        if (c.marks) {
            const int32_t stamp = Doc(id)["Matrix"].GetStamp();
            p["PLSDirty"] = c.stampKept ? stamp : stamp + 1;
            p["PLSDirtyTime"] = c.historyKept ? 10 : 9;
        }
        tips.clear();
        BuildPanels();
        ASSERT_EQ(tips.size(), c.tips);
        for (const Tip& t : tips) {
            EXPECT_EQ(t.style, 5);
            EXPECT_EQ(t.second, 0);
        }
    }
    calls.Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
}

// With validation on and no prediction yet, the known table takes the
// model's columns and row names and as many rows as the calibration table,
// its cells made integer 0. The RMSEP gives one row for a single value and
// one per element of a list, the label on the first. "Save log file" is
// declared only while the modules' bit of value 2 is set.
TEST_F(PlsTest, ThePredictionSectionWithValidationAndTheLogSwitch) {
    const int32_t calibration = Mixtures({10, 20, 30});
    ASSERT_EQ(AddPLSModelProc(&Manager(), calibration, 0, gui), 0);
    NewImage(std::vector<float>(2 * 4, 1.0f), 4, {2});
    const CVQVar p = GetPredictionNode(gui);
    p["Use validation data"] = 0x200;
    const CVQVar m = Model();
    m["CountCols"] = 2;
    m["Cols"][0] = u"Ethanol";
    m["Cols"][1] = u"Water";
    for (int32_t r = 0; r < 3; ++r) m["Rows"][r] = r == 0 ? u"s1" : r == 1 ? u"s2" : u"s3";
    BuildPanels();
    const auto& w = recorder.widgets;
    const auto* page = recorder.Find(VQW_KIND_GRID, "Known concentration");
    ASSERT_NE(page, nullptr);
    size_t at = static_cast<size_t>(page - w.data());
    while (at < w.size() && !(w[at].kind == VQW_KIND_GRID && w[at].a == 3)) ++at;
    ASSERT_LT(at + 13, w.size());
    std::vector<std::string> texts;
    int32_t cells = 0;
    CVQVar probe = Data()["probe"];
    probe = 0;
    for (size_t i = at + 1; i < w.size() && w[i].kind != VQW_KIND_CLOSE_GROUP; ++i) {
        if (w[i].kind == VQW_KIND_LABEL) texts.push_back(w[i].text);
        if (w[i].kind != VQW_KIND_EDIT) continue;
        ++cells;
        EXPECT_EQ(w[i].node.GetKind() & VQ_KIND_MASK, probe.GetKind() & VQ_KIND_MASK);
        EXPECT_EQ(static_cast<int32_t>(w[i].node), 0);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"", "Ethanol", "Water", "s1", "s2", "s3"}));
    EXPECT_EQ(cells, 6);
    EXPECT_TRUE(p["KnownMatrix"][2][1].Exists());

    const CVQVar rmsep = p["Statistics"]["rmsep"];
    const struct {
        const char* what;
        std::vector<double> values;  // empty: a single 0.25, unless missing
        size_t rows;
        bool missing;
    } statistics[] = {{"a single value", {}, 1, false},
                      {"a list of three", {0.5, 1.5, 2.5}, 3, false},
                      {"none", {}, 1, true}};
    for (const auto& c : statistics) {
        SCOPED_TRACE(c.what);
        rmsep.Remove(1);
        if (c.values.empty() && !c.missing) rmsep = 0.25;
        for (size_t i = 0; i < c.values.size(); ++i) rmsep[static_cast<int32_t>(i)] = c.values[i];
        BuildPanels();
        // The prediction's "Model:" row is the panel's last.
        size_t model = w.size();
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i].kind == VQW_KIND_LABEL && w[i].text == "Model:") model = i;
        ASSERT_LT(model, w.size());
        size_t rows = 0, labelled = 0;
        for (size_t i = model + 3; i + 2 < w.size() && w[i].kind == VQW_KIND_LABEL; i += 3) {
            ++rows;
            labelled += w[i].text == "RMSEP:";
            EXPECT_EQ(w[i].text, rows == 1 ? "RMSEP:" : "");
            EXPECT_EQ(w[i + 2].text.empty(), c.missing);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(labelled, 1u);
    }

    for (const int32_t modules : {0, 2, 1}) {
        SCOPED_TRACE(modules);
        Data()["Info"]["Modules"] = modules;
        BuildPanels();
        const auto* log = recorder.Find(VQW_KIND_CHECK, "Save log file");
        ASSERT_EQ(log != nullptr, modules == 2);
        if (log) {
            EXPECT_EQ(log->a, 1);
            EXPECT_TRUE(log->hasNode);
        }
    }
}

TEST_F(PlsTest, ThePredictionFollowsTheActiveDataAndTheModelIsRemovedWhole) {
    const CVQVar datas = Data()["Datas"];
    const int32_t before = datas.GetSize();
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing);
        if (missing) Data()["ActDataType"]["SpIm"].Remove(1);
        else Data()["ActDataType"]["SpIm"] = -1;
        const CVQVar p = GetPredictionNode(gui);
        p["CountCols"] = 3;
        EXPECT_EQ(static_cast<int32_t>(p["CountCols"]), 0);
        EXPECT_EQ(datas.GetSize(), before);
    }
    // By the ID, never by position: a second document is not the first's.
    const int32_t id = NewImage(std::vector<float>(8, 1.0f), 4, {2});
    Data()["ActDataType"]["SpIm"] = id;
    GetPredictionNode(gui)["CountCols"] = 3;
    EXPECT_EQ(static_cast<int32_t>(datas[id]["PLS.Prediction"]["CountCols"]), 3);
    Data()["ActDataType"]["SpIm"] = id + 1;  // no such document
    EXPECT_EQ(static_cast<int32_t>(GetPredictionNode(gui)["CountCols"]), 0);
    GetPredictionNode(gui)["CountCols"] = 4;
    EXPECT_EQ(static_cast<int32_t>(datas[id]["PLS.Prediction"]["CountCols"]), 3);

    const CVQVar locals = Data()["Locals"][m_nKey];
    locals["Keep"] = 1;
    const int32_t entries = locals.GetSize();
    EXPECT_EQ(DeleteModel(gui), 0);
    EXPECT_EQ(locals.GetSize(), entries);
    Model()["Info"]["Comps"] = 2;
    Model()["Y"][0] = 1.5;
    EXPECT_EQ(DeleteModel(gui), 0);
    EXPECT_FALSE(Model().Exists());
    EXPECT_EQ(locals.GetSize(), entries);
    EXPECT_EQ(static_cast<int32_t>(locals["Keep"]), 1);
}

// Every dialog as a GUI pass declares it: the window with its caption and
// close command, the message grid (one column) and the button grid (ten
// columns) under the module key plus the dialog's two identities, the
// messages, and the buttons between two empty spacers, each bound with its
// command text and, where the button carries it, the active data's ID.
TEST_F(PlsTest, EachDialogDeclaresItsWindowMessagesButtonsAndIdentities) {
    using Widget = kestrola::testing::RecordingWidger::Widget;
    enum Second { kNone, kDataId, kZero };
    struct Button {
        const char* caption;
        uint32_t flags;
        int32_t command;
        const char* constant;
        Second second;
    };
    struct Line {
        const char* text;
        uint32_t flags;
    };
    struct Dialog {
        int32_t number;
        const char* caption;
        std::vector<Line> lines;
        std::vector<Button> buttons;
        int32_t close;
        const char* closeConstant;
        int32_t keys[2];
    };
    const char* calibrationShape =
        "The concentration data does not match the calibration data. There are too many or too few rows and columns.";
    const char* knownShape =
        "The concentration data does not match the known concentration data. There are too many or too few rows "
        "and columns.";
    const char* forced = "Extra data will be truncated, and missing data will be set to zero.";
    const Dialog dialogs[] = {
        {78, "ERROR SOLO SERVER", {{"engine says no", 0x200000}},
         {{"OK", 0x200000, 80, "VQI_SOLO_PLS_DIALOG_ERROR_SOLO_OK", kZero}}, 80,
         "VQI_SOLO_PLS_DIALOG_ERROR_SOLO_OK", {6959, 6962}},
        {81, "Add calibration data", {{"Calibration data already exist. Do you want to overwrite or append?", 0x200000}},
         {{"Append", 0x200000, 83, "VQI_SOLO_PLS_DIALOG1_APPEND", kDataId},
          {"Overwrite", 0x200000, 84, "VQI_SOLO_PLS_DIALOG1_OVERWRITE", kDataId}},
         82, "VQI_SOLO_PLS_DIALOG1_CANCEL", {6977, 6980}},
        {85, "Add calibration data", {{"The data are not compatible, and cannot be combined", 0x200000}},
         {{"Abort", 0x200000, 87, "VQI_SOLO_PLS_DIALOG2_ABORT", kNone},
          {"Overwrite", 0x200000, 88, "VQI_SOLO_PLS_DIALOG2_OVERWRITE", kDataId}},
         86, "VQI_SOLO_PLS_DIALOG2_CANCEL", {6996, 6999}},
        {89, "Loading concentration data",
         {{"The concentration data do not match the calibration data - there are too few concentration data.", 0x600000},
          {"The missing values will be set to zero", 0x600000}},
         {{"Continue", 0x600000, 91, "VQI_SOLO_PLS_DIALOG3_CONTINUE", kNone},
          {"Cancel", 0x600000, 90, "VQI_SOLO_PLS_DIALOG3_CANCEL", kDataId}},
         90, "VQI_SOLO_PLS_DIALOG3_CANCEL", {7015, 7019}},
        {92, "Loading concentration data",
         {{"The concentration data do not match the calibration data - there are too many concentration data.", 0x200000},
          {"The excess data will be truncated", 0x600000}},
         {{"Continue", 0x600000, 94, "VQI_SOLO_PLS_DIALOG4_CONTINUE", kNone},
          {"Cancel", 0x600000, 93, "VQI_SOLO_PLS_DIALOG4_CANCEL", kDataId}},
         93, "VQI_SOLO_PLS_DIALOG4_CANCEL", {7035, 7039}},
        {95, "PLS Model", {{"A PLS model already exists and will be overwritten.", 0x200000}},
         {{"Continue", 0x600030, 97, "VQI_SOLO_PLS_DIALOG5_CONTINUE", kNone},
          {"Cancel", 0x600030, 96, "VQI_SOLO_PLS_DIALOG5_CANCEL", kDataId}},
         96, "VQI_SOLO_PLS_DIALOG5_CANCEL", {7055, 7058}},
        {98, "PLS Model",
         {{"Number of columns and rows do not match. Data cannot be pasted.\nPlease check number of ingredients and "
           "concentrations.",
           0x200000}},
         {{"OK", 0x600030, 99, "VQI_SOLO_PLS_DIALOG6_OK", kNone}}, 99, "VQI_SOLO_PLS_DIALOG6_OK", {7074, 7078}},
        {102, "PLS Model", {{"A model already exists.  Do you want to replace the current model?", 0x200000}},
         {{"Yes", 0x600030, 103, "VQI_SOLO_PLS_DIALOG8_YES", kNone},
          {"No", 0x600030, 104, "VQI_SOLO_PLS_DIALOG8_NO", kNone}},
         104, "VQI_SOLO_PLS_DIALOG8_NO", {7093, 7096}},
        {105, "PLS Model", {{"The existing data will be overwritten with model spectra and concentrations.", 0x200000}},
         {{"Continue", 0x600030, 106, "VQI_SOLO_PLS_DIALOG11_CONTINUE", kNone},
          {"Cancel", 0x600030, 107, "VQI_SOLO_PLS_DIALOG11_CANCEL", kNone}},
         107, "VQI_SOLO_PLS_DIALOG11_CANCEL", {7112, 7115}},
        {108, "PLS Model",
         {{"You have not model or prediction data. Plese create or load model before set known concentration",
           0x200000}},
         {{"Continue", 0x600030, 109, "VQI_SOLO_PLS_DIALOG12_CONTINUE", kNone}}, 109,
         "VQI_SOLO_PLS_DIALOG12_CONTINUE", {7131, 7134}},
        {110, "Loading concentration data", {{calibrationShape, 0x600000}, {forced, 0x600000}},
         {{"Continue", 0x600000, 112, "VQI_SOLO_PLS_DIALOG14_CONTINUE", kNone},
          {"Cancel", 0x600000, 111, "VQI_SOLO_PLS_DIALOG14_CANCEL", kDataId}},
         111, "VQI_SOLO_PLS_DIALOG14_CANCEL", {7149, 7155}},
        {113, "Loading known concentration data", {{calibrationShape, 0x600000}, {forced, 0x600000}},
         {{"Continue", 0x600000, 115, "VQI_SOLO_PLS_DIALOG15_CONTINUE", kNone},
          {"Cancel", 0x600000, 114, "VQI_SOLO_PLS_DIALOG15_CANCEL", kDataId}},
         114, "VQI_SOLO_PLS_DIALOG15_CANCEL", {7171, 7177}},
        {116, "Loading concentration data", {{knownShape, 0x600000}, {forced, 0x600000}},
         {{"Continue", 0x600000, 118, "VQI_SOLO_PLS_DIALOG16_CONTINUE", kNone},
          {"Cancel", 0x600000, 117, "VQI_SOLO_PLS_DIALOG16_CANCEL", kDataId}},
         117, "VQI_SOLO_PLS_DIALOG16_CANCEL", {7193, 7199}},
        {119, "Loading known concentration data", {{knownShape, 0x600000}, {forced, 0x600000}},
         {{"Continue", 0x600000, 121, "VQI_SOLO_PLS_DIALOG17_CONTINUE", kNone},
          {"Cancel", 0x600000, 120, "VQI_SOLO_PLS_DIALOG17_CANCEL", kDataId}},
         120, "VQI_SOLO_PLS_DIALOG17_CANCEL", {7215, 7221}},
    };
    const int32_t active = Mixtures({10, 20});
    Data()["ActDataType"]["SpIm"] = active;
    const CVQVar temp = Locals()["Temp"];
    temp["SoloError"] = "engine says no";
    const auto shown = [](const Widget& w) {
        char text[96];
        std::snprintf(text, sizeof text, "|%#x|a=%d|id=%lld", w.flags, w.a, static_cast<long long>(w.layout));
        std::string row = std::to_string(w.kind) + "|" + w.text + text;
        if (w.bound) row += "|cmd " + std::to_string(w.p1) + "," + std::to_string(w.p2) + "," + std::to_string(w.key);
        return row;
    };
    const auto widget = [](int32_t kind, const char* text, uint32_t flags) {
        Widget w;
        w.kind = kind;
        w.text = text;
        w.flags = flags;
        return w;
    };
    const auto bound = [&](Widget w, int32_t command, int32_t p2, const char* constant, Second second) {
        const char* param = second == kDataId ? "GetParam_(From.GetID())" : second == kZero ? "GetParam_(0)" : "GetParam_()";
        const std::string binding = std::string("&CVQManager::ErrorDialogComplete,GetParam_(") + constant + ")," + param;
        w.bound = true;
        w.p1 = command;
        w.p2 = p2;
        w.key = static_cast<int32_t>(GetHash(binding.c_str()) + static_cast<uint32_t>(m_nKey));
        return w;
    };
    const auto grid = [&](int32_t columns, int32_t identity) {
        Widget w = widget(VQW_KIND_GRID, "", 0x100000);
        w.a = columns;
        w.layout = static_cast<int32_t>(static_cast<uint32_t>(m_nKey) + static_cast<uint32_t>(identity));
        return w;
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.number);
        temp["PLSDialog"] = d.number;
        BuildPanels();
        const auto windows = recorder.Of(VQW_KIND_DIALOG);
        ASSERT_EQ(windows.size(), 1u);
        std::vector<std::string> declared;
        for (auto w = recorder.widgets.begin() + (windows[0] - recorder.widgets.data()); w != recorder.widgets.end(); ++w)
            declared.push_back(shown(*w));
        std::vector<Widget> expected = {bound(widget(VQW_KIND_DIALOG, d.caption, 0x1000), d.close, 0, d.closeConstant, kNone),
                                        widget(VQW_KIND_OPEN_GROUP, "", 0), grid(1, d.keys[0]),
                                        widget(VQW_KIND_OPEN_GROUP, "", 0)};
        for (const Line& line : d.lines) expected.push_back(widget(VQW_KIND_LABEL, line.text, line.flags));
        expected.push_back(grid(10, d.keys[1]));
        expected.push_back(widget(VQW_KIND_OPEN_GROUP, "", 0));
        expected.push_back(widget(VQW_KIND_LABEL, "", 1));
        for (const Button& b : d.buttons)
            expected.push_back(bound(widget(VQW_KIND_BUTTON, b.caption, b.flags), b.command,
                                     b.second == kDataId ? active : 0, b.constant, b.second));
        expected.push_back(widget(VQW_KIND_LABEL, "", 1));
        for (int32_t i = 0; i < 3; ++i) expected.push_back(widget(VQW_KIND_CLOSE_GROUP, "", 0));
        std::vector<std::string> wanted;
        for (const Widget& w : expected) wanted.push_back(shown(w));
        EXPECT_EQ(declared, wanted);
        EXPECT_EQ(std::string(Locals()["Caption"].GetString().c_str()), d.caption);
    }
}

// The model's state names the first part of the calibration set changed
// since the model recorded it, in the order rows, columns, table, data.
TEST_F(PlsTest, TheModelStateNamesTheFirstChangedPartOfTheCalibrationSet) {
    const CVQVar model = GetModelNode(gui), calibration = GetConcentrationNode(gui);
    const char* parts[4] = {"Rows", "Cols", "Matrix", "Models"};
    const auto record = [&] {
        for (const char* part : parts) {
            model[part] = 1;
            model[(std::string(part) + ".Dirty").c_str()] = calibration[part].GetStamp();
        }
    };
    calibration["Rows"][0] = u"a";
    calibration["Cols"][0] = u"c";
    calibration["Matrix"][0][0] = 1.0;
    calibration["Models"][0] = 4097;
    record();
    EXPECT_EQ(CheckPLSModelState(gui), 0);
    const struct {
        const char* changed;
        int32_t state;
    } cases[] = {{"Models", 4}, {"Matrix", 3}, {"Cols", 2}, {"Rows", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        calibration[c.changed][1] = 2;  // each change also leaves the later ones in place
        EXPECT_EQ(CheckPLSModelState(gui), c.state);
    }
    record();
    EXPECT_EQ(CheckPLSModelState(gui), 0);
    for (const char* part : parts) {
        SCOPED_TRACE(part);
        record();
        model[part].Remove(1);
        EXPECT_EQ(CheckPLSModelState(gui), -1);
    }
}

}  // namespace
}  // namespace multivariate_testing
