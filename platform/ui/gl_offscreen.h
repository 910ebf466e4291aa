#pragma once
// An OpenGL compatibility context (fixed function, display lists) that draws
// off-screen into a framebuffer object of 24-bit colour and 24-bit depth,
// made through EGL on Mesa: surfaceless where the driver offers it, else on
// a 1 x 1 pbuffer. It works alike on a desktop, under Xvfb and with no
// display at all. The thread that creates a context keeps it current; frames
// are read back and shown by the window that asked for them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrola::ui {

class GLOffscreen {
public:
    // A context with a framebuffer of width x height (each at least 1),
    // current on the calling thread; null with the reason in error.
    static std::unique_ptr<GLOffscreen> Create(int32_t width, int32_t height, std::string* error);
    ~GLOffscreen();
    GLOffscreen(const GLOffscreen&) = delete;
    GLOffscreen& operator=(const GLOffscreen&) = delete;

    bool MakeCurrent();
    // New framebuffer storage; the context and its display lists stay.
    bool Resize(int32_t width, int32_t height);
    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    // The frame as 32-bit pixels (blue, green, red, alpha bytes), bottom row first.
    void ReadPixels(std::vector<uint32_t>& out) const;

private:
    GLOffscreen() = default;
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};

// One glyph of the fixed font, as glBitmap takes it: rows bottom first, each
// padded to 4 bytes, the most significant bit the leftmost pixel.
struct GLGlyph {
    int32_t width = 0;
    int32_t height = 0;
    float originX = 0.0f;  // the glyph's origin inside the bitmap
    float originY = 0.0f;
    float advance = 0.0f;
    std::vector<uint8_t> rows;
};

// The glyphs of the narrow code page's characters 0 .. 254 (Windows-1252) in
// the program's fixed font, rasterised once.
const std::vector<GLGlyph>& FixedFontGlyphs();

}  // namespace kestrola::ui
