// Volumes painted plane by plane by the program's painter, drawn by the
// render thread, through the module's entry point and commands.
#include <cstdint>

#include "modules/common/custom/VQ3D/tests/view3d_world.h"
#include "platform/os/clock.h"
#include "platform/os/testing/sanitized_build.h"

namespace view3dtest {

namespace {

// A colour gradient stack: value rises with x, y and z.
float Gradient(int32_t x, int32_t y, int32_t z) { return static_cast<float>(x + 8 * y + 64 * z); }

}  // namespace

TEST_F(View3DTest, AStackBecomesAVolumeOfItsPaintedPlanes) {
    StartView();
    const int32_t id = NewData(0x10000, 8, 8, 8, Gradient);
    // Area keys are name hashes: "Spectrum"'s has its top bit set, and a
    // negative key names an area as well as any other.
    for (const char* name : {"Stack", "Spectrum"}) {
        const int32_t area = ShowIn(name, id);
        Settings()["3DSource"]["Value"] = 1;  // the menu entry's tick, flipped before its command
        Oper(SELECT_SOURCE, area);
        const Picture p = Capture();
        EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0) << name;
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 0) << name;
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["AreaID"]), area) << name;
        EXPECT_EQ(static_cast<int32_t>(Settings()["VolumeInfo"]["Size"][2]), 8) << name;
        EXPECT_GT(static_cast<int32_t>(Settings()["CountQuads"]), 0) << name;
        EXPECT_GT(p.Colours(), 20) << name << ": the volume is not drawn";
        ExpectLikeReference(p, "volume_gradient");
    }
    EXPECT_LT(static_cast<int32_t>(GetHash("Spectrum")), 0);
}

// A build stopped in mid-run (a newer request came) leaves an incomplete
// scene: the render thread goes on with a full build at once and draws it,
// with no other request to wake it.
TEST_F(View3DTest, AStoppedBuildIsFollowedByAFullOneAndItsFrame) {
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    M().m_nStopNextBuild = 1;
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    // Every pass and every frame is signalled; the bounds are only a safety net.
    std::unique_lock lock(M().m_FrameLock);
    ASSERT_TRUE(M().m_FrameCv.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return M().m_nStopNextBuild.load() == 0; }))
        << "no build ran";
    // The frame after the stop, drawn without any further request.
    const bool drawn = M().m_FrameCv.wait_for(lock, std::chrono::seconds(60), [&] {
        return M().m_nRedraw.load() == 0 && static_cast<int32_t>(Settings()["ParsingMap"]) == 0 &&
               static_cast<int32_t>(Settings()["CountQuads"]) > 0 && M().m_nAbort.load() == 0;
    });
    lock.unlock();
    EXPECT_TRUE(drawn) << "the stopped build was not followed by a full one";
    const Picture p = Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["CanceledMode"]), 0);
    EXPECT_GT(p.Colours(), 20) << "the volume is not drawn";
    ExpectLikeReference(p, "volume_gradient");
}

// The camera keeps an angle that was below -360 as its remainder (-40): the
// volume build raises it by 360 and keeps the raised angle for the view.
TEST_F(View3DTest, AVolumeBuildKeepsANegativeViewAngleRaised) {
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    const CVQCamera before = M().GetCamera();
    M().SetCamera(-400.0f, -390.0f, before.distance, 0, 0, 0);
    ASSERT_FLOAT_EQ(M().GetCamera().longitude, -40.0f);
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    EXPECT_GT(static_cast<int32_t>(Settings()["CountQuads"]), 0);
    const CVQCamera after = M().GetCamera();
    EXPECT_FLOAT_EQ(after.longitude, 320.0f);
    EXPECT_FLOAT_EQ(after.latitude, 330.0f);
}

TEST_F(View3DTest, HalfTransparencyDrawsTheVolumeTranslucent) {
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    const Picture opaque = Capture();
    Settings()["Transparency"] = 0.5;
    Settings()["HiddenTransparency"] = 0.5;
    Oper(UPDATE_TRANSPARENCY, 0);
    const Picture half = Capture();
    int32_t changed = 0;
    for (int32_t i = 0; i < half.w * half.h; ++i) changed += (half.pixels[i] & 0xFFFFFF) != (opaque.pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, half.w * half.h / 20);
    ExpectLikeReference(half, "volume_gradient_half");
}

// Before the window has given the render thread a context, a turn of a
// translucent volume asks for nothing to be built: the pass neither builds
// nor draws, and the view level waits for the context.
TEST_F(View3DTest, AViewChangeBeforeTheContextBuildsNothing) {
    ASSERT_EQ(M().m_nGLState.load(), 0);
    // One pass of the render thread for what was asked before it, ended by a capture.
    const auto pass = [&](const std::function<void()>& ask) {
        int32_t before = 0;
        {
            std::lock_guard lock(M().m_FrameLock);
            before = M().m_nCaptureCount;
        }
        Settings()["GetGLBuffer"] = 1;
        ask();
        std::unique_lock lock(M().m_FrameLock);
        EXPECT_TRUE(M().m_FrameCv.wait_for(lock, std::chrono::seconds(60),
                                           [&] { return M().m_nCaptureCount != before; }))
            << "the render thread did not answer";
    };
    pass([&] { M().Wake(); });  // whatever the start left pending is done
    M().m_nRedraw = 0;
    Settings()["3DSEnable"] = 0;
    Settings()["TransparencyFix"] = 2;
    Settings()["Transparency"] = 0.5;
    Settings()["CurrentMapStamp"] = "an older scene";
    pass([&] { M().RequestRedraw(Ctx(), VQRL_VIEW); });
    EXPECT_EQ(M().m_nRedraw.load(), static_cast<int32_t>(VQRL_VIEW));
    EXPECT_EQ(std::string(Settings()["CurrentMapStamp"].GetString().c_str()), "an older scene");
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 0);
}

// What one pass of the render thread does with a request: a new background
// colour alone draws a frame in it without rebuilding; a turn of the view
// rebuilds only a volume with a partial transparency in fixed-transparency
// mode; the saved view is restored when the window is made, not resized.
TEST_F(View3DTest, ARenderPassRebuildsOnlyWhatTheRequestAndTheSettingsNeed) {
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    const auto built = [&] {
        return std::string(Settings()["CurrentMapStamp"].GetString().c_str()) != "an older scene";
    };
    // The background: no request, only the wake-up, and the next frame is red.
    Settings()["CurrentMapStamp"] = "an older scene";
    const CVQVar back = Data()["Areas"]["Open3D"]["BackPar"][2];
    back["BackColor"] = 0x0000FF;
    M().Wake();
    // Each published frame is signalled; the bound is only a safety net.
    bool red = false;
    {
        std::unique_lock lock(M().m_FrameLock);
        red = M().m_FrameCv.wait_for(lock, std::chrono::seconds(60), [&] {
            const CVQManager::Frame& f = M().m_Frame;
            return !f.pixels.empty() && (f.pixels[0] & 0xFFFFFF) == 0xFF0000;  // blue, green, red bytes
        });
    }
    EXPECT_TRUE(red) << "no frame drawn in the new background";
    EXPECT_FALSE(built());
    // A turn: rebuilt only when translucent parts are ordered for the view.
    struct Case {
        int32_t fix;
        double transparency, hidden;
        bool rebuilds;
    } cases[] = {{2, 0.5, 0, true}, {2, 0, 0.5, true}, {2, 0, 0, false}, {2, 1, 1, false}, {1, 0.5, 0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fix) + " " + std::to_string(c.transparency) + " " + std::to_string(c.hidden));
        Settings()["TransparencyFix"] = c.fix;
        Settings()["Transparency"] = c.transparency;
        Settings()["HiddenTransparency"] = c.hidden;
        Settings()["CurrentMapStamp"] = "an older scene";
        M().RequestRedraw(Ctx(), VQRL_VIEW);
        Capture();
        EXPECT_EQ(built(), c.rebuilds);
    }
    // The saved view: applied on state 1 only.
    const CVQVar view = Settings()["BackupView"];
    const double saved[6] = {45, 30, 4, 0, 0, 0};
    for (int i = 0; i < 6; ++i) view[i] = saved[i];
    M().SetCamera(10, 20, 5, 0, 0, 0);
    for (const int32_t state : {3, 1}) {
        SCOPED_TRACE(state);
        M().m_nGLState = state;
        M().Wake();
        ASSERT_TRUE(M().WaitReady(20000));
        const CVQCamera c = M().GetCamera();
        EXPECT_FLOAT_EQ(c.longitude, state == 1 ? 45.0f : 10.0f);
        EXPECT_FLOAT_EQ(c.latitude, state == 1 ? 30.0f : 20.0f);
        EXPECT_DOUBLE_EQ(c.distance, state == 1 ? 4.0 : 5.0);
    }
}

// A resize keeps the context and its data list: the pass draws the built
// scene at the new size and rebuilds nothing. The stamp is held in other
// letter case, which the comparison ignores and a rebuild would rewrite.
TEST_F(View3DTest, AResizeDrawsTheBuiltSceneWithoutRebuildingIt) {
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    std::string held = M().Signature(Ctx());
    for (char& c : held) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(held, M().Signature(Ctx())) << "the signature has no letters to change";
    Settings()["CurrentMapStamp"] = held.c_str();
    M().m_nWidth = M().m_nWidth + 8;
    M().m_nGLState = 3;
    M().Wake();
    ASSERT_TRUE(M().WaitReady(20000));
    const Picture p = Capture();
    EXPECT_EQ(std::string(Settings()["CurrentMapStamp"].GetString().c_str()), held)
        << "the resize rebuilt the scene";
    EXPECT_EQ(p.w, M().m_nWidth.load());
    EXPECT_GT(p.Colours(), 20) << "the volume is not drawn";
}

// The interpolation factor holds while the volume's data stays the same; a
// new data set returns it to 1 ("Native res.") before it is read, and the
// record of the last source then names the new data alone.
TEST_F(View3DTest, ANewSourceDataSetResetsTheInterpolationBeforeItsBuild) {
    StartView();
    const int32_t first = NewData(0x10000, 6, 6, 4, Gradient);
    const int32_t area = ShowIn("Stack", first);
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    ASSERT_EQ(static_cast<int32_t>(Settings()["VolumeInfo"]["Size"][2]), 4);
    const auto sizes = [&] {
        std::vector<int32_t> n;
        for (int32_t k = 0; k < 3; ++k) n.push_back(Settings()["VolumeInfo"]["Size"][k]);
        return n;
    };
    Settings()["InterpolationMode"] = 4;
    Settings()["Interpolate"] = 2.0;
    Oper(SELECT_SOURCE, area);
    Capture();
    EXPECT_EQ(sizes(), (std::vector<int32_t>{12, 12, 8})) << "the same data keeps its factor";
    EXPECT_DOUBLE_EQ(Settings()["Interpolate"].Get(0.0), 2.0);

    const int32_t second = NewData(0x20000, 5, 7, 3, Gradient);
    const int32_t other = ShowIn("Other stack", second);
    Oper(SELECT_SOURCE, other);
    Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["AreaID"]), other);
    EXPECT_EQ(sizes(), (std::vector<int32_t>{5, 7, 3}));
    EXPECT_DOUBLE_EQ(Settings()["Interpolate"].Get(0.0), 1.0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["InterpolationMode"]), 3);
    const CVQVar last = Data()["Areas"]["Open3D"]["Datas"];
    EXPECT_EQ(last.GetSize(), 1);
    EXPECT_EQ(static_cast<int32_t>(last[second]["ID"]), second);
}

// The axis ends that decide a volume's mirroring are read as the axis's
// line 0 through its tables: a line the mask leaves out, or that the look-up
// names as not stored, has no direction; values that are no floats are no
// ends at all.
TEST_F(View3DTest, TheVolumesAxisEndsAreReadThroughTheAxisTables) {
    const struct {
        const char* name;
        std::vector<uint8_t> mask;
        std::vector<int32_t> lookUp;
        bool doubles;
        bool read;
        float first, last;
    } cases[] = {
        {"plain", {}, {}, false, true, 5.0f, 0.0f},
        {"line 0 selected", {1}, {}, false, true, 5.0f, 0.0f},
        {"line 0 masked", {0}, {}, false, true, 0.0f, 0.0f},
        {"looked up as not stored", {}, {0}, false, true, 0.0f, 0.0f},
        {"doubles", {}, {}, true, false, 0.0f, 0.0f},
    };
    int32_t id = 0x30000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVQVar data = Item(NewData(++id, 6, 4, 3, Gradient));
        const CVQVar axis = data["Matrix"]["Axis"][1];
        if (c.doubles) {
            BlockAccess block(axis["Values"], VQT_NEW_BLOCK, VQ_DOUBLE, 6);
            for (int32_t i = 0; i < 6; ++i) static_cast<double*>(block.data())[i] = 5 - i;
        } else {
            SetFloats(axis["Values"], Ramp(6, 5, -1));
        }
        if (!c.mask.empty()) {
            BlockAccess mask(axis["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            static_cast<uint8_t*>(mask.data())[0] = c.mask[0];
        }
        if (!c.lookUp.empty()) {
            BlockAccess table(axis["LookUp"], VQT_NEW_BLOCK, VQ_INT, 1);
            static_cast<int32_t*>(table.data())[0] = c.lookUp[0];
        }
        float first = -1, last = -1;
        EXPECT_EQ(VolumeAxisEnds(data, 1, &first, &last), c.read);
        if (!c.read) continue;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(View3DTest, SourcesThatAreNoStackShowTheMessage) {
    StartView();
    struct Case {
        const char* name;
        int32_t nx, ny, nz;
    } cases[] = {{"image", 6, 6, 0}, {"one-point axis", 1, 6, 4}, {"one-point plane axis", 6, 6, 1}};
    for (const Case& c : cases) {
        const int32_t area = ShowIn(c.name, NewData(0x20000, c.nx, c.ny, c.nz, Gradient));
        Settings()["3DSource"]["Value"] = 1;
        Oper(SELECT_SOURCE, area);
        const Picture p = Capture();
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), -1) << c.name;
        EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0) << c.name;
        EXPECT_EQ(M().m_Out.messageMode, 1) << c.name;
        EXPECT_EQ(M().m_Out.message, kNoSourceText);
        Data()["Areas"][c.name].Remove(1);
    }
}

TEST_F(View3DTest, DisplayPaintsTheFrameAndFailsAtOnceDuringABuild) {
    StartView(64, 48);
    const int32_t area = ShowIn("Stack", NewData(0x10000, 4, 4, 4, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    uint32_t* bits = nullptr;
    const HBITMAP bitmap = ui::CreateDIBSection32(64, 46, &bits);
    const HDC dc = ui::CreateCompatibleDC(0);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    RECT rect{64, 46, 0, 0};  // right to left and bottom to top still paint
    CVQParList params("Mode", CVQPar(0), "HDC", CVQPar(static_cast<int32_t>(dc)), "Rect",
                      CVQPar(static_cast<void*>(&rect)));
    EXPECT_EQ(VQEntryPoint(root, Key("Display"), &params, Ctx()), S_OK);
    int32_t coloured = 0;
    for (int32_t i = 0; i < 64 * 46; ++i) coloured += (bits[i] & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(coloured, 100);
    // Into a smaller rectangle: what the stretched frame leaves of the
    // frame's own rectangle takes the context's background colour.
    std::fill(bits, bits + 64 * 46, 0xFFFFFFFFu);
    ui::SetBkColor(dc, 0x404040);
    RECT small{0, 0, 32, 23};
    CVQParList smaller("Mode", CVQPar(0), "HDC", CVQPar(static_cast<int32_t>(dc)), "Rect",
                       CVQPar(static_cast<void*>(&small)));
    EXPECT_EQ(VQEntryPoint(root, Key("Display"), &smaller, Ctx()), S_OK);
    EXPECT_EQ(bits[30 * 64 + 50] & 0xFFFFFF, 0x404040u);
    EXPECT_NE(bits[5 * 64 + 5] & 0xFFFFFF, 0x404040u) << "the frame itself";
    ui::SelectObject(dc, old);
    Settings()["ParsingMap"] = 1;
    {
        // At once: no moment of the program's clock passes.
        kestrola::os::TestClock clock;
        kestrola::os::installClockForTests(&clock);
        EXPECT_EQ(VQEntryPoint(root, Key("Display"), &params, Ctx()), E_FAIL);
        kestrola::os::installClockForTests(nullptr);
        EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(0));
    }
    EXPECT_NE(static_cast<int32_t>(Settings()["GetGLBuffer"]), 1);
    Settings()["ParsingMap"] = 0;
    CVQParList negative("Mode", CVQPar(0x80), "HDC", CVQPar(static_cast<int32_t>(dc)));
    EXPECT_EQ(VQEntryPoint(root, Key("Display"), &negative, Ctx()), S_OK);
    EXPECT_EQ(VQEntryPoint(root, Key("Unknown"), &negative, Ctx()), E_NOTIMPL);
    // A copy that paints nothing (no rectangle, no device context) is no success.
    CVQParList noRect("Mode", CVQPar(0), "HDC", CVQPar(static_cast<int32_t>(dc)));
    EXPECT_EQ(VQEntryPoint(root, Key("Display"), &noRect, Ctx()), E_FAIL);
    CVQParList noDc("Mode", CVQPar(0), "Rect", CVQPar(static_cast<void*>(&rect)));
    EXPECT_EQ(VQEntryPoint(root, Key("Display"), &noDc, Ctx()), E_FAIL);
    ui::DeleteDC(dc);
    ui::DeleteObject(bitmap);
}

// A copy the render thread does not answer: after 20 s of the program's
// clock it fails with the not-ready text as an error; a build that begins
// while the copy waits fails it at once with the text as a warning, as one
// under way before. The next copy that paints takes the warnings away and
// leaves the errors.
TEST_F(View3DTest, DisplayWithoutAnAnswerFailsAfterTwentySecondsAndABuildMeanwhileAtOnce) {
    // The reports of the not-ready text, by their flags, from any thread.
    struct Reports final : IVQMessageService {
        int32_t ReportError(const char* source, int32_t, const char*, CVQStatus*,
                            uint32_t flags) override {
            std::lock_guard lock(m_Lock);
            if (source && std::string(source) == "3D not ready for copy.  Try again")
                flags_.push_back(flags);
            return 0;
        }
        int32_t ShowMessage(const void*, CVQStatus*, const void*, uint32_t, int32_t, int32_t,
                            uint32_t, int32_t) override {
            return 0;
        }
        std::vector<uint32_t> Take() {
            std::lock_guard lock(m_Lock);
            return std::exchange(flags_, {});
        }
        std::mutex m_Lock;
        std::vector<uint32_t> flags_;
    } reports;
    // The program's service again however the test ends.
    struct Restore {
        CVQRoot* root;
        VQServices services;
        ~Restore() { root->SetServices(services); }
    } restore{root, root->Services()};
    VQServices services = restore.services;
    services.pMessages = &reports;
    root->SetServices(services);

    StartView(64, 48);
    HoldRenderThread();
    uint32_t* bits = nullptr;
    const HBITMAP bitmap = ui::CreateDIBSection32(64, 46, &bits);
    const HDC dc = ui::CreateCompatibleDC(0);
    const HGDIOBJ old = ui::SelectObject(dc, bitmap);
    RECT rect{0, 0, 64, 46};
    CVQParList params("Mode", CVQPar(0), "HDC", CVQPar(static_cast<int32_t>(dc)), "Rect",
                      CVQPar(static_cast<void*>(&rect)));
    {
        kestrola::os::TestClock clock;
        kestrola::os::installClockForTests(&clock);
        const int32_t result = VQEntryPoint(root, Key("Display"), &params, Ctx());
        kestrola::os::installClockForTests(nullptr);
        EXPECT_EQ(result, E_FAIL);
        EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(20000));
        EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(20100));
    }
    EXPECT_EQ(reports.Take(), std::vector<uint32_t>{0u}) << "an error";
    EXPECT_EQ(static_cast<int32_t>(Settings()["GetGLBuffer"]), 0) << "no capture is left asked for";

    {
        // A build begins while the copy waits for the capture: at the
        // copy's first wait on the program's clock.
        struct BuildStartsClock final : kestrola::os::Clock {
            kestrola::os::TestClock inner;
            CVQVar parsing;
            bool started = false;
            time_point now() override { return inner.now(); }
            bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel) override {
                return inner.sleepUntil(deadline, cancel);
            }
            bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                           const std::function<bool()>& done) override {
                if (!started) {
                    started = true;
                    parsing = 1;
                }
                return inner.waitUntil(lock, wake, deadline, done);
            }
            void interrupt() override { inner.interrupt(); }
        } clock;
        clock.parsing = Settings()["ParsingMap"];
        kestrola::os::installClockForTests(&clock);
        const int32_t result = VQEntryPoint(root, Key("Display"), &params, Ctx());
        kestrola::os::installClockForTests(nullptr);
        EXPECT_EQ(result, E_FAIL);
        EXPECT_TRUE(clock.started);
        EXPECT_LE(clock.inner.elapsed(), std::chrono::milliseconds(10)) << "at its next look";
    }
    EXPECT_EQ(reports.Take(), std::vector<uint32_t>{VQE_WARNING});

    Settings()["ParsingMap"] = 0;
    M().StartRenderThread(Ctx());
    StartView(64, 48);
    EXPECT_EQ(VQEntryPoint(root, Key("Display"), &params, Ctx()), S_OK);
    EXPECT_EQ(reports.Take(), std::vector<uint32_t>{VQE_WARNING | VQE_REMOVE}) << "the warnings go";
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(bitmap);
}

TEST_F(View3DTest, SliceCommandsKeepTheBoxInsideTheVolume) {
    M().m_Sizes = {10, 10, 10};
    struct Case {
        int32_t arg, min, max, wantMin, wantMax;
    } cases[] = {{1, 6, 6, 6, 7}, {0, 6, 6, 5, 6}, {1, -2, -3, 0, 1},
                 // Limits at the ends of the integer range: the pushed limit is
                 // clamped as if it had room, not wrapped to the other end.
                 {0, 0, INT32_MIN, 0, 1}, {1, INT32_MAX, 5, 9, 10}};
    for (const Case& c : cases) {
        Settings()["MinSliceX"] = c.min;
        Settings()["MaxSliceX"] = c.max;
        Oper(UPDATE_SLICES, c.arg);
        EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceX"]), c.wantMin);
        EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceX"]), c.wantMax);
        EXPECT_EQ(M().SceneCopy().slice[0], c.wantMin);
        EXPECT_NEAR(Settings()["MaxSliceXPC"].Get(0.0), c.wantMax / 10.0, 1e-6);
    }
    // Z keeps a slider's fraction of a plane: the moved minimum pushes the
    // maximum one plane on as a real.
    Settings()["MinSliceZ"] = 6.5;
    Settings()["MaxSliceZ"] = 6;
    Oper(UPDATE_SLICES, 1);
    EXPECT_DOUBLE_EQ(Settings()["MaxSliceZ"].Get(0.0), 7.5);
    EXPECT_EQ(M().SceneCopy().slice[4], 6);
    EXPECT_EQ(M().SceneCopy().slice[5], 7);
    EXPECT_NEAR(Settings()["MinSliceZPC"].Get(0.0), 0.65, 1e-6);
    EXPECT_NEAR(Settings()["MaxSliceZPC"].Get(0.0), 0.75, 1e-6);
    // A restore after the source changed asks for no redraw; a slider does.
    M().StopRenderThread();  // nothing takes the level now
    M().m_Sizes = {10, 10, 40};
    Settings()["MinSliceZPC"] = 0.25;
    Settings()["MaxSliceZPC"] = 0.5;
    M().m_nRedraw = 0;
    Oper(UPDATE_SLICES, 3);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceZ"]), 10);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceZ"]), 20);
    EXPECT_EQ(M().m_nRedraw.load(), 0);
    // An axis of one plane ends with the limits 0 and 1 whatever they held.
    M().m_Sizes = {10, 1, 40};
    Settings()["MinSliceY"] = 5;
    Settings()["MaxSliceY"] = -3;
    Oper(UPDATE_SLICES, 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MinSliceY"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceY"]), 1);
    EXPECT_EQ(M().SceneCopy().slice[2], 0);
    EXPECT_EQ(M().SceneCopy().slice[3], 1);
    EXPECT_EQ(M().m_nRedraw.load(), static_cast<int32_t>(VQRL_REBUILD));
}

// A factor whose sizes no buffer can hold (or that is no number) fails the
// buffer: the source stays chosen and the last volume stays shown.
TEST_F(View3DTest, AFactorNoBufferCanHoldKeepsTheSourceAndTheLastVolume) {
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    const int32_t quads = Settings()["CountQuads"];
    ASSERT_GT(quads, 0);
    for (double factor : {1e12, -1e12, std::nan("")}) {
        Settings()["Interpolate"] = factor;
        Oper(SELECT_SOURCE, area);
        Capture();
        EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0) << factor;
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSEnable"]), 0) << factor;
        EXPECT_EQ(static_cast<int32_t>(Settings()["3DSource"]["AreaID"]), area) << factor;
        EXPECT_EQ(M().m_Out.messageMode, 0) << factor;
        EXPECT_EQ(static_cast<int32_t>(Settings()["CountQuads"]), quads) << factor;
        EXPECT_EQ(static_cast<int32_t>(Settings()["VolumeInfo"]["Size"][0]), 8) << factor;
    }
}

// A buffer that cannot be allocated leaves the last volume shown and the
// slice box on its sizes: the sizes (and the slices made from them) follow
// only a build whose buffers were made. The sizes here are within what a
// buffer row can take, but their product is no allocation.
TEST_F(View3DTest, AVolumeBufferThatCannotBeMadeKeepsTheSizesAndTheSliceBox) {
    // The address sanitizer ends the process on an allocation it cannot
    // make instead of throwing: the failed build is tried in plain builds.
    if (kestrola::testing::kSanitizedBuild) GTEST_SKIP() << "allocation failures end a sanitized run";
    StartView();
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    const int32_t quads = Settings()["CountQuads"];
    ASSERT_GT(quads, 0);
    ASSERT_EQ(M().m_Sizes, (std::array<int32_t, 3>{8, 8, 8}));
    const int32_t maxZ = Settings()["MaxSliceZ"];
    const auto slices = M().SceneCopy().slice;
    Settings()["Interpolate"] = 1e5;  // 800000 voxels a side
    Oper(SELECT_SOURCE, area);
    Capture();
    EXPECT_EQ(static_cast<int32_t>(Settings()["ParsingMap"]), 0);
    EXPECT_EQ(static_cast<int32_t>(Settings()["CountQuads"]), quads);
    EXPECT_EQ(static_cast<int32_t>(Settings()["VolumeInfo"]["Size"][0]), 8);
    EXPECT_EQ(M().m_Sizes, (std::array<int32_t, 3>{8, 8, 8}));
    EXPECT_EQ(static_cast<int32_t>(Settings()["MaxSliceZ"]), maxZ);
    EXPECT_EQ(M().SceneCopy().slice, slices);
}

// A message replaces the data: its text is drawn in black through the font
// lists and seen from its own angles, so turning or shifting the camera
// leaves the frame as it is; the first context of a camera that was never
// set shows the default view.
TEST_F(View3DTest, AMessageIsSeenFromItsOwnAnglesWhateverTheCamera) {
    Settings()["BackupView"].Remove(1);
    StartView(160, 120);
    const CVQCamera first = M().GetCamera();
    EXPECT_FLOAT_EQ(first.longitude, 30.0f);
    EXPECT_FLOAT_EQ(first.latitude, 60.0f);
    EXPECT_DOUBLE_EQ(first.distance, 5.0);
    Settings()["3DSEnable"] = -1;
    Settings()["CurrentMapStamp"] = "";
    M().RequestRedraw(Ctx(), VQRL_REBUILD);
    const Picture shown = Capture();
    ASSERT_EQ(M().m_Out.messageMode, 1);
    const auto count = [](const Picture& p, uint32_t colour) {
        int32_t n = 0;
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w; ++x) n += p.At(x, y) == colour;
        return n;
    };
    const int32_t black = count(shown, 0x000000), back = count(shown, 0xFFFFFF);
    EXPECT_GT(black, 20) << "no text drawn";
    EXPECT_EQ(black + back, shown.w * shown.h) << "the text is not black on the background";
    Save(shown, "message");
    M().SetCamera(200, 10, first.distance, 0.2, -0.1, 0.3);
    M().RequestRedraw(Ctx(), VQRL_VIEW);
    const Picture turned = Capture();
    EXPECT_EQ(turned.pixels, shown.pixels) << "the message moved with the camera";
}

// A rebuild asked while a build with other settings runs stops that build;
// the same settings, a plain draw or no build running stop nothing.
TEST_F(View3DTest, ARebuildAskedDuringABuildOfOtherSettingsStopsIt) {
    HoldRenderThread();
    const std::string now = M().Signature(Ctx());
    struct Case {
        int32_t parsing;
        bool sameSettings;
        int32_t level;
        bool stops;
    } cases[] = {{1, false, VQRL_REBUILD, true},  {1, true, VQRL_REBUILD, false},
                 {1, false, VQRL_DRAW, false},    {1, false, VQRL_VIEW, false},
                 {0, false, VQRL_REBUILD, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parsing << " " << c.sameSettings << " " << c.level);
        M().m_nAbort = 0;
        M().m_nRedraw = 0;
        Settings()["ParsingMap"] = c.parsing;
        std::string held = now;
        // The stored stamp in other letter case is the same settings.
        for (char& ch : held) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Settings()["CurrentMapStamp"] = c.sameSettings ? held.c_str() : "an older scene";
        EXPECT_EQ(M().RequestRedraw(Ctx(), c.level), 0);
        EXPECT_EQ(M().m_nAbort.load(), c.stops ? 1 : 0);
        EXPECT_EQ(M().m_nRedraw.load(), c.level);
    }
    Settings()["ParsingMap"] = 0;
    M().m_nAbort = 0;
}

// The cursors: bright crosses (red, green) and a blue joining line where
// nothing lies in front of them, dim stippled ones where the data hides
// them; with the cursors off none of their colours is drawn.
TEST_F(View3DTest, TheCursorsAreBrightInFrontOfTheDataAndStippledThroughIt) {
    StartView(128, 128);
    const int32_t area = ShowIn("Stack", NewData(0x10000, 8, 8, 8, Gradient));
    Settings()["3DSource"]["Value"] = 1;
    Oper(SELECT_SOURCE, area);
    Capture();
    // The volume keeps only its lowest two planes, the bottom quarter of the box.
    Settings()["MinSliceZ"] = 0;
    Settings()["MaxSliceZ"] = 2;
    M().ApplySettings(Ctx());
    Capture();
    ASSERT_GT(static_cast<int32_t>(Settings()["CountQuads"]), 0);
    const auto count = [](const Picture& p, uint32_t colour) {
        int32_t n = 0;
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w; ++x) n += p.At(x, y) == colour;
        return n;
    };
    const auto show = [&](int32_t on) {
        {
            std::lock_guard lock(M().m_Lock);
            M().m_Scene.showCursors = on;
            M().m_Scene.cursor0 = {-0.25f, -0.25f, 0.45f};  // above the data
            M().m_Scene.cursor1 = {0.25f, 0.25f, -0.45f};   // inside it
        }
        M().RequestRedraw(Ctx(), VQRL_DRAW);
        return Capture();
    };
    const Picture shown = show(1);
    Save(shown, "cursors");
    EXPECT_GT(count(shown, 0xFF0000), 20) << "no bright red cross above the data";
    EXPECT_GT(count(shown, 0x006400), 5) << "no dim green cross through the data";
    EXPECT_GT(count(shown, 0x0000FF), 5) << "no bright joining line above the data";
    EXPECT_GT(count(shown, 0x000064), 1) << "no dim joining line through the data";
    const Picture hidden = show(0);
    for (const uint32_t colour : {0xFF0000u, 0x640000u, 0x00FF00u, 0x006400u, 0x0000FFu, 0x000064u})
        EXPECT_EQ(count(hidden, colour), 0) << std::hex << colour;
}

}  // namespace view3dtest
