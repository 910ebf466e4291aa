#pragma once
// "FileFilter.Image": BMP and JPEG pictures as byte images (blue, green and
// red planes), the scale from a JPEG file's density fields; saves JPEG files
// at quality 100 with the scale in those fields (unit 2: pixels per mm).

#include <string>
#include <vector>

#include "formats/common/zmb_filter_support.h"

// A decoded picture: rows top first, three bytes per pixel (B, G, R).
struct ZMBPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
    int32_t densityUnit = 0, xDensity = 0, yDensity = 0;
};

bool ZMBReadJpeg(const char* path, ZMBPicture& picture, std::string* error = nullptr);
// A picture above 2^28 pixels is refused (said in *error), whatever its file holds.
bool ZMBReadBmp(const std::vector<uint8_t>& file, ZMBPicture& picture,
                std::string* error = nullptr);
// Grey (one component) or RGB rows, top first. S_OK, or the failure's code.
HRESULT ZMBWriteJpeg(const char* path, int32_t width, int32_t height, bool colour,
                     const std::vector<uint8_t>& pixels, int32_t xDensity, int32_t yDensity,
                     std::string* error = nullptr);

class CZMBImageFilter : public CZMBFilterBase {
public:
    using CZMBFilterBase::CZMBFilterBase;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                 int32_t* count) override;
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override;

private:
    // The scale commander of outside this system: made on the first load,
    // afterwards only found (the host may have released it since).
    IZMBCommander* ScaleCommander();

    bool m_bFirstLoad = true;
};
