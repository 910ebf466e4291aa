// Points per second of a three-peak formula: our parser (text compiled once
// per call, then the step program per point), its closed-form road for peak
// lists, and muParser on the same expression.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/math/parser.h"

namespace {

constexpr int kPoints = 1024;
const char* const kThreePeaks =
    "1000*gauss((x-300)/40)+600*gauss((x-550)/60)+800*gauss((x-800)/30)";
const char* const kThreePeaksExp =
    "1000*exp(-2.7725887222398*((x-300)/40)^2)+600*exp(-2.7725887222398*((x-550)/60)^2)"
    "+800*exp(-2.7725887222398*((x-800)/30)^2)";

std::vector<double> Abscissas() {
    std::vector<double> x(kPoints);
    for (int i = 0; i < kPoints; ++i) x[i] = 100.0 + i * (1000.0 / (kPoints - 1));
    return x;
}

double GaussShape(double v) {
    return std::fabs(v) < 3.0 ? std::exp(-2.7725887222398 * v * v) : 0.0;
}

void ParserFormula(benchmark::State& state, const char* formula) {
    CVQParser parser;
    const std::vector<double> x = Abscissas();
    std::vector<double> y(kPoints);
    for (auto _ : state) {
        parser.Evaluate(formula, x.data(), nullptr, y.data(), kPoints, nullptr, 0, 0, nullptr,
                        nullptr, 0, VQ_DOUBLE, 0);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void MuParserFormula(benchmark::State& state, const char* formula) {
    mu::Parser parser;
    double xv = 0.0;
    parser.DefineVar("x", &xv);
    parser.DefineFun("gauss", GaussShape);
    parser.SetExpr(formula);
    const std::vector<double> x = Abscissas();
    std::vector<double> y(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            xv = x[i];
            y[i] = parser.Eval();
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_ParserThreePeaks(benchmark::State& state) {
    ParserFormula(state, kThreePeaks);
}
void BM_MuParserThreePeaks(benchmark::State& state) {
    MuParserFormula(state, kThreePeaks);
}
void BM_ParserThreePeaksExp(benchmark::State& state) {
    ParserFormula(state, kThreePeaksExp);
}
void BM_MuParserThreePeaksExp(benchmark::State& state) {
    MuParserFormula(state, kThreePeaksExp);
}

// A list of three "Gauss()" items on float data: the road fitting and the
// painter take.
void BM_ParserThreeGaussList(benchmark::State& state) {
    CVQParser::ResetProcessState();
    CVQTree tree;
    CVQParser parser;
    parser.InitPresets(tree.Root());
    const CVQVar list = tree.Root()["Temp"]["List"];
    const double peaks[3][3] = {{1000, 40, 300}, {600, 60, 550}, {800, 30, 800}};
    for (int i = 0; i < 3; ++i) {
        list[i]["Formula"] = "Gauss()";
        list[i]["a"] = peaks[i][0];
        list[i]["w"] = peaks[i][1];
        list[i]["p"] = peaks[i][2];
    }
    std::vector<float> x(kPoints), y(kPoints);
    for (int i = 0; i < kPoints; ++i) x[i] = 100.0f + i * (1000.0f / (kPoints - 1));
    for (auto _ : state) {
        parser.Evaluate(nullptr, x.data(), nullptr, y.data(), kPoints, nullptr, 0, 0, &list,
                        nullptr, 0, VQ_FLOAT, 0x10);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    CVQParser::ResetProcessState();
}

BENCHMARK(BM_ParserThreePeaks);
BENCHMARK(BM_MuParserThreePeaks);
BENCHMARK(BM_ParserThreePeaksExp);
BENCHMARK(BM_MuParserThreePeaksExp);
BENCHMARK(BM_ParserThreeGaussList);

}  // namespace
