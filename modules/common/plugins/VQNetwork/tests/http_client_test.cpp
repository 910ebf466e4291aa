// The HTTP client commands against a small Python server the test starts on
// 127.0.0.1: GET, multipart POST, downloads, a 404, credentials in clear and
// the failures callers read back from "ClientResponse".

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>

#include "modules/common/plugins/VQNetwork/network.h"
#include "modules/common/plugins/VQNetwork/tests/network_fixture.h"
#include "platform/os/testing/read_only_folder.h"
#include "platform/os/testing/sanitized_build.h"
#include "platform/os/win_constants.h"

namespace {

class HttpClientTest : public NetworkTest {
protected:
    HttpClientTest() {
        port = FreePort();
        served = folder / "served";
        fs::create_directories(served);
        WriteAll(served / "hello.txt", "hello from the server");
        const std::string script = std::string(KESTROLA_TEST_DATA_DIR) + "/echo_server.py";
        // The server says "ready" on its output once it listens.
        int said[2] = {-1, -1};
        EXPECT_EQ(::pipe2(said, O_CLOEXEC), 0);
        server = ::fork();
        if (server == 0) {
            ::dup2(said[1], 1);
            ::execlp("python3", "python3", script.c_str(), std::to_string(port).c_str(),
                     served.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(said[1]);
        EXPECT_TRUE(WaitForLine(said[0], "ready"));
        ::close(said[0]);
        Config()["OutLook"]["Version"] = "Version <%16.2>";
        Load(false);
    }
    ~HttpClientTest() override {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }

    int32_t Get(const char* command, std::string host, std::string url, int32_t where = 0) {
        int32_t target = where ? where : port;
        CVQParList params("URL", CVQPar::ByPointer(VQ_TEXT, url.data()), "HostName",
                          CVQPar::ByPointer(VQ_TEXT, host.data()), "Port",
                          CVQPar::ByPointer(VQ_INT, &target));
        return Command(command, &params);
    }
    int32_t Post(std::string fields, std::string files, std::string url = "/upload") {
        std::string host = "127.0.0.1";
        CVQParList params("Files", CVQPar::ByPointer(VQ_TEXT, files.data()), "Fields",
                          CVQPar::ByPointer(VQ_TEXT, fields.data()), "URL",
                          CVQPar::ByPointer(VQ_TEXT, url.data()), "HostName",
                          CVQPar::ByPointer(VQ_TEXT, host.data()), "Port", CVQPar(port));
        return Command("POSTRequest", &params);
    }
    int32_t Download(std::string url, const fs::path& target, int32_t where = 0) {
        std::string file = target.string(), host = "127.0.0.1";
        CVQParList params("FilePath", CVQPar::ByPointer(VQ_TEXT, file.data()), "URL",
                          CVQPar::ByPointer(VQ_TEXT, url.data()), "HostName",
                          CVQPar::ByPointer(VQ_TEXT, host.data()), "Port",
                          CVQPar(where ? where : port));
        return Command("DownloadFile", &params);
    }
    std::string Response() const { return Text(Setup()["ClientResponse"]); }

    int port = 0;
    pid_t server = -1;
    fs::path served;
};

TEST_F(HttpClientTest, GetLeavesTheBodyForTheCallerWhateverTheCommandsLetterCase) {
    for (const char* command : {"GETRequest", "GetRequest", "getrequest"}) {
        Setup()["ClientResponse"] = "";
        EXPECT_EQ(Get(command, "127.0.0.1", "/hello.txt"), 0) << command;
        EXPECT_EQ(Response(), "hello from the server") << command;
    }
    EXPECT_EQ(Text(Params()["IPAddress"]), "127.0.0.1");
    EXPECT_EQ(static_cast<int32_t>(Params()["Port"]), port);
    // The request names the host alone and the bare version.
    EXPECT_EQ(Get("GETRequest", "localhost", "/headers"), 0);
    EXPECT_NE(Response().find("Host: localhost"), std::string::npos) << Response();
    EXPECT_NE(Response().find("User-Agent: Kestrola 6.2"), std::string::npos) << Response();
    EXPECT_EQ(Response().find("Authorization"), std::string::npos);
    // A 404 of a GET is just an answer: its body goes to the caller.
    EXPECT_EQ(Get("GETRequest", "127.0.0.1", "/missing.txt"), 0);
    EXPECT_NE(Response().find("404"), std::string::npos);
}

TEST_F(HttpClientTest, CredentialsGoInClearOnlyWhenTheUserSaysSo) {
    // The default answer is No: nothing is sent.
    EXPECT_EQ(Get("GETRequest", "user:pa:ss@127.0.0.1", "/headers"), -1);
    EXPECT_EQ(Response(), "Credentials not sent: the connection is not encrypted");
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(kestrola::os::utf16ToUtf8(asked[0].text).find("unencrypted"), std::string::npos);
    EXPECT_EQ(asked[0].boxType & 0xF, MB_YESNO);

    VQHeadlessPrompt().SetFixedAnswer(IDYES);
    EXPECT_EQ(Get("GETRequest", "user:pa:ss@127.0.0.1", "/headers"), 0);
    // Base64 of "user:pa:ss"; the Host line has only the host.
    EXPECT_NE(Response().find("Authorization: Basic dXNlcjpwYTpzcw=="), std::string::npos)
        << Response();
    EXPECT_NE(Response().find("Host: 127.0.0.1"), std::string::npos);
    EXPECT_EQ(Response().find("user"), std::string::npos);
}

TEST_F(HttpClientTest, FailuresAreNamedForTheCaller) {
    const int nobody = FreePort();
    struct Case {
        const char* host;
        int32_t where;
        int32_t result;
        const char* text;
    } cases[] = {
        {"@127.0.0.1", 0, -1, "Host not found"},
        {"no-such-host.invalid", 0, -1, "Host not found"},
        {"", 0, -1, "Host not found"},
        {"127.0.0.1", nobody, -1, "Connection failed"},
        {"127.0.0.1", port + 65536, -1, "Connection failed"},
        {"127.0.0.1", -1, -1, "Connection failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get("GETRequest", c.host, "/hello.txt", c.where), c.result) << c.host;
        EXPECT_EQ(Response(), c.text) << c.host;
    }
    EXPECT_EQ(Download("/hello.txt", folder / "d.txt", nobody), -2);
    EXPECT_EQ(Response(), "Send error");
    // After every failure the next request connects anew.
    EXPECT_EQ(Get("GETRequest", "127.0.0.1", "/hello.txt"), 0);
    EXPECT_EQ(Response(), "hello from the server");
}

// The parts of the echo's JSON answer in order, as "head|content|size" lines.
std::vector<std::string> Parts(const std::string& json) {
    std::vector<std::string> parts;
    size_t at = 0;
    while ((at = json.find("{\"head\": \"", at)) != std::string::npos) {
        const size_t headEnd = json.find("\", \"size\": ", at);
        const size_t sizeEnd = json.find(", \"content\": \"", headEnd);
        const size_t contentEnd = json.find("\"}", sizeEnd);
        parts.push_back(json.substr(at + 10, headEnd - at - 10) + "|" +
                        json.substr(sizeEnd + 14, contentEnd - sizeEnd - 14) + "|" +
                        json.substr(headEnd + 11, sizeEnd - headEnd - 11));
        at = contentEnd;
    }
    return parts;
}

std::string Boundary(const std::string& json) {
    const size_t at = json.find("\"boundary\": \"");
    return at == std::string::npos ? "" : json.substr(at + 13, json.find('"', at + 13) - at - 13);
}

TEST_F(HttpClientTest, MultipartPostSendsFieldsThenFilesUnderItsBoundary) {
    const fs::path picture = folder / "Shot.PNG";
    WriteAll(picture, std::string("\x89PNG\r\n\0\0data", 12));
    const std::string files = "img=" + picture.string() + "&gone=" + (folder / "none.zip").string();
    ASSERT_EQ(Post("a=1&&b=x=y&plain", files), 0);
    const std::string first = Response();
    EXPECT_NE(first.find("\"closed\": true"), std::string::npos) << first;
    const std::vector<std::string> expected = {
        "content-disposition: form-data; name=\\\"a\\\"|1|1",
        "content-disposition: form-data; name=\\\"\\\"||0",
        "content-disposition: form-data; name=\\\"b\\\"|x=y|3",
        "content-disposition: form-data; name=\\\"\\\"|plain|5",
        "Content-Disposition: form-data; name=\\\"img\\\"; filename=\\\"Shot.PNG\\\"\\r\\n"
        "Content-Type: image/png|\\u0089PNG\\r\\n\\u0000\\u0000data|12",
        "Content-Disposition: form-data; name=\\\"gone\\\"; filename=\\\"none.zip\\\"\\r\\n"
        "Content-Type: application/zip||0",
    };
    EXPECT_EQ(Parts(first), expected) << first;

    EXPECT_EQ(Boundary(first), "AaB03x");

    ASSERT_EQ(Post("a=1", ""), 0);
    const std::string second = Response();
    EXPECT_EQ(Boundary(second), "AaB03x");
    // An empty files text still gives one (empty) file part.
    ASSERT_EQ(Parts(second).size(), 2u);
    EXPECT_EQ(Parts(second)[1],
              "Content-Disposition: form-data; name=\\\"\\\"; filename=\\\"\\\"\\r\\n"
              "Content-Type: ||0");

    // A file that holds the boundary line would end its part early and
    // could add fields: its body is cut at a boundary nobody can guess.
    const fs::path forged = folder / "forged.txt";
    const std::string text =
        "x\r\n--AaB03x\r\ncontent-disposition: form-data; name=\"admin\"\r\n\r\n1";
    WriteAll(forged, text);
    ASSERT_EQ(Post("a=1", "f=" + forged.string()), 0);
    const std::string third = Response();
    EXPECT_GE(Boundary(third).size(), 32u);
    EXPECT_EQ(Boundary(third).find("AaB03x"), std::string::npos);
    const std::vector<std::string> parts = Parts(third);
    ASSERT_EQ(parts.size(), 2u) << third;
    EXPECT_EQ(parts[1].substr(parts[1].rfind('|') + 1), std::to_string(text.size()));
}

TEST_F(HttpClientTest, DownloadWritesTheBodyWholeAndReportsA404) {
    // Zero bytes and the words of a 404 after them are data like any other.
    const std::string bytes = std::string("abc\0\0def 404 Not Found \xFF", 24);
    WriteAll(served / "blob.bin", bytes);
    const fs::path target = folder / "got.bin";
    ASSERT_EQ(Download("/blob.bin", target), 0);
    EXPECT_EQ(ReadAll(target), bytes);
    EXPECT_EQ(Response(), "24");

    // A text file that speaks of a 404 is a file like any other: only the
    // answer's status and headers tell a missing one.
    const std::string log = "GET /old.html 404 Not Found\nGET /new.html 200 OK\n";
    WriteAll(served / "access.log", log);
    ASSERT_EQ(Download("/access.log", folder / "access.log"), 0);
    EXPECT_EQ(ReadAll(folder / "access.log"), log);

    EXPECT_EQ(Download("/absent.bin", folder / "absent.bin"), -4);
    EXPECT_EQ(Response(), "File not found");
    EXPECT_FALSE(fs::exists(folder / "absent.bin"));

    EXPECT_EQ(Download("/blob.bin", folder / "no" / "such" / "folder.bin"), -5);
    EXPECT_EQ(Response(), "Can not create file");
    // A write that fails is no finished download.
    EXPECT_EQ(Download("/blob.bin", "/dev/full"), -5);
    EXPECT_EQ(Response(), "Can not write file");
    EXPECT_TRUE(fs::exists("/dev/full"));
    // A download that cannot be written leaves the earlier file as it was.
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    WriteAll(locked / "kept.bin", "earlier");
    {
        kestrola::testing::ReadOnlyFolder readOnly(locked);
        ASSERT_TRUE(readOnly.holds());
        EXPECT_EQ(Download("/blob.bin", locked / "kept.bin"), -5);
    }
    EXPECT_EQ(ReadAll(locked / "kept.bin"), "earlier");
}

// The file paths of a script come in Windows form, in any letter case and
// in the Windows code page: the folder map finds the files they name.
TEST_F(HttpClientTest, FilePathsInWindowsFormNameTheFilesTheyMean) {
    const auto windows = [](const fs::path& path) {
        std::string text = "C:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    fs::create_directories(folder / "sub");
    WriteAll(served / "blob.bin", "downloaded");
    std::string host = "127.0.0.1", url = "/blob.bin";
    for (const std::string& file : {windows(folder / "SUB" / "Win.bin"),
                                    windows(folder / "Sub") + "\\caf\xE9.bin"}) {
        SCOPED_TRACE(file);
        std::string path = file;
        CVQParList params("FilePath", CVQPar::ByPointer(VQ_TEXT, path.data()), "URL",
                          CVQPar::ByPointer(VQ_TEXT, url.data()), "HostName",
                          CVQPar::ByPointer(VQ_TEXT, host.data()), "Port", CVQPar(port));
        EXPECT_EQ(Command("DownloadFile", &params), 0) << Response();
    }
    EXPECT_EQ(ReadAll(folder / "sub" / "Win.bin"), "downloaded");
    EXPECT_EQ(ReadAll(folder / "sub" / "caf\xC3\xA9.bin"), "downloaded");
    // A folder that does not exist is not made: the file cannot be created.
    EXPECT_EQ(Download("/blob.bin", windows(folder / "none") + "\\x.bin"), -5);
    EXPECT_FALSE(fs::exists(folder / "none"));

    WriteAll(folder / "sub" / "Shot.PNG", "picture");
    ASSERT_EQ(Post("a=1", "img=" + windows(folder / "SUB" / "shot.png")), 0);
    const std::vector<std::string> parts = Parts(Response());
    ASSERT_EQ(parts.size(), 2u) << Response();
    EXPECT_EQ(parts[1],
              "Content-Disposition: form-data; name=\\\"img\\\"; filename=\\\"shot.png\\\"\\r\\n"
              "Content-Type: image/png|picture|7");
}

// A command connects to the host and port it resolved itself, whichever
// call context it runs on: a call whose parameter tree is not the module's
// own never reaches the host of an earlier request.
TEST_F(HttpClientTest, ACommandOnAnotherContextReachesItsOwnHost) {
    ASSERT_EQ(Get("GETRequest", "127.0.0.1", "/hello.txt"), 0);
    CVQStatus* other = world->Root().Contexts()->Context(8);
    ASSERT_NE(other->m_pParamVars->m_pTree, gui->m_pParamVars->m_pTree);
    const CVQVar otherSetup = (*other->m_pConfigVars)["Setup"][Key()];
    auto ask = [&](int32_t where) {
        std::string url = "/hello.txt", host = "127.0.0.1";
        CVQParList params("URL", CVQPar::ByPointer(VQ_TEXT, url.data()), "HostName",
                          CVQPar::ByPointer(VQ_TEXT, host.data()), "Port", CVQPar(where));
        return world->Root().CallModule("VQNetwork", "GETRequest", &params, other, 0);
    };
    EXPECT_EQ(ask(FreePort()), -1);
    EXPECT_EQ(Text(otherSetup["ClientResponse"]), "Connection failed");
    EXPECT_EQ(ask(port), 0);
    EXPECT_EQ(Text(otherSetup["ClientResponse"]), "hello from the server");
}

// A download that did not arrive whole is no download: past the 20 MiB
// buffer, short of the length its headers promise, or ended inside its
// headers. The caller hears so and the earlier file stays as it was.
TEST_F(HttpClientTest, ADownloadThatDidNotArriveWholeKeepsTheEarlierFile) {
    WriteAll(served / "huge.bin", std::string(kDownloadLimit + 4096, 'h'));
    const fs::path target = folder / "kept.bin";
    struct Case {
        const char* path;
        int32_t result;
        const char* text;
    } cases[] = {
        {"/huge.bin", -3, "File too large"},
        {"/cut", -3, "Receive error"},
        {"/nohead", -3, "Receive error"},
    };
    for (const Case& c : cases) {
        WriteAll(target, "earlier");
        EXPECT_EQ(Download(c.path, target), c.result) << c.path;
        EXPECT_EQ(Response(), c.text) << c.path;
        // (sizes first: a cut download must not fill the test's output)
        EXPECT_EQ(fs::file_size(target), 7u) << c.path;
        EXPECT_TRUE(ReadAll(target) == "earlier") << c.path;
    }
    // Just under the limit, headers included, it is whole.
    WriteAll(served / "huge.bin", std::string(kDownloadLimit - 4096, 'h'));
    EXPECT_EQ(Download("/huge.bin", target), 0);
    EXPECT_EQ(Response(), std::to_string(kDownloadLimit - 4096));
    EXPECT_EQ(fs::file_size(target), kDownloadLimit - 4096);
}

TEST_F(HttpClientTest, AnswersAndBodiesStayWithinTheirLimits) {
    WriteAll(served / "long.txt", std::string(30000, 'x'));
    EXPECT_EQ(Get("GETRequest", "127.0.0.1", "/long.txt"), 0);
    const std::string body = Response();
    EXPECT_GT(body.size(), 9000u);
    EXPECT_LT(body.size(), 10000u);
    EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);

    WriteAll(folder / "big.zip", std::string(11 * 1024 * 1024, 'z'));
    EXPECT_EQ(Post("a=1", "f=" + (folder / "big.zip").string()), -1);
    EXPECT_EQ(Response(), "Request too large");
}

// A socket that cannot be made (no descriptor left) is printed with the
// system's error number, and the request fails.
TEST_F(HttpClientTest, ASocketThatCannotBeMadeIsPrintedWithItsErrorNumber) {
    // The sanitizers' own checks open descriptors (their memory probes use a
    // pipe): with none left they report false errors and hang.
    if (kestrola::testing::kSanitizedBuild) GTEST_SKIP() << "no descriptor is left for the sanitizers";
    testing::internal::CaptureStdout();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    // Every descriptor below the limit is taken: the next one cannot be made.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int32_t result = Get("GETRequest", "127.0.0.1", "/hello.txt");
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Response(), "Connection failed");
    EXPECT_NE(out.find("Error at socket(): " + std::to_string(EMFILE) + "\n"), std::string::npos)
        << out;
}

}  // namespace
