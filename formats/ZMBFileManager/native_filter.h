#pragma once
// "FileFilter.Native": the previous version's native files (".zmb" spectra,
// ".zmv" images and videos, ".zmc" maps): a signature, flags and a tree of
// object records, each stored by the object's own Serialize; the body after
// the first 16 bytes may be LZH-compressed.

#include <string>
#include <vector>

#include "formats/common/zmb_filter_support.h"

class CZMBArchive;

class CZMBNativeFilter : public CZMBFilterBase {
public:
    explicit CZMBNativeFilter(IZMBRoot* root);
    // The options panel in the parent window, through the host.
    HRESULT ShowOptions(intptr_t parent, int32_t, int32_t) override;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                 int32_t* count) override;
    HRESULT Save(const char* path, IZMBObject** objects, int32_t count) override;

    // Mode words: [0] for ".zmc", [1] for ".zmb" and ".zmv"; bit 0 names
    // in the records, bit 1 compressed body.
    int32_t m_aMode[2] = {3, 1};
    // 0 ".zmc", 1 ".zmv", 2 ".zmb"; set when a save filter is asked for.
    int32_t m_nKind = 1;

private:
    bool ReadRecord(CZMBArchive& ar, uint32_t flags, IZMBObject* parent, const char* path,
                    int depth);
    // False when the object or one of its children could not write itself.
    bool WriteRecord(CZMBArchive& ar, IZMBObject* object);
    void Report(const char* path);
};

// The body after byte 16 expanded (a file whose flags say it is
// compressed); false when the block is damaged or announces more than the
// file can hold.
bool ZMBExpandNative(const std::vector<uint8_t>& file, std::vector<uint8_t>& expanded);
// The body after byte 16 compressed; empty when the block cannot be built.
std::vector<uint8_t> ZMBCompressNative(const std::vector<uint8_t>& plain);
