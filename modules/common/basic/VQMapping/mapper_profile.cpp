// Spectral profiles: spectral images built by hand, one spectrum at a time.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_profile.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

// Builds spectral images one row at a time: spectra are added, inserted or deleted, and other
// multi-dimensional data can be copied into a new one. GenerSpIm picks the source and the place
// for the requested operation and runs the edits under a BusyScope through AddToProfile and
// DeleteFromProfile. Both see the intensities as one float block of n rows of s points, with the
// row positions on axis 2, which NumberProfilePoints may renumber. The cursor fields are shared
// with the mapper and filled by MakeCursorSpectrum, so a cursor spectrum must have been made
// before a deletion can work.
bool IsImage(const CVQVar& data) {
    return std::strcmp(data["Type"].GetString().c_str(), "SpIm") == 0;
}

// Clears the busy flag when the operation ends, however it ends.
struct BusyScope {
    // A plain 1 or 0, not a count: a scope nested inside another would clear the flag while the
    // outer one still runs.
    explicit BusyScope(std::atomic<int32_t>& flag) : m_Flag(flag) { m_Flag = 1; }
    ~BusyScope() { m_Flag = 0; }
    std::atomic<int32_t>& m_Flag;
};

// Whether a node holds values of a kind other than floats (a converted
// camera image keeps its bytes), which a float edit would misread.
bool HoldsOtherThanFloats(const CVQVar& values) {
    // An empty node passes as usable, which a new profile needs, as its intensities and positions
    // have just been removed.
    return values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) > 0 && (values.GetKind() & VQ_KIND_MASK) != VQ_FLOAT;
}

}  // namespace

// The busy flag and cursor fields are references into the mapper, so each cursor move is seen here
// at once; the mapper must outlive this object.
CVQMapProfiles::CVQMapProfiles(CVQMapper& mapper)
    : CVQMapperPart(mapper),
      m_bBusy(mapper.m_bBusy),
      m_nCursorFirst(mapper.m_nCursorFirst),
      m_nCursorLast(mapper.m_nCursorLast),
      m_dCursorX1(mapper.m_dCursorX1),
      m_dCursorX2(mapper.m_dCursorX2) {}

// Numbers the rows 1 to n, replacing whatever positions they had, unless bit 0x2 of GenerMode asks
// to keep them. Both edits call it after the position block has its final length.
int32_t CVQMapProfiles::NumberProfilePoints(const CVQVar& profile, CVQStatus* ctx) {
    CVQBlock positions(profile["Matrix"]["Axis"][2]["Values"], VQT_EDIT_BLOCK);
    if (!positions.IsFloats()) return E_FAIL;
    if (Params(ctx)["GenerMode"].Get(0) & 0x2) return 0;
    for (int32_t i = 0; i < positions.Count(); ++i)
        positions.Floats()[i] = static_cast<float>(i + 1);
    return 0;
}

// Visits the rows from the new spectrum's place to the new last row in order:
// each takes the row saved from the one before it (the first takes the new
// spectrum), so the rows from there on move down by one. A stop of an
// announced add ends it; false then.
bool CVQMapProfiles::ShiftRowsDown(float* v, int32_t n, int32_t s, int32_t position,
                                   std::vector<float>& carry, int32_t flags, CVQStatus* ctx) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(s);
    std::vector<float> saved(static_cast<size_t>(s));
    const int32_t rows = n + 1;
    // Inserting X at 1 into A, B, C: row 1 saves B and takes X, row 2 saves C and takes B, row 3
    // takes C, giving A, X, B, C. One spare row is enough, whatever the size of the image.
    for (int32_t r = position; r <= n; ++r) {
        // A stop leaves the rows partly moved, so the caller has to mark its backup as failed.
        if ((flags & 1) && ctx->IsStopped()) return false;
        if (rows > 1) {
            m_pRoot->RootCall(VQR_PROGRESS, ctx, r, rows, nullptr, nullptr, nullptr, nullptr);
            m_pRoot->RootCall(VQR_PANE_TIMER, ctx, r, rows, nullptr, nullptr, nullptr, nullptr);
        }
        float* line = v + static_cast<int64_t>(r) * s;
        // Row n is the one just added to the block and holds nothing worth saving.
        if (r < n) std::memcpy(saved.data(), line, bytes);
        std::memcpy(line, carry.data(), bytes);
        // Swapping exchanges the two buffers without copying the row a third time.
        carry.swap(saved);
    }
    return true;
}

// Adds a one-dimensional spectrum to a profile, resampled on the profile's own axis. VQI_SPIM_NEW
// ignores given and starts a profile, the only case that writes newId. The insert kinds use
// position, clamped to 0..n, and the others append. Flag bit 0 marks an announced operation, which
// can be refused or stopped and, on an existing profile, is backed up.
int32_t CVQMapProfiles::AddToProfile(const CVQVar& given, const CVQVar& source, int32_t kind,
                                int32_t flags, int32_t* newId, int32_t position,
                                CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar cur = *ctx->m_pCurrVars;
    if (MatrixDimensions(m_pRoot, source) != 1) return E_FAIL;
    // The source is checked before a new data id is taken, so an unusable one leaves no half-made
    // profile behind.
    CVQBlock sourceAxis(source["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    CVQBlock sourceValues(source["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    if (!sourceAxis.IsFloats() || !sourceValues.IsFloats() || sourceAxis.Count() <= 0 ||
        sourceValues.Count() < sourceAxis.Count())
        return E_FAIL;
    CVQVar profile = given;
    int32_t id = 0;
    const bool fresh = kind == VQI_SPIM_NEW;
    if (fresh) {
        // A new profile starts as a copy of the source with no spectra.
        CVQVar path;
        m_pRoot->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
        if (id <= 0) return E_FAIL;
        profile = cur["Datas"][id];
        profile.CopyFrom(source);
        if (newId) *newId = id;
        // The copied history tells how the source came about; the profile begins its own with a
        // single entry.
        const CVQVar history = profile["Tables"]["History"];
        if (history.Exists()) history.Remove(1);
        const CVQVar entry = profile["Tables"]["History"][0];
        entry["Name"] = "Spectral Profile:Add Spectrum";
        std::string now;
        entry["Value"] = FormatTimeStamp(&now);
        const int32_t app =
            m_pRoot->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if ((app & 0x1000000) && ctx->m_pConfigVars) {
            const CVQVar user = (*ctx->m_pConfigVars)["Common"]["Temp"]["User"];
            entry["User"].CopyFrom(user["Name"]);
            entry["Level"].CopyFrom(user["Level"]);
        }
        profile["Type"] = "SpIm";
        profile["Title"].CopyFrom(Params(ctx)["Title"]);
        // This type is what lets DeleteFromProfile renumber the rows later.
        profile["Matrix"]["Axis"][2]["Type"] = "Points";
        // Nothing of the source's intensities stays: the rows are filled below.
        for (const CVQVar& copied :
             {profile["Matrix"]["Axis"][0]["Values"], profile["Matrix"]["Axis"][2]["Values"]})
            if (copied.Exists()) copied.Remove(1);
    } else {
        // Without a usable profile from the caller, the add continues the one used last; 0 means
        // there is none yet.
        if (!profile.Exists() && m_nLastProfile) profile = cur["Datas"][m_nLastProfile];
        if (!profile.Exists() || !IsImage(profile)) return E_FAIL;
        // Rows are counted as values divided by s and placed by one index, which holds only for a
        // single list of spectra, not for a map with lines and columns.
        if (MatrixDimensions(m_pRoot, profile) > 2) return E_FAIL;
        id = profile.GetID();
    }
    // Remembered before the remaining checks, so it is set even if this add fails further down.
    m_nLastProfile = id;
    CVQBlock axis(profile["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    const int32_t s = axis.Count();
    if (!axis.IsFloats() || s <= 0) return E_FAIL;
    // Intensities and positions are grown as floats: a block of another kind
    // (a converted camera image keeps its bytes) would be read as floats.
    if (HoldsOtherThanFloats(profile["Matrix"]["Axis"][0]["Values"]) ||
        HoldsOtherThanFloats(profile["Matrix"]["Axis"][2]["Values"]))
        return E_FAIL;
    int32_t io = id;
    CVQOperationLog log(&io, "Treatment", "Spectral Profile:Add Spectrum", "Start", flags, ctx);
    if ((flags & 1) && log.IsRefused()) return E_FAIL;
    // Only an add with flag bit 0 (the user's own, or the first of a series)
    // is backed up. A backup that replaces the previous one would first put
    // the data back as it was before that one: every later add of a series
    // (the area's other spectra, a script's or module's requests) would take
    // out the spectrum added just before it.
    CVQDataBackup backup(id, !fresh && (flags & 1) ? 1 : 0, "Spectral Profile:Add Spectrum",
                         nullptr, ctx);
    const CVQVar valuesNode = profile["Matrix"]["Axis"][0]["Values"];
    // The row count comes from the intensities, not from the positions: 3072 values at s = 1024
    // are 3 rows.
    const int32_t n = valuesNode.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) / s;
    if (kind != VQI_SPIM_INSERT && kind != VQI_SPIM_INSERT_ALL) position = n;
    position = std::clamp(position, 0, n);
    // The source's first spectrum on the profile's axis.
    std::vector<float> row(static_cast<size_t>(s));
    int32_t points = sourceAxis.Count();
    // Each row must have the s points of the profile's axis, whatever the length and range of the
    // source's axis.
    m_pRoot->Interpolate(axis.Floats(), row.data(), s, sourceAxis.Floats(), sourceValues.Floats(),
                         points, VQ_FLOAT, 0, 0, 0, 0);
    {
        // One row larger than before. ShiftRowsDown then reads the old rows from this block, so it
        // relies on them surviving the resize.
        CVQBlock values(valuesNode, VQT_NEW_BLOCK, VQ_FLOAT, (n + 1) * s);
        if (!values.IsFloats()) {
            backup.m_hResult = E_FAIL;
            return E_FAIL;
        }
        // The block already has its new length and some rows may have moved, so a stop is reported
        // to the backup as a failure.
        if (!ShiftRowsDown(values.Floats(), n, s, position, row, flags, ctx)) {
            backup.m_hResult = E_FAIL;
            return E_FAIL;
        }
    }
    {
        const CVQVar positionsNode = profile["Matrix"]["Axis"][2]["Values"];
        CVQBlock positions(positionsNode, VQT_NEW_BLOCK, VQ_FLOAT, n + 1);
        if (!positions.IsFloats()) {
            backup.m_hResult = E_FAIL;
            return E_FAIL;
        }
        // The new position goes at the end, for an insert too, and continues the last step: 2, 4
        // is followed by 6. An empty profile starts at 1, and a single row is followed by its
        // position plus 1.
        float* p = positions.Floats();
        if (n == 0)
            p[0] = 1.0f;
        else if (n == 1)
            p[1] = p[0] + 1.0f;
        else
            p[n] = p[n - 1] + (p[n - 1] - p[n - 2]);
    }
    // Replaces the extrapolated position by plain numbering unless GenerMode keeps positions.
    NumberProfilePoints(profile, ctx);
    // A new profile is shown only once its rows and positions are complete.
    if (fresh)
        m_pRoot->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                               nullptr);
    return 0;
}

// Deletes the rows from m_nCursorFirst to m_nCursorLast or, for VQI_SPIM_DEL_ALL, the rows whose
// positions lie between the cursor's two x values. Fails without touching the data if the cursor
// has no valid row, nothing falls in the range, or no row would remain.
int32_t CVQMapProfiles::DeleteFromProfile(const CVQVar& profile, int32_t kind, int32_t flags,
                                     CVQStatus* ctx) {
    if (!m_pRoot || MatrixDimensions(m_pRoot, profile) != 2) return E_FAIL;
    CVQBlock axis(profile["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    const int32_t s = axis.Count();
    if (!axis.IsFloats() || s <= 0) return E_FAIL;
    const CVQVar valuesNode = profile["Matrix"]["Axis"][0]["Values"];
    const int32_t n = valuesNode.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) / s;
    if (m_nCursorFirst < 0 || m_nCursorFirst >= n) return E_FAIL;
    const CVQVar positionsNode = profile["Matrix"]["Axis"][2]["Values"];
    // Positions are shrunk as floats: a block of another kind would be read as floats.
    if (HoldsOtherThanFloats(positionsNode)) return E_FAIL;
    // end is exclusive and cut to n, as the cursor's last row may lie past the end of this
    // profile.
    int32_t first = m_nCursorFirst, end = std::min(m_nCursorLast + 1, n);
    if (kind == VQI_SPIM_DEL_ALL) {
        CVQBlock positions(positionsNode, VQT_GET_BLOCK);
        if (!positions.IsFloats()) return E_FAIL;
        // The cursor can be drawn in either direction, so the limits are put in order first.
        const double lo = std::min(m_dCursorX1, m_dCursorX2), hi = std::max(m_dCursorX1, m_dCursorX2);
        first = -1;
        // With positions 1 to 5 and a cursor from 2 to 4, rows 1 to 3 match: first = 1, end = 4,
        // three rows removed. One contiguous block goes, so any row between the first and last
        // match goes with it.
        for (int32_t i = 0; i < std::min(n, positions.Count()); ++i) {
            const double x = positions.Floats()[i];
            if (x < lo || x > hi) continue;
            if (first < 0) first = i;
            end = i + 1;
        }
        if (first < 0) return E_FAIL;
    }
    if (end <= first) return E_FAIL;
    const int32_t removed = end - first;
    // A profile never loses its last spectrum.
    if (n - removed <= 0) return E_FAIL;
    const int32_t id = profile.GetID();
    int32_t io = id;
    CVQOperationLog log(&io, "Treatment", "Spectral Profile:Delete Spectrum", "Start", flags, ctx);
    if ((flags & 1) && log.IsRefused()) return E_FAIL;
    CVQDataBackup backup(id, (flags & 1) ? 1 : 2, "Spectral Profile:Delete Spectrum", nullptr,
                         ctx);
    {
        CVQBlock values(valuesNode, VQT_EDIT_BLOCK);
        if (!values.IsFloats()) {
            backup.m_hResult = E_FAIL;
            return E_FAIL;
        }
        // The rows after the gap move up before the block is cut; the other way round they would
        // be lost. With n = 5, first = 1 and end = 3, rows 3 and 4 move to 1 and 2 and three rows
        // remain. The ranges may overlap, hence memmove.
        float* v = values.Floats();
        std::memmove(v + static_cast<int64_t>(first) * s, v + static_cast<int64_t>(end) * s,
                     sizeof(float) * static_cast<size_t>(n - end) * static_cast<size_t>(s));
    }
    { CVQBlock shrink(valuesNode, VQT_NEW_BLOCK, VQ_FLOAT, (n - removed) * s); }
    // Positions are shortened only when there is exactly one per row; otherwise they do not match
    // the rows and stay as they are.
    if (positionsNode.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) == n) {
        {
            CVQBlock positions(positionsNode, VQT_EDIT_BLOCK);
            if (positions.IsFloats())
                std::memmove(positions.Floats() + first, positions.Floats() + end,
                             sizeof(float) * static_cast<size_t>(n - end));
        }
        CVQBlock shrink(positionsNode, VQT_NEW_BLOCK, VQ_FLOAT, n - removed);
    }
    // Only numbered rows close the gap in their numbers; an axis of another type keeps the real
    // positions of the remaining rows.
    if (std::strcmp(profile["Matrix"]["Axis"][2]["Type"].GetString().c_str(), "Points") == 0)
        NumberProfilePoints(profile, ctx);
    return 0;
}

// Carries out one operation on the active spectral image. The source is the data named by the
// context, or else the active data. Codes outside 0 to 7 and unhandled ones do nothing and return
// 0.
int32_t CVQMapProfiles::GenerSpIm(int32_t operation, int32_t, CVQStatus* ctx) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars) return E_FAIL;
    if (operation < 0 || operation > 7) return 0;
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar generMode = Params(ctx)["GenerMode"];
    const CVQVar image = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    // The place used for an insert when the cursor lies in none of the intervals searched below;
    // AddToProfile clamps it.
    int32_t p = m_nCursorFirst;
    if (operation == VQI_SPIM_INSERT || operation == VQI_SPIM_INSERT_ALL) {
        CVQBlock positions(image["Matrix"]["Axis"][2]["Values"], VQT_GET_BLOCK);
        if (!positions.IsFloats()) return E_FAIL;
        const float* x = positions.Floats();
        // Looks for the interval holding the cursor and inserts behind its first row: positions 1,
        // 2, 3 with the cursor at 2.4 give p = 2. The upper limit is excluded, so with rising
        // positions a cursor exactly on 2 belongs to the interval from 2 to 3. Taking min and max
        // lets falling positions work too.
        for (int32_t k = 0; k + 1 < positions.Count(); ++k) {
            const double lo = std::min(x[k], x[k + 1]), hi = std::max(x[k], x[k + 1]);
            if (m_dCursorX1 >= lo && m_dCursorX1 < hi) {
                p = k + 1;
                break;
            }
        }
    }
    const int32_t sourceId = ctx->m_nCurrData ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const CVQVar source = cur["Datas"][sourceId];
    switch (operation) {
        case VQI_SPIM_ADD:
        case VQI_SPIM_INSERT:
        case VQI_SPIM_NEW: {
            int32_t kind = operation;
            // Bit 0 of GenerMode turns the next add into the start of a new profile.
            if (kind == VQI_SPIM_ADD && (generMode.Get(0) & 1)) kind = VQI_SPIM_NEW;
            // Later items of a per-item run go into the profile the first one started.
            if ((kind == VQI_SPIM_ADD || kind == VQI_SPIM_NEW) && ctx->m_nLoopIndex != 0)
                kind = VQI_SPIM_ADD;
            int32_t result;
            {
                BusyScope busy(m_bBusy);
                result = AddToProfile(image, source, kind, kind == VQI_SPIM_NEW ? 0 : 3, nullptr,
                                      p, ctx);
            }
            // The request for a new profile is good for one run; left set, each later add would
            // start yet another profile.
            generMode &= ~1;
            return result;
        }
        case VQI_SPIM_CONVERT: {
            // Only data with more than one dimension that is not yet a spectral image is
            // converted; for others there is nothing to do, which is no failure.
            if (MatrixDimensions(m_pRoot, source) <= 1 || IsImage(source)) return 0;
            CVQOperationLog log(sourceId, "Treatment", "Spectral Profile:Convert image to data",
                                "Start", ctx);
            int32_t id = 0;
            CVQVar path;
            m_pRoot->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
            if (id <= 0) return E_FAIL;
            const CVQVar made = cur["Datas"][id];
            // The source stays as it is: the copy gets the new type and loses its Parent link.
            made.CopyFrom(source);
            if (made["Parent"].Exists()) made["Parent"].Remove(1);
            made["Type"] = "SpIm";
            m_pRoot->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                   nullptr);
            return 0;
        }
        case VQI_SPIM_ADD_ALL:
        case VQI_SPIM_INSERT_ALL: {
            BusyScope busy(m_bBusy);
            const CVQVar list = cur["Areas"][cur["ActArea"].Get(-1)]["Datas"];
            const int32_t count = list.GetSize();
            int32_t profileId = cur["ActDataType"]["SpIm"].Get(-1);
            int32_t result = 0;
            for (int32_t i = 0; i < count; ++i) {
                int32_t kind = operation;
                // Only the first spectrum of the area can start a new profile; the others then
                // follow it through profileId.
                if (i == 0 && operation == VQI_SPIM_ADD_ALL && (generMode.Get(0) & 1))
                    kind = VQI_SPIM_NEW;
                // Flags go with the first spectrum alone, so the whole series is announced and
                // backed up once, and undo takes it back as a whole. A new profile has no earlier
                // state to keep.
                const int32_t flags = (i == 0 && kind != VQI_SPIM_NEW) ? 3 : 0;
                int32_t made = 0;
                // p + i puts each inserted spectrum behind the one before it, so they keep the
                // order of the area; repeating p would reverse them.
                result = AddToProfile(cur["Datas"][profileId], cur["Datas"][list[i]["ID"].Get(-1)],
                                      kind, flags, &made, p + i, ctx);
                // made stays 0 unless a profile was created, so an existing target is kept for the
                // whole loop.
                if (made > 0) profileId = made;
            }
            generMode &= ~1;
            return result;
        }
        case VQI_SPIM_DEL:
        case VQI_SPIM_DEL_ALL: {
            BusyScope busy(m_bBusy);
            return DeleteFromProfile(image, operation, 3, ctx);
        }
        default:
            return 0;
    }
}
