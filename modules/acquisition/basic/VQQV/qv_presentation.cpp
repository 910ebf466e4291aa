// How an acquisition of several read-out zones is shown ("AcqTrigger"):
// as it is, one data document per zone, a profile over the zone number, or
// the mean of the zones. The events reset the zone bookkeeping, define the
// zones and answer their number, or reshape the documents in the data tree.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace vqqv {

namespace {

// Turns the multi-zone document of an acquisition into the form m_nMultiZoneShow asks for.
// AcqTrigger takes the acquisition events: one resets the zone state, one defines the zones, and
// later ones work on a document id. The helpers read that document into one float vector per zone
// line and write a single line back. The ids in m_aZoneIds, m_nCombinedId and the MultiRtd locals
// link one event to the next, so the reset and the zone definition have to come before the
// reshaping events. kSingle has no branch of its own, so its documents stay as they are.
enum : int32_t { kSingle = 0, kMultiple = 1, kProfile = 2, kAverage = 3 };

// Set by the first zone definition with a detector open; the zone count is answered from then on.
std::atomic<bool> g_bAnswer{false};

// Lines of a block of `points` per line, limited by "Temp"/"MaxRow".
int32_t LineCount(const CVQVar& data, int32_t length, int32_t points) {
    // Integer division drops an incomplete last line: 2500 values at 1024 points give 2 lines. A
    // point count of zero or less gives 0 lines instead of a division by zero.
    int32_t lines = points > 0 ? length / points : 0;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    lines = VQLinesUpToMaxRow(lines, maxRow);
    return lines;
}

// Takes the number of points per line from the length of axis 1. The block is fetched only for its
// count and released at once; -1 means it could not be had, which callers catch together with 0 by
// testing n <= 0.
int32_t PointCount(const CVQVar& data) {
    const CVQVar positions = data["Matrix"]["Axis"][1]["Values"];
    void* block = nullptr;
    const int32_t n = positions.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
    if (block) positions.Release(block, VQT_GET_BLOCK_PAGED);
    return block ? n : -1;
}

// Reads every line of a document's intensities (absent lines as zeros).
bool ReadLines(const CVQVar& data, int32_t points, std::vector<std::vector<float>>& lines) {
    const CVQVar axis0 = data["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    void* block = nullptr;
    const int32_t length = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return false;
    const int32_t count = LineCount(data, length, points);
    const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
    int32_t p = points;
    CVQMatrixAccess reader(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT, &p,
                           &mask, &real, &lookUp);
    // Every line starts as zeros at full length, so a line the reader returns as null keeps its
    // place and later zones do not move up.
    lines.assign(static_cast<size_t>(std::max(count, 0)),
                 std::vector<float>(static_cast<size_t>(points), 0.0f));
    for (int32_t i = 0; i < count; ++i) {
        int32_t total = count;
        const float* line = reader.GetLine(i, nullptr, nullptr, points, &total, nullptr, nullptr);
        if (line) std::copy(line, line + points, lines[static_cast<size_t>(i)].begin());
    }
    return true;
}

// The document's intensities are cut to their first `n` values and, given
// a line, become that line.
bool CutToOneLine(const CVQVar& data, int32_t n, const std::vector<float>* line) {
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    float* block = nullptr;
    // The call must return exactly n as well as a block; a block of another size is released
    // before failing, so both ways out give it back.
    if (values.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK_PAGED) != n || !block) {
        if (block) values.Release(block, VQT_NEW_BLOCK_PAGED);
        return false;
    }
    if (line) std::copy(line->begin(), line->begin() + n, block);
    values.Release(block, VQT_NEW_BLOCK_PAGED);
    return true;
}

bool WriteOneLine(const CVQVar& data, const std::vector<float>& line) {
    return CutToOneLine(data, static_cast<int32_t>(line.size()), &line);
}

}  // namespace

// The meaning of argument depends on code: a pointer to the mode for 7, a pointer to a document id
// for 9, the mode itself for 12, a zero-based zone index for 13, and a document id by value for 3
// and 4. Events that do not apply return S_OK; E_FAIL is kept for a document that could not be
// reshaped.
int32_t CVQDetector::AcqTrigger(int32_t code, intptr_t argument, CVQStatus* ctx) {
    if (m_nFrames >= 2) return S_OK;
    IVQRoot* root = Root();
    if (!root) return S_OK;
    const CVQVar locals = g_Module.Locals(ctx);
    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    const auto close = [&](int32_t id) {
        root->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    };
    if (code == 7) {
        if (const auto* mode = reinterpret_cast<const int32_t*>(argument)) m_nAcqMode = *mode;
        // Bit 0x10 must be set and bit 0x04 clear: mode 0x10 closes the documents listed by
        // earlier real-time runs, while 0x14 leaves them and their list alone.
        if ((m_nAcqMode & 0x14) == 0x10) {
            const int32_t count = locals["MultiRtdCount"];
            for (int32_t i = 0; i < count; ++i) {
                const int32_t id = locals["MultiRtd"][i];
                if (id != 0 && id != -1 && datas[id].Exists()) close(id);
            }
            locals["MultiRtdCount"] = 0;
        }
        // The zone ids are forgotten without closing their documents, so the next acquisition
        // makes new copies instead of writing over earlier results. With m_nZones at 1, the
        // reshaping events do nothing until zones are defined again.
        m_aZoneIds.clear();
        m_nCombinedId = -1;
        m_nZones = 1;
        return S_OK;
    }
    if (code == 12) {
        const int32_t index = SelectorIndex(ctx);
        CVQDebugEntry trace(m_nTrace, "AcqTrig", index);
        if (index < 0) return S_OK;
        m_nAcqMode = static_cast<int32_t>(argument);
        int32_t format = 0;
        GetData(0, 0, nullptr, 0, &format, ctx);
        if (m_bInitialised && m_qvCCD) {
            SetZones(ctx, true);
            // The flag is tested before it is set below, so the first definition stays unanswered:
            // with 4 zones, the first request gets no answer and the next one gets 4.
            if (m_nZones > 1 && g_bAnswer)
                root->RootCall(VQR_ANSWER, ctx, m_nZones, 0, nullptr, nullptr, nullptr, nullptr);
            g_bAnswer = true;
        }
        return S_OK;
    }
    if (m_nZones <= 1) return S_OK;
    const int32_t show = m_nMultiZoneShow;
    if (code == 13) {
        if (show == kMultiple && argument >= 0 &&
            argument < static_cast<intptr_t>(m_aZoneIds.size()))
            root->RootCall(VQR_ANSWER, ctx, m_aZoneIds[static_cast<size_t>(argument)], 0, nullptr,
                           nullptr, nullptr, nullptr);
        return S_OK;
    }
    if (code == 8) {
        if (show == kMultiple && m_nCombinedId != -1) {
            close(m_nCombinedId);
            m_nCombinedId = -1;
        }
        return S_OK;
    }
    int32_t b = 0;
    bool visible = false;
    if (code == 9) {
        auto* id = reinterpret_cast<int32_t*>(argument);
        if (show != kMultiple || !id) return S_OK;
        // The id is taken over from the caller, whose variable is set to -1. Storing it as
        // m_nCombinedId lets this event pass the comparison further down, and lets event 8 close
        // the document later.
        b = *id;
        *id = -1;
        m_nCombinedId = b;
        visible = true;
    } else if (code == 4) {
        if (show != kMultiple) return S_OK;
        b = static_cast<int32_t>(argument);
        visible = true;
    } else if (code == 3) {
        b = static_cast<int32_t>(argument);
    } else {
        return S_OK;
    }
    const CVQVar d = datas[b];
    const bool realTime = (m_nAcqMode & 0x10) != 0;
    if (show == kProfile && code == 3) {
        d["Type"] = "SpIm";
        const CVQVar axis = d["Matrix"]["Axis"][2];
        float* block = nullptr;
        if (axis["Values"].Call(VQ_FLOAT, &block, m_nZones, VQT_NEW_BLOCK) != m_nZones || !block) {
            if (block) axis["Values"].Release(block, VQT_NEW_BLOCK);
            return E_FAIL;
        }
        // Zones are numbered from 1, so three zones give the axis values 1, 2, 3. The intensities
        // are not touched.
        for (int32_t i = 0; i < m_nZones; ++i) block[i] = static_cast<float>(i + 1);
        axis["Values"].Release(block, VQT_NEW_BLOCK);
        axis["Type"] = "N";
        if (realTime) {
            // Listing the document here lets the next reset with a matching mode close it.
            locals["MultiRtdCount"] = 1;
            locals["MultiRtd"][0] = b;
        }
        return S_OK;
    }
    if (show == kAverage && code == 3) {
        const int32_t n = PointCount(d);
        std::vector<std::vector<float>> lines;
        if (n <= 0 || !ReadLines(d, n, lines)) return E_FAIL;
        // Without a whole line there is nothing to average: the values are only cut.
        std::vector<float> mean(static_cast<size_t>(n), 0.0f);
        for (int32_t z = 0; z < m_nZones && z < static_cast<int32_t>(lines.size()); ++z)
            for (int32_t p = 0; p < n; ++p)
                mean[static_cast<size_t>(p)] += lines[static_cast<size_t>(z)][static_cast<size_t>(p)];
        // The divisor is the number of zones, not of lines read, so an absent line counts as zero.
        // Zones of 10, 20 and 60 at one point give 30.
        for (float& v : mean) v /= static_cast<float>(m_nZones);
        if (!CutToOneLine(d, n, lines.empty() ? nullptr : &mean)) return E_FAIL;
        if (realTime) {
            locals["MultiRtdCount"] = 1;
            locals["MultiRtd"][0] = b;
        }
        return S_OK;
    }
    // Only the combined document is split. Event 9 has just set its id, while events 3 and 4 must
    // name the same one.
    if (show != kMultiple || b != m_nCombinedId) return S_OK;
    // Ids from earlier events are kept so that their documents are refreshed in place; new entries
    // are 0, meaning no document yet.
    m_aZoneIds.resize(static_cast<size_t>(m_nZones), 0);
    if (!d.Exists()) return S_OK;
    const std::u16string title = d["Title"].GetWString().c_str();
    const int32_t n = PointCount(d);
    std::vector<std::vector<float>> lines;
    if (n <= 0 || !ReadLines(d, n, lines)) return E_FAIL;
    for (int32_t i = 0; i < m_nZones; ++i) {
        int32_t& id = m_aZoneIds[static_cast<size_t>(i)];
        if (id != 0 && datas[id].Exists()) {
            datas[id]["Matrix"]["Axis"][1].CopyFrom(d["Matrix"]["Axis"][1]);
        } else {
            // A copy that could not be made names no document: the zone's
            // line written under it would make one nobody opened.
            int32_t copy = -1;
            const HRESULT made = root->DataOperation(VQD_DUPLICATE, b, ctx, nullptr, &copy, 0,
                                                     nullptr, nullptr, nullptr);
            if (FAILED(made) || copy < 0) return E_FAIL;
            // Stored only after the copy succeeded, so after a failure the old id remains and the
            // next event tries the copy again.
            id = copy;
        }
        const CVQVar z = datas[id];
        std::vector<float> line(static_cast<size_t>(n), 0.0f);
        // A copy starts with the lines of all zones, so a zone without a line of its own is
        // written as zeros rather than left with the combined data.
        if (i < static_cast<int32_t>(lines.size())) line = lines[static_cast<size_t>(i)];
        if (!WriteOneLine(z, line)) return E_FAIL;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "_zone%i", i + 1);
        // Built from the combined title each time, so a repeated event gives "Scan_zone1" again
        // and not a second suffix.
        std::u16string zoneTitle = title;
        for (const char* c = suffix; *c; ++c) zoneTitle += static_cast<char16_t>(*c);
        z["Title"] = zoneTitle.c_str();
        z["FileType"] = 1;
        if (visible) {
            z["Tables"]["Acq"]["Zone"]["Name"] = "Zone";
            z["Tables"]["Acq"]["Zone"]["Value"] = std::to_string(i + 1).c_str();
            // Shown as the active data: the last zone ends as the one in front.
            root->DataOperation(VQD_SHOW_ACTIVE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                nullptr);
        }
        if (realTime) {
            // The count grows with each finished zone, so if a later zone fails, those already
            // listed can still be closed by the next reset.
            locals["MultiRtdCount"] = i + 1;
            locals["MultiRtd"][i] = id;
        }
    }
    return S_OK;
}

}  // namespace vqqv
