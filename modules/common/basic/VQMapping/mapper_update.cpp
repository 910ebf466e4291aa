// The map update pass: colour maps, probe spectrum and models of the active
// spectral image, run by the "Background" hook and by the correction command.

#include <algorithm>
#include <atomic>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/model_team.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "platform/os/clock.h"
#include "sdk/vq_data_codes.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

// Keeps the documents derived from the active spectral image current: three colour maps, a probe
// spectrum, model results and a ratio map. Background and Correct take the documents lock and
// enter UpdateMaps, which finds the image, hides what belonged to the previous one, computes the
// three layers on a team of threads, then refreshes the probe and hands it to the model updates.
// State passes through the variable tree and through remembered IDs in the mapper, so a later step
// reads what an earlier one stored. Oper and the other branches of Correct change display settings
// only.
const char16_t* const kLayerTitles[3] = {u"Red map", u"Green map", u"Blue map"};

// The documents lock (general call 49) for a scope, given back however the
// scope ends: a pass that throws must not leave every other writer waiting.
class DocumentsLock {
public:
    // Argument 0 takes the lock and the destructor's 1 gives it back. Neither pointer is owned, so
    // root and context must outlive the object.
    DocumentsLock(IVQRoot* root, CVQStatus* ctx) : root_(root), ctx_(ctx) {
        root_->RootCall(VQR_DATA_LOCK, ctx_, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    ~DocumentsLock() { root_->RootCall(VQR_DATA_LOCK, ctx_, 1, 0, nullptr, nullptr, nullptr, nullptr); }
    DocumentsLock(const DocumentsLock&) = delete;
    DocumentsLock& operator=(const DocumentsLock&) = delete;

private:
    IVQRoot* root_;
    CVQStatus* ctx_;
};

// Walks two levels: the branch holds lists, and each list holds data IDs. An entry without a value
// arrives as 0, so the callback must filter zeros itself.
void ForEachListed(const CVQVar& branch, const std::function<void(int32_t)>& fn) {
    for (int32_t i = 0; i < branch.GetSize(); ++i) {
        const CVQVar list = branch[i];
        for (int32_t j = 0; j < list.GetSize(); ++j) fn(list[j].Get(0));
    }
}

}  // namespace

int32_t CVQMapper::Show(int32_t code, int32_t id, CVQStatus* ctx) {
    return m_pRoot->DataOperation(code, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}

// The spectral image in force: "ActDataType"/"SpIm", or the active entry of the "SpIm" area.
CVQVar CVQMapper::ActiveImage(CVQStatus* ctx, int32_t* id) const {
    const CVQVar cur = *ctx->m_pCurrVars;
    // A missing "SpIm" reads as -1, and the lookup then decides by whether such data exists, so a
    // stale ID also falls through to the area's list.
    CVQVar image = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    if (!image.Exists()) {
        const CVQVar list = cur["Areas"]["SpIm"]["Datas"];
        const int32_t n = list.GetSize();
        if (n > 0) {
            // The stored index can be out of step with the list: with three entries an index of 5
            // becomes 2 and -1 becomes 0. The test for n > 0 must come first, because clamp needs
            // a low bound no higher than the high one.
            const int32_t at = std::clamp(cur["Areas"]["SpIm"]["ActData"].Get(0), 0, n - 1);
            image = cur["Datas"][AreaEntryId(list[at])];
        }
    }
    *id = image.Exists() ? image.GetID() : 0;
    return image;
}

// Each exit returns 0, so a caller cannot tell a skipped pass from a finished one. The correct
// flag matters only to the probe refresh near the end.
int32_t CVQMapper::UpdateMaps(bool correct, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return 0;
    // A module that refreshes its data on a timer holds the pass off until
    // the deadline it set, once that deadline has been seen.
    const uint32_t deadline = static_cast<uint32_t>(
        m_pRoot->RootCall(VQR_BUSY_TIMER, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    // A deadline holds the pass off only from the second call that sees it. With a new deadline of
    // 5000 at tick 4000, the first call stores it and carries on, the next ones return, and from
    // tick 5000 the pass runs again.
    const bool waiting = deadline != 0 && deadline == m_nLastBusyDeadline &&
                         kestrola::os::tickDiff(kestrola::os::tickCount(), deadline) < 0;
    // Stored before the return below, otherwise the next call would take the same deadline for a
    // new one.
    m_nLastBusyDeadline = deadline;
    if (waiting || m_bBusy.load()) return 0;
    // An acquisition or a range operation holds the areas' lock while it
    // changes the data this pass reads.
    if (m_pRoot->RootCall(VQR_AREA_LOCK, ctx, 2, 0, nullptr, nullptr, nullptr, nullptr) & 1)
        return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    // Runs before the image is looked up, so the active data's models are updated even when no
    // spectral image is found.
    UpdateActiveModels(ctx);
    int32_t id = 0;
    const CVQVar image = ActiveImage(ctx, &id);
    // Both zoom calls come before the early returns for a missing or unlisted image: with an ID of
    // 0 they take back a zoom set earlier.
    UpdateMapVideo(image, id, ctx);
    ZoomVideoToMap(image, Params(ctx)["DispMode"].Get(0), "ZoomVideo", id, ctx);
    if (id) UpdateClassView(id, ctx);
    // An image that the "SpIm" area does not list is not shown: nothing to keep current.
    if (id > VQ_FIRST_KEY) {
        const CVQVar list = cur["Areas"]["SpIm"]["Datas"];
        bool listed = false;
        for (int32_t i = 0; i < list.GetSize() && !listed; ++i) listed = AreaEntryId(list[i]) == id;
        if (!listed) return 0;
    }
    // The low bit of the context's flags selects one of two remembered images, so passes with
    // different bits do not look like image changes to each other.
    int32_t& last = m_aLastImage[ctx->m_nFlags & 1];
    const bool dataChanged = last != id;
    if (dataChanged) {
        // Everything listed under the image being left is hidden, both its children and its
        // dependants. This happens before the dimension and type checks, so the old documents go
        // even if the new image cannot be mapped.
        if (last) {
            const auto hide = [&](int32_t d) {
                if (d) Show(VQD_HIDE, d, ctx);
            };
            ForEachListed(cur["Children"][last], hide);
            ForEachListed(cur["Depends"][last], hide);
        }
        if (id) {
            // Only the extra maps are shown at the switch. The layer maps and the probe are shown
            // further down, once they have been brought up to date.
            const CVQVar extra = cur["Depends"][id]["ExtraMaps"];
            for (int32_t k = 0; k < extra.GetSize(); ++k) Show(VQD_SHOW, extra[k].Get(0), ctx);
        }
        last = id;
    }
    if (!id || MatrixDimensions(m_pRoot, image) < 2) return 0;
    // The image passes if its type text equals "SpIm" or if the hash of that text does.
    if (image["Type"].GetString().c_str() != std::string("SpIm") &&
        GetHash(image["Type"].GetString().c_str()) != GetHash("SpIm"))
        return 0;
    const CVQVar children = cur["Children"][id];
    {
        CVQVar probe;
        // The ID goes in as it is listed and comes back as the one to use. It is stored in the
        // children list, where RefreshProbeAt and the model updates read it again.
        int32_t probeId = children["Spectr"][0];
        // With no data ID to give the probe keeps what it had: no failed ID is stored.
        if (SUCCEEDED(m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, probeId, ctx, &probe, &probeId,
                                             0, nullptr, nullptr, nullptr)) &&
            probeId > VQ_FIRST_KEY) {
            children["Spectr"][0] = probeId;
            cur["Datas"][probeId]["Type"] = "Probe";
        }
    }
    const CVQVar params = Params(ctx);
    const int32_t globalMode = params["Mode"];
    // This bit selects data-specific cursors: mode, map types and cursor values then come from the
    // image itself instead of the shared parameters and cursors.
    const bool dataCursors = (globalMode & 0x10000000) != 0;
    cur["Cursors"]["Map"]["DataMode"] = globalMode & 0x10000000;
    // Must be written before the mode owner is looked up, since that lookup reads this node back
    // to find the image.
    cur["Cursors"]["Map"]["DataID"] = id;
    const CVQVar modeOwner =
        dataCursors ? cur["Datas"][cur["Cursors"]["Map"]["DataID"].Get(0)] : params;
    const CVQVar modeNode = dataCursors ? modeOwner["MapMode"] : params["Mode"];
    const CVQVar types = modeOwner["MapType"];
    // Each layer has three bits: bit 3 * layer asks for a baseline and the next one switches the
    // layer off. For example, 0x8 is the baseline of layer 1 and 0x10 switches layer 1 off.
    const int32_t mode = modeNode;
    const int32_t renewals =
        m_pRoot->RootCall(VQR_COUNTERS, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    const bool renewed = renewals != m_nLastRenewals && m_nLastRenewalImage != id;
    m_nLastRenewals = renewals;
    m_nLastRenewalImage = id;
    const CVQVar cursorValues =
        dataCursors ? image["Cursor"]["Map"]["Values"] : cur["Cursors"]["Map"]["Values"];
    // The probe a long computation watches: the image's own with data-specific cursors.
    const CVQVar probeValues =
        dataCursors ? image["Cursor"]["Probe"]["Values"] : cur["Cursors"]["Probe"]["Values"];
    // IDs of layers 1 and 2 that are ready to be shown, 0 for none. They wait here so that the
    // maps are shown in layer order, whichever thread finishes first.
    int32_t pending[3] = {0, 0, 0};
    // Set when a layer fails. Layers that have not started yet are then skipped, while those
    // already computing run to their end.
    std::atomic<int32_t> abort{0};
    int32_t nextLayer = 0;
    m_Navigation.m_nStep = 0;
    // The three layers side by side, each taken by the next thread.
    CVQTeam::Run(3, [&](int32_t, int32_t) {
        int32_t layer = 0, mapId = 0;
        bool skip = false, off = false;
        CVQVar map;
        {
            // Number, child list and map document are settled under one hold of the lock, so the
            // slots are prepared strictly in the order 0, 1, 2. The computation itself runs after
            // the lock is released, which lets the layers overlap.
            CVQLock held(&m_ModuleLock);
            layer = nextLayer++;
            off = (mode >> (3 * layer + 1)) & 1;
            if (off) {
                Show(VQD_HIDE, children["Maps"][layer].Get(0), ctx);
                // A layer that is off is hidden, yet layers 1 and 2 are still computed when bit
                // 0x400 is set. Layer 0 has no such exception.
                skip = layer == 0 || !(mode & 0x400);
            }
            skip = skip || abort.load() != 0;
            // The hash of the layer's title marks the map document as belonging to this layer. It
            // is compared with "MapID", so changing a title text makes existing maps count as
            // foreign.
            const int32_t key = static_cast<int32_t>(GetHashW(kLayerTitles[layer]));
            bool existed = false;
            if (!skip) {
                mapId = children["Maps"][layer];
                const CVQVar old = cur["Datas"][mapId];
                if (mapId && old.Exists() && old["MapID"].Get(0) != key) {
                    // A listed document without "MapID" is no map: it is only unlisted.
                    for (int32_t l = layer; l < 3; ++l) {
                        const int32_t listed = children["Maps"][l];
                        if (listed && cur["Datas"][listed]["MapID"].Exists())
                            Show(VQD_CLOSE, listed, ctx);
                        children["Maps"][l] = 0;
                    }
                    mapId = 0;
                }
                // Must be asked before the call below, which may create the data. A map that
                // existed can be shown at once with its old content, a new one only after it is
                // computed.
                existed = mapId && cur["Datas"][mapId].Exists();
                // A layer whose map data cannot be made is left out of this pass.
                skip = FAILED(m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, mapId, ctx, &map,
                                                     &mapId, 0, nullptr, nullptr, nullptr)) ||
                       mapId <= VQ_FIRST_KEY;
            }
            if (!skip) {
                map = cur["Datas"][mapId];
                children["Maps"][layer] = mapId;
                map["Type"] = "Map";
                // One byte of the colour per layer: 0xFF, 0xFF00 and 0xFF0000 for layers 0, 1 and
                // 2.
                map["Color"] = 255 << (8 * layer);
                map["MapID"] = key;
                if (!off && existed) {
                    if (layer == 0)
                        Show(VQD_SHOW, mapId, ctx);
                    else
                        pending[layer] = mapId;
                }
            }
        }
        if (!skip) {
            // The two ends of the layer's spectral range. An end that is not set reads as 0.
            const CVQVar range = cursorValues[layer]["Spectr"];
            CVQMapRequest q;
            q.image = image;
            q.map = map;
            q.baseline = (mode >> (3 * layer)) & 1;
            q.from = range[0].Get(0.0);
            q.to = range[1].Get(0.0);
            q.kind = types[layer].Get(0);
            q.options = mode & 0x60000000;
            q.kindNode = types[layer];
            q.modeNode = modeNode;
            q.probeValues = probeValues;
            q.layer = layer;
            q.rangeNode = range;
            q.renewed = renewed;
            q.active = cur["ActDataType"]["SpIm"];
            // A negative result stops layers not yet started; this layer still gets its title and
            // is shown.
            if (MakeCursorMap(q, ctx) < 0) abort = 1;
            // A title the user gave the map stays.
            if (!map["Title"].Exists()) map["Title"] = kLayerTitles[layer];
            // A layer computed only because of bit 0x400 stays hidden.
            if (!off) {
                CVQLock held(&m_ModuleLock);
                if (layer == 0)
                    Show(VQD_SHOW, mapId, ctx);
                else
                    pending[layer] = mapId;
            }
        }
    });
    // Read without the lock, so this must stay after the team has finished.
    for (int32_t layer = 1; layer < 3; ++layer)
        if (pending[layer]) Show(VQD_SHOW, pending[layer], ctx);
    // A failed layer stops only the layers: the ratio map follows the mode all the same.
    if (m_pRoot->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) > 0)
        UpdateRatioMap(image, id, mode, ctx);
    // The probe is rebuilt first because the model updates below receive it as their spectrum.
    RefreshProbeAt(image, id, correct, ctx);
    UpdateModels(image, cur["Datas"][children["Spectr"][0].Get(0)], ctx);
    UpdatePls(id, children["Spectr"][0].Get(0), 0, ctx);
    UpdatePeakMaps(image, dataChanged, ctx, 0);
    ShowMapChildren(id, ctx);
    return 0;
}

void CVQMapper::UpdateActiveModels(CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t active = cur["ActData1"].Get(-1);
    // Kept per flag bit like the last image, so the dependants of the previous active data are
    // hidden once, at the change.
    int32_t& previous = m_aLastActive[ctx->m_nFlags & 1];
    if (active != previous && previous) {
        ForEachListed(cur["Depends"][previous], [&](int32_t d) {
            if (d) Show(VQD_HIDE, d, ctx);
        });
    }
    previous = active;
    // Only an ID of 0 stops here; a missing "ActData1" reads as -1 and goes on. The same data then
    // serves as both image and spectrum of the model update.
    if (active == 0) return;
    const CVQVar data = cur["Datas"][active];
    UpdateModels(data, data, ctx);
}

int32_t CVQMapper::ShowMapChildren(int32_t mapId, CVQStatus* ctx) {
    // Nothing is shown again while the image stays the same, so a score or band map hidden in the
    // meantime stays hidden until another image has been in force.
    if ((ctx->m_nFlags & 1) || mapId == m_nLastShownMap) return 0;
    m_nLastShownMap = mapId;
    const CVQVar children = (*ctx->m_pCurrVars)["Children"][mapId];
    for (const char* list : {"Score", "Band"}) {
        const CVQVar entries = children[list];
        for (int32_t i = 0; i < entries.GetSize(); ++i)
            if (const int32_t d = entries[i].Get(0)) Show(VQD_SHOW, d, ctx);
    }
    return 0;
}

void CVQMapper::RefreshProbeAt(const CVQVar& image, int32_t id, bool correct, CVQStatus* ctx) {
    // Up to three map threads may ask at once: one probe build at a time.
    std::lock_guard<std::mutex> held(m_ProbeLock);
    const CVQVar cur = *ctx->m_pCurrVars;
    const bool dataCursors = (Params(ctx)["Mode"].Get(0) & 0x10000000) != 0;
    const CVQVar cursors = cur["Cursors"];
    cursors["Probe"]["DataMode"] = dataCursors ? 0x10000000 : 0;
    cursors["Probe"]["DataID"] = id;
    const int32_t active = cursors["Probe"]["ActIndex"];
    const CVQVar values =
        dataCursors ? image["Cursor"]["Probe"]["Values"] : cursors["Probe"]["Values"];
    const CVQVar record = values[active];
    const std::string xType = image["Matrix"]["Axis"][2]["Type"].GetString().c_str();
    const std::string yType = image["Matrix"]["Axis"][3]["Type"].GetString().c_str();
    // With shared cursors, probe 0 and the active profile cursor follow each other, and the one
    // with the newer stamp gives its position. With stamps 7 for the profile and 9 for the probe,
    // the probe's X and Y go to the profile. A stamp of 0 on either side means no copy.
    if (active == 0 && !dataCursors) {
        const CVQVar profile = cursors["Profile"]["Values"][cursors["Profile"]["ActIndex"].Get(0)];
        const int32_t a = StampOf(profile), b = StampOf(record);
        if (a && b && profile.Exists()) {
            const CVQVar& fromRec = a < b ? record : profile;
            const CVQVar& toRec = a < b ? profile : record;
            toRec[xType.c_str()][0] = fromRec[xType.c_str()][0].Get(0.0);
            toRec[yType.c_str()][0] = fromRec[yType.c_str()][0].Get(0.0);
        }
    }
    // Read after the exchange above, so a position taken over from the profile is used in this
    // same pass. Coordinates are stored under the type names of matrix axes 2 and 3.
    const double x1 = record[xType.c_str()][0].Get(0.0), y1 = record[yType.c_str()][0].Get(0.0);
    const double x2 = record[xType.c_str()][1].Get(0.0), y2 = record[yType.c_str()][1].Get(0.0);
    const int32_t probeId = cur["Children"][id]["Spectr"][0];
    const CVQVar probe = cur["Datas"][probeId];
    // Without a probe document nothing is computed, but the cursor mode and data ID written above
    // remain.
    if (!probe.Exists()) return;
    // A polygon's points belong to its record: the image's own with data-specific cursors.
    MakeCursorSpectrum(image, probe, x1, y1, x2, y2, active, cursors["Probe"]["Depth"].Get(0),
                       correct, values[15]["Points"], ctx);
    CopyPointTables(image, probe, correct, probe["MapIndex"].Get(-1));
    Show(VQD_SHOW, probeId, ctx);
}

void CVQMapper::RefreshProbe(bool correct, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    // Only probe 0 is refreshed this way; other probe indices wait for UpdateMaps.
    if (cur["Cursors"]["Probe"]["ActIndex"].Get(0) != 0) return;
    int32_t id = 0;
    const CVQVar image = ActiveImage(ctx, &id);
    if (!id) return;
    RefreshProbeAt(image, id, correct, ctx);
}

int32_t CVQMapper::Background(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto* mapper = static_cast<CVQMapper*>(object);
    if (!mapper || !mapper->m_pRoot) return 0;
    // Held over both updates below, until the method returns.
    const DocumentsLock held(mapper->m_pRoot, ctx);
    if (mapper->m_pRoot->RootCall(VQR_VERSION, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) > 0)
        mapper->UpdateAreaAverage(ctx);
    mapper->UpdateMaps(false, ctx);
    return 0;
}

// The first argument selects the command: 0 recomputes with correction, 1 toggles the show mode
// and stores the area, 2 drops pane layouts. Other values do nothing.
int32_t CVQMapper::Correct(int32_t p1, int32_t p2, CVQStatus* ctx) {
    if (!m_pRoot) return 0;
    if (p1 == 1) {
        if (!ctx || !ctx->m_pParamVars) return 0;
        Params(ctx)["ShowMode"] ^= 1;
        Params(ctx)["ShowArea"] = p2;
        return 0;
    }
    if (p1 == 2) {
        if (!ctx || !ctx->m_pParamVars || !ctx->m_pCurrVars) return 0;
        // Rows are indexed by "DispMode" and padded with null, which the loop skips.
        static const char* const kPanes[4][4] = {{"PMap", "PMapR", nullptr, nullptr},
                                                 {"PTiled", "PTiled1", "PTiled2", nullptr},
                                                 {"PSp", "PSp1", "PSp2", nullptr},
                                                 {"PVid", "PVid1", "PVid2", nullptr}};
        const int32_t mode = Params(ctx)["DispMode"];
        // A mode without panes of its own forgets nothing but is rebuilt all the same.
        if (mode >= 0 && mode <= 3) {
            const CVQVar widgets = (*ctx->m_pCurrVars)["Widgets"][m_nKey];
            for (const char* pane : kPanes[mode])
                if (pane && widgets[pane].Exists()) widgets[pane].Remove(1);
            // The tiled order is part of its layout; the other modes keep it.
            if (mode == 1 && Params(ctx)["MapOrders"].Exists())
                Params(ctx)["MapOrders"].Remove(1);
        }
        m_pRoot->RootCall(VQR_REBUILD_WIDGETS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    if (p1 != 0) return 0;
    // The background pass writes the same derived data: hold the documents lock as it does.
    const DocumentsLock held(m_pRoot, ctx);
    UpdateMaps(true, ctx);
    return 0;
}

int32_t CVQMapper::Oper(int32_t p1, int32_t p2, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    switch (p1) {
        case VQI_OVERLAY_CLEAR: {
            static const char* const areas[3] = {"Map", "Score", "Band"};
            for (int32_t i = 0; i < 3; ++i) {
                // The area numbered p2 keeps its overlay and the others lose bits 0x21, so 0x25
                // becomes 0x04. A p2 outside 0 to 2 clears all three.
                if (i == p2) continue;
                const CVQVar imposition = cur["Areas"][areas[i]]["Imposition"];
                if (imposition.Get(0) & 0x21) imposition &= ~0x21;
            }
            break;
        }
        case VQI_MAPPER_MASK: {
            int32_t mode = p2;
            int32_t type = 0;
            {
                // The lock covers only the read of the type and is released before HideSpectra is
                // called.
                CVQLock held(&m_Selection.m_Lock);  // map threads change the selection
                type = m_Selection.m_nType;
            }
            // Values up to 1 are replaced by the stored "Hide" bit, or by 0 without a selection;
            // higher values pass through unchanged.
            if (mode <= 1) mode = type != 0 ? (Locals(ctx)["Hide"].Get(0) & 1) : 0;
            HideSpectra(mode, ctx);
            break;
        }
        case VQI_OVERLAY_COMMON: {
            const int32_t a = cur["Areas"]["MapVideo"]["Style"].Get(0) & 0x10000000;
            const CVQVar video = cur["Areas"]["Video"]["Style"];
            // Flipping only when the two bits differ copies the bit from "MapVideo" and leaves the
            // other style bits alone.
            if ((video.Get(0) & 0x10000000) != a) video ^= 0x10000000;
            break;
        }
        case VQI_MODEL_SHOW_CLS:
            Params(ctx)["ModelMode"] ^= 0x2000000;
            break;
        default:
            break;
    }
    return 0;
}
