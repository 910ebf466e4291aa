// The treatment module through the assembled program: filter runs over
// fixture spectra against references computed here.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analyser_fixture.h"
#include "app/assembly/subsystems.h"
#include "app/core/general_call.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"

namespace {

// Uneven axis and a peak on a slope, so that smoothing changes it visibly.
std::vector<float> Axis(int n) {
    std::vector<float> x;
    for (int i = 0; i < n; ++i) x.push_back(400.0f + 1.5f * i + 0.002f * i * i);
    return x;
}
std::vector<float> Signal(int n) {
    std::vector<float> y;
    for (int i = 0; i < n; ++i) {
        const double d = (i - n / 2.0) / 4.0;
        y.push_back(static_cast<float>(50.0 + 0.3 * i + 200.0 * std::exp(-d * d) +
                                       7.0 * std::sin(1.7 * i)));
    }
    return y;
}

// Least squares of degree d in t = (x - x0) / span over [lo, hi), solved
// directly from the normal equations; value or derivative at x[p].
double MovingFit(const std::vector<float>& x, const std::vector<float>& y, int lo, int hi, int p,
                 int degree, int order) {
    const int n = hi - lo;
    const int m = std::min(degree, n - 1) + 1;
    const double x0 = x[lo], span = x[hi - 1] - x[lo];
    std::vector<long double> a(m * (m + 1), 0);
    for (int i = lo; i < hi; ++i) {
        const long double t = (x[i] - x0) / span;
        std::vector<long double> pw(2 * m, 1);
        for (int k = 1; k < 2 * m; ++k) pw[k] = pw[k - 1] * t;
        for (int r = 0; r < m; ++r) {
            for (int c = 0; c < m; ++c) a[r * (m + 1) + c] += pw[r + c];
            a[r * (m + 1) + m] += pw[r] * y[i];
        }
    }
    for (int c = 0; c < m; ++c) {
        int pivot = c;
        for (int r = c + 1; r < m; ++r)
            if (std::fabs(a[r * (m + 1) + c]) > std::fabs(a[pivot * (m + 1) + c])) pivot = r;
        for (int k = 0; k <= m; ++k) std::swap(a[c * (m + 1) + k], a[pivot * (m + 1) + k]);
        for (int r = 0; r < m; ++r) {
            if (r == c) continue;
            const long double f = a[r * (m + 1) + c] / a[c * (m + 1) + c];
            for (int k = c; k <= m; ++k) a[r * (m + 1) + k] -= f * a[c * (m + 1) + k];
        }
    }
    const long double t = (x[p] - x0) / span;
    long double value = 0;
    for (int k = order; k < m; ++k) {
        long double coefficient = a[k * (m + 1) + m] / a[k * (m + 1) + k];
        for (int j = 0; j < order; ++j) coefficient *= (k - j);
        value += coefficient * std::pow(t, k - order);
    }
    return static_cast<double>(value);
}

std::vector<float> WindowReference(const std::vector<float>& x, const std::vector<float>& y,
                                   int type, int size, int degree) {
    const int n = static_cast<int>(y.size());
    size = size > 2 ? std::min(size, n - 1) : 3;
    degree = std::clamp(degree, 1, 10);
    const int h = size / 2;
    std::vector<float> out(y.size());
    for (int p = 0; p < n; ++p) {
        const int lo = std::max(p - h, 0), hi = std::min(p + h + 1, n);
        if (type == 1) {
            std::vector<float> w(y.begin() + lo, y.begin() + hi);
            std::sort(w.begin(), w.end());
            out[p] = w[w.size() / 2];
        } else {
            out[p] =
                static_cast<float>(MovingFit(x, y, lo, hi, p, degree, type == 0 ? 0 : type - 3));
        }
    }
    return out;
}

// Line r of a map is y raised by r; each smoothed by an 11-point quadratic window.
std::vector<float> RaisedRowsSmoothed(const std::vector<float>& x, const std::vector<float>& y,
                                      int rows) {
    std::vector<float> want;
    for (int r = 0; r < rows; ++r) {
        std::vector<float> row(y);
        for (float& v : row) v += static_cast<float>(r);
        const auto f = WindowReference(x, row, 0, 11, 2);
        want.insert(want.end(), f.begin(), f.end());
    }
    return want;
}

// Low-pass by a direct DFT of the zero-padded piece.
std::vector<float> FftReference(const std::vector<float>& y, double factor) {
    const int n = static_cast<int>(y.size());
    int m = 1;
    while (m < n) m *= 2;
    m *= 2;
    const int c = std::min(static_cast<int>((m / 2) * (100.0 - factor) / 100.0), m / 2);
    std::vector<std::complex<double>> spectrum(m);
    for (int k = 0; k < m; ++k)
        for (int i = 0; i < n; ++i)
            spectrum[k] += static_cast<double>(y[i]) * std::polar(1.0, -2 * M_PI * k * i / m);
    for (int k = c; k < m - c; ++k) spectrum[k] = 0;
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i) {
        std::complex<double> s;
        for (int k = 0; k < m; ++k) s += spectrum[k] * std::polar(1.0, 2 * M_PI * k * i / m);
        out[i] = static_cast<float>(s.real() / m);
    }
    return out;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, double tolerance,
                const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance * (1.0 + std::fabs(want[i]))) << what << " at " << i;
}

TEST_F(AnalyserTest, FilterTypesMatchIndependentReferences) {
    const int n = 80;
    const auto x = Axis(n);
    const auto y = Signal(n);
    struct Case {
        int type, size, degree;
        double factor;
        double tolerance;
    };
    const Case cases[] = {
        {0, 11, 2, 0, 1e-4}, {0, 4, 3, 0, 1e-4},  {0, 1, 0, 0, 1e-4},   {0, 100, 15, 0, 2e-3},
        {4, 9, 2, 0, 1e-3},  {5, 11, 3, 0, 1e-3}, {1, 5, 0, 0, 0},      {1, 0, 0, 0, 0},
        {2, 0, 0, 0, 1e-5},  {2, 0, 0, 60, 1e-4}, {2, 0, 0, 100, 1e-6},
    };
    for (const Case& c : cases) {
        const int32_t id = NewData(x, y);
        ASSERT_EQ(Filter(id, c.type, c.size, c.degree, c.factor), 0);
        const auto want = c.type == 2 ? FftReference(y, c.factor)
                                      : WindowReference(x, y, c.type, c.size, c.degree);
        ExpectNear(Values(id), want, c.tolerance,
                   "type " + std::to_string(c.type) + " size " + std::to_string(c.size) +
                       " factor " + std::to_string(c.factor));
    }
}

TEST_F(AnalyserTest, PiecesAreFilteredSeparatelyAndUnknownTypesChangeNothing) {
    const int n = 30;
    const auto x = Axis(n);
    const auto y = Signal(n);
    const int32_t id = NewData(x, y);
    DataNode(id)["Matrix"]["Axis"][1]["Pieces"][0] = 10;
    DataNode(id)["Matrix"]["Axis"][1]["Pieces"][1] = 20;
    ASSERT_EQ(Filter(id, 1, 5, 1, 0), 0);
    std::vector<float> want;
    for (int s = 0; s < n; s += 10) {
        const auto piece = WindowReference({x.begin() + s, x.begin() + s + 10},
                                           {y.begin() + s, y.begin() + s + 10}, 1, 5, 1);
        want.insert(want.end(), piece.begin(), piece.end());
    }
    ExpectNear(Values(id), want, 0, "pieces");

    // An entry past the end is cut to it; the pieces after it are empty, and
    // an entry before the previous one gives a one-point piece.
    struct Bounds {
        std::vector<int> entries;
        std::vector<int> starts;  // the pieces' starts, then the end
    };
    for (const Bounds& b : {Bounds{{12, 50, 5}, {0, 12, 30}}, Bounds{{20, 4}, {0, 20, 21, 30}}}) {
        const int32_t cut = NewData(x, y);
        for (size_t i = 0; i < b.entries.size(); ++i)
            DataNode(cut)["Matrix"]["Axis"][1]["Pieces"][static_cast<int32_t>(i)] = b.entries[i];
        ASSERT_EQ(Filter(cut, 1, 5, 1, 0), 0);
        std::vector<float> expected;
        for (size_t k = 0; k + 1 < b.starts.size(); ++k) {
            const int s = b.starts[k], e = b.starts[k + 1];
            const std::vector<float> px(x.begin() + s, x.begin() + e),
                py(y.begin() + s, y.begin() + e);
            const auto piece = e - s > 2 ? WindowReference(px, py, 1, 5, 1) : py;
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        ExpectNear(Values(cut), expected, 0, "pieces " + std::to_string(b.entries[0]));
    }

    // The extract and resample treatments store the entries as one block of
    // integers: the pieces are the same.
    const int32_t block = NewData(x, y);
    {
        void* entries = nullptr;
        const CVQVar pieces = DataNode(block)["Matrix"]["Axis"][1]["Pieces"];
        pieces.Call(VQ_INT, &entries, 2, VQT_NEW_BLOCK);
        ASSERT_NE(entries, nullptr);
        static_cast<int32_t*>(entries)[0] = 10;
        static_cast<int32_t*>(entries)[1] = 20;
        pieces.Release(entries, VQT_NEW_BLOCK);
    }
    ASSERT_EQ(Filter(block, 1, 5, 1, 0), 0);
    ExpectNear(Values(block), want, 0, "pieces in a block");

    const int32_t other = NewData(x, y);
    for (int type : {8, 9, 100}) {  // past the codes: clamped to 8, which does nothing
        ASSERT_EQ(Filter(other, type, 5, 1, 0), 0);
        ExpectNear(Values(other), y, 0, "type " + std::to_string(type));
    }
}

TEST_F(AnalyserTest, MapRunsAlikeSeriallyAndInParallelAndKeepsMaxRow) {
    const int n = 64, rows = 12;
    const auto x = Axis(n);
    const auto y = Signal(n);
    const std::vector<float> want = RaisedRowsSmoothed(x, y, rows);
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        const int32_t id = NewData(x, y, rows);
        ASSERT_EQ(Filter(id, 0, 11, 2, 0), 0);
        ExpectNear(Values(id), want, 1e-4, serial ? "serial" : "parallel");
    }
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        const int32_t id = NewData(x, y, rows);
        const auto before = Values(id);
        DataNode(id)["Temp"]["MaxRow"] = 4;
        ASSERT_EQ(Filter(id, 0, 11, 2, 0), 0);
        const auto got = Values(id);
        ExpectNear({got.begin(), got.begin() + 5 * n}, {want.begin(), want.begin() + 5 * n}, 1e-4,
                   "MaxRow rows");
        ExpectNear({got.begin() + 5 * n, got.end()}, {before.begin() + 5 * n, before.end()}, 0,
                   "rows past MaxRow");
    }
    // The largest "MaxRow" limits nothing: its + 1 does not wrap to no rows.
    const int32_t all = NewData(x, y, rows);
    DataNode(all)["Temp"]["MaxRow"] = INT32_MAX;
    ASSERT_EQ(Filter(all, 0, 11, 2, 0), 0);
    ExpectNear(Values(all), want, 1e-4, "largest MaxRow");
    SerialOnly(false);
}

// A map with a "Real" table (twelve lines, line 3 absent: eleven stored
// spectra) is filtered on every real line, the last ones included, alone and
// on the workers alike.
TEST_F(AnalyserTest, EveryRealLineOfAMapWithAbsentLinesIsFiltered) {
    const int n = 64, rows = 11;
    const auto x = Axis(n);
    const auto y = Signal(n);
    const std::vector<float> want = RaisedRowsSmoothed(x, y, rows);
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        const int32_t id = NewData(x, y, rows);
        {
            BlockAccess real(DataNode(id)["Matrix"]["Axis"][0]["Real"], VQT_NEW_BLOCK, VQ_BYTES, 2);
            auto* bits = static_cast<uint8_t*>(real.data());
            bits[0] = 0xF7;  // every line but 3
            bits[1] = 0x0F;
        }
        ASSERT_EQ(Filter(id, 0, 11, 2, 0), 0);
        ExpectNear(Values(id), want, 1e-4, serial ? "serial" : "parallel");
    }
    SerialOnly(false);
}

// A map larger than one page of the tree (1,100 spectra of 64 points): the
// spectra past the first page are filtered from their own values too.
TEST_F(AnalyserTest, SpectraPastTheFirstPageOfALargeMapAreFilteredFromTheirValues) {
    const int n = 64, rows = 1100;
    const auto x = Axis(n);
    const auto y = Signal(n);
    const std::vector<float> want = RaisedRowsSmoothed(x, y, rows);
    ASSERT_GT(want.size(), 65536u);
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        for (int32_t flag : {0, 1}) {
            const int32_t id = NewData(x, y, rows);
            ASSERT_EQ(Filter(id, 0, 11, 2, 0, flag), 0);
            ExpectNear(Values(id), want, 1e-3, serial ? "serial" : "parallel");
        }
    }
    SerialOnly(false);
}

// The values are filtered as the kind they hold: a grey image filters as the
// same values held as floats (a median of bytes is a byte); integers hold no
// lines of values and an axis that holds no floats gives no spectrum length:
// both fail and change nothing.
TEST_F(AnalyserTest, AGreyImageIsFilteredAsItsBytes) {
    const int n = 48, rows = 6;
    const auto x = Axis(n);
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) y[i] = static_cast<float>((i * 37) % 11 + (i % 5 == 0 ? 90 : 20));
    const int32_t floats = NewData(x, y, rows);
    ASSERT_EQ(Filter(floats, 1, 5, 1, 0), 0);
    const auto want = Values(floats);
    ASSERT_EQ(want.size(), size_t(n) * rows);
    const auto withBlock = [&](int32_t kind) {
        const int32_t id = NewData(x, y, rows);
        BlockAccess block(DataNode(id)["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, kind,
                          n * rows);
        EXPECT_TRUE(block.data());
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < n; ++i) {
                const int v = static_cast<int>(y[i]) + r;
                if (kind == VQ_GRAY)
                    static_cast<uint8_t*>(block.data())[r * n + i] = static_cast<uint8_t>(v);
                else
                    static_cast<int32_t*>(block.data())[r * n + i] = v;
            }
        return id;
    };
    for (bool serial : {true, false}) {
        SCOPED_TRACE(serial);
        SerialOnly(serial);
        const int32_t grey = withBlock(VQ_GRAY);
        ASSERT_EQ(Filter(grey, 1, 5, 1, 0), 0);
        BlockAccess block(DataNode(grey)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), VQ_GRAY);
        ASSERT_EQ(block.count(), n * rows);
        for (int k = 0; k < n * rows; ++k)
            ASSERT_EQ(static_cast<const uint8_t*>(block.data())[k], want[k]) << k;
    }
    SerialOnly(false);
    const int32_t ints = withBlock(VQ_INT);
    EXPECT_EQ(Filter(ints, 1, 5, 1, 0, 3), E_FAIL);
    {
        BlockAccess block(DataNode(ints)["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        ASSERT_EQ(block.kind(), VQ_INT);
        for (int k = 0; k < n * rows; ++k)
            ASSERT_EQ(static_cast<const int32_t*>(block.data())[k],
                      static_cast<int>(y[k % n]) + k / n);
    }
    const int32_t byteAxis = NewData(x, y, rows);
    const auto before = Values(byteAxis);
    {
        BlockAccess axis(DataNode(byteAxis)["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_BYTES,
                         n);
        ASSERT_TRUE(axis.data());
        for (int i = 0; i < n; ++i) static_cast<uint8_t*>(axis.data())[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(Filter(byteAxis, 1, 5, 1, 0, 3), E_FAIL);
    EXPECT_EQ(Values(byteAxis), before);
    EXPECT_EQ(DataNode(byteAxis)["Tables"]["History"].GetSize(), 0);
}

// An operation observer that refuses a logged filter run gets its "Start"
// and nothing more: the run answers E_FAIL with the data, its History and
// its backups as they were, on one row, on the workers and for the SVD
// filter alike; a preview is not announced at all.
TEST_F(AnalyserTest, ARefusedFilterRunChangesNothing) {
    struct Observer {
        bool refuse = true;
        std::vector<std::pair<std::string, std::string>> seen;  // title, phase
        static int32_t Seen(void* object, int32_t event, int32_t, void* answer, void*,
                            void* detail, void* phase, CVQStatus*) {
            auto* self = static_cast<Observer*>(object);
            if (event != 32 || !detail || !phase) return 0;
            self->seen.emplace_back(static_cast<const char*>(detail), static_cast<const char*>(phase));
            if (self->refuse && answer) *static_cast<int32_t*>(answer) = -1;
            return 0;
        }
    };
    const auto x = Axis(40);
    const auto y = Signal(40);
    for (const int32_t type : {0, 7}) {
        for (const int32_t rows : {1, 6}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rows " << rows);
            const int32_t id = NewData(x, y, rows);
            const auto before = Values(id);
            Observer observer;
            VQRegisterEventObserver(module, &Observer::Seen, &observer, gui);
            EXPECT_EQ(Filter(id, type, 5, 2, 0, 3), E_FAIL);
            using Seen = std::pair<std::string, std::string>;
            EXPECT_EQ(observer.seen,
                      (std::vector<Seen>{{type == 7 ? "Filter:SVD" : "Filter:Polynom", "Start"}}));
            EXPECT_EQ(Values(id), before);
            EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
            EXPECT_FALSE((*gui->m_pCurrVars)["BackUp"][id].Exists());
            // A preview asks no one.
            observer.seen.clear();
            Filter(id, type, 5, 2, 0, 2);
            EXPECT_TRUE(observer.seen.empty());
            VQRegisterEventObserver(module, nullptr, nullptr, gui);
        }
    }
}

TEST_F(AnalyserTest, MissingAxisFailsAndStoppedRunLeavesDataAsBefore) {
    const auto x = Axis(40);
    const auto y = Signal(40);
    const int32_t id = NewData(x, y, 3);
    DataNode(id)["Matrix"]["Axis"][1]["Values"].Remove(0);
    EXPECT_EQ(Filter(id, 0, 5, 2, 0, 3), E_FAIL);
    EXPECT_EQ(Values(id).size(), 120u);

    const int32_t stopped = NewData(x, y, 3);
    const auto before = Values(stopped);
    ASSERT_NE(gui->m_pStopWord, nullptr);
    gui->m_pStopWord->store(gui->m_nStopMask);
    EXPECT_EQ(Filter(stopped, 0, 5, 2, 0, 3), 0);
    gui->m_pStopWord->store(0);
    EXPECT_EQ(Values(stopped), before);
    EXPECT_EQ(DataNode(stopped)["Tables"]["History"].GetSize(), 0);
}

TEST_F(AnalyserTest, RunStoppedMidwayLeavesDataExactlyAsBeforeWithNoHistory) {
    // The user stops while the fourth of eight rows is under way.
    SerialOnly(true);
    const auto x = Axis(40);
    const int32_t id = NewData(x, Signal(40), 8);
    const auto before = Values(id);
    std::atomic<uint32_t>* stop = gui->m_pStopWord;
    const uint32_t mask = gui->m_nStopMask;
    ASSERT_NE(stop, nullptr);
    std::vector<int32_t> seen;
    world->Root().Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked, {});  // one per slot
    world->Root().Calls().Register(VQR_PROGRESS, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t& r) {
                                       if (c.i2 == 8) seen.push_back(c.i1);
                                       if (c.i1 == 3 && c.i2 == 8) stop->store(mask);
                                       r = 0;
                                       return true;
                                   });
    EXPECT_EQ(Filter(id, 0, 5, 2, 0, 3), 0);
    stop->store(0);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Values(id), before);
    EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
    SerialOnly(false);
}

TEST_F(AnalyserTest, PreviewsReplaceTheirBackupAndAutomationRunsLeaveNone) {
    const auto x = Axis(40);
    const int32_t id = NewData(x, Signal(40));
    ASSERT_EQ(Filter(id, 0, 5, 2, 0, 0), 0);  // as the automation control asks: no log, no backup
    EXPECT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 0);
    ASSERT_EQ(Filter(id, 0, 7, 2, 0, 2), 0);
    ASSERT_EQ(Filter(id, 0, 9, 2, 0, 2), 0);
    const int32_t previews = (*gui->m_pCurrVars)["BackUp"][id]["Copy"].GetSize();
    EXPECT_GT(previews, 0);
    ASSERT_EQ(Filter(id, 0, 11, 2, 0, 2), 0);
    EXPECT_EQ((*gui->m_pCurrVars)["BackUp"][id]["Copy"].GetSize(), previews);
}

// A logged run is titled by its filter and logs that filter's parameters as
// they were asked, before the filter clamps them; a code past the filters is
// logged as the polynomial, and a negative one smooths as the polynomial.
TEST_F(AnalyserTest, EachFilterIsLoggedByItsTitleWithTheParametersAsAsked) {
    const auto x = Axis(40);
    const auto y = Signal(40);
    const struct {
        int32_t type;
        const char* title;
        const char* params;
    } cases[] = {
        {0, "Filter:Polynom", "Size=500,Degree=20"},
        {1, "Filter:Median", "Size=500"},
        {2, "Filter:FFT", "CutOff=42.5"},
        {3, "Filter:Denoise", "Size=500,Factor=42.5"},
        {4, "Filter:1st der.", "Size=500,Degree=20"},
        {5, "Filter:2nd der.", "Size=500,Degree=20"},
        {6, "Filter:Despike", "Size=500"},
        {8, "Filter:Polynom", "Size=500,Degree=20"},
        {-1, "Filter:Polynom", "Size=500,Degree=20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const int32_t id = NewData(x, y);
        ASSERT_EQ(Filter(id, c.type, 500, 20, 42.5, 3), 0);
        const CVQVar history = DataNode(id)["Tables"]["History"];
        ASSERT_EQ(history.GetSize(), 1);
        EXPECT_STREQ(history[0]["Name"].GetString().c_str(), c.title);
        EXPECT_STREQ(history[0]["Params"].GetString().c_str(), c.params);
    }
    const int32_t negative = NewData(x, y), polynomial = NewData(x, y);
    ASSERT_EQ(Filter(negative, -1, 7, 2, 0), 0);
    ASSERT_EQ(Filter(polynomial, 0, 7, 2, 0), 0);
    ASSERT_NE(Values(polynomial), y);
    EXPECT_EQ(Values(negative), Values(polynomial));
}

TEST_F(AnalyserTest, FinishedUserRunIsUndone) {
    const auto x = Axis(40);
    const auto y = Signal(40);
    const int32_t id = NewData(x, y, 2);
    const auto before = Values(id);
    ASSERT_EQ(Filter(id, 1, 5, 1, 0, 3), 0);
    ASSERT_NE(Values(id), before);
    ASSERT_EQ(DataNode(id)["Tables"]["History"].GetSize(), 1);
    EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Name"].GetString().c_str(), "Filter:Median");
    EXPECT_STREQ(DataNode(id)["Tables"]["History"][0]["Params"].GetString().c_str(), "Size=5");
    ASSERT_EQ(
        module->DataOperation(VQD_UNDO, id, gui, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(Values(id), before);
}

// A flat baseline of 100 with noise of deviation 1 (fixed sequence), a broad
// peak of 60 at 100, a one-point spike of 50 at 200 and a dip of 50 at 250.
struct Planted {
    std::vector<float> clean, noisy;
};
Planted PlantedSpectrum(int n) {
    Planted p;
    uint32_t state = 12345;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);
    };
    for (int i = 0; i < n; ++i) {
        const double d = (i - 100) / 8.0;
        const double clean = 100.0 + 60.0 * std::exp(-d * d / 2);
        double noise = 0;
        for (int k = 0; k < 12; ++k) noise += uniform();
        p.clean.push_back(static_cast<float>(clean));
        p.noisy.push_back(static_cast<float>(clean + (noise - 6.0)));
    }
    p.noisy[200] += 50;
    p.noisy[250] -= 50;
    return p;
}

TEST_F(AnalyserTest, DenoiseAndDespikeRemoveSpikesAndKeepPeaks) {
    const int n = 300;
    const auto x = Axis(n);
    const Planted p = PlantedSpectrum(n);
    struct Case {
        int type, size;
        double factor;
        bool removesDip;
    };
    for (const Case& c : {Case{6, 3, 0, false}, Case{6, 5, 0, false}, Case{3, 7, 20, true}}) {
        const std::string what =
            "type " + std::to_string(c.type) + " size " + std::to_string(c.size);
        const int32_t id = NewData(x, p.noisy);
        ASSERT_EQ(Filter(id, c.type, c.size, 1, c.factor), 0);
        const auto got = Values(id);
        EXPECT_NEAR(got[200], p.clean[200], 5.0) << what;
        EXPECT_NEAR(got[100], p.clean[100], 4.0) << what;
        const float peak = *std::max_element(got.begin() + 80, got.begin() + 120);
        EXPECT_GT(peak, 155.f) << what;
        if (c.removesDip)
            EXPECT_NEAR(got[250], p.clean[250], 10.0) << what;
        else
            EXPECT_EQ(got[250], p.noisy[250]) << what;
    }
    // Denoise smooths: the flat stretch deviates less from the baseline.
    const int32_t id = NewData(x, p.noisy);
    ASSERT_EQ(Filter(id, 3, 7, 1, 20), 0);
    const auto got = Values(id);
    double before = 0, after = 0;
    for (int i = 150; i < 190; ++i) {
        before += std::pow(p.noisy[i] - p.clean[i], 2);
        after += std::pow(got[i] - p.clean[i], 2);
    }
    EXPECT_LT(after, before / 2);

    // Pieces under 30 points and a clean line are left alone.
    const auto shortPiece = std::vector<float>(p.noisy.begin() + 190, p.noisy.begin() + 219);
    for (int type : {3, 6}) {
        const int32_t small = NewData(Axis(29), shortPiece);
        ASSERT_EQ(Filter(small, type, 5, 1, 20), 0);
        EXPECT_EQ(Values(small), shortPiece) << type;
    }
    std::vector<float> line;
    for (int i = 0; i < 100; ++i) line.push_back(10.0f + 0.5f * i);
    const int32_t straight = NewData(Axis(100), line);
    ASSERT_EQ(Filter(straight, 3, 7, 1, 20), 0);
    EXPECT_EQ(Values(straight), line);
}

TEST_F(AnalyserTest, NoisePeaksAndPieceEndsSurviveDespikeAndDenoise) {
    const int n = 300;
    Planted p = PlantedSpectrum(n);
    p.noisy[200] -= 50;  // no spike, no dip: noise on a baseline with a broad peak
    p.noisy[250] += 50;
    // Despike: no point of noise of deviation 1 stands ten noise levels above
    // its chord, and the peak's chords are far below that.
    for (int size : {3, 5, 9}) {
        const int32_t id = NewData(Axis(n), p.noisy);
        ASSERT_EQ(Filter(id, 6, size, 1, 0), 0);
        EXPECT_EQ(Values(id), p.noisy) << size;
    }
    // Denoise in two pieces: the ends of each stay on the curve, within the
    // noise, and no point is left without a model.
    const int32_t id = NewData(Axis(n), p.noisy);
    DataNode(id)["Matrix"]["Axis"][1]["Pieces"][0] = 150;
    ASSERT_EQ(Filter(id, 3, 7, 1, 20), 0);
    const auto got = Values(id);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(got[i])) << i;
    for (int i : {0, 1, 2, 147, 148, 149, 150, 151, 152, 297, 298, 299})
        EXPECT_NEAR(got[i], p.clean[i], 3.5) << i;
}

TEST_F(AnalyserTest, ANonNumberFactorFiltersAsFactorZero) {
    // A factor that is not a number (an automation client's NaN) must not
    // reach the cut-off's integer conversion: it reads as the lowest factor.
    const int n = 300;  // the planted spectrum's spikes stand at 200 and 250
    const Planted p = PlantedSpectrum(n);
    for (int type : {2, 3}) {
        const int32_t zero = NewData(Axis(n), p.noisy), nan = NewData(Axis(n), p.noisy);
        ASSERT_EQ(Filter(zero, type, 7, 1, 0.0), 0);
        ASSERT_EQ(Filter(nan, type, 7, 1, std::numeric_limits<double>::quiet_NaN()), 0);
        EXPECT_EQ(Values(nan), Values(zero)) << type;
    }
}

TEST_F(AnalyserTest, DespikeOnASmoothSpectrumLetsShapeAndFlanksDecide) {
    // A smooth wave: no window's residuals alternate like noise, so there is
    // no noise level, and only the shape and flank tests decide.
    const int n = 300;
    std::vector<float> smooth;
    for (int i = 0; i < n; ++i)
        smooth.push_back(static_cast<float>(100.0 + 5.0 * std::sin(i / 6.0)));
    auto spiked = smooth;
    spiked[75] += 50;
    spiked[150] -= 50;
    const int32_t id = NewData(Axis(n), spiked);
    ASSERT_EQ(Filter(id, 6, 3, 1, 0), 0);
    auto got = Values(id);
    EXPECT_NEAR(got[75], smooth[75], 0.1);  // the spike goes
    // Only the window's inside changed: the dip and the wave's crests stay.
    std::copy(spiked.begin() + 73, spiked.begin() + 78, got.begin() + 73);
    EXPECT_EQ(got, spiked);
}

TEST_F(AnalyserTest, DespikeTurnsTheInsideOfTheSpikesWindowIntoItsChord) {
    // Noise of +-0.5 on a level of 10 and one spike of 200 at point 50: the
    // window centred on the spike (half-width 4) becomes the straight line
    // between its two end points; its end points and every other point stay.
    const int n = 100, w = 4, spike = 50;
    std::vector<float> y(n);
    uint32_t state = 11;
    for (float& v : y) {
        state = state * 1664525u + 1013904223u;
        v = 10.0f + static_cast<float>((state >> 8) / double(1 << 24)) - 0.5f;
    }
    y[spike] += 200;
    const int32_t id = NewData(Axis(n), y);
    ASSERT_EQ(Filter(id, 6, w, 1, 0), 0);
    const auto got = Values(id);
    const double level = (double(y[spike + w]) + y[spike - w]) / 2;
    const double slope = (double(y[spike + w]) - y[spike - w]) / (2.0 * w);
    for (int k = 0; k < n; ++k) {
        const int i = k - spike;
        if (i > -w && i < w)
            EXPECT_EQ(got[k], static_cast<float>(slope * i + level)) << k;
        else
            EXPECT_EQ(got[k], y[k]) << k;
    }
}

}  // namespace

// Previews and automation runs keep the areas from drawing the data while it
// changes, the delegated SVD filter as well; a user operation takes no lock.
TEST_F(AnalyserTest, PreviewsHoldTheAreaLockWhateverFilterRuns) {
    const auto x = Axis(40);
    const int32_t id = NewData(x, Signal(40));
    std::vector<int32_t> locks;
    world->Root().Calls().Register(VQR_AREA_LOCK, VQCallLock::Unlocked, {});
    world->Root().Calls().Register(VQR_AREA_LOCK, VQCallLock::Unlocked,
                                   [&](VQGeneralCall& c, int32_t& r) {
                                       locks.push_back(c.i1);
                                       r = 0;
                                       return true;
                                   });
    struct Case {
        int32_t type, flag;
        std::vector<int32_t> locks;
    };
    const Case cases[] = {{0, 2, {0, 1}}, {0, 3, {}}, {7, 2, {0, 1}}, {7, 0, {0, 1}}, {7, 3, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flag " << c.flag);
        locks.clear();
        Filter(id, c.type, 5, 2, 0, c.flag);
        EXPECT_EQ(locks, c.locks);
    }
}

// A map with a "LookUp" table whose first line is absent (lines 1 to 3 kept
// in stored rows 0 to 2): every stored spectrum is filtered once, the last
// included, serially and on the workers alike.
TEST_F(AnalyserTest, EveryStoredSpectrumOfALookedUpMapIsFilteredOnce) {
    const int n = 64, rows = 3;
    const auto x = Axis(n);
    const auto y = Signal(n);
    const std::vector<float> want = RaisedRowsSmoothed(x, y, rows);
    for (bool serial : {true, false}) {
        SerialOnly(serial);
        const int32_t id = NewData(x, y, rows);
        {
            BlockAccess table(DataNode(id)["Matrix"]["Axis"][0]["LookUp"], VQT_NEW_BLOCK, VQ_INT,
                              4);
            const int32_t lines[] = {0, 1, 2, 3};
            std::copy(std::begin(lines), std::end(lines), static_cast<int32_t*>(table.data()));
        }
        ASSERT_EQ(Filter(id, 0, 11, 2, 0), 0);
        ExpectNear(Values(id), want, 1e-4, serial ? "serial" : "parallel");
    }
    SerialOnly(false);
}
