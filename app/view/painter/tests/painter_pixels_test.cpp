// Pictures of areas for modules: general call 87 draws an area over the
// caller's pixels, and PaintArea refuses a drawing context it does not know
// instead of answering success with nothing drawn.
#include <vector>

#include "app/view/painter/tests/painter_test_support.h"
#include "sdk/vq_picture.h"

namespace {

using namespace painter_test;

class AreaPixels : public PainterFixture {
protected:
    void SetUp() override {
        PainterFixture::SetUp();
        const std::vector<float> x = Ramp(200, 100, 5);
        std::vector<float> y(x.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>((i * 37) % 50);
        NewSpectrum(5000, x, y);
        area = NewArea("A", 0, {5000}, {0xB04010});
        area["Axis"]["Style"] = 0x30307F7;  // axes with their numbers and titles
    }
    int32_t Call(CVQVar* path, VQAreaPixels* picture, uint32_t flags = 0x202) {
        double zoom = 1.0;
        return root->RootCall(VQR_PAINT_PICTURE, Ctx(), static_cast<int32_t>(flags), 0, path,
                              picture, &zoom, nullptr);
    }
    CVQVar area;
};

constexpr uint32_t kWhite = 0xFFFFFFFF, kPadding = 0x12345678;

}  // namespace

TEST_F(AreaPixels, AnAreaIsDrawnIntoTheCallersRowsAndLeavesTheirPaddingAlone) {
    constexpr int32_t w = 240, h = 160, strideWords = w + 3;
    std::vector<uint32_t> buffer(static_cast<size_t>(strideWords) * h, kPadding);
    for (int32_t y = 0; y < h; ++y) std::fill_n(buffer.begin() + y * strideWords, w, kWhite);
    VQAreaPixels picture{w, h, strideWords * 4, buffer.data()};
    ASSERT_EQ(Call(&area, &picture), S_OK);
    EXPECT_EQ(picture.drawn, 1);
    int32_t inked = 0, curve = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = buffer[static_cast<size_t>(y) * strideWords + x] & 0xFFFFFF;
            if (p != 0xFFFFFF) ++inked;
            if (p == 0x1040B0) ++curve;  // the item's colour 0x00BBGGRR as 0xRRGGBB
        }
        for (int32_t x = w; x < strideWords; ++x)
            EXPECT_EQ(buffer[static_cast<size_t>(y) * strideWords + x], kPadding);
    }
    EXPECT_GT(inked, w * h / 100) << "the picture is blank";
    EXPECT_GT(curve, 50) << "the spectrum's curve is missing";
}

TEST_F(AreaPixels, MalformedRequestsAreRefusedAndTheBufferKept) {
    std::vector<uint32_t> buffer(100 * 100, kWhite);
    CVQVar missing = Data()["Areas"]["none"];
    struct Case {
        const char* what;
        CVQVar* path;
        VQAreaPixels picture;
    };
    const std::vector<Case> cases = {
        {"no area", nullptr, {100, 100, 400, buffer.data()}},
        {"an area that does not exist", &missing, {100, 100, 400, buffer.data()}},
        {"no pixels", &area, {100, 100, 400, nullptr}},
        {"rows shorter than the width", &area, {100, 100, 396, buffer.data()}},
        {"no height", &area, {100, 0, 400, buffer.data()}},
    };
    for (Case c : cases) {
        EXPECT_EQ(Call(c.path, &c.picture), E_INVALIDARG) << c.what;
        EXPECT_EQ(c.picture.drawn, 0) << c.what;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kWhite), 100 * 100) << c.what;
    }
    EXPECT_EQ(Call(&area, nullptr), E_INVALIDARG);
}

TEST_F(AreaPixels, PaintAreaRefusesADrawingContextItDoesNotKnow) {
    RECT rect{0, 0, 100, 80};
    // A closed context and a number that never named one, as a module's own would look.
    const HDC closed = ui::CreateCompatibleDC(0);
    ui::DeleteDC(closed);
    for (const HDC dc : {closed, static_cast<HDC>(0x7FFFFFF0), static_cast<HDC>(0)})
        EXPECT_EQ(areas->PaintArea(&area, dc, 0, &rect, Ctx(), 0, 1.0, nullptr), E_HANDLE) << dc;
    EXPECT_EQ(root->PaintArea(&area, closed, 0, &rect, Ctx(), 0, 1.0, nullptr), E_HANDLE);
    Picture known(100, 80);
    EXPECT_EQ(areas->PaintArea(&area, known.dc, 0, &rect, Ctx(), 0, 1.0, nullptr), S_OK);
    EXPECT_LT(known.Count([](uint32_t p) { return p == 0xFFFFFF; }), 100 * 80);
}
