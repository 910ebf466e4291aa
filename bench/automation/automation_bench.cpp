// The automation control's hot paths: a whole large map read through
// GetValue "Data" against GetValueSimplePart in chunks and a plain copy of
// the same floats; a map filled row by row through MapEx against a plain
// copy of the rows; and GetValue of a scalar called from VBScript against
// GetMotorPosition by name, a late-bound call on a plain object, a Lua loop
// calling a C function and a plain C++ call.

#include <benchmark/benchmark.h>

#ifdef KESTROLA_BENCH_LUA
#include <lua.hpp>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "app/assembly/module_world.h"
#include "automation/automation_ctrl.h"
#include "automation/host_bridge.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/process_services.h"
#include "automation/automation_values.h"
#include "platform/script/engine.h"
#include "sdk/vq_data_codes.h"

namespace {

using namespace kestrola::com;
using VQAUTOMATIONLib::CVQAutomationCtrl;

// The assembled program with a bound control.
struct Program {
    // InitNA receives the root and the call context as bare integers, so both addresses are
    // vouched for before the control is made and bound.
    Program() {
        auto& services = processServices();
        services.vouchForAddress(static_cast<IVQRoot*>(&world.Root()), kVouchedRoot, true);
        services.vouchForAddress(world.Gui(), kVouchedCallContext, true);
        control = makeObject<CVQAutomationCtrl>();
        int32_t result = 0;
        control->InitNA(reinterpret_cast<intptr_t>(&world.Root()),
                        reinterpret_cast<intptr_t>(world.Gui()), &result);
    }
    // Undoes the constructor: the control is released while the world it was bound to still
    // exists, then both addresses are withdrawn, and the library binding is reset last.
    ~Program() {
        control.reset();
        auto& services = processServices();
        services.vouchForAddress(static_cast<IVQRoot*>(&world.Root()), kVouchedRoot, false);
        services.vouchForAddress(world.Gui(), kVouchedCallContext, false);
        VQAUTOMATIONLib::ResetLibraryBindingForTests();
    }

    // A map of lines spectra of points floats.
    int32_t NewMap(int32_t lines, int32_t points) {
        // DataOperation writes the new id here, and the axis nodes below are addressed under that
        // id.
        int32_t id = -1;
        world.Root().DataOperation(VQD_NEW_ID, 0, control->Status(), nullptr, &id, 0, nullptr,
                                   nullptr, nullptr);
        const CVQVar axes = control->CurrentData()["Datas"][id]["Matrix"]["Axis"];
        // Axis 1 holds the point positions (500 to 1,523 for 1,024 points), axis 2 the line
        // positions and axis 0 the spectra themselves, one line after another.
        Fill(axes[1]["Values"], points, [](int64_t k) { return 500.0f + static_cast<float>(k); });
        Fill(axes[2]["Values"], lines, [](int64_t k) { return static_cast<float>(k); });
        Fill(axes[0]["Values"], static_cast<int64_t>(lines) * points,
             [](int64_t k) { return static_cast<float>(k % 65521); });
        return id;
    }
    template <class F>
    static void Fill(const CVQVar& node, int64_t count, F value) {
        void* block = nullptr;
        // The count is narrowed to 32 bits here, so one node can take at most 2,147,483,647
        // floats. The large map needs 67,108,864.
        node.Call(VQ_FLOAT, &block, static_cast<int32_t>(count), VQT_NEW_BLOCK);
        auto* f = static_cast<float*>(block);
        for (int64_t i = 0; i < count; ++i) f[i] = value(i);
        node.Release(block, VQT_NEW_BLOCK);
    }

    // Declared before control, so it is built first and destroyed last.
    CVQModuleWorld world{u"", u""};
    ComPtr<CVQAutomationCtrl> control;
};

constexpr int32_t kLines = 256 * 256;
constexpr int32_t kPoints = 1024;
// 65,536 lines x 1,024 points x 4 bytes = 268,435,456 bytes, the amount each whole-map row reports
// per iteration.
constexpr int64_t kMapBytes = static_cast<int64_t>(kLines) * kPoints * sizeof(float);

// Builds the map on the first call and hands the same one to later callers. The benchmarks call it
// ahead of their timed loops, so filling 256 MiB is not part of a result. The program is
// initialized before the map id that depends on it.
Program& LargeMap(int32_t* id) {
    static Program program;
    static const int32_t map = program.NewMap(kLines, kPoints);
    *id = map;
    return program;
}

void BM_GetValueDataWholeMap(benchmark::State& state) {
    int32_t id = 0;
    Program& p = LargeMap(&id);
    BSTR name = allocBstr(u"Data");
    for (auto _ : state) {
        // The Variant lives for one iteration, so releasing the returned array is timed along with
        // producing it.
        Variant v;
        int32_t result = 0;
        p.control->GetValue(id, name, &v, &result);
        benchmark::DoNotOptimize(v.parray);
    }
    SysFreeString(name);
    state.SetBytesProcessed(state.iterations() * kMapBytes);
}
BENCHMARK(BM_GetValueDataWholeMap)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GetValueSimplePartInChunks(benchmark::State& state) {
    int32_t id = 0;
    Program& p = LargeMap(&id);
    // The chunk is a number of lines: 256 takes 256 calls to cover the map and 4,096 takes 16.
    // Both divide 65,536 evenly, so no call asks for lines past the end.
    const int32_t chunk = static_cast<int32_t>(state.range(0));
    BSTR name = allocBstr(u"Data");
    for (auto _ : state) {
        for (int32_t start = 0; start < kLines; start += chunk) {
            Variant v;
            p.control->GetValueSimplePart(id, name, 0, 0, start, chunk, &v);
            benchmark::DoNotOptimize(v.parray);
        }
    }
    SysFreeString(name);
    state.SetBytesProcessed(state.iterations() * kMapBytes);
}
BENCHMARK(BM_GetValueSimplePartInChunks)
    ->Arg(256)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The reference: the same floats copied as they are.
void BM_PlainCopyOfTheMapFloats(benchmark::State& state) {
    int32_t id = 0;
    Program& p = LargeMap(&id);
    const CVQVar values = p.control->CurrentData()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
    // Allocated and zeroed before the loop, so the timed part does not include first use of the
    // memory. It has room for exactly the map's floats, which the count returned by Call must not
    // exceed.
    std::vector<float> copy(static_cast<size_t>(kLines) * kPoints);
    for (auto _ : state) {
        void* block = nullptr;
        const int32_t n = values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::memcpy(copy.data(), block, static_cast<size_t>(n) * sizeof(float));
        values.Release(block, VQT_GET_BLOCK);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * kMapBytes);
}
BENCHMARK(BM_PlainCopyOfTheMapFloats)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 100 x 100 map of 1,024-point spectra filled row by row with MapEx
// mode 1, beside the same rows copied into the map's block as they are.
constexpr int32_t kMapSide = 100;

// Holds a one-line source spectrum and a target map that starts as one line too. The MapEx call in
// mode 0 then passes the map's axes and labels, and the benchmarks fill its rows.
struct FilledMap {
    Program program;
    int32_t map = 0, spectrum = 0;
    FilledMap() {
        spectrum = program.NewMap(1, kPoints);
        map = program.NewMap(1, kPoints);
        program.control->CurrentData()["Datas"][map]["Type"] = "SpIm";
        // The positions 0 to 99 serve for both x and y, giving 100 x 100 = 10,000 rows.
        std::vector<double> axis(kMapSide);
        for (int32_t i = 0; i < kMapSide; ++i) axis[size_t(i)] = i;
        // These four own the arrays and must stay alive through the MapEx call, since the VARIANTs
        // made from them hold only pointers.
        Variant xs = Doubles(axis), ys = Doubles(axis), labels = Texts(), units = Texts();
        VARIANT x = Ref(&xs), y = Ref(&ys), l = Ref(&labels), u = Ref(&units);
        int32_t result = 0;
        // No mapping module here: the caller's item is shaped into the map.
        program.control->MapEx(0, map, spectrum, 0, x, y, l, u, &result);
    }
    static Variant Doubles(const std::vector<double>& values) {
        Variant v;
        VQAUTOMATIONLib::CVQSafeArray array(&v, static_cast<uint32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) VQAUTOMATIONLib::SetDouble(array[i], values[i]);
        return v;
    }
    static Variant Texts() {
        Variant v;
        VQAUTOMATIONLib::CVQSafeArray array(&v, 2);
        VQAUTOMATIONLib::SetText(array[0], "X");
        VQAUTOMATIONLib::SetText(array[1], "Y");
        return v;
    }
    // Wraps a Variant by reference without copying it or taking ownership. The result is valid
    // only as long as held is.
    static VARIANT Ref(Variant* held) {
        VARIANT r{};
        r.vt = VT_BYREF | VT_VARIANT;
        r.pvarVal = held;
        return r;
    }
};

// Shared by the MapEx row and its plain copy, so both write to the same map from the same
// spectrum.
FilledMap& TheFilledMap() {
    static FilledMap filled;
    return filled;
}

void BM_MapExFillsTheMapRowByRow(benchmark::State& state) {
    FilledMap& m = TheFilledMap();
    // A zeroed VARIANT is VT_EMPTY. It stands in for the axes, labels and units, which were given
    // in mode 0.
    VARIANT none{};
    for (auto _ : state) {
        for (int32_t row = 0; row < kMapSide * kMapSide; ++row) {
            int32_t result = 0;
            m.program.control->MapEx(1, m.map, m.spectrum, row, none, none, none, none, &result);
        }
    }
    // One iteration writes 10,000 rows x 1,024 points x 4 bytes = 40,960,000 bytes.
    state.SetBytesProcessed(state.iterations() * kMapSide * kMapSide * kPoints * 4);
}
BENCHMARK(BM_MapExFillsTheMapRowByRow)->Unit(benchmark::kMillisecond);

void BM_PlainCopyOfTheRowsIntoTheMap(benchmark::State& state) {
    FilledMap& m = TheFilledMap();
    const CVQVar datas = m.program.control->CurrentData()["Datas"];
    const CVQVar rows = datas[m.map]["Matrix"]["Axis"][0]["Values"];
    const CVQVar spectrum = datas[m.spectrum]["Matrix"]["Axis"][0]["Values"];
    for (auto _ : state) {
        void* target = nullptr;
        void* source = nullptr;
        // Both blocks are taken once per iteration and held over all the rows, whereas the MapEx
        // row makes a separate call for each one.
        rows.Call(VQ_FLOAT, &target, 0, VQT_EDIT_BLOCK);
        spectrum.Call(VQ_FLOAT, &source, 0, VQT_GET_BLOCK);
        for (int32_t row = 0; row < kMapSide * kMapSide; ++row)
            std::memcpy(static_cast<float*>(target) + static_cast<size_t>(row) * kPoints, source,
                        kPoints * sizeof(float));
        spectrum.Release(source, VQT_GET_BLOCK);
        rows.Release(target, VQT_EDIT_BLOCK);
        benchmark::DoNotOptimize(target);
    }
    state.SetBytesProcessed(state.iterations() * kMapSide * kMapSide * kPoints * 4);
}
BENCHMARK(BM_PlainCopyOfTheRowsIntoTheMap)->Unit(benchmark::kMillisecond);

// A plain object with the same member shape, doing nothing.
struct IPlain : IDispatch {
    static constexpr IID iid = makeGuid("{6A7E3C51-0F1B-4C55-9D2A-3B8E1F7C2A10}");
    using Base = IDispatch;
    virtual HRESULT GetValue(int32_t id, BSTR name, VARIANT* value, int32_t* result) = 0;
};
// Ties the name the script calls to dispatch id 1 and to the C++ method. The name must stay the
// same as in kGetValueLoop.
constexpr MemberInfo kPlainMembers[] = {method<&IPlain::GetValue>(u"GetValue", 1)};
constexpr InterfaceInfo kPlainInfo = describe<IPlain>(u"IPlain", kPlainMembers);

class CPlain final : public Object<DispatchImpl<IPlain, CPlain>> {
public:
    static const InterfaceInfo& dispatchInfo() { return kPlainInfo; }
    HRESULT GetValue(int32_t, BSTR, VARIANT* value, int32_t* result) override {
        // The script passes the same v on every pass, so whatever it holds is released before the
        // type and value are overwritten.
        VariantClear(value);
        value->vt = VT_R8;
        value->dblVal = 2.5;
        *result = -7;
        return S_OK;
    }
};

// The count is also written out as 100000 in the two VBScript texts and the Lua text. All must
// change together, or the time per call comes out wrong.
constexpr int kCalls = 100000;

constexpr const char16_t* kGetValueLoop =
    u"Dim v, r, i\nFor i = 1 To 100000\n r = K.GetValue(0, \"KestrolaExposureTime\", v)\nNext\n";

// Each iteration makes a new engine, so its creation and the parsing are timed too, spread over
// 100,000 calls. K has to be added before the text that uses it is parsed.
void RunLoop(IDispatch* object, benchmark::State& state,
             const std::u16string& text = kGetValueLoop) {
    for (auto _ : state) {
        kestrola::script::Engine engine;
        engine.addNamedItem(u"K", object);
        engine.parseScriptText(text);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    // The rate is calls per second, and inverting it gives seconds per call. For example,
    // 1,000,000 calls in 0.05 s are 20,000,000 per second, which inverts to 0.00000005 s, or 50
    // ns.
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScriptGetValueScalar(benchmark::State& state) {
    // Static, because Google Benchmark may call this function several times while it settles the
    // iteration count, and the program need not be assembled again each time.
    static Program program;
    (*program.control->Status()->m_pParamVars)["Params"]["VQAcquisition"]["Expo"] = 2.5;
    RunLoop(program.control.get(), state);
}
BENCHMARK(BM_ScriptGetValueScalar)->Unit(benchmark::kMillisecond);

void BM_ScriptGetMotorPositionByName(benchmark::State& state) {
    static Program program;
    RunLoop(program.control.get(), state,
            u"Dim r, i\nFor i = 1 To 100000\n r = K.GetMotorPosition(\"Laser\", 0)\nNext\n");
}
BENCHMARK(BM_ScriptGetMotorPositionByName)->Unit(benchmark::kMillisecond);

// Runs the same script text as BM_ScriptGetValueScalar on an object that does almost nothing, so
// the gap between the two rows is mostly the control's own work.
void BM_ScriptLateBoundPlainObject(benchmark::State& state) {
    auto plain = makeObject<CPlain>();
    RunLoop(plain.get(), state);
}
BENCHMARK(BM_ScriptLateBoundPlainObject)->Unit(benchmark::kMillisecond);

// The references of the late-bound call: the same 100,000 calls from a Lua
// loop to a C function answering the value and the result word, and as
// plain C++ calls through a function pointer.
#ifdef KESTROLA_BENCH_LUA
int LuaGetValue(lua_State* L) {
    // The luaL_check functions raise a Lua error on a wrong argument, so nothing after them runs
    // in that case.
    lua_Integer id = luaL_checkinteger(L, 1);
    size_t length = 0;
    const char* name = luaL_checklstring(L, 2, &length);
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    lua_pushnumber(L, 2.5);
    lua_pushinteger(L, -7);
    // Tells Lua that the top two stack values are results. They arrive in the order pushed: v =
    // 2.5, r = -7.
    return 2;
}

void BM_LuaCallingACFunction(benchmark::State& state) {
    const char* text =
        "local v, r\nfor i = 1, 100000 do v, r = GetValue(0, 'KestrolaExposureTime') end\n";
    for (auto _ : state) {
        // A new state per iteration matches the new engine in RunLoop, so both rows include their
        // set-up.
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "GetValue", LuaGetValue);
        // The error text belongs to the Lua state, so it is read before lua_close.
        if (luaL_dostring(L, text) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LuaCallingACFunction)->Unit(benchmark::kMillisecond);
#endif

int32_t PlainGetValue(int32_t, const char16_t*, double* value) {
    *value = 2.5;
    return -7;
}

void BM_PlainCppCall(benchmark::State& state) {
    // The pointer is volatile, so it is read again for each call and the compiler cannot inline
    // PlainGetValue or drop the loop.
    int32_t (*volatile call)(int32_t, const char16_t*, double*) = &PlainGetValue;
    double value = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(call(0, u"KestrolaExposureTime", &value));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainCppCall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
