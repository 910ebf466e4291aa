#pragma once
// The assembled program with the module's own code started in this process,
// the staged exchange and file modules, the chemometrics engine's stand-in
// registered under its ProgID, a widget recorder for the panels, the
// message boxes caught, and synthetic maps mixed from known pure spectra.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/modules/module_host.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "hardware/testing/outside_programs/eigenvector_stand_in.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

namespace multivariate_testing {

namespace fs = std::filesystem;

// Records every declaration and binding of a pass.
class PanelRecorder final : public kestrola::testing::RecordingWidger,
                            public kestrola::testing::TestWidgetService {
public:
    PanelRecorder() { current = this; }
    void Clear() {
        widgets.clear();
        properties.clear();
    }
    using RecordingWidger::Find;
    // The first widget of that kind and text at or after `from`.
    const Widget* Find(int32_t kind, const std::string& text, size_t from) const {
        for (size_t i = from; i < widgets.size(); ++i)
            if (widgets[i].kind == kind && widgets[i].text == text) return &widgets[i];
        return nullptr;
    }
};

// Gaussian bands on 512 points: three pure spectra.
inline std::vector<std::vector<float>> PureSpectra(int32_t points = 512) {
    const double centres[3][2] = {{90, 300}, {200, 420}, {330, 60}};
    std::vector<std::vector<float>> pure(3, std::vector<float>(static_cast<size_t>(points)));
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t p = 0; p < points; ++p) {
            const double x = p * 512.0 / points;
            pure[static_cast<size_t>(k)][static_cast<size_t>(p)] = static_cast<float>(
                std::exp(-std::pow((x - centres[k][0]) / 18.0, 2)) + 0.6 * std::exp(-std::pow((x - centres[k][1]) / 25.0, 2)));
        }
    return pure;
}

class MultivariateTest : public ::testing::Test {
protected:
    MultivariateTest() : m_nKey(static_cast<int32_t>(GetHash("VQMultivariate"))) {
        ResetTreeStateForTests();
        kestrola::testing::PrepareModuleFolders(folder);
        kestrola::testing::registerEigenvectorStandIn();
        m_nAsked = VQHeadlessPrompt().Asked().size();
        StartWorld();
        Data()["Areas"]["Distr"]["Type"] = "Distr";
    }
    ~MultivariateTest() override {
        EndWorld();
        kestrola::testing::revokeEigenvectorStandIn();
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The world of the staged modules, the module started in it, its widgets recorded.
    void StartWorld() {
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        gui = world->Gui();
        VQServices services = world->Root().Services();
        services.pWidgets = &recorder;
        world->Root().SetServices(services);
        EXPECT_EQ(VQEntryPoint(&world->Root(), m_nKey, nullptr, gui), 0);
    }
    // The module closed and the world ended, its workers joined.
    void EndWorld() {
        Close();
        VQServices services = world->Root().Services();
        services.pWidgets = nullptr;
        world->Root().SetServices(services);
        EXPECT_TRUE(world->EndWorkers());
        world.reset();
    }
    int32_t Close() {
        CVQParList none("Mode", CVQPar(int32_t{0}));
        return VQEntryPoint(&world->Root(), static_cast<int32_t>(GetHash("Close")), &none, gui);
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][m_nKey]; }
    CVQVar Locals() const { return Data()["Locals"][m_nKey]; }
    CVQVar Doc(int32_t id) const { return Data()["Datas"][id]; }

    static void Write(const CVQVar& node, const std::vector<float>& values) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), block.floats());
    }
    static std::vector<float> Read(const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK, VQ_FLOAT);
        if (!block.isFloats()) return {};
        return std::vector<float>(block.floats(), block.floats() + block.count());
    }
    // A spectral image; spectra by rows (width x height x ... lines of points);
    // the axes 2.. have the given lengths. Made active.
    int32_t NewImage(const std::vector<float>& values, int32_t points, std::vector<int32_t> lengths) {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Doc(id);
        data["Type"] = "SpIm";
        data["Title"] = u"Map";
        Write(data["Matrix"]["Axis"][0]["Values"], values);
        std::vector<float> axis(static_cast<size_t>(points));
        for (int32_t p = 0; p < points; ++p) axis[static_cast<size_t>(p)] = 400.0f + p;
        Write(data["Matrix"]["Axis"][1]["Values"], axis);
        for (size_t n = 0; n < lengths.size(); ++n) {
            std::vector<float> positions(static_cast<size_t>(lengths[n]));
            for (int32_t i = 0; i < lengths[n]; ++i) positions[static_cast<size_t>(i)] = static_cast<float>(i) * 2.0f;
            Write(data["Matrix"]["Axis"][static_cast<int32_t>(n + 2)]["Values"], positions);
        }
        Data()["ActDataType"]["SpIm"] = id;
        return id;
    }
    // width x height spectra mixed from the three pure spectra: three
    // vertical bands each dominated by one of them, with some of the others
    // and a little noise. abundances receives the mixing of each spectrum.
    int32_t MixedMap(int32_t width, int32_t height, int32_t points,
                     std::vector<std::array<double, 3>>* abundances = nullptr) {
        const auto pure = PureSpectra(points);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.002);
        std::vector<float> values;
        values.reserve(static_cast<size_t>(width) * height * points);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const int32_t band = std::min(2, x * 3 / width);
                std::array<double, 3> a{};
                for (int32_t k = 0; k < 3; ++k) a[static_cast<size_t>(k)] = k == band ? 1.0 + 0.3 * y / height : 0.05 + 0.05 * ((x + k) % 3);
                if (abundances) abundances->push_back(a);
                for (int32_t p = 0; p < points; ++p) {
                    double v = noise(random);
                    for (int32_t k = 0; k < 3; ++k) v += a[static_cast<size_t>(k)] * pure[static_cast<size_t>(k)][static_cast<size_t>(p)];
                    values.push_back(static_cast<float>(v));
                }
            }
        return NewImage(values, points, {width, height});
    }

    // One GUI pass of the right panels.
    void BuildPanels() {
        recorder.Clear();
        world->Root().Runner().m_Host.CallHooks("RightMap", 0, 0, gui, 0, 0, 0);
    }
    // Presses the widget bound to the command text (and first parameter p1,
    // -1 for any) in a fresh pass; E_NOTIMPL when nothing is bound to it.
    int32_t Press(const char* command, int32_t p1 = -1) {
        BuildPanels();
        const int32_t key = static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(m_nKey));
        for (const auto& b : recorder.widgets)
            if (b.bound && b.key == key && (p1 < 0 || b.p1 == p1) && b.method)
                return b.method(b.object, b.p1, b.p2, gui);
        return E_NOTIMPL;
    }
    int32_t Apply(int32_t index) { return Press("&CVQManager::Oper,GetParam_(Method),GetParam_()", index); }
    void Idle() { world->Root().Runner().m_Host.CallHooks("Idle", 0, 0, gui, 0, 0, 0); }

    const fs::path folder = fs::temp_directory_path() /
                            ("kestrola-multivariate-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    PanelRecorder recorder;
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    // The message boxes shown since the test began.
    std::vector<VQPromptRequest> Boxes() const {
        const std::vector<VQPromptRequest> all = VQHeadlessPrompt().Asked();
        return std::vector<VQPromptRequest>(all.begin() + static_cast<ptrdiff_t>(std::min(m_nAsked, all.size())), all.end());
    }
    size_t m_nAsked = 0;
    int32_t m_nKey;
};

}  // namespace multivariate_testing
