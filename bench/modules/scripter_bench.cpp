// The script module's hot paths: a script that calls a named object 100,000
// times through the module's host, beside the same late-bound calls made
// from C++ (the cost of the host and engine per call); and colouring a
// script of 1,000 lines through the editor's colouriser.

#include <benchmark/benchmark.h>

#include <string>

#include "color_edit.h"
#include "colorizer.h"
#include "platform/com/object.h"
#include "script_runner.h"

namespace {

namespace com = kestrola::com;

// A plain object with one property "Value" (dispatch id 1).
class PlainObject final : public com::Object<com::IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = 1;
        return S_OK;
    }
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        if (result) {
            result->vt = VT_I4;
            result->lVal = ++calls;
        }
        return S_OK;
    }
    int32_t calls = 0;
};

constexpr int32_t kCalls = 100000;

void BM_ScriptCallsThroughTheHost(benchmark::State& state) {
    auto object = com::makeObject<PlainObject>();
    for (auto _ : state) {
        CScripter host;
        host.CreateEngine("VBScript");
        host.AddObject(u"Kestrola", object.get());
        host.SetScriptText(u"For i = 1 To 100000\n  v = Kestrola.Value\nNext\n");
        host.StartScript();
        host.StopScript();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ScriptCallsThroughTheHost)->Unit(benchmark::kMillisecond);

void BM_LateBoundCallsFromCpp(benchmark::State& state) {
    auto object = com::makeObject<PlainObject>();
    com::IDispatch* dispatch = object.get();
    for (auto _ : state) {
        for (int32_t i = 0; i < kCalls; ++i) {
            // Opaque to the optimiser, as a call through an interface pointer is.
            benchmark::DoNotOptimize(dispatch);
            const char16_t* name = u"Value";
            com::DISPID id = 0;
            dispatch->GetIDsOfNames(com::GUID{}, &name, 1, 0, &id);
            com::DISPPARAMS none;
            com::VARIANT result;
            dispatch->Invoke(id, com::GUID{}, 0, com::DISPATCH_PROPERTYGET, &none, &result, nullptr,
                             nullptr);
            benchmark::DoNotOptimize(result.lVal);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LateBoundCallsFromCpp)->Unit(benchmark::kMillisecond);

void BM_ColourAThousandLines(benchmark::State& state) {
    CScripter host;
    host.CreateEngine("VBScript");
    CColorizer colorizer;
    colorizer.SetHost(&host);
    colorizer.LoadKeywords();
    std::u16string text;
    for (int i = 0; i < 1000; ++i)
        text +=
            u"If Kestrola.GetValue(0, \"KestrolaAccumulation\", v) = -7 Then x = Mid(s, 2) ' "
            u"note\r\n";
    ColorEditModel model;
    model.Lines().SetColorizer(&colorizer);
    model.SetWholeText(text);
    for (auto _ : state) model.Lines().RecolourAll();
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ColourAThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace
