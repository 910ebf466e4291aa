// The corrections plug-ins' kernels beside their references:
// - Kramers-Kronig of 1024-point lines (a 2048-point transform pair inside)
//   beside FFTW's forward and inverse transforms of 1024 and of 2048 points;
// - the dominant wavelength of 1024-point spectra over one shared axis
//   beside a plain loop summing the same floats, on a map in memory and
//   through the program's paged line access;
// - the calibration's resampling of a paged 100,000-spectrum map beside a
//   plain linear-interpolation loop over the same rows.

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/data/tree_values.h"
#include "modules/common/plugins/VQDataCalibration/calibration.h"
#include "modules/common/plugins/VQFTIR/ftir.h"
#include "modules/common/plugins/VQPL/dominant.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"

namespace {

// A 0.2 sine on a 0.3 base plus a 0.1 bump centred on index 500 keeps the values between 0.1 and
// 0.6. At i = 500 the result is 0.3 + 0.2 * sin(5) + 0.1, about 0.208.
std::vector<float> Reflectance(int n) {
    std::vector<float> r(n);
    for (int i = 0; i < n; ++i) r[i] = static_cast<float>(0.3 + 0.2 * std::sin(i * 0.01) + 0.1 * std::exp(-((i - 500) / 30.0) * ((i - 500) / 30.0)));
    return r;
}

void KramersKronig1024(benchmark::State& state) {
    const std::vector<float> line = Reflectance(1024);
    std::vector<float> axis(1024), v(1024);
    for (int i = 0; i < 1024; ++i) axis[i] = 400.f + static_cast<float>(i);
    // One tables object serves the whole run, so whatever the transform keeps in it during the
    // first pass is there for the later ones.
    CVQFourierTables tables;
    for (auto _ : state) {
        // The transform gets a writable pointer to v, so the input is copied back before each
        // pass; that copy is part of the measured time.
        v = line;
        ftir::TransformLine(v.data(), axis.data(), 1024, 0, VQI_FTIR_KK, VQ_FTIR_UNIT_OTHER, tables);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(KramersKronig1024);

void FftwForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    fftwf_complex* data = fftwf_alloc_complex(n);
    // FFTW_MEASURE overwrites the array while planning, so the samples are written only after both
    // plans exist. Input and output are the same array, which makes both transforms in-place.
    fftwf_plan forward = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_1d(n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    const std::vector<float> line = Reflectance(n);
    for (auto _ : state) {
        // FFTW does not normalise, so a forward and backward pair returns the input multiplied by
        // n. Without this refill the values would grow 1024-fold per pass at n = 1024 and overflow
        // a float after about a dozen passes.
        for (int i = 0; i < n; ++i) {
            data[i][0] = line[i];
            data[i][1] = 0;
        }
        fftwf_execute(forward);
        fftwf_execute(backward);
        benchmark::DoNotOptimize(data);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(data);
}
BENCHMARK(FftwForwardInverse)->Arg(1024)->Arg(2048);

constexpr int kPoints = 1024, kLines = 4096;

std::vector<float> SpectralAxis() {
    std::vector<float> x(kPoints);
    // The axis runs from 360 in steps of 0.45, so its last point is 360 + 0.45 * 1023 = 820.35.
    for (int i = 0; i < kPoints; ++i) x[i] = 360.f + 0.45f * static_cast<float>(i);
    return x;
}
std::vector<float> Lines() {
    // The fixed seed gives the dominant and the sum benchmark the same 4096 * 1024 floats, in
    // repeated runs too.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> y(static_cast<size_t>(kPoints) * kLines);
    for (float& f : y) f = u(rng);
    return y;
}

void DominantOverLines(benchmark::State& state) {
    const std::vector<float> x = SpectralAxis(), y = Lines();
    pl::AxisWeights weights;
    for (auto _ : state) {
        double total = 0;
        for (int r = 0; r < kLines; ++r) {
            // The axis is checked for every line, but the weights are rebuilt only when the check
            // fails. Since x never changes and weights outlives the loop, the check is the
            // recurring cost that the timing includes.
            if (!weights.Matches(kPoints, x.data())) weights.Build(kPoints, x.data());
            total += weights.Dominant(y.data() + static_cast<size_t>(r) * kPoints);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(DominantOverLines);

void SumOverLines(benchmark::State& state) {
    const std::vector<float> y = Lines();
    for (auto _ : state) {
        double total = 0;
        for (int r = 0; r < kLines; ++r) {
            // Each line is summed in float and only the line sums go into the double total.
            float sum = 0;
            const float* line = y.data() + static_cast<size_t>(r) * kPoints;
            for (int i = 0; i < kPoints; ++i) sum += line[i];
            total += sum;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(SumOverLines);

// The assembled program with a paged map of `spectra` lines of n points.
struct MapWorld {
    // Being the first member, it is constructed before the folder and the world and destroyed
    // after them.
    kestrola::testing::CleanModuleProcess clean;
    // The process id in the name keeps two benchmark processes running at once out of each other's
    // folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("kestrola-corrections-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
    int32_t id = 0;
    MapWorld(int32_t spectra, int32_t n, const std::vector<float>& x) {
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_MODULE_TREE, folder);
        CVQStatus* ctx = world->Gui();
        world->Root().DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar axes = DataNode(ctx, id)["Matrix"]["Axis"];
        {
            // Axis 1 holds the positions along a spectrum, axis 2 the spectrum numbers and axis 0
            // the values. The copy writes x.size() floats into a block of n, so x must not be
            // longer than n; both callers pass equal lengths. The enclosing scope ends both
            // accesses before the value block is requested.
            BlockAccess xs(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, n);
            std::copy(x.begin(), x.end(), xs.floats());
            BlockAccess a2(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, spectra);
            for (int i = 0; i < spectra; ++i) a2.floats()[i] = static_cast<float>(i);
        }
        float* block = nullptr;
        // The size is an int32 product: 20000 * 1024 = 20,480,000 and 100000 * 64 = 6,400,000 fit,
        // but much larger maps need a check against 2^31. The returned count limits the rows
        // filled below.
        const int32_t count = axes[0]["Values"].Call(VQ_FLOAT, &block, spectra * n, VQT_NEW_BLOCK_PAGED);
        if (block) {
            int32_t points = n;
            const CVQVar values = axes[0]["Values"];
            CVQMatrixAccess lines(&values, block, VQT_NEW_BLOCK_PAGED, VQ_FLOAT, &points);
            for (int32_t r = 0; r < spectra && r * n < count; ++r) {
                // GetLine takes the total by pointer, so a fresh variable per row keeps a change
                // made by one call from reaching the next.
                int32_t total = spectra;
                float* line = lines.GetLine(r, nullptr, nullptr, n, &total, nullptr, nullptr);
                if (!line) break;
                // The values are whole numbers from 0 to 96; row 100, point 0 gives 100 % 97 = 3.
                for (int32_t i = 0; i < n; ++i) line[i] = static_cast<float>((r + i) % 97);
            }
        }
    }
    ~MapWorld() { kestrola::testing::EndModuleWorld(world, folder); }
    // The node is looked up by id through the GUI context on each call, so a call inside a timed
    // loop adds that lookup to the time.
    CVQVar Data() { return DataNode(world->Gui(), id); }
};

void DominantOverPagedMap(benchmark::State& state) {
    constexpr int spectra = 20000;
    const std::vector<float> x = SpectralAxis();
    MapWorld map(spectra, kPoints, x);
    pl::AxisWeights weights;
    // The weights are built once before timing, and the loop makes no axis check, unlike
    // DominantOverLines.
    weights.Build(kPoints, x.data());
    const bool sum = state.range(0) != 0;
    for (auto _ : state) {
        // Lookup, block request and line access are set up anew in each pass. Both variants pay
        // for them equally, so their difference comes from the work done per line.
        const CVQVar values = map.Data()["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
        int32_t points = kPoints;
        CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT, &points);
        double total = 0;
        for (int32_t r = 0; r < spectra; ++r) {
            int32_t count = spectra;
            const float* line = lines.GetLine(r, nullptr, nullptr, kPoints, &count, nullptr, nullptr);
            if (!line) break;
            if (sum) {
                float s = 0;
                for (int i = 0; i < kPoints; ++i) s += line[i];
                total += s;
            } else {
                total += weights.Dominant(line);
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel(sum ? "plain sum" : "dominant");
    state.SetItemsProcessed(state.iterations() * spectra);
}
BENCHMARK(DominantOverPagedMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CalibrationResampling(benchmark::State& state) {
    constexpr int spectra = 100000, n = 64;
    std::vector<float> x(n), axis(n);
    for (int i = 0; i < n; ++i) x[i] = 500.f + static_cast<float>(i);
    // The new axis is to run from 500.4 to 562.4. The rows' own axes are shifted by -0.4 to 0.6,
    // so they start between 499.4 and 500.4 and end between 562.4 and 563.4. Apart from rounding,
    // no row has to be extrapolated.
    calibration::EvenAxis(x[0] + 0.4f, x[n - 1] - 0.6f, n, axis.data());
    MapWorld map(spectra, n, x);
    std::vector<float> positions(spectra);
    // Eleven positions repeat from row to row, 520.3 to 521.3 in steps of 0.1, so neighbouring
    // rows need different shifts from the 520.7 reference.
    for (int r = 0; r < spectra; ++r) positions[r] = 520.7f - 0.4f + static_cast<float>(r % 11) * 0.1f;
    const bool plain = state.range(0) != 0;
    std::vector<float> own(n), out(n);
    for (auto _ : state) {
        if (!plain) {
            calibration::ResampleRows(&map.world->Root(), map.Data(), x, axis, positions, 520.7f, map.world->Gui());
            continue;
        }
        // The plain loop: the same paged rows, each read off on the new axis by hand.
        const CVQVar values = map.Data()["Matrix"]["Axis"][0]["Values"];
        void* block = nullptr;
        values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
        int32_t points = n;
        // The block is opened for editing and the rows are overwritten, so each pass resamples the
        // result of the pass before. The values drift, but the number of steps per row does not
        // depend on them.
        CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &points);
        for (int32_t r = 0; r < spectra; ++r) {
            int32_t count = spectra;
            float* line = lines.GetLine(r, nullptr, nullptr, n, &count, nullptr, nullptr);
            if (!line) break;
            const float d = positions[r] - 520.7f;
            // For r = 5 the position is 520.8 and d is 0.1, so the row's own axis starts 499.9,
            // 500.9. The new point 500.4 then gets t = 0.5, halfway between line[0] and line[1].
            for (int i = 0; i < n; ++i) own[i] = x[i] - d;
            // Both axes ascend, so j only moves forward and a row takes one sweep. It stops at n -
            // 2 to keep j + 1 inside the row.
            int j = 0;
            for (int i = 0; i < n; ++i) {
                while (j < n - 2 && own[j + 1] < axis[i]) ++j;
                const float t = (axis[i] - own[j]) / (own[j + 1] - own[j]);
                out[i] = line[j] + t * (line[j + 1] - line[j]);
            }
            // The result goes through a separate buffer because later points still read old values
            // at or before index i, which writing straight into the line would have replaced.
            std::copy(out.begin(), out.end(), line);
        }
    }
    state.SetLabel(plain ? "plain interpolation" : "calibration");
    state.SetItemsProcessed(state.iterations() * spectra);
}
BENCHMARK(CalibrationResampling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
