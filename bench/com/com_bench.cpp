// Hot paths of the object layer as the script engine and the hardware
// components use them: conversions, late-bound calls, array elements.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/com/dispatch_call.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/safe_array.h"

using namespace kestrola::com;

namespace {

void DoubleToText(benchmark::State& state) {
    // The source is made once. The text Variant inside the loop starts empty on each pass, so
    // allocating and freeing the string are part of the time.
    Variant value(1234.5678901234);
    for (auto _ : state) {
        Variant text;
        benchmark::DoNotOptimize(VariantChangeType(&text, &value, 0, VT_BSTR));
    }
}
BENCHMARK(DoubleToText);

// Reference: the C library's general format with the same precision.
void DoubleToTextSnprintf(benchmark::State& state) {
    // The longest %.15G result is 22 characters (sign, 15 digits, point and an exponent such as
    // E-308), so 32 bytes hold it with its terminator. Nothing is allocated here, unlike in
    // DoubleToText.
    char buffer[32];
    double value = 1234.5678901234;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.15G", value));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DoubleToTextSnprintf);

void TextToInteger(benchmark::State& state) {
    // The text brings together blanks at both ends, a minus sign and two group separators, so the
    // conversion has more to handle than bare digits.
    Variant text(u"  -1,234,567 ");
    for (auto _ : state) {
        Variant number;
        benchmark::DoNotOptimize(VariantChangeType(&number, &text, 0, VT_I4));
    }
}
BENCHMARK(TextToInteger);

struct IAdder : IDispatch {
    static constexpr IID iid = makeGuid("{3E0B7E11-5A2C-4B9D-8C55-0000000000B1}");
    using Base = IDispatch;
    virtual HRESULT Add(int32_t a, double b, double* sum) = 0;
};
// The id 1 given here is the one InvokeMethodById passes to Invoke, so the two must agree.
inline constexpr MemberInfo adderMembers[] = {method<&IAdder::Add>(u"Add", 1)};
inline constexpr InterfaceInfo adderInfo = describe<IAdder>(u"IAdder", adderMembers);

class Adder final : public Object<DispatchImpl<IAdder, Adder>> {
public:
    static const InterfaceInfo& dispatchInfo() { return adderInfo; }
    HRESULT Add(int32_t a, double b, double* sum) override {
        *sum = a + b;
        return S_OK;
    }
};

// Calls by a known id, which leaves the name lookup of a late-bound call out of the time. The
// arguments give 3 + 2.5 = 5.5.
void InvokeMethodById(benchmark::State& state) {
    auto adder = makeObject<Adder>();
    Variant args[] = {Variant(2.5), Variant(int32_t(3))};  // reversed, as Invoke takes them
    DISPPARAMS params{args, nullptr, 2, 0};
    for (auto _ : state) {
        Variant result;
        benchmark::DoNotOptimize(adder->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params,
                                               result.put(), nullptr, nullptr));
    }
}
BENCHMARK(InvokeMethodById);

// Makes the same addition with the same arguments through the interface pointer. The difference
// from InvokeMethodById is the cost of packing, checking and unpacking Variants.
void DirectVirtualCall(benchmark::State& state) {
    ComPtr<IAdder> adder(makeObject<Adder>().get());
    for (auto _ : state) {
        double sum = 0;
        benchmark::DoNotOptimize(adder->Add(3, 2.5, &sum));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(DirectVirtualCall);

void ArrayElements2D(benchmark::State& state) {
    // Each bound is a count followed by a lower bound, so valid indices run from 1 to 64 in both
    // dimensions and the loops below start at 1.
    const SAFEARRAYBOUND bounds[] = {{64, 1}, {64, 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_R8, 2, bounds);
    for (auto _ : state) {
        double total = 0;
        for (int32_t j = 1; j <= 64; ++j)
            for (int32_t i = 1; i <= 64; ++i) {
                const int32_t index[] = {i, j};
                double value = i + j;
                SafeArrayPutElement(array, index, &value);
                // Reads back into the variable just stored, so total is summed from what the array
                // returns: 266,240 for a full pass.
                SafeArrayGetElement(array, index, &value);
                total += value;
            }
        benchmark::DoNotOptimize(total);
    }
    // One item is a put and a get together, 4,096 pairs per iteration.
    state.SetItemsProcessed(state.iterations() * 64 * 64);
    SafeArrayDestroy(array);
}
BENCHMARK(ArrayElements2D);

}  // namespace

BENCHMARK_MAIN();
