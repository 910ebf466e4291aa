// Command lines to the AFM link, sent over loopback to the loaded module as
// the AFM's controller sends them: every line of the input (at most 64) is
// one request, and each gets exactly one reply line before the next is sent;
// after the input the link still answers. Measurements and fast maps, which
// wait for the instrument, are left out: a line that would start one is sent
// as an unknown command instead. The link keeps its point set and maps from
// one input to the next, as it does from one connection to the next.

#include <strings.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/core/root.h"
#include "fuzz/module_world_input.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/testing/free_port.h"
#include "sdk/vq_par.h"

namespace {

using kestrola::fuzzing::Require;

constexpr size_t kMaxLines = 64;
constexpr int kReplyWaitMs = 30000;

int& LinkPort() {
    static int port = 0;
    return port;
}

// Before the world ends: the server thread ends with "PreClose".
void StopLink() {
    CVQParList none;
    kestrola::fuzzing::Root().CallModule("VQVEVIrezuv", "PreClose", &none, kestrola::fuzzing::Gui(),
                                         0);
    kestrola::fuzzing::EndWorkers();
}

int StartLink() {
    // Below the ephemeral range: no other process's connection takes it meanwhile.
    const int port = kestrola::testing::FreeLoopbackPort();
    Require(port != 0, "a loopback port is free");
    LinkPort() = port;
    CVQStatus* gui = kestrola::fuzzing::Gui();
    (*gui->m_pConfigVars)["Hardware"]["Devices"]["VQVEVIrezuv"]["Port"] = port;
    kestrola::fuzzing::Root().CallModule("VQVEVIrezuv", nullptr, nullptr, gui, 0);
    std::atexit(StopLink);
    return port;
}

class Client {
public:
    // The link takes the next client once it has seen the last one leave.
    explicit Client(int port) {
        for (int i = 0; i < 2000; ++i) {
            if (m_socket.connect("127.0.0.1", static_cast<uint16_t>(port), {.timeoutMs = 5000}) ==
                    0 &&
                Line() == "* OK VEVIrezuv 0.6.3")
                return;
            m_socket.close();
            m_buffer.clear();
            m_closed = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Require(false, "the link greets a client");
    }
    void Send(const std::string& line) { m_socket.sendAll(line.data(), line.size(), kReplyWaitMs); }
    // The next reply line; "<closed>" when the link closed, "<none>" when
    // nothing came in time.
    std::string Line() {
        while (true) {
            const size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            char chunk[65536];
            size_t got = 0;
            const int error = m_socket.receive(chunk, sizeof chunk, &got, kReplyWaitMs);
            if (error != 0 || got == 0) {
                m_closed = error == 0;
                return m_closed ? "<closed>" : "<none>";
            }
            m_buffer.append(chunk, got);
        }
    }
    bool Pending() const { return !m_buffer.empty(); }

private:
    kestrola::os::TcpSocket m_socket;
    std::string m_buffer;
    bool m_closed = false;
};

// The command word of a request line (after its ID), as the link splits it.
std::string CommandWord(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string rest = space == std::string::npos ? line : line.substr(space + 1);
    return rest.substr(0, rest.find(' '));
}

bool WaitsForTheInstrument(const std::string& command) {
    for (const char* name : {"StartRamanMeasurement", "GetSingleSpectrum", "EnableSpectralResponse",
                             "PrepareKESTO", "StartKESTOLine"})
        if (::strcasecmp(command.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int port = StartLink();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= input.size() && lines.size() < kMaxLines;) {
        const size_t end = std::min(input.find('\n', start), input.size());
        std::string line = input.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        // A reply line ends at CR LF: a CR inside a request could end an echo early.
        for (char& c : line)
            if (c == '\r') c = ' ';
        lines.push_back(line);
        start = end + 1;
    }
    {
        Client client(port);
        bool listReceiving = false, loggedOut = false;
        for (std::string& line : lines) {
            const std::string command = CommandWord(line);
            if (!listReceiving && WaitsForTheInstrument(command)) line = "0 Measure";
            client.Send(line + "\r\n");
            const std::string reply = client.Line();
            Require(reply != "<none>", "every request line is answered");
            Require(reply != "<closed>", "the link keeps the connection");
            Require(!client.Pending(), "one reply line per request");
            if (!listReceiving && ::strcasecmp(command.c_str(), "LogOut") == 0) {
                loggedOut = true;  // the link closes the connection
                break;
            }
            // A point list takes the next lines as its points until its last.
            if (!listReceiving && reply.rfind("OK Ready to receive ", 0) == 0)
                listReceiving = true;
            else if (listReceiving && reply.rfind("OK Point ", 0) != 0)
                listReceiving = false;
        }
        if (!listReceiving && !loggedOut) {
            client.Send("1 SetOption ShutterOpen\r\n");
            Require(client.Line() == "1 OK", "the link still answers after the input");
        }
    }
    // The maps of one input's point sets do not pile up.
    const CVQVar datas = kestrola::fuzzing::Data()["Datas"];
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < datas.GetSize(); ++i) ids.push_back(datas[i].GetID());
    for (const int32_t id : ids) kestrola::fuzzing::CloseData(id);
    return 0;
}
