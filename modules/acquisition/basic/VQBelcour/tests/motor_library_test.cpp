// The motor-library binding alone against the "KVMOTR" stand-in, on the test
// clock: a move started from inside a wait, a stop request, the DC kinds.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "hardware/testing/kvmotr/kvmotr_control.h"
#include "modules/acquisition/basic/VQBelcour/motor_library.h"
#include "platform/os/clock.h"
#include "sdk/vq_codes.h"

namespace {

struct Binding : ::testing::Test {
    Binding() {
        handle = ::dlopen(KESTROLA_KVMOTR_STAND_IN_DIR "/KVMOTR.so", RTLD_NOW);
        reset = reinterpret_cast<decltype(reset)>(::dlsym(handle, "KvStandInReset"));
        setClock = reinterpret_cast<decltype(setClock)>(::dlsym(handle, "KvStandInSetClock"));
        onStatus = reinterpret_cast<decltype(onStatus)>(::dlsym(handle, "KvStandInOnNextStatus"));
        log = reinterpret_cast<decltype(log)>(::dlsym(handle, "KvStandInLog"));
        polls = reinterpret_cast<decltype(polls)>(::dlsym(handle, "KvStandInPolls"));
        reset();
        kestrola::os::installClockForTests(&clock);
        setClock(&clock);
        library.SetFolders({KESTROLA_KVMOTR_STAND_IN_DIR});
    }
    ~Binding() override {
        // Members are destroyed only after this body, so without this call the library would
        // outlive the handle closed below.
        library.Release();
        reset();
        kestrola::os::installClockForTests(nullptr);
        ::dlclose(handle);
    }
    // Counts plain substrings: a bare "Stop_Motor" matches whatever the axis, while "Stop_Motor 4"
    // narrows it to one.
    int Count(const std::string& call) {
        // The first call, with no buffer, yields only the length; the extra character leaves room
        // for the terminator.
        std::string text(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
        log(text.data(), static_cast<int32_t>(text.size()));
        int n = 0;
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
            ++n;
        return n;
    }

    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*setClock)(kestrola::os::Clock*) = nullptr;
    void (*onStatus)(void (*)(void*), void*) = nullptr;
    int32_t (*log)(char*, int32_t) = nullptr;
    int32_t (*polls)() = nullptr;
    kestrola::os::TestClock clock;
    CVQMotorLibrary library;
    VQMotorHost host;
};

TEST_F(Binding, AMoveStartedFromInsideAWaitIsRefused) {
    struct Nested {
        CVQMotorLibrary* library;
        // Starts as 0, so the E_FAIL expected later also proves that the callback ran.
        int32_t result = 0;
    } nested{&library};
    // The callback fires at a status poll, when the outer move on axis 0 is already waiting.
    onStatus(
        [](void* p) {
            auto* n = static_cast<Nested*>(p);
            n->result = n->library->MoveLibraryMotor({}, 0, 0, 50, 1, 500, 0);
        },
        &nested);
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 0, 1000, 0, 500, 0), 0);
    EXPECT_EQ(nested.result, E_FAIL);
    // The log gives axis, then target; the trailing space keeps axis 10 and above from matching.
    EXPECT_EQ(Count("Move_to_Step_Position 1 "), 0) << "the nested move sent nothing";
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 0, 50, 1, 500, 0), 0)
        << "after the wait a move runs again";
}

TEST_F(Binding, AStopRequestSendsOneStopAndEndsTheWait) {
    // Set before the move begins, so the request is already pending when the wait starts.
    std::atomic<uint32_t> stop{1};
    CVQStatus ctx;
    ctx.m_pStopWord = &stop;
    const VQMotorHost stopped{nullptr, &ctx, 0};
    // A stopped move still answers 0, not a failure.
    EXPECT_EQ(library.MoveLibraryMotor(stopped, 0, 0, 90000, 4, 1, 0), 0);
    EXPECT_EQ(Count("Stop_Motor 4"), 1);
    EXPECT_LT(clock.elapsed(), std::chrono::seconds(1));
    // The DC kinds are not stopped: their wait ends as it would without a request.
    for (const int32_t type : {1, 2}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(library.MoveLibraryMotor(stopped, 0, type, 500, 5, 1, 0), 0);
        // Still 1, the stop sent to axis 4 above: the log accumulates through the test.
        EXPECT_EQ(Count("Stop_Motor"), 1);
    }
}

TEST_F(Binding, DcMovesWaitAtMostASecondAndTheOtherKindsAreRefused) {
    const int32_t before = polls();
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 2, 7, 3, 0, 0), 0);
    EXPECT_EQ(polls() - before, 1) << "a DCS move: one status poll";
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 1, 100000, 3, 0, 0), 0);  // 100 s at its pace
    // The elapsed time covers both moves, hence 100 ms beyond the one-second limit.
    EXPECT_LE(clock.elapsed(), std::chrono::milliseconds(1100))
        << "a DCM move is taken as done after 1 s";
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 5, 7, 3, 0, 0), E_FAIL);
}

TEST_F(Binding, AnAxisNoStatusRecordCoversIsNeitherMovedNorAnsweredNotLost) {
    for (const int32_t axis : {20, 25, -1}) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(library.ResetLostMotorPosition(host, axis), E_FAIL);
        EXPECT_EQ(library.ZeroMotorPosition(host, axis), E_FAIL);
        EXPECT_EQ(library.MoveLibraryMotor(host, 0, 0, 1000, axis, 500, 0), E_FAIL);
    }
    // "_Position" is also part of "Move_to_Step_Position", so this covers the moves; with no polls
    // either, the refusal comes before any status is read.
    EXPECT_EQ(Count("_Position"), 0);
    EXPECT_EQ(polls(), 0);
}

// A library without one of the entry points the moves use is not used: an
// order it cannot take would otherwise be answered as done. The next move
// tries again, and finds the whole library.
TEST_F(Binding, ALibraryLackingAnEntryPointIsRefusedAndTriedAgain) {
    library.SetFolders({KESTROLA_KVMOTR_PARTIAL_DIR});
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 0, 1000, 1, 500, 0), E_FAIL);
    // A failed load must leave nothing behind, or the two calls below would reach a partial
    // library.
    EXPECT_FALSE(library.Loaded());
    EXPECT_EQ(library.ZeroMotorPosition(host, 1), E_FAIL);
    EXPECT_EQ(library.ResetLostMotorPosition(host, 1), E_FAIL);
    // Changing the folder is enough for a retry; no Release is needed in between.
    library.SetFolders({KESTROLA_KVMOTR_STAND_IN_DIR});
    EXPECT_EQ(library.MoveLibraryMotor(host, 0, 0, 1000, 1, 500, 0), 0);
    EXPECT_EQ(Count("Move_to_Step_Position 1 1000"), 1);
}

}  // namespace
