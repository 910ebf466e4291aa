// The formula services on the application's own data tree: presets, text
// references, list items created by position and values written back.
#include <gtest/gtest.h>

#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/math/optimizer.h"
#include "app/math/parser.h"
#include "test_host.h"

namespace {

class CoreTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVQParser::ResetProcessState();
        host = std::make_unique<TestHost>();
        host->parser.InitPresets(tree.Root());
    }
    void TearDown() override {
        host.reset();
        CVQParser::ResetProcessState();
    }
    CVQTree tree;
    std::unique_ptr<TestHost> host;
};

TEST_F(CoreTreeTest, PresetsListsAndFitsWorkOnTheDataTree) {
    CVQString stored = tree.Root()["Entries"]["AGaussLor()"].GetString();
    EXPECT_GT(std::strlen(stored), 100u);  // a long text comes back whole
    stored.End();

    const CVQVar list = tree.Root()["Temp"]["Peaks"];
    list[0]["Formula"] = "Gauss()";
    list[0]["a"] = 80.0;
    list[0]["w"] = 12.0;
    list[0]["p"] = 48.0;
    list[1]["Formula"] = "A0+A1*xn";
    list[1]["a0"] = 5.0;
    list[1]["a1"] = 0.0;
    ASSERT_EQ(list.GetSize(), 2);

    float vector[9] = {};
    int32_t total = 0;
    ASSERT_EQ(host->parser.ExchangeParameters(&list, vector, 9, &total, 0, 0, 0, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(total, 9);
    EXPECT_EQ(vector[3], 48.0f);

    std::vector<float> x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[i] = static_cast<float>(i) * 0.5f;
        const double u = (x[i] - 50.0) / 10.0;
        y[i] = static_cast<float>(100.0 * std::exp(-2.7725887222398 * u * u) + 3.0 + 0.02 * x[i]);
    }
    host->abscissas = x;
    host->values = y;
    // The fit and the evaluation both take "xn" over the data's abscissas.
    const CVQVar data = tree.Root()["Datas"][1];
    CVQOptimizer optimizer(host.get());
    ASSERT_EQ(optimizer.Fit({.x = x.data(),
                             .y = y.data(),
                             .count = 200,
                             .list1 = &list,
                             .data = &data,
                             .iterationLimit = 50}),
              S_OK);
    EXPECT_NEAR(static_cast<double>(list[0]["p"]), 50.0, 0.01);
    EXPECT_NEAR(static_cast<double>(list[0]["w"]), 10.0, 0.01);
    EXPECT_NEAR(static_cast<double>(list[0]["a"]), 100.0, 0.05);
    EXPECT_NEAR(static_cast<double>(list[1]["a1"]), 0.02 * 99.5, 0.1);  // xn from 0 to 1

    std::vector<float> model(200);
    ASSERT_EQ(host->parser.Evaluate(nullptr, x.data(), nullptr, model.data(), 200, nullptr, 0, 0,
                                    &list, &data, 0, VQ_FLOAT, 0x10),
              S_OK);
    for (int i = 0; i < 200; i += 20) EXPECT_NEAR(model[i], y[i], 0.05) << i;
}

}  // namespace
