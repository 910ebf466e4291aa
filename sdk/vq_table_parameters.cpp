/*
 * Keeps the list of table parameters as parallel branches that share one key per parameter, the
 * name key for the standard ones and the entry's own ID for those from the data. Collecting adds
 * entries and refreshes labels; clearing drops unticked keys from all branches together.
 */
#include "sdk/vq_table_parameters.h"

#include "sdk/name_key.h"

namespace {

constexpr const char* kStandardParameters[] = {
    "Title", "Date",     "Instrument", "Expo",      "Accum",  "Laser",    "Spectro", "Hole",
    "Slit",  "Detector", "Grating",    "Autofocus", "Filter", "Operator", "Sample",  "Remark"};

}  // namespace

void VQCollectTableParameters(const CVQVar& list, const CVQVar& tables) {
    const CVQVar ids = list["TableIDs"];
    for (const char* name : kStandardParameters) {
        const uint32_t key = GetHash(name);
        ids[key].SetDefault(name);
        list["Use"][key].SetDefault(1);
    }
    for (const char* table : {"Acq", "Custom"}) {
        const CVQVar entries = tables[table];
        for (int32_t j = 0, n = entries.GetSize(); j < n; ++j) {
            const CVQVar name = entries[j]["Name"];
            // An entry without a label of its own keeps the label listed.
            if (!name.Exists()) continue;
            const CVQVar listed = ids[entries[j].GetID()];
            // Labels compare by name key: one that differs only in case is kept.
            const int32_t had = listed.Exists() ? static_cast<int32_t>(listed) : 0;
            if (had != static_cast<int32_t>(name)) listed.CopyFrom(name);
        }
    }
}

void VQClearTableParameters(const CVQVar& list) {
    const CVQVar ids = list["TableIDs"];
    for (int32_t i = 0; i < ids.GetSize();) {
        // Read before the removals, since position i names another entry afterwards; for that
        // reason i advances only past kept entries.
        const int32_t key = ids[i].GetID();
        if (list["Use"][key].Get(0) & 1) {
            ++i;
            continue;
        }
        ids[i].Remove(1);
        list["Names"][key].Remove(1);
        list["Use"][key].Remove(1);
    }
}
