// Loop arithmetic, string building, late-bound calls and stop latency of the
// script engine, each beside the same program in Lua 5.4 (text grown piece by
// piece in Lua's own idiom, a table joined once).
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

// The same text grown two ways: one literal appended, and a chain of pieces
// (" " & n) appended; the chain should cost about as much as the one append.
const char16_t* const kAppendOneVbs =
    u"Sub Run()\n s = \"\"\n For n = 1 To 20000\n  s = s & \" 12345\"\n Next\n"
    u" If Len(s) <> 120000 Then Err.Raise 5\nEnd Sub\nRun";
const char16_t* const kAppendChainVbs =
    u"Sub Run()\n s = \"\"\n For n = 10001 To 30000\n  s = s & \" \" & n\n Next\n"
    u" If Len(s) <> 120000 Then Err.Raise 5\nEnd Sub\nRun";
const char16_t* const kAppendChainGlobalVbs =
    u"s = \"\"\nFor n = 10001 To 30000\n s = s & \"<\" & n & \">\"\nNext\n"
    u"If Len(s) <> 140000 Then Err.Raise 5";
const char* const kAppendChainLua =
    "local function run() local t = {} for n = 10001, 30000 do t[#t + 1] = ' ' .. n end "
    "local s = table.concat(t) assert(#s == 120000) end run()";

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
void BM_ScriptAppendOnePiece(benchmark::State& s) {
    runScript(s, kAppendOneVbs);
}
void BM_ScriptAppendChain(benchmark::State& s) {
    runScript(s, kAppendChainVbs);
}
void BM_ScriptAppendChainGlobal(benchmark::State& s) {
    runScript(s, kAppendChainGlobalVbs);
}
void BM_LuaAppendChain(benchmark::State& s) {
    runLua(s, kAppendChainLua);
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
BENCHMARK(BM_ScriptAppendOnePiece)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptAppendChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptAppendChainGlobal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAppendChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLateBoundCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLateBoundCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStopLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
