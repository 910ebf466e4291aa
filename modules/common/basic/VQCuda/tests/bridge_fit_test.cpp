// Fits through the GPU bridge with this module's code on the processor
// device end where the fitting service's own processor path ends.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/math/gpu_bridge.h"
#include "app/math/gpu_call_record.h"
#include "app/math/optimizer.h"
#include "app/math/tests/memory_tree.h"
#include "app/math/tests/test_host.h"
#include "processor_device.h"

namespace {

// The device is static because the call record keeps its area between calls, and later calls and
// the release must reach the same device.
int32_t ProcessorPoint(VQGpuCall* call) {
    static CProcessorDevice device;
    return CudaPoint(call, device);
}

// Parameters are stored as a, w, p of each peak in turn, then a0 and a1, so index 2 is the first
// peak's position.
struct FitResult {
    std::vector<double> parameters;
    double chi = 0;
};

// Three Gauss peaks over a line, fitted from the same start.
FitResult Fit(bool onTheModule) {
    // Fit runs twice in one process; resetting here and again at the end keeps the parser and
    // bridge state of one run out of the other.
    CVQParser::ResetProcessState();
    CVQGPU::ResetProcessStateForTests();
    TestHost host;
    MemoryTree tree;
    CVQParser parser(&host);
    parser.InitPresets(tree.Root());
    const CVQVar data = tree.Root()["Datas"][4097];
    const CVQVar peaks = tree.Root()["Peaks"], baseline = tree.Root()["Base"];
    std::vector<float> x(1024), y(1024);
    // The fixed seed gives both runs identical noise, so a difference in the results comes from
    // the evaluation path and not from the data.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 5.0);
    const double truth[3][3] = {{1000, 40, 300}, {600, 60, 550}, {800, 30, 800}};
    for (int i = 0; i < 1024; ++i) {
        x[i] = 100.0f + i * (1000.0f / 1023.0f);
        double v = 50.0 + 30.0 * (x[i] - 100.0) / 1000.0;
        // The factor is 4 ln 2, which makes p[1] the full width at half maximum: 30 away from the
        // centre of the 60 wide peak, its 600 has dropped to 300.
        for (const auto& p : truth) v += p[0] * std::exp(-2.7725887222398 * std::pow((x[i] - p[2]) / p[1], 2));
        y[i] = static_cast<float>(v + noise(random));
    }
    host.abscissas = x;
    host.values = y;
    // Each start is off in height, width and position, but its centre lies within the peak's own
    // width, where the slopes still point to the solution.
    const double starts[3][3] = {{800, 50, 292}, {700, 48, 560}, {650, 36, 806}};
    for (int i = 0; i < 3; ++i) {
        peaks[i]["Formula"] = "Gauss()";
        peaks[i]["a"] = starts[i][0];
        peaks[i]["w"] = starts[i][1];
        peaks[i]["p"] = starts[i][2];
    }
    baseline[0]["Formula"] = "A0+A1*xn";
    baseline[0]["a0"] = 40.0;
    baseline[0]["a1"] = 0.0;
    if (onTheModule) {
        CVQGPU::SetModuleLoaderForTests([] { return &ProcessorPoint; });
        host.appMode = CVQGPU::kAppModeGpu;
    }
    CVQOptimizer optimizer(&host);
    CVQVar dataNode = data;
    CVQVar peakList = peaks, baseList = baseline;
    EXPECT_EQ(optimizer.Fit({.x = x.data(), .y = y.data(), .count = 1024, .list1 = &peakList,
                             .data = &dataNode, .list2 = &baseList}),
              S_OK);
    EXPECT_TRUE(host.errors.empty());
    if (onTheModule) {
        // Without this check a fit that never reached the module would compare the processor path
        // with itself and pass.
        EXPECT_EQ(CVQGPU::GpuState(), 1) << "the module was used";
    }
    FitResult result;
    for (int i = 0; i < 3; ++i)
        for (const char* name : {"a", "w", "p"}) result.parameters.push_back(static_cast<double>(peaks[i][name]));
    result.parameters.push_back(static_cast<double>(baseline[0]["a0"]));
    result.parameters.push_back(static_cast<double>(baseline[0]["a1"]));
    CVQGPU::ResetProcessStateForTests();
    CVQParser::ResetProcessState();
    return result;
}

TEST(BridgeFit, TheModuleOnTheProcessorDeviceEndsWhereTheProcessorPathEnds) {
    const FitResult processor = Fit(false);
    const FitResult module = Fit(true);
    ASSERT_EQ(module.parameters.size(), processor.parameters.size());
    // The start was 292, so a fit that did not move would miss this tolerance; agreement of two
    // idle fits is thereby ruled out.
    EXPECT_NEAR(processor.parameters[2], 300, 2) << "the fit moved the first peak to its place";
    // The tolerance is relative, 0.03 for a position of 300, with a floor of 1e-4 for values below
    // 1, since the module sums in single precision.
    for (size_t i = 0; i < processor.parameters.size(); ++i)
        EXPECT_NEAR(module.parameters[i], processor.parameters[i],
                    1e-4 * std::max(std::fabs(processor.parameters[i]), 1.0))
            << "parameter " << i;
}

}  // namespace
