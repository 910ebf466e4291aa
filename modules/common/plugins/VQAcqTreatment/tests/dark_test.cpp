// Dark files: their names, the recording of the next index, the table by
// exposure and the correction, and files that do not open.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "modules/common/plugins/testing/plugin_world.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"

namespace {

constexpr int kPoints = 64;

class Dark : public plugin_testing::World {
protected:
    Dark() {
        root.Runner().SetParameterFolders(u"", kestrola::os::utf8ToUtf16((folder / "acq").string()) + u"/", u"");
        // Detector 0 named CCD1 at -70 degrees, zone 1 .. 64, Z2 = 1, Z3 = 255, Z4 = 1.
        // The selector points at the first motor set, whose first name is CCD1.
        EXPECT_EQ(Config()["Common"]["MotorPos"].GetSize(), 0);
        Config()["Common"]["MotorPos"]["Detector"]["Set"] = 0;
        Config()["Hardware"]["Selectors"]["Detector"] = 0;
        Config()["Hardware"]["Motors"]["Detector"]["Set"]["Names"][0] = "CCD1";
        DetectorConfig()["SetTemp"] = -70;
        SetZone({1, kPoints, 1, 255, 1});
        DetectorParams()["DarkIndex"] = 0;
    }
    std::u16string Folder() {
        char16_t buffer[520] = {};
        root.RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, gui, 0, 0, buffer, nullptr, nullptr, nullptr);
        return buffer;
    }
    std::filesystem::path File(const std::string& name) {
        return kestrola::os::mapPath(Folder() + kestrola::os::utf8ToUtf16(name));
    }
    // A synthetic dark linear in the exposure: 10 + 5 k + exposure x (100 + k).
    static float DarkValue(int k, double exposure) {
        return static_cast<float>(10 + 5 * k + exposure * (100 + k));
    }
    int32_t RecordDark(double exposure) {
        std::vector<float> x(kPoints), y(kPoints);
        for (int k = 0; k < kPoints; ++k) {
            x[k] = static_cast<float>(k);
            y[k] = DarkValue(k, exposure);
        }
        return RecordDarkOf(NewSpectrum(x, y), exposure);
    }
    // Records the spectrum as the dark of its exposure, then drops it.
    int32_t RecordDarkOf(int32_t id, double exposure) {
        Current()["Datas"][id]["Tables"]["Acq"]["Expo"]["Value"] = exposure;
        Current()["ActData"] = id;
        CVQParList none("Mode", CVQPar(0));
        const int32_t r = root.CallModule("VQAcqTreatment", "Dark", &none, gui, 0);
        Current()["Datas"][id].Remove(1);
        return r;
    }
    int32_t Correct(std::vector<float>& v, double exposure, int32_t shift = 0) {
        CVQParList params("Expo", CVQPar(exposure), "Shift", CVQPar(shift), "Size",
                          CVQPar(static_cast<int32_t>(v.size())), "Buff",
                          CVQPar::ByPointer(VQ_FLOAT, v.data()));
        return root.CallModule("VQAcqTreatment", "Correct", &params, gui, 0);
    }
    void WriteRandom(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::mt19937 random(7);
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(random()));
    }
};

TEST_F(Dark, NamesFollowTheDetectorAndItsConditions) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(RecordDark(0.1 * (i + 1)), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(File("Dark\\CCD1-0-01FF1-70-3.k6s")));
    EXPECT_FALSE(std::filesystem::exists(File("Dark\\CCD1-0-01FF1-70-4.k6s")));
    // Another set temperature starts its own set at index 0.
    DetectorConfig()["SetTemp"] = -60;
    ASSERT_EQ(RecordDark(0.1), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(File("Dark\\CCD1-0-01FF1-60-0.k6s")));
}

TEST_F(Dark, InterpolatesBetweenExposuresToTheSignal) {
    ASSERT_EQ(RecordDark(0.5), 0);
    ASSERT_EQ(RecordDark(0.1), 0);
    std::vector<float> v(kPoints);
    for (int k = 0; k < kPoints; ++k) v[k] = 1000.f + static_cast<float>(k) + DarkValue(k, 0.3);
    ASSERT_EQ(Correct(v, 0.3), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 1000.f + k, 1e-3f) << k;
    // Above the highest exposure the two highest rows extrapolate.
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.9);
    ASSERT_EQ(Correct(v, 0.9), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 0.f, 1e-3f) << k;
}

TEST_F(Dark, AGapEndsTheSearchAndTheNextRecordingFillsIt) {
    ASSERT_EQ(RecordDark(0.1), 0);
    ASSERT_EQ(RecordDark(0.5), 0);
    ASSERT_EQ(RecordDark(5.0), 0);
    std::filesystem::rename(File("Dark\\CCD1-0-01FF1-70-2.k6s"), File("Dark\\CCD1-0-01FF1-70-3.k6s"));
    // Files 0 and 1 only: 0.9 is extrapolated from 0.1 and 0.5, not near 5.0.
    std::vector<float> v(kPoints);
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.9);
    ASSERT_EQ(Correct(v, 0.9), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 0.f, 1e-3f);
    ASSERT_EQ(RecordDark(0.2), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(File("Dark\\CCD1-0-01FF1-70-2.k6s")));
}

TEST_F(Dark, AHundredFilesRefuseTheNextRecording) {
    ASSERT_EQ(RecordDark(0.1), 0);
    const auto first = File("Dark\\CCD1-0-01FF1-70-0.k6s");
    const auto size = std::filesystem::file_size(first);
    for (int i = 1; i < 100; ++i)
        std::filesystem::copy_file(first, File("Dark\\CCD1-0-01FF1-70-" + std::to_string(i) + ".k6s"));
    const auto written = std::filesystem::last_write_time(File("Dark\\CCD1-0-01FF1-70-99.k6s"));
    EXPECT_EQ(RecordDark(0.7), 0);
    EXPECT_FALSE(std::filesystem::exists(File("Dark\\CCD1-0-01FF1-70-100.k6s")));
    EXPECT_EQ(std::filesystem::last_write_time(File("Dark\\CCD1-0-01FF1-70-99.k6s")), written);
    EXPECT_EQ(std::filesystem::file_size(first), size);
}

TEST_F(Dark, FilesThatDoNotOpen) {
    // File 0 good, file 1 random bytes: the correction uses file 0 alone.
    ASSERT_EQ(RecordDark(0.1), 0);
    WriteRandom(File("Dark\\CCD1-0-01FF1-70-1.k6s"));
    std::vector<float> v(kPoints);
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.1) + 3.f;
    ASSERT_EQ(Correct(v, 0.1), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 3.f, 1e-3f);
    // File 0 random: no files for these conditions, the spectrum unchanged.
    DetectorConfig()["SetTemp"] = -50;
    WriteRandom(File("Dark\\CCD1-0-01FF1-50-0.k6s"));
    std::vector<float> kept(kPoints, 42.f);
    std::vector<float> w = kept;
    EXPECT_EQ(Correct(w, 0.1), E_FAIL);
    EXPECT_EQ(w, kept);
    EXPECT_EQ(Current()["Datas"].GetSize(), 0);  // no opened dark left behind
}

// A set temperature that no integer holds, or whose negation none does (a
// damaged configuration), names no dark file: nothing is recorded and the
// correction finds no file, where a temperature held at the range's ends or
// NaN as 0 would name the files of another.
TEST_F(Dark, ASetTemperatureNoIntegerHoldsNamesNoDarkFile) {
    ASSERT_EQ(RecordDark(0.1), 0);
    const auto folder = File("Dark\\CCD1-0-01FF1-70-0.k6s").parent_path();
    auto files = [&] {
        return std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator());
    };
    ASSERT_EQ(files(), 1);
    for (double bad : {1e20, -1e20, -2147483648.0, std::nan("")}) {
        SCOPED_TRACE(bad);
        DetectorConfig()["SetTemp"] = bad;
        EXPECT_EQ(RecordDark(0.1), E_FAIL);
        EXPECT_EQ(files(), 1);
        std::vector<float> kept(kPoints, 42.f), v = kept;
        EXPECT_EQ(Correct(v, 0.1), E_FAIL);
        EXPECT_EQ(v, kept);
    }
}

// A detector selector whose position value no integer holds (a damaged
// configuration) names no detector: the dark files of the detector at 0 are
// not taken and the bad pixels of none are repaired.
TEST_F(Dark, ASelectorValueNoIntegerHoldsNamesNoDetector) {
    ASSERT_EQ(RecordDark(0.1), 0);
    DetectorConfig()["BadPixel"][0] = 3;
    DetectorConfig()["BadPixelCount"] = 1;
    const CVQVar entry = Config()["Hardware"]["Motors"]["Detector"]["Set"];
    entry["Mode"] = 0;
    entry["Steps"][0] = 0;
    const CVQVar value = entry["Values"][0];
    std::vector<float> kept(kPoints, 42.f);
    kept[2] = 99.f;  // pixel 3, listed as bad
    auto repair = [&](std::vector<float>& v) {
        CVQParList params("Shift", CVQPar(0), "Size", CVQPar(kPoints), "Buff",
                          CVQPar::ByPointer(VQ_FLOAT, v.data()));
        return root.CallModule("VQAcqTreatment", "BadPixels", &params, gui, 0);
    };
    // The selector's value 0 names the detector at 0: its dark and its bad pixel.
    value = 0.0;
    std::vector<float> v = kept;
    ASSERT_EQ(repair(v), 0);
    EXPECT_EQ(v[2], 42.f);
    v = kept;
    ASSERT_EQ(Correct(v, 0.1), 0);
    EXPECT_NE(v, kept);
    for (double bad : {1e20, -1e20, std::nan("")}) {
        SCOPED_TRACE(bad);
        value = bad;
        v = kept;
        EXPECT_EQ(Correct(v, 0.1), E_FAIL);
        EXPECT_EQ(repair(v), 0);
        EXPECT_EQ(v, kept);
    }
}

// A dark file's spectrum is the matrix's line 0 as its tables give it: a
// "LookUp" table picks the stored line; a file whose line 0 is absent adds
// no row.
TEST_F(Dark, TheDarkSpectrumIsLineZeroAsTheMatrixTablesGiveIt) {
    auto record = [&](double exposure, bool maskLineZero) {
        std::vector<float> x(kPoints), first(kPoints, 1e6f);
        for (int k = 0; k < kPoints; ++k) x[k] = static_cast<float>(k);
        const int32_t id = NewSpectrum(x, first);
        const CVQVar axis0 = Current()["Datas"][id]["Matrix"]["Axis"][0];
        {
            // Two stored lines: a decoy, then the dark.
            BlockAccess values(axis0["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 2 * kPoints);
            for (int k = 0; k < kPoints; ++k) {
                values.floats()[k] = 1e6f;
                values.floats()[kPoints + k] = DarkValue(k, exposure);
            }
        }
        {
            BlockAccess table(axis0["LookUp"], VQT_NEW_BLOCK, VQ_INT, 1);
            static_cast<int32_t*>(table.data())[0] = 2;  // logical line 0 is stored line 1
        }
        if (maskLineZero) {
            BlockAccess mask(axis0["Mask"], VQT_NEW_BLOCK, VQ_BYTES, 1);
            static_cast<uint8_t*>(mask.data())[0] = 0x02;  // only line 1 present
        }
        return RecordDarkOf(id, exposure);
    };
    ASSERT_EQ(record(0.1, false), 0);
    ASSERT_EQ(record(0.5, true), 0);  // no line 0: left out of the table
    std::vector<float> v(kPoints);
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.3) + 2.f;
    ASSERT_EQ(Correct(v, 0.3), 0);
    // The one row left is used unchanged at every exposure.
    for (int k = 0; k < kPoints; ++k)
        EXPECT_NEAR(v[k], DarkValue(k, 0.3) + 2.f - DarkValue(k, 0.1), 1e-2f) << k;
    EXPECT_EQ(Current()["Datas"].GetSize(), 0);
}

// A dark recorded from pixels is read in its pixel kind: its line 0 is the
// line of its points (the first plane of colour pixels), for 8-bit, 3-byte
// and 32-bit pixels alike, where colour kinds once gave no line at all.
TEST_F(Dark, ADarkOfPixelsOfEveryKindGivesItsLineZero) {
    const int32_t kinds[] = {VQ_GRAY, VQ_RGB, VQ_PIXEL};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const int32_t kind = kinds[i];
        SCOPED_TRACE(kind);
        DetectorConfig()["SetTemp"] = -60 - static_cast<int32_t>(i);  // a set of its own
        std::vector<float> x(kPoints), y(kPoints, 0.f);
        for (int k = 0; k < kPoints; ++k) x[k] = static_cast<float>(k);
        const int32_t id = NewSpectrum(x, y);
        {
            const CVQVar values = Current()["Datas"][id]["Matrix"]["Axis"][0]["Values"];
            BlockAccess block(values, VQT_NEW_BLOCK, kind, kPoints);
            auto* bytes = static_cast<uint8_t*>(block.data());
            const int size = kind == VQ_GRAY ? 1 : kind == VQ_RGB ? 3 : 4;
            for (int k = 0; k < kPoints; ++k)
                for (int b = 0; b < size; ++b) bytes[k * size + b] = static_cast<uint8_t>(b == 0 ? 10 + k : 200);
        }
        ASSERT_EQ(RecordDarkOf(id, 0.1), 0);
        std::vector<float> v(kPoints);
        for (int k = 0; k < kPoints; ++k) v[k] = static_cast<float>(100 + k);
        ASSERT_EQ(Correct(v, 0.1), 0);
        for (int k = 0; k < kPoints; ++k) EXPECT_FLOAT_EQ(v[k], 90.f) << k;
    }
}

// Recordings of one exposure are averaged point by point into one row; the
// correction between that row and the next interpolates from the mean.
TEST_F(Dark, EqualExposuresAreAveragedIntoOneRow) {
    std::vector<float> x(kPoints), a(kPoints), b(kPoints), c(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        x[k] = static_cast<float>(k);
        a[k] = 100.f + k;
        b[k] = 300.f + 3.f * k;  // mean of a and b: 200 + 2 k
        c[k] = 600.f;
    }
    ASSERT_EQ(RecordDarkOf(NewSpectrum(x, a), 1.0), 0);
    ASSERT_EQ(RecordDarkOf(NewSpectrum(x, c), 2.0), 0);
    ASSERT_EQ(RecordDarkOf(NewSpectrum(x, b), 1.0), 0);
    const struct {
        double exposure;
        float weight;  // of the 2.0 row against the mean of the 1.0 rows
    } cases[] = {{1.0, 0.f}, {1.5, 0.5f}, {2.0, 1.f}, {3.0, 2.f}};
    for (const auto& e : cases) {
        SCOPED_TRACE(e.exposure);
        std::vector<float> v(kPoints, 5000.f);
        ASSERT_EQ(Correct(v, e.exposure), 0);
        for (int k = 0; k < kPoints; ++k) {
            const float mean = 200.f + 2.f * k;
            EXPECT_NEAR(v[k], 5000.f - (mean + e.weight * (600.f - mean)), 1e-2f) << k;
        }
    }
}

// Without files the correction fails with one report; later corrections under
// the same conditions fail without another, and a recording is used by the
// next correction.
TEST_F(Dark, NoFilesIsReportedOnceAndARecordingIsUsedAtTheNextCorrection) {
    // A set of its own: the module keeps the table of the last conditions
    // it read, whatever world read them.
    DetectorParams()["DarkIndex"] = 9;
    const CVQVar errors = Current()["Info"]["Temp"]["ErrFull"];
    const int32_t before = errors.GetSize();
    std::vector<float> v(kPoints, 7.f);
    EXPECT_EQ(Correct(v, 0.1), E_FAIL);
    EXPECT_EQ(Correct(v, 0.1), E_FAIL);
    ASSERT_EQ(errors.GetSize(), before + 1);
    EXPECT_NE(std::string(errors[before].GetString().c_str()).find("No files for actual parameters"),
              std::string::npos);
    EXPECT_EQ(v, std::vector<float>(kPoints, 7.f));
    ASSERT_EQ(RecordDark(0.1), 0);
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.1) + 7.f;
    ASSERT_EQ(Correct(v, 0.1), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 7.f, 1e-3f) << k;
    // A second recording at another exposure joins the table at once.
    ASSERT_EQ(RecordDark(0.5), 0);
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.3);
    ASSERT_EQ(Correct(v, 0.3), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 0.f, 1e-3f) << k;
}

// A recording that cannot be written is told, answers a failure, and the
// corrections go on with the files there are.
TEST_F(Dark, ARecordingThatCannotBeWrittenIsTold) {
    DetectorParams()["DarkIndex"] = 4;
    ASSERT_EQ(RecordDark(0.1), 0);
    const auto folder = File("Dark\\CCD1-4-01FF1-70-1.k6s");
    std::filesystem::create_directories(folder / "in the way");  // a folder where the file goes
    const CVQVar errors = Current()["Info"]["Temp"]["ErrFull"];
    const int32_t before = errors.GetSize();
    EXPECT_EQ(RecordDark(0.5), E_FAIL);
    ASSERT_EQ(errors.GetSize(), before + 1);
    EXPECT_NE(std::string(errors[before].GetString().c_str()).find("CCD1-4-01FF1-70-1.k6s"),
              std::string::npos);
    std::vector<float> v(kPoints);
    for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.1) + 2.f;
    ASSERT_EQ(Correct(v, 0.1), 0);
    for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 2.f, 1e-3f) << k;
}

TEST_F(Dark, WindowOfTheZone) {
    ASSERT_EQ(RecordDark(0.1), 0);
    // Zone from pixel 11 with a shift of 5: the window starts at dark point 15.
    SetZone({11, kPoints, 1, 255, 1});
    std::vector<float> v(8);
    for (int k = 0; k < 8; ++k) v[k] = DarkValue(15 + k, 0.1);
    ASSERT_EQ(Correct(v, 0.1, 5), 0);
    for (float f : v) EXPECT_NEAR(f, 0.f, 1e-3f);
    // A window that would end past the dark spectrum starts at its first point.
    std::vector<float> wide(60);
    for (int k = 0; k < 60; ++k) wide[k] = DarkValue(k, 0.1);
    ASSERT_EQ(Correct(wide, 0.1, 5), 0);
    for (float f : wide) EXPECT_NEAR(f, 0.f, 1e-3f);
    // Longer than the dark spectra: refused, unchanged.
    std::vector<float> longer(kPoints + 1, 1.f);
    EXPECT_EQ(Correct(longer, 0.1), E_FAIL);
    EXPECT_EQ(longer, std::vector<float>(kPoints + 1, 1.f));
    // A zone start near the integer limit does not wrap round past the length
    // check: the window starts at the first point.
    SetZone({2147483647, kPoints, 1, 255, 1});
    std::vector<float> far(8);
    for (int k = 0; k < 8; ++k) far[k] = DarkValue(k, 0.1);
    ASSERT_EQ(Correct(far, 0.1, 5), 0);
    for (float f : far) EXPECT_NEAR(f, 0.f, 1e-3f);
}

// One recorded exposure serves every exposure unchanged, and a negative
// shift counts as none.
TEST_F(Dark, ASingleRowServesEveryExposureAndANegativeShiftIsNone) {
    ASSERT_EQ(RecordDark(0.2), 0);
    SetZone({3, kPoints, 1, 255, 1});
    for (const double exposure : {0.05, 0.2, 4.0}) {
        SCOPED_TRACE(exposure);
        std::vector<float> v(8);
        for (int k = 0; k < 8; ++k) v[k] = DarkValue(2 + k, 0.2);
        ASSERT_EQ(Correct(v, exposure, -4), 0);
        for (float f : v) EXPECT_NEAR(f, 0.f, 1e-3f);
    }
}

// Each selection value names a set of its own: a change of any one of them
// finds no files for the new conditions until one is recorded; an absent
// detector name leaves the name part empty.
TEST_F(Dark, EachConditionSelectsItsOwnSetOfFiles) {
    ASSERT_EQ(RecordDark(0.1), 0);
    const struct {
        const char* what;
        std::function<void()> change;
        const char* file;
    } cases[] = {
        {"DarkIndex", [&] { DetectorParams()["DarkIndex"] = 2; }, "Dark\\CCD1-2-01FF1-70-0.k6s"},
        {"Z2", [&] { SetZone({1, kPoints, 0x1A, 255, 1}); }, "Dark\\CCD1-0-1AFF1-70-0.k6s"},
        {"Z3", [&] { SetZone({1, kPoints, 1, 3, 1}); }, "Dark\\CCD1-0-01031-70-0.k6s"},
        {"Z4", [&] { SetZone({1, kPoints, 1, 255, 4}); }, "Dark\\CCD1-0-01FF4-70-0.k6s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        std::vector<float> v(kPoints, 1.f);
        EXPECT_EQ(Correct(v, 0.1), E_FAIL) << "the first set is not taken";
        EXPECT_EQ(v, std::vector<float>(kPoints, 1.f));
        ASSERT_EQ(RecordDark(0.1), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(File(c.file))) << c.file;
        for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.1) + 1.f;
        ASSERT_EQ(Correct(v, 0.1), 0);
        for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 1.f, 1e-3f) << k;
        // Back to the first conditions: their file is found again.
        DetectorParams()["DarkIndex"] = 0;
        SetZone({1, kPoints, 1, 255, 1});
        for (int k = 0; k < kPoints; ++k) v[k] = DarkValue(k, 0.1);
        ASSERT_EQ(Correct(v, 0.1), 0);
        for (int k = 0; k < kPoints; ++k) EXPECT_NEAR(v[k], 0.f, 1e-3f) << k;
    }
    Config()["Hardware"]["Motors"]["Detector"]["Set"]["Names"].Remove(1);
    ASSERT_EQ(RecordDark(0.1), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(File("Dark\\-0-01FF1-70-0.k6s")));
}

}  // namespace
