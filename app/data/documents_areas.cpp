// Data documents listed in graph areas.
#include <cstdio>

#include "app/data/documents.h"
#include "app/data/tree_values.h"

namespace {

constexpr int kCustomAreas = 8;

int32_t customAreaKey(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "CustAr%i", i);
    return NameKey(name);
}

int32_t entryPosition(const CVQVar& entries, int32_t id) {
    const int32_t count = entries.GetSize();
    for (int32_t k = 0; k < count; ++k) {
        if (static_cast<int32_t>(entries[k]["ID"]) == id) return k;
    }
    return -1;
}

}  // namespace

void CVQDocuments::ShowData(const CVQVar& data, int32_t dataId, int32_t code, int32_t typeKey,
                            const VQDataContext& context) {
    int32_t type = typeKey ? typeKey : static_cast<int32_t>(data["Type"]);
    if (type == 0) type = NameKey("Temp");
    const int32_t subType = data["SubType"];
    const CVQVar areas = context.data["Areas"];
    bool shown = false;
    int32_t firstVisible = 0, firstWindow = 0;
    const int32_t areaCount = areas.GetSize();
    for (int32_t a = 0; a < areaCount; ++a) {
        const CVQVar area = areas[a];
        const CVQVar entries = area["Datas"];
        if (entries[dataId].Exists()) shown = true;
        const int32_t areaSubType = area["SubType"];
        if (static_cast<int32_t>(area["Type"]) != type ||
            (areaSubType != 0 && areaSubType != subType)) {
            continue;
        }
        shown = true;
        if (static_cast<int32_t>(entries[dataId]["ID"]) != dataId) {
            showCounter_.fetch_add(1);
            host_->DropAreaBackUp(area.GetID(), context);
        }
        entries[dataId]["ID"] = dataId;
        if (code != VQD_SHOW_ACTIVE) continue;
        area["ActData"] = entryPosition(entries, dataId);
        const int32_t window = area["Temp"]["Hwnd"];
        if (window == 0) continue;
        if (!firstWindow) firstWindow = window;
        if (!firstVisible && host_->WindowVisible(window)) firstVisible = window;
    }
    if (code == VQD_SHOW_ACTIVE && !firstVisible && firstWindow) {
        host_->BringWindowForward(firstWindow);
    }
    // Made active in the areas of its type while no data of that type is
    // active (none of those areas was on screen yet: a map opened while the
    // spectra are shown), the data is the active one of its type: panels
    // that work on the active map find it. An active one stays until its
    // area makes another active.
    const int32_t ownType = data["Type"];
    if (code == VQD_SHOW_ACTIVE && shown && (ownType < 0 || ownType > 4096)) {
        const CVQVar active = context.data["ActDataType"][ownType];
        const int32_t activeId = active.Get(-1);
        if (activeId == -1 || activeId == 0 || !DataNode(context.data, activeId).Exists())
            active = dataId;
    }
    if (shown) return;
    for (int i = 0; i < kCustomAreas; ++i) {
        const CVQVar area = areas[customAreaKey(i)];
        if (area["Datas"].GetSize() != 0) continue;
        area["Datas"][dataId]["ID"] = dataId;
        // Newly listed in an area of its type: the unit pass looks at it.
        showCounter_.fetch_add(1);
        if (typeKey || !data["Type"].Exists()) {
            area["Type"] = type;
        } else {
            area["Type"].CopyFrom(data["Type"]);
        }
        if (static_cast<int32_t>(data["Matrix"]["Axis"][1]["Type"]) == NameKey("X")) {
            area["Style"] |= 1;
        }
        return;
    }
}

void CVQDocuments::HideData(const CVQVar& data, int32_t dataId, const VQDataContext& context) {
    const CVQVar areas = context.data["Areas"];
    const int32_t areaCount = areas.GetSize();
    for (int32_t a = 0; a < areaCount; ++a) {
        const CVQVar entry = areas[a]["Datas"][dataId];
        if (entry.Exists()) entry.Remove(1);
    }
    for (const char* active : {"ActData", "ActData1"}) {
        if (static_cast<int32_t>(context.data[active]) == dataId) context.data[active] = -1;
    }
    if (data["Type"].Exists()) {
        const CVQVar typed = context.data["ActDataType"][static_cast<int32_t>(data["Type"])];
        if (typed.Exists() && static_cast<int32_t>(typed) == dataId) typed = -1;
    }
}

void CVQDocuments::CloseData(int32_t dataId, const VQDataContext& context) {
    const CVQVar areas = context.data["Areas"];
    const int32_t areaCount = areas.GetSize();
    for (int32_t a = 0; a < areaCount; ++a) {
        const CVQVar entry = areas[a]["Datas"][dataId];
        if (!entry.Exists()) continue;
        host_->DropAreaBackUp(areas[a].GetID(), context);
        entry.Remove(1);
    }
    if (static_cast<int32_t>(context.data["ActData"]) == dataId) {
        const int32_t activeArea = context.data["ActArea"];
        // A name key carries the key bit and may have the top bit set too;
        // -1 names no area.
        if (activeArea != -1 && (static_cast<uint32_t>(activeArea) & VQ_KEY_BIT)) {
            const CVQVar area = areas[activeArea];
            const CVQVar entries = area["Datas"];
            const int32_t count = entries.GetSize();
            if (count > 0) {
                int32_t position = area["ActData"];
                if (position >= count) position = count - 1;
                if (position < 0) position = 0;
                // An entry holding only drawing options has no "ID": it names
                // no data, where 0 would be read as the data first in the list.
                const int32_t id = entries[position]["ID"].Get(-1);
                context.data["ActData"] = id == 0 ? -1 : id;
            }
        }
    }
    DataNode(context.data, dataId).Remove(1);
}

void CVQDocuments::MarkRedraw(int32_t dataId, const VQDataContext& context) {
    const CVQVar areas = context.data["Areas"];
    const int32_t areaCount = areas.GetSize();
    for (int32_t a = 0; a < areaCount; ++a) {
        if (areas[a]["Datas"][dataId].Exists()) areas[a]["Redraw"] += 1;
    }
}
