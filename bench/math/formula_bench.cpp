// Points per second of a three-peak formula: our parser (text compiled once
// per call, then the step program over blocks of points), its closed-form
// road for peak lists, muParser on the same expression (point by point and in
// its bulk mode; run with OMP_NUM_THREADS=1 for one thread) and the loop a
// programmer would write by hand. Each runs over 1,024 and 10^6 points.
//
// The goal rows (BM_ParserThreePeaks beside BM_MuParserBulkThreePeaks) write
// the peaks with exp(), so both sides evaluate every exponential of every
// point in their own arithmetic. The gauss() rows are kept apart: that shape
// is zero past |u| >= 3, so most points skip exp, and muParser reaches it
// through a callback while our parser has it inline; they measure that road,
// not the two evaluators side by side.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/math/parser.h"

namespace {

const char* const kThreePeaks =
    "1000*gauss((x-300)/40)+600*gauss((x-550)/60)+800*gauss((x-800)/30)";
const char* const kThreePeaksExp =
    "1000*exp(-2.7725887222398*((x-300)/40)^2)+600*exp(-2.7725887222398*((x-550)/60)^2)"
    "+800*exp(-2.7725887222398*((x-800)/30)^2)";

std::vector<double> Abscissas(int points) {
    std::vector<double> x(points);
    for (int i = 0; i < points; ++i) x[i] = 100.0 + i * (1000.0 / (points - 1));
    return x;
}

double GaussShape(double v) {
    return std::fabs(v) < 3.0 ? std::exp(-2.7725887222398 * v * v) : 0.0;
}

void ParserFormula(benchmark::State& state, const char* formula) {
    const int points = static_cast<int>(state.range(0));
    CVQParser parser;
    const std::vector<double> x = Abscissas(points);
    std::vector<double> y(points);
    for (auto _ : state) {
        parser.Evaluate(formula, x.data(), nullptr, y.data(), points, nullptr, 0, 0, nullptr,
                        nullptr, 0, VQ_DOUBLE, 0);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * points);
}

void MuParserFormula(benchmark::State& state, const char* formula) {
    const int points = static_cast<int>(state.range(0));
    mu::Parser parser;
    double xv = 0.0;
    parser.DefineVar("x", &xv);
    parser.DefineFun("gauss", GaussShape);
    parser.SetExpr(formula);
    const std::vector<double> x = Abscissas(points);
    std::vector<double> y(points);
    for (auto _ : state) {
        for (int i = 0; i < points; ++i) {
            xv = x[i];
            y[i] = parser.Eval();
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * points);
}

// muParser's bulk mode: the variable is the whole array.
void MuParserBulkFormula(benchmark::State& state, const char* formula) {
    const int points = static_cast<int>(state.range(0));
    mu::Parser parser;
    std::vector<double> x = Abscissas(points);
    parser.DefineVar("x", x.data());
    parser.DefineFun("gauss", GaussShape);
    parser.SetExpr(formula);
    std::vector<double> y(points);
    for (auto _ : state) {
        parser.Eval(y.data(), points);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * points);
}

double FullGauss(double v) {
    return std::exp(-2.7725887222398 * v * v);
}

// The exp() formula written by hand: every exponential of every point.
void BM_HandWrittenThreePeaks(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const std::vector<double> x = Abscissas(points);
    std::vector<double> y(points);
    for (auto _ : state) {
        for (int i = 0; i < points; ++i)
            y[i] = 1000 * FullGauss((x[i] - 300) / 40) + 600 * FullGauss((x[i] - 550) / 60) +
                   800 * FullGauss((x[i] - 800) / 30);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * points);
}

// The goal rows: the same exp() text on both sides.
void BM_ParserThreePeaks(benchmark::State& state) {
    ParserFormula(state, kThreePeaksExp);
}
void BM_MuParserThreePeaks(benchmark::State& state) {
    MuParserFormula(state, kThreePeaksExp);
}
void BM_MuParserBulkThreePeaks(benchmark::State& state) {
    MuParserBulkFormula(state, kThreePeaksExp);
}

// The cut-off gauss() shape (muParser through a callback): not like for like.
void BM_ParserThreePeaksGaussCut(benchmark::State& state) {
    ParserFormula(state, kThreePeaks);
}
void BM_MuParserThreePeaksGaussCut(benchmark::State& state) {
    MuParserFormula(state, kThreePeaks);
}
void BM_MuParserBulkThreePeaksGaussCut(benchmark::State& state) {
    MuParserBulkFormula(state, kThreePeaks);
}

// A list of three "Gauss()" items on float data: the road fitting and the
// painter take.
void BM_ParserThreeGaussList(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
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
    std::vector<float> x(points), y(points);
    for (int i = 0; i < points; ++i) x[i] = 100.0f + i * (1000.0f / (points - 1));
    for (auto _ : state) {
        parser.Evaluate(nullptr, x.data(), nullptr, y.data(), points, nullptr, 0, 0, &list,
                        nullptr, 0, VQ_FLOAT, 0x10);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * points);
    CVQParser::ResetProcessState();
}

BENCHMARK(BM_ParserThreePeaks)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_MuParserThreePeaks)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_MuParserBulkThreePeaks)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_HandWrittenThreePeaks)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_ParserThreePeaksGaussCut)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_MuParserThreePeaksGaussCut)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_MuParserBulkThreePeaksGaussCut)->Arg(1024)->Arg(1000000);
BENCHMARK(BM_ParserThreeGaussList)->Arg(1024)->Arg(1000000);

}  // namespace
