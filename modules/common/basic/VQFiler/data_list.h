#pragma once
// The data list: the open data documents the file tab shows in its data
// browser mode, rebuilt by the idle handler from "Datas" and read by the
// panel under the list's lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

inline constexpr int32_t VQI_COMMAND_OPEN_CLOSE = 3;
inline constexpr int32_t VQI_COMMAND_SHOW_HIDE = 19;
inline constexpr int32_t VQ_DATA_LIST_PAGE = 100;

struct CVQDataList {
    // Guards count and ids; the idle handler writes, the panel reads.
    std::mutex m_Lock;
    int32_t m_nCount = 0;
    std::vector<int32_t> m_IDs;
    // Sum over the areas i of (i + 1) x the entries of "Areas"/i/"Datas".
    int32_t m_nAreaSignature = 0;
    int32_t m_nAreasStamp = 0;
    int32_t m_nDatasStamp = 0;
    bool m_bAreasSeen = false;
    bool m_bDatasSeen = false;
};

// The module's one list, kept for the module's life.
CVQDataList& ModuleDataList();

// Whether a document belongs in the list: not hidden by its "Mode", loaded
// from or meant for a file, no parent, and some title to show.
bool IsListedDocument(const CVQVar& data);
// The image name of a row: "Spectrum", "SpIm", "Image" or "Map".
const char* DataRowIcon(const CVQVar& data, int32_t matrixSize);

// Renews the area signature when "Areas" changed since the last call.
void UpdateAreaSignature(CVQDataList& list, CVQStatus* ctx);
// The idle handler's step: only in the data browser mode ("TreeMode" 3) and
// only when "Datas" changed.
void BuildDataList(CVQDataList& list, CVQStatus* ctx);
// Whether some area lists the document; with update, the row's "TreeShow"
// bit (and "AllShow" when it is shown) follows the answer.
bool ShownInArea(int32_t dataID, int32_t row, bool update, CVQStatus* ctx);
// The header's "Show": checked while any listed document is shown.
void SetAllShow(bool shown, CVQStatus* ctx);
// "Show" of a row (a data ID) or of the header (-1).
int32_t DataListShowHide(int32_t argument, CVQStatus* ctx);
// "Close" of a row (a data ID) or "Close all data" (-1), through the data
// manager, which asks about unsaved changes.
int32_t DataListClose(int32_t argument, CVQStatus* ctx);
