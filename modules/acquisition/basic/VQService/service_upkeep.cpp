// What the idle pass keeps in step: the selected detector's read-out zones,
// the common-mode motors and the modules the selectors load, the stage axes;
// and the service mouse tools of the active area.

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sdk/vq_clock.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_motor_codes.h"
#include "service.h"

namespace service {

namespace {

constexpr int64_t kZoneCheckIntervalMs = 1500;

// What the zone check saw last.
struct ZoneState {
    int32_t lastDetector = 0;
    int64_t nextRunMs = 0;
    int32_t newestStamp = -1;
    int32_t lastDeviceKey = 0;
};
ZoneState g_Zones;

int64_t NowMs(CVQStatus* ctx) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VQProcessClock(Root(), ctx).now().time_since_epoch())
        .count();
}

// Keeps a range inside [1, limit] and at least three pixels wide; the end
// edited last keeps its value where it can, the other end gives way first.
void LimitRange(const CVQVar& loNode, const CVQVar& hiNode, int32_t limit) {
    int32_t lo = loNode, hi = hiNode;
    if (limit < 4) {
        // Too narrow for three pixels: the whole chip.
        lo = 1;
        hi = std::max(limit, 1);
    } else if (loNode.GetStamp() > hiNode.GetStamp()) {
        lo = std::clamp(lo, 1, limit - 3);
        hi = std::clamp(hi, lo + 3, limit);
    } else {
        hi = std::clamp(hi, 4, limit);
        lo = std::clamp(lo, 1, hi - 3);
    }
    loNode = lo;
    hiNode = hi;
}

// Hands one line request to the acquisition module when the detector's node changed.
void PrimeAcquisition(const CVQVar& device, int32_t width, int32_t height, CVQStatus* ctx) {
    const int32_t key = device.GetID();
    if (key == g_Zones.lastDeviceKey) return;
    // A width beyond any detector's row is a wrong entry: its line buffer
    // would take gigabytes on this thread. The line is asked for once the
    // width is put right.
    if (width > VQG_MOST_PIXELS) {
        ReportError(ctx, "The chip width " + std::to_string(width) + " is beyond " +
                             std::to_string(VQG_MOST_PIXELS) +
                             " pixels; no detector line is asked for. Please check the width.");
        return;
    }
    g_Zones.lastDeviceKey = key;
    std::vector<float> line(static_cast<size_t>(width), 0.0f);
    CVQParList list("Mode", CVQPar(0x2000), "Expo", CVQPar(0.0), "pBuff",
                    CVQPar(static_cast<void*>(line.data())), "SizeX",
                    CVQPar::ByPointer(VQ_INT, &width), "SizeY", CVQPar::ByPointer(VQ_INT, &height));
    Root()->CallModule("VQAcquisition", "GetData", &list, ctx, 0);
}

}  // namespace

int32_t UpdateDetectorZones(CVQManager& manager, const CVQVar& device, const CVQVar& params,
                            int32_t flags, CVQStatus* ctx) {
    const int32_t detector = MotorKeyPosition("Detector", ctx);
    if (detector == 0 || detector == kNoPosition) return 0;  // no detector
    if (flags & 1) {
        const int32_t state = StateFlags(ctx);
        if ((state & 0x2) && !(state & 0x4)) return 0;
        if ((state & 0x2) && (state & 0x4)) {
            if (detector == g_Zones.lastDetector) return 0;
            g_Zones.lastDetector = detector;
        }
        const int64_t now = NowMs(ctx);
        if (g_Zones.nextRunMs != 0 && now < g_Zones.nextRunMs) return 0;
        g_Zones.nextRunMs = now + kZoneCheckIntervalMs;
    }
    CVQParList none;
    manager.m_Result = Root()->CallModule("Detector", "GetSizes", &none, ctx, VQM_NAME_IS_SELECTOR);
    if (manager.m_Result < 0) return manager.m_Result;

    const CVQVar z = device["Zonesd"], p = params["Zonesd"];
    const int32_t sz = z.GetStamp(), sp = p.GetStamp();
    const int32_t newest = sz > sp ? sz : sp;
    if (newest == g_Zones.newestStamp) return 0;
    g_Zones.newestStamp = newest;

    int32_t w = z[0], h = z[1];
    if (w < 3) w = 1024;
    if (h < 1) h = 256;
    z[2].SetDefault(1);
    z[3].SetDefault(w);
    p[0].SetDefault(1);
    p[1].SetDefault(w);
    if (h < 2) {
        for (const CVQVar& node : {z[4], z[5], z[6], z[7], p[11], p[12], p[2], p[3]}) node = 1;
    } else {
        // Products in 64 bits: a tall chip's 3H or 7H is past the 32-bit range.
        const int32_t c = h / 2;
        const auto part = [h](int64_t times, int64_t parts) {
            return static_cast<int32_t>(times * h / parts);
        };
        z[4].SetDefault(c - 13);
        z[5].SetDefault(c + 13);
        z[6].SetDefault(c - part(3, 8));
        z[7].SetDefault(c + part(3, 8));
        p[11].SetDefault(c - part(7, 16) + 1);
        p[12].SetDefault(c + part(7, 16) - 1);
        p[2] = static_cast<int32_t>(z[4]);
        p[3] = static_cast<int32_t>(z[5]);
    }
    for (int32_t i = 6; i <= 10; ++i) p[i].SetDefault(1);
    LimitRange(z[2], z[3], w);
    if (h > 1) {
        LimitRange(z[4], z[5], h);
        LimitRange(z[6], z[7], h);
        LimitRange(p[11], p[12], h);
    }
    if (flags & 1) PrimeAcquisition(device, w, h, ctx);
    return 0;
}

namespace {

// What the common-mode pass handled last.
struct CommonModeState {
    int32_t motorsStamp = -1;
    double instrument = -1.0;
    int32_t newestRecordStamp = -1;
    bool extraAcqPending = true;
};
CommonModeState g_Common;

// Loads the visible choices' modules and notes which to release: a module
// visible under any motor stays.
void CollectModules(const CVQVar& record, std::vector<std::pair<int32_t, uint32_t>>& release,
                    CVQStatus* ctx) {
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(record["Skip"]));
    const CVQVar modules = record["Modules"];
    for (int32_t j = 0; j < modules.GetSize(); ++j) {
        const bool visible = j >= 32 || !((skip >> j) & 1);
        const std::string name = modules[j].GetString().c_str();
        const int32_t key = static_cast<int32_t>(GetHash(name.c_str()));
        if (visible) {
            CVQParList none;
            Root()->CallModule(name.c_str(), nullptr, &none, ctx, 0);
        }
        auto it = std::find_if(release.begin(), release.end(), [&](const auto& e) { return e.first == key; });
        if (it == release.end())
            release.emplace_back(key, visible ? 0u : VQM_RELEASE);
        else if (visible)
            it->second = 0;
    }
}

}  // namespace

void UpdateCommonMode(CVQStatus* ctx) {
    const CVQVar motors = Motors(ctx);
    const int32_t stamp = motors.GetStamp();
    const double instrument = MotorPosition("Instrument", ctx);
    if (stamp == g_Common.motorsStamp && instrument == g_Common.instrument) return;
    g_Common.motorsStamp = stamp;
    const int32_t n = motors.GetSize();
    if (g_Common.extraAcqPending) {
        CVQParList none;
        Root()->CallModule("VQExtraAcq", nullptr, &none, ctx, 0);
        g_Common.extraAcqPending = false;
    }
    if (instrument != g_Common.instrument) {
        g_Common.instrument = instrument;
        g_Common.newestRecordStamp = -1;
    }
    // A value no key can be (a damaged table) names no device.
    const int32_t commonMode = Devices(ctx)[PositionKey(instrument)]["CommonMode"];
    std::vector<std::pair<int32_t, uint32_t>> release;
    int32_t newest = 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (newest == g_Common.newestRecordStamp) break;
            g_Common.newestRecordStamp = newest;
        }
        for (int32_t m = 0; m < n; ++m) {
            const CVQVar record = SelectedRecord(ctx, motors[m].GetID());
            const int32_t mode = record["Mode"];
            if (mode & 0x2000000) {
                if (commonMode & 1)
                    record["Mode"] |= 1;
                else
                    record["Mode"] &= ~1;
            }
            if ((mode & 1) || !(mode & VQMM_ENTRY_MODULES)) continue;
            if (pass == 0)
                newest = std::max(newest, record.GetStamp());
            else
                CollectModules(record, release, ctx);
        }
    }
    for (const auto& [key, flag] : release) {
        if (flag) {
            CVQParList none;
            Root()->CallModule(VQKeyAsText(static_cast<uint32_t>(key)), nullptr, &none, ctx,
                               VQM_RELEASE | VQM_NAME_IS_KEY);
        }
        for (int32_t m = 0; m < n; ++m) {
            const CVQVar own = motors[m][key];
            if (!own.Exists()) continue;
            const bool inactive = static_cast<int32_t>(own["Mode"]) & 1;
            if ((flag && !inactive) || (!flag && inactive)) own["Mode"] ^= 1;
        }
    }
    // The pass itself changed records: their stamps are not a change of the table.
    g_Common.motorsStamp = motors.GetStamp();
}

namespace {

// A source of a Z axis: its choice bits in the two stage lists and its
// device switch, whose bit 0 says "no Z axis" unless `switchMeansZ`.
struct ZSource {
    const char* module;
    int32_t zBit;
    int32_t xyBit;
    const char* switchName;
    bool switchMeansZ;
};
constexpr ZSource kZSources[] = {
    {"VqMarz", 0x1, 0x1, "Z", false},
    {"VqPi", 0x2, 0x4, "Axes", true},
    {"VqMarzB", 0x8, 0x8, "Z", false},
};

struct StageState {
    int32_t sources[3] = {-1, -1, -1};
    int32_t lastZSkip = -1;
    bool reselect = false;
};
StageState g_Stages;

}  // namespace

void MoveChildToFront(int32_t key, const CVQVar& branch) {
    const int32_t n = branch.GetSize();
    if (n < 2) return;
    for (int32_t i = 1; i < n; ++i) {
        if (branch[i].GetID() != key) continue;
        // The tree's move swaps: the found child comes to the front, the
        // first one takes its place.
        int32_t offset = i;
        branch[0].Call(0, nullptr, 0, VQT_MOVE, &offset);
        return;
    }
}

int32_t UpdateStageAxes(CVQStatus* ctx) {
    const int32_t xyModule = MotorKeyPosition("StageXY", ctx);
    MoveChildToFront(xyModule, Motors(ctx)["XT"]);
    MoveChildToFront(xyModule, Motors(ctx)["YT"]);
    const CVQVar zSkip = Motors(ctx)["StageZ"][OwnKey()]["Skip"];
    const CVQVar xySkip = Motors(ctx)["StageXY"][OwnKey()]["Skip"];
    for (size_t s = 0; s < std::size(kZSources); ++s) {
        const ZSource& src = kZSources[s];
        const CVQVar device = Devices(ctx)[src.module][src.switchName];
        const auto bits = [&] {
            return ((static_cast<int32_t>(zSkip) & src.zBit) ? 1 : 0) |
                   ((static_cast<int32_t>(device) & 1) ? 2 : 0) |
                   ((static_cast<int32_t>(xySkip) & src.xyBit) ? 4 : 0);
        };
        int32_t& u = g_Stages.sources[s];
        // The bits as this pass found them: hiding a stage in the Z list
        // because its XY choice was hidden is no edit of the Z list, so it
        // must not reach the device switch.
        const int32_t b = bits();
        if (u != -1) {
            if ((b & 4) != (u & 4)) {
                if (b & 4)
                    zSkip |= src.zBit;
                else
                    u ^= 2;  // re-derive the Z choice from the device switch below
            }
            if ((b & 1) != (u & 1)) {
                const bool hidden = b & 1;
                if (hidden != src.switchMeansZ)
                    device |= 1;
                else
                    device &= ~1;
            } else if ((b & 2) != (u & 2)) {
                const bool noZ = ((b & 2) != 0) != src.switchMeansZ;
                if (noZ)
                    zSkip |= src.zBit;
                else
                    zSkip &= ~src.zBit;
            }
        }
        u = bits();
    }
    const CVQVar zValues = Motors(ctx)["StageZ"][OwnKey()]["Values"];
    const int32_t n = zValues.GetSize();
    const uint32_t mask = static_cast<uint32_t>(static_cast<int32_t>(zSkip));
    bool anyShown = false;
    for (int32_t i = 0; i < n && i < 32 && !anyShown; ++i) anyShown = !((mask >> i) & 1);
    if (anyShown) {
        const int32_t k = zSkip;
        if ((k != g_Stages.lastZSkip && g_Stages.lastZSkip != -1) || g_Stages.reselect)
            SelectMotorChoice(static_cast<int32_t>(GetHash("StageZ")),
                              MotorKeyPosition("StageZ", ctx, VQMF_ENTRY_INDEX), ctx);
        g_Stages.lastZSkip = k;
        g_Stages.reselect = false;
    } else {
        const CVQVar zPosition = Cfg(ctx)["Common"]["MotorPos"]["StageZ"][0];
        if (zPosition.Exists()) zPosition = -1;
        g_Stages.reselect = true;
    }
    return 0;
}

int32_t CVQManager::SetCursor(void*, int32_t key, int32_t index, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const CVQVar area = cur["Areas"][cur["ActArea"].Get(-1)];
    area["Cursor"] = key;
    area["CursorTool"] = static_cast<int32_t>(area["ActTool"]);
    cur["Cursors"][key]["ActIndex"] = index;
    return 0;
}

int32_t CVQManager::BuildMouseTools(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const CVQVar area = cur["Areas"][cur["ActArea"].Get(-1)];
    const uint32_t style = static_cast<uint32_t>(static_cast<int32_t>(area["Style"]));
    if (!(static_cast<int32_t>(cur["Info"]["Modules"]) & 0x2)) {
        const int32_t instrument = MotorDeviceKey("Instrument", ctx);
        if (!(static_cast<int32_t>(Devices(ctx)[instrument]["CommonMode"]) & 0x100)) return 0;
    }
    CVQPanelWriter panel(widger, ctx, OwnKey(), this);
    const CVQVar tool = area["ActTool"];
    const auto enabled = [&](uint32_t need, uint32_t exclude) {
        return (style & need) == need && !(style & exclude);
    };
    const auto declare = [&](const char* name, const char* tip) {
        const int32_t key = static_cast<int32_t>(GetHash(name));
        panel.Add(VQW_KIND_IMAGE_BUTTON, nullptr, &tool, 0, -1, key, name, tip);
    };
    if (enabled(0x1000001, 0x8000)) {
        if (static_cast<int32_t>(tool) == 0) tool = static_cast<int32_t>(GetHash("CCD"));
        declare("CCD", "Set CCD zones");
        panel.NoCommand();
    }
    // The video choice of the accessory selector hidden: no video tools.
    if (static_cast<int32_t>(SelectedRecord(ctx, "Accessory")["Skip"]) & 0x4) return 0;
    if (enabled(0x8000001, 0x8000)) {
        if (static_cast<int32_t>(tool) == 0) tool = static_cast<int32_t>(GetHash("Laser"));
        declare("Laser", "Laser position");
        panel.NoCommand();
    }
    if (enabled(0x800001, 0x1008000)) {
        const int32_t scale = static_cast<int32_t>(GetHash("Scale"));
        if (static_cast<int32_t>(tool) == 0) {
            tool = scale;
            SetCursor(this, scale, VQI_CURSOR_RECT, ctx);
        }
        declare("Scale", "Image scale");
        panel.Bind(SetCursor, scale, VQI_CURSOR_RECT,
                   "&CVQManager::SetCursor,GetParam_(GetHash(\"Scale\")),GetParam_(VQI_CURSOR_RECT)");
    }
    return 0;
}

}  // namespace service
