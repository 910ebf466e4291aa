/*
 * Collects the open documents that belong in the data browser into one shared list and carries out
 * the show, hide and close commands of its rows. BuildDataList compares the stamps of "Areas" and
 * "Datas" with those it kept, scans the tree when they differ, and swaps the finished list in
 * under the lock. Showing and hiding go through the root's DataOperation; around it, ShowHideOne
 * saves an area's entries and RestoreAreaOrder uses them to put the document back in its old
 * place.
 */
#include "data_list.h"

#include "file_options.h"
#include "filer_state.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

namespace {

// The hash is made signed because "Type" is read as a signed 32-bit number.
int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

bool HasText(const CVQVar& node) {
    return node.GetWString().c_str()[0] != 0;
}

int32_t Operation(int32_t code, int32_t id, CVQStatus* ctx) {
    return Filer().Root()->DataOperation(code, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                         nullptr);
}

// Writes the bit only when it differs, so a panel pass that finds the
// check boxes right does not renew the parameter tree's stamps.
void KeepBit(const CVQVar& node, uint32_t bit, bool on) {
    // A missing node is written even when the wanted value is 0, so it exists afterwards. The
    // other bits survive: 5 with bit 1 switched off becomes 4.
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(node));
    const uint32_t wanted = on ? value | bit : value & ~bit;
    if (wanted != value || !node.Exists()) node = static_cast<int32_t>(wanted);
}

void HideDependents(int32_t id, CVQStatus* ctx) {
    const CVQVar current = CurrentVars(ctx);
    // Groups lie under the document's ID, and the values inside a group are the data IDs to hide.
    const CVQVar children = current["Children"][id];
    for (int32_t i = 0, n = children.GetSize(); i < n; ++i) {
        const CVQVar group = children[i];
        for (int32_t j = 0, m = group.GetSize(); j < m; ++j) Operation(VQD_HIDE, group[j], ctx);
    }
    const CVQVar depends = current["Depends"][id];
    for (int32_t i = 0, n = depends["Model"].GetSize(); i < n; ++i) {
        const CVQVar group = depends[i];
        for (int32_t j = 0, m = group.GetSize(); j < m; ++j) Operation(VQD_HIDE, group[j], ctx);
    }
}

// The direction comes from bit 0 of "AllShow", so the header's new state must be stored before
// this runs.
void ShowHideAll(CVQStatus* ctx) {
    const bool show = (static_cast<int32_t>(ModuleParams(ctx)["AllShow"]) & 1) != 0;
    const CVQVar datas = CurrentVars(ctx)["Datas"];
    // Hiding takes documents out of the areas, not out of "Datas": the
    // positions stay valid while the loop runs.
    for (int32_t i = 0, n = datas.GetSize(); i < n; ++i) {
        const CVQVar data = datas[i];
        if (!IsListedDocument(data)) continue;
        // IsListedDocument also accepts a document that has a file but no title; such a document
        // is left as it is here.
        if (!HasText(data["Title"]) && !HasText(data["ShowTitle"])) continue;
        const int32_t id = data.GetID();
        if (show) {
            Operation(VQD_SHOW, id, ctx);
        } else {
            Operation(VQD_HIDE, id, ctx);
            HideDependents(id, ctx);
        }
    }
}

// Puts a document shown again back at the place it had in its area.
void RestoreAreaOrder(int32_t id, int32_t type, CVQStatus* ctx) {
    // The area is rebuilt in a scratch branch and copied back whole. If 7, 8, 9 was saved and
    // hiding and showing 8 left 7, 9, 8, the steps below give 7, 8, 9 again.
    const CVQVar current = CurrentVars(ctx);
    const CVQVar area = current["Areas"][type];
    const CVQVar entries = area["Datas"];
    const CVQVar temp = ModuleLocals(ctx)["Temp"];
    const CVQVar saved = temp["view"][id];
    // Without a snapshot from an earlier hide, or when the document did not return to this area,
    // the order stays as it is.
    if (!entries[id].Exists() || !saved.Exists()) return;
    const int32_t active = area["ActData"];
    const CVQVar scratch = temp["Datas"];
    scratch.Remove(1);
    // "All" gathers the IDs met at earlier hides, so documents hidden one after another can also
    // return to their places. IDs no longer in the area are passed over.
    const CVQVar seen = temp["All"][type];
    for (int32_t k = 0, n = seen.GetSize(); k < n; ++k) {
        const int32_t f = seen[k];
        if (entries[f].Exists()) scratch[f].CopyFrom(entries[f]);
    }
    bool placed = false;
    for (int32_t i = 0, n = entries.GetSize(); i < n; ++i) {
        // The document's entry comes from the snapshot, as it was before hiding; the other
        // documents keep their current entries.
        if (i < saved.GetSize() && static_cast<int32_t>(saved[i]["ID"]) == id) {
            scratch[id].CopyFrom(saved[i]);
            placed = true;
        }
        const CVQVar entry = entries[i];
        const int32_t f = entry.GetID();
        if (f != id) scratch[f].CopyFrom(entry);
    }
    // The old position may lie past the end of a shrunken area: if 7 was third in 5, 6, 7 and 6
    // has gone since, positions 0 and 1 do not meet it, so the whole snapshot is searched.
    if (!placed) {
        for (int32_t i = 0, n = saved.GetSize(); i < n; ++i) {
            if (static_cast<int32_t>(saved[i]["ID"]) != id) continue;
            scratch[id].CopyFrom(saved[i]);
            break;
        }
    }
    entries.CopyFrom(scratch);
    area["ActData"] = active;
    scratch.Remove(1);
}

void ShowHideOne(int32_t id, CVQStatus* ctx) {
    const CVQVar current = CurrentVars(ctx);
    if (!current["Datas"][id].Exists()) return;
    const bool shown = ShownInArea(id, -1, false, ctx);
    const int32_t type = current["Datas"][id]["Type"];
    const CVQVar temp = ModuleLocals(ctx)["Temp"];
    // The snapshot must be taken before the operation below, which removes the entry from the
    // area. Type 0 gets neither a snapshot nor a restored order.
    if (shown && type != 0) {
        const CVQVar entries = current["Areas"][type]["Datas"];
        // The document may be shown in another area than that of its type; then there is no place
        // to remember here.
        if (static_cast<int32_t>(entries[id]["ID"]) == id) {
            temp["view"][id].CopyFrom(entries);
            const CVQVar seen = temp["All"][type];
            for (int32_t i = 0, n = entries.GetSize(); i < n; ++i) {
                const int32_t f = entries[i].GetID();
                seen[f] = f;
            }
        }
    }
    Operation(shown ? VQD_HIDE : VQD_SHOW, id, ctx);
    if (shown) {
        HideDependents(id, ctx);
    } else if (type != 0) {
        RestoreAreaOrder(id, type, ctx);
    }
}

}  // namespace

CVQDataList& ModuleDataList() {
    static CVQDataList list;
    return list;
}

bool IsListedDocument(const CVQVar& data) {
    if (!data.Exists()) return false;
    if (static_cast<int32_t>(data["Mode"]) & 0x4) return false;
    if (!data["File"].Exists() && !data["FileType"].Exists() && !data["ShowType"].Exists())
        return false;
    if (data["Parent"].Exists()) return false;
    // A file is enough without a title, but a document with only a "FileType" or "ShowType" needs
    // text in one of its titles.
    return HasText(data["Title"]) || data["File"].Exists() || HasText(data["ShowTitle"]);
}

const char* DataRowIcon(const CVQVar& data, int32_t matrixSize) {
    // The size is tested before the type, so even a "SpIm" document gets the spectrum picture at
    // size 1.
    if (matrixSize <= 1) return "Spectrum";
    const int32_t type = data["Type"];
    if (type == Key("SpIm")) return "SpIm";
    if (type == Key("Video")) return "Image";
    return matrixSize == 2 ? "Map" : "SpIm";
}

void UpdateAreaSignature(CVQDataList& list, CVQStatus* ctx) {
    const CVQVar areas = CurrentVars(ctx)["Areas"];
    const int32_t stamp = areas.GetStamp();
    // The flag forces the first count, since a stamp of 0 would equal the initial value.
    if (list.m_bAreasSeen && stamp == list.m_nAreasStamp) return;
    list.m_bAreasSeen = true;
    list.m_nAreasStamp = stamp;
    // The weights make a move between areas visible: 2 and 1 entries give 1 x 2 + 2 x 1 = 4, while
    // 1 and 2 give 5. Unsigned arithmetic lets a large sum wrap.
    uint32_t signature = 0;
    for (int32_t i = 0, n = areas.GetSize(); i < n; ++i)
        signature +=
            static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(areas[i]["Datas"].GetSize());
    list.m_nAreaSignature = static_cast<int32_t>(signature);
}

void BuildDataList(CVQDataList& list, CVQStatus* ctx) {
    if (!ctx || static_cast<int32_t>(ModuleParams(ctx)["TreeMode"]) != 3) return;
    // This comes before the "Datas" check so that a change in the areas renews the signature even
    // when the list itself stays.
    UpdateAreaSignature(list, ctx);
    const CVQVar datas = CurrentVars(ctx)["Datas"];
    const int32_t stamp = datas.GetStamp();
    if (list.m_bDatasSeen && stamp == list.m_nDatasStamp) return;
    const int32_t entries = datas.GetSize();
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(entries));
    for (int32_t i = 0; i < entries; ++i) {
        CVQVar data;
        int32_t id = -1;
        // Here i is a position; the call turns it into the document's ID. Entries without a
        // positive ID are left out.
        if (Filer().Root()->DataOperation(VQD_RESOLVE, i, ctx, &data, &id, 0, nullptr, nullptr,
                                          nullptr) < 0 ||
            id <= 0)
            continue;
        data = datas[id];
        if (!IsListedDocument(data)) continue;
        ids.push_back(id);
        // The mark keeps the document from being purged while it is listed;
        // it is the document's own state, not a change of it.
        const CVQVar mode = data["Temp"]["Mode"];
        const int32_t word = mode;
        if (!(word & 0x2)) mode.Exchange(word | 0x2, 1);
    }
    // Marking may have renewed the stamp; the list is what was just read.
    list.m_bDatasSeen = true;
    list.m_nDatasStamp = datas.GetStamp();
    const int32_t count = static_cast<int32_t>(ids.size());
    // Taking the lock after the scan keeps the panel from waiting for it, and the IDs and their
    // count change together.
    std::lock_guard<std::mutex> hold(list.m_Lock);
    list.m_IDs = std::move(ids);
    list.m_nCount = count;
    const CVQVar page = ModuleParams(ctx)["Page"];
    const int32_t shown = page;
    // Pages count from 0. With 200 documents left, page 2 would begin at 200, past the last one,
    // so the view moves back to page 1.
    if (shown > 0 && shown * VQ_DATA_LIST_PAGE >= count) page = shown - 1;
}

bool ShownInArea(int32_t dataID, int32_t row, bool update, CVQStatus* ctx) {
    const CVQVar areas = CurrentVars(ctx)["Areas"];
    bool shown = false;
    for (int32_t i = 0, n = areas.GetSize(); i < n && !shown; ++i)
        shown = areas[i]["Datas"][dataID].Exists() != 0;
    if (update) {
        const CVQVar params = ModuleParams(ctx);
        // The bit is switched on here but not off, because one hidden document says nothing about
        // the others.
        if (shown) KeepBit(params["AllShow"], 1, true);
        // Row 37 is bit 5 of word 1. A negative row, as ShowHideOne passes, has no check box to
        // update.
        if (row >= 0) KeepBit(params["TreeShow"][row / 32], 1u << (row % 32), shown);
    }
    return shown;
}

int32_t DataListShowHide(int32_t argument, CVQStatus* ctx) {
    if (!ctx) return 0;
    if (argument == -1)
        ShowHideAll(ctx);
    else
        ShowHideOne(argument, ctx);
    return 0;
}

int32_t DataListClose(int32_t argument, CVQStatus* ctx) {
    if (!ctx) return 0;
    CVQParList params("DataID", CVQPar(argument));
    return Filer().Root()->CallModule("VQApplicator", "OperData", &params, ctx, 0);
}

void SetAllShow(bool shown, CVQStatus* ctx) {
    // Unlike ShownInArea, this can also clear the bit; the other bits of "AllShow" stay.
    KeepBit(ModuleParams(ctx)["AllShow"], 1, shown);
}
