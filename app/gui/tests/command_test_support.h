/*
 * Gives the command tests a runner on a started root and a method that records what each call saw.
 * A test fills a command source with Widget and passes it to Execute; the runner then calls
 * Record, on the issuing thread or on a call thread, with the fixture as its object. Record stores
 * the call under seenLock and then runs the "during" hook, which has no lock of its own.
 */
#pragma once
// A root with the twelve call contexts over real trees, a command runner and
// a recording command method, for the command and call-thread tests.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/call_context.h"
#include "app/core/context_trees.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/commands/command_runner.h"
#include "app/gui/tests/root_world.h"

// Waits up to a generous limit; false on a hang.
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the limit, so one that already holds returns true without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate that commands wait at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> hold(m_Lock);
        // Nothing closes the gate again, so commands that arrive later pass straight through.
        m_bOpen = true;
        m_Changed.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> hold(m_Lock);
        // The predicate covers a gate opened before the wait began. After ten seconds the command
        // goes on anyway, so a failed test cannot block its thread for good.
        m_Changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_bOpen; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bOpen = false;
};

// What one call of the command method saw.
struct CallSeen {
    std::thread::id thread;
    int32_t param1 = 0;
    int32_t param2 = 0;
    CVQStatus* ctx = nullptr;
    bool directRun = false;
    // Taken during the call, so a command on a counting call thread includes itself and reads 1.
    int32_t running = 0;
    int32_t currData = 0;
    int32_t loopIndex = 0;
    int32_t callThreadAnswer = 0;
};

class FakeHost final : public IVQCommandHost {
public:
    void ClosePopUp() override { ++popUpsClosed; }
    IVQPreviewService* Preview() override { return preview; }
    void SetCurrentBackupID(int32_t id) override { backupIDs.push_back(id); }

    int32_t popUpsClosed = 0;
    IVQPreviewService* preview = nullptr;
    std::vector<int32_t> backupIDs;
};

class CommandFixture : public ::testing::Test, protected VQTestRootWorld {
protected:
    void SetUp() override {
        // The root comes first, because the runner is built from it and its contexts.
        StartRoot();
        runner = std::make_unique<CVQCommandRunner>(root.get(), contexts, &host);
        runner->RegisterCalls(*root);
    }
    void TearDown() override {
        // The runner was given a pointer to the root, so it goes before the root ends.
        runner.reset();
        EndRoot();
    }

    CVQStatus* Context(int32_t index) { return contexts->Context(index); }
    // Returned by value, yet assigning through it changes the tree: tests set the help mode with
    // Data()["Info"]["Mode"] = 1.
    CVQVar Data(int32_t index = 0) { return *Context(index)->m_pCurrVars; }

    // The widget whose command records each call; before runs first.
    VQCommandSource Widget(uint32_t flags, int32_t kind = 4, int32_t param1 = 0) {
        VQCommandSource widget;
        widget.kind = kind;
        widget.flags = flags;
        widget.method = &CommandFixture::Record;
        widget.object = this;
        widget.param1 = param1;
        return widget;
    }
    void Execute(const VQCommandSource& widget, int32_t contextIndex = 0) {
        // The last argument is the context of the issuing command; a test issues from outside any
        // command, so it is null.
        runner->ExecuteCommand(widget, 1, contextIndex, nullptr);
    }
    std::vector<CallSeen> Seen() {
        std::lock_guard<std::mutex> hold(seenLock);
        // Returns a copy, so callers can read it while other threads add calls. A reference into
        // it must not outlive the statement or loop that uses it.
        return seen;
    }
    size_t SeenCount() { return Seen().size(); }
    bool WaitForCalls(size_t n) {
        return WaitUntil([&] { return SeenCount() >= n; });
    }

    static int32_t Record(void* object, int32_t param1, int32_t param2, CVQStatus* ctx) {
        auto* self = static_cast<CommandFixture*>(object);
        CallSeen call;
        call.thread = std::this_thread::get_id();
        call.param1 = param1;
        call.param2 = param2;
        call.ctx = ctx;
        call.directRun = self->runner->IsDirectRun();
        call.running = self->runner->RunningCount();
        call.currData = ctx->m_nCurrData;
        call.loopIndex = ctx->m_nLoopIndex;
        call.callThreadAnswer =
            self->root->RootCall(VQR_IS_CALL_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        {
            // The lock is released before the hook runs. A hook may wait at a gate or issue a
            // command that comes back here on the same thread, and holding the lock would block
            // Seen or deadlock.
            std::lock_guard<std::mutex> hold(self->seenLock);
            self->seen.push_back(call);
        }
        // Runs after the record is stored, so a call that blocks or throws here is still seen.
        if (self->during) self->during(param1, ctx);
        return param1 + param2;
    }

    // Declared before the runner, which keeps its address, and so destroyed after it.
    FakeHost host;
    std::unique_ptr<CVQCommandRunner> runner;

    std::mutex seenLock;
    std::vector<CallSeen> seen;
    // Runs inside every recorded call (set before the first command).
    std::function<void(int32_t param1, CVQStatus* ctx)> during;
    const std::thread::id testThread = std::this_thread::get_id();
};
