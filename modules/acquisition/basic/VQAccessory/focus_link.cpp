// The focus controller at "DEV4" on "GPIB0": 3-byte commands, 4-byte
// replies, paced on the program's clock; one transfer at a time.

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "accessory.h"
#include "modules/acquisition/shared/gpib_library.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"

namespace {

constexpr int kErr = 0x8000;
constexpr int32_t kUnopened = -111;
constexpr double kLevelFactor = 0.02442;

// Transfers come from the autofocus, the idle monitor and other modules'
// "Piezo" calls: the device is used under the transfer lock, the words the
// callers share are atomic.
struct Controller {
    std::mutex transfer;  // one exchange at a time; the device with it
    std::mutex state;     // the error text
    int32_t device = kUnopened;
    std::string error;
    std::atomic<int32_t> gain{-1};
    std::atomic<double> scale{40.95};
    std::atomic<int64_t> deadline{0};  // ms on the program's clock
    std::atomic<bool> busy{false};  // a transfer holds the device
    std::atomic<int32_t> piezoStatus{0};
    std::atomic<int64_t> piezoReadTime{0};
};

Controller& C() {
    static Controller c;
    return c;
}

void SetError(const char* text) {
    std::lock_guard g(C().state);
    C().error = text;
}

void SetDeadline(int64_t ms, CVQStatus* ctx) {
    C().deadline = TickMs(ctx) + ms;
}

void WaitDeadline(CVQStatus* ctx) {
    const int64_t left = C().deadline.load() - TickMs(ctx);
    if (left > 0) VQPause(g_Accessory.Root(), left, ctx);
}

// Gain 1 or 10 for a level, 0 when it stays.
double GainFollowUp(double level, CVQStatus* ctx) {
    int32_t wanted = 0;
    if (level > 80) wanted = 1;
    else if (level < 7) wanted = 10;
    if (wanted == 0 || wanted == C().gain.load()) return 0;
    C().gain = wanted;
    double selector = wanted == 10 ? 1 : 0;
    WaitDeadline(ctx);
    VQPause(g_Accessory.Root(), 25, ctx);
    const bool sent = FocusTransfer(3, &selector, nullptr, ctx) == 0;
    SetDeadline(300, ctx);
    if (!sent) {
        // The controller may not have switched: the gain is unknown again,
        // so the next follow-up that asks for one sends it.
        C().gain = -1;
        return 0;
    }
    return wanted;
}

}  // namespace

int64_t TickMs(CVQStatus* ctx) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VQProcessClock(g_Accessory.Root(), ctx).now().time_since_epoch())
        .count();
}

std::string TakeFocusError() {
    std::lock_guard g(C().state);
    std::string text;
    text.swap(C().error);
    return text;
}

int32_t FocusTransfer(int32_t command, double* level, double* position, CVQStatus* ctx) {
    Controller& c = C();
    // A transfer still busy after 5 s fails this one as busy; none overlap.
    std::unique_lock lock(c.transfer, std::defer_lock);
    for (int i = 0; !lock.try_lock(); ++i) {
        if (i >= 100) {
            SetError("busy");
            return E_FAIL;
        }
        VQPause(g_Accessory.Root(), 50, ctx);
    }
    c.busy = true;
    struct Idle {
        std::atomic<bool>& busy;
        ~Idle() { busy = false; }
    } idle{c.busy};
    GpibLibrary& lib = GpibDriver();
    if (c.device == kUnopened) {
        const int board = lib.Complete() ? lib.find("GPIB0") : -1;
        if (board < 0) {
            SetError("GPIB0 is not found");
            c.device = -1;
            return E_FAIL;
        }
        const int device = lib.find("DEV4");
        if (device < 0) {
            SetError(device == kUnopened ? "GPIB0 is not found" : "Device is not found");
            c.device = -1;
            return E_FAIL;
        }
        c.device = device;
        lib.tmo(device, 13);
        SetDeadline(100, ctx);
    }
    if (c.device < 0) return E_FAIL;
    uint8_t frame[3] = {static_cast<uint8_t>(command), 0x08, 0x00};
    if (command == 255) {
        // Truncated toward zero; a value a rounding error short of a whole
        // count is that count (a Z read back is a count divided by the scale).
        const double raw = (position ? *position : 0.0) * c.scale.load() + 2048;
        double v = std::fabs(raw - std::round(raw)) < 1e-6 ? std::round(raw) : std::trunc(raw);
        if (!(v >= 0)) v = 0;  // also not a number
        if (v > 4095) v = 4095;
        const auto counts = static_cast<int32_t>(v);
        frame[1] = static_cast<uint8_t>((counts >> 8) & 0x0F);
        frame[2] = static_cast<uint8_t>(counts & 0xFF);
    } else if (command == 3) {
        frame[1] = (level && *level != 0) ? 0xFF : 0x00;
        frame[2] = 0xFF;
    }
    WaitDeadline(ctx);
    if (lib.wrt(c.device, frame, 3) & kErr) {
        SetError("write error");
        return E_FAIL;
    }
    VQPause(g_Accessory.Root(), 5, ctx);
    uint8_t reply[4] = {};
    // A reply cut short is no reply: its missing bytes would read as zeros.
    if ((lib.rd(c.device, reply, 4) & kErr) || (lib.moved && *lib.moved != 4)) {
        SetError("read error");
        return E_FAIL;
    }
    SetDeadline(25, ctx);
    if (level) *level = (reply[2] * 256 + reply[3]) * kLevelFactor;
    if (position) *position = ((reply[0] - 8) * 256 + reply[1]) / c.scale.load();
    return 0;
}

double FocusControl(int32_t operation, double value, CVQStatus* ctx) {
    switch (operation) {
        case 0: {
            double level = value;
            FocusTransfer(2, &level, nullptr, ctx);
            return level;
        }
        case 1: return GainFollowUp(value, ctx);
        case 2: {
            double level = 50, position = 0;
            if (FocusTransfer(1, &level, &position, ctx) != 0) return value;
            if (GainFollowUp(level, ctx) != 0) {
                level = 50;
                FocusTransfer(1, &level, &position, ctx);
            }
            return position;
        }
        case 3: {
            double position = value;
            return FocusTransfer(255, nullptr, &position, ctx) == 0 ? position : value;
        }
        case 4: {
            double position = value;
            return FocusTransfer(2, nullptr, &position, ctx) == 0 ? position : value;
        }
        default: return value;
    }
}

int32_t PiezoAccess(double* scale, int32_t mode, double* z, CVQStatus* ctx) {
    Controller& c = C();
    if (scale && *scale != 0) c.scale = 4095 / *scale;
    // A read while a transfer runs, or within 500 ms of the last one, gives
    // the last status and leaves z alone.
    if (mode == 0 && (c.busy.load() || TickMs(ctx) < c.piezoReadTime.load())) return c.piezoStatus.load();
    double position = *z;
    const int32_t status = FocusTransfer(mode != 0 ? 255 : 2, nullptr, &position, ctx);
    if (status == 0) *z = position;
    c.piezoStatus = status;
    c.piezoReadTime = TickMs(ctx) + 500;
    return status;
}

double CVQAutofocus::ReadReflection(CVQStatus* ctx, double value) {
    IVQRoot* root = g_Accessory.Root();
    auto getDiode = [&](int32_t in, int32_t& out) {
        out = in;
        CVQParList list("Value", CVQPar::ByPointer(VQ_INT, &out));
        return root->CallModule("Instrument", "GetDiode", &list, ctx, VQM_NAME_IS_SELECTOR);
    };
    if (m_nDiodeSource.load() == -1) {
        int32_t answer = 0;
        const bool instrument = getDiode(-1, answer) >= 0;
        m_nDiodeSource = instrument ? 1 : 0;
        if (instrument) ReadReflection(ctx, answer);
    }
    if (m_nDiodeSource.load() == 1) {
        int32_t out = 0;
        // Held to the range: a large level must not wrap into a read request.
        getDiode(VQClampToInt32(1 - std::trunc(-40.95 * value)), out);
        return out * kLevelFactor;
    }
    if (value < 0) {
        double level = value;
        if (FocusTransfer(2, &level, nullptr, ctx) != 0) return value;
        return level > 100 ? -1 : level;
    }
    return GainFollowUp(value, ctx);
}
