// Lazy initialisation of the camera (library, camera choice by serial
// number, cooler, fan warning, capability tables with their labels, sizes
// and set point) and the "Run" modes. Questions to the user are asked with
// the camera lock released, so "GetSizes" of the other threads never waits
// on a dialog; while they are open the camera counts as not ready.

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "camera.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"

namespace camera {
namespace {

// Brings the camera to a ready state on the first request that needs it, and carries out the
// shutter, cooling and shut-down modes. InitAndorDetector claims the work by setting initialised
// while initStatus still says E_FAIL, then goes through library, camera choice, cooler,
// capabilities, sizes and settings in that order. Only the last steps set initStatus to 0, so an
// early return leaves the module answering E_FAIL until CloseCameraModule resets it. RunCameraMode
// passes through the same initialisation before it takes the lock.
constexpr uint32_t kQuestionBox = 0x3001;  // OK and Cancel, task modal
constexpr uint32_t kFanBox = 0x40034;      // Yes and No, warning icon, on top

// The build name is a string_view, so it is copied into a string to get the terminated text the
// title needs. An answer other than OK counts as a refusal.
bool AskCamera(int32_t serial, CVQStatus* ctx) {
    char text[64];
    std::snprintf(text, sizeof text, "Use CCD SN %i?", serial);
    const std::string title(kBuild);
    return Root()->ShowMessage(text, ctx, title.c_str(), kQuestionBox, 0, 0, 0, 0) == IDOK;
}

bool AskFan(CVQStatus* ctx) {
    static constexpr const char* kText =
        "Detector cooling fan mode is not standard.\n"
        "If external cooling is active then click [Yes],\n"
        "or click [No] to activate the fan for this session.";
    // The intensified build sends text and title as UTF-16, and VQB_WIDE has to go with them; the
    // other builds send plain char text without the flag.
    if constexpr (kIntensified) {
        const std::u16string text = kestrola::os::utf8ToUtf16(kText);
        return Root()->ShowMessage(text.c_str(), ctx, u" WARNING ", kFanBox, 0, 0, VQB_WIDE, 0) == IDYES;
    }
    return Root()->ShowMessage(kText, ctx, " WARNING ", kFanBox, 0, 0, 0, 0) == IDYES;
}

void Progress(CVQStatus* ctx, bool show) {
    static char text[] = "Detector initialization";
    if (show)
        Root()->RootCall(VQR_PROGRESS, ctx, 0, 0, text, nullptr, nullptr, nullptr);
    else
        Root()->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
}

// Finds the value by exact comparison or appends it, so equal speeds or gains share one entry. A
// full table still finds what it holds and gives -1 only for a new value. With {1, 3} and capacity
// 32, 3 gives 1 and 5 is appended as 2.
int32_t IndexOf(std::vector<float>& table, float value, size_t capacity) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == value) return static_cast<int32_t>(i);
    if (table.size() >= capacity) return -1;
    table.push_back(value);
    return static_cast<int32_t>(table.size()) - 1;
}

// Steps 9 to 12: speeds, readout combinations, labels and defaults.
bool ReadCapabilities(CVQCamera& c, CVQStatus* ctx) {
    int32_t n = 0;
    if (!Guarded(c, c.sdk.GetNumberVSSpeeds(&n), "GetNumberVSSpeeds(&CountVSSpeed)", ctx)) return false;
    c.vSpeeds.clear();
    // The old labels go first and the new ones are gathered in locals until the end, so a page
    // sees either no labels or the complete set, even when a call below fails.
    c.SetLabels({}, {});
    std::vector<std::string> vSpeedLabels, hGainLabels;
    for (int32_t i = 0; i < n && i < 32; ++i) {
        float speed = 0;
        if (!Guarded(c, c.sdk.GetVSSpeed(i, &speed), "GetVSSpeed(i,&Speed)", ctx)) return false;
        c.vSpeeds.push_back(speed);
        char label[32];
        std::snprintf(label, sizeof label, "%g", static_cast<double>(speed));
        vSpeedLabels.emplace_back(label);
    }
    int32_t channels = 0, amps = 0, gainCount = 0;
    if (!Guarded(c, c.sdk.GetNumberADChannels(&channels), "GetNumberADChannels(&Channel)", ctx)) return false;
    if (!Guarded(c, c.sdk.GetNumberAmp(&amps), "GetNumberAmp(&Amp)", ctx)) return false;
    if (!Guarded(c, c.sdk.GetNumberPreAmpGains(&gainCount), "GetNumberPreAmpGains(&NumberGain)", ctx)) return false;
    c.hSpeeds.clear();
    c.gains.clear();
    c.readouts.clear();
    const int32_t a = 0;  // output amplifier 0 only
    for (int32_t ch = 0; ch < channels; ++ch) {
        int32_t speeds = 0;
        if (!Guarded(c, c.sdk.GetNumberHSSpeeds(ch, a, &speeds), "GetNumberHSSpeeds(m,n,&CountHSSpeed)", ctx))
            return false;
        for (int32_t h = 0; h < speeds; ++h) {
            float s = 0;
            if (!Guarded(c, c.sdk.GetHSSpeed(ch, a, h, &s), "GetHSSpeed(m,n,i,&Speed)", ctx)) return false;
            // Looked up once for each speed, before its gains are tried, so a speed takes a place
            // in the table even if no gain turns out to be available with it.
            const int32_t sp = IndexOf(c.hSpeeds, s, 32);
            for (int32_t g = 0; g < gainCount && c.readouts.size() < 32; ++g) {
                int32_t available = 0;
                if (!Guarded(c, c.sdk.IsPreAmpGainAvailable(ch, a, h, g, &available),
                             "IsPreAmpGainAvailable(m,n,i,j,&l)", ctx))
                    return false;
                if (!available) continue;
                float gain = 0;
                if (!Guarded(c, c.sdk.GetPreAmpGain(g, &gain), "GetPreAmpGain(j,&t)", ctx)) return false;
                const int32_t gp = IndexOf(c.gains, gain, 16);
                if (sp < 0 || gp < 0) continue;  // beyond the tables' capacity
                // Speed and gain are stored as positions in hSpeeds and gains, not as the SDK's
                // indices h and g; the two can differ once equal values share an entry.
                c.readouts.push_back({sp, gp, ch, a});
            }
        }
    }
    // Picks the slowest and the fastest combination, each with the highest gain at its speed. For
    // 1 MHz x 1, 1 MHz x 4, 3 MHz x 1 and 3 MHz x 2, slow ends at 1 and fast at 3. With no
    // combinations both stay 0.
    int32_t slow = 0, fast = 0;
    for (size_t k = 0; k < c.readouts.size(); ++k) {
        const float s = c.hSpeeds[static_cast<size_t>(c.readouts[k].speed)];
        const float g = c.gains[static_cast<size_t>(c.readouts[k].gain)];
        hGainLabels.push_back(ReadoutLabel(s, g));
        if (k == 0) continue;
        const float ss = c.hSpeeds[static_cast<size_t>(c.readouts[static_cast<size_t>(slow)].speed)];
        const float sg = c.gains[static_cast<size_t>(c.readouts[static_cast<size_t>(slow)].gain)];
        if (s < ss || (s == ss && g > sg)) slow = static_cast<int32_t>(k);
        const float fs = c.hSpeeds[static_cast<size_t>(c.readouts[static_cast<size_t>(fast)].speed)];
        const float fg = c.gains[static_cast<size_t>(c.readouts[static_cast<size_t>(fast)].gain)];
        if (s > fs || (s == fs && g > fg)) fast = static_cast<int32_t>(k);
    }
    c.SetLabels(std::move(vSpeedLabels), std::move(hGainLabels));
    // Ordinary frames default to the slowest readout, the KESTO series to the fastest.
    Params(ctx)["HGain"].SetDefault(slow);
    Config(ctx)["KestoHGain"].SetDefault(fast);
    return true;
}

// Sends the set point stored for the camera's type and records it in both the camera state and the
// configuration. The SDK's answer is only traced, as its distance from success, so 0 means
// accepted. The cooler is switched on only below 20, the value RunCameraMode sets when it turns
// cooling off.
void ApplySetPoint(CVQCamera& c, const CVQVar& config) {
    const int32_t type = config["Type"];
    const int32_t t = config["UseTemp"][type];
    c.appliedSetPoint = t;
    const uint32_t r = c.sdk.SetTemperature(t);
    TraceEntry("temperature", t, static_cast<double>(r) - kSdkSuccess);
    config["SetTemp"] = t;
    if (t < 20) c.sdk.CoolerON();
}

}  // namespace

// Takes the speed in MHz and shows anything up to and including 1 in kHz: 3 with gain 2 gives "3
// MHz x 2", 0.05 with gain 1 gives "50 kHz x 1", and exactly 1 gives "1000 kHz".
std::string ReadoutLabel(float speed, float gain) {
    char label[48];
    if (speed > 1)
        std::snprintf(label, sizeof label, "%g MHz x %g", static_cast<double>(speed), static_cast<double>(gain));
    else
        std::snprintf(label, sizeof label, "%g kHz x %g", static_cast<double>(speed) * 1000, static_cast<double>(gain));
    return label;
}

// Does nothing for a single camera or before a handle is chosen. If the query leaves current at
// -1, the camera is selected anyway.
void SelectCamera(CVQCamera& c) {
    if (c.cameraCount <= 1 || c.cameraHandle < 0 || c.load != SdkLoad::Loaded) return;
    int32_t current = -1;
    c.sdk.GetCurrentCamera(&current);
    if (current != c.cameraHandle) c.sdk.SetCurrentCamera(c.cameraHandle);
}

int32_t InitAndorDetector(CVQCamera& c, CVQStatus* ctx) {
    // Answers without the lock where it can: a failed or unfinished initialisation returns its
    // status at once, and a single ready camera returns 0. Several cameras must go on to the lock,
    // because the current camera has to be selected under it.
    if (c.initialised) {
        const int32_t status = c.initStatus;
        if (status != 0) return status;
        if (c.cameraCount <= 1) return 0;
    }
    TraceSection section("InitDetector");
    std::unique_lock guard(c.lock);
    if (c.initialised) {
        // Ready, being initialised by another caller (a dialog open), or failed.
        if (c.initStatus != 0) return c.initStatus;
        SelectCamera(c);
        return 0;
    }
    // Set before any work, so a request that arrives while a dialog is open, even on this same
    // thread through the recursive lock, gets E_FAIL instead of starting a second initialisation.
    c.initialised = true;
    c.initStatus = E_FAIL;
    const uint32_t session = c.closes;
    // A question is asked with the lock released; a "Close" answered meanwhile
    // has released the library and forgotten this initialisation.
    const auto ask = [&](auto&& question) {
        // This gives up only the level taken here, so callers must not already hold the camera
        // lock, or it would stay held during the dialog.
        guard.unlock();
        const bool answer = question();
        guard.lock();
        // The second value is false once a Close came in between. Callers must test it before any
        // SDK call, since the entry points may no longer be bound.
        return std::pair{answer, c.closes == session};
    };
    const CVQVar config = Config(ctx);
    if (c.load != SdkLoad::Loaded) {
        const std::string loadFolder =
            kestrola::os::utf16ToUtf8(config["LoadFolder"].GetWString().c_str());
        if (c.load == SdkLoad::Missing ||
            !LoadAndorDriver(c, static_cast<int32_t>(config["Type"]) == 3, loadFolder)) {
            c.load = SdkLoad::Missing;
            return E_FAIL;
        }
        c.load = SdkLoad::Loaded;
    }
    Progress(ctx, true);
    int32_t count = 0;
    const uint32_t available = c.sdk.GetAvailableCameras(&count);
    c.cameraCount = count;
    TraceEntry("available", count, static_cast<double>(available) - kSdkSuccess);

    // The camera choice.
    const int32_t wanted = config["SN"];
    uint32_t initialize = 0;
    // The short way is only for no stored serial number. With one stored, even a single camera has
    // its serial compared, and with no camera found the choice fails.
    if (count <= 1 && wanted == 0) {
        initialize = c.sdk.Initialize(nullptr);
    } else {
        struct Seen {
            int32_t handle, serial;
        };
        std::vector<Seen> seen;
        bool chosen = false;
        for (int32_t i = 0; i < count && !chosen; ++i) {
            int32_t handle = -1;
            c.sdk.GetCameraHandle(i, &handle);
            // Each camera is made current and initialised before its serial number is read, since
            // the calls go to the current camera. The search stops at a match, which leaves the
            // wanted camera current.
            c.sdk.SetCurrentCamera(handle);
            initialize = c.sdk.Initialize(nullptr);
            int32_t serial = -1000;
            c.sdk.GetCameraSerialNumber(&serial);
            seen.push_back({handle, serial});
            if (serial == wanted) {
                c.cameraHandle = handle;
                chosen = true;
            }
        }
        // Reached without a choice only when no serial matched. An accepted camera is stored in
        // SN, so the next initialisation finds it without asking. The search left the last camera
        // current, hence the new selection; refusing all of them fails the initialisation.
        for (size_t i = 0; i < seen.size() && !chosen; ++i) {
            const auto [ok, open] = ask([&] { return AskCamera(seen[i].serial, ctx); });
            if (!open) return E_FAIL;
            if (!ok) continue;
            config["SN"] = seen[i].serial;
            c.cameraHandle = seen[i].handle;
            c.sdk.SetCurrentCamera(c.cameraHandle);
            chosen = true;
        }
        if (!chosen) return E_FAIL;
    }
    PauseMs(1000, ctx);
    TraceEntry("initialize", static_cast<double>(initialize) - kSdkSuccess);
    if (!Guarded(c, c.sdk.CoolerON(), "CoolerON()", ctx)) return E_FAIL;
    c.sdk.SetCoolerMode(1);

    config["Fan"].SetDefault(int32_t{0});
    const int32_t fan = config["Fan"];
    if (fan != 0) {
        Params(ctx)["Fan"] = fan;
        const auto [keep, open] = ask([&] { return AskFan(ctx); });
        if (!open) return E_FAIL;
        // No leaves the stored mode unsent but does not change the configuration, so the question
        // comes again at the next initialisation.
        if (keep) c.sdk.SetFanMode(fan);
    }

    if (!ReadCapabilities(c, ctx)) return E_FAIL;

    int32_t width = 0, height = 0;
    if (!Guarded(c, c.sdk.GetDetector(&width, &height), "GetDetector(&Width,&Height)", ctx)) return E_FAIL;
    TraceEntry("size", width, height);
    float pixelWidth = 0, pixelHeight = 0;
    if (!Guarded(c, c.sdk.GetPixelSize(&pixelWidth, &pixelHeight), "GetPixelSize(&PixelSize,&t)", ctx)) return E_FAIL;
    c.width = width;
    c.sdk.SetAcquisitionMode(1);
    c.sdk.SetReadMode(4);
    config["Zonesd"][0] = width;
    config["Zonesd"][1] = height;
    config["PixelSize"] = static_cast<double>(pixelWidth);

    ApplySetPoint(c, config);
    // Bit 0 of Shutter inverts the level: an odd value gives 0, an even one 1. The other builds
    // keep the initial 1.
    if constexpr (kMain) c.shutterTtl = (static_cast<int32_t>(config["Shutter"]) & 1) ? 0 : 1;

    // The KESTO readout time first: the settings then go out after the last
    // write of the initialisation, so the next request finds them unchanged.
    double readout = 0.0;
    GetKestoReadoutTime(c, &readout, ctx);
    config["TimeDelay"].SetDefault(readout);
    ApplyCameraSettings(c, ctx);

    Progress(ctx, false);
    c.initStatus = 0;
    // A length left here would make the next KESTO frame request start a series by itself in
    // AcquireCameraFrame.
    c.rememberedLength = 0;
    return 0;
}

int32_t RunCameraMode(CVQCamera& c, int32_t mode, CVQStatus* ctx) {
    TraceSection section("Run", mode);
    const int32_t init = InitAndorDetector(c, ctx);
    if (init < 0) return init;
    std::lock_guard guard(c.lock);
    const CVQVar config = Config(ctx);
    switch (mode) {
        case 0:
        case 1:
            // Mode 0 sends shutter state 1 and mode 1 sends 2. The state is recorded because
            // AcquireCameraFrame sends the shutter command only when its wanted state differs from
            // it.
            c.shutterState = mode + 1;
            c.sdk.SetShutter(c.shutterTtl, c.shutterState, c.shutterTime, c.shutterTime);
            break;
        case 2:
            c.sdk.SetTemperature(20);
            c.sdk.CoolerOFF();
            break;
        case 3:
            ApplySetPoint(c, config);
            break;
        case 4: {
            // Warm-up before the shut-down: one reading a second, ended by
            // the stop word or after an hour.
            int32_t t = 0;
            c.sdk.GetTemperature(&t);
            // Only a detector colder than -20 is warmed: one at -60 waits until it reads -20 or
            // more, one already at -20 shuts down at once. The lock stays held meanwhile, so a
            // frame request waits while GetSizes returns without applying settings.
            if (t < -20) {
                c.sdk.SetTemperature(20);
                c.sdk.CoolerOFF();
                const int64_t deadline = NowMs(ctx) + 3600 * 1000;
                while (t < -20 && !Stopped(ctx) && NowMs(ctx) < deadline) {
                    PauseMs(1000, ctx);
                    c.sdk.GetTemperature(&t);
                }
            }
            // With initialised still true, later requests get E_FAIL from the first check and make
            // no SDK calls; only a Close lets the camera be initialised again.
            c.initStatus = E_FAIL;
            c.sdk.ShutDown();
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace camera
