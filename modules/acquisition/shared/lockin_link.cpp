#include "modules/acquisition/shared/lockin_link.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"

namespace {

constexpr size_t kCommandBuffer = 20;  // 19 characters and the terminating zero
constexpr int32_t kReplyBytes = 10;
constexpr uint32_t kErrorBox = 0x10010;  // error icon, set foreground

void Message(CVQGPIB& gpib, CVQStatus* ctx, const char* text, const char* title, uint32_t box) {
    if (gpib.Root()) gpib.Root()->ShowMessage(text, ctx, title, box, 0, 0, 0, 0);
}

void Report(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx, int32_t id,
            const std::string& text) {
    if (gpib.Root()) gpib.Root()->ReportError(kind.source, id, text.c_str(), 0, 0, ctx, 0);
}

bool SR830(const VQLockInKind& kind, const CVQStatus* ctx) {
    return static_cast<int32_t>(LockInDevice(kind, ctx)["Model"]) == 1;
}

// The row's format for the model; null when the row does not exist for it.
const char* LoadFormat(const VQLockInSetting& row, bool sr830) {
    if (sr830 || !row.load810) return row.load830;
    return row.load810[0] ? row.load810 : nullptr;
}
const char* QueryText(const VQLockInSetting& row, bool sr830) {
    if (sr830 || !row.query810) return row.query830;
    return row.query810[0] ? row.query810 : nullptr;
}

// The command of one row from the stored nodes; false when it does not fit.
bool FormatRow(const VQLockInSetting& row, const char* format, const CVQVar& device,
               std::string& out) {
    char text[kCommandBuffer];
    const CVQVar a = device[row.node1];
    int n = 0;
    switch (row.shape) {
        case VQLockInSetting::kInt:
            n = std::snprintf(text, sizeof text, format, static_cast<int32_t>(a));
            break;
        case VQLockInSetting::kReal:
            n = std::snprintf(text, sizeof text, format, a.Get(0.0));
            break;
        case VQLockInSetting::kTwoDigits:
            n = std::snprintf(text, sizeof text, format, static_cast<int32_t>(a),
                              static_cast<int32_t>(device[row.node2]));
            break;
        case VQLockInSetting::kRealInt:
            n = std::snprintf(text, sizeof text, format, a.Get(0.0),
                              static_cast<int32_t>(device[row.node2]));
            break;
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return false;
    out = text;
    return true;
}

// Stores the row's values from the reply; false, with the nodes as they were,
// when the reply holds no number where the row needs one (a garbled answer).
bool StoreReply(const VQLockInSetting& row, const CVQVar& device, const std::string& reply) {
    const char* text = reply.c_str();
    char* end = nullptr;
    switch (row.shape) {
        case VQLockInSetting::kInt: {
            const long value = std::strtol(text, &end, 10);
            if (end == text) return false;
            device[row.node1] = VQClampToInt32(static_cast<double>(value));
            return true;
        }
        case VQLockInSetting::kReal: {
            const double value = std::strtod(text, &end);
            if (end == text) return false;
            device[row.node1] = value;
            return true;
        }
        case VQLockInSetting::kTwoDigits: {
            auto digit = [&](size_t i) { return i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; };
            if (!digit(0) || !digit(2)) return false;
            device[row.node1] = int32_t{reply[0] - '0'};
            device[row.node2] = int32_t{reply[2] - '0'};
            return true;
        }
        case VQLockInSetting::kRealInt: {
            const double offset = std::strtod(text, &end);
            if (end == text) return false;
            device[row.node1] = offset;
            // The expand after the comma; a reply cut off before it keeps
            // the stored expand.
            if (*end != ',') return true;
            const char* expand = end + 1;
            char* expandEnd = nullptr;
            const long value = std::strtol(expand, &expandEnd, 10);
            if (expandEnd != expand) device[row.node2] = VQClampToInt32(static_cast<double>(value));
            return true;
        }
    }
    return false;
}

}  // namespace

CVQVar LockInDevice(const VQLockInKind& kind, const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][kind.moduleKey];
}

int64_t ExposureMs(const CVQVar& params) {
    // Whole milliseconds, cut toward zero; an exposure past the 32-bit
    // millisecond range waits as long as that range allows.
    const double expo = params["ExpoTime"].Get(0.0);
    return expo > 0 ? VQClampToInt32(expo * 1000.0) : 0;
}

int32_t ConnectLockIn(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx) {
    try {
        const CVQVar device = LockInDevice(kind, ctx);
        if (static_cast<int32_t>(device["Emul"]) != 0) return S_OK;
        if (gpib.m_nConnected || gpib.m_nEmulation) return S_OK;
        if (gpib.Open(device["BoardNum"], device["DeviceNum"]) < 0) {
            Message(gpib, ctx,
                    "Failed to receive data from the Lock-in\nPlease check your settings\n"
                    "Switching to emulation mode",
                    "Lock-in Error", kErrorBox);
            gpib.m_nEmulation = 1;
            return E_FAIL;
        }
        gpib.m_nConnected = 1;
        gpib.Write("OUTX1");
        gpib.Write(kind.secondInit);
        if (static_cast<int32_t>(device["LoadConfigOnStartup"]) == 1) LoadConfig(gpib, kind, ctx);
    } catch (const std::exception& error) {
        Message(gpib, ctx, error.what(), "Lock-in connection", kErrorBox);
    } catch (...) {
        Message(gpib, ctx, "The connection to the lock-in failed", "Lock-in connection", kErrorBox);
    }
    return S_OK;
}

double EmulatedLockInReading(CVQGPIB& gpib, const CVQVar& params, uint32_t random) {
    const double value = 12345.0 + (static_cast<double>(random % 1000) - 500.0) / 1000.0;
    gpib.Pause(ExposureMs(params));
    return value;
}

namespace {

// A set is there to load when a save marked it, or, in a configuration that
// carries no mark (one kept from before the mark or brought in from
// elsewhere), when any of its settings is stored. Zeros of a configuration
// that was never saved are no settings.
bool HasSavedSet(const VQLockInKind& kind, const CVQVar& device) {
    const CVQVar mark = device["ConfigSaved"];
    if (mark.Exists()) return static_cast<int32_t>(mark) == 1;
    for (const VQLockInSetting& row : *kind.settings)
        if (device[row.node1].Exists() || (row.node2 && device[row.node2].Exists())) return true;
    return false;
}

void LoadSettings(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx) {
    const CVQVar device = LockInDevice(kind, ctx);
    if (!HasSavedSet(kind, device)) {
        Report(gpib, kind, ctx, 3, "No saved configuration to load into the lock-in");
        return;
    }
    for (const VQLockInSetting& row : *kind.settings) {
        const char* format = LoadFormat(row, SR830(kind, ctx));
        if (!format) continue;
        std::string command;
        if (!FormatRow(row, format, device, command)) {
            Report(gpib, kind, ctx, 4,
                   std::string("Setting ") + row.node1 + " does not fit a command: not sent");
            continue;
        }
        gpib.Write(command);
    }
}

int32_t SaveSettings(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx) {
    const CVQVar device = LockInDevice(kind, ctx);
    bool displayRowSeen = false;
    int stored = 0;
    for (const VQLockInSetting& row : *kind.settings) {
        const char* query = QueryText(row, SR830(kind, ctx));
        if (!query) continue;
        gpib.Write(query);
        bool readFailed = true;
        const std::string reply = gpib.Read(kReplyBytes, &readFailed);
        // The display row tells whether the model setting matches the
        // instrument: the other model's form of its query is not answered.
        if (row.shape == VQLockInSetting::kTwoDigits && !displayRowSeen) {
            displayRowSeen = true;
            if (!gpib.IsOpen() || readFailed)
                Message(gpib, ctx, "Can not retreive DDEF info.\nPlease check your hardware model",
                        "GPIB ERROR", 0);
        }
        // A reply that did not come, came with the error bit or holds no
        // number leaves the node as it was.
        if (!readFailed && !reply.empty() && StoreReply(row, device, reply)) ++stored;
    }
    // Not a single answer: nothing was saved, and no set is marked saved.
    if (stored == 0) {
        Message(gpib, ctx, "The lock-in did not answer: no setting was saved", "Stanford Lock In",
                kErrorBox);
        return E_FAIL;
    }
    device["ConfigSaved"] = int32_t{1};
    Message(gpib, ctx, "Config successfully saved", "Stanford Lock In", 0);
    return S_OK;
}

}  // namespace

// A failure part-way keeps what was already sent or stored.
void LoadConfig(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx) {
    try {
        LoadSettings(gpib, kind, ctx);
    } catch (const std::exception&) {
        Message(gpib, ctx, "LoadConfig", kind.errorTitle, kErrorBox);
    }
}

int32_t SaveConfig(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx) {
    auto pass = gpib.Pass();
    if (!gpib.m_nConnected) ConnectLockIn(gpib, kind, ctx);
    if (gpib.m_nEmulation) return E_FAIL;
    try {
        return SaveSettings(gpib, kind, ctx);
    } catch (const std::exception&) {
        Message(gpib, ctx, "SaveConfig", kind.errorTitle, kErrorBox);
        return S_OK;
    }
}
