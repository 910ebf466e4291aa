// Particle centres handed to the acquisition sequencer, the modes that hand-
// over changes and puts back, and the "Background" hook that also keeps the
// particle image segmented while the finder settings change.

#include <algorithm>
#include <chrono>

#include "grainseek.h"
#include "particle_kernel.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int32_t kMostPoints = 16000;
constexpr uint32_t kRestoreDelayMs = 1000;

// Milliseconds of the program's clock as a 32-bit tick that wraps; ticks are
// compared only by their difference taken in the same width.
uint32_t Ticks() {
    const auto now = VQProcessClock(Root()).now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

CVQVar MapList(CVQStatus* ctx) { return ParamRoot(ctx)["Params"]["VQAcquisition"]["Map"]; }
CVQVar CursorAxis(CVQStatus* ctx, const char* axis) {
    return CurrentRoot(ctx)["Cursors"]["Acq"]["Values"][9]["Acq"][axis]["Mode"];
}

// Saves every map mode and both cursor modes and sets them for the hand-over.
void SaveAndSetModes(CVQManager& m, CVQStatus* ctx) {
    CVQLock lock(&m.m_Lock);
    const CVQVar maps = MapList(ctx);
    const int32_t count = maps.GetSize();
    m.m_SavedModes.assign(static_cast<size_t>(count) + 3, 0);
    for (int32_t i = 0; i < count; ++i) {
        m.m_SavedModes[i] = maps[i]["Mode"];
        maps[i]["Mode"] = m.m_SavedModes[i] | 2;
    }
    SelectCursorTool("Points", "Acq", 9, ctx);
    m.m_SavedModes[count] = static_cast<int32_t>(CursorAxis(ctx, "X")) | 1;
    m.m_SavedModes[count + 1] = static_cast<int32_t>(CursorAxis(ctx, "Y")) | 1;
    CursorAxis(ctx, "X") = m.m_SavedModes[count] & ~2;
    CursorAxis(ctx, "Y") = m.m_SavedModes[count + 1] & ~2;
}

// The centres of the selected particles in table order; false when the
// table is missing or not of floats.
bool SelectedCentres(const CVQVar& data, std::vector<VQPoint>& centres) {
    std::vector<float> table;
    if (!ReadFloats(data["PartTable"], table)) return false;
    const int32_t count = std::min(static_cast<int32_t>(table.size()) / grainseek::kFeatureCount,
                                   kMostPoints);
    for (int32_t k = 0; k < count; ++k)
        if (!ParticleExcluded(data, k))
            centres.push_back({table[static_cast<size_t>(k) * grainseek::kFeatureCount],
                               table[static_cast<size_t>(k) * grainseek::kFeatureCount + 1]});
    return true;
}

}  // namespace

void SelectCursorTool(const char* tool, const char* cursorClass, int32_t index, CVQStatus* ctx) {
    const CVQVar video = CurrentRoot(ctx)["Areas"]["Video"];
    video["ActTool"] = static_cast<int32_t>(GetHash(tool));
    video["Cursor"] = static_cast<int32_t>(GetHash(cursorClass));
    video["CursorTool"] = static_cast<int32_t>(video["ActTool"]);
    const CVQVar cursors = CurrentRoot(ctx)["Cursors"][cursorClass];
    cursors["ActIndex"] = index;
    cursors["ActTool"] = static_cast<int32_t>(video["ActTool"]);
}

void RestoreSavedModes(CVQManager& m, CVQStatus* ctx) {
    CVQLock lock(&m.m_Lock);
    const int32_t n = static_cast<int32_t>(m.m_SavedModes.size());
    const CVQVar maps = MapList(ctx);
    const int32_t count = maps.GetSize();
    if (n == count + 3 && count > 0)
        for (int32_t i = 0; i < count; ++i) maps[i]["Mode"] = m.m_SavedModes[i];
    if (n >= 3) {
        CursorAxis(ctx, "X") = m.m_SavedModes[n - 3];
        CursorAxis(ctx, "Y") = m.m_SavedModes[n - 2];
    }
    m.m_SavedModes.clear();
}

int32_t MeasureParticleRaman(CVQManager& m, int32_t flag, int32_t dataID, CVQStatus* ctx) {
    {
        CVQLock lock(&m.m_Lock);
        m.m_nPointsSent = 0;
    }
    SaveAndSetModes(m, ctx);
    const CVQVar data = DataNode(ctx, dataID);
    const CVQVar points = CurrentRoot(ctx)["Cursors"]["Acq"]["Temp"]["Points"];
    std::vector<VQPoint> centres;
    if (!SelectedCentres(data, centres)) {
        // Nothing was handed over: the modes go back now, not after a deadline.
        RestoreSavedModes(m, ctx);
        return E_FAIL;
    }
    const int32_t selected = static_cast<int32_t>(centres.size());
    if (selected == 0) return S_OK;  // the deadline stays 0: the next pass restores
    if (!WriteBlock(points, VQ_PAIR, centres.data(), selected, sizeof(VQPoint))) {
        RestoreSavedModes(m, ctx);
        return E_FAIL;
    }
    {
        CVQLock lock(&m.m_Lock);
        if (m.m_nExpType == 0) m.m_nMeasuredID = dataID;
        m.m_nPointsSent = selected;
    }
    const CVQVar cursorPoints = CurrentRoot(ctx)["Cursors"]["Acq"]["Values"][9]["Points"];
    for (int32_t i = cursorPoints.GetSize() - 1; i >= selected; --i) cursorPoints[i].Remove(1);
    SendAcquisitionCommand(flag | 0x80, ctx);
    {
        CVQLock lock(&m.m_Lock);
        if (!m.m_SavedModes.empty())
            m.m_SavedModes.back() = static_cast<int32_t>(Ticks() + kRestoreDelayMs);
    }
    points.Remove(1);
    return S_OK;
}

int32_t BackgroundHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& m = *static_cast<CVQManager*>(object);
    // Makes sure the particle analysis module is loaded (and its hooks on)
    // on every pass; the host remembers a module it did not find.
    CVQParList none;
    Root()->CallModule("VQParticler", nullptr, &none, ctx, 0);
    {
        CVQLock lock(&m.m_Lock);
        if (!m.m_bPanelShown) return 0;
    }
    RecordParticleMeasurement(m, 0, nullptr, ctx);
    bool due = false;
    {
        CVQLock lock(&m.m_Lock);
        if (!m.m_SavedModes.empty()) {
            const int32_t deadline = m.m_SavedModes.back();
            due = deadline == 0 ||
                  static_cast<int32_t>(Ticks() - static_cast<uint32_t>(deadline)) >= 0;
        }
    }
    if (due) {
        const int32_t state =
            Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (state & (0x02 | 0x10)) return 0;
        RestoreSavedModes(m, ctx);
    }
    const int32_t gradient = CurrentRoot(ctx)["ActDataType"]["Gradient"].Get(-1);
    const CVQVar data = DataNode(ctx, gradient);
    if (static_cast<int32_t>(data["PartMode"]) & 1) return 0;
    const int32_t settingsStamp = Settings(ctx).GetStamp();
    const int32_t matrixStamp = data["Matrix"].GetStamp();
    if (settingsStamp == m.m_nSettingsStamp && matrixStamp == m.m_nMatrixStamp) return 0;
    // The stamps read before the run are the ones seen: a limit typed while
    // it runs renews the stamp and is segmented by the next pass. The run's
    // own derived setting ("MinParticle") costs at most one more run, since
    // writing an equal value leaves the stamp as it is.
    m.m_nSettingsStamp = settingsStamp;
    m.m_nMatrixStamp = matrixStamp;
    SegmentImage(m, data, ctx);
    return 0;
}
