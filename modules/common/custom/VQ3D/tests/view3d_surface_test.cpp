// Topographies as lit and textured surfaces, the tilt fit, the omnifocus
// hand-over, cursors, the mouse and the panel's change watch.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/assembly/testing/recording_widger.h"
#include "app/core/tree/tree_node.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root_services.h"
#include "modules/common/custom/VQ3D/tests/view3d_world.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widger.h"

void ApplyDrag(CVQManager& m, int32_t button, int32_t dx, int32_t dy);
void ApplyWheel(CVQManager& m, int32_t delta);

namespace view3dtest {

namespace {

float Hill(int32_t x, int32_t y, int32_t) {
    const double dx = x - 31.5, dy = y - 31.5;
    return static_cast<float>(10.0 * std::exp(-(dx * dx + dy * dy) / 200.0));
}

// Records the panel's declarations.
class Recorder final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t, int32_t,
                      const char*, const void*) override {
        kinds.push_back(kind);
        bound.push_back(node != nullptr);
        texts.push_back(text ? static_cast<const char*>(text) : "");
        this->flags.push_back(flags);
        return 0;
    }
    int32_t SetCommand(void*, VQCommandProc, int32_t p1, int32_t p2, int32_t) override {
        commands.push_back({p1, p2});
        return 0;
    }
    int32_t SetProperty(int32_t, double, double) override { return 0; }
    bool Has(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::vector<int32_t> kinds;
    std::vector<std::string> texts;
    std::vector<uint32_t> flags;
    std::vector<bool> bound;  // declared with a node
    std::vector<std::pair<int32_t, int32_t>> commands;
};

// Keeps the errors reported from any thread.
class ErrorList final : public IVQMessageService {
public:
    int32_t ReportError(const char*, int32_t, const char* message, CVQStatus*, uint32_t) override {
        std::lock_guard lock(m_Lock);
        m_Errors.emplace_back(message ? message : "");
        return 0;
    }
    int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t, uint32_t,
                        int32_t) override {
        return 0;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(m_Lock);
        return std::exchange(m_Errors, {});
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Errors;
};

}  // namespace

class SurfaceTest : public View3DTest {
protected:
    // A light as the window holds it, read under the lock the render thread writes it under.
    std::array<float, 4> Light(int32_t i) {
        std::lock_guard lock(M().m_Lock);
        return M().m_Wnd.lights[static_cast<size_t>(i)];
    }
    // The errors reported from now on, from any thread, until the test ends;
    // the list outlives a failed check and the render thread.
    ErrorList& CatchErrors() {
        static ErrorList errors;
        errors.Take();
        VQServices services = root->Services();
        savedMessages = services.pMessages;
        services.pMessages = &errors;
        root->SetServices(services);
        catching = true;
        return errors;
    }
    void TearDown() override {
        if (catching) {
            VQServices services = root->Services();
            services.pMessages = savedMessages;
            root->SetServices(services);
        }
        View3DTest::TearDown();
    }
    void ShowTopography(int32_t id) {
        Settings()["3DSSource"]["Value"] = 1;
        Oper(SET_TOPO_ID, id);
    }
    void DirectedLight() {
        Settings()["Light"] = 1;
        Settings()["AmbiantLight"] = 0.3;
        Settings()["Light0"] = 1.0;
        Settings()["Light1"] = 0.0;
        Settings()["DepthFactor"] = 0.4;
        Settings()["Light0Type"] = 0;
        Settings()["Light0Pos"][0][0] = 0.8;  // elevation
        Settings()["Light0Pos"][0][1] = 0.5;  // azimuth
        Oper(UPDATE_LIGHTS, 0);
    }

private:
    IVQMessageService* savedMessages = nullptr;
    bool catching = false;
};

TEST_F(SurfaceTest, AHillIsLitByOneDirectedLight) {
    StartView();
    DirectedLight();
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    const Picture p = Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["CountQuads"]), 2 * 63 * 63);
    EXPECT_GT(p.Colours(), 20);
    ExpectLikeReference(p, "surface_hill");
}

// No marker is drawn with the lighting off, and none when both lights are at
// 0, not even the one compiled for an earlier frame: each frame then looks as
// it does with the light sources hidden.
TEST_F(SurfaceTest, NoLightMarkerWithoutLightingOrIntensity) {
    StartView();
    DirectedLight();
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Settings()["Light0Type"] = 1;
    Settings()["Light0Pos"][1][0] = 0.3;
    Settings()["Light0Pos"][1][1] = 0.3;
    Settings()["Light0Pos"][1][2] = 0.45;
    const auto frame = [&](int32_t lighting, double light0, int32_t show) {
        Settings()["Light"] = lighting;
        Settings()["Light0"] = light0;
        Settings()["ShowLightSources"] = show;
        Oper(UPDATE_LIGHTS, 0);
        return Capture();
    };
    const auto differing = [](const Picture& a, const Picture& b) {
        int32_t changed = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
            changed += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
        return changed;
    };
    EXPECT_GT(differing(frame(1, 1.0, 1), frame(1, 1.0, 0)), 4);  // the marker itself
    for (const auto& [lighting, light0] : {std::pair{0, 1.0}, std::pair{1, 0.0}}) {
        const Picture shown = frame(lighting, light0, 1);  // list 9 was compiled just before
        const Picture hidden = frame(lighting, light0, 0);
        ASSERT_EQ(shown.pixels.size(), hidden.pixels.size());
        EXPECT_EQ(differing(shown, hidden), 0) << "lighting " << lighting << ", light 0 " << light0;
        frame(1, 1.0, 1);
    }
}

// Shown light sources leave their marker in the frame: the ball of a
// positioned light and the pyramid of a light of type 2.
TEST_F(SurfaceTest, ShownLightSourcesDrawTheirMarkers) {
    StartView();
    DirectedLight();
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    for (int32_t type : {1, 2}) {
        Settings()["Light0Type"] = type;
        Settings()["Light0Pos"][type][0] = type == 1 ? 0.3 : 0.8;
        Settings()["Light0Pos"][type][1] = type == 1 ? 0.3 : 0.5;
        Settings()["Light0Pos"][type][2] = 0.45;
        Settings()["ShowLightSources"] = 0;
        Oper(UPDATE_LIGHTS, 0);
        const Picture without = Capture();
        Settings()["ShowLightSources"] = 1;
        Oper(UPDATE_LIGHTS, 0);
        const Picture with = Capture();
        ASSERT_EQ(with.pixels.size(), without.pixels.size());
        int32_t changed = 0;
        for (size_t i = 0; i < with.pixels.size(); ++i)
            changed += (with.pixels[i] & 0xFFFFFF) != (without.pixels[i] & 0xFFFFFF);
        EXPECT_GT(changed, 4) << "type " << type;
    }
    // With lighting off no marker is drawn, shown or not.
    Settings()["Light0Type"] = 1;
    Settings()["Light"] = 0;
    Settings()["ShowLightSources"] = 0;
    Oper(UPDATE_LIGHTS, 0);
    const Picture unlit = Capture();
    Settings()["ShowLightSources"] = 1;
    Oper(UPDATE_LIGHTS, 0);
    const Picture unlitShown = Capture();
    EXPECT_EQ(unlitShown.pixels, unlit.pixels);
}

TEST_F(SurfaceTest, TheHillCarriesTheSecondAreasPicture) {
    StartView();
    DirectedLight();
    const int32_t topo = NewData(0x30000, 64, 64, 0, Hill);
    const int32_t picture = ShowIn("Photo", NewData(0x30001, 64, 64, 0, [](int32_t x, int32_t y, int32_t) {
        return static_cast<float>(((x / 8 + y / 8) % 2) * 100 + 20);
    }));
    M().ShowTopoTexture(topo, picture, Ctx());
    const Picture p = Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["3DSAreaID"]), picture);
    ExpectLikeReference(p, "surface_hill_textured");
}

// The texture comes only from an open area that names a document: a closed
// area, or an entry without its ID (which would read 0, the first document by
// position, here one whose steps no surface grid could paint), leaves the
// surface as bare as without a texture, and nothing is reported.
TEST_F(SurfaceTest, ATextureAreaThatIsClosedOrNamesNoDocumentLeavesTheSurfaceBare) {
    ErrorList& errors = CatchErrors();
    StartView();
    DirectedLight();
    const auto checks = [](int32_t x, int32_t y, int32_t) { return static_cast<float>(((x / 8 + y / 8) % 2) * 100 + 20); };
    NewData(0x2FFFF, 64, 64, 0, checks, 1.0f);  // the first document by position
    const int32_t topo = NewData(0x30000, 64, 64, 0, Hill, 1e-9f);
    Settings()["UseTextureScale"] = 1;
    ShowTopography(topo);
    const Picture bare = Capture();
    const auto shown = [&] {
        const int32_t area = ShowIn("Photo", NewData(0x30001, 64, 64, 0, checks, 1e-9f));
        M().ShowTopoTexture(topo, area, Ctx());
        EXPECT_NE(Capture().pixels, bare.pixels) << "the texture shows";
        return area;
    };
    const int32_t closed = shown();
    Data()["Areas"]["Photo"].Remove(1);
    M().ShowTopoTexture(topo, closed, Ctx());
    EXPECT_EQ(Capture().pixels, bare.pixels) << "a closed area";
    const int32_t area = shown();
    Data()["Areas"]["Photo"]["Datas"][0x30001]["ID"].Remove(1);
    errors.Take();
    M().ShowTopoTexture(topo, area, Ctx());
    EXPECT_EQ(Capture().pixels, bare.pixels) << "an entry without its ID";
    EXPECT_TRUE(errors.Take().empty());
}

// A texture far coarser than the surface grid would be painted at a size
// beyond any picture: the build says so and shows the surface without it. An
// offset that pushes the picture past every column leaves it black.
TEST_F(SurfaceTest, ATextureTooLargeToPaintIsReportedAndAFarOffsetLeavesItBlack) {
    ErrorList& errors = CatchErrors();
    StartView();
    DirectedLight();
    struct Case {
        const char* name;
        float topographyStep;
        int32_t offset;
        bool reported;
    } cases[] = {{"texture steps 1e9 surface steps wide", 1e-9f, 0, true},
                 {"offset at the largest integer", 1.0f, std::numeric_limits<int32_t>::max(), false}};
    int32_t id = 0x30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t topo = NewData(++id, 64, 64, 0, Hill, c.topographyStep);
        const int32_t picture = ShowIn("Photo", NewData(++id, 64, 64, 0, [](int32_t x, int32_t, int32_t) {
            return static_cast<float>(x * 4);
        }));
        // The texture starts 10 surface steps above the topography's X low.
        SetFloats(Data()["Datas"][id]["Matrix"]["Axis"][1]["Values"], Ramp(64, 10 * c.topographyStep, 1.0f));
        Settings()["UseTextureScale"] = 1;
        Settings()["TextureOffset"][0] = c.offset;
        Settings()["TextureOffset"][1] = 0;
        errors.Take();
        M().ShowTopoTexture(topo, picture, Ctx());
        const Picture p = Capture();
        EXPECT_EQ(static_cast<int32_t>(Settings()["CountQuads"]), 2 * 63 * 63);
        EXPECT_GT(p.Colours(), 20);
        const std::vector<std::string> said = errors.Take();
        if (c.reported)
            EXPECT_EQ(said, std::vector<std::string>{"The texture picture is too large for the surface grid"});
        else
            EXPECT_TRUE(said.empty());
        Data()["Areas"]["Photo"].Remove(1);
    }
}

// A texture painted at the grid's own size is painted however wide the grid
// (here a topography wider than 8192 points shown without thinning).
TEST_F(SurfaceTest, ATexturePaintedAtTheGridsSizeIsPaintedOnAWideGrid) {
    ErrorList& errors = CatchErrors();
    StartView();
    const int32_t n = 8200;
    const int32_t topo = NewData(0x30000, n, 2, 0, [](int32_t x, int32_t, int32_t) {
        return static_cast<float>(x % 7);
    });
    SetFloats(Item(topo)["Matrix"]["Axis"][2]["Values"], Ramp(2, 0, n - 1.0f));  // a square
    const int32_t picture = ShowIn("Photo", NewData(0x30001, n, 2, 0, [](int32_t x, int32_t, int32_t) {
        return static_cast<float>((x / 500) % 2 * 100 + 20);
    }));
    // The topography as its choice shows it, with the interpolation raised
    // to 1 in one step (its choice alone would thin it to a quarter).
    Settings()["UseTextureScale"] = 0;
    Settings()["3DSSource"]["Value"] = 1;
    Settings()["3DSEnable"] = 1;
    Settings()["3DSTopoID"] = topo;
    Settings()["Interpolate"] = 1;
    Settings()["InterpolationMode"] = 3;
    M().RequestRedraw(Ctx(), VQRL_REBUILD);
    const Picture bare = Capture();
    ASSERT_EQ(static_cast<int32_t>(Settings()["SurfaceInfo"]["Size"][0]), n);
    errors.Take();
    Settings()["3DSource"]["3DSAreaID"] = picture;
    M().RequestRedraw(Ctx(), VQRL_REBUILD);
    const Picture p = Capture();
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_NE(p.pixels, bare.pixels) << "the texture shows";
}

// The picture matches the grid by its size, or by its steps: the surface's
// single-precision steps against the texture's own, taken in double from its
// first and last values. A step of 0.1 has no exact float, so even the
// surface's own axes do not match it; a step of 1 does.
TEST_F(SurfaceTest, TheTextureMatchesTheGridBySizeOrByExactSteps) {
    StartView();
    struct Case {
        const char* name;
        int32_t useScale, textureSide;
        float step;
        int32_t imageMode;
    } cases[] = {{"the grid's size", 0, 64, 1.0f, 0},
                 {"another size", 0, 32, 1.0f, 3},
                 {"steps of 1", 1, 64, 1.0f, 0},
                 {"steps of 0.1", 1, 64, 0.1f, 3}};
    int32_t id = 0x30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t topo = NewData(++id, 64, 64, 0, Hill, c.step);
        const int32_t picture = ShowIn("Photo", NewData(++id, c.textureSide, c.textureSide, 0,
                                                        [](int32_t x, int32_t, int32_t) {
                                                            return static_cast<float>(x * 4);
                                                        },
                                                        c.step));
        Settings()["UseTextureScale"] = c.useScale;
        M().ShowTopoTexture(topo, picture, Ctx());
        Capture();
        const CVQVar copy = Data()["Locals"][Key("VQ3D")]["Temp"]["Area"];
        ASSERT_TRUE(copy.Exists());
        EXPECT_EQ(static_cast<int32_t>(copy["ImageMode"]) & 3, c.imageMode);
        Data()["Areas"]["Photo"].Remove(1);
    }
}

TEST_F(SurfaceTest, TheAxisBoxShowsItsLabels) {
    StartView(160, 160);
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Settings()["ShowAxes"] = 1;
    Oper(UPDATE_SHOW_AXES, 0);
    const Picture p = Capture();
    int32_t dark = 0;
    for (uint32_t v : p.pixels) dark += (v & 0xFFFFFF) == 0;
    EXPECT_GT(dark, 100) << "no box lines or labels";
    EXPECT_EQ(M().m_Out.axisTexts[0], LengthText(63.0));
    ExpectLikeReference(p, "axis_box");
    // A negative angle left by an earlier turn is raised by the box's view
    // case, and the camera keeps it raised.
    const CVQCamera c = M().GetCamera();
    M().SetCamera(-400.0f, -330.0f, c.distance, 0, 0, 0);
    ASSERT_FLOAT_EQ(M().GetCamera().longitude, -40.0f);
    M().RequestRedraw(Ctx(), VQRL_VIEW);
    Capture();
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 320.0f);
    EXPECT_FLOAT_EQ(M().GetCamera().latitude, 30.0f);
}

// A new axis colour alone draws a frame with the box in it, without a rebuild.
TEST_F(SurfaceTest, ANewAxisColourAloneRedrawsWithoutARebuild) {
    StartView(160, 160);
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Settings()["ShowAxes"] = 1;
    Oper(UPDATE_SHOW_AXES, 0);
    Capture();
    Settings()["CurrentMapStamp"] = "an older scene";
    Data()["Areas"]["Open3D"]["BackPar"][2]["AxesBack"] = 0x00FF00;
    M().Wake();
    const auto hasGreen = [](const CVQManager::Frame& f) {
        for (uint32_t v : f.pixels)
            if ((v & 0xFFFFFF) == 0x00FF00) return true;
        return false;
    };
    // Each published frame is signalled; the bound is only a safety net.
    bool green = false;
    {
        std::unique_lock lock(M().m_FrameLock);
        green = M().m_FrameCv.wait_for(lock, std::chrono::seconds(60), [&] { return hasGreen(M().m_Frame); });
    }
    EXPECT_TRUE(green) << "no frame drawn with the new axis colour";
    EXPECT_STREQ(Settings()["CurrentMapStamp"].GetString().c_str(), "an older scene");
}

TEST_F(SurfaceTest, TheTiltFitLevelsAPlane) {
    StartView();
    const int32_t id = NewData(0x30000, 20, 15, 0, [](int32_t x, int32_t y, int32_t) {
        return 0.2f * x - 0.1f * y + 5.0f;
    });
    ShowTopography(id);
    Capture();
    Oper(AUTO_TILT, 0);
    EXPECT_NEAR(Settings()["TiltX"].Get(0.0), -0.2, 1e-3);
    EXPECT_NEAR(Settings()["TiltY"].Get(0.0), 0.1, 1e-3);
    Capture();
    ASSERT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    std::shared_ptr<const CVQHeightGrid> grid;
    {
        std::lock_guard lock(M().m_Lock);
        grid = M().m_pGrid;
    }
    ASSERT_TRUE(grid);
    for (float h : grid->heights) EXPECT_NEAR(h, 5.0f, 2e-3);
    Oper(UNDO_TILT, 0);
    EXPECT_EQ(Settings()["TiltX"].Get(1.0), 0.0);
}

// The heights are read through the line access: a topography stored with its
// lines in reverse order and a "LookUp" table that puts them back is the
// same plane.
TEST_F(SurfaceTest, TheHeightsAreReadAsTheLineAccessShowsThem) {
    StartView();
    const int32_t id = NewData(0x30000, 20, 15, 0, [](int32_t x, int32_t y, int32_t) {
        return 0.2f * x - 0.1f * (14 - y) + 5.0f;
    });
    std::vector<int32_t> lookUp(15);
    for (int32_t i = 0; i < 15; ++i) lookUp[static_cast<size_t>(i)] = 14 - i + 1;
    {
        const CVQVar node = Item(id)["Matrix"]["Axis"][0]["LookUp"];
        void* block = nullptr;
        ASSERT_EQ(node.Call(VQ_INT, &block, 15, VQT_NEW_BLOCK), 15);
        std::memcpy(block, lookUp.data(), lookUp.size() * sizeof(int32_t));
        node.Release(block, VQT_NEW_BLOCK);
    }
    ShowTopography(id);
    Capture();
    Oper(AUTO_TILT, 0);
    EXPECT_NEAR(Settings()["TiltX"].Get(0.0), -0.2, 1e-3);
    EXPECT_NEAR(Settings()["TiltY"].Get(0.0), 0.1, 1e-3);
}

// The fit reads the raw heights every time (a second fit finds the same
// slopes), takes the lines up to "MaxRow" with the others as zeros, and
// leaves the slopes as they were for heights that are no floats and for a
// topography whose axes claim more points than any grid can hold.
TEST_F(SurfaceTest, TheTiltFitReadsRawHeightsUpToMaxRowAndKeepsTheSlopesOnFailure) {
    ErrorList& errors = CatchErrors();
    const auto plane = [](int32_t x, int32_t y, int32_t) { return 0.2f * x - 0.1f * y + 5.0f; };
    const auto fit = [&](int32_t id) {
        Settings()["3DSTopoID"] = id;
        return M().FitTiltPlane(Ctx());
    };
    const auto slopes = [&] {
        return std::pair{Settings()["TiltX"].Get(0.0), Settings()["TiltY"].Get(0.0)};
    };

    const int32_t raw = NewData(0x30000, 20, 15, 0, plane);
    EXPECT_EQ(fit(raw), 1);
    const auto first = slopes();
    EXPECT_NEAR(first.first, -0.2, 1e-3);
    EXPECT_NEAR(first.second, 0.1, 1e-3);
    EXPECT_EQ(fit(raw), 1);
    EXPECT_EQ(slopes(), first) << "a second fit reads the corrected heights";

    const int32_t limited = NewData(0x30001, 20, 15, 0, plane);
    Item(limited)["Temp"]["MaxRow"] = 6;  // rows 0 to 6
    std::vector<float> expected(20 * 15, 0.0f);
    for (int32_t y = 0; y <= 6; ++y)
        for (int32_t x = 0; x < 20; ++x) expected[static_cast<size_t>(y) * 20 + x] = plane(x, y, 0);
    const CVQPlane p = FitPlane(expected.data(), 20, 15, 1.0f, 1.0f);
    EXPECT_EQ(fit(limited), 1);
    EXPECT_NEAR(Settings()["TiltX"].Get(0.0), -p.p, 1e-6);
    EXPECT_NEAR(Settings()["TiltY"].Get(0.0), -p.q, 1e-6);

    struct Case {
        const char* name;
        std::function<void(const CVQVar&)> damage;
        int32_t result;
        std::vector<std::string> said;
    } cases[] = {
        {"heights stored as doubles",
         [](const CVQVar& d) {
             const CVQVar node = d["Matrix"]["Axis"][0]["Values"];
             void* block = nullptr;
             ASSERT_EQ(node.Call(VQ_DOUBLE, &block, 300, VQT_NEW_BLOCK), 300);
             std::memset(block, 0, 300 * sizeof(double));
             node.Release(block, VQT_NEW_BLOCK);
         },
         E_FAIL,
         {"The topography's heights or x axis are not float values; the tilt is left as it was"}},
        {"axes of a million points each over a few heights",
         [](const CVQVar& d) {
             SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(1000000, 0, 1.0f));
             SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(1000000, 0, 1.0f));
         },
         E_FAIL, {"Out of memory"}},
    };
    int32_t id = 0x30001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings()["TiltX"] = 0.5;
        Settings()["TiltY"] = -0.25;
        const int32_t damaged = NewData(++id, 20, 15, 0, plane);
        c.damage(Item(damaged));
        errors.Take();
        int32_t result = 0;
        EXPECT_NO_THROW(result = fit(damaged));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(slopes(), (std::pair{0.5, -0.25}));
        EXPECT_EQ(errors.Take(), c.said);
    }
}

// The fit works in the axes' units: a plane over x steps of 0.5 and y steps
// of 2 gives its slopes per unit, which the surface build multiplies by the
// same steps. A topography that is no two-axis data set (a spectrum, a stack,
// none at all) is answered 1 and leaves the slopes as they were.
TEST_F(SurfaceTest, TheTiltFitTakesTheAxisStepsAndLeavesOtherThanTwoAxesAlone) {
    const auto fit = [&](int32_t id) {
        Settings()["3DSTopoID"] = id;
        return M().FitTiltPlane(Ctx());
    };
    const int32_t stepped = NewData(0x30100, 20, 15, 0, [](int32_t x, int32_t y, int32_t) {
        return 0.2f * (0.5f * x) - 0.1f * (2.0f * y) + 5.0f;
    });
    SetFloats(Item(stepped)["Matrix"]["Axis"][1]["Values"], Ramp(20, 0, 0.5f));
    SetFloats(Item(stepped)["Matrix"]["Axis"][2]["Values"], Ramp(15, 0, 2.0f));
    EXPECT_EQ(fit(stepped), 1);
    EXPECT_NEAR(Settings()["TiltX"].Get(0.0), -0.2, 1e-3);
    EXPECT_NEAR(Settings()["TiltY"].Get(0.0), 0.1, 1e-3);

    struct Case {
        const char* name;
        int32_t nx, ny, nz;
    } cases[] = {{"spectrum", 40, 1, 0}, {"stack", 8, 8, 3}, {"no topography", 0, 0, 0}};
    int32_t id = 0x30100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings()["TiltX"] = 0.5;
        Settings()["TiltY"] = -0.25;
        const int32_t data = c.nx ? NewData(++id, c.nx, c.ny, c.nz, [](int32_t x, int32_t y, int32_t) {
            return 0.2f * x - 0.1f * y;
        })
                                  : 0x3FFFF;
        EXPECT_EQ(fit(data), 1);
        EXPECT_EQ(Settings()["TiltX"].Get(0.0), 0.5);
        EXPECT_EQ(Settings()["TiltY"].Get(0.0), -0.25);
    }
}

// A tilt correction that cannot fit the topography tells the user why, once,
// and changes nothing: neither the slopes nor the backup that undo restores;
// the command itself answers 0 as every command of the handler does.
TEST_F(SurfaceTest, AnAutoTiltThatCannotFitSaysSoAndChangesNothing) {
    ErrorList& errors = CatchErrors();
    const auto plane = [](int32_t x, int32_t y, int32_t) { return 0.2f * x - 0.1f * y + 5.0f; };
    struct Case {
        const char* name;
        std::function<void(const CVQVar&)> damage;
        std::string said;
    } cases[] = {
        {"heights stored as doubles",
         [](const CVQVar& d) {
             const CVQVar node = d["Matrix"]["Axis"][0]["Values"];
             void* block = nullptr;
             ASSERT_EQ(node.Call(VQ_DOUBLE, &block, 300, VQT_NEW_BLOCK), 300);
             std::memset(block, 0, 300 * sizeof(double));
             node.Release(block, VQT_NEW_BLOCK);
         },
         "The topography's heights or x axis are not float values; the tilt is left as it was"},
        {"an x axis stored as integers",
         [](const CVQVar& d) {
             const CVQVar node = d["Matrix"]["Axis"][1]["Values"];
             void* block = nullptr;
             ASSERT_EQ(node.Call(VQ_INT, &block, 20, VQT_NEW_BLOCK), 20);
             std::memset(block, 0, 20 * sizeof(int32_t));
             node.Release(block, VQT_NEW_BLOCK);
         },
         "The topography's heights or x axis are not float values; the tilt is left as it was"},
        {"axes of a million points each over a few heights",
         [](const CVQVar& d) {
             SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(1000000, 0, 1.0f));
             SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(1000000, 0, 1.0f));
         },
         "Out of memory"},
    };
    int32_t id = 0x30010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t damaged = NewData(++id, 20, 15, 0, plane);
        c.damage(Item(damaged));
        Settings()["3DSTopoID"] = damaged;
        Settings()["TiltX"] = 0.5;
        Settings()["TiltY"] = -0.25;
        Settings()["BackupTilt"]["X"] = 0.125;
        Settings()["BackupTilt"]["Y"] = 0.0625;
        errors.Take();
        EXPECT_EQ(Oper(AUTO_TILT, 0), 0) << "the command handler answers 0 whatever its command did";
        EXPECT_EQ(errors.Take(), std::vector<std::string>{c.said});
        EXPECT_EQ(Settings()["TiltX"].Get(0.0), 0.5);
        EXPECT_EQ(Settings()["TiltY"].Get(0.0), -0.25);
        EXPECT_EQ(Settings()["BackupTilt"]["X"].Get(0.0), 0.125);
        EXPECT_EQ(Settings()["BackupTilt"]["Y"].Get(0.0), 0.0625);
    }
}

TEST_F(SurfaceTest, BuildSettingsFollowTheTopography) {
    StartView();
    // Heights spanning 2 over X 100 and Y 50: the automatic depth is 0.02.
    const int32_t id = NewData(0x30000, 101, 51, 0, [](int32_t x, int32_t, int32_t) { return x / 50.0f; });
    Settings()["AutoDepthFactor"] = 1;  // before the source, so the build that it starts sees it
    ShowTopography(id);
    Capture();
    EXPECT_NEAR(Settings()["DepthFactor"].Get(0.0), 0.02, 1e-6);
    EXPECT_EQ(static_cast<int32_t>(Settings()["AutoDepthFactor"]), 0);
    // A large topography is resampled down.
    const int32_t big = NewData(0x30001, 1500, 800, 0, [](int32_t x, int32_t y, int32_t) { return float(x + y); });
    ShowTopography(big);
    EXPECT_EQ(static_cast<int32_t>(Settings()["InterpolationMode"]), 0);
    EXPECT_NEAR(Settings()["Interpolate"].Get(0.0), 0.25, 1e-9);
    Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["SurfaceInfo"]["Size"][0]), 375);
}

TEST_F(SurfaceTest, BadTopographiesShowTheMessage) {
    StartView();
    struct Case {
        const char* name;
        int32_t nx, ny, nz;
    } cases[] = {{"spectrum", 40, 1, 0}, {"stack", 8, 8, 3}};
    for (const Case& c : cases) {
        const int32_t id = NewData(0x40000, c.nx, c.ny, c.nz, [&](int32_t x, int32_t, int32_t) {
            return static_cast<float>(x);
        });
        ShowTopography(id);
        Capture();
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), -1) << c.name;
        EXPECT_EQ(M().m_Out.message, kNoSourceText) << c.name;
        // The frame holds the text alone, in black, on the background.
        const Picture p = Capture();
        const uint32_t back = p.At(0, 0);
        std::set<uint32_t> colours;
        for (uint32_t px : p.pixels) colours.insert(px & 0xFFFFFF);
        EXPECT_NE(back, 0u) << c.name;
        EXPECT_EQ(colours, (std::set<uint32_t>{0u, back})) << c.name;
        Data()["Datas"][id].Remove(1);
    }
}

// The build's pass over the lines: the tilt raises point j by TiltX * j * dx,
// "MaxRow" ends the lines read (the rest stay 0, outside the extremes), an
// increasing Y axis puts the last line first, a decreasing X axis mirrors
// the rows, and the inversion turns the heights within their range.
TEST_F(SurfaceTest, TheBuildCorrectsLimitsOrdersAndInvertsTheHeights) {
    StartView();
    struct Case {
        const char* name;
        double tiltX;
        int32_t maxRow, invert;
        bool decreasingX, decreasingY;
        double zmin, zmax;
        // Heights of the first and the last row, and of the first row's ends.
        bool firstRowHigher, firstColumnHigher;
    } cases[] = {
        {"plain", 0.0, 0, 0, false, false, 100.0, 135.0, true, false},
        {"tilted", 0.5, 0, 0, false, false, 100.0, 137.5, true, false},
        {"two lines", 0.0, 1, 0, false, false, 100.0, 115.0, false, false},
        {"decreasing Y", 0.0, 0, 0, false, true, 100.0, 135.0, false, false},
        {"decreasing X", 0.0, 0, 0, true, false, 100.0, 135.0, true, true},
        {"inverted", 0.0, 0, 1, false, false, 100.0, 135.0, false, true},
    };
    int32_t id = 0x50000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t topo = NewData(++id, 6, 4, 0, [](int32_t x, int32_t y, int32_t) {
            return 10.0f * y + x + 100.0f;
        });
        if (c.maxRow) Item(topo)["Temp"]["MaxRow"] = c.maxRow;
        if (c.decreasingX) SetFloats(Item(topo)["Matrix"]["Axis"][1]["Values"], {5, 4, 3, 2, 1, 0});
        if (c.decreasingY) SetFloats(Item(topo)["Matrix"]["Axis"][2]["Values"], {3, 2, 1, 0});
        ShowTopography(topo);  // clears the tilt
        Settings()["TiltX"] = c.tiltX;
        Settings()["invDepth"] = c.invert;
        M().RequestRedraw(Ctx(), VQRL_REBUILD);
        Capture();
        EXPECT_DOUBLE_EQ(Settings()["SurfaceInfo"]["ZRange"][0].Get(-1.0), c.zmin);
        EXPECT_DOUBLE_EQ(Settings()["SurfaceInfo"]["ZRange"][1].Get(-1.0), c.zmax);
        std::shared_ptr<const CVQHeightGrid> grid;
        {
            std::lock_guard lock(M().m_Lock);
            grid = M().m_pGrid;
        }
        ASSERT_TRUE(grid);
        const auto at = [&](int32_t row, int32_t col) {
            return grid->heights[static_cast<size_t>(row) * grid->mx + col];
        };
        double first = 0, last = 0;
        for (int32_t col = 0; col < grid->mx; ++col) {
            first += at(0, col);
            last += at(grid->my - 1, col);
        }
        EXPECT_EQ(first > last, c.firstRowHigher);
        EXPECT_EQ(at(0, 0) > at(0, grid->mx - 1), c.firstColumnHigher);
    }
}

// A topography of one height everywhere is a valid source: it is drawn as a
// level surface and keeps the 3-D source on.
TEST_F(SurfaceTest, AFlatTopographyIsDrawnLevel) {
    StartView();
    ShowTopography(NewData(0x40000, 8, 8, 0, [](int32_t, int32_t, int32_t) { return 3.0f; }));
    Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["CountQuads"]), 2 * 7 * 7);
    EXPECT_EQ(Settings()["SurfaceInfo"]["ZRange"][0].Get(0.0), 3.0);
    EXPECT_EQ(Settings()["SurfaceInfo"]["ZRange"][1].Get(0.0), 3.0);
    std::shared_ptr<const CVQHeightGrid> grid;
    {
        std::lock_guard lock(M().m_Lock);
        grid = M().m_pGrid;
    }
    ASSERT_TRUE(grid);
    for (float h : grid->heights) EXPECT_FLOAT_EQ(h, 3.0f);
}

// A surface grid that cannot be had, for want of memory or for sizes past
// any buffer, is reported as "Out of memory": no grid and no volume are left,
// nothing is being parsed and the source stays chosen.
TEST_F(SurfaceTest, ASurfaceGridThatCannotBeHadIsOutOfMemory) {
    ErrorList& errors = CatchErrors();
    StartView();
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Capture();
    ASSERT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    HoldRenderThread();
    for (double factor : {1e6, 1e12, std::nan("")}) {
        SCOPED_TRACE(factor);
        {
            std::lock_guard lock(M().m_Lock);
            ASSERT_TRUE(M().m_pGrid);
        }
        errors.Take();
        M().m_nVolumePresent = 1;
        Settings()["Interpolate"] = factor;
        EXPECT_EQ(M().BuildSurface(Ctx()), 0);
        EXPECT_EQ(errors.Take(), std::vector<std::string>{"Out of memory"});
        EXPECT_EQ(M().m_nVolumePresent, 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0);
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
        std::lock_guard lock(M().m_Lock);
        EXPECT_FALSE(M().m_pGrid);
        M().m_pGrid = std::make_shared<CVQHeightGrid>();  // the grid of a build before
    }
    M().m_nVolumePresent = 0;
}

TEST_F(SurfaceTest, TheOmnifocusHandOverShowsTheTexturedSurfaceWithoutRaisingTheTab) {
    StartView();
    M().m_nTabIndex = 4;
    Data()["Widgets"]["VQPlayer"]["MainTab"] = 1;
    const int32_t topo = NewData(0x30000, 64, 64, 0, Hill);
    const int32_t video = ShowIn("Video", NewData(0x30001, 64, 64, 0, [](int32_t x, int32_t, int32_t) {
        return static_cast<float>(x * 4);
    }));
    CVQParList params("OmnifocusTopoID", CVQPar(topo), "OmnifocusTextureID", CVQPar(0x30001));
    EXPECT_EQ(VQEntryPoint(root, Key("AutoLoadOmnifocus"), &params, Ctx()), 0);
    EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQPlayer"]["MainTab"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["3DSAreaID"]), video);
    for (const char* n : {"invDepth", "KeepXYZRatio"}) EXPECT_EQ(static_cast<int32_t>(Settings()[n]), 1) << n;
    EXPECT_EQ(static_cast<int32_t>(Settings()["AutoLoadOmnifocus"]), 0);
    const CVQCamera c = M().GetCamera();
    EXPECT_FLOAT_EQ(c.longitude, 30);
    EXPECT_FLOAT_EQ(c.latitude, 60);
    const Picture p = Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["AutoDepthFactor"]), 0);  // used by the build
    EXPECT_GT(p.Colours(), 20);
    Save(p, "omnifocus");
}

TEST_F(SurfaceTest, CursorsMeasureInDataUnitsAndSitOnTheSurface) {
    const CVQVar info = Settings()["VolumeInfo"];
    Settings()["3DSEnable"] = 0;
    info["Size"][0] = 10;
    info["Size"][1] = 10;
    info["Size"][2] = 10;
    info["dX"] = 10.0;
    info["dY"] = 10.0;
    info["dZ"] = 1.0;
    const char* axes[3] = {"X", "Y", "Z"};
    const double hi[3] = {100, 100, 10};
    for (int a = 0; a < 3; ++a) {
        info["Limits"][axes[a]][0] = 0.0;
        info["Limits"][axes[a]][1] = hi[a];
    }
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.cursors[0] = {10 / 100.0f - 0.5f, 20 / 100.0f - 0.5f, 5 / 10.0f - 0.5f};
        M().m_Wnd.cursors[1] = {13 / 100.0f - 0.5f, 24 / 100.0f - 0.5f, 5 / 10.0f - 0.5f};
    }
    M().ApplyCursorEdits(Ctx());
    EXPECT_NEAR(Settings()["Cursors"]["Distance"]["XYZ"].Get(0.0), 5.0, 1e-4);
    EXPECT_NEAR(Settings()["Cursors"][0]["X"].Get(0.0), 10.0, 1e-4);

    StartView();
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Capture();
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.cursors[0] = {0.0f, 0.0f, 0.3f};   // over the top of the hill
        M().m_Wnd.cursors[1] = {-0.5f, -0.5f, 0.0f};  // over the foot
    }
    M().ApplyCursorEdits(Ctx());
    const CVQSceneSettings s = M().SceneCopy();
    const double depth = Settings()["DepthFactor"];
    const double zl = Settings()["SurfaceInfo"]["ZRange"][0], zh = Settings()["SurfaceInfo"]["ZRange"][1];
    const double h0 = Settings()["Cursors"][0]["Z"];
    EXPECT_NEAR(s.cursor0[2], depth * ((h0 - zl) / (zh - zl) - 0.5), 1e-5);
    EXPECT_GT(h0, 9.0);
    EXPECT_LT(s.cursor1[2], s.cursor0[2]);
}

// While a build replaces the grid the probe finds no surface.
TEST_F(SurfaceTest, TheHeightProbeAnswersZeroWhileABuildRuns) {
    StartView();
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Capture();
    EXPECT_GT(M().SurfaceHeightAt(0.0f, 0.0f, Ctx()), 9.0f);
    Settings()["ParsingMap"] = 1;
    EXPECT_EQ(M().SurfaceHeightAt(0.0f, 0.0f, Ctx()), 0.0f);
    Settings()["ParsingMap"] = 0;
}

// Volume cursors dragged beyond the box are held on its faces; with
// proportional axes of 10 x 10 x 5 only z is scaled (by 2); two cursors at
// one point measure 0 in every readout.
TEST_F(SurfaceTest, VolumeCursorsAreHeldInTheBoxAndPlacedOnTheScaledAxes) {
    const CVQVar info = Settings()["VolumeInfo"];
    Settings()["3DSEnable"] = 0;
    Settings()["KeepXYZRatio"] = 1;
    const char* axes[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        info["Size"][a] = a == 2 ? 5 : 10;
        info["Limits"][axes[a]][0] = -10.0;
        info["Limits"][axes[a]][1] = 10.0;
    }
    info["dX"] = 1.0;
    info["dY"] = 1.0;
    info["dZ"] = 1.0;
    const struct {
        std::array<float, 3> c0, c1;
        std::array<float, 3> held0, scene0;
        double dx, dy, dz;
    } cases[] = {
        {{0.7f, -2.0f, 0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.25f}, 0, 0, -20},
        {{0.1f, 0.2f, -0.3f}, {0.1f, 0.2f, -0.3f}, {0.1f, 0.2f, -0.3f}, {0.1f, 0.2f, -0.15f}, 0, 0, 0},
        {{-0.5f, 0.0f, 0.0f}, {0.25f, 0.5f, 0.0f}, {-0.5f, 0.0f, 0.0f}, {-0.5f, 0.0f, 0.0f}, 15, 10, 0},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(M().m_Lock);
            M().m_Wnd.cursors[0] = c.c0;
            M().m_Wnd.cursors[1] = c.c1;
        }
        EXPECT_EQ(M().ApplyCursorEdits(Ctx()), 0);
        const CVQSceneSettings s = M().SceneCopy();
        std::array<float, 3> held;
        {
            std::lock_guard lock(M().m_Lock);
            held = M().m_Wnd.cursors[0];
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(held[k], c.held0[k]) << k;
            EXPECT_NEAR(Settings()["Cursor0Pos"][k].Get(0.0), c.held0[k], 1e-6) << k;
            EXPECT_NEAR(s.cursor0[k], c.scene0[k], 1e-6) << k;
        }
        const CVQVar d = Settings()["Cursors"]["Distance"];
        const double xyz = std::sqrt(c.dx * c.dx + c.dy * c.dy + c.dz * c.dz);
        EXPECT_NEAR(d["X"].Get(-1.0), std::fabs(c.dx), 1e-4);
        EXPECT_NEAR(d["Y"].Get(-1.0), std::fabs(c.dy), 1e-4);
        EXPECT_NEAR(d["Z"].Get(-1.0), std::fabs(c.dz), 1e-4);
        EXPECT_NEAR(d["XY"].Get(-1.0), std::hypot(c.dx, c.dy), 1e-4);
        EXPECT_NEAR(d["XYZ"].Get(-1.0), xyz, 1e-4);
        const CVQVar pane = Data()["Info"]["Pane"];
        EXPECT_NEAR(pane[1].Get(-99.0), Settings()["Cursors"][0]["Z"].Get(0.0), 1e-6);
        EXPECT_NEAR(pane[2].Get(-99.0), Settings()["Cursors"][1]["Z"].Get(0.0), 1e-6);
        EXPECT_NEAR(pane[3].Get(-99.0), xyz, 1e-4);
    }
    // Another mode writes nothing.
    Settings()["3DSEnable"] = 2;
    Settings()["Cursors"]["Distance"]["XYZ"] = -1.0;
    EXPECT_EQ(M().ApplyCursorEdits(Ctx()), 0);
    EXPECT_EQ(Settings()["Cursors"]["Distance"]["XYZ"].Get(0.0), -1.0);
}

// A surface of one grid column and one height (no build yet) places the
// cursors at finite points: the flat height sits in the middle of the depth
// and proportional axes keep their factor 1.
TEST_F(SurfaceTest, SurfaceCursorsOnAFlatSurfaceOfOneColumnStayFinite) {
    Settings()["3DSEnable"] = 1;
    Settings()["KeepXYZRatio"] = 1;
    Settings()["DepthFactor"] = 0.4;
    const CVQVar info = Settings()["SurfaceInfo"];
    info["Size"][0] = 1;
    info["Size"][1] = 8;
    info["Limits"]["X"][0] = 5.0;
    info["Limits"]["X"][1] = 5.0;
    info["Limits"]["Y"][0] = 0.0;
    info["Limits"]["Y"][1] = 70.0;
    info["ZRange"][0] = 0.0;
    info["ZRange"][1] = 0.0;
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.cursors[0] = {0.2f, -0.9f, 3.0f};
        M().m_Wnd.cursors[1] = {-0.2f, 0.5f, -3.0f};
    }
    ASSERT_EQ(M().ApplyCursorEdits(Ctx()), 0);
    const CVQSceneSettings s = M().SceneCopy();
    for (const auto& c : {s.cursor0, s.cursor1})
        for (float v : c) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(s.cursor0[1], -0.5f) << "held on the face";
    EXPECT_FLOAT_EQ(s.cursor0[2], 0.0f);
    EXPECT_NEAR(Settings()["Cursors"][0]["X"].Get(-1.0), 5.0, 1e-9);
    EXPECT_NEAR(Settings()["Cursors"]["Distance"]["Y"].Get(-1.0), 70.0, 1e-4);
    EXPECT_FALSE(Settings()["Cursor0Pos"][2].Exists()) << "no z in surface mode";
}

TEST_F(SurfaceTest, TheMouseTurnsFliesAndMovesLights) {
    M().SetCamera(100, 30, 5, 0, 0, 0);
    ApplyDrag(M(), 2, -10, 0);  // 10 pixels to the right
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 105);
    M().SetCamera(100, 200, 5, 0, 0, 0);
    ApplyDrag(M(), 2, -10, 0);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 95);
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 1;
    }
    ApplyWheel(M(), -120);
    EXPECT_NEAR(M().GetCamera().shiftZ, 0.024, 1e-6);
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 2;
        M().m_Wnd.lightType = 1;
        M().m_Wnd.lights[0][3] = 1.0f;
        M().m_Wnd.shift = 0;  // Shift held: the light tool turns the view
    }
    M().SetCamera(100, 30, 5, 0, 0, 0);
    ApplyDrag(M(), 2, -10, 0);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 105);
    EXPECT_EQ(Light(0)[0], 0.0f);
    // Shift released: the same drag moves the positioned light and leaves the view.
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.shift = -1;
    }
    ApplyDrag(M(), 2, -10, 0);
    EXPECT_FLOAT_EQ(M().GetCamera().longitude, 105);
    EXPECT_NE(Light(0)[0], 0.0f);
    // The wheel dims the selected light one notch away from the user; the
    // render thread's passes, woken by each step, keep every step.
    ApplyWheel(M(), 120);
    EXPECT_NEAR(Light(0)[3], 1.0f - 0.024f, 1e-6);
}

// A preset view is reached in equal steps and asks for the view at the end;
// the turning animation goes down half a degree a step until its flag falls.
TEST_F(SurfaceTest, APresetViewIsReachedAndTheTurnStopsWithItsFlag) {
    HoldRenderThread();
    M().SetCamera(350, 10, 10, 0.1f, 0, 0);
    M().m_nRedraw = VQRL_NONE;
    M().AnimateViewTo(20, 80, 5, 4, 0, 0, 0.2);
    const CVQCamera end = M().GetCamera();
    EXPECT_FLOAT_EQ(end.longitude, 20);
    EXPECT_FLOAT_EQ(end.latitude, 80);
    EXPECT_DOUBLE_EQ(end.distance, 5);
    EXPECT_NEAR(end.shiftX, 0, 1e-6);
    EXPECT_NEAR(end.shiftZ, 0.2, 1e-6);
    EXPECT_EQ(M().m_nRedraw.load(), VQRL_VIEW);

    M().SetCamera(100, 30, 5, 0, 0, 0);
    M().m_nAnimating = 1;
    std::thread turning([&] { M().RunAnimation(nullptr); });
    // Four steps turned, whatever the pace of the machine.
    while (M().GetCamera().longitude > 98) std::this_thread::yield();
    M().m_nAnimating = 0;
    turning.join();
    const float turned = 100 - M().GetCamera().longitude;
    EXPECT_GE(turned, 2.0f);
    EXPECT_NEAR(std::fmod(turned, 0.5f), 0.0f, 1e-3);
    EXPECT_FLOAT_EQ(M().GetCamera().latitude, 30);
}

TEST_F(SurfaceTest, ADragAcrossASectorAsksForTheViewAndTheCursorRisesWithTheMouse) {
    HoldRenderThread();
    // One pixel down at latitude 0.2 wraps to 359.7: another sector, level 3.
    M().SetCamera(100, 0.2f, 5, 0, 0, 0);
    M().m_nRedraw = VQRL_NONE;
    ApplyDrag(M(), 2, 0, -1);
    EXPECT_NEAR(M().GetCamera().latitude, 359.7, 1e-4);
    EXPECT_EQ(M().m_nRedraw.load(), VQRL_VIEW);
    // Within the sector only a redraw.
    M().SetCamera(100, 30, 5, 0, 0, 0);
    M().m_nRedraw = VQRL_NONE;
    ApplyDrag(M(), 2, 0, -1);
    EXPECT_NEAR(M().GetCamera().latitude, 29.5, 1e-4);
    EXPECT_EQ(M().m_nRedraw.load(), VQRL_DRAW);
    // The cursor tool: a right drag of 100 pixels up raises the cursor by 0.1
    // seen from above, lowers it seen from below.
    {
        std::lock_guard lock(M().m_Lock);
        M().m_Wnd.tool = 3;
        M().m_Wnd.shift = -1;
        M().m_Wnd.selectedCursor = 1;
        M().m_Wnd.cursors[1] = {0.0f, 0.0f, 0.0f};
    }
    ApplyDrag(M(), 1, 0, 100);
    EXPECT_NEAR(M().m_Wnd.cursors[1][2], 0.1, 1e-6);
    EXPECT_EQ(M().m_Wnd.cursors[0][2], 0.0f);
    M().SetCamera(100, 200, 5, 0, 0, 0);
    ApplyDrag(M(), 1, 0, 100);
    EXPECT_NEAR(M().m_Wnd.cursors[1][2], 0.0, 1e-6);
    EXPECT_FLOAT_EQ(static_cast<float>(M().GetCamera().distance), 5.0f);
}

// The drags that move the camera and the depth of a marker, by tool and
// button: the right button zooms (rotation), pans in the ground plane
// (flight) or moves the selected light or cursor in depth; the left button
// in flight turns a tenth of a degree a pixel. A directed light has no depth
// to move.
TEST_F(SurfaceTest, EachToolsDragMovesTheCameraOrTheMarkersDepth) {
    HoldRenderThread();
    struct Case {
        int32_t tool, lightType, button;
        float longitude, latitude;
        int32_t dx, dy;
        float wantL, wantB, wantD, wantX, wantY, wantZ;  // camera; marker depth
    } cases[] = {
        {0, 0, 1, 100, 30, 0, 100, 100, 30, 4, 0, 0, 0},         // up: closer
        {0, 0, 1, 100, 30, 30, 250, 100, 30, 2.5f, 0, 0, 0},     // sideways does not zoom
        {1, 0, 1, 0, 30, 30, 0, 0, 30, 5, 0.01f, 0, 0},          // pan at longitude 0
        {1, 0, 1, 0, 30, 0, 100, 0, 30, 5, 0, -0.1f, 0},
        {1, 0, 1, 90, 30, 30, 0, 90, 30, 5, 0, -0.01f, 0},       // turned a quarter
        {1, 0, 1, 90, 30, 0, 100, 90, 30, 5, -0.1f, 0, 0},
        {1, 0, 2, 100, 30, 20, 10, 98, 31, 5, 0, 0, 0},          // flight turn
        {1, 0, 2, 1, 30, 20, 0, 359, 30, 5, 0, 0, 0},            // wraps below 0
        {2, 1, 1, 100, 30, 0, 100, 100, 30, 5, 0, 0, 0.1f},      // positioned light
        {2, 1, 1, 100, 200, 0, 100, 100, 200, 5, 0, 0, -0.1f},   // seen from below
        {2, 0, 1, 100, 30, 0, 100, 100, 30, 5, 0, 0, 0},         // directed: no depth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << c.tool << "/" << c.lightType << ", button "
                                        << c.button << " at " << c.longitude << "," << c.latitude
                                        << ", drag " << c.dx << "," << c.dy);
        {
            std::lock_guard lock(M().m_Lock);
            M().m_Wnd.tool = c.tool;
            M().m_Wnd.lightType = c.lightType;
            M().m_Wnd.shift = -1;
            M().m_Wnd.selectedLight = 1;
            M().m_Wnd.lights = {};
        }
        M().SetCamera(c.longitude, c.latitude, 5, 0, 0, 0);
        M().m_nRedraw = VQRL_NONE;
        ApplyDrag(M(), c.button, c.dx, c.dy);
        const CVQCamera cam = M().GetCamera();
        EXPECT_NEAR(cam.longitude, c.wantL, 1e-4);
        EXPECT_NEAR(cam.latitude, c.wantB, 1e-4);
        EXPECT_NEAR(cam.distance, c.wantD, 1e-6);
        EXPECT_NEAR(cam.shiftX, c.wantX, 1e-6);
        EXPECT_NEAR(cam.shiftY, c.wantY, 1e-6);
        EXPECT_EQ(cam.shiftZ, 0.0f);
        std::lock_guard lock(M().m_Lock);
        EXPECT_NEAR(M().m_Wnd.lights[1][2], c.wantZ, 1e-6);
        EXPECT_EQ(M().m_Wnd.lights[0][2], 0.0f);
        EXPECT_GE(M().m_nRedraw.load(), VQRL_DRAW);
    }
}

// A left drag moves a cursor or a positioned light in the screen plane,
// scaled by the distance; a directed light's two angles turn by 1/500 rad a
// pixel, their signs following the side the view is seen from.
TEST_F(SurfaceTest, ALeftDragMovesMarkersInTheScreenPlaneAndTurnsADirectedLight) {
    HoldRenderThread();
    struct Case {
        int32_t tool, lightType;
        float longitude, latitude, startX;
        int32_t dx, dy;
        float wantX, wantY;
    } cases[] = {
        {3, 0, 0, 0, 0, 10, 0, -0.02f, 0},     // seen from the front: x against the mouse
        {3, 0, 0, 0, 0, 0, 10, 0, 0.02f},      // up: y rises
        {3, 0, 90, 0, 0, 0, 10, 0.02f, 0},     // turned a quarter: up moves x
        {3, 0, 0, 180, 0, 0, 10, 0, -0.02f},   // from behind: up lowers y
        {2, 1, 0, 0, 0, 10, 0, -0.02f, 0},     // a positioned light as a cursor
        {2, 0, 0, 30, 0, 0, 10, 0.02f, 0},     // directed, seen from above
        {2, 0, 0, 30, 0, 10, 0, 0, -0.02f},
        {2, 0, 0, 200, 0, 0, 10, -0.02f, 0},   // directed, from below
        {2, 0, 0, 200, 0, 10, 0, 0, 0.02f},
        {2, 0, 0, 30, 2.0f, 0, 10, 1.98f, 0},  // past a right angle the sign turns
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(M().m_Lock);
            M().m_Wnd.tool = c.tool;
            M().m_Wnd.lightType = c.lightType;
            M().m_Wnd.shift = -1;
            M().m_Wnd.selectedLight = 1;
            M().m_Wnd.selectedCursor = 0;
            M().m_Wnd.lights[1] = {c.startX, 0, 0, 1};
            M().m_Wnd.cursors[0] = {c.startX, 0, 0};
        }
        M().SetCamera(c.longitude, c.latitude, 5, 0, 0, 0);
        M().m_nRedraw = VQRL_NONE;
        ApplyDrag(M(), 2, c.dx, c.dy);
        std::array<float, 3> moved;
        {
            std::lock_guard lock(M().m_Lock);
            const float* p = c.tool == 2 ? M().m_Wnd.lights[1].data() : M().m_Wnd.cursors[0].data();
            moved = {p[0], p[1], p[2]};
        }
        const std::string label = std::to_string(c.tool) + "/" + std::to_string(c.lightType) + " at " +
                                  std::to_string(c.longitude) + "," + std::to_string(c.latitude);
        EXPECT_NEAR(moved[0], c.wantX, 1e-5) << label;
        EXPECT_NEAR(moved[1], c.wantY, 1e-5) << label;
        EXPECT_EQ(moved[2], 0.0f) << label;
        EXPECT_EQ(M().m_nRedraw.load(), VQRL_DRAW) << label;
        EXPECT_FLOAT_EQ(M().GetCamera().longitude, c.longitude) << label;  // the view stays
    }
}

// The panel's frame: nothing without "Enable3DModule"; the kept section
// state bits reach the frame; the animation and service rows by their flags.
TEST_F(SurfaceTest, ThePanelFollowsItsEnableSectionAndServiceNodes) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 0;
    const auto build = [&] {
        Recorder r;
        M().Build3DPanel(&r, Ctx());
        return r;
    };
    Settings()["Enable3DModule"] = 0;
    EXPECT_TRUE(build().kinds.empty());
    Settings()["Enable3DModule"].Remove(1);
    EXPECT_TRUE(build().kinds.empty());
    Settings()["Enable3DModule"] = 1;

    // A stored section state is kept; only its three frame bits are passed on.
    const CVQVar widgets = Data()["Widgets"][M().m_nKey];
    widgets["3DFilter"] = 0x10000 | 0x20;
    widgets["3DVolume"] = 0x10000000 | 0x400 | 0x1;
    const Recorder r = build();
    const auto frameFlags = [&](const Recorder& rec, const std::string& title) {
        for (size_t i = 0; i < rec.kinds.size(); ++i)
            if (rec.kinds[i] == VQW_KIND_FRAME && rec.texts[i] == title) return rec.flags[i];
        ADD_FAILURE() << "no frame " << title;
        return 0u;
    };
    EXPECT_EQ(frameFlags(r, "Filter"), 0x198000u);
    EXPECT_EQ(frameFlags(r, "3D volume"), 0x10008400u);
    EXPECT_EQ(frameFlags(r, "Slices"), 0x188400u);  // an empty node starts collapsed
    EXPECT_EQ(static_cast<int32_t>(widgets["3DFilter"]), 0x10020);
    EXPECT_EQ(static_cast<int32_t>(widgets["3DSlices"]), 0x180400);

    // The animation button by the window's flag, the service row by "Info" / "Modules" bit 1.
    const auto buttonFlags = [](const Recorder& rec, const std::string& text) {
        std::vector<uint32_t> found;
        for (size_t i = 0; i < rec.kinds.size(); ++i)
            if (rec.kinds[i] == VQW_KIND_BUTTON && rec.texts[i] == text) found.push_back(rec.flags[i]);
        return found;
    };
    const auto count = [](const Recorder& rec, int32_t kind) {
        return std::count(rec.kinds.begin(), rec.kinds.end(), kind);
    };
    EXPECT_EQ(buttonFlags(r, "Start Animation"), std::vector<uint32_t>{0x30});
    EXPECT_TRUE(buttonFlags(r, "Stop Animation").empty());
    EXPECT_FALSE(r.Has("Longitude"));
    EXPECT_EQ(count(r, VQW_KIND_EDIT), 0);
    M().m_nAnimating = 1;
    Data()["Info"]["Modules"] = 2 | 1;
    const Recorder on = build();
    M().m_nAnimating = 0;
    EXPECT_EQ(buttonFlags(on, "Stop Animation"), std::vector<uint32_t>{0});
    EXPECT_TRUE(buttonFlags(on, "Start Animation").empty());
    EXPECT_TRUE(on.Has("Longitude") && on.Has("Latitude"));
    EXPECT_EQ(count(on, VQW_KIND_EDIT), 3);      // "CountQuads" and the two angles
    EXPECT_EQ(count(on, VQW_KIND_PROGRESS), 0);  // the volume variant has no progress bar
    Settings()["3DSEnable"] = 1;
    M().m_fProgress = 0.25;
    const Recorder surface = build();
    EXPECT_EQ(count(surface, VQW_KIND_PROGRESS), 1);
    EXPECT_DOUBLE_EQ(Settings()["Progress"].Get(0.0), 25.0);
    Data()["Info"]["Modules"] = 1;
    EXPECT_EQ(count(build(), VQW_KIND_PROGRESS), 0);
    M().m_fProgress = 0.0;
}

// The widgets that close both variants, by their bindings: the animation
// button bound to its command text, "CountQuads" storing only (no method,
// the module key alone), the two angles bound to the service position in the
// 4-column row of each variant's identity; the message variant is the "3D"
// frame with its three lines. Every variant opens as many groups as it closes.
TEST_F(SurfaceTest, TheClosingWidgetsAreBoundByTheirCommandTexts) {
    HoldRenderThread();
    const uint32_t key = static_cast<uint32_t>(M().m_nKey);
    const auto keyOf = [&](const char* command) {
        return static_cast<int32_t>(GetHash(command) + key);
    };
    Data()["Info"]["Modules"] = 2;
    struct Case {
        int32_t variant, animating;
        const char *button, *command;
        int32_t code;
        uint32_t flags;
        int32_t row;
    } cases[] = {
        {0, 0, "Start Animation", "&CVQManager::Oper,GetParam_(START_DEMO),GetParam_()",
         START_DEMO, 0x30, 2092},
        {1, 1, "Stop Animation", "&CVQManager::Oper,GetParam_(STOP_DEMO),GetParam_()", STOP_DEMO, 0,
         2339},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        Settings()["3DSEnable"] = c.variant;
        M().m_nAnimating = c.animating;
        kestrola::testing::RecordingWidger r;
        M().Build3DPanel(&r, Ctx());
        M().m_nAnimating = 0;
        EXPECT_TRUE(r.Balanced());
        const kestrola::testing::RecordingWidger::Widget* button = r.Find(VQW_KIND_BUTTON, c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->tip, "Animation mode");
        EXPECT_EQ(button->flags, c.flags);
        EXPECT_EQ(button->p1, c.code);
        EXPECT_EQ(button->p2, 0);
        EXPECT_EQ(button->key, keyOf(c.command));
        // The last three edit fields (the surface's tilt steps come before them).
        std::vector<const kestrola::testing::RecordingWidger::Widget*> edits = r.Of(VQW_KIND_EDIT);
        ASSERT_GE(edits.size(), 3u);
        edits.erase(edits.begin(), edits.end() - 3);
        EXPECT_EQ(edits[0]->node.GetID(), static_cast<int32_t>(GetHash("CountQuads")));
        EXPECT_TRUE(edits[0]->bound);
        EXPECT_EQ(edits[0]->method, nullptr);
        EXPECT_EQ(edits[0]->key, M().m_nKey);
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(edits[i]->node.GetID(),
                      static_cast<int32_t>(GetHash(i == 1 ? "tmpLongitude" : "tmpLatitude")));
            EXPECT_EQ(edits[i]->flags, 0x8000000u);
            EXPECT_NE(edits[i]->method, nullptr);
            EXPECT_EQ(edits[i]->p1, UPDATE_SERVICE_POSITION);
            EXPECT_EQ(edits[i]->key,
                      keyOf("&CVQManager::Oper,GetParam_(UPDATE_SERVICE_POSITION),GetParam_()"));
        }
        // The row of the two angles: its grid comes right before "Longitude".
        const auto longitude = std::find_if(r.widgets.begin(), r.widgets.end(), [](const auto& w) {
            return w.kind == VQW_KIND_LABEL && w.text == "Longitude";
        });
        ASSERT_NE(longitude, r.widgets.end());
        ASSERT_GE(longitude - r.widgets.begin(), 2);
        const auto& grid = *(longitude - 2);
        EXPECT_EQ(grid.kind, VQW_KIND_GRID);
        EXPECT_EQ(grid.a, 4);
        EXPECT_EQ(grid.layout, static_cast<int32_t>(key + static_cast<uint32_t>(c.row)));
    }

    Settings()["3DSEnable"] = -1;
    kestrola::testing::RecordingWidger message;
    M().Build3DPanel(&message, Ctx());
    EXPECT_TRUE(message.Balanced());
    std::vector<std::string> shown;
    for (const auto& w : message.widgets)
        if (w.kind == VQW_KIND_FRAME || w.kind == VQW_KIND_LABEL) shown.push_back(w.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"3D", kNoSourceText, "3D image data for volume",
                                               "2D image data for surface"}));
    Data()["Info"]["Modules"] = 0;
}

// The watch: a node that is not a number runs its command at every build;
// a variant shown again runs, once, the commands of what changed meanwhile,
// and a node bound in both variants is watched apart in each.
TEST_F(SurfaceTest, ThePanelWatchRunsNotANumberAlwaysAndCatchesUpAfterAVariantSwitch) {
    HoldRenderThread();
    const auto build = [&](int32_t variant) {
        Settings()["3DSEnable"] = variant;
        Recorder r;
        const int32_t before = M().m_nCommands;
        M().Build3DPanel(&r, Ctx());
        return M().m_nCommands - before;
    };
    // Prime both variants, whatever earlier builds left in the slots.
    for (int32_t variant : {0, 1, 0, 1}) build(variant);
    EXPECT_EQ(build(1), 0);
    EXPECT_EQ(build(0), 0);
    Settings()["FilterR"] = std::nan("");
    EXPECT_EQ(build(0), 1);
    EXPECT_EQ(build(0), 1);
    Settings()["FilterR"] = 10;
    EXPECT_EQ(build(0), 1);
    EXPECT_EQ(build(0), 0);
    EXPECT_EQ(build(-1), 0);  // the message runs nothing
    // Changed while the surface shows: "Light" there at once, "FilterR" and
    // "Light" of the volume when it shows again.
    EXPECT_EQ(build(1), 0);
    Settings()["FilterR"] = 20;
    Settings()["Light"] = static_cast<int32_t>(Settings()["Light"]) == 1 ? 0 : 1;
    EXPECT_EQ(build(1), 1);
    EXPECT_EQ(build(1), 0);
    EXPECT_EQ(build(0), 2);
    EXPECT_EQ(build(0), 0);
}

// "Lighting", "Views" and "Options" in both variants: each layout with its
// identity and columns, each control with its node, range, tip and flags, the
// radio buttons bound to the light type command, the view buttons to their
// views; with the lights off every light row but the first is disabled.
TEST_F(SurfaceTest, TheLightViewAndOptionSectionsOfBothVariants) {
    HoldRenderThread();
    const char* names[] = {"3DLights",      "3DSLights",        "3DViews",     "3DSViews",
                           "3DOptions",     "3DSOptions",       "Light",       "AmbiantLight",
                           "Light0",        "Light1",           "Light0Type",  "Light1Type",
                           "InvXZView",     "InvYZView",        "InvXYView",   "Inv3DView",
                           "KeepXYZRatio",  "ShowAxes",         "SmoothColors", "SmoothSurface",
                           "ShowLightSources", "ShowCursors",   "InterpolationMode"};
    const auto nameOf = [&](const CVQVar& node) -> std::string {
        for (const char* n : names)
            if (node.GetID() == static_cast<int32_t>(GetHash(n))) return n;
        return "?";
    };
    for (const int32_t variant : {0, 1}) {
        SCOPED_TRACE(variant);
        const bool surface = variant == 1;
        Settings()["3DSEnable"] = variant;
        Settings()["Light"] = 0;
        Settings()["UseTextureScale"] = 0;
        for (const char* n : {"AmbiantLight", "Light0", "Light1", "SmoothSurface", "ShowLightSources",
                              "ShowCursors", "InterpolationMode"})
            Settings()[n].Remove(1);
        kestrola::testing::RecordingWidger panel;
        M().Build3DPanel(&panel, Ctx());
        std::vector<std::string> shown;
        bool inside = false;
        for (const auto& w : panel.widgets) {
            if (w.kind == VQW_KIND_FRAME && w.text == "Lighting") inside = true;
            if (w.kind == VQW_KIND_BUTTON && w.text.find("Animation") != std::string::npos) break;
            if (!inside) continue;
            const std::string dis = (w.flags & 0x100) ? " off" : "";
            switch (w.kind) {
            case VQW_KIND_FRAME: shown.push_back("frame " + w.text + " " + nameOf(w.node)); break;
            case VQW_KIND_GRID:
                shown.push_back("grid " + std::to_string(w.layout - M().m_nKey) + " " + std::to_string(w.a));
                break;
            case VQW_KIND_LABEL: shown.push_back("label " + w.text + dis); break;
            case VQW_KIND_SMALL_LABEL: shown.push_back("small " + w.text); break;
            case VQW_KIND_CHECK:
                shown.push_back("check " + nameOf(w.node) + " " + std::to_string(w.a) + " [" + w.text + "] " +
                                w.tip + dis);
                break;
            case VQW_KIND_SLIDER: {
                char flags[16];
                std::snprintf(flags, sizeof flags, "%#x", w.flags);
                shown.push_back("slider " + nameOf(w.node) + " " + std::to_string(w.a) + " " +
                                std::to_string(w.b) + " " + w.tip + " " + flags);
                break;
            }
            case VQW_KIND_RADIO:
                shown.push_back("radio " + w.text + " " + nameOf(w.node) + " " + std::to_string(w.a) + " " +
                                std::to_string(w.b) + " " + w.tip + dis + " > " + std::to_string(w.p1) + "," +
                                std::to_string(w.p2));
                break;
            case VQW_KIND_BUTTON:
                shown.push_back("button " + w.text + " > " + std::to_string(w.p1) + "," + std::to_string(w.p2));
                break;
            default: break;
            }
        }
        const std::string v = surface ? "3DS" : "3D";
        const auto id = [&](int32_t volume, int32_t surf) { return std::to_string(surface ? surf : volume); };
        std::vector<std::string> want = {
            "frame Lighting " + v + "Lights",
            "grid " + id(1946, 2199) + " 2",
            "label Use lights",
            "check Light 1 [] Use light",
            "label Ambient off",
            "slider AmbiantLight 0 1000 Ambient light intensity 0x8000101",
            "label Light 1 off",
            "slider Light0 0 3000 Light 1 intensity 0x8000101",
            "label ",
            "grid " + id(1958, 2209) + " 2",
            "radio Directed Light0Type 1 0 Directed light off > 31,0",
            "radio Positioned Light0Type 1 1 Positioned light off > 31,0",
            "label Light 2 off",
            "slider Light1 0 3000 Light 2 intensity 0x8000101",
            "label ",
            "grid " + id(1983, 2230) + " 2",
            "radio Directed Light1Type 1 0 Directed light off > 31,0",
            "radio Positioned Light1Type 1 1 Positioned light off > 31,0",
            "frame Views " + v + "Views",
            "grid " + id(2017, 2261) + " 8",
            "button XZ > 19,0",
            "check InvXZView 1 [] Invert Y",
            "button YZ > 19,1",
            "check InvYZView 1 [] Invert X",
            "button XY > 19,2",
            "check InvXYView 1 [] Invert Z",
            "button 3D > 19,3",
            "check Inv3DView 1 [] Invert",
            "frame Options " + v + "Options",
            "grid " + id(2045, 2288) + " 2",
            "label Preserve ratio",
            "check KeepXYZRatio 1 [] Preserve XY Ratio",
            "label Show axes",
            "check ShowAxes 1 [] Show Axes",
            surface ? "label Smooth surface" : "label Smooth colors",
            surface ? "check SmoothSurface 1 [] " : "check SmoothColors 1 [] Smooth colors",
            "label Show light sources",
            "check ShowLightSources 1 [] ",
            "label Show cursors",
            "check ShowCursors 1 [] ",
            "label Interpolate",
            "slider InterpolationMode 0 6000 Interpolate 0x8000001",
            "label ",
            "small Native res.",
        };
        EXPECT_EQ(shown, want);
        // The empty branch's settings as the sections prime them.
        for (const char* n : {"AmbiantLight", "Light0", "Light1"})
            EXPECT_DOUBLE_EQ(static_cast<double>(Settings()[n]), 1.0) << n;
        EXPECT_EQ(static_cast<int32_t>(Settings()["InterpolationMode"]), 3);
        for (const char* n : {"ShowLightSources", "ShowCursors"})
            EXPECT_TRUE(Settings()[n].Exists()) << n;
        EXPECT_EQ(static_cast<int32_t>(Settings()["UseTextureScale"]), surface ? 1 : 0);
        if (surface) {
            EXPECT_TRUE(Settings()["SmoothSurface"].Exists());
        }
    }
}

// Each watched control of the three sections runs its own command once at
// the next build: the lights reach the scene, an invert box re-applies the
// current standard view (argument -1, not its button's view), and each
// option its scene field.
TEST_F(SurfaceTest, EachWatchedLightViewAndOptionControlRunsItsOwnCommandOnce) {
    HoldRenderThread();
    using Scene = CVQSceneSettings;
    struct Case {
        const char* node;
        double value;
        std::function<double()> read;
        double want;
    };
    const auto scene = [this](auto field) {
        return [this, field] { return static_cast<double>(field(M().SceneCopy())); };
    };
    const auto currentView = [this] {
        return static_cast<double>(static_cast<int32_t>(Settings()["CurrentView"]));
    };
    const auto build = [&](int32_t variant) {
        Settings()["3DSEnable"] = variant;
        kestrola::testing::RecordingWidger r;
        const int32_t before = M().m_nCommands;
        M().Build3DPanel(&r, Ctx());
        return M().m_nCommands - before;
    };
    // A view moves the eye in steps: each invert box is ticked once, all four
    // in the volume variant, one (unticked again) in the surface variant.
    for (const char* n : {"InvXZView", "InvYZView", "InvXYView", "Inv3DView"}) Settings()[n] = 0;
    for (const int32_t variant : {0, 1}) {
        SCOPED_TRACE(variant);
        std::vector<Case> cases = {
            {"Light", 1, scene([](const Scene& c) { return c.lighting; }), 1},
            {"AmbiantLight", 0.25, scene([](const Scene& c) { return c.ambient; }), 0.25},
            {"Light0", 2.5, scene([](const Scene& c) { return c.light0; }), 2.5},
            {"Light1", 0.75, scene([](const Scene& c) { return c.light1; }), 0.75},
            {"KeepXYZRatio", 1, scene([](const Scene& c) { return c.keepRatio; }), 1},
            {"ShowAxes", 1, scene([](const Scene& c) { return c.showAxes; }), 1},
            {"ShowLightSources", 1, scene([](const Scene& c) { return c.showLightSources; }), 1},
            {"ShowCursors", 1, scene([](const Scene& c) { return c.showCursors; }), 1},
            {"InterpolationMode", 5, [this] { return static_cast<double>(Settings()["Interpolate"]); }, 3},
        };
        if (variant == 0) {
            cases.push_back({"SmoothColors", 1, scene([](const Scene& c) { return c.smoothColours; }), 1});
            for (const char* n : {"InvXZView", "InvYZView", "InvXYView", "Inv3DView"})
                cases.push_back({n, 1, currentView, 3});
        } else {
            cases.push_back({"SmoothSurface", 1, scene([](const Scene& c) { return c.smoothSurface; }), 1});
            cases.push_back({"InvYZView", 0, currentView, 3});
        }
        for (const char* n : {"Light", "KeepXYZRatio", "ShowAxes", "SmoothColors", "SmoothSurface",
                              "ShowLightSources", "ShowCursors"})
            Settings()[n] = 0;
        for (const char* n : {"AmbiantLight", "Light0", "Light1"}) Settings()[n] = 1.0;
        Settings()["InterpolationMode"] = 3;
        Settings()["CurrentView"] = 3;
        build(variant);
        ASSERT_EQ(build(variant), 0) << "settled";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.node);
            Settings()[c.node] = c.value;
            EXPECT_EQ(build(variant), 1);
            EXPECT_DOUBLE_EQ(c.read(), c.want);
            EXPECT_EQ(build(variant), 0);
        }
    }
}

TEST_F(SurfaceTest, ThePanelPrimesOnEmptySettingsAndRunsAChangedControlOnce) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 0;
    Recorder first;
    const int32_t before = M().m_nCommands;
    M().Build3DPanel(&first, Ctx());
    EXPECT_EQ(M().m_nCommands, before);
    EXPECT_EQ(static_cast<int32_t>(Settings()["FilterRMax"]), 255);
    EXPECT_EQ(static_cast<int32_t>(Settings()["FilterIMax"]), 765);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MixedTransparency"]), 155);
    EXPECT_TRUE(first.Has("Threshold & Transparency"));
    Settings()["FilterR"] = 10;
    Recorder second, third;
    M().Build3DPanel(&second, Ctx());
    EXPECT_EQ(M().m_nCommands, before + 1);
    EXPECT_EQ(M().SceneCopy().filter[0], 10);
    M().Build3DPanel(&third, Ctx());
    EXPECT_EQ(M().m_nCommands, before + 1);
    Settings()["3DSEnable"] = -1;
    Recorder none;
    M().Build3DPanel(&none, Ctx());
    EXPECT_TRUE(none.Has(kNoSourceText));
    EXPECT_FALSE(none.Has("Filter"));
}

// The volume's slice sliders run over the volume's sizes (in thousandths,
// held to what a slider can take), their maxima start at those sizes, a moved
// minimum pushes its maximum and a moved maximum its minimum, and every build
// sets the three distances back to 1; a build of the surface variant does not.
TEST_F(SurfaceTest, TheVolumeSlicesFollowTheSizesAndEachBuildResetsTheDistances) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 0;
    for (const char* n : {"MinSliceX", "MaxSliceX", "MinSliceY", "MaxSliceY", "MinSliceZ", "MaxSliceZ"})
        Settings()[n].Remove(1);
    M().m_Sizes = {4, 10, 3000000};
    const auto build = [&] {
        kestrola::testing::RecordingWidger r;
        M().Build3DPanel(&r, Ctx());
        return r;
    };
    Settings()["XDistance"] = 5;
    const kestrola::testing::RecordingWidger first = build();
    EXPECT_EQ(static_cast<int32_t>(Settings()["XDistance"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceX"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceY"]), 10);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceZ"]), 3000000);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceY"]), 0);
    const struct {
        const char* tip;
        int32_t high;
    } sliders[] = {{"Min Slice X", 4000},
                   {"Max Slice Y", 10000},
                   {"Min Slice Z", std::numeric_limits<int32_t>::max()},
                   {"Max Slice Z", std::numeric_limits<int32_t>::max()}};
    for (const auto& sl : sliders) {
        const kestrola::testing::RecordingWidger::Widget* w = first.Find(sl.tip, VQW_KIND_SLIDER);
        ASSERT_NE(w, nullptr) << sl.tip;
        EXPECT_EQ(w->a, 0) << sl.tip;
        EXPECT_EQ(w->b, sl.high) << sl.tip;
        EXPECT_EQ(w->flags, 0x8000001u) << sl.tip;
    }

    M().m_Sizes = {4, 10, 8};
    Settings()["MinSliceY"] = 0;
    Settings()["MaxSliceY"] = 5;
    build();
    build();
    const int32_t before = M().m_nCommands;
    Settings()["MinSliceY"] = 2;  // a move of one slider runs its command once
    Settings()["YDistance"] = 7;
    build();
    EXPECT_EQ(M().m_nCommands, before + 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["YDistance"]), 1);
    Settings()["MaxSliceY"] = 4;
    build();
    EXPECT_EQ(M().m_nCommands, before + 2);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceY"]), 2);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceY"]), 4);
    Settings()["MinSliceY"] = 4;  // onto the maximum: the maximum moves on
    build();
    EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceY"]), 4);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceY"]), 5);
    build();
    Settings()["MaxSliceY"] = 2;  // below the minimum: the minimum moves back
    build();
    EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceY"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceY"]), 2);
    // The surface variant leaves the distances as another writer set them.
    Settings()["3DSEnable"] = 1;
    Settings()["XDistance"] = 5;
    build();
    EXPECT_EQ(static_cast<int32_t>(Settings()["XDistance"]), 5);
    Settings()["3DSEnable"] = 0;
    build();
    EXPECT_EQ(static_cast<int32_t>(Settings()["XDistance"]), 1);
}

// The three volume sections as declared: their layouts, labels and sliders
// (node, positions, tip) in order; then every slider's watch runs its own
// command once when its node moved.
TEST_F(SurfaceTest, TheVolumeSectionsDeclareTheirSlidersAndEachRunsItsOwnCommand) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 0;
    M().m_Sizes = {10, 10, 10};
    for (const char* n :
         {"MinSliceX", "MaxSliceX", "MinSliceY", "MaxSliceY", "MinSliceZ", "MaxSliceZ"})
        Settings()[n].Remove(1);
    kestrola::testing::RecordingWidger first;
    M().Build3DPanel(&first, Ctx());
    // A line per layout ("grid <identity> <columns>"), label ("label <text>",
    // "small <text>") and slider ("<node> <low> <high> <tip>").
    std::vector<std::string> shown;
    bool inside = false;
    for (const auto& w : first.widgets) {
        if (w.kind == VQW_KIND_FRAME && w.text == "Filter") inside = true;
        if (!inside) continue;
        if (w.kind == VQW_KIND_GRID)
            shown.push_back("grid " + std::to_string(w.layout - M().m_nKey) + " " +
                            std::to_string(w.a));
        else if (w.kind == VQW_KIND_LABEL)
            shown.push_back("label " + w.text);
        else if (w.kind == VQW_KIND_SMALL_LABEL)
            shown.push_back("small " + w.text);
        else if (w.kind == VQW_KIND_SLIDER) {
            std::string name = "?";
            for (const char* n :
                 {"FilterR",      "FilterRMax",         "FilterG",           "FilterGMax",
                  "FilterB",      "FilterBMax",         "FilterI",           "FilterIMax",
                  "ThresholdR",   "ThresholdRMax",      "ThresholdG",        "ThresholdGMax",
                  "ThresholdB",   "ThresholdBMax",      "ThresholdI",        "ThresholdIMax",
                  "Transparency", "HiddenTransparency", "MixedTransparency", "MinSliceX",
                  "MaxSliceX",    "MinSliceY",          "MaxSliceY",         "MinSliceZ",
                  "MaxSliceZ"})
                if (w.node.GetID() == static_cast<int32_t>(GetHash(n))) name = n;
            EXPECT_EQ(w.flags, 0x8000001u) << w.tip;
            shown.push_back(name + " " + std::to_string(w.a) + " " + std::to_string(w.b) + " " +
                            w.tip);
            if (w.tip == "Max Slice Z") break;
        }
    }
    std::vector<std::string> expected;
    const char* channels[4] = {"R", "G", "B", "I"};
    const char* colours[4] = {"Red", "Green", "Blue", "Intensity"};
    const auto pairs = [&](const char* prefix, int identity) {
        expected.insert(expected.end(), {"grid " + std::to_string(identity) + " 3", "label ",
                                         "small Min", "small Max"});
        for (int i = 0; i < 4; ++i) {
            const std::string low = std::string(prefix) + channels[i];
            const std::string tail =
                (i == 3 ? " 0 765000 " : " 0 255000 ") + std::string(colours[i]) + " " + prefix;
            expected.insert(expected.end(),
                            {std::string("label ") + channels[i], low + tail, low + "Max" + tail});
        }
    };
    pairs("Filter", 1776);
    pairs("Threshold", 1816);
    expected.insert(expected.end(), {"grid 1852 1", "small Transparency", "grid 1856 2",
                                     "label Visible", "Transparency 0 1000 Transparency",
                                     "label Hidden", "HiddenTransparency 0 1000 Transparency",
                                     "grid 1870 1", "small Transparency sensitivity",
                                     "MixedTransparency 0 255000 Transparency sensitivity",
                                     "grid 1904 3", "label ", "small Min", "small Max"});
    for (const char* axis : {"X", "Y", "Z"})
        expected.insert(expected.end(),
                        {std::string("label ") + axis,
                         std::string("MinSlice") + axis + " 0 10000 Min Slice " + axis,
                         std::string("MaxSlice") + axis + " 0 10000 Max Slice " + axis});
    EXPECT_EQ(shown, expected);

    // Each node moved alone runs its command, the one that reads it, once. A
    // slice limit the command itself moves is a change the other slider's
    // watch sees too: at once when that slider comes later in the pass, at
    // the next pass when it came before (a settling pass is run each time).
    struct Move {
        const char* node;
        double value;
        std::function<double(const CVQSceneSettings&)> read;
        double expected;
        int32_t commands = 1;
    };
    const auto filter = [](int i) {
        return [i](const CVQSceneSettings& c) { return double(c.filter[i]); };
    };
    const auto threshold = [](int i) {
        return [i](const CVQSceneSettings& c) { return double(c.threshold[i]); };
    };
    const auto slice = [](int i) {
        return [i](const CVQSceneSettings& c) { return double(c.slice[i]); };
    };
    const Move moves[] = {
        {"FilterR", 10, filter(0), 10},
        {"FilterGMax", 200, filter(5), 200},
        {"FilterB", 30, filter(2), 30},
        {"FilterIMax", 700, filter(7), 700},
        {"ThresholdRMax", 120, threshold(4), 120},
        {"ThresholdG", 40, threshold(1), 40},
        {"ThresholdBMax", 90, threshold(6), 90},
        {"ThresholdI", 300, threshold(3), 300},
        {"Transparency", 0.25, [](const CVQSceneSettings& c) { return c.opacity1; }, 0.75},
        {"HiddenTransparency", 0.5, [](const CVQSceneSettings& c) { return c.opacity0; }, 0.5},
        // A Max moved down to 5; its Min moved onto it pushes the Max on
        // (argument 1); the Max moved below the Min pulls the Min back (argument 0).
        {"MaxSliceX", 5, slice(1), 5},
        {"MinSliceX", 5, slice(1), 6, 2},
        {"MaxSliceX", 4, slice(0), 3},
        {"MaxSliceY", 5, slice(3), 5},
        {"MinSliceY", 5, slice(3), 6, 2},
        {"MaxSliceY", 4, slice(2), 3},
        {"MaxSliceZ", 5, slice(5), 5},
        {"MinSliceZ", 5, slice(5), 6, 2},
        {"MaxSliceZ", 4, slice(4), 3},
    };
    for (const Move& move : moves) {
        Settings()[move.node] = move.value;
        const int32_t before = M().m_nCommands;
        kestrola::testing::RecordingWidger again, settle;
        M().Build3DPanel(&again, Ctx());
        EXPECT_EQ(M().m_nCommands, before + move.commands) << move.node;
        EXPECT_DOUBLE_EQ(move.read(M().SceneCopy()), move.expected)
            << move.node << " " << move.value;
        M().Build3DPanel(&settle, Ctx());
    }
    const int32_t tolerance = M().SceneCopy().tolerance;
    Settings()["MixedTransparency"] = 40;
    const int32_t before = M().m_nCommands;
    kestrola::testing::RecordingWidger last;
    M().Build3DPanel(&last, Ctx());
    EXPECT_EQ(M().m_nCommands, before + 1);
    EXPECT_NE(M().SceneCopy().tolerance, tolerance) << "the sensitivity reaches the scene";
}

// The surface sections and the lighting, view and option sections: what an
// empty branch is primed with, and which widgets the settings disable.
TEST_F(SurfaceTest, TheSurfacePanelPrimesItsSettingsAndDisablesWhatCannotApply) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 1;
    Settings()["UseTextureScale"] = 0;
    Settings()["Light"] = 0;
    const auto flagsOf = [](const Recorder& r, const std::string& text) {
        std::vector<uint32_t> found;
        for (size_t i = 0; i < r.texts.size(); ++i)
            if (r.texts[i] == text) found.push_back(r.flags[i] & 0x100);
        return found;
    };
    using Flags = std::vector<uint32_t>;
    const int32_t before = M().m_nCommands;
    Recorder first;
    M().Build3DPanel(&first, Ctx());
    EXPECT_EQ(M().m_nCommands, before);  // priming runs no command
    EXPECT_DOUBLE_EQ(static_cast<double>(Settings()["DepthFactor"]), 0.05);
    EXPECT_EQ(static_cast<int32_t>(Settings()["invDepth"]), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Settings()["incTiltX"]), 0.1);
    EXPECT_DOUBLE_EQ(static_cast<double>(Settings()["incTiltY"]), 0.1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["3DSAreaID"]), -1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["UseTextureScale"]), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["InterpolationMode"]), 3);
    EXPECT_TRUE(first.Has("Native res."));
    // Lights off: every light row but "Use lights" is disabled.
    EXPECT_EQ(flagsOf(first, "Use lights"), Flags{0});
    for (const char* text : {"Ambient", "Light 1", "Light 2"}) EXPECT_EQ(flagsOf(first, text), Flags{0x100}) << text;
    EXPECT_EQ(flagsOf(first, "Directed"), (Flags{0x100, 0x100}));
    EXPECT_EQ(flagsOf(first, "Positioned"), (Flags{0x100, 0x100}));
    // No texture: "Clear" is disabled and the gradation row enabled; no active data: "Set" disabled.
    EXPECT_EQ(flagsOf(first, "Clear"), Flags{0x100});
    EXPECT_EQ(flagsOf(first, "Gradation"), Flags{0});
    EXPECT_EQ(flagsOf(first, "Set"), Flags{0x100});
    EXPECT_EQ(flagsOf(first, "Undo"), Flags{0x100});

    // A texture laid over the grid by another rule disables the gradation row
    // until the options section puts the rule back.
    Settings()["Light"] = 1;
    Settings()["3DSource"]["3DSAreaID"] = 5;
    Settings()["UseTextureScale"] = 0;
    Settings()["BackupTilt"] = 0;  // no "X" yet
    Settings()["InterpolationMode"] = 7;
    Recorder second;
    M().Build3DPanel(&second, Ctx());
    for (const char* text : {"Ambient", "Light 1", "Light 2"}) EXPECT_EQ(flagsOf(second, text), Flags{0}) << text;
    EXPECT_EQ(flagsOf(second, "Directed"), (Flags{0, 0}));
    EXPECT_EQ(flagsOf(second, "Clear"), Flags{0});
    EXPECT_EQ(flagsOf(second, "Gradation"), Flags{0x100});
    EXPECT_EQ(flagsOf(second, "Undo"), Flags{0x100});
    for (const char* mode : {"Reduced res. x4", "Native res.", "Increased res. x4"}) EXPECT_FALSE(second.Has(mode));
    Settings()["BackupTilt"]["X"] = 0.5;
    Settings()["InterpolationMode"] = 0;
    Recorder third;
    M().Build3DPanel(&third, Ctx());
    EXPECT_EQ(flagsOf(third, "Gradation"), Flags{0});
    EXPECT_EQ(flagsOf(third, "Undo"), Flags{0});
    EXPECT_TRUE(third.Has("Reduced res. x4"));
}

// "Set" offers the active area's data as the texture only when it is an
// image (its last axis longer than 1 is axis 2) and the 3-D page is not on show.
TEST_F(SurfaceTest, SetTakesOnlyAnImageWhileAnotherPageShows) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 1;
    const auto setFlags = [&] {
        Recorder r;
        M().Build3DPanel(&r, Ctx());
        for (size_t i = 0; i < r.texts.size(); ++i)
            if (r.texts[i] == "Set") return r.flags[i] & 0x100;
        ADD_FAILURE() << "no \"Set\"";
        return 0u;
    };
    const auto flat = [](int32_t, int32_t, int32_t) { return 1.0f; };
    const int32_t area = ShowIn("Picture", NewData(0x10000, 8, 8, 0, flat));
    EXPECT_EQ(setFlags(), 0x100u) << "no active area";
    Data()["ActArea"] = area;
    EXPECT_EQ(setFlags(), 0u) << "an image in the active area";
    M().m_nTabIndex = 4;
    Data()["Widgets"]["VQPlayer"]["MainTab"] = 4;
    EXPECT_EQ(setFlags(), 0x100u) << "the 3-D page on show";
    Data()["Widgets"]["VQPlayer"]["MainTab"] = 1;
    EXPECT_EQ(setFlags(), 0u);
    struct Case {
        int32_t nx, ny, nz;
        uint32_t flags;
    } cases[] = {{8, 1, 0, 0x100}, {8, 8, 4, 0x100}, {8, 8, 1, 0}};
    for (const Case& c : cases) {
        Data()["Datas"][0x10000].Remove(1);
        NewData(0x10000, c.nx, c.ny, c.nz, flat);
        EXPECT_EQ(setFlags(), c.flags) << c.nx << " x " << c.ny << " x " << c.nz;
    }
    Data()["Areas"]["Picture"]["Datas"][0x10000]["ID"].Remove(1);
    EXPECT_EQ(setFlags(), 0x100u) << "an entry that names no data";
}

// The two surface sections as declared, from "Colors" to the end of
// "Correction": each layout's identity and columns, each widget's text,
// node, flags, positions, tip and binding; then each watched node moved
// alone runs one command.
TEST_F(SurfaceTest, TheSurfaceSectionsDeclareTheirRowsAndBindings) {
    HoldRenderThread();
    Settings()["3DSEnable"] = 1;
    Settings()["3DSource"]["3DSAreaID"] = 3;  // a texture: "Clear" enabled
    Settings()["BackupTilt"]["X"] = 0.25;     // "Undo" enabled
    Settings()["UseTextureScale"] = 1;        // the gradation row enabled
    kestrola::testing::RecordingWidger r;
    M().Build3DPanel(&r, Ctx());
    const auto nodeName = [](const CVQVar& node) -> std::string {
        for (const char* n : {"BackColor", "FrontColor", "DepthFactor", "invDepth", "incTiltX", "incTiltY"})
            if (node.GetID() == static_cast<int32_t>(GetHash(n))) return n;
        return "?";
    };
    const auto hex = [](uint32_t v) {
        char word[16];
        std::snprintf(word, sizeof word, "%x", v);
        return std::string(word);
    };
    std::vector<std::string> shown;
    bool inside = false;
    for (const auto& w : r.widgets) {
        if (w.kind == VQW_KIND_FRAME && w.text == "Colors") inside = true;
        if (w.kind == VQW_KIND_FRAME && w.text == "Lighting") break;
        if (!inside) continue;
        std::string line;
        switch (w.kind) {
            case VQW_KIND_GRID:
                line = "grid " + std::to_string(w.layout - M().m_nKey) + " " + std::to_string(w.a);
                break;
            case VQW_KIND_LABEL: line = "label " + w.text + " " + hex(w.flags); break;
            case VQW_KIND_BUTTON:
                line = "button " + w.text + " " + hex(w.flags) + " " + w.tip + " " + std::to_string(w.p1) + "," +
                       std::to_string(w.p2) + (w.method ? "" : " unbound");
                break;
            case VQW_KIND_COLOUR_LIST: line = "colours " + nodeName(w.node) + " " + hex(w.flags); break;
            case VQW_KIND_SLIDER:
                line = "slider " + nodeName(w.node) + " " + std::to_string(w.a) + " " + std::to_string(w.b) + " " +
                       hex(w.flags) + " " + w.tip;
                break;
            case VQW_KIND_CHECK:
                line = "check " + w.text + " " + nodeName(w.node) + " " + std::to_string(w.a) + " " + w.tip;
                break;
            case VQW_KIND_EDIT:
                line = "edit " + nodeName(w.node) + " " + hex(w.flags) + (w.method ? " method" : " no method");
                break;
            default: continue;
        }
        shown.push_back(line);
    }
    const std::string tilt = std::to_string(SET_TILT);
    const std::vector<std::string> expected = {
        "grid 2114 3",
        "label Color data 0",
        "button Set 100 Set texture data " + std::to_string(SET_TEXTURE_ID) + ",0",
        "button Clear 0 Clear texture data " + std::to_string(CLEAR_TEXTURE_ID) + ",0",
        "label Gradation 0",
        "colours BackColor 0",
        "colours FrontColor 0",
        "grid 2156 3",
        "label Depth 0",
        "slider DepthFactor 10 1000 8000001 Depth factor",
        "check inv invDepth 1 Inverse depth",
        "grid 2162 6",
        "label Tilt X 0",
        "button << 0 Tilt X " + tilt + ",1",
        "button < 0 Tilt X " + tilt + ",2",
        "edit incTiltX 8000000 no method",
        "button > 0 Tilt X " + tilt + ",3",
        "button >> 0 Tilt X " + tilt + ",4",
        "label Tilt Y 0",
        "button << 0 Tilt Y " + tilt + ",5",
        "button < 0 Tilt Y " + tilt + ",6",
        "edit incTiltY 8000000 no method",
        "button > 0 Tilt Y " + tilt + ",7",
        "button >> 0 Tilt Y " + tilt + ",8",
        "grid 2185 2",
        "button Tilt correction 1 Auto Tilt correction " + std::to_string(AUTO_TILT) + ",0",
        "button Undo 0 Undo Auto Tilt " + std::to_string(UNDO_TILT) + ",0",
    };
    EXPECT_EQ(shown, expected);

    // The four watched nodes: each moved alone runs one command; the
    // colours reach the scene.
    const struct {
        const char* node;
        double value;
    } moves[] = {{"BackColor", 0x00112233}, {"FrontColor", 0x00445566}, {"DepthFactor", 0.5}, {"invDepth", 1}};
    for (const auto& move : moves) {
        Settings()[move.node] = move.value;
        const int32_t before = M().m_nCommands;
        kestrola::testing::RecordingWidger again;
        M().Build3DPanel(&again, Ctx());
        EXPECT_EQ(M().m_nCommands, before + 1) << move.node;
    }
    EXPECT_EQ(M().SceneCopy().backColour, 0x00112233);
    EXPECT_EQ(M().SceneCopy().frontColour, 0x00445566);
}

// The frames' headers by the skin: the top frame's expander and cut picture
// in its title row, in a row of their own where the skin puts expanders on
// the left, the expander alone where that skin also has no header picture;
// every section's expander 0x80005 under a left-expander skin.
TEST_F(SurfaceTest, TheFrameHeadersFollowTheSkin) {
    HoldRenderThread();
    const CVQVar custom = (*Ctx()->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    // The top frame's header up to its content group, then the section expanders.
    const auto header = [&](int32_t skinMode, int32_t variant) {
        custom["SkinMode"][1] = skinMode;
        Settings()["3DSEnable"] = variant;
        Recorder r;
        M().Build3DPanel(&r, Ctx());
        std::string top, sections;
        size_t i = 1;  // after the top frame
        int depth = 0;
        for (; i < r.kinds.size(); ++i) {
            const int32_t k = r.kinds[i];
            char word[16];
            std::snprintf(word, sizeof word, "%x", r.flags[i]);
            if (k == VQW_KIND_OPEN_GROUP) ++depth, top += "(";
            else if (k == VQW_KIND_CLOSE_GROUP) top += ")";
            else if (k == VQW_KIND_GRID) top += "G" + std::string(word);
            else if (k == VQW_KIND_COLLAPSE) top += "+" + std::string(word);
            // The cut button flips the enclosing frame's node and has none of its own.
            else if (k == VQW_KIND_FOLD_IMAGE) top += (r.bound[i] ? "x*" : "x") + std::string(word);
            if (k == VQW_KIND_CLOSE_GROUP && --depth == 0) break;
        }
        for (++i; i < r.kinds.size(); ++i)
            if (r.kinds[i] == VQW_KIND_COLLAPSE) {
                char word[16];
                std::snprintf(word, sizeof word, "%x", r.flags[i]);
                sections += std::string(sections.empty() ? "" : " ") + word;
            }
        return top + (sections.empty() ? "" : " " + sections);
    };
    const std::string plain = "(+80004x80005)", left = "(G40000005(+80000x80000))", bare = "(+80005)";
    for (int32_t variant : {-1, 0, 1}) {
        SCOPED_TRACE(variant);
        const std::string sections4 = variant == -1 ? "" : " 80004 80004 80004 80004 80004";
        const std::string sections5 = variant == -1 ? "" : " 80005 80005 80005 80005 80005";
        const std::string extra4 = variant == 0 ? " 80004" : "", extra5 = variant == 0 ? " 80005" : "";
        EXPECT_EQ(header(0, variant), plain + sections4 + extra4);
        EXPECT_EQ(header(VQ_SKIN_NO_HEADER_PICTURE, variant), "(+80004)" + sections4 + extra4);
        EXPECT_EQ(header(VQ_SKIN_LEFT_EXPANDERS, variant), left + sections5 + extra5);
        EXPECT_EQ(header(VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, variant), bare + sections5 + extra5);
    }
}

// A pass that throws is logged and shown to the user ("Populate3D",
// "Exception") through the root's messages; the view goes on.
TEST_F(SurfaceTest, AFailedBuildIsShownAndTheNextRedrawWorks) {
    struct Prompt {
        CVQHeadlessPrompt answers;
        Prompt() { VQSetUserPrompt(&answers); }
        ~Prompt() { VQSetUserPrompt(nullptr); }
    } prompt;
    const auto exceptionsShown = [&] {
        int32_t count = 0;
        for (const VQPromptRequest& asked : prompt.answers.Asked())
            count += asked.title == u"Exception" && asked.text == u"Populate3D";
        return count;
    };
    StartView();
    EXPECT_EQ(exceptionsShown(), 0);
    M().m_nFailNextBuild = 1;
    ShowTopography(NewData(0x30000, 64, 64, 0, Hill));
    Capture();
    EXPECT_EQ(exceptionsShown(), 1);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0);
    M().m_nGLState = 3;  // as the failure left it: make the context anew
    Oper(UPDATE_DEPTH_FACTOR, 1);
    const Picture p = Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["CountQuads"]), 2 * 63 * 63);
    EXPECT_GT(p.Colours(), 20);
}


namespace {

std::shared_ptr<const CVQHeightGrid> GridOf(CVQManager& m) {
    std::lock_guard lock(m.m_Lock);
    return m.m_pGrid;
}

}  // namespace

// What the build's settings make of the heights: the automatic depth is
// bounded by 1 and asked once, an inverted surface draws with the depth's
// absolute value, the interpolation factor sizes the grid while the axis
// texts keep the extents of the data, and the 3-D view's area records the
// topography as its one data item.
TEST_F(SurfaceTest, TheDepthTheGridSizeAndTheAxisTextsFollowTheSettings) {
    StartView();
    const auto rebuild = [&] {
        M().RequestRedraw(Ctx(), VQRL_REBUILD);
        Capture();
    };
    // Heights spanning 300 over X 100 and Y 50: the quotient 3 is taken as 1.
    const int32_t steep = NewData(0x30000, 101, 51, 0, [](int32_t x, int32_t, int32_t) { return 3.0f * x; });
    Settings()["AutoDepthFactor"] = 1;
    ShowTopography(steep);
    Capture();
    EXPECT_DOUBLE_EQ(Settings()["DepthFactor"].Get(0.0), 1.0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["AutoDepthFactor"]), 0);
    Settings()["DepthFactor"] = 0.25;
    rebuild();
    EXPECT_DOUBLE_EQ(Settings()["DepthFactor"].Get(0.0), 0.25) << "the request was for one build";

    // Heights 100 to 135, inverted, with a depth factor of -0.5: drawn with 0.5.
    const int32_t small = NewData(0x30001, 6, 4, 0, [](int32_t x, int32_t y, int32_t) {
        return 10.0f * y + x + 100.0f;
    });
    ShowTopography(small);
    Settings()["invDepth"] = 1;
    Settings()["DepthFactor"] = -0.5;
    rebuild();
    EXPECT_EQ(M().m_Out.axisTexts[2], LengthText(35.0 / 0.5));
    Settings()["invDepth"] = 0;

    // A factor of 2 on 100 x 50 points of step 0.5.
    const int32_t wide = NewData(0x30002, 100, 50, 0, Hill, 0.5f);
    ShowTopography(wide);
    Settings()["Interpolate"] = 2.0;
    rebuild();
    EXPECT_EQ(static_cast<int32_t>(Settings()["SurfaceInfo"]["Size"][0]), 200);
    EXPECT_EQ(static_cast<int32_t>(Settings()["SurfaceInfo"]["Size"][1]), 100);
    const auto grid = GridOf(M());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->mx, 200);
    EXPECT_EQ(grid->my, 100);
    EXPECT_EQ(M().m_Out.axisTexts[0], LengthText(99 * 0.5));
    EXPECT_EQ(M().m_Out.axisTexts[1], LengthText(49 * 0.5));
    EXPECT_EQ(M().m_Out.axisTexts[0], std::string("49.5 \xb5m"));
    const CVQVar shown = Data()["Areas"]["Open3D"]["Datas"];
    EXPECT_EQ(shown.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(shown[wide]["ID"]), wide);
}

// Heights that are no floats end the build with E_FAIL: nothing is being
// parsed and the surface of the build before stays.
TEST_F(SurfaceTest, HeightsThatAreNoFloatsFailTheBuildAndKeepTheSurface) {
    StartView();
    const int32_t topo = NewData(0x30000, 20, 15, 0, Hill);
    ShowTopography(topo);
    Capture();
    const auto before = GridOf(M());
    ASSERT_TRUE(before);
    HoldRenderThread();
    {
        const CVQVar node = Item(topo)["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        ASSERT_EQ(node.Call(VQ_DOUBLE, &block, 300, VQT_NEW_BLOCK), 300);
        std::memset(block, 0, 300 * sizeof(double));
        node.Release(block, VQT_NEW_BLOCK);
    }
    EXPECT_EQ(M().BuildSurface(Ctx()), E_FAIL);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0);
    EXPECT_EQ(GridOf(M()), before);
}

// Axes that claim more points than any working grid can hold (a damaged
// file: a million points each over a few heights) are reported as "Out of
// memory": nothing is parsed, no volume is left, the source stays chosen and
// the surface shown before, its grid and the view's area entry stay.
TEST_F(SurfaceTest, AWorkingGridThatCannotBeHadIsOutOfMemoryAndKeepsTheSurface) {
    ErrorList& errors = CatchErrors();
    StartView();
    const int32_t topo = NewData(0x30000, 20, 15, 0, Hill);
    ShowTopography(topo);
    Capture();
    const auto before = GridOf(M());
    ASSERT_TRUE(before);
    HoldRenderThread();
    SetFloats(Item(topo)["Matrix"]["Axis"][1]["Values"], Ramp(1000000, 0, 1.0f));
    SetFloats(Item(topo)["Matrix"]["Axis"][2]["Values"], Ramp(1000000, 0, 1.0f));
    const CVQVar shown = Data()["Areas"]["Open3D"]["Datas"];
    const int32_t entries = shown.GetSize();
    errors.Take();
    M().m_nVolumePresent = 1;
    EXPECT_EQ(M().BuildSurface(Ctx()), 0);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(M().m_nVolumePresent, 0);
    EXPECT_EQ(M().m_fProgress.load(), 0.0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    EXPECT_EQ(GridOf(M()), before);
    EXPECT_EQ(shown.GetSize(), entries);
    M().m_nVolumePresent = 0;
}

// A topography whose heights are paged is read line by line without
// bringing its block into memory, by the build and by the tilt fit.
TEST_F(SurfaceTest, APagedTopographyIsReadWithoutPagingItIn) {
    StartView();
    constexpr int32_t kX = 400, kY = 200;  // 80,000 heights: the tail is paged
    const int32_t topo = NewData(0x30000, kX, 2, 0, Hill);
    SetFloats(Item(topo)["Matrix"]["Axis"][2]["Values"], Ramp(kY, 0, 1.0f));
    const CVQVar values = Item(topo)["Matrix"]["Axis"][0]["Values"];
    { BlockAccess paged(values, VQT_NEW_BLOCK_PAGED, VQ_FLOAT, kX * kY); }
    const auto paged = [&] {
        BlockAccess block(values, VQT_GET_BLOCK_PAGED);
        return block.count() == kX * kY &&
               VQPagingStore::Instance().IsPaged(BlockHeaderOf(static_cast<const uint8_t*>(block.data())));
    };
    ASSERT_TRUE(paged());
    ShowTopography(topo);
    Settings()["TiltX"] = 1.0;  // the heights, all 0, rise by the column's x
    M().RequestRedraw(Ctx(), VQRL_REBUILD);
    Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 1);
    EXPECT_DOUBLE_EQ(Settings()["SurfaceInfo"]["ZRange"][0].Get(-1.0), 0.0);
    EXPECT_DOUBLE_EQ(Settings()["SurfaceInfo"]["ZRange"][1].Get(-1.0), kX - 1.0);
    EXPECT_TRUE(paged());
    Settings()["TiltX"] = 0.5;
    Settings()["TiltY"] = -0.25;
    EXPECT_EQ(M().FitTiltPlane(Ctx()), 1);
    EXPECT_NEAR(Settings()["TiltX"].Get(-1.0), 0.0, 1e-4) << "the heights, all 0, are level";
    EXPECT_NEAR(Settings()["TiltY"].Get(-1.0), 0.0, 1e-4);
    EXPECT_TRUE(paged()) << "the fit paged the heights in";
}


// The rows are turned by the axis ends as the root reads them, through the
// axis' tables, as the texture is: an x axis stored decreasing whose one
// line is masked out reads as zeros and mirrors nothing.
TEST_F(SurfaceTest, TheRowsAreTurnedByTheAxisEndsTheRootReads) {
    StartView();
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked);
        const int32_t topo = NewData(masked ? 0x30001 : 0x30000, 6, 4, 0, [](int32_t x, int32_t y, int32_t) {
            return 10.0f * y + x + 100.0f;
        });
        const CVQVar axis = Item(topo)["Matrix"]["Axis"][1];
        SetFloats(axis["Values"], {5, 4, 3, 2, 1, 0});
        if (masked) {
            BlockAccess mask(axis["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            *static_cast<uint8_t*>(mask.data()) = 0;
        }
        ShowTopography(topo);
        M().RequestRedraw(Ctx(), VQRL_REBUILD);
        Capture();
        const auto grid = GridOf(M());
        ASSERT_TRUE(grid);
        const auto at = [&](int32_t col) { return grid->heights[static_cast<size_t>(col)]; };
        EXPECT_EQ(at(0) > at(grid->mx - 1), !masked) << "mirrored";
    }
}

}  // namespace view3dtest
