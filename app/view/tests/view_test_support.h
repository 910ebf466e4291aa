#pragma once
// A root with the twelve call contexts on fresh trees, the data-document
// store behind it and one graph-area object, for tests under the offscreen
// platform. Builders make spectra, maps, areas and area windows; paint
// layers are plain functions registered as paint hooks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tree/tree_state.h"
#include "app/data/tests/document_test_support.h"
#include "app/data/tree_values.h"
#include "app/view/areas/area_world.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace viewtest {

using testdocs::Key;
inline void SetFloats(const CVQVar& node, const std::vector<float>& values) {
    testdocs::setFloats(node, values);
}
inline std::vector<float> Ramp(int n, float start, float step) {
    return testdocs::ramp(n, start, step);
}

// A paint layer: called with the data path, the drawer and the context.
using Layer = std::function<void(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx)>;

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::ui::ensureApplication();
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        root = &world->Root();
        docs = &world->Documents();
        areas = &world->Areas();
        kestrola::ui::RegisterWindowClass(u"VQTestArea", kestrola::ui::DefWindowProcW, -1, 0);
    }
    void TearDown() override {
        areas->StopChecks();
        for (HWND w : windows)
            if (kestrola::ui::IsWindow(w)) kestrola::ui::DestroyWindow(w);
        world.reset();
    }

    CVQStatus* Context(int32_t index = 0) { return world->Context(index); }
    CVQVar Data() { return *Context(0)->m_pCurrVars; }
    CVQVar Doc(int32_t id) { return Data()["Datas"][id]; }
    CVQVar Area(const char* name) { return Data()["Areas"][name]; }

    // A new, empty document (the main tree makes "Datas"/<id> only by itself).
    int32_t NewId() {
        const int32_t id = nextId++;
        Data()["Datas"][id] = 0;
        return id;
    }
    // A spectrum: values y over the spectral axis x.
    int32_t NewSpectrum(const std::vector<float>& x, const std::vector<float>& y) {
        const int32_t id = NewId();
        Doc(id)["Type"] = "Spectrum";
        SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], y);
        SetFloats(Doc(id)["Matrix"]["Axis"][1]["Values"], x);
        return id;
    }
    int32_t NewSpectrum(int points = 50) {
        std::vector<float> y(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i) y[static_cast<size_t>(i)] = static_cast<float>(i % 7);
        return NewSpectrum(Ramp(points, 100, 2), y);
    }
    // A map of nx by ny values, each row a ramp over x.
    int32_t NewMapDoc(int32_t nx = 40, int32_t ny = 20) {
        const int32_t id = NewId();
        std::vector<float> values(static_cast<size_t>(nx * ny));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i % static_cast<size_t>(nx));
        SetFloats(Doc(id)["Matrix"]["Axis"][0]["Values"], values);
        SetFloats(Doc(id)["Matrix"]["Axis"][1]["Values"], Ramp(nx, 0, 1));
        SetFloats(Doc(id)["Matrix"]["Axis"][2]["Values"], Ramp(ny, 0, 1));
        Doc(id)["Matrix"]["Axis"][1]["Type"] = "X";
        Doc(id)["Matrix"]["Axis"][2]["Type"] = "Y";
        return id;
    }
    // An area listing the documents (the first active), with its style.
    CVQVar NewArea(const char* name, std::vector<int32_t> ids, int32_t style = 0) {
        CVQVar area = Area(name);
        area["Type"] = "Spectrum";
        area["Style"] = style;
        for (int32_t id : ids) area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
        return area;
    }
    // A visible top-level window bound to the area.
    HWND Show(CVQVar area, int32_t width = 320, int32_t height = 200) {
        const HWND w = kestrola::ui::CreateWindowExW(
            0, u"VQTestArea", u"area", WS_POPUP | WS_VISIBLE, 10, 10, width, height, 0, 0);
        kestrola::ui::ShowWindow(w, SW_SHOWNORMAL);
        kestrola::ui::FlushWindowEvents();
        windows.push_back(w);
        area["Temp"]["HWND"] = static_cast<int32_t>(w);
        return w;
    }
    // Registers a paint layer for one event ("PaintFull", "Paint", "PaintAfter").
    void AddLayer(const char* event, Layer layer) {
        layers.push_back(std::make_unique<Layer>(std::move(layer)));
        root->Host().RegisterHook(event, &ViewTest::CallLayer, layers.back().get(), 0, VQH_PAINT,
                                  nullptr);
    }
    static int32_t CallLayer(void* object, intptr_t data, intptr_t drawer, CVQStatus* ctx) {
        (*static_cast<Layer*>(object))(
            reinterpret_cast<CVQVar*>(data),
            static_cast<CVQDrawer*>(reinterpret_cast<IVQDrawer*>(drawer)), ctx);
        return 0;
    }
    // One pass on this thread; the number of areas painted.
    int32_t Pass(CVQStatus* ctx = nullptr) {
        areas->SnapshotWindows(ctx ? ctx : Context(0));
        int32_t painted = 0;
        areas->CheckAreas(false, &painted, ctx ? ctx : Context(0));
        return painted;
    }
    // Where a test leaves a picture for a person to look at.
    static std::string PicturePath(const char* name) {
        const std::filesystem::path folder =
            std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "app" / "view";
        std::filesystem::create_directories(folder);
        return (folder / name).string();
    }

    std::unique_ptr<CVQAreaWorld> world;
    CVQRoot* root = nullptr;
    CVQDocuments* docs = nullptr;
    CVQMouser* areas = nullptr;
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<HWND> windows;
    int32_t nextId = 0x10000;
};

// A memory context over a fresh 32-bit bitmap filled white, for drawing tests.
class Picture {
public:
    Picture(int32_t width, int32_t height) : width_(width), height_(height) {
        dc_ = kestrola::ui::CreateCompatibleDC(0);
        bitmap_ = kestrola::ui::CreateDIBSection32(width, height, &bits_);
        old_ = kestrola::ui::SelectObject(dc_, bitmap_);
        const HBRUSH white = kestrola::ui::CreateSolidBrush(0xFFFFFF);
        const RECT all{0, 0, width, height};
        kestrola::ui::FillRect(dc_, &all, white);
        kestrola::ui::DeleteObject(white);
    }
    ~Picture() {
        kestrola::ui::SelectObject(dc_, old_);
        kestrola::ui::DeleteDC(dc_);
        kestrola::ui::DeleteObject(bitmap_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    // 0x00BBGGRR of a pixel.
    COLORREF At(int32_t x, int32_t y) const { return kestrola::ui::GetPixel(dc_, x, y); }
    int32_t Count(COLORREF colour) const {
        int32_t n = 0;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) n += At(x, y) == colour;
        return n;
    }
    int32_t CountNot(COLORREF colour, const RECT& r) const {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) n += At(x, y) != colour;
        return n;
    }

private:
    int32_t width_, height_;
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
    uint32_t* bits_ = nullptr;
};

}  // namespace viewtest
