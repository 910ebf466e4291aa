#pragma once
// The painter's layers registered with the graph areas of a root with the
// documents and numeric services on the twelve call-context trees, for tests
// under the offscreen platform: data builders, areas painted through the
// graph areas' PaintArea, off-screen pictures with their pixels, and the
// comparison with the reference pictures kept in tests/data (renewed only
// when KESTROLA_RENEW_PICTURES is set).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/drawer/draw_scopes.h"
#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"
#include "app/view/drawer/view_state.h"
#include "app/view/painter/painter.h"
#include "app/view/painter/testing/painted_world.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/window.h"

namespace painter_test {

namespace ui = kestrola::ui;

// An off-screen picture with its pixel words (0xFFRRGGBB), white at first.
class Picture {
public:
    Picture(int32_t width, int32_t height) : w(width), h(height) {
        bitmap = ui::CreateDIBSection32(width, height, &bits);
        dc = ui::CreateCompatibleDC(0);
        old = ui::SelectObject(dc, bitmap);
        vqdraw::FillSolid(dc, RECT{0, 0, width, height}, 0xFFFFFF);
    }
    ~Picture() {
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(bitmap);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    uint32_t At(int32_t x, int32_t y) const {
        return bits[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
    }
    // The colour as 0x00BBGGRR, as the tree and the drawing calls hold it.
    COLORREF Colour(int32_t x, int32_t y) const {
        const uint32_t p = At(x, y);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    int32_t Count(const std::function<bool(uint32_t)>& test) const {
        int32_t n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    // Copies the bitmap (a picture read from a file) over the whole picture.
    void CopyFrom(HBITMAP source) {
        const HDC sourceDc = ui::CreateCompatibleDC(0);
        const HGDIOBJ previous = ui::SelectObject(sourceDc, source);
        ui::BitBlt(dc, 0, 0, w, h, sourceDc, 0, 0, SRCCOPY);
        ui::SelectObject(sourceDc, previous);
        ui::DeleteDC(sourceDc);
    }

    int32_t w, h;
    uint32_t* bits = nullptr;
    HBITMAP bitmap = 0;
    HDC dc = 0;
    HGDIOBJ old = 0;
};

inline void SetFloats(const CVQVar& node, const std::vector<float>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    ASSERT_TRUE(block.isFloats());
    std::copy(values.begin(), values.end(), block.floats());
}

inline void SetInts(const CVQVar& node, const std::vector<int32_t>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_INT, static_cast<int32_t>(values.size()));
    ASSERT_TRUE(block.data());
    std::copy(values.begin(), values.end(), static_cast<int32_t*>(block.data()));
}

// A pixel block of `count` elements of the kind (1 grey, 2 RGB, 3 32-bit).
inline void SetPixels(const CVQVar& node, int32_t kind, int32_t count,
                      const std::vector<uint8_t>& bytes) {
    BlockAccess block(node, VQT_NEW_BLOCK, kind, count);
    ASSERT_TRUE(block.data());
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(block.data()));
}

inline std::vector<float> Ramp(int32_t n, float start, float step) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = start + step * i;
    return v;
}

inline std::filesystem::path ReferenceFolder() {
    // The test program's data folder is app/view/tests/data, which need not exist.
    return (std::filesystem::path(KESTROLA_TEST_DATA_DIR) / ".." / ".." / "painter" / "tests" /
            "data")
        .lexically_normal();
}

// Where the pictures for a person to look at go: build/app/view.
inline std::filesystem::path OutputFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(KESTROLA_STAGE_DIR).parent_path() / "app" / "view";
    std::filesystem::create_directories(folder);
    return folder;
}

class PainterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ensureApplication();
        ResetTreeStateForTests();
        world = &painted.emplace().World();
        root = &world->Root();
        areas = &world->Areas();
        painter = &painted->Painter();
        math = &painted->Math();
    }
    void TearDown() override { painted.reset(); }

    CVQStatus* Ctx() { return world->Context(0); }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    // "Datas"/<id>, made when missing: a node of a numeric key exists before
    // anything below it can be written.
    CVQVar Item(int32_t id) {
        const CVQVar item = Data()["Datas"][id];
        if (!item.Exists()) item = 0;
        return item;
    }

    // A new area "Areas"/<name> with its display style and the items listed.
    CVQVar NewArea(const char* name, uint32_t style, const std::vector<int32_t>& items,
                   const std::vector<int32_t>& colours = {}) {
        CVQVar area = Data()["Areas"][name];
        area["Style"] = static_cast<int32_t>(style);
        for (size_t i = 0; i < items.size(); ++i) {
            area["Datas"][items[i]] = 0;
            area["Datas"][items[i]]["ID"] = items[i];
            area["Datas"][items[i]]["Color"] = i < colours.size() ? colours[i] : 0x202020;
        }
        area["ActData"] = 0;
        return area;
    }

    // A spectrum of the values on the positions, with its axis types and units.
    int32_t NewSpectrum(int32_t id, const std::vector<float>& x, const std::vector<float>& y,
                        const char* unit = "1/cm") {
        const CVQVar d = Item(id);
        d["Type"] = "Spectrum";
        SetFloats(d["Matrix"]["Axis"][0]["Values"], y);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], x);
        d["Matrix"]["Axis"][1]["Type"] = "Spectr";
        d["Matrix"]["Axis"][1]["Unit"] = unit;
        d["Matrix"]["Axis"][0]["Type"] = "Intens";
        d["Matrix"]["Axis"][0]["Label"] = "Intens";
        d["Matrix"]["Axis"][0]["Unit"] = "Cnt";
        return id;
    }

    // A map of nx x ny values f(column, row) on positions 0, 1, 2 ... (micrometres).
    int32_t NewMap(int32_t id, int32_t nx, int32_t ny,
                   const std::function<float(int32_t, int32_t)>& f) {
        const CVQVar d = Item(id);
        std::vector<float> values(static_cast<size_t>(nx) * ny);
        for (int32_t r = 0; r < ny; ++r)
            for (int32_t c = 0; c < nx; ++c) values[static_cast<size_t>(r) * nx + c] = f(c, r);
        SetFloats(d["Matrix"]["Axis"][0]["Values"], values);
        SetFloats(d["Matrix"]["Axis"][1]["Values"], Ramp(nx, 0, 1));
        SetFloats(d["Matrix"]["Axis"][2]["Values"], Ramp(ny, 0, 1));
        d["Matrix"]["Axis"][1]["Type"] = "X";
        d["Matrix"]["Axis"][2]["Type"] = "Y";
        return id;
    }

    // A shown top-level window at (x, y) for an area to paint into.
    static HWND ShownWindow(int32_t x, int32_t y, int32_t width, int32_t height) {
        static const bool registered =
            ui::RegisterWindowClass(u"VQPainterTestArea", ui::DefWindowProcW, -1, 0);
        if (!registered) return 0;
        const HWND window = ui::CreateWindowExW(0, u"VQPainterTestArea", u"area",
                                                WS_POPUP | WS_VISIBLE, x, y, width, height, 0, 0);
        ui::ShowWindow(window, SW_SHOWNORMAL);
        ui::FlushWindowEvents();
        return window;
    }

    // The area's cursor "Cursors"/<name> of the kind, edited with the tool
    // in the active area; the cursor's node.
    CVQVar EditedCursor(CVQVar area, const char* name, int32_t kind, const char* tool) {
        area["Cursor"] = static_cast<int32_t>(GetHash(name));
        area["ActTool"] = tool;
        area["CursorTool"] = tool;
        Data()["ActArea"] = area.GetID();
        CVQVar cursor = Data()["Cursors"][name];
        cursor["ActIndex"] = kind;
        return cursor;
    }

    // Paints the area into the picture as the root's PaintArea does.
    void Paint(CVQVar area, Picture& picture, uint32_t paintFlags = 0) {
        RECT rect{0, 0, picture.w, picture.h};
        areas->PaintArea(&area, picture.dc, 0, &rect, Ctx(), paintFlags, 1.0, nullptr);
    }

    // A drawer laid out for item `index` of the area on the picture, for
    // calling one layer or helper directly.
    std::unique_ptr<CVQDrawer> LaidOut(CVQVar area, Picture& picture, int32_t index = 0) {
        RECT rect{0, 0, picture.w, picture.h};
        auto drawer =
            std::make_unique<CVQDrawer>(Ctx(), &area, picture.dc, 0, &rect, 0, 0, 0, 1.0, nullptr);
        drawer->AutoLimits(Ctx());
        CVQVar data = Data()["Datas"][static_cast<int32_t>(area["Datas"][index]["ID"])];
        drawer->Layout(&data, index, Ctx());
        drawer->m_nItem = VQIF_ACTIVE_DATA | VQIF_FIRST | VQIF_LAST | VQIF_ACTIVE_AREA;
        return drawer;
    }

    // Compares with the reference picture <name>.png of the painter's
    // reference folder and writes the picture beside the test for a person
    // to look at.
    void ExpectMatchesReference(const Picture& picture, const std::string& name) {
        ui::SaveBitmapFile(picture.bitmap,
                           (OutputFolder() / ("painter_" + name + ".png")).string());
        ExpectLikeReference(picture, ReferenceFolder() / (name + ".png"), name);
    }

    // A pixel differs when one of its channels is more than 40 apart; at most
    // 0.5 % may differ. KESTROLA_RENEW_PICTURES writes the reference anew.
    static void ExpectLikeReference(const Picture& picture,
                                    const std::filesystem::path& reference,
                                    const std::string& name) {
        if (std::getenv("KESTROLA_RENEW_PICTURES")) {
            ASSERT_TRUE(ui::SaveBitmapFile(picture.bitmap, reference.string()));
            return;
        }
        const HBITMAP stored = ui::LoadBitmapFile(reference.string());
        ASSERT_NE(stored, 0u) << "no reference picture " << reference;
        SIZE size{0, 0};
        ui::GetBitmapSize(stored, &size);
        ASSERT_EQ(size.cx, picture.w);
        ASSERT_EQ(size.cy, picture.h);
        Picture expected(picture.w, picture.h);
        expected.CopyFrom(stored);
        ui::DeleteObject(stored);
        int32_t differing = 0;
        for (int32_t y = 0; y < picture.h; ++y)
            for (int32_t x = 0; x < picture.w; ++x) {
                const uint32_t a = picture.At(x, y), b = expected.At(x, y);
                for (int32_t shift = 0; shift < 24; shift += 8) {
                    const int32_t d = static_cast<int32_t>((a >> shift) & 0xFF) -
                                      static_cast<int32_t>((b >> shift) & 0xFF);
                    if (d > 40 || d < -40) {
                        ++differing;
                        break;
                    }
                }
            }
        EXPECT_LE(differing, picture.w * picture.h / 200)
            << name << ": " << differing << " pixels differ from the reference";
    }

    std::optional<CVQPaintedWorld> painted;
    CVQAreaWorld* world = nullptr;
    CVQRoot* root = nullptr;
    CVQMouser* areas = nullptr;
    CVQPainter* painter = nullptr;
    CVQMathServices* math = nullptr;
};

}  // namespace painter_test
