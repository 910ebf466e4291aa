#pragma once
// A root with the graph areas and the painter, the 3-D view attached through
// VQEntryPoint with its render thread on Mesa's llvmpipe, and builders of
// image stacks, maps and topographies with the areas that show them.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/testing/painted_world.h"
#include "modules/common/custom/VQ3D/view3d.h"
#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gl_offscreen.h"
#include "platform/ui/image_file.h"
#include "sdk/name_key.h"
#include "sdk/vq_draw_codes.h"

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx);

namespace view3dtest {

namespace ui = kestrola::ui;

inline std::filesystem::path OutputFolder() {
    const std::filesystem::path folder = std::filesystem::path(VIEW3D_TEST_OUTPUT) / "pictures";
    std::filesystem::create_directories(folder);
    return folder;
}

// A frame as a top-down 32-bit picture.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
    int32_t Colours() const {
        std::vector<uint32_t> v(pixels.size());
        for (size_t i = 0; i < v.size(); ++i) v[i] = pixels[i] & 0xFFFFFF;
        std::sort(v.begin(), v.end());
        return static_cast<int32_t>(std::unique(v.begin(), v.end()) - v.begin());
    }
    HBITMAP Bitmap() const {
        uint32_t* bits = nullptr;
        const HBITMAP b = ui::CreateDIBSection32(w, h, &bits);
        for (size_t i = 0; i < pixels.size(); ++i) bits[i] = pixels[i] | 0xFF000000u;
        return b;
    }
};

class View3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ensureApplication();
        ui::FixedFontGlyphs();  // rasterised once on the GUI thread
        ResetTreeStateForTests();
        world = &painted.emplace().World();
        root = &world->Root();
        ASSERT_EQ(VQEntryPoint(root, Key("VQ3D"), nullptr, Ctx()), 0);
        Settings()["Enable3DModule"] = 1;
    }
    void TearDown() override {
        CVQManager& m = Manager3D();
        m.StopRenderThread();
        m.m_hWnd = 0;
        m.m_hTabWnd = 0;
        m.m_hAreaWnd = 0;
        m.m_LastUser.clear();
        {
            std::lock_guard lock(m.m_Lock);
            m.m_Camera = CVQCamera{};
            m.m_Scene = CVQSceneSettings{};
            m.m_Wnd = CVQWndState{};
            m.m_pGrid.reset();
        }
        painted.reset();
        kestrola::os::installClockForTests(nullptr);
    }

    // The camera's moves by command are paced on the program's clock: with
    // this one they take no time. (The display's wait for a frame goes
    // through the same clock, so a test of it keeps the steady clock.)
    void CameraMovesAtOnce() { kestrola::os::installClockForTests(&clock); }

    static int32_t Key(const char* name) { return static_cast<int32_t>(GetHash(name)); }
    CVQStatus* Ctx() { return world->Context(0); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    CVQVar Settings() { return (*Ctx()->m_pParamVars)["Params"][Key("VQ3D")]; }
    CVQManager& M() { return Manager3D(); }
    int32_t Oper(int32_t code, int32_t arg) { return M().Oper(code, arg, Ctx()); }
    // For a test of the request word or of what the panel reads: the render
    // thread ends (a pass in flight finishes first), so no pass takes a
    // request or rebuilds the scene (a build without a source turns the
    // source off) between a step and its check.
    void HoldRenderThread() { M().StopRenderThread(); }

    CVQVar Item(int32_t id) {
        const CVQVar item = Data()["Datas"][id];
        if (!item.Exists()) item = 0;
        return item;
    }
    static std::vector<float> Ramp(int32_t n, float first, float step) {
        std::vector<float> v(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = first + step * static_cast<float>(i);
        return v;
    }
    static void SetFloats(const CVQVar& node, const std::vector<float>& values) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
        std::copy(values.begin(), values.end(), block.floats());
    }
    // A document of values f(x, y, z) on axes of the given lengths (nz 0: two axes).
    int32_t NewData(int32_t id, int32_t nx, int32_t ny, int32_t nz,
                    const std::function<float(int32_t, int32_t, int32_t)>& f, float step = 1.0f) {
        const CVQVar d = Item(id);
        const int32_t planes = std::max(nz, 1);
        std::vector<float> values(static_cast<size_t>(nx) * ny * planes);
        for (int32_t z = 0; z < planes; ++z)
            for (int32_t y = 0; y < ny; ++y)
                for (int32_t x = 0; x < nx; ++x)
                    values[(static_cast<size_t>(z) * ny + y) * nx + x] = f(x, y, z);
        SetFloats(d["Matrix"]["Axis"][0]["Values"], values);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(nx, 0, step));
        SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(ny, 0, step));
        d["Matrix"]["Axis"][1]["Type"] = "X";
        d["Matrix"]["Axis"][2]["Type"] = "Y";
        if (nz > 0) SetFloats(d["Matrix"]["Axis"][3]["Values"], Ramp(nz, 0, step));
        return id;
    }
    // An image area showing the document; returns its key.
    int32_t ShowIn(const char* name, int32_t id) {
        const CVQVar area = Data()["Areas"][name];
        area["Style"] = static_cast<int32_t>(VQAS_RASTER);
        area["Datas"][id] = 0;
        area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
        return area.GetID();
    }
    void StartView(int32_t w = 96, int32_t h = 96) {
        M().m_nWidth = w;
        M().m_nHeight = h;
        M().m_nGLState = 1;
        M().Wake();
        ASSERT_TRUE(M().WaitReady(20000)) << "no OpenGL context";
        Capture();  // the first pass, with its build for no source, is over
    }
    // The next frame after everything asked so far, as the render thread drew it.
    Picture Capture() {
        CVQManager& m = M();
        // A pass that has taken the requests so far serves the capture after
        // them (the bound is only a safety net).
        std::unique_lock lock(m.m_FrameLock);
        m.m_FrameCv.wait_for(lock, std::chrono::seconds(60), [&] { return m.m_nRedraw.load() == 0; });
        const int32_t before = m.m_nCaptureCount;
        lock.unlock();
        Settings()["GetGLBuffer"] = 1;
        m.Wake();
        lock.lock();
        const bool done = m.m_FrameCv.wait_for(lock, std::chrono::seconds(60),
                                               [&] { return m.m_nCaptureCount != before; });
        EXPECT_TRUE(done) << "the render thread did not answer";
        Picture p;
        p.w = m.m_Frame.width;
        p.h = m.m_Frame.height;
        p.pixels.resize(m.m_Frame.pixels.size());
        for (int32_t y = 0; y < p.h; ++y)
            for (int32_t x = 0; x < p.w; ++x)
                p.pixels[static_cast<size_t>(y) * p.w + x] =
                    m.m_Frame.pixels[static_cast<size_t>(p.h - 1 - y) * p.w + x];
        return p;
    }
    void Save(const Picture& p, const std::string& name) {
        const HBITMAP b = p.Bitmap();
        ui::SaveBitmapFile(b, (OutputFolder() / (name + ".png")).string());
        ui::DeleteObject(b);
    }
    // At most 1 % of the pixels more than 24 levels off the kept reference;
    // KESTROLA_RENEW_PICTURES writes the reference anew.
    void ExpectLikeReference(const Picture& p, const std::string& name) {
        Save(p, name);
        const std::string path = std::string(VIEW3D_REFERENCES) + "/" + name + ".png";
        if (std::getenv("KESTROLA_RENEW_PICTURES")) {
            const HBITMAP b = p.Bitmap();
            ASSERT_TRUE(ui::SaveBitmapFile(b, path));
            ui::DeleteObject(b);
            return;
        }
        const HBITMAP stored = ui::LoadBitmapFile(path);
        ASSERT_NE(stored, 0u) << "no reference picture " << path;
        SIZE size{0, 0};
        ui::GetBitmapSize(stored, &size);
        ASSERT_EQ(size.cx, p.w);
        ASSERT_EQ(size.cy, p.h);
        uint32_t* bits = nullptr;
        const HBITMAP copy = ui::CreateDIBSection32(p.w, p.h, &bits);
        const HDC from = ui::CreateCompatibleDC(0), to = ui::CreateCompatibleDC(0);
        const HGDIOBJ a = ui::SelectObject(from, stored), b = ui::SelectObject(to, copy);
        ui::BitBlt(to, 0, 0, p.w, p.h, from, 0, 0, SRCCOPY);
        ui::SelectObject(from, a);
        ui::SelectObject(to, b);
        ui::DeleteDC(from);
        ui::DeleteDC(to);
        int32_t differing = 0;
        for (int32_t i = 0; i < p.w * p.h; ++i)
            for (int32_t shift = 0; shift < 24; shift += 8) {
                const int32_t d = static_cast<int32_t>((p.pixels[i] >> shift) & 0xFF) -
                                  static_cast<int32_t>((bits[i] >> shift) & 0xFF);
                if (d > 24 || d < -24) {
                    ++differing;
                    break;
                }
            }
        ui::DeleteObject(copy);
        ui::DeleteObject(stored);
        EXPECT_LE(differing, p.w * p.h / 100) << name << ": " << differing << " pixels differ";
    }

    kestrola::os::TestClock clock;
    std::optional<CVQPaintedWorld> painted;
    CVQAreaWorld* world = nullptr;
    CVQRoot* root = nullptr;
};

}  // namespace view3dtest
