#pragma once
// A drawer for hook tests that draws nothing: values and pixels map one to
// one, every drawing operation does nothing. A test derives from it and
// overrides the operations it records.

#include "sdk/vq_drawer.h"

class CVQQuietDrawer : public IVQDrawer {
public:
    int32_t ValueToPixel(double value, int32_t) override { return static_cast<int32_t>(value); }
    double PixelToValue(int32_t pixel, int32_t) override { return pixel; }
    void DrawBox(double, double, double, double, uint32_t) override {}
    int32_t DrawCurve(POINT*, float*, int32_t, double, uint32_t) override { return 0; }
    HGDIOBJ SelectStyle(CVQVar*, CVQVar*, int32_t, int32_t, int32_t, uint32_t, void**) override {
        return 0;
    }
    void RestoreStyle(uint32_t, HGDIOBJ, void*) override {}
    int32_t AxisSpan(CVQVar*, POINT**, int32_t*) override { return 0; }
    int32_t DrawShape(int32_t, int32_t, double, double, double, double) override { return 0; }
    void BuildPalette(uint8_t**, int32_t) override {}
    void Project3D(double, double, double, int32_t*, int32_t*, double*, int32_t) override {}
    void DrawLabel(int32_t, int32_t, const char*, uint32_t, const char*, double, RECT*) override {}
    void TextExtent(const char*, SIZE*, uint32_t) override {}
};
