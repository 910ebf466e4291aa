// The Märzhäuser link: the ports that open at load, opening a port with the
// search for the line setting the controller answers at, the one exchange
// every command goes through, the debug log and the stopwatch.

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "modules/acquisition/shared/marz_stage.h"
#include "platform/os/folders.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_module.h"

namespace {

constexpr int32_t kReplyLimit = 79;
constexpr int32_t kLinkTimeoutMs = 500;
// Tried from first to last, but only for Tango and Venus; OpenPort asks other types nothing and
// keeps them at the first setting.
constexpr const char* kLineSettings[] = {"57600,n,8,1", "57600,n,8,2", "9600,n,8,1", "9600,n,8,2",
                                         "2400,n,8,2"};

// The number is worked out in 64 bits: a stored index at the top of the
// range names no port and does not overflow.
std::string PortName(int32_t index) {
    // Index 8 gives "COM9", index 9 gives "\\.\COM10": Windows opens ports from 10 up only with
    // the device prefix.
    const long long number = static_cast<long long>(index) + 1;
    char name[40];
    std::snprintf(name, sizeof name, number < 10 ? "COM%lld" : "\\\\.\\COM%lld", number);
    return name;
}

}  // namespace

CVQStage::CVQStage(const char* source, CVQAdjustRules rules, CVQMotionRules motion)
    : m_szSource(source), m_AdjustRules(rules), m_MotionRules(motion) {
    const std::filesystem::path debug = kestrola::os::userDataFolder() / "Debug";
    m_LogPath = (debug / "table.txt").string();
    m_TransformLogPath = (debug / "trans.txt").string();
}

CVQStage::~CVQStage() = default;

void CVQStage::Bind(IVQRoot* root, int32_t moduleKey) {
    m_pRoot = root;
    m_nKey = moduleKey;
    m_Line.SetRoot(root);
    m_AvailablePorts.clear();
    // Probes indexes 0 to 19 and lists those that open by their port number, which is one above
    // the index that PortName and OpenPort take.
    for (int32_t i = 0; i < 20; ++i) {
        CVQRS232 probe;
        if (probe.OpenNamed(PortName(i), "9600,n,8,1", 0) == CVQRS232::kOpened)
            m_AvailablePorts.push_back(i + 1);
    }
}

CVQVar CVQStage::Device(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Devices"][m_nKey];
}
CVQVar CVQStage::Motor(const CVQStatus* ctx, const char* name) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"][name][m_nKey];
}
CVQVar CVQStage::Params(const CVQStatus* ctx) const {
    return ::Params(ctx, m_nKey);
}
CVQVar CVQStage::MotorPos(const CVQStatus* ctx, const char* name) const {
    return ConfigRoot(ctx)["Common"]["MotorPos"][name][m_nKey];
}

void CVQStage::Pause(int64_t ms) const {
    VQPause(m_pRoot, ms);
}

int32_t CVQStage::OpenPort(int32_t type, int32_t portIndex) {
    ClosePort();
    for (const char* setting : kLineSettings) {
        // A port that does not open ends the search at once; only a missing or unusable answer
        // moves on to the next setting.
        if (m_Line.OpenNamed(PortName(portIndex), setting, kLinkTimeoutMs) != CVQRS232::kOpened) {
            m_Port = MarzPort::failed;
            return E_FAIL;
        }
        // Set before the question below, because SendCommand refuses every exchange while the port
        // is not marked open.
        m_Port = MarzPort::open;
        Log("%s\n", setting);
        if (type != kMarzTango && type != kMarzVenus) return S_OK;
        const std::string reply = Ask(type == kMarzTango ? "?ipreter" : "st");
        // A leading digit shows that both ends use the same line setting. A Tango that answers "2"
        // is then switched with "!ipreter 1"; one that answers "1" is left as it is.
        if (!reply.empty() && std::isdigit(static_cast<unsigned char>(reply[0]))) {
            if (type == kMarzTango && reply[0] != '1') Send("!ipreter 1");
            return S_OK;
        }
    }
    ClosePort();
    m_Port = MarzPort::failed;
    return E_FAIL;
}

void CVQStage::ClosePort() {
    m_Line.Close();
    m_Port = MarzPort::closed;
}

// With writeLength 0 the command goes out as text with a carriage return added; otherwise exactly
// that many bytes are sent. A null command only reads, a null reply skips reading. S_OK does not
// promise an answer: when no byte arrives the reply is empty, so Ask returns the same empty string
// for silence and for failure.
int32_t CVQStage::SendCommand(const char* command, std::string* reply, size_t writeLength,
                              size_t readLength) {
    if (m_Port != MarzPort::open) return E_FAIL;
    // A second caller that does not hold the lock waits for the exchange.
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot);
    const auto limit = clock.now() + std::chrono::milliseconds(kLinkTimeoutMs);
    bool expected = false;
    while (!m_bBusy.compare_exchange_strong(expected, true)) {
        // A failed exchange writes the current value, true, into `expected`. Without this reset
        // the next attempt would match a busy line and let two callers in.
        expected = false;
        if (clock.now() >= limit) return E_FAIL;
        clock.sleepFor(std::chrono::milliseconds(1));
    }
    std::string text;
    if (command && writeLength == 0) {
        text = std::string(command) + "\r";
        Log("%i\t%s", ElapsedMs(0), text.c_str());
    } else if (command) {
        text.assign(command, writeLength);
    }
    // Drops bytes left over from an earlier exchange, which would otherwise be read as the answer
    // to this command.
    m_Line.Purge();
    if (!text.empty() && m_Line.Write(text) != S_OK) {
        m_bBusy = false;
        return E_FAIL;
    }
    if (reply) {
        reply->clear();
        uint8_t byte = 0;
        if (readLength) {
            while (reply->size() < readLength && m_Line.ReadByte(byte))
                reply->push_back(static_cast<char>(byte));
        } else {
            // The size is tested first, so no byte is taken once 79 are stored. The end character
            // is consumed but not stored; after CR LF the LF stays behind until the next purge.
            while (reply->size() < kReplyLimit && m_Line.ReadByte(byte) && byte != '\n' &&
                   byte != '\r' && byte != 0)
                reply->push_back(static_cast<char>(byte));
        }
        Log(":%s /%i\n", reply->c_str(), ElapsedMs(0));
    } else {
        Log("\n");
    }
    m_bBusy = false;
    return S_OK;
}

std::string CVQStage::Ask(const std::string& command) {
    std::string reply;
    return SendCommand(command.c_str(), &reply) == S_OK ? reply : std::string();
}

int32_t CVQStage::ElapsedMs(int slot) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_bSlotsStarted) {
        m_bSlotsStarted = true;
        m_aSlot[0] = m_aSlot[1] = now;
        return 0;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_aSlot[slot]);
    // Advances by the whole milliseconds reported, not to `now`, so fractions are not lost: two
    // calls 1.6 ms apart return 1 and then 2.
    m_aSlot[slot] += ms;
    return static_cast<int32_t>(ms.count());
}

void CVQStage::AppendTo(const std::string& file, const std::string& line, bool makeFolder) {
    std::lock_guard guard(m_LogLock);
    std::error_code ignored;
    if (makeFolder)
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
    std::ofstream out(file, std::ios::app | std::ios::binary);
    if (out) out << line;  // a log that cannot be opened is skipped
}

void CVQStage::Log(const char* format, ...) {
    if (!m_bDebug) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AppendTo(m_LogPath, line);
}

// Nested calls by the owning thread only raise the depth. m_Mutex just guards the bookkeeping; the
// stage counts as locked while m_nDepth is above 0.
void CVQStageLock::lock() {
    std::unique_lock guard(m_Mutex);
    const auto self = std::this_thread::get_id();
    if (m_nDepth > 0 && m_Owner == self) {
        ++m_nDepth;
        return;
    }
    m_Free.wait(guard, [this] { return m_nDepth == 0; });
    m_Owner = self;
    m_nDepth = 1;
}

void CVQStageLock::unlock() {
    std::lock_guard guard(m_Mutex);
    if (--m_nDepth == 0) {
        m_Owner = {};
        m_Free.notify_one();
    }
}

// Gives up all nested levels at once and returns their number for Retake. After two lock() calls
// it returns 2, and Retake(2) again needs two unlocks. A thread that holds nothing gets 0, which
// Retake ignores.
int32_t CVQStageLock::ReleaseAll() {
    std::lock_guard guard(m_Mutex);
    if (m_nDepth == 0 || m_Owner != std::this_thread::get_id()) return 0;
    const int32_t depth = m_nDepth;
    m_nDepth = 0;
    m_Owner = {};
    m_Free.notify_one();
    return depth;
}

void CVQStageLock::Retake(int32_t depth) {
    if (depth <= 0) return;
    std::unique_lock guard(m_Mutex);
    m_Free.wait(guard, [this] { return m_nDepth == 0; });
    m_Owner = std::this_thread::get_id();
    m_nDepth = depth;
}

// Never waits for the owner to finish. Success by the owner adds a level, so it needs its own
// unlock.
bool CVQStageLock::try_lock() {
    std::lock_guard guard(m_Mutex);
    const auto self = std::this_thread::get_id();
    if (m_nDepth > 0 && m_Owner != self) return false;
    m_Owner = self;
    ++m_nDepth;
    return true;
}
