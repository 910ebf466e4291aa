// VQCudaPoint on the processor device: the sums against the processor
// evaluation of the fitting service, the block layout, long parameter
// blocks, the release call, allocation failures, and the module without a
// CUDA run time.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/math/gpu_bridge.h"
#include "app/math/gpu_call_record.h"
#include "cell.h"
#include "processor_device.h"

namespace {

struct Model {
    std::vector<float> packed;
    int32_t items = 0, params = 0;
    void Add(float type, std::initializer_list<float> values, int32_t derivatives) {
        packed.push_back(type);
        packed.insert(packed.end(), values);
        ++items;
        params += derivatives;
    }
};

struct Spectrum {
    std::vector<float> x, y;
    explicit Spectrum(int32_t points, bool descending = false) {
        for (int32_t i = 0; i < points; ++i) {
            const float s = descending ? 900.0f - 0.8f * i : 100.0f + 0.8f * i;
            x.push_back(s);
            y.push_back(50.0f + 0.01f * s + 300.0f * std::exp(-std::pow((s - 400.0f) / 12.0f, 2.0f)));
        }
    }
};

// The sums as the fitting service computes them on the processor, in double.
std::vector<double> Reference(const Model& m, const Spectrum& s, bool full) {
    const int32_t n = m.params;
    std::vector<double> sums(1 + n + n * (n + 1) / 2), row(static_cast<size_t>(std::max(n, 1)));
    const size_t size = s.x.size();
    const double lo = std::min(s.x.front(), s.x.back());
    const double span = std::fabs(static_cast<double>(s.x.back()) - s.x.front());
    CVQGPU::ComputePoints(m.packed.data(), m.items, n, s.x.data(), s.y.data(),
                          static_cast<uint32_t>(size), lo, span ? 1.0 / span : 0.0, full, sums.data(),
                          row.data());
    return sums;
}

class CudaPointTest : public ::testing::Test {
protected:
    ~CudaPointTest() override { Release(); }
    int32_t Run(const Model& m, const Spectrum& s, int32_t mode, std::vector<float>& result) {
        const int32_t n = m.params;
        result.assign(1 + n + n * (n + 1) / 2, -7.0f);
        call.pX = s.x.data();
        call.pY = s.y.data();
        call.pPacked = m.packed.data();
        call.nPoints = static_cast<int32_t>(s.x.size());
        call.nPacked = static_cast<int32_t>(m.packed.size());
        call.nParams = n;
        call.nItems = m.items;
        call.nMode = mode;
        call.pResults = result.data();
        call.pError = error;
        call.nErrorSize = sizeof error;
        return CudaPoint(&call, device);
    }
    void Release() {
        call.nMode = -1;
        CudaPoint(&call, device);
        call.pDevice = nullptr;
        call.pPartial = nullptr;
    }
    static void ExpectClose(const std::vector<float>& got, const std::vector<double>& expected, size_t count) {
        double largest = 0;
        for (size_t q = 0; q < count; ++q) largest = std::max(largest, std::fabs(expected[q]));
        for (size_t q = 0; q < count; ++q)
            EXPECT_NEAR(got[q], expected[q], 1e-5 * std::fabs(expected[q]) + 1e-7 * largest) << q;
    }

    CProcessorDevice device;
    VQGpuCall call;
    char error[64] = {};
};

TEST_F(CudaPointTest, SumsMatchTheProcessorEvaluationForEveryTermType) {
    struct Case {
        const char* what;
        Model model;
        bool descending;
    };
    std::vector<Case> cases(4);
    cases[0].what = "Gauss on a line";
    cases[0].model.Add(0, {290, 25, 401}, 3);
    cases[0].model.Add(4, {52, 9}, 2);
    cases[1].what = "Lorentz on a quadratic, descending x";
    cases[1].model.Add(1, {280, 20, 398}, 3);
    cases[1].model.Add(5, {49, 8, 1.5f}, 3);
    cases[1].descending = true;
    cases[2].what = "mix, cubic and constant";
    cases[2].model.Add(2, {300, 24, 400, 0.6f}, 4);
    cases[2].model.Add(6, {50, 7, -1, 0.5f}, 4);
    cases[2].model.Add(3, {0.5f}, 1);
    cases[3].what = "type 2.9 reads as the mix";
    cases[3].model.Add(2.9f, {300, 24, 400, 0.6f}, 4);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Spectrum s(1000, c.descending);
        std::vector<float> result;
        ASSERT_EQ(Run(c.model, s, 1, result), S_OK) << error;
        ExpectClose(result, Reference(c.model, s, true), result.size());
        // Chi-square alone writes element 0 only.
        std::vector<float> chi;
        ASSERT_EQ(Run(c.model, s, 0, chi), S_OK);
        EXPECT_NEAR(chi[0], result[0], 1e-6 * result[0]);
        EXPECT_EQ(chi[1], -7.0f);
        Release();
    }
}

// The derivative rows against the model's own slopes, taken by central
// differences in double from the term formulas (not from the fitting
// service's derivatives): the gradient Σ r·∂f/∂p and the matrix diagonal
// Σ (∂f/∂p)², in the derivative order A, m, W, X0 of the mix term.
TEST_F(CudaPointTest, DerivativeRowsAreTheSlopesOfTheModel) {
    Model m;
    m.Add(1, {280, 20, 398}, 3);             // floats 0-3
    m.Add(2, {150, 30, 420, 0.4f}, 4);       // floats 4-8
    m.Add(0, {90, 15, 380}, 3);              // floats 9-12
    m.Add(6, {49, 8, -3, 2}, 4);             // floats 13-17
    const int32_t slots[] = {1, 2, 3, 5, 8, 6, 7, 10, 11, 12, 14, 15, 16, 17};
    const int32_t n = m.params;
    ASSERT_EQ(n, 14);
    const Spectrum s(700, true);
    const double lo = std::min(s.x.front(), s.x.back());
    const double dz = 1.0 / std::fabs(static_cast<double>(s.x.back()) - s.x.front());
    auto model = [&](const std::vector<double>& p, double x) {
        double f = 0;
        for (size_t at = 0; at < p.size();) {
            const int type = static_cast<int>(p[at]);
            if (type <= 2) {
                const double u = (x - p[at + 3]) / p[at + 2];
                const double g = std::exp(-4 * std::log(2.0) * u * u), l = 1 / (1 + 4 * u * u);
                const double mix = type == 0 ? 1 : type == 1 ? 0 : p[at + 4];
                f += p[at + 1] * (mix * g + (1 - mix) * l);
                at += type == 2 ? 5 : 4;
            } else {
                const double z = (x - lo) * dz;
                for (int c = 0; c <= type - 3; ++c) f += p[at + 1 + c] * std::pow(z, c);
                at += static_cast<size_t>(type) - 1;
            }
        }
        return f;
    };
    const std::vector<double> p(m.packed.begin(), m.packed.end());
    std::vector<float> result;
    ASSERT_EQ(Run(m, s, 1, result), S_OK) << error;
    for (int32_t j = 0; j < n; ++j) {
        SCOPED_TRACE(j);
        const size_t slot = static_cast<size_t>(slots[j]);
        const double h = 1e-4 * std::max(std::fabs(p[slot]), 1.0);
        std::vector<double> up = p, down = p;
        up[slot] += h;
        down[slot] -= h;
        double gradient = 0, scale = 0, diagonal = 0;
        for (size_t i = 0; i < s.x.size(); ++i) {
            const double x = s.x[i];
            const double slope = (model(up, x) - model(down, x)) / (2 * h);
            const double r = s.y[i] - model(p, x);
            gradient += r * slope;
            scale += std::fabs(r * slope);
            diagonal += slope * slope;
        }
        EXPECT_NEAR(result[static_cast<size_t>(1 + j)], gradient, 1e-3 * scale);
        const size_t jj = static_cast<size_t>(n + 1 + j * n - j * (j + 1) / 2 + j);
        EXPECT_NEAR(result[jj], diagonal, 1e-3 * diagonal);
    }
}

TEST_F(CudaPointTest, PointsBeyondABlockAndLongParameterBlocksCount) {
    Model m;
    m.Add(0, {290, 25, 401}, 3);
    const Spectrum s(257);
    std::vector<float> result;
    ASSERT_EQ(Run(m, s, 1, result), S_OK);
    EXPECT_EQ(device.m_nLastBlocks, 2);
    ExpectClose(result, Reference(m, s, true), result.size());
    Release();

    // 300 terms (1,200 floats): the tail is read from device memory.
    Model wide;
    for (int32_t k = 0; k < 299; ++k) wide.Add(0, {0, 10, 100.0f + k}, 3);
    wide.Add(0, {290, 25, 401}, 3);
    const Spectrum longer(600);
    ASSERT_EQ(Run(wide, longer, 0, result), S_OK);
    EXPECT_NEAR(result[0], Reference(wide, longer, false)[0], 1e-5 * Reference(wide, longer, false)[0]);
}

// The kernel's block program with its threads in the reverse order within
// every phase: a thread that read what another writes in the same phase
// (a race between the device's threads) would change the sums.
struct ReversedThreads {
    template <class Phase>
    void operator()(const Phase& phase) const {
        for (int32_t t = kCellThreads - 1; t >= 0; --t) phase(t);
    }
};

class ReversedThreadsDevice : public CProcessorDevice {
public:
    bool Launch(int32_t blocks, const CellArguments& a) override {
        float temp[kCellShared];
        for (int32_t b = blocks - 1; b >= 0; --b) CellBlock(a, temp, b, ReversedThreads{});
        partial.assign(a.pRes, a.pRes + a.resSize * a.block);
        return true;
    }
    std::vector<float> partial;
};

// The kernel's own block program on the grid the call lays out: 257 points
// are two blocks, every result element's partial sums in its two slots, the
// same whatever order the threads of a phase run in, and their sums are the
// fit step's.
TEST_F(CudaPointTest, TheKernelsBlocksReduceIntoTheirSlotsInAnyThreadOrder) {
    Model m;
    m.Add(2, {300, 24, 400, 0.6f}, 4);
    m.Add(5, {49, 8, 1.5f}, 3);
    const Spectrum s(257);
    std::vector<float> inOrder;
    ASSERT_EQ(Run(m, s, 1, inOrder), S_OK) << error;
    EXPECT_EQ(device.m_nLastBlocks, 2);
    Release();
    ReversedThreadsDevice reversed;
    std::vector<float> result(inOrder.size(), -7.0f);
    VQGpuCall c = call;
    c.pResults = result.data();
    c.pDevice = nullptr;
    c.pPartial = nullptr;
    c.nMode = 1;
    ASSERT_EQ(CudaPoint(&c, reversed), S_OK);
    EXPECT_EQ(result, inOrder);
    const size_t elements = inOrder.size();
    ASSERT_EQ(reversed.partial.size(), elements * 2);
    for (size_t q = 0; q < elements; ++q)
        EXPECT_EQ(result[q], 0.0f + reversed.partial[2 * q] + reversed.partial[2 * q + 1]) << q;
    // The second block holds one point: its slot is that point's share.
    EXPECT_NE(reversed.partial[1], 0.0f);
    ExpectClose(result, Reference(m, s, true), elements);
    c.nMode = -1;
    CudaPoint(&c, reversed);
}

// All points at one abscissa: the polynomial's variable is 0 everywhere,
// so only its constant counts and the higher derivatives are 0.
TEST_F(CudaPointTest, PointsAtOneAbscissaLeaveOnlyThePolynomialsConstant) {
    Model m;
    m.Add(5, {5, 1000, 1000}, 3);
    Spectrum s(300);
    for (size_t i = 0; i < s.x.size(); ++i) {
        s.x[i] = 300.0f;
        s.y[i] = 5.0f + static_cast<float>(i % 3);
    }
    std::vector<float> result;
    ASSERT_EQ(Run(m, s, 1, result), S_OK) << error;
    // residuals 0, 1, 2 repeated: 100 * (0 + 1 + 4) and 100 * (0 + 1 + 2)
    EXPECT_FLOAT_EQ(result[0], 500.0f);
    EXPECT_FLOAT_EQ(result[1], 300.0f);
    EXPECT_EQ(result[2], 0.0f);
    EXPECT_EQ(result[3], 0.0f);
    EXPECT_FLOAT_EQ(result[4], 300.0f);  // the (0, 0) element: 300 points of 1 * 1
    for (size_t q = 5; q < result.size(); ++q) EXPECT_EQ(result[q], 0.0f) << q;
}

// A code no term has, even one past every integer or a NaN, skips four
// floats and adds nothing: the sums are those of the terms around it.
TEST_F(CudaPointTest, ATypeCodeOutsideTheTermsSkipsFourFloats) {
    Model plain;
    plain.Add(0, {290, 25, 401}, 3);
    plain.Add(4, {52, 9}, 2);
    const Spectrum s(300);
    std::vector<float> expected;
    ASSERT_EQ(Run(plain, s, 1, expected), S_OK) << error;
    Release();
    for (const float code : {7.0f, -1.0f, 3e9f, -3e9f, 1e30f, std::nanf("")}) {
        SCOPED_TRACE(code);
        Model m;
        m.Add(0, {290, 25, 401}, 3);
        m.Add(code, {1000, 1, 1}, 0);
        m.Add(4, {52, 9}, 2);
        std::vector<float> result;
        ASSERT_EQ(Run(m, s, 1, result), S_OK) << error;
        EXPECT_EQ(result, expected);
        Release();
    }
}

// A launch the device could not configure fails the call, with the run
// time's text when it left one and with a text of the call's own when not;
// the sums of the call before are not answered as this call's.
TEST_F(CudaPointTest, ALaunchThatCannotBeConfiguredFailsTheCall) {
    class RefusingDevice : public CProcessorDevice {
    public:
        std::string text;
        bool Launch(int32_t, const CellArguments&) override { return false; }
        std::string TakeLastError() override { return std::exchange(text, {}); }
    };
    Model m;
    m.Add(0, {290, 25, 401}, 3);
    const Spectrum s(300);
    for (const char* text : {"", "too many resources requested for launch"}) {
        SCOPED_TRACE(text);
        RefusingDevice refusing;
        std::vector<float> result(1 + 3 + 6, -7.0f);
        char message[64] = {};
        VQGpuCall c;
        c.pX = s.x.data();
        c.pY = s.y.data();
        c.pPacked = m.packed.data();
        c.nPoints = 300;
        c.nPacked = static_cast<int32_t>(m.packed.size());
        c.nParams = 3;
        c.nItems = 1;
        c.nMode = 1;
        c.pResults = result.data();
        c.pError = message;
        c.nErrorSize = sizeof message;
        refusing.text = text;
        EXPECT_EQ(CudaPoint(&c, refusing), E_FAIL);
        EXPECT_STREQ(message, *text ? text : "the kernel Cell could not be launched");
        c.nMode = -1;
        CudaPoint(&c, refusing);
    }
}

TEST_F(CudaPointTest, ReleaseOfANeverAllocatedRecordAndAFailedAllocation) {
    VQGpuCall empty;
    empty.nMode = -1;
    EXPECT_EQ(CudaPoint(&empty, device), S_OK);

    CProcessorDevice full(1000);
    Model m;
    m.Add(3, {1}, 1);
    const Spectrum s(500);
    std::vector<float> result(3);
    VQGpuCall c;
    c.pX = s.x.data();
    c.pY = s.y.data();
    c.pPacked = m.packed.data();
    c.nPoints = 500;
    c.nPacked = 2;
    c.nParams = 1;
    c.nItems = 1;
    c.nMode = 1;
    c.pResults = result.data();
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    c.pError = text;
    c.nErrorSize = sizeof text;
    EXPECT_EQ(CudaPoint(&c, full), E_FAIL);
    EXPECT_STREQ(text, "out ");
    EXPECT_EQ(c.pDevice, nullptr);
    EXPECT_EQ(c.pPartial, nullptr);
}

// A result of more elements than a 32-bit count holds (65,536 parameters and
// up) is refused before any buffer is made; below that, a buffer the device
// cannot give fails as any allocation does. Chi-square only, so a call that
// went on would not run the quadratic matrix loop.
TEST_F(CudaPointTest, AResultPastA32BitCountIsRefusedBeforeAnyBufferIsMade) {
    struct Case {
        int32_t params;
        const char* text;
    } const cases[] = {{65536, "too many parameters for one evaluation"},
                       {92682, "too many parameters for one evaluation"},
                       {INT32_MAX, "too many parameters for one evaluation"},
                       {46341, "out of memory"}};
    const Spectrum s(300);
    const float packed[] = {3, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        CProcessorDevice small(size_t{1} << 30);
        float result[1] = {-7.0f};
        char text[64] = {};
        VQGpuCall v;
        v.pX = s.x.data();
        v.pY = s.y.data();
        v.pPacked = packed;
        v.nPoints = 300;
        v.nPacked = 2;
        v.nParams = c.params;
        v.nItems = 1;
        v.nMode = 0;
        v.pResults = result;
        v.pError = text;
        v.nErrorSize = sizeof text;
        EXPECT_EQ(CudaPoint(&v, small), E_FAIL);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(v.pDevice, nullptr);
        EXPECT_EQ(v.pPartial, nullptr);
        EXPECT_EQ(result[0], -7.0f);
        v.nMode = -1;
        CudaPoint(&v, small);
    }
}

// The module as the bridge loads it. Without a graphics processor (or, in a
// build without the CUDA toolkit, without the kernel) every call fails with
// the run time's text; with one, the kernel's sums are those of its block
// program on the processor device.
TEST(CudaModule, ACallFailsWithItsTextOrGivesTheProcessorDevicesSums) {
    const std::string module = std::string(KESTROLA_STAGE_DIR) + "/MODULES/COMMON/BASIC/VQCuda.so";
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto point = reinterpret_cast<VQCudaPointFunction>(dlsym(library, "VQCudaPoint"));
    ASSERT_NE(point, nullptr);
    EXPECT_NE(dlsym(library, "NvOptimusEnablementCuda"), nullptr);
    const Spectrum s(300);
    const float packed[] = {0, 290, 25, 401, 4, 52, 9};
    const int32_t n = 5, elements = 1 + n + n * (n + 1) / 2;
    std::vector<float> result(elements, -7.0f), expected(elements, -7.0f);
    char text[128] = {};
    VQGpuCall c;
    c.pX = s.x.data();
    c.pY = s.y.data();
    c.pPacked = packed;
    c.nPoints = 300;
    c.nPacked = 7;
    c.nParams = n;
    c.nItems = 2;
    c.nMode = 1;
    c.pError = text;
    c.nErrorSize = sizeof text;
    VQGpuCall reference = c;
    reference.pResults = expected.data();
    CProcessorDevice device;
    ASSERT_EQ(CudaPoint(&reference, device), S_OK);
    reference.nMode = -1;
    CudaPoint(&reference, device);

    c.pResults = result.data();
    if (point(&c) == S_OK) {
        // The device may fuse its multiplications and additions.
        float largest = 0;
        for (const float e : expected) largest = std::max(largest, std::fabs(e));
        for (int32_t q = 0; q < elements; ++q)
            EXPECT_NEAR(result[q], expected[q], 1e-4 * std::fabs(expected[q]) + 1e-5 * largest)
                << q;
    } else {
        EXPECT_FALSE(std::string(text).empty());
    }
    c.nMode = -1;
    EXPECT_EQ(point(&c), S_OK);
}

}  // namespace
