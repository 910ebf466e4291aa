// Web access as a user meets it: the staged program started with its web
// server switched on by the user's own settings files (the parameters read
// at start with /ReadO, the access token in the set-up file, the port in the
// instrument configuration), a spectrum in its graph area, and the start page
// opened in a real browser (headless Chromium) with the token as the
// browser's password. Without the token only the status line and the style
// sheet are served. The browser's screenshot is kept under the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/settings/protected_store.h"
#include "app/core/settings/user_files.h"
#include "app/core/tree/tree_object.h"
#include "app/program/tests/user_session_support.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/text.h"
#include "platform/os/testing/free_port.h"
#include "sdk/name_key.h"

namespace fs = std::filesystem;
using kestrola::testing::Kind;

namespace {

constexpr const char* kToken = "Web-token-7f3a9c";

struct Reply {
    int status = 0;
    std::string body;
};

class UserSessionWebTest : public kestrola::testing::UserSessionFixture {
protected:
    void SetUp() override {
        if (!OnPath("chromium")) GTEST_SKIP() << "chromium is not installed";
        StartDisplay("kestrola-web-session", 460);
        if (IsSkipped()) return;
        port = kestrola::testing::FreeLoopbackPort();
        ASSERT_GT(port, 0);
        WriteUserSettings();
    }

    fs::path UserData() const { return scratch / "home" / "data" / "kestrola"; }
    static int32_t Key() { return static_cast<int32_t>(GetHash("VQNetwork")); }
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // The three settings where a user's files keep them: the parameters of
    // the shared settings file (tree 0, in the program's binary settings
    // form), the set-up file and the instrument configuration.
    void WriteUserSettings() {
        const fs::path common = UserData() / "PARAMETERS" / "COMMON";
        CVQTree params;
        params.Root()["Params"][Key()]["EnableWebAccess"] = 1;
        fs::create_directories(common);
        const fs::path shared = common / "VQKestrola.bin";
        FILE* out = std::fopen(shared.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        char tag[16] = {};
        std::memcpy(tag, kSettingsFileTag, sizeof kSettingsFileTag - 1);
        const unsigned char flags[4] = {0, 0, 0, 0};
        std::fwrite(tag, 1, sizeof tag, out);
        std::fwrite(flags, 1, sizeof flags, out);
        int32_t mode = 0;
        const CVQVar root = params.Root();
        std::u16string name = kestrola::os::utf8ToUtf16(shared.string());
        root.m_pTree->TreeCall(&root, VQT_WRITE_FILE, out, &mode, name.data());
        ASSERT_EQ(std::fclose(out), 0);

        CVQTree config;
        const CVQVar setup = config.Root()["Setup"];
        setup[Key()]["AccessToken"] = kToken;
        Write(common / "VQSetup.ini", VQStoreText(setup));
        const CVQVar hardware = config.Root()["Hardware"];
        hardware["Devices"][Key()]["Port"] = static_cast<int32_t>(port);
        hardware["Devices"][Key()]["Address"] = "127.0.0.1";
        Write(UserData() / "PARAMETERS" / "ACQUISITION" / "VQConfig.ini", VQStoreText(hardware));
    }

    // One plain HTTP request to the program's server, with or without the token.
    Reply Get(const std::string& path, bool withToken) {
        Reply reply;
        kestrola::os::TcpSocket socket;
        kestrola::os::ConnectOptions options;
        options.timeoutMs = 2000;
        if (socket.connect("127.0.0.1", port, options) != 0) return reply;
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (withToken) request += std::string("Authorization: Bearer ") + kToken + "\r\n";
        request += "Connection: close\r\n\r\n";
        if (socket.sendAll(request.data(), request.size(), 2000) != 0) return reply;
        std::string bytes;
        char buffer[4096];
        for (;;) {
            size_t got = 0;
            if (socket.receive(buffer, sizeof buffer, &got, 5000) != 0 || got == 0) break;
            bytes.append(buffer, got);
        }
        if (bytes.rfind("HTTP/1.", 0) == 0 && bytes.size() > 12)
            reply.status = std::atoi(bytes.c_str() + 9);
        const size_t head = bytes.find("\r\n\r\n");
        const size_t plain = bytes.find("\n\n");
        if (head != std::string::npos)
            reply.body = bytes.substr(head + 4);
        else if (plain != std::string::npos)
            reply.body = bytes.substr(plain + 2);
        return reply;
    }

    // Headless Chromium on the address; its own profile in the scratch
    // folder. Run as root it needs --no-sandbox; the page is the program's own.
    std::string Browser(const std::string& what, const std::string& address) {
        const fs::path profile = scratch / "chromium";
        fs::create_directories(profile);
        return Output("HOME='" + (scratch / "home").string() +
                      "' timeout 90 chromium --headless --no-sandbox --disable-gpu "
                      "--no-first-run --user-data-dir='" +
                      profile.string() + "' --window-size=900,760 " + what + " '" + address +
                      "' 2>/dev/null");
    }
    std::string Address(const std::string& path, bool withToken) const {
        return std::string("http://") + (withToken ? std::string("user:") + kToken + "@" : "") +
               "127.0.0.1:" + std::to_string(port) + path;
    }

    uint16_t port = 0;
};

TEST_F(UserSessionWebTest, TheStartPageShowsTheStatusAndTheLiveAreaInABrowser) {
    ASSERT_TRUE(StartSession({"/ReadO", Data("bands.xml").string()}, "program.log"));
    WaitForWindow(Kind("VQArea"), "of the spectrum area");
    ASSERT_TRUE(WaitFor([&] { return Get("/getparam?status", false).status == 200; }, 60))
        << "the server did not answer on port " << port << "; log:\n"
        << Log("program.log");

    // Without the token: the status line and the style sheet, nothing else.
    const Reply status = Get("/getparam?status", false);
    EXPECT_EQ(status.status, 200);
    const Reply sheet = Get("/style.css", false);
    EXPECT_EQ(sheet.status, 200);
    EXPECT_NE(sheet.body.find(".status"), std::string::npos) << sheet.body;
    for (const char* closed : {"/", "/act_data.png", "/act_data.jpg", "/temp/act_data.png"})
        EXPECT_EQ(Get(closed, false).status, 401) << closed;
    // (A browser without the password is asked for it and shows no page.)
    const std::string refused = Browser("--dump-dom", Address("/", false));
    EXPECT_EQ(refused.find("Kestrola on "), std::string::npos) << refused;
    EXPECT_EQ(refused.find("id=\"area\""), std::string::npos) << refused;
    const std::string browsedSheet = Browser("--dump-dom", Address("/style.css", false));
    EXPECT_NE(browsedSheet.find(".status"), std::string::npos) << browsedSheet;

    // With the token: the start page, its status line and the live picture.
    const Reply page = Get("/", true);
    EXPECT_EQ(page.status, 200);
    const Reply picture = Get("/act_data.png", true);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG") << "the live picture is no PNG";
    const std::string dom = Browser("--dump-dom", Address("/", true));
    EXPECT_NE(dom.find("id=\"status\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("id=\"area\""), std::string::npos) << dom;
    EXPECT_NE(dom.find("Kestrola on "), std::string::npos) << dom;

    const fs::path shot = fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "web_start_page.png";
    fs::remove(shot);
    Browser("--screenshot='" + shot.string() + "'", Address("/", true));
    ASSERT_TRUE(fs::exists(shot));
    // The browser fetched the picture itself, with the password it was given.
    std::string log;
    EXPECT_TRUE(WaitFor(
        [&] {
            std::ifstream in(UserData() / "HTTP.log");
            log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return log.find("act_data.png") != std::string::npos;
        },
        10))
        << log;
    // Its screenshot shows the area's curve: blue pixels of the spectrum.
    const std::string rgb = Output("convert '" + shot.string() + "' -depth 8 rgb:-");
    size_t blue = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
                  b = static_cast<unsigned char>(rgb[i + 2]);
        blue += b > 180 && r < 80 && g < 120;
    }
    EXPECT_GT(blue, 100u) << "no curve in the browser's picture of the page";
}

}  // namespace
