// PCA and MCR runs against the stand-in engine: the scripts it is sent, the
// documents and links made, the statistics against an independent SVD, the
// mean spectra against the pure spectra, reruns and the failures.

#include <Eigen/Dense>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/tests/multivariate_world.h"
#include "platform/os/folders.h"
#include "sdk/vq_general_call.h"

namespace multivariate_testing {
namespace {

using kestrola::testing::eigenvectorRecord;
using kestrola::testing::EigenvectorFault;

double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The analysis script as the engine must receive it (written out here once
// more, from the script's definition).
std::string ExpectedPcaScript(const std::string& path, int32_t count, bool centre) {
    std::string pp, assign;
    if (centre) {
        pp = "\t\t\tpprocell = '<prepro class=\"cell\" size=\"[1,1]\">\t\t\t<tr><td class=\"string\">mean center</td>"
             "\t\t\t</tr>\t\t\t</prepro>';\t\t\tscript_pp = @evriscript('preprocess');\t\t\tscript_pp(1).step_mode = "
             "'\"calibrate\"';\t\t\tscript_pp(1).x         =  pprocell;\t\t\tscript_pp = script_pp.execute;\t\t\t"
             "temp = script_pp.steps(1).ppro;\t\t\ttemp(1).userdata.normtype = '[1]';\t\t\t";
        assign = "\t\t\tscript_pca(1).options.preprocessing  = temp;\t\t\t";
    }
    return Lower("\t\t\t:plain;\t\t\tx1 = '" + path + "';\t\t\t" + pp + "\t\t\tscript_pca = @evriscript( 'PCA');" +
                 "\t\t\tscript_pca(1).step_mode = '\"calibrate\"';\t\t\tscript_pca(1).x = x1;\t\t\tncomp = '[" +
                 std::to_string(count) + "]';\t\t\tscript_pca(1).ncomp = ncomp;\t\t\tscript_pca(1).options.plots  = " +
                 "'\"none\"';\t\t\t" + assign + "\t\t\tscript_pca = script_pca.execute; \t\t\t");
}

class ComponentRunTest : public MultivariateTest {};

// The engine's preferences naming `writeFolder` (as written) as the folder
// both sides exchange files in; removed again with this object.
struct EnginePreferences {
    explicit EnginePreferences(const std::string& writeFolder) {
        std::ofstream(file) << "<root><Preferences><socketserver><writefilefolder>" << writeFolder
                            << "</writefilefolder></socketserver></Preferences></root>";
    }
    ~EnginePreferences() {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    const fs::path file = kestrola::os::userDataFolder() / "default.xml";
};

TEST_F(ComponentRunTest, PcaOfAMixedMapFindsThreeComponentsWithTheirStatisticsAndMeans) {
    constexpr int32_t kSide = 32, kPoints = 512;
    const int32_t map = MixedMap(kSide, kSide, kPoints);
    Params()["PCAMode"] = 2;
    Params()["PCACount"] = 3;
    ASSERT_EQ(Apply(0), 0);

    // The scripts: the analysis byte for byte, in a private lower-case folder now gone.
    const auto record = eigenvectorRecord();
    ASSERT_GE(record.commands.size(), 6u);
    const std::string script = kestrola::os::utf16ToUtf8(record.commands[0]);
    const size_t open = script.find("x1 = '") + 6;
    const std::string path = script.substr(open, script.find('\'', open) - open);
    EXPECT_EQ(script, ExpectedPcaScript(path, 3, true));
    EXPECT_EQ(path, Lower(path));
    EXPECT_NE(path.find("/solo-"), std::string::npos);
    EXPECT_EQ(fs::path(path).filename(), "solo.spc");
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "the exchange folder stays behind";
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[1]),
              "\t\t\tprepro1 = script_pca(1).model.detail.preprocessing{1};\t\t\txpreprocessed = x1|prepro1;\t\t\t");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[2]), "\t\t\t:plain;\t\t\tscript_pca(1).model.loads{2};\t\t\t");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[3]), "\t\t\t:plain;\t\t\tscript_pca(1).model.detail.ssq;\t\t\t");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[4]), "\t\t\t:plain;\t\t\tscript_pca(1).model.loads{1};\t\t\t");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[5]), ":clear;\t\t\t   ");
    EXPECT_EQ(record.starts, 1);

    // Three component spectra, three 32 x 32 score images, linked.
    const CVQVar depends = Data()["Depends"][map];
    ASSERT_EQ(depends["PCAM"].GetSize(), 3);
    ASSERT_EQ(depends["PCAS"].GetSize(), 3);
    for (int32_t j = 0; j < 3; ++j) {
        const CVQVar model = Doc(depends["PCAM"][j]);
        char title[16];
        std::snprintf(title, sizeof title, "PCA_%d", j + 1);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(model["Title"].GetWString().c_str()), title);
        EXPECT_EQ(Read(model["Matrix"]["Axis"][0]["Values"]).size(), static_cast<size_t>(kPoints));
        const CVQVar image = Doc(depends["PCAS"][j]);
        EXPECT_EQ(Read(image["Matrix"]["Axis"][0]["Values"]).size(), static_cast<size_t>(kSide * kSide));
        EXPECT_EQ(Read(image["Matrix"]["Axis"][1]["Values"]).size(), static_cast<size_t>(kSide));
        EXPECT_EQ(Read(image["Matrix"]["Axis"][2]["Values"]).size(), static_cast<size_t>(kSide));
        EXPECT_EQ(std::string(image["Type"].GetString().c_str()), "Score");
        EXPECT_EQ(static_cast<int32_t>(image["Parent"]), map);
    }

    // The variance table against our own SVD of the mean-centred data.
    const std::vector<float> values = Read(Doc(map)["Matrix"]["Axis"][0]["Values"]);
    Eigen::MatrixXd x(kSide * kSide, kPoints);
    for (int32_t r = 0; r < kSide * kSide; ++r)
        for (int32_t p = 0; p < kPoints; ++p) x(r, p) = values[static_cast<size_t>(r) * kPoints + p];
    x.rowwise() -= x.colwise().mean();
    const Eigen::VectorXd s = Eigen::BDCSVD<Eigen::MatrixXd>(x).singularValues();
    const CVQVar md = Doc(map)["PCA"]["MD"];
    double accum = 0;
    for (int32_t j = 0; j < 3; ++j) {
        const double part = 100.0 * s(j) * s(j) / s.squaredNorm();
        accum += part;
        EXPECT_NEAR(static_cast<double>(md["Var"][j]), part, 1e-3) << j;
        EXPECT_NEAR(static_cast<double>(md["AccumVar"][j]), accum, 1e-3) << j;
    }
    EXPECT_GT(static_cast<double>(md["AccumVar"][2]), 99.9);
    EXPECT_EQ(static_cast<int32_t>(md["PCACount"]), 3);

    // Each mean spectrum is one of the pure spectra.
    const std::vector<float> models = Read(Doc(map)["PCA"]["Models"]);
    ASSERT_EQ(models.size(), static_cast<size_t>(2 * 3 * kPoints));
    const auto pure = PureSpectra(kPoints);
    for (int32_t j = 0; j < 3; ++j) {
        const std::vector<float> mean(models.begin() + (3 + j) * kPoints, models.begin() + (4 + j) * kPoints);
        double best = -1;
        for (const auto& spectrum : pure) best = std::max(best, Correlation(mean, spectrum));
        EXPECT_GT(best, 0.99) << "mean spectrum " << j;
    }
    EXPECT_EQ(Data()["Locals"][m_nKey]["Temp"]["PLSDialog"].Exists(), 0);
}

TEST_F(ComponentRunTest, ARerunReusesTheDocumentsAndDropsTheSurplusAndCountsAreClamped) {
    const int32_t map = MixedMap(8, 8, 64);
    Params()["PCAMode"] = 2;
    Params()["PCACount"] = 3;
    Apply(0);
    const CVQVar links = Data()["Depends"][map]["PCAM"];
    const int32_t first = links[0], second = links[1], third = links[2];
    Params()["PCACount"] = 2;
    Apply(0);
    EXPECT_EQ(static_cast<int32_t>(links[0]), first);
    EXPECT_EQ(static_cast<int32_t>(links[1]), second);
    EXPECT_EQ(Doc(third).Exists(), 0) << "the third component's document is gone";
    EXPECT_EQ(links.GetSize(), 3) << "its link entry stays";

    struct Case {
        int32_t count, sent;
    };
    for (const Case c : {Case{0, 1}, Case{100, 64}}) {
        Params()["PCACount"] = c.count;
        kestrola::testing::registerEigenvectorStandIn();
        Apply(0);
        const auto record = eigenvectorRecord();
        ASSERT_FALSE(record.commands.empty());
        EXPECT_NE(kestrola::os::utf16ToUtf8(record.commands[0]).find("ncomp = '[" + std::to_string(c.sent) + "]'"),
                  std::string::npos)
            << c.count;
    }
}

// The file module's own save dialog answered with `path` (nullopt: the real
// dialog again); the world finds the module already loaded.
void AnswerFilerSaveDialog(const std::optional<std::u16string>& path) {
    const fs::path library = fs::path(KESTROLA_STAGE_DIR) / "MODULES/COMMON/BASIC/VQFiler.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Answer = void (*)(std::optional<std::u16string>);
    const auto answer = reinterpret_cast<Answer>(::dlsym(
        handle, "_ZN8kestrola2ui27setFileDialogAnswerForTestsESt8optionalINSt7__cxx1112basic_stringIDsSt11char_"
                "traitsIDsESaIDsEEEE"));
    EXPECT_NE(answer, nullptr);
    if (answer) answer(path);
    ::dlclose(handle);
}

// Mean centring with bit 0x8: the engine's preprocessed data comes back as a
// copy "_pre" of the map whose spectra are centred; the engine's file is gone.
TEST_F(ComponentRunTest, SavedPreprocessingComesBackAsACentredCopy) {
    constexpr int32_t kSide = 4, kPoints = 8;
    const int32_t map = MixedMap(kSide, kSide, kPoints);
    Params()["PCAMode"] = 2 | 8;
    Params()["PCACount"] = 2;
    // The engine's preferences name the folder both sides exchange the file in.
    const fs::path exchange = folder / "engine_output";
    fs::create_directories(exchange);
    const EnginePreferences preferences(exchange.string() + "/");
    // The copy ("Map_pre") is saved as this file, whose name it then carries.
    const fs::path saved = folder / "centred_copy.spc";
    AnswerFilerSaveDialog(kestrola::os::utf8ToUtf16(saved.string()));
    const int32_t applied = Apply(0);
    AnswerFilerSaveDialog(std::nullopt);
    ASSERT_EQ(applied, 0);
    const auto record = eigenvectorRecord();
    ASSERT_GE(record.commands.size(), 3u);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.commands[2]),
              "\t\t\t   :plain; :export 'solooutput.csv' xpreprocessed.data;\t\t\t");
    int32_t copy = -1;
    for (int32_t id = map + 1; id < map + 64 && copy < 0; ++id)
        if (Doc(id).Exists() && kestrola::os::utf16ToUtf8(Doc(id)["Title"].GetWString().c_str()) == "centred_copy")
            copy = id;
    ASSERT_GE(copy, 0) << "no preprocessed copy";
    EXPECT_TRUE(fs::exists(saved));
    const std::vector<float> source = Read(Doc(map)["Matrix"]["Axis"][0]["Values"]);
    const std::vector<float> centred = Read(Doc(copy)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(centred.size(), source.size());
    constexpr int32_t kLines = kSide * kSide;
    for (int32_t p = 0; p < kPoints; ++p) {
        double mean = 0;
        for (int32_t r = 0; r < kLines; ++r) mean += source[static_cast<size_t>(r * kPoints + p)];
        mean /= kLines;
        for (int32_t r = 0; r < kLines; ++r)
            EXPECT_NEAR(centred[static_cast<size_t>(r * kPoints + p)],
                        source[static_cast<size_t>(r * kPoints + p)] - mean, 1e-3)
                << r << "," << p;
    }
    EXPECT_EQ(Read(Doc(map)["PCA"]["Scores"]).size(), static_cast<size_t>(2 * kLines)) << "the map's own results";
    EXPECT_FALSE(Doc(copy)["PCA"]["Models"].Exists());
    EXPECT_FALSE(fs::exists(exchange / "solooutput.csv")) << "the engine's file is removed";
}

// The preprocessed copy of a grey map holds the centred values as floats:
// they are no pixels.
TEST_F(ComponentRunTest, TheCentredCopyOfAGreyMapHoldsFloats) {
    constexpr int32_t kSide = 4, kPoints = 8, kLines = kSide * kSide;
    std::vector<float> source;
    for (int32_t i = 0; i < kLines; ++i)
        for (int32_t p = 0; p < kPoints; ++p) source.push_back(static_cast<float>((i * 11 + p * 5) % 90 + 10));
    const int32_t map = NewImage(source, kPoints, {kSide, kSide});
    {
        BlockAccess grey(Doc(map)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, kLines * kPoints);
        auto* pixels = static_cast<uint8_t*>(grey.data());
        for (size_t v = 0; v < source.size(); ++v) pixels[v] = static_cast<uint8_t>(source[v]);
    }
    Params()["PCAMode"] = 2 | 8;
    Params()["PCACount"] = 1;
    const fs::path exchange = folder / "engine_output";
    fs::create_directories(exchange);
    const EnginePreferences preferences(exchange.string() + "/");
    AnswerFilerSaveDialog(kestrola::os::utf8ToUtf16((folder / "grey_copy.spc").string()));
    const int32_t applied = Apply(0);
    AnswerFilerSaveDialog(std::nullopt);
    ASSERT_EQ(applied, 0);
    int32_t copy = -1;
    for (int32_t id = map + 1; id < map + 64 && copy < 0; ++id)
        if (Doc(id).Exists() && kestrola::os::utf16ToUtf8(Doc(id)["Title"].GetWString().c_str()) == "grey_copy")
            copy = id;
    ASSERT_GE(copy, 0) << "no preprocessed copy";
    const std::vector<float> centred = Read(Doc(copy)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(centred.size(), source.size());
    for (int32_t p = 0; p < kPoints; ++p) {
        double mean = 0;
        for (int32_t r = 0; r < kLines; ++r) mean += source[static_cast<size_t>(r * kPoints + p)];
        mean /= kLines;
        for (int32_t r = 0; r < kLines; ++r)
            EXPECT_NEAR(centred[static_cast<size_t>(r * kPoints + p)], source[static_cast<size_t>(r * kPoints + p)] - mean,
                        1e-3)
                << r << "," << p;
    }
}

// The engine's preprocessed data not where the module reads it (the write
// folder named without its closing slash): no copy holding the unprocessed
// values is saved or shown as the preprocessed one, and the user is told.
TEST_F(ComponentRunTest, APreprocessedFileThatCannotBeReadMakesNoCopyAndIsTold) {
    const int32_t map = MixedMap(4, 4, 8);
    Params()["PCAMode"] = 2 | 8;
    Params()["PCACount"] = 2;
    const fs::path exchange = folder / "engine_output";
    fs::create_directories(exchange);
    const EnginePreferences preferences(exchange.string());
    const fs::path saved = folder / "centred_copy.spc";
    AnswerFilerSaveDialog(kestrola::os::utf8ToUtf16(saved.string()));
    Apply(0);
    AnswerFilerSaveDialog(std::nullopt);
    for (int32_t id = map + 1; id < map + 64; ++id)
        if (Doc(id).Exists()) {
            const std::string title = kestrola::os::utf16ToUtf8(Doc(id)["Title"].GetWString().c_str());
            EXPECT_TRUE(title.find("_pre") == std::string::npos && title != "centred_copy")
                << "a copy " << id << " of unprocessed values";
        }
    EXPECT_FALSE(fs::exists(saved));
    bool told = false;
    for (const VQPromptRequest& box : Boxes())
        told |= box.text.find(u"preprocessed data") != std::u16string::npos && box.title == u"Error";
    EXPECT_TRUE(told);
    EXPECT_EQ(Manager().m_bBusy.load(), 0);
}

TEST_F(ComponentRunTest, FourDimensionalDataGoesOutAsZmcAndMaxRowLimitsTheMeans) {
    // 2 x 3 x 5 spectra of 16 points: axes 2, 3 and 4.
    std::vector<float> values;
    for (int32_t i = 0; i < 30; ++i)
        for (int32_t p = 0; p < 16; ++p) values.push_back(static_cast<float>((i % 7) * (p + 1) + p));
    const int32_t data = NewImage(values, 16, {3, 5, 2});
    Params()["PCAMode"] = 0;
    Params()["PCACount"] = 2;
    Apply(0);
    const auto record = eigenvectorRecord();
    ASSERT_FALSE(record.commands.empty());
    EXPECT_NE(kestrola::os::utf16ToUtf8(record.commands[0]).find("/solo.zmc'"), std::string::npos);
    EXPECT_EQ(Read(Doc(data)["PCA"]["Scores"]).size(), 60u);
}

TEST(ZmcScoreOrder, ScoresAreReorderedWithinBlocksOfTheFirstTwoMapAxes) {
    struct Case {
        int32_t i, j, spectra, l2, l3, position;
    };
    // Blocks of l2 x l3 = 15 spectra: q = i mod 15 goes to (q mod 5) x 3 + q / 5.
    const Case cases[] = {{0, 0, 30, 3, 5, 0},   {1, 0, 30, 3, 5, 3},   {4, 0, 30, 3, 5, 12},
                          {5, 0, 30, 3, 5, 1},   {14, 0, 30, 3, 5, 14}, {16, 0, 30, 3, 5, 18},
                          {7, 1, 30, 3, 5, 30 + 7}, {29, 1, 30, 3, 5, 30 + 29}};
    for (const Case& c : cases)
        EXPECT_EQ(ZmcScorePosition(c.i, c.j, c.spectra, c.l2, c.l3), c.position) << c.i << "," << c.j;
}

// The result blocks of a run hold 2 x P x C ("Models") and N x C ("Scores")
// values: a size past a block's 32-bit count is refused, not wrapped round
// into a small block the values would then be written past.
TEST(ResultBlockCount, ASizePastABlocksCountIsRefused) {
    struct Case {
        int32_t blocks, rows, length, count;
    } const cases[] = {{2, 512, 3, 3072},
                       {2, 16777215, 64, 2147483520},
                       {2, 16777216, 64, -1},
                       {1, 33554431, 64, 2147483584},
                       {1, 33554432, 64, -1},
                       {1, 40000000, 64, -1},
                       {2, INT32_MAX, 64, -1},
                       {1, 0, 64, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ResultBlockCount(c.blocks, c.rows, c.length), c.count) << c.rows << " x " << c.length;
}

// The mean spectrum is the plain sum, line after line, of the lines that
// score highest on the component, divided by their number. Lines of 2^40
// and -2^40 between small ones make the order of the additions show in the
// result; absent lines come in between, and the line length is no multiple
// of the lanes.
TEST_F(ComponentRunTest, TheMeanSpectrumIsTheLinesSummedInTheirOrder) {
    constexpr int32_t kSide = 20, kPoints = 37, kLines = kSide * kSide;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> values;
    for (int32_t i = 0; i < kLines; ++i)
        for (int32_t p = 0; p < kPoints; ++p)
            values.push_back(i % 4 == 0 ? 0x1p40f : i % 4 == 2 ? -0x1p40f : unit(random) + static_cast<float>(p % 5));
    const int32_t map = NewImage(values, kPoints, {kSide, kSide});
    auto absent = [](int32_t line) { return line % 9 == 4 && line % 2 == 1; };
    {
        BlockAccess mask(Doc(map)["Matrix"]["Axis"][0]["Mask"], VQT_NEW_BLOCK, VQ_GRAY, (kLines + 7) / 8);
        auto* bits = static_cast<uint8_t*>(mask.data());
        for (int32_t line = 0; line < kLines; ++line)
            if (!absent(line)) bits[line / 8] |= static_cast<uint8_t>(1 << (line % 8));
    }
    Params()["PCAMode"] = 0;
    Params()["PCACount"] = 1;
    ASSERT_EQ(Apply(0), 0);

    const std::vector<float> models = Read(Doc(map)["PCA"]["Models"]);
    ASSERT_EQ(models.size(), static_cast<size_t>(2 * kPoints));
    for (int32_t p = 0; p < kPoints; ++p) {
        double sum = 0;
        for (int32_t line = 0; line < kLines; ++line)
            sum += absent(line) ? 0.0f : values[static_cast<size_t>(line) * kPoints + p];
        ASSERT_EQ(models[static_cast<size_t>(kPoints + p)], static_cast<float>(sum / kLines)) << p;
    }
}

TEST_F(ComponentRunTest, MaxRowLimitsTheMeanSpectraToItsLines) {
    // 100 lines of 8 points: the first ten hold 1, the rest 50.
    std::vector<float> values;
    for (int32_t i = 0; i < 100; ++i)
        for (int32_t p = 0; p < 8; ++p) values.push_back(i < 10 ? 1.0f + 0.01f * p * (i % 3) : 50.0f);
    const int32_t data = NewImage(values, 8, {10, 10});
    Doc(data)["Temp"]["MaxRow"] = 9;
    Params()["PCAMode"] = 0;
    Params()["PCACount"] = 1;
    Apply(0);
    const std::vector<float> models = Read(Doc(data)["PCA"]["Models"]);
    ASSERT_EQ(models.size(), 16u);
    for (int32_t p = 0; p < 8; ++p) EXPECT_LT(models[static_cast<size_t>(8 + p)], 2.0f) << p;
}

// A map of 8-bit grey values is read as its pixels: each mean spectrum is
// the mean of the grey lines scoring highest on its component.
TEST_F(ComponentRunTest, TheMeanSpectraOfAGreyMapAreItsPixelValues) {
    constexpr int32_t kSide = 6, kPoints = 10, kLines = kSide * kSide;
    std::vector<float> shape;
    for (int32_t i = 0; i < kLines; ++i)
        for (int32_t p = 0; p < kPoints; ++p) shape.push_back(static_cast<float>((i * 7 + p * 13) % 200 + 20));
    const int32_t map = NewImage(shape, kPoints, {kSide, kSide});
    {
        BlockAccess grey(Doc(map)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_GRAY, kLines * kPoints);
        auto* pixels = static_cast<uint8_t*>(grey.data());
        for (size_t v = 0; v < shape.size(); ++v) pixels[v] = static_cast<uint8_t>(shape[v]);
    }
    Params()["PCAMode"] = 0;
    Params()["PCACount"] = 1;
    ASSERT_EQ(Apply(0), 0);
    const std::vector<float> models = Read(Doc(map)["PCA"]["Models"]);
    ASSERT_EQ(models.size(), static_cast<size_t>(2 * kPoints));
    for (int32_t p = 0; p < kPoints; ++p) {
        double sum = 0;
        for (int32_t line = 0; line < kLines; ++line) sum += shape[static_cast<size_t>(line) * kPoints + p];
        EXPECT_NEAR(models[static_cast<size_t>(kPoints + p)], sum / kLines, 1e-3) << p;
    }
}

TEST_F(ComponentRunTest, McrResolvesNonNegativeLoadingsOfTheMixture) {
    const int32_t map = MixedMap(12, 12, 128);
    Params()["MCRMode"] = 0;
    Params()["MCRCount"] = 3;
    Apply(1);
    const CVQVar links = Data()["Depends"][map]["MCRM"];
    ASSERT_EQ(links.GetSize(), 3);
    const auto pure = PureSpectra(128);
    for (int32_t j = 0; j < 3; ++j) {
        const std::vector<float> loading = Read(Doc(links[j])["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(loading.size(), 128u);
        for (float v : loading) EXPECT_GE(v, 0.0f);
        double best = -1;
        for (const auto& spectrum : pure) best = std::max(best, Correlation(loading, spectrum));
        EXPECT_GT(best, 0.98) << "loading " << j;
    }
    EXPECT_EQ(std::string(Doc(links[0])["Type"].GetString().c_str()), "MCR");
}

// ---- Failures --------------------------------------------------------------

TEST_F(ComponentRunTest, WithoutTheEngineTheRunFailsWithTheRegistrationMessage) {
    kestrola::testing::revokeEigenvectorStandIn();
    const int32_t map = MixedMap(4, 4, 32);
    Apply(0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Boxes()[0].text), "EigenvectorToolsV6.dll is not registered!");
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Boxes()[0].title), "Error");
    EXPECT_EQ(Doc(map)["PCA"]["Models"].Exists(), 0);
    EXPECT_EQ(Doc(map)["PCA"]["Scores"].Exists(), 0);
    EXPECT_EQ(Data()["Depends"][map].Exists(), 0);
}

TEST_F(ComponentRunTest, AStartRefusedByTheEngineShowsItsReasonAndStaysDisconnected) {
    kestrola::testing::setEigenvectorStartResult(1, u"licence not found");
    MixedMap(4, 4, 32);
    Apply(0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(kestrola::os::utf16ToUtf8(Boxes()[0].text), "Can not start SOLO server:\nlicence not found");
    EXPECT_EQ(eigenvectorRecord().commands.size(), 0u);
    kestrola::testing::setEigenvectorStartResult(0);
    Apply(0);
    EXPECT_EQ(eigenvectorRecord().starts, 2) << "a later run connects again";
}

// A start sets the engine's properties by their identifiers, each once and
// in its order, starts the server, and the run's end lists the workspace.
TEST_F(ComponentRunTest, AStartSetsTheEnginePropertiesInTheirOrderAndTheEndListsTheWorkspace) {
    constexpr int32_t kPreferences = 1745027074, kFirstFlag = 1745027080, kSecondFlag = 1745027079,
                      kLimit = 1745027087, kVersion = 1745027088;
    const int32_t map = MixedMap(4, 4, 32);
    Apply(0);
    EXPECT_TRUE(Boxes().empty());
    const auto record = eigenvectorRecord();
    ASSERT_EQ(record.textPuts.size(), 1u);
    EXPECT_EQ(record.textPuts[0].first, kPreferences);
    // Without a preferences file the engine is told where the program keeps it.
    EXPECT_EQ(kestrola::os::utf16ToUtf8(record.textPuts[0].second),
              (kestrola::os::installRoot() / "default.xml").string());
    EXPECT_EQ(record.puts, (std::vector<std::pair<int32_t, bool>>{
                               {kFirstFlag, true}, {kFirstFlag, true}, {kSecondFlag, false}}));
    EXPECT_EQ(record.gets, (std::vector<int32_t>{kLimit, kVersion}));
    EXPECT_EQ(record.intPuts, (std::vector<std::pair<int32_t, int32_t>>{{kLimit, 2147483647}}));
    EXPECT_EQ(record.starts, 1);
    ASSERT_FALSE(record.commands.empty());
    EXPECT_EQ(record.commands.back(), u":whos");
    EXPECT_EQ(Doc(map)["PCA"]["Models"].Exists(), 1);
}

// A property setting the engine refuses ends the settings with one box that
// says why; the engine is started all the same and the run goes on.
TEST_F(ComponentRunTest, ARefusedEnginePropertyIsShownAndTheStartGoesOn) {
    constexpr int32_t kSecondFlag = 1745027079, kLimit = 1745027087, kVersion = 1745027088;
    struct Case {
        HRESULT status;
        const char16_t *source, *description;
        const char* box;
    };
    const Case cases[] = {
        {DISP_E_EXCEPTION, u"Solo", u"flag not writable", "Solo - flag not writable"},
        {DISP_E_EXCEPTION, u"", u"flag not writable", "flag not writable"},
        {DISP_E_EXCEPTION, u"Solo", u"", "Solo - unknown error"},
        {DISP_E_MEMBERNOTFOUND, u"", u"", ".\\VQManager(3515): OLE Execption caught: SCODE = 80020003"},
    };
    const int32_t map = MixedMap(4, 4, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        kestrola::testing::registerEigenvectorStandIn();
        kestrola::testing::failEigenvectorProperty(kSecondFlag, c.status, c.source, c.description);
        const size_t before = Boxes().size();
        Apply(0);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(boxes.back().text), c.box);
        EXPECT_EQ(kestrola::os::utf16ToUtf8(boxes.back().title), "Error");
        const auto record = eigenvectorRecord();
        EXPECT_EQ(record.starts, 1);
        // The settings after the refused one are not made.
        EXPECT_EQ(std::count(record.gets.begin(), record.gets.end(), kLimit), 0);
        EXPECT_EQ(std::count(record.gets.begin(), record.gets.end(), kVersion), 0);
        EXPECT_FALSE(record.commands.empty()) << "the run went on";
    }
    EXPECT_EQ(Doc(map)["PCA"]["Models"].Exists(), 1);
}

TEST_F(ComponentRunTest, AnErrorAnswerRequestsTheEngineDialogAndStoresNothing) {
    const int32_t map = MixedMap(4, 4, 32);
    kestrola::testing::injectEigenvectorFault("evriscript( 'pca')", EigenvectorFault::ErrorAnswer);
    Apply(0);
    const CVQVar temp = Locals()["Temp"];
    EXPECT_EQ(static_cast<int32_t>(temp["PLSDialog"]), 78);
    EXPECT_EQ(std::string(temp["SoloError"].GetString().c_str()), "ERROR: stand-in failure");
    EXPECT_EQ(Doc(map)["PCA"]["Models"].Exists(), 0);
    const std::string script = kestrola::os::utf16ToUtf8(eigenvectorRecord().commands[0]);
    const size_t open = script.find("x1 = '") + 6;
    EXPECT_FALSE(fs::exists(fs::path(script.substr(open, script.find('\'', open) - open)).parent_path()));

    BuildPanels();
    const auto* dialog = recorder.Find(VQW_KIND_DIALOG, "ERROR SOLO SERVER");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(recorder.Find(VQW_KIND_LABEL, "ERROR: stand-in failure"), nullptr);
    EXPECT_EQ(Press("&CVQManager::ErrorDialogComplete,GetParam_(VQI_SOLO_PLS_DIALOG_ERROR_SOLO_OK),GetParam_(0)"), 0);
    EXPECT_EQ(temp["PLSDialog"].Exists(), 0);
    BuildPanels();
    EXPECT_EQ(recorder.Find(VQW_KIND_DIALOG, "ERROR SOLO SERVER"), nullptr);
}

TEST_F(ComponentRunTest, AnswersWithErrorsOrMissingNumbersAreReadSafely) {
    const int32_t map = MixedMap(6, 6, 32);
    Params()["PCACount"] = 2;
    // "Error" with a capital only: the results are not stored, the box shows the lower-cased answer.
    kestrola::testing::injectEigenvectorFault("evriscript( 'pca')", EigenvectorFault::CapitalError);
    Apply(0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(kestrola::os::utf16ToUtf8(Boxes()[0].text).find("error in the stand-in's model"), std::string::npos);
    EXPECT_EQ(Doc(map)["PCA"]["Models"].Exists(), 0);
    // A truncated score answer: the missing numbers read 0, nothing is read past the end.
    kestrola::testing::injectEigenvectorFault("model.loads{1}", EigenvectorFault::Truncated);
    Apply(0);
    const std::vector<float> scores = Read(Doc(map)["PCA"]["Scores"]);
    ASSERT_EQ(scores.size(), 72u);
    EXPECT_EQ(scores[71], 0.0f);
    EXPECT_EQ(scores[35], 0.0f);
    EXPECT_NE(scores[0], 0.0f);
}

// Anything raised on the way (here: memory running out in the engine call)
// ends the run with one box and releases the engine; nothing is stored, and
// the next run works.
TEST_F(ComponentRunTest, AnExceptionDuringTheRunIsToldAndTheEngineReleased) {
    const int32_t map = MixedMap(4, 4, 32);
    Params()["PCACount"] = 2;
    kestrola::testing::injectEigenvectorFault("model.loads{2}", EigenvectorFault::Throws);
    EXPECT_NO_THROW(Apply(0));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Can not run SOLO server");
    EXPECT_EQ(boxes[0].title, u"Catch");
    EXPECT_EQ(Doc(map)["PCA"]["Models"].Exists(), 0);
    EXPECT_EQ(eigenvectorRecord().commands.back(), u":whos") << "the engine is released";
    EXPECT_EQ(std::string(Data()["Info"]["Pane"][0].GetString().c_str()), "");
    Apply(0);
    EXPECT_EQ(Read(Doc(map)["PCA"]["Models"]).size(), 2u * 32u * 2u);
}

TEST_F(ComponentRunTest, ARefusedOperationDoesNotRun) {
    const int32_t map = MixedMap(4, 4, 32);
    // The observer refuses every operation at its start.
    VQRegisterEventObserver(&world->Root(), [](void*, int32_t, int32_t, void* answer, void*, void*, void*, CVQStatus*) {
        if (answer) *static_cast<int32_t*>(answer) = -1;
        return 0;
    }, this, gui);
    Apply(0);
    EXPECT_EQ(eigenvectorRecord().created, 0);
    EXPECT_FALSE(Doc(map)["PCA"]["MD"]["PCACount"].Exists()) << "no count is stored for results not made";
}

}  // namespace
}  // namespace multivariate_testing
