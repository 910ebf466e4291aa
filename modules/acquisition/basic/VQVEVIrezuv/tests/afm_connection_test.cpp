// The AFM link's connection as the controller meets it: greeting, unknown
// commands, log-out, one client at a time, a taken port, the peer check and
// the longest request line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "afm_world.h"
#include "sdk/vq_data_codes.h"

using kestrola::afm_testing::AfmClient;
using kestrola::afm_testing::AfmWorld;

namespace {

TEST(AfmConnection, GreetsAnswersUnknownCommandsAndListensAgainAfterLogOut) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("5 Frobnicate 1 2"), "5 Error 600 Frobnicate Command not supported");
    EXPECT_EQ(client.Ask("Hello"), "Error 600 Hello Command not supported");
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 1);

    // While one client is connected, a second one gets no connection.
    AfmClient second;
    const int refused = second.Connect(w.port);
    if (refused == 0) {
        EXPECT_TRUE(second.Closed());
    }
    EXPECT_EQ(client.Ask("3 logout"), "3 OK");
    EXPECT_TRUE(client.Closed());
    AfmClient again;
    EXPECT_EQ(w.Connect(again), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(again.Ask("7 LOGOUT"), "7 OK");
}

TEST(AfmConnection, ATakenPortLeavesTheServerStoppedWithTheReason) {
    AfmWorld w;
    kestrola::os::TcpListener taken;
    ASSERT_EQ(taken.listen("", w.port, 1), 0);
    w.Load();
    for (int i = 0; i < 500 && std::string(w.Device()["ServerError"].GetString().c_str()).empty();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
    const std::string reason = w.Device()["ServerError"].GetString().c_str();
    EXPECT_NE(reason.find(std::to_string(w.port)), std::string::npos) << reason;
    EXPECT_NE(reason.find("in use"), std::string::npos) << reason;
}

TEST(AfmConnection, APeerOutsideTheAllowedListIsRefused) {
    AfmWorld w;
    w.Device()["AllowedPeers"] = "10.1.2.3";
    w.Load();
    AfmClient client;
    ASSERT_TRUE(w.ConnectOnly(client));
    EXPECT_TRUE(client.Closed());
    w.Device()["AllowedPeers"] = "10.1.2.3, 127.0.0.1";
    AfmClient allowed;
    EXPECT_EQ(w.Connect(allowed), "* OK VEVIrezuv 0.6.3");
}

TEST(AfmConnection, ALineOverOneMebibyteIsRefusedAndTheServerListensAgain) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    client.Send(std::string(2 * 1024 * 1024, 'x'));
    EXPECT_EQ(client.Line(), "Error 601 Line too long");
    EXPECT_TRUE(client.Closed());
    AfmClient next;
    ASSERT_EQ(w.Connect(next), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(next.Ask("1 SetOption ShutterOpen"), "1 OK");
}

}  // namespace

namespace {

// With "Trace debug" on, the log file in the user's data folder holds the
// lines, level-1 lines only with "Full debug" too.
TEST(AfmConnectionLog, TraceDebugWritesTheCommandLog) {
    AfmWorld w;
    const std::filesystem::path data = w.folder / "xdg";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string kept = old ? old : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    w.Link()["tracedebug"] = 1;
    w.Load();
    AfmClient client;
    EXPECT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(client.Ask("5 Frobnicate"), "5 Error 600 Frobnicate Command not supported");
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
        if (entry.path().filename() == "VEVIrezuv.log" &&
            entry.path().parent_path().filename() == "logs") {
            std::ifstream in(entry.path());
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
    if (old)
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_NE(text.find("] Sending : * OK VEVIrezuv 0.6.3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] Received command : Frobnicate\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Enter Receive"), std::string::npos) << "a level-1 line without full debug";
}

}  // namespace

namespace {

int32_t Oper(AfmWorld& w, int32_t mode, CVQStatus* ctx = nullptr) {
    CVQParList oper("Mode", CVQPar(mode));
    return w.world->Root().CallModule("VQVEVIrezuv", "Oper", &oper, ctx ? ctx : w.Ctx(), 0);
}

TEST(AfmPanelCommands, StopAndStartTheServerAndTakeTheImageOffsets) {
    AfmWorld w;
    w.Load();
    AfmClient client;
    ASSERT_EQ(w.Connect(client), "* OK VEVIrezuv 0.6.3");
    EXPECT_EQ(Oper(w, 1), 0);  // Stop Server
    EXPECT_EQ(static_cast<int32_t>(w.Device()["ServerState"]), 0);
    EXPECT_TRUE(client.Closed());
    AfmClient refused;
    EXPECT_NE(refused.Connect(w.port), 0);
    EXPECT_EQ(Oper(w, 0), 0);  // Start Server
    AfmClient again;
    EXPECT_EQ(w.Connect(again), "* OK VEVIrezuv 0.6.3");

    // A child item takes its parent's shift; an item without one gives 0.
    const CVQVar datas = w.Data()["Datas"];
    int32_t parent = 0, child = 0, plain = 0;
    for (int32_t* id : {&parent, &child, &plain})
        w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, id, 0, nullptr, nullptr,
                                      nullptr);
    datas[parent]["PostAcquisitionShift"]["X"] = 2.5;
    datas[parent]["PostAcquisitionShift"]["Y"] = -1.0;
    datas[child]["Parent"] = parent;
    const CVQVar offset = w.Link()["AFMImageOffset"];
    w.Data()["ActData"] = child;
    EXPECT_EQ(Oper(w, 2), 0);
    EXPECT_EQ(offset["X"].Get(0.0), 2.5);
    EXPECT_EQ(offset["Y"].Get(0.0), -1.0);
    EXPECT_EQ(again.Ask("1 SetPointList 1 um"), "OK Ready to receive 1 points");
    EXPECT_EQ(again.Ask("1 2"), "1 OK 1");
    w.Data()["ActData"] = plain;
    EXPECT_EQ(Oper(w, 2), 0);
    EXPECT_EQ(offset["X"].Get(-1.0), 0.0);
    // Called for an item of its own, the command takes that item, not the
    // active one.
    CVQStatus forChild = *w.Ctx();
    forChild.m_nCurrData = child;
    EXPECT_EQ(Oper(w, 2, &forChild), 0);
    EXPECT_EQ(offset["X"].Get(0.0), 2.5);
    EXPECT_EQ(Oper(w, 2), 0);
    EXPECT_EQ(offset["X"].Get(-1.0), 0.0);
    offset["X"] = 3.0;
    EXPECT_EQ(Oper(w, 3), 0);
    EXPECT_EQ(offset["X"].Get(-1.0), 0.0);
    EXPECT_EQ(offset["Y"].Get(-1.0), 0.0);
    EXPECT_EQ(Oper(w, 4), -1) << "no active map";
}

}  // namespace
