/*
 * Copies data items and changes the display settings of areas by reading and writing nodes of the
 * variable tree below the path the caller passes in. The functions keep nothing between calls.
 * Items sit under Datas, an area lists the ones it shows under its own Datas, and ActArea names
 * the area used by default.
 */
#include "automation/area_operations.h"

#include "automation/automation_values.h"
#include "sdk/vq_data_codes.h"

namespace VQAUTOMATIONLib {

namespace {

void Clear(const CVQVar& word, int32_t bits) {
    word &= ~bits;
}

}  // namespace

int32_t DuplicateData(IVQRoot* root, CVQStatus* status, const CVQVar& currentData, int32_t id) {
    const CVQVar source = currentData["Datas"][id];
    if (!source.Exists()) return 0;
    CVQVar path;
    int32_t newID = 0;
    root->DataOperation(VQD_NEW_ID, 0, status, &path, &newID, 0, nullptr, nullptr, nullptr);
    if (newID <= 0) return 0;
    currentData["Datas"][newID].CopyFrom(source);
    return newID;
}

int32_t SetAreaViewOption(const CVQVar& currentData, int32_t id,
                          const kestrola::com::VARIANT& value, int32_t mode) {
    const CVQVar areas = currentData["Areas"];
    CVQVar area = areas[currentData["ActArea"].Get(-1)];
    if (id > 0 && currentData["Datas"][id].Exists()) {
        const int32_t count = areas.GetSize();
        // The loop does not stop at a match, so the last area listing the item wins.
        for (int32_t a = 0; a < count; ++a)
            if (areas[a]["Datas"][id].Exists()) area = areas[a];
    }
    const int32_t v = CVQVariantReader(&value).AsLong();
    const CVQVar style = area["Style"];
    if (mode == 0) {
        if (v == 6) {
            area["ImageMode"] |= 0x3;
            return 0;
        }
        // Values up to 2 replace only the 0x50 bits, larger ones only the 0x3 bits: value 1 turns
        // style 0x51 into 0x11.
        Clear(style, v <= 2 ? 0x50 : 0x3);
        if (v == 1) style |= 0x10;
        if (v == 2) style |= 0x50;
        if (v == 4) style |= 0x1;
        if (v == 5) style |= 0x2;
    } else if (mode == 1) {
        Clear(style, 0x6000);
        if (v & 1) style |= 0x6000;
    } else if (mode == 2) {
        const CVQVar axisMode = area["Axis"]["Mode"];
        if (v == 100 || v == 300) Clear(axisMode, 0x1);
        if (v == 200 || v == 300) Clear(axisMode, 0x4);
        // 10000 drops the limits and sets axis bit 0x1, while 1000 sets the bit and keeps the
        // limits.
        if (v == 10000 || v == 30000) area["Limits"][1].Remove(1);
        if (v == 20000 || v == 30000) area["Limits"][0].Remove(1);
        if (v == 1000 || v == 10000 || v == 3000 || v == 30000) axisMode |= 0x1;
        if (v == 2000 || v == 20000 || v == 3000 || v == 30000) axisMode |= 0x4;
    }
    return 0;
}

int32_t ClearActiveAreaData(const CVQVar& currentData) {
    currentData["Areas"][currentData["ActArea"].Get(-1)]["Datas"].Remove(1);
    return 0;
}

}  // namespace VQAUTOMATIONLib
