// The piezo controller's link: the search for the port's line setting, one
// exchange of a command line and a reply line, the debug log, and the
// initialisation that brings the controller online with servo on and the
// axes centred. Every wait of the controller is bounded.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "pi_stage.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "sdk/vq_clock.h"

namespace {

constexpr const char* kModes[] = {"115200,n,8,1,p", "57600,n,8,1,p", "9600,n,8,1", "115200,n,8,1",
                                  "19200,n,8,1"};
constexpr int32_t kReplyLimit = 79;
constexpr int64_t kCharacterDeadlineMs = 1000;

void Log(const std::string& line) {
    const std::filesystem::path file = kestrola::os::userDataFolder() / "Debug" / "pi.txt";
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (out) out << line;
}

void Report(CVQStatus* ctx, const char* message) {
    PiModule().Root()->ReportError("PI", 1, message, 0, 0, ctx, 0);
}

std::string Fmt(const char* format, int a, int b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

bool PiNumber(const std::string& reply, double* value) {
    const size_t eq = reply.find('=');
    const char* text = reply.c_str() + (eq == std::string::npos ? 0 : eq + 1);
    return std::sscanf(text, "%lf", value) == 1;
}

int32_t PiFlags(const std::string& reply) {
    const size_t eq = reply.find('=');
    const long long word = std::strtoll(reply.c_str() + (eq == std::string::npos ? 0 : eq + 1), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(word, INT32_MIN, INT32_MAX));
}

void CVQStage::Pause(int64_t ms) const {
    VQPause(PiModule().Root(), ms);
}

int32_t CVQStage::OpenPort(const char* mode, int32_t portNumber) {
    line.SetRoot(PiModule().Root());
    if (portNumber > 0 &&
        line.OpenNamed("COM" + std::to_string(portNumber), mode, 700) == CVQRS232::kOpened) {
        port = PiPort::open;
        return S_OK;
    }
    line.Close();
    port = PiPort::failed;
    return E_FAIL;
}

// The first reading starts the stopwatch at 0; each later one gives the
// whole milliseconds since the previous and moves the reference on by
// exactly those, so no time is lost between entries.
int32_t CVQStage::LogMs() {
    const auto now = VQProcessClock(PiModule().Root()).now();
    if (!logClockStarted) {
        logClockStarted = true;
        logReference = now;
        return 0;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - logReference);
    logReference += ms;
    return static_cast<int32_t>(std::min<int64_t>(ms.count(), INT32_MAX));
}

int32_t CVQStage::SendCommand(const char* command, std::string* reply) {
    if (port != PiPort::open) return E_FAIL;
    if (command) {
        if (debug && !errorQuery) Log(std::to_string(LogMs()) + "\t" + command);
        line.Purge();
        const std::string text = std::string(command) + "\n";
        if (line.Write(text) != S_OK) {
            // The link writes all or reports a failure: none counted as written.
            if (debug) Log(Fmt("\t%i\t!W error 0/%i\n", LogMs(), static_cast<int>(text.size())));
            return E_FAIL;
        }
    }
    if (!reply) {
        if (debug) {
            if (!errorQuery && type != kPiE714) {
                errorQuery = true;
                std::string code;
                SendCommand("ERR?", &code);
                errorQuery = false;
            }
            Log("\n");
        }
        return S_OK;
    }
    reply->clear();
    uint8_t byte = 0;
    while (reply->size() < kReplyLimit && ReadReplyByte(byte) && byte != '\n' && byte != '\r' && byte != 0)
        reply->push_back(static_cast<char>(byte));
    if (debug) {
        if (errorQuery && reply->rfind('0', 0) != 0) Log("\tERROR " + *reply + "\n");
        else if (!errorQuery) Log(": " + *reply + "\t" + std::to_string(LogMs()) + "\n");
        if (!errorQuery && type != kPiE714) {
            errorQuery = true;
            std::string code;
            SendCommand("ERR?", &code);
            errorQuery = false;
        }
    }
    return reply->empty() ? E_FAIL : S_OK;
}

// One character of a reply: single-byte reads (each waiting up to the
// port's 700 ms) are repeated until a byte comes or 1000 ms have passed
// since the character was first waited for.
bool CVQStage::ReadReplyByte(uint8_t& byte) {
    if (!line.IsOpen()) return false;
    kestrola::os::Clock& clock = VQProcessClock(PiModule().Root());
    const auto deadline = clock.now() + std::chrono::milliseconds(kCharacterDeadlineMs);
    do {
        if (line.ReadByte(byte)) return true;
    } while (clock.now() < deadline);
    return false;
}

std::string CVQStage::Ask(const std::string& command) {
    std::string reply;
    SendCommand(command.c_str(), &reply);
    return reply;
}

bool CVQStage::FindPort(CVQStatus* ctx) {
    const CVQVar device = PiDevice(ctx);
    int switches = 0;
    // The number is worked out in 64 bits: a stored index at the top of the
    // range names no port and does not overflow.
    const int64_t number = int64_t{static_cast<int32_t>(device["Port"])} + 1;
    const int32_t portNumber = number > INT32_MAX ? 0 : static_cast<int32_t>(number);
    for (int a = 0; a < 5; ++a) {
        if (OpenPort(kModes[a], portNumber) != S_OK) {
            Report(ctx, "Can not open communication");
            return false;
        }
        if (type == kPiE714) {
            std::string reply;
            if (SendCommand("GI", &reply) == S_OK || SendCommand("GI", &reply) == S_OK) {
                SendCommand(nullptr, &reply);
                if (a < 2 || switches > 1) return true;
                // Found at a slow line: switch the controller up and search again.
                Send(switches == 0 ? "BR115200" : "BR57600");
                line.Close();
                port = PiPort::failed;
                a = switches == 0 ? -1 : 0;
                ++switches;
                continue;
            }
        } else if (!Ask("ERR?").empty()) {
            return true;
        }
        line.Close();
        port = PiPort::failed;
    }
    Report(ctx, "Controller does not respond");
    return false;
}

// Polls `command` until bit `bit` of its value clears, a reply is empty or
// `tries` polls passed; false when the bit stayed set.
bool CVQStage::WaitLimited(const std::string& command, int32_t bit, int tries) {
    for (int i = 0; i < tries; ++i) {
        const std::string reply = Ask(command);
        if (reply.empty() || !(PiFlags(reply) & bit)) return true;
        Pause(10);
    }
    return false;
}

void CVQStage::Initialise(CVQStatus* ctx) {
    if (port != PiPort::closed) return;
    const CVQVar device = PiDevice(ctx);
    type = device["Type"];
    if (!FindPort(ctx)) return;
    invert = device["Inv"];
    axisCount = static_cast<int32_t>(device["Axes"]) & 3;
    const char* ranges[3] = {"RangeX", "RangeY", "RangeZ"};
    for (int i = 0; i < 3; ++i) half[i] = device[ranges[i]].Get(0.0) * 0.5;
    const bool skip = static_cast<int32_t>(device["Mode"]) & 2;
    auto setLetters = [this](char first) {
        letters[0] = first;
        letters[1] = static_cast<char>(first + 1);
        letters[2] = static_cast<char>(first + (axisCount & 2));
    };
    if (type == kPiE714) {
        setLetters('1');
        Send("0RT");
        if (!skip) {
            bool zero = false;
            for (int i = 1; i <= axisCount && !zero; ++i) zero = Ask(Fmt("%iDP0,4DR", i)).rfind('0', 0) == 0;
            if (zero) {
                for (int i = 1; i <= axisCount; ++i) Send(Fmt("%iDP0,4DW1", i));
                Send("0AZ");
                if (!WaitLimited("1GI8", 0x2000, 600))
                    PiModule().Root()->ReportError("PI", 2, "Auto zero does not end", 0, 0, ctx, 0);
            }
        }
        for (int i = 0; i < 3; ++i) Send(std::string(1, letters[i]) + "SL1");
    } else {
        if (type == kPiGcs) {
            const std::string id = Ask("*IDN?");
            if (id.find("E-725") != std::string::npos) type = kPiE725;
            else if (id.find("E-517") != std::string::npos) type = kPiE517;
            if (type != kPiGcs) device["Type"] = type;
        }
        if (type == kPiE725) {
            setLetters('1');
        } else {
            setLetters('A');
            for (int i = 1; i <= axisCount; ++i) Send(Fmt("ONL %i 1", i));
            if (!skip) {
                for (int i = 0; i < 3; ++i) Send(std::string("DCO ") + letters[i] + " 1");
                for (int i = 0; i < 4; ++i) {
                    Pause(500);
                    std::string reply = Ask(std::string("DCO? ") + letters[0]);
                    const size_t eq = reply.find('=');
                    if (reply.substr(eq == std::string::npos ? 0 : eq + 1).rfind('1', 0) == 0) break;
                }
            }
        }
        for (int i = 0; i < 3; ++i) Send(std::string("SVO ") + letters[i] + " 1");
        Pause(300);
        Ask("ERR?");
        if (static_cast<int32_t>(device["AutoRange"]) & 1) {
            for (int i = 0; i < axisCount; ++i) {
                double v = 0;
                if (!PiNumber(Ask(std::string("TMX? ") + letters[i]), &v) || !(v > 3 && v < 1000))
                    continue;
                const int index = axisCount == 1 ? 2 : i;
                device[ranges[index]] = v;
                half[index] = v * 0.5;
                if (axisCount == 1) break;
            }
        }
    }
    // Centre: the last axis first, then the others again, lowest first.
    for (int i = axisCount - 1; i >= 0; --i) {
        targets[i] = 0;
        axisMask |= 1 << i;
        MoveAxis(i, ctx);
        WaitOnTarget(ctx);
    }
    for (int i = 0; i <= axisCount - 2; ++i) {
        targets[i] = 0;
        axisMask |= 1 << i;
        MoveAxis(i, ctx);
        WaitOnTarget(ctx);
    }
    ReadPositions(ctx);
}

int32_t CVQStage::Oper(void* object, int32_t, int32_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    std::lock_guard guard(stage.lock);
    stage.line.Close();
    stage.port = PiPort::closed;
    stage.Initialise(ctx);
    return 0;
}
