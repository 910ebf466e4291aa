// Send: web requests through the web module, and text exchange with a
// serial or GPIB instrument kept in the control's state (shared by the
// instances joined to it, one exchange at a time).

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

constexpr size_t kReplyBuffer = 1024;

// The value of the decimal digits at the start of text, held to the 32-bit
// range; 0 when it does not begin with one.
int32_t LeadingDigits(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(value);
}

// An integer text (sign and leading blanks as strtoll takes them), held to
// the 32-bit range; 0 when it does not begin with one.
int32_t IntegerValue(const char* text) {
    return static_cast<int32_t>(std::clamp<long long>(std::strtoll(text, nullptr, 10), INT32_MIN,
                                                      INT32_MAX));
}

std::vector<std::string> Fields(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

int32_t NumberFrom(const std::string& text, size_t from) {
    return from < text.size() ? IntegerValue(text.c_str() + from) : 0;
}

}  // namespace

// "http://host:8080/data/file.txt" -> host, port 8080, "/data/file.txt".
CVQWebAddress ParseWebAddress(std::string text) {
    if (text.size() >= 7 && SameName(text.substr(0, 7), "http://")) text.erase(0, 7);
    CVQWebAddress a;
    const size_t slash = text.find('/');
    if (slash != std::string::npos && slash >= 1) {
        a.host = text.substr(0, slash);
        a.path = text.substr(slash);
    } else {
        a.host = text;
    }
    const size_t colon = a.host.find(':');
    if (colon != std::string::npos && colon >= 1) {
        a.port = LeadingDigits(a.host.substr(colon + 1));
        a.host.erase(colon);
    }
    return a;
}

HRESULT CVQAutomationCtrl::Send(BSTR To, BSTR Command, VARIANT Param, int32_t Mode, VARIANT* Status,
                                VARIANT* result) {
    VariantInit(result);
    if (!EnsureRoot()) return S_OK;
    const std::string to = Narrow(To);
    const std::string command = Narrow(Command);
    IVQRoot* root = Root();
    CVQStatus* status = CVQAutomationCtrl::Status();

    const bool download = SameName(to, "HTTP_DOWNLOAD"), post = SameName(to, "HTTP_POST"),
               get = SameName(to, "HTTP_GET");
    if (download || post || get) {
        CVQWebAddress address = ParseWebAddress(command);
        std::string param;
        StringOf(Param, &param);
        int32_t hr = 0;
        if (download) {
            CVQParList params("HostName", CVQPar(static_cast<void*>(address.host.data())), "URL",
                              CVQPar(static_cast<void*>(address.path.data())), "Port",
                              CVQPar(address.port), "FilePath",
                              CVQPar(static_cast<void*>(param.data())));
            hr = root->CallModule("VQNetwork", "DownloadFile", &params, status, 0);
        } else if (post) {
            const size_t hash = param.find('#');
            std::string fields = param.substr(0, hash);
            std::string files = hash == std::string::npos ? std::string() : param.substr(hash + 1);
            CVQParList params("HostName", CVQPar(static_cast<void*>(address.host.data())), "URL",
                              CVQPar(static_cast<void*>(address.path.data())), "Port",
                              CVQPar(address.port), "Fields",
                              CVQPar(static_cast<void*>(fields.data())), "Files",
                              CVQPar(static_cast<void*>(files.data())));
            hr = root->CallModule("VQNetwork", "PostRequest", &params, status, 0);
        } else {
            CVQParList params("HostName", CVQPar(static_cast<void*>(address.host.data())), "URL",
                              CVQPar(static_cast<void*>(address.path.data())), "Port",
                              CVQPar(address.port));
            hr = root->CallModule("VQNetwork", "GetRequest", &params, status, 0);
        }
        if (Status) SetLong(*Status, hr);
        SetText(*result,
                Configuration()["Setup"]["VQNetwork"]["ClientResponse"].GetString().c_str());
        return S_OK;
    }

    if (SameName(to, "RS232")) {
        CVQControlState& state = SharedState();
        std::lock_guard guard(state.portLock);
        CVQRS232& serial = state.serial;
        if (Mode == 0) {
            const auto parts = Fields(command, ';');
            // Held one above the 32-bit floor: the port index is one less.
            const int32_t port = std::max(NumberFrom(parts[0], 3), INT32_MIN + 1);
            const std::string settings = parts.size() > 1 ? parts[1] : std::string();
            const int32_t timeout = parts.size() > 2 ? IntegerValue(parts[2].c_str()) : 0;
            serial.Close();
            SetLong(*result, serial.Open(port - 1, settings, timeout) == 0 ? 0 : -1);
        } else if (Mode == 1) {
            // A port that cannot be opened wrote nothing: that is a failure.
            if (!serial.EnsureOpen())
                SetLong(*result, -1);
            else
                SetLong(*result, serial.Write(command));
        } else if (Mode == 2) {
            if (!serial.EnsureOpen()) {
                SetLong(*result, -1);
                return S_OK;
            }
            // Counts beyond the reply buffer are cut to its size.
            const int32_t count =
                std::min<int32_t>(IntegerValue(command.c_str()), static_cast<int32_t>(kReplyBuffer));
            std::vector<char> reply(kReplyBuffer + 1, 0);
            const int32_t read = serial.Read(reply.data(), count);
            if (read == E_FAIL)
                SetLong(*result, -1);
            else
                SetText(*result, reply.data());
        }
        return S_OK;
    }

    if (SameName(to, "GPIB")) {
        CVQControlState& state = SharedState();
        std::lock_guard guard(state.portLock);
        CVQGPIB& gpib = state.gpib;
        if (Mode == 0) {
            const auto parts = Fields(command, ';');
            gpib.Open(NumberFrom(parts[0], 4), parts.size() > 1 ? NumberFrom(parts[1], 3) : 0);
        } else if (Mode == 1) {
            gpib.Write(command);
        } else if (Mode == 2) {
            const int32_t count =
                std::min<int32_t>(IntegerValue(command.c_str()), static_cast<int32_t>(kReplyBuffer));
            SetText(*result, gpib.Read(count));
        }
        return S_OK;
    }
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
