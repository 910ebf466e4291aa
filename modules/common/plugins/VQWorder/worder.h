#pragma once
// VQWorder: pictures of graph areas and parameter tables of the active data
// in the document of a running word processor, reached through its
// automation object in the running-object table, and renewed in place.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

enum VQWorderCommand : int32_t {
    VQI_DOC_UPDATE_WORD = 0,
    VQI_DOC_ADD_PICTURE_WORD = 1,
    VQI_DOC_ADD_TABLE_WORD = 2,
};

class CVQManager {
public:
    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    // The idle check: whether a word processor runs, every 5 s.
    int32_t CheckWordRunning(CVQStatus* ctx);
    int32_t BuildCopyMenuEntries(IVQWidger* w, CVQStatus* ctx);
    // Draws the area a tag names (the active area for an empty tag) into
    // file at w x h points; written receives the name the picture got.
    int32_t RenderAreaPicture(const std::u16string& tag, const std::u16string& file, double w, double h,
                              int32_t* mode, CVQStatus* ctx, std::u16string* written);
    // The table model of data d (type t) into destination; false, with no
    // cells, for a size no word-processor table has (1 to 31 column pairs,
    // 1 to 32767 rows).
    bool BuildWordTable(const CVQVar& destination, CVQStatus* ctx, int32_t type, int32_t d);
    std::u16string FormatTableValue(int32_t d, int32_t key, CVQStatus* ctx);
    // The parameters a table of data type t may show, listed from data d
    // when the type has none yet.
    void InitTableParameters(CVQStatus* ctx, int32_t type, int32_t d);
    // "Clear" of the table properties: drops the parameters of type t that
    // are not shown.
    static int32_t ClearTableParameters(void* object, int32_t p1, int32_t type, CVQStatus* ctx);

    bool WordPresent() const { return m_bWord.load() != 0; }

private:
    kestrola::com::CLSID WordClass();
    int32_t AddPicture(kestrola::com::IDispatch* app, kestrola::com::IDispatch* doc, const std::u16string& file,
                       CVQStatus* ctx);
    int32_t AddTable(kestrola::com::IDispatch* app, kestrola::com::IDispatch* doc, CVQStatus* ctx);
    int32_t Update(kestrola::com::IDispatch* doc, const std::u16string& file, CVQStatus* ctx);
    void UpdateTables(kestrola::com::IDispatch* doc, CVQStatus* ctx);
    std::u16string SettingsDump(const CVQVar& area, CVQStatus* ctx);

    std::atomic<uint8_t> m_bWord{0};
    bool m_bClass = false;
    kestrola::com::CLSID m_Class{};
    bool m_bChecked = false;
    uint32_t m_nNextCheck = 0;
};

CVQModuleState& WorderModule();
