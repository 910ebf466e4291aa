#pragma once
// "FileFilter.XTIFF": the previous version's TIFF-based spectrum (".tsf")
// and video and map (".tvf") files, one image directory per object with the
// object's shape, axes, names and parameters in private tags 50000 to 50021
// and its samples in one LZH block. Plain TIFF pictures (uncompressed, 8-bit
// samples, 1 to 4 per pixel) are read by the same reader.

#include <string>
#include <vector>

#include "formats/common/zmb_filter_support.h"

class CZMBArchive;

class CZMBXTiffFilter : public CZMBFilterBase {
public:
    using CZMBFilterBase::CZMBFilterBase;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                 int32_t* count) override;
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override;
    // Writes one object as one more image directory (append) or a new file.
    virtual HRESULT WriteTiff(const char* path, bool append, IZMBObject** objects, int32_t count);

    // 0 none, 1 memory, 2 cannot write, 3 not little-endian TIFF, 4 last
    // link not 0, 5 bits per sample, 6 compression, 7 samples per pixel,
    // 8 planar configuration, 9 sample format.
    int32_t m_nLastError = 0;

protected:
    // Starts out with the bytes a new directory follows, padded to an even
    // length: the file as it is (append) or a new header; linkAt receives
    // the offset of the zero link to patch. False (m_nLastError 3 or 4)
    // when the file to append to is no little-endian TIFF ending in a zero
    // link.
    bool StartWriting(const char* path, bool append, CZMBArchive& out, uint64_t& linkAt);

private:
    // Builds the object of one image directory; E_FAIL when its data do not fit the file.
    HRESULT ReadObject(const void* bytes, const void* state, const char* path,
                       IZMBObject*& lastMulti, int32_t& models);
};

// "FileFilter.TIFF": plain pictures read as the XTIFF filter reads them, and
// one or several images, maps or image planes saved together as one 24-bit
// RGB picture with the spatial scale in its resolution tags.
class CZMBTiffFilter : public CZMBXTiffFilter {
public:
    using CZMBXTiffFilter::CZMBXTiffFilter;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override;
    HRESULT WriteTiff(const char* path, bool append, IZMBObject** objects, int32_t count) override;
};
