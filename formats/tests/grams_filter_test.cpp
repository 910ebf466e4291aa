// The GRAMS SPC filter: round trips of spectra, series and W-plane maps,
// the log parameters, the old format and damaged headers.

#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>

#include "formats/ZMBOrvelleFile/grams_filter.h"
#include "platform/os/save_status.h"
#include "zmb_test_host.h"

namespace {

std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <class T>
T At(const std::vector<uint8_t>& b, size_t offset) {
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// The fields of the published layout that a foreign reader looks at first.
struct SpcHeader {
    uint8_t flags, version;
    uint32_t points, subfiles, planes;
    double first, last;
};
SpcHeader ReadHeader(const std::vector<uint8_t>& b) {
    return {b[0], b[1], At<uint32_t>(b, 4), At<uint32_t>(b, 24), At<uint32_t>(b, 316),
            At<double>(b, 8), At<double>(b, 16)};
}

class GramsTest : public ::testing::Test {
protected:
    IZMBDataMatrix* Matrix(std::vector<int32_t> sizes) {
        IZMBDataMatrix* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
        m->Allocate(static_cast<uint32_t>(sizes.size()), sizes.data(), ZMB_FLOAT, -1);
        uint32_t total = 1;
        for (int32_t s : sizes) total *= static_cast<uint32_t>(s);
        for (uint32_t i = 0; i < total; ++i) {
            const float v = static_cast<float>(i % 977) * 0.5f - 7;
            m->SetValue(i, &v, ZMB_FLOAT);
        }
        return m;
    }
    IZMBDataMatrix* Reload(const std::filesystem::path& file) {
        IZMBObject** objects = nullptr;
        int32_t count = 0, reserved = 0;
        auto* reader = host.Make<CZMBGramsFilter>("FileFilter.Grams");
        EXPECT_EQ(reader->Load(file.c_str(), &reserved, &objects, &count), S_OK);
        EXPECT_EQ(count, 1);
        return count == 1 ? static_cast<IZMBDataMatrix*>(objects[0]) : nullptr;
    }
    static std::vector<float> Values(IZMBDataMatrix* m, uint32_t total) {
        std::vector<float> v(total);
        for (uint32_t i = 0; i < total; ++i) m->GetValue(i, &v[i], ZMB_FLOAT);
        return v;
    }

    ZMBTestHost host;
    CZMBGramsFilter* filter = host.Make<CZMBGramsFilter>("filefilter.grams");
};

TEST_F(GramsTest, NonUniformSpectrumKeepsItsXValuesOrIsResampled) {
    IZMBDataMatrix* m = Matrix({5});
    const float x[] = {100, 110, 130, 160, 200};
    m->SetAxis(0, x, 5, "Shift", "Spectr", "1/cm", 0, 8);
    const auto file = ScratchFile("uneven.spc");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    EXPECT_EQ(ReadHeader(Bytes(file)).flags & 0x80, 0x80);
    IZMBDataMatrix* back = Reload(file);
    ASSERT_TRUE(back);
    const float* values = nullptr;
    int32_t count = 0;
    const char* unit = nullptr;
    back->GetAxis(0, &values, &count, nullptr, nullptr, &unit, 0, nullptr);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(std::vector<float>(values, values + 5), std::vector<float>(x, x + 5));
    EXPECT_STREQ(unit, "1/cm");
    EXPECT_EQ(Values(back, 5), Values(m, 5));

    filter->m_nOptions = ZMB_SPC_EVEN;
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const SpcHeader even = ReadHeader(Bytes(file));
    EXPECT_EQ(even.flags & 0x80, 0);
    EXPECT_EQ(even.first, 100);
    EXPECT_EQ(even.last, 200);
    back = Reload(file);
    float v = 0;
    back->GetValue(1, &v, ZMB_FLOAT);
    // x = 125 lies between 110 (-6.5) and 130 (-6): three quarters of the way.
    EXPECT_FLOAT_EQ(v, -6.5f + 0.75f * 0.5f);
}

// An evenly spaced map written with option 0x02 puts every sample on the
// grid: each comes back exact, the last of each row too (the grid's end was
// computed a few ulp beside the last position and interpolated).
TEST_F(GramsTest, EvenlySpacedSamplesComeBackExactThroughTheEvenGrid) {
    for (const float step : {1.7f, 0.37f, 2.0f}) {
        SCOPED_TRACE(step);
        constexpr int32_t kRows = 4, kPoints = 33;
        IZMBDataMatrix* m = Matrix({kRows, kPoints});
        std::vector<float> x(kPoints);
        for (int32_t i = 0; i < kPoints; ++i) x[i] = 101.5f + step * static_cast<float>(i);
        m->SetAxis(1, x.data(), kPoints, "Shift", "Spectr", "1/cm", 0, 8);
        const auto file = ScratchFile("even.spc");
        IZMBObject* objects[] = {m};
        filter->m_nOptions = ZMB_SPC_EVEN;
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        IZMBDataMatrix* back = Reload(file);
        ASSERT_TRUE(back);
        const std::vector<float> written = Values(m, kRows * kPoints);
        const std::vector<float> read = Values(back, kRows * kPoints);
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t i = 0; i < kPoints; ++i)
                EXPECT_EQ(read[r * kPoints + i], written[r * kPoints + i]) << r << " " << i;
    }
    filter->m_nOptions = 0;
}

TEST_F(GramsTest, SeriesAndWPlaneMapsComeBackWithTheirShape) {
    struct Case {
        std::vector<int32_t> sizes;
        uint32_t subfiles, planes;
    };
    for (const Case& c : {Case{{200, 500}, 200, 0}, Case{{3, 4, 100}, 12, 3}}) {
        IZMBDataMatrix* m = Matrix(c.sizes);
        const auto file = ScratchFile("multi.spc");
        IZMBObject* objects[] = {m};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        const SpcHeader h = ReadHeader(Bytes(file));
        EXPECT_EQ(h.version, 0x4B);
        EXPECT_EQ(h.flags & 0x14, 0x14);  // multifile, ordered Z
        EXPECT_EQ(h.subfiles, c.subfiles);
        EXPECT_EQ(h.planes, c.planes);
        IZMBDataMatrix* back = Reload(file);
        ASSERT_TRUE(back);
        int32_t n = 0;
        const int32_t* sizes = nullptr;
        back->GetShape(&n, &sizes, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), c.sizes);
        uint32_t total = 1;
        for (int32_t s : c.sizes) total *= static_cast<uint32_t>(s);
        EXPECT_EQ(Values(back, total), Values(m, total));
        const char* instance = nullptr;
        host.GetObjectInfo(back, nullptr, nullptr, &instance, nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(instance, "SpIm");
    }
}

// Subfiles go out in batches straight from the matrix rows: more rows than
// one batch, rows converted from another element type (each from the same
// scratch array) and rows never filled (zeros) must all come back as held.
TEST_F(GramsTest, EveryRowComesBackWhateverTheBatchOrElementType) {
    struct Case {
        int32_t rows, points, type, filledRows;
    };
    for (const Case& c : {Case{1100, 8, ZMB_FLOAT, 1100}, Case{600, 4, ZMB_INT16, 600},
                          Case{7, 6, ZMB_FLOAT, 3}}) {
        SCOPED_TRACE(c.rows);
        IZMBDataMatrix* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
        const int32_t sizes[] = {c.rows, c.points};
        ASSERT_EQ(m->Allocate(2, sizes, c.type, -1), S_OK);
        std::vector<float> expected(static_cast<size_t>(c.rows) * c.points, 0.0f);
        for (int32_t r = 0; r < c.filledRows; ++r) {
            std::vector<float> row(static_cast<size_t>(c.points));
            for (int32_t i = 0; i < c.points; ++i) row[i] = static_cast<float>((r * 31 + i * 7) % 1000 - 500);
            m->SetRow(static_cast<uint32_t>(r), row.data(), static_cast<uint32_t>(c.points), 0, ZMB_FLOAT);
            std::copy(row.begin(), row.end(), expected.begin() + static_cast<ptrdiff_t>(r) * c.points);
        }
        const auto file = ScratchFile("rows.spc");
        IZMBObject* objects[] = {m};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        const std::vector<uint8_t> bytes = Bytes(file);
        EXPECT_EQ(ReadHeader(bytes).subfiles, static_cast<uint32_t>(c.rows));
        EXPECT_GT(At<uint32_t>(bytes, 248), 512u);  // the log's offset, patched at the end
        IZMBDataMatrix* back = Reload(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(Values(back, static_cast<uint32_t>(expected.size())), expected);
    }
}

// Rows lent by a source in place of the matrix's own make the same file as
// the same rows held in the matrix: rows that last are written from the
// lender's memory, others (served from a buffer reused by the next call)
// copied at once, missing ones zeros and short ones padded; a resampled
// spectrum and the old format take the lent rows too. The source serves
// one save only.
TEST_F(GramsTest, LentRowsMakeTheSameFileAsTheMatrixRows) {
    struct Case {
        std::vector<int32_t> sizes;
        int32_t options;
        bool unevenX;
    };
    const Case cases[] = {{{1100, 8}, 0, false},
                          {{3, 4, 20}, 0, false},
                          {{9}, ZMB_SPC_EVEN, true},
                          {{6}, ZMB_SPC_OLD_FORMAT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.size() * 100 + c.options);
        const int32_t points = c.sizes.back();
        int32_t rows = 1;
        for (size_t d = 0; d + 1 < c.sizes.size(); ++d) rows *= c.sizes[d];
        std::vector<float> values(static_cast<size_t>(rows) * points);
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 37) % 1001) * 0.25f - 90;
        struct Lender {
            const std::vector<float>* values;
            int32_t points;
            std::vector<float> buffer;
            uint32_t asked = 0;
            static int32_t Kind(uint32_t r) { return r % 7 == 3 ? 0 : r % 5 == 1 ? 1 : r % 11 == 2 ? 2 : 3; }
            static const float* Row(void* context, uint32_t r, int32_t* count, bool* lasting) {
                auto* self = static_cast<Lender*>(context);
                EXPECT_EQ(r, self->asked++);  // ascending, each once
                const float* at = self->values->data() + static_cast<size_t>(r) * self->points;
                *count = Kind(r) == 2 ? self->points - 2 : self->points;
                *lasting = Kind(r) >= 2;
                if (Kind(r) == 0) return nullptr;
                if (Kind(r) == 2 || Kind(r) == 3) return at;
                // Served from a buffer the next call overwrites.
                std::fill(self->buffer.begin(), self->buffer.end(), 1e6f);
                std::copy(at, at + self->points, self->buffer.begin());
                return self->buffer.data();
            }
        } lender{&values, points, std::vector<float>(static_cast<size_t>(points))};
        auto shape = [&]() {
            IZMBDataMatrix* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
            m->Allocate(static_cast<uint32_t>(c.sizes.size()), c.sizes.data(), ZMB_FLOAT, -1);
            if (c.unevenX) {
                std::vector<float> x;
                for (int32_t i = 0; i < points; ++i) x.push_back(100.0f + 3.0f * i + 0.5f * i * i);
                m->SetAxis(static_cast<int32_t>(c.sizes.size()) - 1, x.data(), points, "Shift", "Spectr", "1/cm", 0, 8);
            }
            return m;
        };
        IZMBDataMatrix* held = shape();
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t kind = Lender::Kind(static_cast<uint32_t>(r));
            if (kind == 0) continue;
            held->SetRow(static_cast<uint32_t>(r), values.data() + static_cast<size_t>(r) * points,
                         static_cast<uint32_t>(kind == 2 ? points - 2 : points), 0, ZMB_FLOAT);
        }
        IZMBDataMatrix* empty = shape();
        filter->m_nOptions = c.options;
        const auto fromMatrix = ScratchFile("held.spc"), fromSource = ScratchFile("lent.spc");
        IZMBObject* one[] = {held};
        ASSERT_EQ(filter->Save(fromMatrix.c_str(), one, 1), S_OK);
        filter->m_RowSource = {&Lender::Row, &lender};
        one[0] = empty;
        ASSERT_EQ(filter->Save(fromSource.c_str(), one, 1), S_OK);
        EXPECT_EQ(filter->m_RowSource.row, nullptr);
        EXPECT_EQ(lender.asked, c.options == ZMB_SPC_OLD_FORMAT ? 1u : static_cast<uint32_t>(rows));
        std::vector<uint8_t> a = Bytes(fromMatrix), b = Bytes(fromSource);
        // The date follows the clock when the matrix has none.
        const size_t date = c.options == ZMB_SPC_OLD_FORMAT ? 18 : 32, dateEnd = date + (date == 18 ? 6 : 4);
        ASSERT_GE(std::min(a.size(), b.size()), dateEnd);
        std::fill(a.begin() + date, a.begin() + dateEnd, 0);
        std::fill(b.begin() + date, b.begin() + dateEnd, 0);
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b);
    }
}

// A write that fails on the way (a device that is always full) is reported
// with its reason, not taken for a saved file.
TEST_F(GramsTest, AFailedWriteIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    IZMBDataMatrix* m = Matrix({600, 16});
    IZMBObject* objects[] = {m};
    EXPECT_EQ(kestrola::os::saveFailureReason(filter->Save("/dev/full", objects, 1)), "disk full");
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(GramsTest, LaserIsWrittenAsExcitLineAndReadBack) {
    IZMBDataMatrix* m = Matrix({8});
    IZMBObject* table = nullptr;
    ASSERT_EQ(host.GetObject("Table", "Acq", &table, m, nullptr), S_OK);
    ZMBSetCellText(static_cast<IZMBTable*>(table), "Laser", "Value", "532 nm green");
    const auto file = ScratchFile("laser.spc");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const std::vector<uint8_t> bytes = Bytes(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("EXCIT_LINE = 532 NM GREEN\n\r"), std::string::npos);
    IZMBDataMatrix* back = Reload(file);
    IZMBTable* acq = ZMBTableOf(&host, back, "Acq", false);
    ASSERT_TRUE(acq);
    EXPECT_EQ(ZMBCellText(acq, "Laser", "Value"), "532 NM GREEN");
}

// The old format keeps integers scaled by the largest value: a spectrum
// holding an infinite or NaN value cannot be written so and the save fails
// with nothing written (its exponent and words were conversions out of range).
TEST_F(GramsTest, OldFormatRefusesValuesItCannotHold) {
    for (const float bad :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        IZMBDataMatrix* m = Matrix({6});
        m->SetValue(2, &bad, ZMB_FLOAT);
        const auto file = ScratchFile("unheld.spc");
        std::filesystem::remove(file);
        filter->m_nOptions = ZMB_SPC_OLD_FORMAT;
        IZMBObject* objects[] = {m};
        EXPECT_EQ(filter->Save(file.c_str(), objects, 1), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    filter->m_nOptions = 0;
}

TEST_F(GramsTest, OldFormatWordsAreHighFirst) {
    std::vector<uint8_t> b(256 + 8, 0);
    b[1] = 0x4D;
    const int16_t exponent = 16;
    const float points = 2, first = 10, last = 20;
    std::memcpy(&b[2], &exponent, 2);
    std::memcpy(&b[4], &points, 4);
    std::memcpy(&b[8], &first, 4);
    std::memcpy(&b[12], &last, 4);
    b[256] = 0x01;  // high word 0x0001, low word 0x0000: 65536 * 2^-16
    b[260 + 1] = 0x80;  // high word 0x8000: negative
    const auto file = ScratchFile("old.spc");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
    IZMBDataMatrix* back = Reload(file);
    ASSERT_TRUE(back);
    const std::vector<float> values = Values(back, 2);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], -32768.0f);

    // And the old format is written for single spectra on request.
    IZMBDataMatrix* m = Matrix({4});
    filter->m_nOptions = ZMB_SPC_OLD_FORMAT;
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    EXPECT_EQ(Bytes(file)[1], 0x4D);
    back = Reload(file);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(Values(back, 4)[i], Values(m, 4)[i], 1e-3);
}

TEST_F(GramsTest, DamagedHeadersFailAndMakeNothing) {
    IZMBDataMatrix* m = Matrix({20, 50});
    const auto file = ScratchFile("good.spc");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const std::vector<uint8_t> good = Bytes(file);
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Case cases[] = {{"subfiles beyond the file", 24, 100000},
                          {"one point", 4, 1},
                          {"points beyond the file", 4, 0x7FFFFFFF},
                          {"other version", 1, 0x4C}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        if (c.offset == 1)
            b[1] = static_cast<uint8_t>(c.value);
        else
            std::memcpy(&b[c.offset], &c.value, 4);
        const auto damaged = ScratchFile("damaged.spc");
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
        const size_t rows = host.RowCount();
        IZMBObject** out = nullptr;
        int32_t count = 5, reserved = 0;
        EXPECT_EQ(filter->Load(damaged.c_str(), &reserved, &out, &count), E_FAIL) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        EXPECT_EQ(reserved, 1) << c.what;
        host.TrimObjects(rows);
    }
    // One spectrum claiming 4,486,656 W planes: 900 MB of values for a file of
    // 300 bytes.
    {
        IZMBObject* single[] = {Matrix({50})};
        const auto one = ScratchFile("one.spc");
        ASSERT_EQ(filter->Save(one.c_str(), single, 1), S_OK);
        std::vector<uint8_t> b = Bytes(one);
        const uint32_t planes = 4486656;
        std::memcpy(&b[316], &planes, 4);
        const auto damaged = ScratchFile("planes.spc");
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
        const size_t rows = host.RowCount();
        IZMBObject** out = nullptr;
        int32_t count = 5, reserved = 0;
        EXPECT_EQ(filter->Load(damaged.c_str(), &reserved, &out, &count), E_FAIL);
        EXPECT_EQ(count, 0);
        host.TrimObjects(rows);
    }
    // Bit flips and cuts anywhere: an error or a whole object, never a crash.
    for (size_t i = 0; i < 2000; ++i) {
        std::vector<uint8_t> b = good;
        if (i % 4 == 0)
            b.resize((i * 131) % b.size());
        else
            b[(i * 7919) % b.size()] ^= static_cast<uint8_t>(1u << (i % 8));
        const auto damaged = ScratchFile("flipped.spc");
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        const size_t rows = host.RowCount();
        const HRESULT hr = filter->Load(damaged.c_str(), &reserved, &out, &count);
        EXPECT_EQ(count, SUCCEEDED(hr) ? 1 : 0);
        host.TrimObjects(rows);
    }
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        const auto damaged = ScratchFile("cut.spc");
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), cut);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        filter->Load(damaged.c_str(), &reserved, &out, &count);
        EXPECT_EQ(count, 0) << cut;
    }
}

// A map's axes go out as the published fields: the unit codes of X, Y, Z and
// W (with the options that blank or recode them), each subfile's Z and W
// values, and the document's date packed minute first; they come back as the
// axes' units and values.
TEST_F(GramsTest, AMapsAxesUnitsAndDateGoOutAsTheirFields) {
    IZMBDataMatrix* m = Matrix({3, 4, 6});
    const float w[] = {10, 20, 30}, z[] = {0.5f, 1, 2, 4}, x[] = {100, 101, 103, 106, 110, 115};
    m->SetAxis(0, w, 3, "Depth", nullptr, "\xC2\xB5m", 0, 8);
    m->SetAxis(1, z, 4, "Time", nullptr, "NM", 0, 8);
    m->SetAxis(2, x, 6, "Shift", "Spectr", "cm-1", 0, 8);
    m->SetAxis(3, nullptr, 0, nullptr, "Intens", "cnt", 0, 8);
    IZMBObject* param = nullptr;
    ASSERT_EQ(host.GetObject("Table", "Param", &param, m, nullptr), S_OK);
    int32_t seconds = 1700000000;
    ASSERT_EQ(static_cast<IZMBTable*>(param)->SetField("Date", nullptr, "Value", nullptr, &seconds,
                                                       ZMB_CELL_TIME),
              S_OK);
    IZMBObject* objects[] = {m};
    const auto file = ScratchFile("map.spc");
    struct Case {
        int32_t options;
        uint8_t x, y, z, w;
    };
    for (const Case& c : {Case{0, 1, 4, 3, 2}, Case{ZMB_SPC_CM1_AS_13, 13, 4, 3, 2},
                          Case{ZMB_SPC_NO_X_UNIT | ZMB_SPC_ARBITRARY_Y, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.options);
        filter->m_nOptions = c.options;
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        const std::vector<uint8_t> b = Bytes(file);
        EXPECT_EQ(b[28], c.x);
        EXPECT_EQ(b[29], c.y);
        EXPECT_EQ(b[30], c.z);
        EXPECT_EQ(b[324], c.w);
        const std::time_t when = seconds;
        std::tm local{};
        localtime_r(&when, &local);
        const uint32_t date = At<uint32_t>(b, 32);
        EXPECT_EQ(date & 63, static_cast<uint32_t>(local.tm_min));
        EXPECT_EQ((date >> 6) & 31, static_cast<uint32_t>(local.tm_hour));
        EXPECT_EQ((date >> 11) & 31, static_cast<uint32_t>(local.tm_mday));
        EXPECT_EQ((date >> 16) & 15, static_cast<uint32_t>(local.tm_mon + 1));
        EXPECT_EQ(date >> 20, static_cast<uint32_t>(local.tm_year + 1900));
        // Subfile 5 is plane 1, row 1: its Z value, the next row's, its W value.
        const size_t sub = 512 + 6 * 4 + 5 * (32 + 6 * 4);
        EXPECT_EQ(At<uint16_t>(b, sub + 2), 5);
        EXPECT_EQ(At<float>(b, sub + 4), 1.0f);
        EXPECT_EQ(At<float>(b, sub + 8), 2.0f);
        EXPECT_EQ(At<float>(b, sub + 24), 20.0f);
    }
    filter->m_nOptions = 0;
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    IZMBDataMatrix* back = Reload(file);
    ASSERT_TRUE(back);
    const char* units[4] = {};
    const std::vector<std::vector<float>> expected = {{10, 20, 30}, {0.5f, 1, 2, 4},
                                                      {100, 101, 103, 106, 110, 115}};
    for (int32_t d = 0; d < 4; ++d) {
        const float* values = nullptr;
        int32_t count = 0;
        back->GetAxis(d, &values, &count, nullptr, nullptr, &units[d], 0, nullptr);
        if (d < 3) {
            ASSERT_TRUE(values) << d;
            EXPECT_EQ(std::vector<float>(values, values + count), expected[static_cast<size_t>(d)]) << d;
        }
    }
    EXPECT_STREQ(units[0], "\xC2\xB5m");
    EXPECT_STREQ(units[1], "nm");
    EXPECT_STREQ(units[2], "cm-1");
    EXPECT_STREQ(units[3], "Cnt");
}

}  // namespace

namespace {

// A new-format file made by hand: the main header, then each subfile's
// header followed by its bytes.
struct HandMadeSpc {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
    HandMadeSpc(uint8_t flags, uint32_t points, uint32_t subfiles, double first, double last) {
        bytes[0] = flags;
        bytes[1] = 0x4B;
        std::memcpy(&bytes[4], &points, 4);
        std::memcpy(&bytes[8], &first, 8);
        std::memcpy(&bytes[16], &last, 8);
        std::memcpy(&bytes[24], &subfiles, 4);
    }
    template <class T>
    void Append(const std::vector<T>& values) {
        const auto* p = reinterpret_cast<const uint8_t*>(values.data());
        bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
    }
    void Subfile(uint8_t exponent, uint32_t points = 0) {
        std::vector<uint8_t> sub(32, 0);
        sub[1] = exponent;
        std::memcpy(&sub[16], &points, 4);
        Append(sub);
    }
    std::filesystem::path Write(const char* name) const {
        const auto file = ScratchFile(name);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
};

// Integer subfiles hold n x 2^(exponent - bits), bits 16 with 16-bit values
// and 32 otherwise; the exponent is a signed byte.
TEST_F(GramsTest, IntegerSubfilesAreScaledByTheirOwnExponent) {
    struct Case {
        const char* what;
        bool sixteen;
        int8_t exponent;
        std::vector<int32_t> raw;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"16-bit, exponent 16", true, 16, {3, -2, 0}, {3.0f, -2.0f, 0.0f}},
        {"16-bit, exponent 1", true, 1, {16384, -32768, 2}, {0.5f, -1.0f, 1.0f / 16384}},
        {"32-bit, exponent 16", false, 16, {65536, -131072, 1}, {1.0f, -2.0f, 1.0f / 65536}},
        {"32-bit, exponent -2", false, -2, {1 << 30, 0, -(1 << 30)}, {1.0f / 16, 0.0f, -1.0f / 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandMadeSpc spc(c.sixteen ? 0x01 : 0x00, 3, 1, 100.0, 300.0);
        spc.Subfile(static_cast<uint8_t>(c.exponent));
        if (c.sixteen) {
            std::vector<int16_t> words;
            for (int32_t r : c.raw) words.push_back(static_cast<int16_t>(r));
            spc.Append(words);
        } else {
            spc.Append(c.raw);
        }
        IZMBDataMatrix* back = Reload(spc.Write("integer.spc"));
        ASSERT_TRUE(back);
        EXPECT_EQ(Values(back, 3), c.values);
        float first = 0, last = 0;
        back->GetLimits(0, &first, &last, 0, 8);
        EXPECT_EQ(first, 100.0f);
        EXPECT_EQ(last, 300.0f);
    }
}

// Subfiles with X arrays of their own each make a spectrum of their own
// points; the last one made carries its own X values.
TEST_F(GramsTest, SubfilesWithTheirOwnXArraysGiveSpectraOfTheirOwnLength) {
    HandMadeSpc spc(0x40 | 0x04, 0, 2, 0.0, 0.0);
    spc.Subfile(0x80, 3);
    spc.Append(std::vector<float>{1, 2, 4});
    spc.Append(std::vector<float>{10, 20, 40});
    spc.Subfile(0x80, 2);
    spc.Append(std::vector<float>{7, 9});
    spc.Append(std::vector<float>{70, 90});
    IZMBObject** objects = nullptr;
    int32_t count = 0, reserved = 0;
    const auto file = spc.Write("xyxy.spc");
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &objects, &count), S_OK);
    ASSERT_GE(count, 1);
    auto* last = static_cast<IZMBDataMatrix*>(objects[count - 1]);
    int32_t n = 0;
    const int32_t* sizes = nullptr;
    ASSERT_EQ(last->GetShape(&n, &sizes, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(sizes[0], 2);
    EXPECT_EQ(Values(last, 2), (std::vector<float>{70, 90}));
    float x = 0;
    ASSERT_EQ(last->GetAxisValue(0, 1, &x, 0, 8), S_OK);
    EXPECT_EQ(x, 9.0f);

    // A subfile claiming more X values than the file holds fails the load.
    HandMadeSpc cut(0x40 | 0x04, 0, 1, 0.0, 0.0);
    cut.Subfile(0x80, 1000);
    cut.Append(std::vector<float>{1, 2});
    const auto damaged = cut.Write("xyxy-cut.spc");
    count = 5;
    EXPECT_EQ(filter->Load(damaged.c_str(), &reserved, &objects, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reserved, 1);
}

// The log's lines give parameters: the key before "=" less one trailing
// space, the value after it less one leading space and trailing line ends
// and spaces; the acquisition keys go to "Acq" under their internal names,
// the others to "Param"; the first line without "=" ends the list.
TEST_F(GramsTest, LogLinesGiveAcquisitionAndOtherParameters) {
    HandMadeSpc spc(0x00, 3, 1, 100.0, 300.0);
    spc.Subfile(0x80);
    spc.Append(std::vector<float>{1, 2, 3});
    const uint32_t logAt = static_cast<uint32_t>(spc.bytes.size());
    std::memcpy(&spc.bytes[248], &logAt, 4);
    const std::string text =
        "Filtr = 50%\n\rObjectiv = x100 \r\nDetector=CCD\nExcit_Line = 633\n\rFoo = bar  \n"
        "no key here\nGrating = 600\n";
    std::vector<uint8_t> log(64, 0);
    const uint32_t size = static_cast<uint32_t>(64 + text.size()), textAt = 64;
    std::memcpy(&log[0], &size, 4);
    std::memcpy(&log[8], &textAt, 4);
    log.insert(log.end(), text.begin(), text.end());
    spc.Append(log);
    IZMBDataMatrix* back = Reload(spc.Write("log.spc"));
    ASSERT_TRUE(back);
    IZMBTable* acq = ZMBTableOf(&host, back, "Acq", false);
    IZMBTable* param = ZMBTableOf(&host, back, "Param", false);
    ASSERT_TRUE(acq);
    ASSERT_TRUE(param);
    EXPECT_EQ(ZMBCellText(acq, "Filter", "Value"), "50%");
    EXPECT_EQ(ZMBCellText(acq, "Objective", "Value"), "x100");
    EXPECT_EQ(ZMBCellText(acq, "Detector", "Value"), "CCD");
    EXPECT_EQ(ZMBCellText(acq, "Laser", "Value"), "633");
    EXPECT_EQ(ZMBCellText(param, "Foo", "Value"), "bar");
    EXPECT_EQ(ZMBCellText(acq, "Grating", "Value"), "") << "after the line without =";
    int32_t entries = 0;
    acq->GetCount(&entries, nullptr);
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(Values(back, 3), (std::vector<float>{1, 2, 3}));
}

}  // namespace
