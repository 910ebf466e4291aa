// Scripts come from users and other sites: any file decodes, and either fails
// to compile or runs to its end, to a run-time error or to a stop, never
// worse. A watchdog stops a run that goes on for more than a moment (a script
// may loop on purpose); the script has no host objects but an echo.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/script/engine.h"
#include "platform/script/engine_host.h"
#include "platform/script/script_objects.h"

using namespace kestrola::script;

namespace {

class Sink : public ScriptObject {
public:
    int32_t memberId(std::u16string_view) override { return 1; }
    void invoke(int32_t, InvokeKind, std::span<Value>, Value&) override {}

protected:
    void finalRelease() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Sink echo;
    ScriptHost host;  // errors go nowhere, boxes answer OK
    Engine engine;
    engine.setHost(&host);
    engine.addNamedItem(u"WScript", &echo);

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; }))
            engine.stopNowOrAtStart();
    });
    engine.parseScriptText(Engine::decodeScriptFile(bytes));
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return 0;
}
