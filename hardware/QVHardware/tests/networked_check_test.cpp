#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/testing/scratch_settings.h"
#include "platform/os/clock.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/qvdftp.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/registry.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/testing/free_port.h"
#include "platform/os/text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrola::com::makeObject;
using kestrola::com::Variant;
using namespace qvhardware_testing;

// Real waits, shortened: a limit of seconds passes in a fraction of one.
class ShortClock {
public:
    ShortClock() { clock.setRealPause(std::chrono::milliseconds(10)); }
    kestrola::os::TestClock clock;
};

uint16_t freePort() {
    return kestrola::testing::FreeLoopbackPort();
}

size_t threadCount() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.exists();
    return n;
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A local FTP server (pyftpdlib) with one user, serving `root`. It is ready
// once its log says it is serving: its socket listens from then on. The
// log is read to its end on a thread of its own, so the server never waits
// on a full pipe.
class FtpServer {
public:
    explicit FtpServer(const fs::path& root) : port_(freePort()) {
        const std::string portText = std::to_string(port_), rootText = root.string();
        const char* argv[] = {"/usr/bin/python3",
                              "-m",
                              "pyftpdlib",
                              "-i",
                              "127.0.0.1",
                              "-p",
                              portText.c_str(),
                              "-w",
                              "-d",
                              rootText.c_str(),
                              "-u",
                              "kestrel",
                              "-P",
                              "s3cret",
                              nullptr};
        int log[2] = {-1, -1};
        if (::pipe2(log, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, log[1], 2);
        started_ =
            posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(log[1]);
        if (!started_) {
            ::close(log[0]);
            return;
        }
        std::promise<bool> serving;
        std::future<bool> answer = serving.get_future();
        reader_ = std::thread([fd = log[0], serving = std::move(serving)]() mutable {
            std::string text;
            bool told = false;
            char block[512];
            ssize_t n = 0;
            while ((n = ::read(fd, block, sizeof block)) > 0) {
                if (told) continue;
                text.append(block, static_cast<size_t>(n));
                if (text.find("starting FTP server") != std::string::npos) {
                    serving.set_value(true);
                    told = true;
                }
            }
            if (!told) serving.set_value(false);  // it ended without serving
            ::close(fd);
        });
        serving_ = answer.get();
    }
    ~FtpServer() {
        if (started_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    bool ready() const { return started_ && serving_; }
    uint16_t port() const { return port_; }

private:
    uint16_t port_;
    pid_t pid_ = -1;
    bool started_ = false, serving_ = false;
    std::thread reader_;
};

// An FTP server that takes every command but never opens a data
// connection: a transfer to it hangs until it is ended.
class StallingServer {
public:
    StallingServer() {
        listen_.listen("127.0.0.1", 0, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer() {
        listen_.shutdown();
        thread_.join();
    }
    uint16_t port() const { return listen_.port(); }

private:
    void serve() {
        kestrola::os::TcpSocket c;
        if (listen_.accept(&c) != 0) return;
        auto say = [&](const char* text) { c.sendAll(text, strlen(text)); };
        say("220 ready\r\n");
        std::string line;
        char ch = 0;
        size_t got = 0;
        while (c.receive(&ch, 1, &got) == 0 && got == 1) {
            if (ch != '\n') {
                line.push_back(ch);
                continue;
            }
            if (line.rfind("RETR", 0) == 0)
                say("550 no such file\r\n");
            else if (line.rfind("STOR", 0) == 0)
                say("150 go ahead\r\n");  // and the data connection never comes
            else
                say("200 ok\r\n");
            line.clear();
        }
    }
    kestrola::os::TcpListener listen_;
    std::thread thread_;
};

// A detector's FTP server that takes one connection after another. Its
// first `stalled` stores never open their data connection, so those
// transfers hang until the client ends them; later stores are received and
// kept by name. Every other file is absent.
class DetectorServer {
public:
    explicit DetectorServer(int stalled) : stalled_(stalled) {
        listen_.listen("127.0.0.1", 0, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~DetectorServer() { stop(); }
    // Ends the server once its client has gone.
    void stop() {
        listen_.shutdown();
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return listen_.port(); }
    // After stop(): the connections made and the files stored.
    int connections = 0;
    std::map<std::string, std::string> stored;

private:
    void serve() {
        for (;;) {
            kestrola::os::TcpSocket c;
            if (listen_.accept(&c) != 0) return;
            ++connections;
            converse(c);
        }
    }
    void converse(kestrola::os::TcpSocket& c) {
        auto say = [&](const std::string& text) { c.sendAll(text.data(), text.size()); };
        say("220 ready\r\n");
        std::string line;
        char ch = 0;
        size_t got = 0;
        uint16_t dataPort = 0;
        while (c.receive(&ch, 1, &got) == 0 && got == 1) {
            if (ch == '\r') continue;
            if (ch != '\n') {
                line.push_back(ch);
                continue;
            }
            if (line.rfind("PORT ", 0) == 0) {
                int p[6] = {};
                std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &p[0], &p[1], &p[2], &p[3],
                            &p[4], &p[5]);
                dataPort = static_cast<uint16_t>(p[4] << 8 | p[5]);
                say("200 ok\r\n");
            } else if (line.rfind("RETR", 0) == 0) {
                say("550 no such file\r\n");
            } else if (line.rfind("STOR ", 0) == 0) {
                say("150 go ahead\r\n");
                if (stalled_ > 0) {
                    --stalled_;  // and the data connection never comes
                } else {
                    kestrola::os::TcpSocket data;
                    std::string received;
                    if (data.connect("127.0.0.1", dataPort) == 0) {
                        char block[256];
                        size_t n = 0;
                        while (data.receive(block, sizeof block, &n) == 0 && n > 0)
                            received.append(block, n);
                    }
                    stored[line.substr(5)] = received;
                    say("226 stored\r\n");
                }
            } else if (line == "quit") {
                say("221 bye\r\n");
                return;
            } else {
                say("200 ok\r\n");
            }
            line.clear();
        }
    }
    int stalled_;
    kestrola::os::TcpListener listen_;
    std::thread thread_;
};

class NetworkedCheckTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        kestrola::os::installClockForTests(&clock_.clock);
        fs::create_directories(served_ / "pipe");
        fs::create_directories(support_);
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\Carillo",
                                   u"FtpUser", u"kestrel");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\Carillo",
                                   u"FtpPassword", u"s3cret");
        device_ = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
        static_cast<FakeSystemDevice*>(device_.get())
            ->SetSupportFilesPath(kestrola::os::utf8ToUtf16(support_.string()));
    }
    void TearDown() override {
        kestrola::os::installClockForTests(nullptr);
        ScratchSettingsTest::TearDown();
    }
    void usePort(uint16_t port) {
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\Carillo",
                                   u"FtpPort", kestrola::os::utf8ToUtf16(std::to_string(port)));
    }
    ComPtr<CQVParameterList> list(bool withDevice = true, int32_t commType = 3) {
        auto in = makeObject<CQVParameterList>();
        in->AddParameter(Variant(commType), qv_pid_comm_type);
        in->AddParameter(Variant(u"127.0.0.1"), qv_pid_comm_device_name);
        in->AddParameter(Variant(int32_t{4000}), qv_pid_comm_port_num);
        if (withDevice) in->AddParameter(Variant(device_.get()), qv_pid_component_interface_ptr);
        return in;
    }
    int32_t check(IQVParameterList* in) {
        return makeObject<CQVControllerInterface>()->CarilloPreFlightCheck(in);
    }

    ShortClock clock_;
    fs::path served_ = scratch_ / "served";
    fs::path support_ = scratch_ / "support";
    ComPtr<IQVSystemReqd> device_;
};

TEST_F(NetworkedCheckTest, UploadsConfigurationAndFirmwareWhenTheDetectorIsNotRunning) {
    FtpServer server(served_);
    ASSERT_TRUE(server.ready());
    usePort(server.port());
    std::string firmware(5000, '\0');
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<char>(i * 7);
    std::ofstream(support_ / "Carillo.cfg") << "gain=2\n";
    std::ofstream(support_ / "127.0.0.1", std::ios::binary) << firmware;
    std::ofstream(served_ / "Connected") << "";
    // An image under the installation root too: the support folder's own is
    // the one sent, and it is left as it is.
    const fs::path root = scratch_ / "root";
    fs::create_directories(root / "Tarvek Ulmen" / "Carillo");
    std::ofstream(root / "Tarvek Ulmen" / "Carillo" / "127.0.0.1") << "installed image";
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir",
                               kestrola::os::utf8ToUtf16(root.string()));
    QVHeadlessErrorPrompt().ClearLog();

    const auto start = clock_.clock.elapsed();
    EXPECT_EQ(check(list().get()), 0);
    EXPECT_EQ(contents(served_ / "Carillo.cfg"), "gain=2\n");
    EXPECT_TRUE(contents(served_ / "pipe" / "qvpipe") == firmware);
    EXPECT_TRUE(contents(support_ / "127.0.0.1") == firmware);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
    // The detector is given 12 s to start the image it received.
    EXPECT_GE(clock_.clock.elapsed() - start, std::chrono::milliseconds(12000));
}

TEST_F(NetworkedCheckTest, ARunningDetectorOrAMissingComponentIsOnlyChecked) {
    FtpServer server(served_);
    ASSERT_TRUE(server.ready());
    usePort(server.port());
    std::ofstream(support_ / "Carillo.cfg") << "gain=2\n";
    std::ofstream(support_ / "127.0.0.1") << "image";
    std::ofstream(served_ / "Running") << "";
    EXPECT_EQ(check(list().get()), 0);
    EXPECT_FALSE(fs::exists(served_ / "Carillo.cfg"));
    fs::remove(served_ / "Running");
    EXPECT_EQ(check(list(/*withDevice=*/false).get()), 0);
    EXPECT_FALSE(fs::exists(served_ / "Carillo.cfg"));
}

TEST_F(NetworkedCheckTest, TheFirmwareComesFromTheInstallationWhenTheSupportFolderLacksIt) {
    FtpServer server(served_);
    ASSERT_TRUE(server.ready());
    usePort(server.port());
    const fs::path root = scratch_ / "root";
    fs::create_directories(root / "Tarvek Ulmen" / "Carillo");
    std::ofstream(root / "Tarvek Ulmen" / "Carillo" / "127.0.0.1") << "installed image";
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir",
                               kestrola::os::utf8ToUtf16(root.string()));
    EXPECT_EQ(check(list().get()), 0);
    EXPECT_EQ(contents(support_ / "127.0.0.1"), "installed image");  // copied and checked
    EXPECT_EQ(contents(served_ / "pipe" / "qvpipe"), "installed image");
    EXPECT_FALSE(fs::exists(served_ / "Carillo.cfg"));  // none in the support folder
}

// A firmware image that cannot be copied into the support folder does not
// keep the configuration from the detector.
TEST_F(NetworkedCheckTest, AFirmwareCopyThatFailsStillSendsTheConfiguration) {
    const fs::path root = scratch_ / "root";
    fs::create_directories(root / "Tarvek Ulmen" / "Carillo");
    std::ofstream(root / "Tarvek Ulmen" / "Carillo" / "127.0.0.1") << "installed image";
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir",
                               kestrola::os::utf8ToUtf16(root.string()));
    std::ofstream(support_ / "Carillo.cfg") << "gain=2\n";
    // The copy's temporary name is taken by a folder, so the copy fails.
    fs::create_directories(support_ / "127.0.0.1.partial" / "taken");
    DetectorServer server(/*stalled=*/0);
    usePort(server.port());
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(check(list().get()), 0);
    server.stop();
    EXPECT_EQ(server.stored, (std::map<std::string, std::string>{{"Carillo.cfg", "gain=2\n"}}));
    EXPECT_FALSE(fs::exists(support_ / "127.0.0.1"));
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
}

TEST_F(NetworkedCheckTest, WithoutAnyFirmwareTheUserIsToldAndNothingIsSent) {
    FtpServer server(served_);
    ASSERT_TRUE(server.ready());
    usePort(server.port());
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(check(list().get()), 0);
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Required File Not Found");
    EXPECT_FALSE(fs::exists(served_ / "pipe" / "qvpipe"));
}

// A user who points the "Required File Not Found" dialog at an image gets
// that image copied into the support folder and sent to the detector.
class ChoosingPrompt final : public IQVErrorPrompt {
public:
    explicit ChoosingPrompt(std::u16string chosen) : chosen_(std::move(chosen)) {}
    int32_t Ask(const QVPromptRequest& request) override {
        asked.push_back(request.caption);
        return IDOK;
    }
    bool AskRequiredFile(const QVRequiredFileRequest& request, std::u16string* chosen) override {
        requests.push_back(request);
        *chosen = chosen_;
        return true;
    }
    std::vector<std::u16string> asked;
    std::vector<QVRequiredFileRequest> requests;

private:
    std::u16string chosen_;
};

TEST_F(NetworkedCheckTest, AnImageChosenInTheDialogIsCopiedAndSent) {
    const fs::path image = scratch_ / "elsewhere" / "detector image";
    fs::create_directories(image.parent_path());
    std::ofstream(image, std::ios::binary) << "chosen image";
    ChoosingPrompt prompt(kestrola::os::utf8ToUtf16(image.string()));
    QVSetErrorPrompt(&prompt);
    DetectorServer server(/*stalled=*/0);
    usePort(server.port());
    const int32_t result = check(list().get());
    QVSetErrorPrompt(nullptr);
    server.stop();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(prompt.requests.size(), 1u);
    EXPECT_EQ(prompt.requests[0].imageFileName, u"127.0.0.1");
    EXPECT_EQ(prompt.requests[0].tableFileDirectory,
              kestrola::os::utf8ToUtf16(support_.string()) + u"\\");
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(contents(support_ / "127.0.0.1"), "chosen image");
    EXPECT_EQ(server.stored,
              (std::map<std::string, std::string>{{"/pipe/qvpipe", "chosen image"}}));
}

TEST_F(NetworkedCheckTest, ACutTransferIsEndedAndLeavesNoThread) {
    std::ofstream(support_ / "Carillo.cfg") << "gain=2\n";
    std::ofstream(support_ / "127.0.0.1") << "image";
    const size_t before = threadCount();
    {
        DetectorServer server(/*stalled=*/2);
        usePort(server.port());
        const auto start = clock_.clock.elapsed();
        EXPECT_EQ(check(list().get()), 0);
        // Both transfers ran into their limits, 3 s and 12 s on the test's
        // clock, and the overrun firmware is not followed by the start wait.
        const auto waited = clock_.clock.elapsed() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(15000));
        EXPECT_LT(waited, std::chrono::milliseconds(27000));
        server.stop();
        EXPECT_TRUE(server.stored.empty());
        EXPECT_EQ(server.connections, 2);
    }
    EXPECT_EQ(threadCount(), before);
}

// A configuration upload that overruns its limit is ended with its
// connection; the firmware still goes to the detector, over a new one.
TEST_F(NetworkedCheckTest, AfterACutConfigurationTheFirmwareIsStillSent) {
    std::ofstream(support_ / "Carillo.cfg") << "gain=2\n";
    std::ofstream(support_ / "127.0.0.1", std::ios::binary) << "firmware image";
    DetectorServer server(/*stalled=*/1);
    usePort(server.port());
    EXPECT_EQ(check(list().get()), 0);
    server.stop();
    EXPECT_EQ(server.stored,
              (std::map<std::string, std::string>{{"/pipe/qvpipe", "firmware image"}}));
    EXPECT_EQ(server.connections, 2);
}

TEST_F(NetworkedCheckTest, ADeviceNameThatIsNoPlainFileNameReadsAndWritesNoFileOutsideTheSupportFolder) {
    FtpServer server(served_);
    ASSERT_TRUE(server.ready());
    usePort(server.port());
    // The address parser takes what follows a blank as no part of the
    // address, so the detector answers; the rest climbs out of the folder.
    std::ofstream(scratch_ / "secret") << "not for the detector";
    std::ofstream(support_ / "Carillo.cfg") << "gain=2\n";
    auto in = list();
    in->AddParameter(Variant(u"127.0.0.1 /../../secret"), qv_pid_comm_device_name);
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(check(in.get()), 0);
    EXPECT_FALSE(fs::exists(served_ / "pipe" / "qvpipe"));
    EXPECT_FALSE(fs::exists(served_ / "Carillo.cfg"));
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
    EXPECT_EQ(contents(scratch_ / "secret"), "not for the detector");
}

TEST_F(NetworkedCheckTest, ResultCodesOfTheCheck) {
    EXPECT_EQ(check(list(true, 2).get()), 2);  // not a network device
    usePort(freePort());                       // nobody listens there
    EXPECT_EQ(check(list().get()), 1);
    // A port setting that is no port never reaches another port by wrapping
    // round: the connection fails.
    FtpServer server(served_);
    ASSERT_TRUE(server.ready());
    std::ofstream(served_ / "Running") << "";
    for (const std::string& text : {std::to_string(server.port() + 65536), std::string("-1"),
                                   std::string("port"), std::string("0")}) {
        SCOPED_TRACE(text);
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen\\Carillo",
                                   u"FtpPort", kestrola::os::utf8ToUtf16(text));
        EXPECT_EQ(check(list().get()), 1);
    }
    usePort(server.port());
    EXPECT_EQ(check(list().get()), 0);
}

TEST(QVdftpTest, ReportsAFailedStoreAndAnAbsentFile) {
    StallingServer server;
    QVdftp ftp;
    ASSERT_TRUE(ftp.Connect("  127.0.0.1", server.port()));
    EXPECT_FALSE(ftp.Connect("127.0.0.1", server.port()));  // already connected
    EXPECT_FALSE(ftp.FileExists("Running"));
    EXPECT_FALSE(ftp.FileExists(""));
    EXPECT_FALSE(ftp.PutFile("", "x"));
    EXPECT_FALSE(ftp.PutFile("/no/such/file", "x"));
}

}  // namespace

namespace {

// A server that takes the connection and greets only on cue: until then the
// client waits for the greeting.
class CuedServer {
public:
    CuedServer() {
        listen_.listen("127.0.0.1", 0, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~CuedServer() {
        stop();
        greet();
        thread_.join();
    }
    uint16_t port() const { return listen_.port(); }
    // True once a client is connected, false when none came.
    bool waitForClient() { return accepted_.get_future().get(); }
    void greet() {
        std::lock_guard guard(lock_);
        if (!cued_) cue_.set_value();
        cued_ = true;
    }
    void stop() { listen_.shutdown(); }

private:
    void serve() {
        kestrola::os::TcpSocket c;
        const bool accepted = listen_.accept(&c) == 0;
        accepted_.set_value(accepted);
        if (!accepted) return;
        cue_.get_future().wait();
        c.sendAll("220 ready\r\n", 11);
        char ch = 0;
        size_t got = 0;
        while (c.receive(&ch, 1, &got) == 0 && got == 1) {
        }
    }
    kestrola::os::TcpListener listen_;
    std::promise<bool> accepted_;
    std::promise<void> cue_;
    std::mutex lock_;
    bool cued_ = false;
    std::thread thread_;
};

// A cancellation while the check waits for the detector's greeting ends the
// wait: the greeting sent after it is never taken, and the connection
// counts as failed.
TEST_F(NetworkedCheckTest, CancellingTheConnectionEndsTheCheckAtOnce) {
    CuedServer server;
    usePort(server.port());
    auto controller = makeObject<CQVControllerInterface>();
    std::thread cancel([&] {
        if (!server.waitForClient()) return;
        controller->CancelConnection();
        server.greet();
    });
    EXPECT_EQ(controller->CarilloPreFlightCheck(list().get()), 1);
    server.stop();
    cancel.join();
}

}  // namespace

namespace {

// A connection to 127.0.0.1:`port` made from `source` (another loopback
// address), or -1.
int connectFrom(const char* source, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// An FTP server on 127.0.0.1 that takes one stored file. Before it opens the
// data connection of a STOR, another host (127.0.0.2) connects to the
// client's data port first.
class RaceServer {
public:
    RaceServer() {
        listen_.listen("127.0.0.1", 0, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~RaceServer() {
        join();
        if (intruder_ >= 0) ::close(intruder_);
    }
    // Waits for the client to close its connection.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return listen_.port(); }
    std::string stored;
    std::string intercepted;

private:
    void serve() {
        kestrola::os::TcpSocket c;
        if (listen_.accept(&c, 10000) != 0) return;
        auto say = [&](const char* text) { c.sendAll(text, strlen(text)); };
        say("220 ready\r\n");
        std::string line;
        char ch = 0;
        size_t got = 0;
        uint16_t dataPort = 0;
        while (c.receive(&ch, 1, &got, 10000) == 0 && got == 1) {
            if (ch != '\n') {
                line.push_back(ch);
                continue;
            }
            if (line.rfind("PORT ", 0) == 0) {
                int p[6] = {};
                std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &p[0], &p[1], &p[2], &p[3],
                            &p[4], &p[5]);
                dataPort = static_cast<uint16_t>(p[4] << 8 | p[5]);
                say("200 ok\r\n");
            } else if (line.rfind("STOR", 0) == 0) {
                intruder_ = connectFrom("127.0.0.2", dataPort);
                say("150 go ahead\r\n");
                kestrola::os::TcpSocket data;
                if (data.connect("127.0.0.1", dataPort) == 0) {
                    char block[256];
                    size_t n = 0;
                    while (data.receive(block, sizeof block, &n, 3000) == 0 && n > 0)
                        stored.append(block, n);
                }
                say("226 stored\r\n");
                if (intruder_ >= 0) {
                    kestrola::os::TcpSocket spy(intruder_);
                    intruder_ = -1;
                    char block[256];
                    size_t n = 0;
                    while (spy.receive(block, sizeof block, &n, 500) == 0 && n > 0)
                        intercepted.append(block, n);
                }
            } else {
                say("200 ok\r\n");
            }
            line.clear();
        }
    }
    kestrola::os::TcpListener listen_;
    std::thread thread_;
    int intruder_ = -1;
};

// The data connection is taken only from the server the client is logged on
// to: a connection from another host is refused, and the file goes to the
// server.
TEST(QVdftpTest, TheDataConnectionIsTakenOnlyFromTheServer) {
    kestrola::os::testing::ScratchFolder scratch;
    const fs::path local = scratch.path() / "image.bin";
    std::ofstream(local, std::ios::binary) << "firmware image";
    std::string stored, intercepted;
    {
        RaceServer server;
        QVdftp ftp;
        ASSERT_TRUE(ftp.Connect("127.0.0.1", server.port()));
        ftp.SetBinary();
        EXPECT_TRUE(ftp.PutFile(local.string(), "/pipe/qvpipe"));
        ftp.Close();
        server.join();
        stored = server.stored;
        intercepted = server.intercepted;
    }
    EXPECT_EQ(stored, "firmware image");
    EXPECT_EQ(intercepted, "");
}

}  // namespace

namespace {

// An FTP server that greets with the first of its replies and answers each
// command line with the next one; it keeps the lines it was sent.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listen_.listen("127.0.0.1", 0, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() { join(); }
    // Waits for the client to close its connection.
    void join() {
        listen_.shutdown();
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return listen_.port(); }
    std::vector<std::string> commands;

private:
    void serve() {
        kestrola::os::TcpSocket c;
        if (listen_.accept(&c) != 0) return;
        size_t next = 0;
        auto say = [&] {
            if (next < replies_.size()) c.sendAll(replies_[next].data(), replies_[next].size());
            ++next;
        };
        say();
        std::string line;
        char ch = 0;
        size_t got = 0;
        while (c.receive(&ch, 1, &got) == 0 && got == 1) {
            line.push_back(ch);
            if (ch != '\n') continue;
            commands.push_back(line);
            line.clear();
            say();
        }
    }
    std::vector<std::string> replies_;
    kestrola::os::TcpListener listen_;
    std::thread thread_;
};

// A reply runs to its last line: the first whose code is positive and not
// followed by "-". Continuation lines (a code and "-", plain text) belong to
// it, so every reply's code is its own command's.
TEST(QVdftpTest, AMultiLineReplyIsReadToItsLastLine) {
    ScriptedServer server({"220-Welcome\r\n  to the detector\r\n220-\r\n220 ready\r\n",
                           "331-User name taken\r\n\r\n-12 degrees inside\r\n331 password please\r\n",
                           "230 logged on\r\n", "200-Binary\r\n200 type I\r\n", "221 bye\r\n"});
    QVdftp ftp;
    ASSERT_TRUE(ftp.Connect("127.0.0.1", server.port()));
    EXPECT_EQ(ftp.LastReply(), 220);
    ftp.Login("kestrel", "s3cret");
    EXPECT_EQ(ftp.LastReply(), 230);
    ftp.SetBinary();
    EXPECT_EQ(ftp.LastReply(), 200);
    ftp.Close();
    EXPECT_EQ(ftp.LastReply(), 221);
    EXPECT_FALSE(ftp.IsConnected());
    server.join();
    EXPECT_EQ(server.commands, (std::vector<std::string>{"USER kestrel\r\n", "PASS s3cret\r\n",
                                                         "TYPE I\r\n", "quit\r\n"}));
}

}  // namespace
