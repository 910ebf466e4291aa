// The HTTP client: one HTTP/1.0 request per command over its own TCP
// connection, run to its end on the caller's thread. The answer body, or a
// failure text, is left in "Setup"/VQNetwork/"ClientResponse".

#include <sys/random.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "modules/common/plugins/VQNetwork/network.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/base64.h"
#include "platform/os/win_constants.h"

namespace {

std::string NodeText(const CVQVar& node) {
    return node.GetString().c_str();
}

void SetClientResponse(CVQStatus* ctx, const std::string& text) {
    SetupNode(ctx)["ClientResponse"] = text.c_str();
}

// The version text for the User-Agent line.
std::string AgentVersion(CVQStatus* ctx, bool bare) {
    std::string version =
        ctx && ctx->m_pConfigVars ? NodeText((*ctx->m_pConfigVars)["OutLook"]["Version"]) : "";
    version = Trim(ReplaceAll(version, "Version ", ""));
    if (bare) version = ReplaceAll(ReplaceAll(version, "<%1", ""), ">", "");
    return version;
}

// The boundary of every multipart body; a body whose content holds it (a
// posted file could, and so end the body early or add fields) gets a
// boundary nobody can guess instead.
constexpr const char* kBoundary = "AaB03x";

std::string RandomBoundary() {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text = "----KestrolaBoundary";
    for (unsigned char b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// The answer's body: what follows the first empty line; empty without one.
std::string Body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string TextPart(const std::string& answer) {
    const size_t zero = answer.find('\0');
    return zero == std::string::npos ? answer : answer.substr(0, zero);
}

// The status code of the answer's status line, 0 without one. Servers word
// the reason of a 404 their own way ("File not found"), so the code decides.
int StatusCode(const std::string& answer) {
    if (answer.compare(0, 5, "HTTP/") != 0) return 0;
    const size_t space = answer.find(' ');
    if (space == std::string::npos || space + 4 > answer.size()) return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (answer[i] < '0' || answer[i] > '9') return 0;
        code = code * 10 + (answer[i] - '0');
    }
    return code;
}

// The length an answer's "Content-Length" header promises (letter case of
// the name ignored), -1 when it names none or no plain number.
int64_t DeclaredLength(const std::string& head) {
    std::vector<std::string> lines;
    SplitText(ReplaceAll(head, "\r", ""), "\n", lines);
    static const std::string kName = "content-length:";
    for (size_t i = 1; i < lines.size(); ++i) {
        if (LowerAscii(lines[i].substr(0, kName.size())) != kName) continue;
        const std::string value = Trim(lines[i].substr(kName.size()));
        if (value.empty() || value.size() > 18 ||
            value.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        return std::stoll(value);
    }
    return -1;
}

std::string ContentType(const std::string& name) {
    if (EndsWithNoCase(name, ".jpg")) return "image/jpeg";
    if (EndsWithNoCase(name, ".png")) return "image/png";
    if (EndsWithNoCase(name, ".pdf")) return "application/pdf";
    if (EndsWithNoCase(name, ".zip")) return "application/zip";
    return {};
}

// Sends the request and reads the answer, at most limit bytes; false when
// connecting, sending or receiving failed (sendFailed tells which).
bool Exchange(CVQHTTP& http, const std::string& request, size_t limit, std::string* answer,
              bool* sendFailed) {
    *sendFailed = false;
    if (http.Send(request.data(), request.size()) != 0) {
        *sendFailed = true;
        return false;
    }
    answer->assign(limit, '\0');
    size_t count = 0;
    const int32_t status = http.Receive(answer->data(), limit, &count);
    answer->resize(count);
    return status == 0;
}

// Credentials would cross the network as readable text: the user decides.
bool MaySendInClear(CVQStatus* ctx, const std::string& host) {
    IVQRoot* root = NetworkRoot();
    if (!root) return false;
    const std::string text = "The user name and password for " + host +
                             " would be sent unencrypted (plain HTTP), readable by anyone on "
                             "the network. Send them anyway?";
    return root->ShowMessage(text.c_str(), ctx, "Web access",
                             MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, 0, 0, 0, 0) == IDYES;
}

// Common start of every command; false (with "Host not found") when the
// host does not resolve.
bool Begin(CVQHTTP& http, const std::string& host, int32_t port, CVQStatus* ctx) {
    if (http.Resolve(host, ctx) != S_OK) {
        http.Disconnect();
        SetClientResponse(ctx, "Host not found");
        return false;
    }
    ParamsNode(ctx)["Port"] = port;
    return true;
}

// Sends the request, ends the connection and answers the text part's body
// as the client response; "Connection failed" (-1) when the exchange fails.
int32_t SendForText(CVQHTTP& http, const std::string& request, CVQStatus* ctx) {
    std::string answer;
    bool sendFailed = false;
    const bool ok = Exchange(http, request, kAnswerLimit, &answer, &sendFailed);
    http.Disconnect();
    if (!ok) {
        SetClientResponse(ctx, "Connection failed");
        return -1;
    }
    SetClientResponse(ctx, Body(TextPart(answer)));
    return 0;
}

}  // namespace

int32_t CVQHTTP::Resolve(const std::string& host, CVQStatus* ctx) {
    std::string text;
    if (host.empty() || kestrola::os::resolveIPv4(host, &text) != 0) return E_FAIL;
    ParamsNode(ctx)["IPAddress"] = text.c_str();
    m_pClientCtx = ctx;
    return S_OK;
}

int32_t CVQHTTP::Connect() {
    if (m_bClientConnected) return S_OK;
    WriteHttpLog("Connecting to the server");
    // The address and port of the call that resolved them.
    const CVQVar params = ParamsNode(m_pClientCtx ? m_pClientCtx : &m_KeptStatus);
    // A host that never answers the connect is given up after the receive
    // time-out rather than the system's minutes.
    kestrola::os::ConnectOptions options;
    options.timeoutMs = kClientReceiveTimeoutMs;
    int socketError = 0;
    options.socketError = &socketError;
    // A port past the 16 bits of TCP names no port (cut to 16 bits it would
    // name another service).
    const int32_t port = params["Port"];
    const std::string address = NodeText(params["IPAddress"]);
    if (port < 1 || port > 65535 ||
        m_ClientSocket.connect(address, static_cast<uint16_t>(port), options) != 0) {
        if (socketError != 0) {
            std::printf("Error at socket(): %ld\n", static_cast<long>(socketError));
            std::fflush(stdout);
            return E_FAIL;
        }
        WriteHttpLog("Failed to connect to the server");
        return E_FAIL;
    }
    m_ClientSocket.setSystemTimeouts(kClientReceiveTimeoutMs, kClientReceiveTimeoutMs);
    m_bClientConnected = 1;
    WriteHttpLog("Connection to the server OK");
    return S_OK;
}

int32_t CVQHTTP::Disconnect() {
    m_ClientSocket.close();
    m_bClientConnected = 0;
    m_pClientCtx = nullptr;
    return 0;
}

int32_t CVQHTTP::Send(const char* block, size_t length) {
    if (Connect() != S_OK) return E_FAIL;
    return m_ClientSocket.sendAll(block, length) == 0 ? 0 : E_FAIL;
}

int32_t CVQHTTP::Receive(char* buffer, size_t capacity, size_t* count) {
    *count = 0;
    if (Connect() != S_OK) return E_FAIL;
    while (*count < capacity) {
        size_t got = 0;
        if (m_ClientSocket.receive(buffer + *count, capacity - *count, &got) != 0) {
            m_bClientConnected = 0;
            return E_FAIL;
        }
        if (got == 0) return 0;
        *count += got;
    }
    return 0;
}

int32_t HttpGet(const std::string& hostText, CVQStatus* ctx, const std::string& path,
                int32_t port) {
    CVQHTTP& http = Http();
    std::string host = hostText, credentials;
    const size_t at = hostText.find('@');
    if (at != std::string::npos && at >= 1) {
        credentials = kestrola::os::encodeBase64(hostText.substr(0, at));
        host = hostText.substr(at + 1);
    }
    if (!Begin(http, host, port, ctx)) return -1;
    if (!credentials.empty() && !MaySendInClear(ctx, host)) {
        http.Disconnect();
        SetClientResponse(ctx, "Credentials not sent: the connection is not encrypted");
        return -1;
    }
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host +
                          "\r\nUser-Agent: Kestrola " + AgentVersion(ctx, true) + "\r\n";
    if (!credentials.empty()) request += "Authorization: Basic " + credentials + "\r\n";
    request += "\r\n";
    return SendForText(http, request, ctx);
}

namespace {

// One part of a multipart body: its header lines after the boundary line
// and its content.
struct Part {
    std::string head, content;
};

// The field parts of "name=value&..." in order.
void AddFieldParts(const std::string& fieldsText, std::vector<Part>& parts) {
    std::vector<std::string> pieces;
    SplitText(fieldsText, "&", pieces);
    for (const std::string& piece : pieces) {
        const size_t eq = piece.find('=');
        const std::string name = eq == std::string::npos ? "" : piece.substr(0, eq);
        parts.push_back({"content-disposition: form-data; name=\"" + name + "\"",
                         eq == std::string::npos ? piece : piece.substr(eq + 1)});
    }
}

// A file path of a caller (Windows or native form, any letter case, the
// Windows code page or UTF-8) as the file system's, through the folder map.
std::filesystem::path CallerPath(const std::string& path) {
    return kestrola::os::mapPath(std::string_view(path), kestrola::os::PathAccess::read);
}

// The file a download writes: the caller's path through the folder map; one
// in the install tree goes to the user's copy of it, as every write there
// does. A folder that does not exist elsewhere is not made.
std::filesystem::path DownloadTarget(const std::string& path) {
    const std::filesystem::path target = CallerPath(path);
    const std::filesystem::path rest = target.lexically_relative(kestrola::os::installRoot());
    const bool inInstall = !rest.empty() && *rest.begin() != "..";
    if (!inInstall) return target;
    return kestrola::os::mapPath(std::string_view(path), kestrola::os::PathAccess::write);
}

// The file parts of "name=path&..." in order; false (and no more files
// read) once the contents pass the body's limit.
bool AddFileParts(const std::string& filesText, std::vector<Part>& parts) {
    uintmax_t total = 0;
    for (const Part& part : parts) total += part.content.size();
    std::vector<std::string> pieces;
    SplitText(filesText, "&", pieces);
    for (const std::string& piece : pieces) {
        const size_t eq = piece.find('=');
        const std::string name = eq == std::string::npos ? "" : piece.substr(0, eq);
        const std::string given = eq == std::string::npos ? "" : piece.substr(eq + 1);
        const std::filesystem::path file =
            given.empty() ? std::filesystem::path() : CallerPath(given);
        // The name sent is the last component as the caller wrote it.
        const std::string fileName = given.substr(given.find_last_of("\\/") + 1);
        std::string bytes;
        std::error_code error;
        if (!file.empty()) {
            const auto size = std::filesystem::file_size(file, error);
            if (!error && (total += size) > kPostBodyLimit) return false;
            if (!error) kestrola::os::readWholeFile(file, bytes);
        }
        parts.push_back({"Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
                             fileName + "\"\r\nContent-Type: " + ContentType(fileName),
                         std::move(bytes)});
    }
    return true;
}

std::string Boundary(const std::vector<Part>& parts) {
    for (const Part& part : parts)
        if (part.head.find(kBoundary) != std::string::npos ||
            part.content.find(kBoundary) != std::string::npos)
            return RandomBoundary();
    return kBoundary;
}

// The body, or false when it would pass its limit.
bool MultipartBody(const std::vector<Part>& parts, const std::string& boundary, std::string& body) {
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\n" + part.head + "\r\n\r\n" + part.content + "\r\n";
        if (body.size() > kPostBodyLimit) return false;
    }
    body += "--" + boundary + "--\r\n";
    return body.size() <= kPostBodyLimit;
}

}  // namespace

int32_t HttpPost(const std::string& path, const std::string& fieldsText, const std::string& host,
                 int32_t port, const std::string& filesText, CVQStatus* ctx) {
    CVQHTTP& http = Http();
    if (!Begin(http, host, port, ctx)) return -1;
    std::vector<Part> parts;
    AddFieldParts(fieldsText, parts);
    std::string boundary, body;
    if (AddFileParts(filesText, parts)) boundary = Boundary(parts);
    if (boundary.empty() || !MultipartBody(parts, boundary, body)) {
        http.Disconnect();
        SetClientResponse(ctx, "Request too large");
        return -1;
    }
    const std::string request =
        "POST " + path + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: Kestrola " +
        AgentVersion(ctx, false) + "\r\nContent-type: multipart/form-data; boundary=" + boundary +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return SendForText(http, request, ctx);
}

int32_t HttpDownload(const std::string& path, const std::string& filePath, const std::string& host,
                     int32_t port, CVQStatus* ctx) {
    CVQHTTP& http = Http();
    if (!Begin(http, host, port, ctx)) return -1;
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host +
                                "\r\nUser-Agent: Kestrola " + AgentVersion(ctx, false) + "\r\n\r\n";
    std::string answer;
    bool sendFailed = false;
    // One byte past the buffer tells a file that fills it from one that does not fit.
    const bool ok = Exchange(http, request, kDownloadLimit + 1, &answer, &sendFailed);
    http.Disconnect();
    if (!ok) {
        SetClientResponse(ctx, sendFailed ? "Send error" : "Receive error");
        return sendFailed ? -2 : -3;
    }
    if (answer.size() > kDownloadLimit) {
        SetClientResponse(ctx, "File too large");
        return -3;
    }
    // The status line and headers tell a missing file; the file's own text
    // may speak of a 404 like any other.
    const size_t headEnd = answer.find("\r\n\r\n");
    const std::string head = TextPart(answer.substr(0, headEnd));
    if (head.find("404 Not Found") != std::string::npos || StatusCode(answer) == 404) {
        SetClientResponse(ctx, "File not found");
        return -4;
    }
    // An answer that ended inside its headers, or short of the length they
    // promise, is a download cut off: it must not pass for the file.
    if (headEnd == std::string::npos) {
        SetClientResponse(ctx, "Receive error");
        return -3;
    }
    const std::string body = answer.substr(headEnd + 4);
    const int64_t declared = DeclaredLength(answer.substr(0, headEnd));
    if (declared >= 0 && static_cast<uint64_t>(declared) > body.size()) {
        SetClientResponse(ctx, "Receive error");
        return -3;
    }
    // The download replaces the earlier file only once it is whole on the disk.
    kestrola::os::AtomicFileWriter file;
    if (filePath.empty() || !file.open(DownloadTarget(filePath))) {
        SetClientResponse(ctx, "Can not create file");
        return -5;
    }
    if (!file.write(body) || !file.commit()) {
        // A full disc must not pass for a finished download.
        SetClientResponse(ctx, "Can not write file");
        return -5;
    }
    SetClientResponse(ctx, std::to_string(body.size()));
    return 0;
}
