#pragma once
// Small reads of the current tree shared by the treatment commands: the
// module's parameter branch, the data a command acts on, float axes, and the
// check that a data ID kept in the parameters still names the document it
// was taken from.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_block.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "treater.h"
#include "sdk/vq_max_row.h"

// "Params"/<module key> of the context's parameter tree.
inline CVQVar ModuleParams(CVQStatus* ctx) {
    return Params(ctx, Treater().ModuleKey());
}

// "Datas" of the context's current tree.
inline CVQVar DataList(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return CVQVar();
    return (*ctx->m_pCurrVars)["Datas"];
}

// The key of "Datas"/<the context's current data, else "ActData">; 0 when
// that data does not exist.
inline int32_t CurrentDataID(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    const int32_t id =
        ctx->m_nCurrData != 0 ? ctx->m_nCurrData : (*ctx->m_pCurrVars)["ActData"].Get(-1);
    return DataList(ctx)[id].GetID();
}

// A copy of a float block; empty when it is missing or not floats.
inline std::vector<float> AxisValues(const CVQVar& data, int32_t axis) {
    return FloatsOf(data["Matrix"]["Axis"][axis]["Values"]);
}

// Rows of a data: values / points, limited by "Temp"/"MaxRow" unless it is 0 or -1.
inline int32_t DataRows(const CVQVar& data, int32_t values, int32_t points) {
    if (points <= 0) return 0;
    int32_t rows = values / points;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    rows = VQLinesUpToMaxRow(rows, maxRow);
    return rows;
}

// Lines of a data: its stored rows (values / points), or, for a map whose
// "Real" or "LookUp" table stores only some of its lines, the spectra its
// axes name when they are more. The line access reads each line from its
// own stored row, an absent one as zeros.
inline int32_t DataLines(const CVQVar& data, int32_t values, int32_t points) {
    if (points <= 0) return 0;
    int32_t lines = values / points;
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    IVQRoot* root = Treater().Root();
    if (root && (axis0["Real"].Exists() || axis0["LookUp"].Exists())) {
        CVQVar path = data;
        int32_t spectra = 0;
        root->GetMatrixSize(&path, nullptr, nullptr, nullptr, &spectra, nullptr);
        lines = std::max(lines, spectra);
    }
    return lines;
}

// DataLines limited by "Temp"/"MaxRow" unless it is 0 or -1.
inline int32_t DataLineRows(const CVQVar& data, int32_t values, int32_t points) {
    return VQLinesUpToMaxRow(DataLines(data, values, points), data["Temp"]["MaxRow"]);
}

inline std::u16string WideText(const CVQVar& node) {
    return std::u16string(node.GetWString().c_str());
}

// Remembers, beside a kept data ID, what the document was: its type and title.
inline void RememberDocument(const CVQVar& data, const CVQVar& typeCopy, const CVQVar& titleCopy) {
    typeCopy.CopyFrom(data["Type"]);
    titleCopy.CopyFrom(data["Title"]);
}

// A kept data ID may name another document after a workspace reload: it
// counts only while that document exists with the remembered type and title.
inline bool IsRememberedDocument(const CVQVar& data, const CVQVar& typeCopy,
                                 const CVQVar& titleCopy) {
    if (!data.Exists() || !typeCopy.Exists() || !titleCopy.Exists()) return false;
    return static_cast<int32_t>(data["Type"]) == static_cast<int32_t>(typeCopy) &&
           WideText(data["Title"]) == WideText(titleCopy);
}
