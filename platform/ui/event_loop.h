#pragma once
// The GUI thread's message loop, in the shape app/core's main loop needs:
// run until quit, process what is pending, or wait for messages with a timeout.

#include <cstdint>

namespace kestrola::ui {

class EventLoop {
public:
    // Runs until quit(); returns the exit code handed to quit.
    static int run();
    static void processPending();
    // Processes what arrives within the timeout; true when something was processed
    // before the timeout ran out.
    static bool waitForMessages(uint32_t timeoutMs);
    static void quit(int code);
    static bool quitRequested();
    // Any thread: makes a waiting loop return.
    static void wake();
};

void PostQuitMessage(int code);

}  // namespace kestrola::ui
