// The web server against curl on 127.0.0.1: what anyone may see, what needs
// the access token, paths that would leave the web folder, the live picture
// of the active area, and a silent peer that must not hold up others.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/core/general_call.h"
#include "modules/common/plugins/VQNetwork/network.h"
#include "modules/common/plugins/VQNetwork/tests/network_fixture.h"
#include "platform/os/clock.h"
#include "platform/ui/application.h"
#include "sdk/vq_picture.h"

namespace {

constexpr const char* kToken = "T0ken-for-tests-5b1c";

struct Reply {
    int code = 0;
    std::string headers;
    std::string body;
};

class WebServerTest : public NetworkTest {
protected:
    WebServerTest() {
        port = FreePort();
        const fs::path web = folder / "user" / "webaccess";
        WriteAll(web / "header.k6w", "<html><head><link rel=stylesheet href=style.css></head>\n");
        WriteAll(web / "status.k6w",
                 "<body><h1>[SYSTEM STATUS]</h1><p>[KR VERSION] on [COMPUTER NAME]</p>"
                 "<p>[SYSTEM STATUS]</p><p>[SLIT]</p></body></html>\n");
        WriteAll(web / "style.css", "body { font-family: sans-serif; }\n");
        WriteAll(web / "docs" / "Report.TXT", "line one\nline two\n");
        // Beside the web folder, never to be served.
        WriteAll(folder / "user" / "x.txt", "SECRET-OUTSIDE");
        Data()["Info"]["Pane"][0] = "Acquisition running";
        Config()["OutLook"]["Version"] = "Version <%16.2>";
        Config()["Hardware"]["Devices"][Key()]["Port"] = port;
        Setup()["AccessToken"] = kToken;
    }
    void Start() {
        const size_t seen = LogCount("Waiting for connection..");
        Load(true);
        ASSERT_TRUE(WaitForLog("Waiting for connection..", seen));
    }

    Reply Curl(const std::string& path, const std::string& options = "") {
        const fs::path head = folder / "curl.head", body = folder / "curl.body";
        fs::remove(head);
        fs::remove(body);
        const std::string code = Shell("curl -s --path-as-is --max-time 8 -o '" + body.string() +
                                       "' -D '" + head.string() + "' -w '%{http_code}' " + options +
                                       " 'http://127.0.0.1:" + std::to_string(port) + path + "'");
        return {std::atoi(code.c_str()), ReadAll(head), ReadAll(body)};
    }
    Reply WithToken(const std::string& path) {
        return Curl(path, std::string("-H 'Authorization: Bearer ") + kToken + "'");
    }

    int port = 0;
};

TEST_F(WebServerTest, StatusLineAndStyleSheetArePublicEverythingElseNeedsTheToken) {
    Start();
    for (const char* path : {"/getparam?status", "/GETPARAM?STATUS$0.1234"}) {
        const Reply status = Curl(path);
        EXPECT_EQ(status.code, 200) << path;
        EXPECT_EQ(status.body, "Acquisition running") << path;
        EXPECT_NE(status.headers.find("Content-Type: text/html"), std::string::npos);
    }
    const Reply css = Curl("/style.css");
    EXPECT_EQ(css.code, 200);
    EXPECT_NE(css.headers.find("Content-Type: text/css"), std::string::npos);
    EXPECT_EQ(css.body, "body { font-family: sans-serif; }\n");

    // The start page shows the institution and the computer: token only.
    const Reply refused = Curl("/");
    EXPECT_EQ(refused.code, 401);
    EXPECT_NE(refused.headers.find("WWW-Authenticate: Basic"), std::string::npos);
    EXPECT_EQ(refused.body.find("Acquisition"), std::string::npos);
    EXPECT_EQ(Curl("/", "-H 'Authorization: Bearer wrong-token'").code, 401);
    EXPECT_EQ(Curl("/", "-H 'Authorization: Bearer T0ken'").code, 401);  // a prefix is not enough
    EXPECT_EQ(Curl("/docs/Report.TXT").code, 401);

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string computer = host;
    if (computer.size() > 15) computer.resize(15);
    for (const Reply& page : {WithToken("/"), Curl("/", std::string("-u anyone:") + kToken)}) {
        EXPECT_EQ(page.code, 200);
        EXPECT_EQ(page.body,
                  "<html><head><link rel=stylesheet href=style.css></head>\n"
                  "<body><h1>Acquisition running</h1><p>Kestrola 6.2 on " +
                      computer +
                      "</p><p>Acquisition running</p><p>motor not present</p></body></html>\n");
    }
}

TEST_F(WebServerTest, DocumentsAreServedForDownloadWhateverTheLetterCase) {
    Start();
    for (const char* path : {"/docs/Report.TXT", "/DOCS/report.txt"}) {
        const Reply doc = WithToken(path);
        EXPECT_EQ(doc.code, 200) << path;
        EXPECT_EQ(doc.body, "line one\nline two\n") << path;
        const std::string name = fs::path(path).filename().string();
        EXPECT_NE(
            doc.headers.find("Content-Type: application/force-download; name=\"" + name + "\""),
            std::string::npos)
            << doc.headers;
    }
    EXPECT_EQ(WithToken("/favicon.ico").code, 404);
    // A file that is missing still answers with its header and no text.
    const Reply missing = WithToken("/docs/none.csv");
    EXPECT_EQ(missing.code, 200);
    EXPECT_EQ(missing.body, "");
}

TEST_F(WebServerTest, PathsThatWouldLeaveTheWebFolderAreRefused) {
    Start();
    fs::create_symlink(folder / "user" / "x.txt", folder / "user" / "webaccess" / "link.txt");
    for (const char* path :
         {"/../x.txt", "/%2e%2e/x.txt", "/%2E%2E/x.txt", "/docs/../../x.txt",
          "/docs/..%2f..%2fx.txt", "/..%5cx.txt", "//etc/hostname.txt", "/C:/x.txt", "/%zz.txt",
          "/../temp/act_data.jpg", "/a%0d%0aX-Injected:%20yes.txt", "/a%0aX-Injected:x.txt",
          "/%22quoted%22.txt"}) {
        const Reply reply = WithToken(path);
        EXPECT_EQ(reply.code, 403) << path;
        EXPECT_EQ(reply.body.find("SECRET"), std::string::npos) << path;
        EXPECT_EQ(reply.headers.find("X-Injected"), std::string::npos) << path;
    }
    // A link inside the folder that points outside is not followed.
    const Reply link = WithToken("/link.txt");
    EXPECT_EQ(link.body.find("SECRET"), std::string::npos);
}

TEST_F(WebServerTest, OnlyGetIsAnsweredAndTheStoredPathStays) {
    Start();
    EXPECT_EQ(Curl("/getparam?status").code, 200);
    EXPECT_EQ(Curl("/getparam?status", "-X POST -d a=1").code, 405);
    EXPECT_EQ(Curl("/", "-I").code, 405);
    EXPECT_EQ(Text(Params()["Request"]["GET"]), "/getparam?status");
    // One browser host, one entry: the second visit only renews its tick.
    EXPECT_EQ(Params()["ConnectedUsers"].GetSize(), 1);
    EXPECT_EQ(Text(Params()["ConnectedUsers"][0]["PeerInfo"]), "127.0.0.1");
    EXPECT_NE(static_cast<int32_t>(Params()["ConnectedUsers"][0]["Tick"]), 0);
}

// Whatever goes wrong while a page is made (here the picture of the area
// cannot even be allocated) is answered as a server error; the server goes
// on answering, and the program with it.
TEST_F(WebServerTest, AFailureWhileAPageIsMadeIsAnsweredAndTheServerGoesOn) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kestrola::ui::ensureApplication();
    world->Root().Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked,
                                   [](VQGeneralCall&, int32_t&) -> bool { throw std::bad_alloc(); });
    const int32_t area = static_cast<int32_t>(GetHash("Area0"));
    Data()["Areas"][area]["Style"] = 1;
    Data()["ActArea"] = area;
    Start();
    const Reply failed = WithToken("/act_data.png");
    EXPECT_EQ(failed.code, 500);
    EXPECT_EQ(static_cast<int32_t>(Params()["FileBufferLength"]), 0);
    EXPECT_EQ(WithToken("/getparam?status").code, 200);
    world->Root().Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
}

// Draws a recognisable test card: blue sky over a green field and a red
// diagonal, so the picture served can be looked at.
bool PaintTestCard(VQGeneralCall& call, int32_t& result) {
    auto* picture = static_cast<VQAreaPixels*>(call.p2);
    for (int32_t y = 0; y < picture->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(picture->pixels) +
                                                static_cast<size_t>(y) * picture->stride);
        for (int32_t x = 0; x < picture->width; ++x)
            row[x] = y < picture->height / 2 ? 0xFF3070D0u : 0xFF30A040u;
        const int32_t d = y * picture->width / picture->height;
        for (int32_t x = std::max(0, d - 3); x < std::min(picture->width, d + 3); ++x)
            row[x] = 0xFFD02020u;
    }
    picture->drawn = 1;
    result = S_OK;
    return true;
}

TEST_F(WebServerTest, TheLivePictureOfTheActiveAreaNeedsTheToken) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kestrola::ui::ensureApplication();
    std::atomic<int> painted{0};
    world->Root().Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked,
                                   [&painted](VQGeneralCall& c, int32_t& r) {
                                       ++painted;
                                       return PaintTestCard(c, r);
                                   });
    const int32_t area = static_cast<int32_t>(GetHash("Area0"));
    Data()["Areas"][area]["Style"] = 1;
    Data()["ActArea"] = area;
    Start();

    EXPECT_EQ(Curl("/act_data.jpg").code, 401);
    EXPECT_EQ(Curl("/act_data.jpg", "-H 'Authorization: Bearer nope'").code, 401);
    EXPECT_EQ(painted.load(), 0);

    const int32_t manager = static_cast<int32_t>(GetHash("VQApplicator"));
    const Reply jpeg = WithToken("/act_data.jpg");
    EXPECT_EQ(jpeg.code, 200);
    EXPECT_EQ(world->Root().Host().IsModuleLoaded(manager), manager)
        << "the data manager writes the picture";
    EXPECT_NE(jpeg.headers.find("Content-Type: image/x-jpg; name=\"act_data.jpg\""),
              std::string::npos);
    ASSERT_GT(jpeg.body.size(), 1000u) << jpeg.headers << "painted " << painted.load();
    EXPECT_EQ(jpeg.body.substr(0, 3), "\xFF\xD8\xFF");
    const Reply png = WithToken("/act_data.png");
    ASSERT_GT(png.body.size(), 100u);
    EXPECT_EQ(png.body.substr(1, 3), "PNG");
    EXPECT_EQ(painted.load(), 2);
    EXPECT_EQ(static_cast<int32_t>(Params()["FileBufferLength"]), 0);
    // Without an active area there is no picture, and the answer says so.
    Data()["ActArea"] = static_cast<int32_t>(GetHash("NoSuchArea"));
    const Reply none = WithToken("/act_data.jpg");
    EXPECT_EQ(none.code, 503);
    EXPECT_EQ(none.body, "The picture of the active area could not be made.\n");
    EXPECT_EQ(painted.load(), 2);
    WriteAll(fs::path(KESTROLA_NETWORK_OUTPUT) / "live_area.jpg", jpeg.body);
    WriteAll(fs::path(KESTROLA_NETWORK_OUTPUT) / "live_area.png", png.body);
    world->Root().Calls().Register(VQR_PAINT_PICTURE, VQCallLock::Unlocked, {});
}

// The bytes after the answer are counted in a 32-bit word: a picture file
// past it is refused with a reason before anything is read, never sent cut
// (a file of 4 GB and 10 bytes went out as 10 bytes under "200 OK").
TEST_F(WebServerTest, APictureTooLargeToSendIsRefusedUnread) {
    Start();
    const fs::path big = folder / "user" / "webaccess" / "big.png";
    for (const uintmax_t size : {uintmax_t{1} << 31, (uintmax_t{1} << 32) + 10}) {
        SCOPED_TRACE(size);
        { std::ofstream{big}; }
        fs::resize_file(big, size);  // sparse: nothing is written
        const Reply reply = WithToken("/big.png");
        EXPECT_EQ(reply.code, 500);
        EXPECT_EQ(reply.body, "The picture is too large to be sent.\n");
    }
    fs::remove(big);
    WriteAll(folder / "user" / "webaccess" / "small.png", "\x89PNG-small");
    EXPECT_EQ(WithToken("/small.png").body, "\x89PNG-small");
}

TEST_F(WebServerTest, ASilentPeerHoldsUpNobody) {
    // The request deadlines are on the program's clock, which stands still
    // here until the test moves it: the silent peers are still waited for
    // while the status request is answered.
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    struct ClockRestore {
        ~ClockRestore() { kestrola::os::installClockForTests(nullptr); }
    } restore;
    Start();
    kestrola::os::TcpSocket silent = ConnectTo(port);
    ASSERT_TRUE(silent.isOpen());
    kestrola::os::TcpSocket second = ConnectTo(port);
    ASSERT_TRUE(second.isOpen());
    const char partial[] = "GET /getparam?sta";  // and then nothing more
    ASSERT_EQ(second.sendAll(partial, sizeof partial - 1), 0);
    const Reply status = Curl("/getparam?status");
    EXPECT_EQ(status.code, 200);
    // The server gives the silent peers up by itself once their time is over
    // (the clock moves on instead of the test waiting it out): the one that
    // said nothing is closed, the one that stopped halfway is told why.
    clock.advance(std::chrono::seconds(10));
    std::string said[2];
    for (int i = 0; i < 2; ++i) {
        kestrola::os::TcpSocket& peer = i == 0 ? silent : second;
        said[i] = ReceiveAll(peer);
        char byte = 0;
        size_t got = 1;
        EXPECT_EQ(peer.receive(&byte, 1, &got, 0), 0) << "closed by the server, not timed out";
        EXPECT_EQ(got, 0u);
    }
    EXPECT_EQ(said[0], "");
    EXPECT_EQ(said[1].rfind("HTTP/1.1 408 Request Timeout\n", 0), 0u) << said[1];
}

TEST_F(WebServerTest, SwitchedOffNothingListensAndPreCloseStopsTheServer) {
    Params()["ConnectedUsers"][0]["PeerInfo"] = "10.0.0.9";
    Load(false);
    EXPECT_FALSE(Params()["ConnectedUsers"].Exists());
    EXPECT_FALSE(ConnectTo(port).isOpen());
    EXPECT_EQ(Command("PreClose"), 0);
    EXPECT_EQ(Command("Close"), E_NOTIMPL);
}

TEST_F(WebServerTest, PreCloseStopsARunningServer) {
    Start();
    EXPECT_EQ(Command("PreClose"), 0);
    ASSERT_TRUE(WaitForLog("Server Stopped"));
    EXPECT_FALSE(ConnectTo(port).isOpen());
}

TEST_F(WebServerTest, TheServerListensOnTheLoopbackAddressByDefault) {
    Start();
    const std::string listening = Shell("ss -Hltn 'sport = :" + std::to_string(port) + "'");
    EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
    EXPECT_EQ(listening.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << listening;
    EXPECT_EQ(listening.find("*:" + std::to_string(port)), std::string::npos) << listening;
}

}  // namespace

namespace {

TEST_F(WebServerTest, TheLogNamesEachConnectionAndRequestButNeverTheTokenOrTheAnswer) {
    Data()["Info"]["Pane"][0] = "Scan 50% done %s";
    Start();
    EXPECT_EQ(WithToken("/getparam?status").body, "Scan 50% done %s");
    EXPECT_EQ(Curl("/secret").code, 401);
    WriteAll(folder / "user" / "webaccess" / "mark.png", "\x89PNG-18-bytes-here");
    EXPECT_EQ(WithToken("/mark.png").body, "\x89PNG-18-bytes-here");
    EXPECT_EQ(Command("PreClose"), 0);
    ASSERT_TRUE(WaitForLog("Server Stopped"));
    EXPECT_FALSE(ConnectTo(port).isOpen());
    const std::string log = ReadAll(folder / "user" / "HTTP.log");
    EXPECT_EQ(log.find(kToken), std::string::npos);
    EXPECT_EQ(log.find("Authorization"), std::string::npos);
    EXPECT_EQ(log.find("Scan 50%"), std::string::npos) << "answers are not copied";
    std::vector<std::string> texts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // "[hh:mm:ss:mmm] text"
        ASSERT_TRUE(line.size() >= 15 && line[0] == '[' && line[3] == ':' && line[6] == ':' &&
                    line[9] == ':' && line[13] == ']')
            << line;
        texts.push_back(line.substr(15));
    }
    // Each connection is announced (the probe of Start's wait is one too);
    // the bytes of a picture after its answer are counted.
    ASSERT_GE(texts.size(), 2u) << log;
    EXPECT_EQ(texts.front(), "Waiting for connection..");
    EXPECT_EQ(texts.back(), "Server Stopped");
    std::vector<std::string> others;
    for (size_t i = 1; i + 1 < texts.size(); ++i) {
        if (texts[i] == "Accepting connection") continue;
        if (texts[i].rfind("127.0.0.1 ", 0) == 0) {
            EXPECT_EQ(texts[i - 1], "Accepting connection") << log;
        }
        others.push_back(texts[i]);
    }
    ASSERT_EQ(others.size(), 4u) << log;
    EXPECT_EQ(others[0].rfind("127.0.0.1 GET /getparam?status 200 ", 0), 0u) << others[0];
    EXPECT_EQ(others[1].rfind("127.0.0.1 GET /secret 401 ", 0), 0u) << others[1];
    EXPECT_EQ(others[2].rfind("127.0.0.1 GET /mark.png 200 ", 0), 0u) << others[2];
    EXPECT_EQ(others[3], "Sending 18 bytes");
}

TEST_F(WebServerTest, ALogPastAMegabyteIsKeptAsTheOldOne) {
    fs::create_directories(folder / "user");
    const std::string full(1024 * 1024 + 1, 'x');
    std::ofstream(folder / "user" / "HTTP.log", std::ios::binary) << full;
    Start();
    EXPECT_EQ(Curl("/secret").code, 401);
    EXPECT_EQ(ReadAll(folder / "user" / "HTTP.log.1"), full);
    EXPECT_LT(fs::file_size(folder / "user" / "HTTP.log"), 1000u);
}

// Whether the server has closed a connection the test keeps open.
bool ClosedByServer(kestrola::os::TcpSocket& peer, int waitMs) {
    char byte = 0;
    size_t got = 0;
    return peer.waitReadable(waitMs) == 0 && (peer.receive(&byte, 1, &got, 0) != 0 || got == 0);
}

// A socket connected from the loopback address `source` to 127.0.0.1:port.
kestrola::os::TcpSocket ConnectFrom(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    return kestrola::os::TcpSocket(fd);
}

// Every local client has the same address, and any loopback address is one
// a local process may send from: silent connections that one process keeps
// open must not hold the server for all the others. The clock stands still,
// so no silent one is given up for its time.
TEST_F(WebServerTest, SilentLoopbackConnectionsLockNobodyOut) {
    kestrola::os::TestClock clock;
    kestrola::os::installClockForTests(&clock);
    struct ClockRestore {
        ~ClockRestore() { kestrola::os::installClockForTests(nullptr); }
    } restore;
    Start();
    const char request[] = "GET /getparam?status HTTP/1.0\r\n\r\n";
    constexpr int kRequests = 30;
    // From the clients' own address, one peer's share; from eight more, the
    // whole server.
    const std::vector<std::vector<std::string>> attackers = {
        {"127.0.0.1"},
        {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8",
         "127.0.0.9"}};
    for (const std::vector<std::string>& sources : attackers) {
        std::vector<kestrola::os::TcpSocket> silent;
        const size_t held = sources.size() * kMaxIdleHeadsPerPeer;
        int served = 0;
        for (int i = 0; i < kRequests; ++i) {
            // The attacker tops its silent connections up before every request.
            while (silent.size() < held + i) {
                silent.push_back(ConnectFrom(sources[silent.size() % sources.size()], port));
                ASSERT_TRUE(silent.back().isOpen());
            }
            kestrola::os::TcpSocket client = ConnectTo(port);
            ASSERT_TRUE(client.isOpen());
            ASSERT_EQ(client.sendAll(request, sizeof request - 1), 0);
            if (ReceiveAll(client).rfind("HTTP/1.1 200 OK\n", 0) == 0) ++served;
        }
        EXPECT_EQ(served, kRequests) << sources.front();
        // Each request closed the oldest silent connection to make its room.
        for (int i = 0; i < kRequests; ++i)
            EXPECT_TRUE(ClosedByServer(silent[i], 10000)) << sources.front() << " " << i;
    }
}

// One entry per peer address in the order of first visits; a peer that
// comes back renews its entry's tick and adds none.
TEST_F(WebServerTest, ConnectedUsersKeepOneEntryPerPeerInOrderOfFirstVisit) {
    Start();
    const char request[] = "GET /getparam?status HTTP/1.0\r\n\r\n";
    auto visit = [&](const char* source) {
        kestrola::os::TcpSocket peer = ConnectFrom(source, port);
        ASSERT_TRUE(peer.isOpen()) << source;
        ASSERT_EQ(peer.sendAll(request, sizeof request - 1), 0);
        EXPECT_EQ(ReceiveAll(peer).rfind("HTTP/1.1 200 OK\n", 0), 0u) << source;
    };
    visit("127.0.0.1");
    visit("127.0.0.2");
    const CVQVar users = Params()["ConnectedUsers"];
    users[0]["Tick"] = 0;
    users[1]["Tick"] = 0;
    visit("127.0.0.1");
    ASSERT_EQ(users.GetSize(), 2);
    EXPECT_EQ(Text(users[0]["PeerInfo"]), "127.0.0.1");
    EXPECT_EQ(Text(users[1]["PeerInfo"]), "127.0.0.2");
    EXPECT_NE(static_cast<int32_t>(users[0]["Tick"]), 0);
    EXPECT_EQ(static_cast<int32_t>(users[1]["Tick"]), 0);
    visit("127.0.0.3");
    ASSERT_EQ(users.GetSize(), 3);
    EXPECT_EQ(Text(users[2]["PeerInfo"]), "127.0.0.3");
}

// Of several GET lines the last is the request; a line of another method
// or in another letter case is no GET line, and the path is stored as it
// came (its query and percent signs kept).
TEST_F(WebServerTest, TheLastGetLineIsTheRequestAndItsPathIsStoredAsItCame) {
    Start();
    auto ask = [&](const std::string& request) {
        kestrola::os::TcpSocket peer = ConnectTo(port);
        EXPECT_TRUE(peer.isOpen());
        EXPECT_EQ(peer.sendAll(request.data(), request.size()), 0);
        return ReceiveAll(peer);
    };
    std::string answer = ask("GET /nothing.txt HTTP/1.0\nget /x HTTP/1.0\r\n"
                             "GET /getparam?status HTTP/1.0\r\nPOST /y HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Acquisition running"), std::string::npos) << answer;
    EXPECT_EQ(Text(Params()["Request"]["GET"]), "/getparam?status");
    answer = ask("GET /getparam?status$0.5%41 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << answer;
    EXPECT_EQ(Text(Params()["Request"]["GET"]), "/getparam?status$0.5%41");
}

// A peer that sends its request line and then closes its side (no empty
// line after it) has sent all there is: it is answered, not timed out.
TEST_F(WebServerTest, ARequestEndedByThePeersCloseIsAnswered) {
    Start();
    kestrola::os::TcpSocket peer = ConnectTo(port);
    ASSERT_TRUE(peer.isOpen());
    const char request[] = "GET /getparam?status HTTP/1.0\n";
    ASSERT_EQ(peer.sendAll(request, sizeof request - 1), 0);
    peer.shutdown(kestrola::os::kShutdownWrite);
    const std::string answer = ReceiveAll(peer);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Acquisition running"), std::string::npos) << answer;
}

TEST_F(WebServerTest, ARequestWithoutAPathIsABadRequest) {
    Start();
    kestrola::os::TcpSocket peer = ConnectTo(port);
    ASSERT_TRUE(peer.isOpen());
    const char request[] = "\r\nGET /x\r\nHost: here\r\n\r\n";
    ASSERT_EQ(peer.sendAll(request, sizeof request - 1), 0);
    const std::string answer = ReceiveAll(peer);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\n", 0), 0u) << answer;
    EXPECT_EQ(Text(Params()["Request"]["GET"]), "");
}

TEST_F(WebServerTest, APortInUseIsReportedAndNothingElseListens) {
    kestrola::os::TcpListener holder;
    ASSERT_EQ(holder.listen("127.0.0.1", static_cast<uint16_t>(port), 1), 0);
    Load(true);
    // A run that cannot listen reports why, then ends as a stopped one does.
    ASSERT_TRUE(WaitForLog("Server Stopped"));
    EXPECT_EQ(LogCount("Waiting for connection.."), 0u);
    const std::string expected = "cannot listen on 127.0.0.1:" + std::to_string(port);
    bool reported = false;
    const CVQVar lines = Data()["Info"]["Temp"]["ErrFull"];
    for (int32_t n = 0; n < lines.GetSize(); ++n)
        reported = reported || Text(lines[n]).find(expected) != std::string::npos;
    EXPECT_TRUE(reported);
}

// Motor fields: a named position (one of three hidden), a plain position
// and the spectrometer in the display unit, each as the motor service sees it.
TEST_F(WebServerTest, MotorFieldsShowNamedPositionsNumbersAndUnits) {
    const CVQVar config = Config();
    auto motor = [&](const char* name, int32_t selector, int32_t entry, int32_t steps) {
        config["Hardware"]["Selectors"][name] = selector;
        config["Common"]["MotorPos"][selector][0] = entry;
        const CVQVar record = config["Hardware"]["Motors"][name][entry];
        record["Mode"] = 0;
        config["Common"]["MotorPos"][name][entry] = steps;
        return record;
    };
    const CVQVar hole = motor("Hole", 11, 4, 300);
    const char* names[] = {"100 um", "200 um", "300 um"};
    for (int32_t k = 0; k < 3; ++k) {
        hole["Values"][k] = 100.0 * (k + 1);
        hole["Steps"][k] = 100 * (k + 1);
        hole["Names"][k] = names[k];
    }
    hole["Skip"] = 2;
    motor("Slit", 12, 3, 250);
    motor("Spectro", 13, 2, 5320);
    motor("Laser", 14, 1, 532);
    Data()["Info"]["IndexUnit"] = 2;
    Data()["Info"]["NameUnits"][2] = "eV";
    WriteAll(folder / "user" / "webaccess" / "status.k6w",
             "[SLIT]|[HOLE]|[LASER]|[SPECTRO]|[SLIT]");
    Start();
    // Plain positions read as their steps here; 532 nm is 0.233083 eV.
    const Reply page = WithToken("/");
    EXPECT_EQ(page.body,
              "<html><head><link rel=stylesheet href=style.css></head>\n"
              "250|300 um|532|0.233083 eV|250");
}

}  // namespace

namespace {

// The instrument selector stands on the second of three devices, whose
// stored value is `value` (its key when the configuration is sound).
void SelectBeta(const CVQVar& config, std::optional<double> value) {
    const int32_t selector = 21, entry = 5;
    config["Hardware"]["Selectors"]["Instrument"] = selector;
    config["Common"]["MotorPos"][selector][0] = entry;
    const CVQVar record = config["Hardware"]["Motors"]["Instrument"][entry];
    record["Mode"] = 0;
    const char* names[] = {"Alpha 1", "Beta 2", "Gamma 3"};
    const char* devices[] = {"VQDeviceAlpha", "VQDeviceBeta", "VQDeviceGamma"};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t key = static_cast<int32_t>(GetHash(devices[k]));
        record["Values"][k] = k == 1 && value ? *value : static_cast<double>(key);
        record["Steps"][k] = static_cast<double>(key);
        record["Names"][k] = names[k];
        config["Hardware"]["Devices"][key]["Place"] = (std::string("Lab of ") + devices[k]).c_str();
    }
    config["Common"]["MotorPos"]["Instrument"][entry] = static_cast<int32_t>(GetHash(devices[1]));
}

// The place and the system type come from the instrument selector: the
// place of the device the selector stands on, and the name of its named
// position; a field is filled wherever it occurs.
TEST_F(WebServerTest, ThePlaceAndTheSystemTypeFollowTheInstrumentSelector) {
    SelectBeta(Config(), std::nullopt);
    WriteAll(folder / "user" / "webaccess" / "status.k6w",
             "[INSTITUTION NAME]|[SYSTEM TYPE]|[INSTITUTION NAME]|plain [text]");
    Start();
    const Reply page = WithToken("/");
    EXPECT_EQ(page.body,
              "<html><head><link rel=stylesheet href=style.css></head>\n"
              "Lab of VQDeviceBeta|Beta 2|Lab of VQDeviceBeta|plain [text]");
}

// A damaged stored value of the selector names no device: the place is
// empty and the rest of the page is filled.
TEST_F(WebServerTest, ADamagedInstrumentValueLeavesThePlaceEmpty) {
    SelectBeta(Config(), 1e20);
    WriteAll(folder / "user" / "webaccess" / "status.k6w", "[INSTITUTION NAME]|[SYSTEM TYPE]");
    Start();
    EXPECT_EQ(WithToken("/").body,
              "<html><head><link rel=stylesheet href=style.css></head>\n|Beta 2");
}

}  // namespace

// "PreClose" right after the load keeps the server stopped: when it comes
// before the server thread has begun its run (the usual order) the run never
// listens; when the thread was quicker, the run it began ends. Either way the
// server ends stopped and its port closed.
TEST_F(WebServerTest, PreCloseBeforeTheRunBeginsKeepsTheServerStopped) {
    Load(true);
    EXPECT_EQ(Command("PreClose"), 0);
    ASSERT_TRUE(WaitForLog("Server Stopped"));
    const std::string log = ReadAll(folder / "user" / "HTTP.log");
    const size_t stopped = log.find("Server Stopped");
    ASSERT_NE(stopped, std::string::npos) << log;
    const size_t listened = log.find("Waiting for connection..");
    if (listened != std::string::npos) {
        EXPECT_LT(listened, stopped) << log;
    }
    EXPECT_EQ(log.find("Waiting for connection..", stopped), std::string::npos) << log;
    EXPECT_FALSE(ConnectTo(port).isOpen());
}
