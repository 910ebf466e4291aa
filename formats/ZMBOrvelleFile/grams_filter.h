#pragma once
// "FileFilter.Grams": GRAMS SPC spectra, series (Z) and maps (W planes) in
// the new format (0x4B), and single spectra in the old format (0x4D).

#include "formats/common/zmb_filter_support.h"

class CZMBArchive;

// Option bits ("FileType").
enum ZMBGramsOption : int32_t {
    ZMB_SPC_OLD_FORMAT = 0x01,
    ZMB_SPC_EVEN = 0x02,          // no X array: resampled to even spacing
    ZMB_SPC_NO_X_UNIT = 0x04,
    ZMB_SPC_ARBITRARY_Y = 0x08,
    ZMB_SPC_CM1_AS_13 = 0x10,
    ZMB_SPC_ASK_UNIT = 0x20,
};

class CZMBGramsFilter : public CZMBFilterBase {
public:
    explicit CZMBGramsFilter(IZMBRoot* root);
    // The options panel in the parent window, through the host.
    HRESULT ShowOptions(intptr_t parent, int32_t, int32_t) override;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                 int32_t* count) override;
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override;

    int32_t m_nOptions = 0;
    ZMBRowSource m_RowSource;

private:
    HRESULT ReadNew(CZMBArchive& file, const char* path);
    HRESULT ReadOld(CZMBArchive& file, const char* path);
    void ReadLog(CZMBArchive& file, uint32_t offset, IZMBDataMatrix* matrix);
    // 0, or the errno of the write that failed.
    int WriteNew(int fd, IZMBDataMatrix* matrix);
    // False when a value cannot be held (not finite): the old format keeps
    // integers scaled by the largest value.
    bool WriteOld(CZMBArchive& out, IZMBDataMatrix* matrix);
    void WriteLog(CZMBArchive& out, IZMBDataMatrix* matrix, char* comment);
    uint8_t XCode(IZMBDataMatrix* matrix, int32_t dim);
    uint8_t YCode(IZMBDataMatrix* matrix);
};
