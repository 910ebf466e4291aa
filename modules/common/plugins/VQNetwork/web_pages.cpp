// The pages of the web server: the status line, the start page filled from
// the instrument's configuration, the style sheet, text files for download
// and pictures of the web folder, among them the active graph area drawn on
// request. Files are looked up below the web folder only: in the user's
// data folder first, then in the program folder.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

#include "modules/common/plugins/VQNetwork/network.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace fs = std::filesystem;

namespace {

// Answers one web request at a time by building a complete HTTP response text and, for pictures, a
// buffer of bytes to go out after it. ProcessRequest picks the branch from the requested path and
// leaves its results in the "Response" and "FileBufferLength" nodes and in m_FileBuffer, which
// CVQHTTP::Answer reads back while it holds the request lock. The caller must clear these
// beforehand and must have passed the path through ConfinedWebPath and IsPublicPath. Files are
// reached through WebFile, and the start page gets its values from the configuration and the
// current variables through FillStatusPage and MotorText.
const char kPageHeader[] =
    "HTTP/1.1 200 OK\nServer: Kestrola 6\nConnection: close\n"
    "Cache-Control:public, max-age=31536000\nContent-Type: text/html\n\n";

std::string NodeText(const CVQVar& node) {
    return node.GetString().c_str();
}

// Without a root the buffer stays all zero, so the result is an empty path, which WebFolders
// skips.
fs::path ProgramFolder(CVQStatus* ctx) {
    char16_t folder[1024] = {};
    if (IVQRoot* root = NetworkRoot())
        root->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    return kestrola::os::utf16ToUtf8(folder);
}

// The web folders, the user's own first.
std::vector<fs::path> WebFolders(CVQStatus* ctx) {
    std::vector<fs::path> folders;
    for (const fs::path& base : {kestrola::os::userDataFolder(), ProgramFolder(ctx)}) {
        if (base.empty()) continue;
        const fs::path web = kestrola::os::findCaseInsensitive(base, u"webaccess");
        // The overload with an error code reports an unreadable folder as "not a directory"
        // instead of throwing.
        std::error_code error;
        if (!web.empty() && fs::is_directory(web, error)) folders.push_back(web);
    }
    return folders;
}

// Compares whole path components after links and ".." are resolved, so "/a/web2/x" does not count
// as inside "/a/web", as it would with a plain text prefix. Both paths must exist, because
// canonical fails otherwise and the answer is then false.
bool Inside(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error) return false;
    const fs::path base = fs::canonical(folder, error);
    if (error) return false;
    auto f = real.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f)
        if (f == real.end() || *f != *b) return false;
    return true;
}

// A file below the web folder by its relative path ('/' separators), found
// without regard to letter case; a link that points outside is not followed.
std::optional<fs::path> WebFile(CVQStatus* ctx, const std::string& relative) {
    const std::u16string wide = kestrola::os::utf8ToUtf16(relative);
    for (const fs::path& folder : WebFolders(ctx)) {
        // The first folder with a usable file wins, so a user's own "style.css" hides the one of
        // the program. A candidate that fails a test does not end the search; the next folder is
        // still tried.
        const fs::path file = kestrola::os::findCaseInsensitive(folder, wide);
        std::error_code error;
        if (!file.empty() && fs::is_regular_file(file, error) && Inside(file, folder)) return file;
    }
    return std::nullopt;
}

// Gives an empty text for a missing or unreadable file as well as for an empty one; callers cannot
// tell these apart. The text ends at its first zero byte, where the c_str() calls that pass it on
// would stop anyway.
std::string ReadTextFile(const std::optional<fs::path>& file) {
    std::string bytes;
    if (!file || !kestrola::os::readWholeFile(*file, bytes).ok()) return {};
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    return bytes;
}

// On failure the buffer keeps what it held, so only the returned size tells whether its bytes
// belong to this file.
size_t ReadBinaryFile(const std::optional<fs::path>& file, std::vector<char>& buffer) {
    std::string bytes;
    if (!file || !kestrola::os::readWholeFile(*file, bytes).ok()) return 0;
    buffer.assign(bytes.begin(), bytes.end());
    return buffer.size();
}

std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ComputerName() {
    char name[256] = {};
    // One byte is held back because gethostname need not end a name it had to cut with a zero; the
    // zeroed array then still ends the text.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    std::string text = name;
    if (text.size() > 15) text.resize(15);
    return text;
}

std::string Number(double value) {
    char text[64];
    // "%g" keeps six significant digits and drops trailing zeros: 532.0 becomes "532" and 1234567
    // becomes "1.23457e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The data manager writes the active graph area's picture into target
// ("GetMF"); false when there is no active area or nothing was written.
bool WriteAreaPicture(CVQStatus* ctx, const fs::path& target) {
    IVQRoot* root = NetworkRoot();
    if (!root || !ctx || !ctx->m_pCurrVars) return false;
    const CVQVar current = *ctx->m_pCurrVars;
    // Without a stored "ActArea" the index is -1, and the Exists test below turns a missing area
    // into a plain false.
    const CVQVar area = current["Areas"][current["ActArea"].Get(-1)];
    if (!area.Exists()) return false;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) return false;
    // An older picture left in place would pass for a new one written.
    fs::remove(target, error);
    // Both names are handed over by pointer, so these strings have to live until CallModule has
    // returned.
    std::u16string name = kestrola::os::utf8ToUtf16(target.filename().string());
    std::u16string folder = kestrola::os::utf8ToUtf16(target.parent_path().string());
    CVQParList params("AreaID", CVQPar(area.GetID()), "Name",
                      CVQPar::ByPointer(VQ_WTEXT, name.data()), "Folder",
                      CVQPar::ByPointer(VQ_WTEXT, folder.data()));
    const int32_t status = root->CallModule("VQApplicator", "GetMF", &params, ctx, 0);
    // A success code alone is not enough: the file must be there too. As the old picture was
    // removed above, its presence points to a new one.
    return SUCCEEDED(status) && fs::is_regular_file(target, error);
}

}  // namespace

// Decodes the percent escapes once and then judges the decoded text, so "/%2e%2e/x" becomes
// "/../x" and is refused for its ".." part. The order matters: tests on the raw path would miss
// such escapes. On success the decoded path, still with its leading slash, goes to the caller, who
// should look up that one; on failure the output is left untouched.
bool ConfinedWebPath(const std::string& path, std::string* decoded) {
    std::string text;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            text += path[i];
            continue;
        }
        // An escape needs two hex digits after the sign: "/a%4" has the sign at 2 and a length of
        // 4, so 2 + 2 >= 4 refuses it. Testing the digits first also keeps std::stoi from
        // throwing.
        if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
            return false;
        text += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    if (text.empty() || text[0] != '/' || text.compare(0, 2, "//") == 0) return false;
    // The explicit length of 3 makes the zero byte part of the set; without it the string would
    // end before that byte.
    if (text.find_first_of(std::string("\\:\0", 3)) != std::string::npos) return false;
    // A line break would let the path write header lines of its own answer.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"') return false;
    std::vector<std::string> parts;
    SplitText(text.substr(1), "/", parts);
    for (const std::string& part : parts)
        if (part == "." || part == "..") return false;
    if (decoded) *decoded = text;
    return true;
}

// Answer skips the access token for the paths named here. The text from "$" on is cut just as in
// ProcessRequest, so both judge the same path: "/Style.css$12" is public, while
// "/getparam?status&x" is not, because the whole text must match.
bool IsPublicPath(const std::string& path) {
    std::string cut = path;
    const size_t dollar = cut.find('$');
    if (dollar != std::string::npos && dollar >= 1) cut.resize(dollar);
    const std::string lower = LowerAscii(cut);
    return lower == "/getparam?status" || lower == "/style.css";
}

std::string MotorText(CVQStatus* ctx, const char* motor) {
    IVQRoot* root = NetworkRoot();
    if (!ctx || !ctx->m_pConfigVars || !root) return {};
    const CVQVar config = *ctx->m_pConfigVars;
    // The selector picks a row of "MotorPos", whose first element is the index of the motor's
    // record in use.
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t entry = config["Common"]["MotorPos"][selector][0];
    const CVQVar record = config["Hardware"]["Motors"][motor][entry];
    std::string text;
    double value = 0;
    // A record without "Mode" counts as absent, just like one with the lowest mode bit set.
    if (!record["Mode"].Exists() || (static_cast<int32_t>(record["Mode"]) & 1)) {
        text = "motor not present";
    } else {
        // An entry is skipped when either mask has its bit: 0x1 in the record and 0x4 in "Side"
        // give 0x5, entries 0 and 2.
        const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(record["Skip"])) |
                              static_cast<uint32_t>(static_cast<int32_t>(
                                  config["Common"]["MotorPos"][motor]["Side"]["Skip"]));
        int32_t count = record["Values"].GetSize();
        for (int32_t i = 0; i < std::min(count, 32); ++i)
            if (skip & (1u << i)) --count;
        if (count <= 0) {
            value = root->MoveMotor(motor, ctx, VQMF_VALUE, nullptr, nullptr);
            text = Number(value);
        } else {
            // Here the motor is asked for an entry index instead of a position, and the index
            // selects the name to show.
            value = root->MoveMotor(motor, ctx, VQMF_ENTRY_INDEX, nullptr, nullptr);
            text = NodeText(record["Names"][static_cast<int32_t>(value)]);
        }
    }
    if (LowerAscii(motor) == "spectro" && ctx->m_pCurrVars) {
        const CVQVar current = *ctx->m_pCurrVars;
        const int32_t unit = current["Info"]["IndexUnit"];
        const std::string unitName = NodeText(current["Info"]["NameUnits"][unit]);
        // The position is taken as nanometres and shown in the unit selected by "IndexUnit", with
        // that unit's name behind it.
        const double converted =
            root->ConvertUnits(value, "nm", unitName.c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
        text = Number(converted) + " " + unitName;
    }
    return text;
}

// Without a context, its variables or a root the template comes back unfilled, with its bracketed
// fields still in it.
std::string FillStatusPage(CVQStatus* ctx, const std::string& pageTemplate) {
    IVQRoot* root = NetworkRoot();
    if (!ctx || !ctx->m_pConfigVars || !ctx->m_pCurrVars || !root) return pageTemplate;
    const CVQVar config = *ctx->m_pConfigVars;
    const CVQVar current = *ctx->m_pCurrVars;
    std::string version = NodeText(config["OutLook"]["Version"]);
    // A stored "<Version %16.0>" first becomes "<Version Kestrola 6.0>" and, after the removals,
    // "Kestrola 6.0".
    version = ReplaceAll(version, "%1", "Kestrola ");
    for (const char* gone : {"Version ", "<", ">"}) version = ReplaceAll(version, gone, "");
    // A damaged stored value names no device rather than an undefined one.
    const int32_t place =
        VQClampToInt32(root->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr));
    const int32_t selector = config["Hardware"]["Selectors"]["Instrument"].Get(-1);
    const int32_t entry = config["Common"]["MotorPos"][selector][0];
    const int32_t named = static_cast<int32_t>(
        root->MoveMotor("Instrument", ctx, VQMF_ENTRY_INDEX, nullptr, nullptr));
    const std::pair<const char*, std::string> fields[] = {
        {"[INSTITUTION NAME]", NodeText(config["Hardware"]["Devices"][place]["Place"])},
        {"[SYSTEM TYPE]",
         NodeText(config["Hardware"]["Motors"]["Instrument"][entry]["Names"][named])},
        {"[KR VERSION]", version},
        {"[SYSTEM STATUS]", NodeText(current["Info"]["Pane"][0])},
        {"[COMPUTER NAME]", ComputerName()},
        {"[SLIT]", MotorText(ctx, "Slit")},
        {"[HOLE]", MotorText(ctx, "Hole")},
        {"[LASER]", MotorText(ctx, "Laser")},
        {"[SPECTRO]", MotorText(ctx, "Spectro")},
    };
    std::string page = pageTemplate;
    for (const auto& [field, text] : fields) page = ReplaceAll(page, field, text);
    return page;
}

// Must run under the request lock: the nodes, the file buffer and the picture file in "temp" are
// shared by the connection threads. A path that no branch takes leaves "Response" empty, which
// Answer turns into a 404.
void ProcessRequest(CVQStatus* ctx, CVQHTTP* http) {
    const CVQVar params = ParamsNode(ctx);
    const std::string header = ReadTextFile(WebFile(ctx, "header.k6w"));
    std::string path = NodeText(params["Request"]["GET"]);
    const size_t dollar = path.find('$');
    if (dollar != std::string::npos && dollar >= 1) path.resize(dollar);
    std::string lower = LowerAscii(path);

    if (lower.compare(0, 10, "/getparam?") == 0) {
        // Any other parameter returns with an empty response.
        if (lower.substr(10) == "status")
            params["Response"] =
                (kPageHeader + NodeText((*ctx->m_pCurrVars)["Info"]["Pane"][0])).c_str();
        return;
    }
    if (path == "/") {
        const std::string page = FillStatusPage(ctx, ReadTextFile(WebFile(ctx, "status.k6w")));
        // kPageHeader already ends with the empty line that closes the HTTP head, so the text of
        // "header.k6w" is the start of the page body.
        params["Response"] = (kPageHeader + header + page).c_str();
    }
    if (lower == "/style.css") {
        // A browser needs a status line to take the sheet: it goes out with one.
        params["Response"] = ("HTTP/1.1 200 OK\nServer: Kestrola 6\nConnection: close\n"
                              "Content-Type: text/css\n\n" +
                              ReadTextFile(WebFile(ctx, "style.css")))
                                 .c_str();
    }
    // Filled with the decoded path, while the extension is tested on the path as sent.
    // "/my%20data.txt" gives "/my data.txt", which is looked up as "my data.txt". ConfinedWebPath
    // refuses quotation marks and line breaks, so the file name cannot end its quoted header value
    // early.
    std::string relative;
    if ((EndsWithNoCase(path, ".txt") || EndsWithNoCase(path, ".csv")) &&
        ConfinedWebPath(path, &relative)) {
        params["Response"] =
            ("HTTP/1.1 200 OK\nServer: Kestrola 6\nConnection: close\n"
             "Content-Type: application/force-download; name=\"" +
             LastComponent(relative) + "\"\n\n" + ReadTextFile(WebFile(ctx, relative.substr(1))))
                .c_str();
    }
    if (lower == "/act_data.jpg" || lower == "/act_data.wmf" || lower == "/act_data.png") {
        // The pictures are bitmaps: a metafile request gets a PNG.
        const char* name = lower == "/act_data.jpg" ? "act_data.jpg" : "act_data.png";
        // This lies in the user's web folder, which WebFile searches first, so the branch below
        // finds the picture just written.
        const fs::path target = kestrola::os::userDataFolder() / "webaccess" / "temp" / name;
        if (!WriteAreaPicture(ctx, target)) {
            // An empty "200" would pass for a picture: say it could not be made.
            params["Response"] = "HTTP/1.1 503 Service Unavailable\nServer: Kestrola 6\n"
                                 "Connection: close\nContent-Type: text/plain\n\n"
                                 "The picture of the active area could not be made.\n";
            return;
        }
        // The request continues as one for the written file and is sent by the general picture
        // branch: "/act_data.wmf" becomes "/temp/act_data.png" and goes out as "image/x-png".
        path = std::string("/temp/") + name;
        lower = path;
    }
    if ((EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".png") ||
         EndsWithNoCase(path, ".wmf") || EndsWithNoCase(path, ".gif")) &&
        ConfinedWebPath(path, &relative)) {
        const std::optional<fs::path> file = WebFile(ctx, relative.substr(1));
        // The bytes sent after the answer are counted in "FileBufferLength",
        // a 32-bit word: a picture past it would go out cut, so it is refused
        // before anything is read.
        std::error_code error;
        const uintmax_t bytes = file ? fs::file_size(*file, error) : 0;
        // The error is tested before the size counts, because a failed file_size returns the
        // largest uintmax_t, which would look like a picture that is too large. The limit is
        // 2147483647 bytes.
        if (file && !error && bytes > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max())) {
            params["Response"] = "HTTP/1.1 500 Internal Server Error\nServer: Kestrola 6\n"
                                 "Connection: close\nContent-Type: text/plain\n\n"
                                 "The picture is too large to be sent.\n";
            params["FileBufferLength"] = 0;
            return;
        }
        params["Response"] = ("HTTP/1.1 200 OK\nServer: Kestrola 6\nConnection: close\n"
                              "Content-Type: image/x-" +
                              LowerAscii(path.substr(path.size() - 3)) + "; name=\"" +
                              LastComponent(relative) + "\"\n\n")
                                 .c_str();
        // The bytes stay out of "Response", which is read as text and would end at the first zero
        // byte. Answer sends them after the head, and only when the length is above zero and no
        // more than the buffer holds.
        const size_t size = ReadBinaryFile(file, http->m_FileBuffer);
        params["FileBufferLength"] = static_cast<int32_t>(size);
    }
}
