// VQVessar's motor moves: stepper moves in commands of at most 10000 steps,
// the filter wheel by absolute index, the video and grating switch, and the
// laser and notch outputs of the switch box.

#include <algorithm>
#include <cstdint>
#include <string>

#include "modules/acquisition/shared/gpib_library.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_motor_codes.h"
#include "vessar.h"

namespace {

constexpr uint8_t kChannel[4] = {0xFF, 0x0F, 0x00, 0xF0};
constexpr int32_t kFilterBits = 3;
constexpr int32_t kMaxSteps = 10000;

IVQRoot* Root() {
    return VessarModule().Root();
}

void Report(CVQStatus* ctx) {
    Root()->ReportError("IEEE", 1, "SendReceiveIEEE", 0, 0, ctx, 0);
}

void SetOutput(CVQStatus* ctx, const char* output, double value) {
    Root()->MoveStage(output, value, ctx, VQMS_AT_ONCE, nullptr, 0, 0, 0);
}

bool Stopped(const CVQStatus* ctx) {
    return ctx && ctx->IsStopped();
}

int32_t Stepper(VessarState& s, int32_t motorKey, int32_t type, int32_t target, CVQStatus* ctx) {
    const int32_t bits = type & 3;
    const CVQVar position = VessarPosition(ctx, motorKey);
    int32_t g = bits == kFilterBits ? 0 : static_cast<int32_t>(position);
    while (!Stopped(ctx)) {
        if (target == g && bits != kFilterBits) break;
        // The distance is taken in 64 bits: stored positions and targets may
        // lie further apart than a 32-bit difference holds.
        const auto h = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{target} - g, -kMaxSteps, kMaxSteps));
        const int32_t count = h < 0 ? -h : h;
        const uint8_t command[4] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF),
                                    static_cast<uint8_t>(h > 0 ? 0xFF : 0x00), kChannel[bits]};
        uint8_t reply[3] = {};
        if (SendReceiveIEEE(s, command, reply, 3) != 0) {
            Report(ctx);
            return E_FAIL;
        }
        if (reply[2] != 0) {
            // A count of steps not done beyond the command's own is garbled:
            // no step of the command counts as done.
            const int32_t notDone = std::min<int32_t>(reply[0] << 8 | reply[1], count);
            g = h < 0 ? 0
                      : static_cast<int32_t>(std::clamp<int64_t>(int64_t{g} + h - notDone, INT32_MIN,
                                                                 INT32_MAX));
            break;
        }
        g += h;
        position = g;
        if (bits == kFilterBits) {
            g = target;
            break;
        }
    }
    position = g;
    return 0;
}

// Type 4: the grating to target; type 5: the video state to target.
int32_t VideoAndGrating(VessarState& s, int32_t type, int32_t target, CVQStatus* ctx) {
    const int32_t videoKey = static_cast<int32_t>(GetHash("Video"));
    const int32_t gratingKey = static_cast<int32_t>(GetHash("Grating"));
    const int32_t grating = type == 4 ? target : static_cast<int32_t>(VessarPosition(ctx, gratingKey));
    const int32_t video = type == 5 ? target : static_cast<int32_t>(VessarPosition(ctx, videoKey));
    int64_t pause = 3000;
    if (static_cast<int32_t>(VessarInstrument(ctx)["Flipsel"]) & 1) {
        SetOutput(ctx, "FSCamera", video);
        VessarPosition(ctx, videoKey) = video;
        pause = 0;
    }
    const int32_t videoMode = VessarMotor(ctx, "Video")["Mode"];
    if (!(videoMode & 1)) {
        const uint8_t bits = static_cast<uint8_t>((video == 0 ? 4 : 0) | (grating >= 8 ? 8 : 0));
        const uint8_t command[4] = {0x00, bits, 0x00, 0x02};
        uint8_t reply[1] = {};
        if (SendReceiveIEEE(s, command, reply, 1) != 0) {
            Report(ctx);
            return E_FAIL;
        }
    }
    VessarPosition(ctx, gratingKey) = grating;
    VessarPosition(ctx, videoKey) = video;
    if (videoMode & 1) return 0;
    VQPause(Root(), type == 4 ? 10000 : pause, ctx);
    return 0;
}

void SwitchLaser(int32_t motorKey, int32_t target, CVQStatus* ctx) {
    if (motorKey != static_cast<int32_t>(GetHash("Laser")) || target < 0 || target > 7) return;
    const int32_t fs = VessarMotor(ctx, "Laser")["FS"];
    if (static_cast<int32_t>(VessarInstrument(ctx)["Flipsel"]) & 2)
        SetOutput(ctx, "FSLaser", (fs & (1 << target)) ? 0 : 1);
    if (static_cast<int32_t>(VessarInstrument(ctx)["Flipsel"]) & 4)
        SetOutput(ctx, "FSNotch", (fs & (256 << target)) ? 0 : 1);
}

}  // namespace

int32_t SendReceiveIEEE(VessarState& s, const uint8_t command[4], uint8_t* reply, int32_t length) {
    std::unique_lock pass = s.gpib.Pass();
    if (s.device == 0) s.device = s.gpib.Open(0, 1) < 0 ? -1 : 1;
    if (s.device == -1) return E_FAIL;
    if (s.gpib.Write(reinterpret_cast<const char*>(command), 4) != S_OK) return E_FAIL;
    if (!reply) return 0;
    if (s.gpib.ReadBytes(reinterpret_cast<char*>(reply), length) != S_OK) return E_FAIL;
    // A reply shorter than the frame is no reply: its missing bytes would
    // read as "all steps done". The count is checked where the library gives it.
    const long* moved = GpibDriver().moved;
    return moved && *moved != length ? E_FAIL : 0;
}

int32_t VessarMoveMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx) {
    if (motorKey == 0) return 0;
    auto& s = *static_cast<VessarState*>(object);
    const auto key = static_cast<int32_t>(motorKey);
    const auto b = static_cast<int32_t>(target);
    const int32_t type = VessarMotor(ctx, key)["Type"];
    // A failed exchange answers the failure, so the motor service keeps
    // the position it knew.
    if (type < 0) {
        SwitchLaser(key, b, ctx);
        return 0;
    }
    if (type == 4 || type == 5) return VideoAndGrating(s, type, b, ctx);
    return Stepper(s, key, type, b, ctx);
}
