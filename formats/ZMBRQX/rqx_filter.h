#pragma once
// "FileFilter.RQX": the spectral image cubes of an X-ray analyser, a text
// header (".rpl") beside raw data (".raw") of depth images of height rows of
// width values; read into a height x width x depth data matrix. Read only.

#include "formats/common/zmb_filter_support.h"

class CZMBRQXFilter : public CZMBFilterBase {
public:
    using CZMBFilterBase::CZMBFilterBase;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                 int32_t* count) override;
    HRESULT Save(const char*, IZMBObject**, int32_t) override { return S_OK; }
};
