#pragma once
// "FileFilter.Orvelle": single spectra in the line-oriented text format of
// the older instrument generation (".ms0", ".ss0").

#include <cstdio>

#include "formats/common/zmb_filter_support.h"

// The text-stream filters share one Load and one Save around their
// ReadText and WriteText.
class CZMBTextStreamFilter : public CZMBFilterBase {
public:
    using CZMBFilterBase::CZMBFilterBase;
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                 int32_t* count) override;
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override;
    virtual HRESULT ReadText(std::FILE* file, const char* path, int32_t* reserved) = 0;
    virtual HRESULT WriteText(std::FILE* file, IZMBObject* object) = 0;
};

class CZMBOrvelleFilter : public CZMBTextStreamFilter {
public:
    using CZMBTextStreamFilter::CZMBTextStreamFilter;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT ReadText(std::FILE* file, const char* path, int32_t* reserved) override;
    HRESULT WriteText(std::FILE* file, IZMBObject* object) override;
};
