// Loop arithmetic, string building, late-bound calls and stop latency of the
// script engine, each beside the same program in Lua 5.4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

#include <lua.hpp>

#include "platform/script/convert.h"
#include "platform/script/engine.h"
#include "platform/script/script_error.h"

namespace {

using namespace kestrola::script;

class Adder : public ScriptObject {
public:
    int32_t memberId(std::u16string_view name) override {
        return toLower(name) == u"add" ? 1 : kUnknownMember;
    }
    void invoke(int32_t, InvokeKind, std::span<Value> args, Value& result) override {
        total += toLong(args[0]);
        result = Value::longInt(int32_t(total));
    }
    int64_t total = 0;

protected:
    void finalRelease() override {}
};

void runScript(benchmark::State& state, const char16_t* text) {
    for (auto _ : state) {
        Engine engine;
        Adder adder;
        engine.addNamedItem(u"Obj", &adder);
        if (!engine.parseScriptText(text)) state.SkipWithError("script failed");
    }
}

void runLua(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        if (luaL_dostring(L, text) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
    }
}

const char16_t* const kAddVbs =
    u"Sub Run()\n s = 0\n For i = 1 To 10000000\n  s = s + i\n Next\nEnd Sub\nRun";
const char* const kAddLua =
    "local function run() local s = 0 for i = 1, 10000000 do s = s + i end end run()";

// 1 MB of text in 1 KB pieces.
const char16_t* const kStringVbs =
    u"Sub Run()\n piece = String(1024, \"x\")\n s = \"\"\n For i = 1 To 1024\n  s = s & piece\n "
    u"Next\n"
    u" If Len(s) <> 1048576 Then Err.Raise 5\nEnd Sub\nRun";
const char* const kStringLua =
    "local function run() local piece = string.rep('x', 1024) local s = '' for i = 1, 1024 do s = "
    "s .. piece end "
    "assert(#s == 1048576) end run()";

const char16_t* const kCallVbs =
    u"Sub Run()\n For i = 1 To 100000\n  Obj.Add 1\n Next\nEnd Sub\nRun";
const char* const kCallLua =
    "local obj = {total = 0} function obj.add(self, n) self.total = self.total + n end "
    "local function run() for i = 1, 100000 do obj:add(1) end end run()";

void BM_ScriptIntegerAdditions(benchmark::State& s) {
    runScript(s, kAddVbs);
}
void BM_LuaIntegerAdditions(benchmark::State& s) {
    runLua(s, kAddLua);
}
void BM_ScriptBuildString(benchmark::State& s) {
    runScript(s, kStringVbs);
}
void BM_LuaBuildString(benchmark::State& s) {
    runLua(s, kStringLua);
}
void BM_ScriptLateBoundCalls(benchmark::State& s) {
    runScript(s, kCallVbs);
}
void BM_LuaLateBoundCalls(benchmark::State& s) {
    runLua(s, kCallLua);
}

// Time from the stop request to the end of a running endless loop.
void BM_ScriptStopLatency(benchmark::State& state) {
    for (auto _ : state) {
        Engine engine;
        auto run = std::async(std::launch::async,
                              [&] { return engine.parseScriptText(u"Do\n x = x + 1\nLoop"); });
        while (!engine.running()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto start = std::chrono::steady_clock::now();
        engine.stop();
        run.wait();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

BENCHMARK(BM_ScriptIntegerAdditions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaIntegerAdditions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptBuildString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaBuildString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLateBoundCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLateBoundCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStopLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
