// The CCD image: acquired from the stand-in sequencer into one "CCD"
// document, and painted with its zones and profiles.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>

#include "sdk/module_request.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_instrument_codes.h"
#include "service_test_support.h"

namespace service_testing {
namespace {

class CCDTest : public ServiceTest {
protected:
    CCDTest() {
        w.SetDetectors({"VQAcquisition"}, 0);
        SetChip(4, 3);
        Load();
    }
    void SetChip(int32_t width, int32_t height) {
        const CVQVar chip = StandIn()["Chip"];
        chip[0] = width;
        chip[1] = height;
    }
    CVQVar StandIn() { return w.Par()["Locals"]["VQAcquisition"]["StandIn"]; }
    CVQVar Z() { return w.Config()["Hardware"]["Devices"][Key("VQAcquisition")]["Zonesd"]; }
    CVQVar P() { return w.Par()["Params"][Key("VQAcquisition")]["Zonesd"]; }
    // The zones of the 4 x 3 test images, whose rows 2 and 3 are the spectrum.
    void SetSpectrumZone() {
        Z()[0] = 8;
        Z()[2] = 1;
        Z()[3] = 8;
        Z()[4] = 2;
        Z()[5] = 3;
        P()[11] = 1;
        P()[12] = 3;
    }
    int32_t Acquire(int32_t mode, int32_t& id) {
        CVQParList list("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, &id));
        return w.Call("VQService", "Acq", &list);
    }
    std::vector<float> Floats(const CVQVar& node) {
        float* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> out(block, block + (n > 0 ? n : 0));
        if (block) node.Release(block, VQT_GET_BLOCK);
        return out;
    }
    int32_t Documents() { return w.Data()["Datas"].GetSize(); }
    // A new data document with a `columns` x `rows` image of the given values
    // and column and row axes 1, 2, 3 ...
    CVQVar NewImage(const std::vector<float>& values, int32_t columns, int32_t rows) {
        int32_t id = -1;
        w.Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = w.Data()["Datas"][id];
        const CVQVar axes = data["Matrix"]["Axis"];
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t n = axis == 0 ? columns * rows : axis == 1 ? columns : rows;
            float* block = nullptr;
            EXPECT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
            if (!block) continue;
            for (int32_t i = 0; i < n; ++i)
                block[i] = axis == 0 ? values[static_cast<size_t>(i)] : static_cast<float>(i + 1);
            axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
        }
        return data;
    }
};

TEST_F(CCDTest, AnImageBecomesTheCCDDocumentWithItsPixelAxes) {
    P()[0] = 1;
    P()[1] = 1024;
    P()[2] = 5;
    P()[3] = 9;
    Z()[1] = 256;
    int32_t id = 0;
    ASSERT_EQ(Acquire(0, id), 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["CCDID"]), id);
    const CVQVar data = w.Data()["Datas"][id];
    EXPECT_STREQ(data["Type"].GetString().c_str(), "CCD");
    EXPECT_EQ(static_cast<int32_t>(data["Mode"]) & 1, 1);
    const CVQVar axes = data["Matrix"]["Axis"];
    EXPECT_EQ(Floats(axes[0]["Values"]).size(), 12u);
    EXPECT_EQ(Floats(axes[1]["Values"]), (std::vector<float>{1, 342, 683, 1024}));
    EXPECT_STREQ(axes[1]["Unit"].GetString().c_str(), "Pix");
    EXPECT_EQ(Floats(axes[2]["Values"]), (std::vector<float>{5, 7, 9}));
    EXPECT_EQ(static_cast<int32_t>(axes[2]["Temp"]["Graph"][1]), 256);
    // A second acquisition reuses the document.
    const int32_t before = Documents();
    int32_t again = 0;
    ASSERT_EQ(Acquire(0, again), 0);
    EXPECT_EQ(again, id);
    EXPECT_EQ(Documents(), before);
    const std::vector<std::string> calls = w.Texts(StandIn()["Calls"]);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Setup 0"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Setup 1"), 2);
}

// Pixel positions of zone ends far apart are still spread evenly.
TEST_F(CCDTest, PixelAxesOfZoneEndsFarApartAreSpreadWithoutOverflow) {
    constexpr int32_t kFar = (1 << 30) + 1;
    for (const int32_t i : {0, 1, 2, 3}) P()[i] = i % 2 == 0 ? 1 : kFar;
    int32_t id = 0;
    ASSERT_EQ(Acquire(0, id), 0);
    const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
    const auto spread = [&](int32_t n) {
        std::vector<float> v;
        for (int64_t i = 0; i < n; ++i) v.push_back(static_cast<float>(1 + i * (kFar - 1) / std::max(n - 1, 1)));
        return v;
    };
    EXPECT_EQ(Floats(axes[1]["Values"]), spread(4));
    EXPECT_EQ(Floats(axes[2]["Values"]), spread(3));
}

// With the spectral option the column axis carries the spectrometer's
// calibration: wavelengths in nm around its position while it stands below
// 100, else in the main program's current unit; the display range is that
// of the whole chip's width and holds every column of the zone.
TEST_F(CCDTest, TheSpectralOptionGivesTheColumnsTheirCalibratedValues) {
    OwnParams()["CCDOption"] = 1;
    // The calibration: 26 um pixels behind an 800 mm focal length with the
    // 1200 gr/mm grating.
    w.Config()["Hardware"]["Devices"][Key("VQAcquisition")]["PixelSize"] = 26.0;
    w.Instrument()["Focal"][0] = 800.0;
    P()[0] = 1;
    P()[1] = 1024;
    Z()[0] = 1024;
    const CVQVar info = w.Data()["Info"];
    const int32_t nm = info["IndexUnit"];
    int32_t other = -1;
    for (int32_t i = 0; i < info["NameUnits"].GetSize() && other < 0; ++i)
        if (i != nm && !std::string(info["NameUnits"][i].GetString().c_str()).empty()) other = i;
    ASSERT_GE(other, 0);
    info["IndexUnit"] = other;
    const std::string otherUnit = info["NameUnits"][other].GetString().c_str();
    const struct {
        double spectro;
        std::string unit;
    } cases[] = {{50.0, "nm"}, {500.0, otherUnit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        w.SetLinear("Spectro", 0.001, c.spectro);
        int32_t id = 0;
        ASSERT_EQ(Acquire(0, id), 0);
        const CVQVar axis = w.Data()["Datas"][id]["Matrix"]["Axis"][1];
        EXPECT_STREQ(axis["Type"].GetString().c_str(), "Spectr");
        EXPECT_EQ(axis["Unit"].GetString().c_str(), c.unit);
        const std::vector<float> v = Floats(axis["Values"]);
        ASSERT_EQ(v.size(), 4u);
        const double lo = axis["Temp"]["Graph"][0], hi = axis["Temp"]["Graph"][1];
        EXPECT_LT(lo, hi);
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_TRUE(std::isfinite(v[i])) << i;
            EXPECT_GE(v[i], lo - 1e-3) << i;
            EXPECT_LE(v[i], hi + 1e-3) << i;
            if (i > 0) {
                EXPECT_NE(v[i], v[i - 1]) << i;
            }
        }
        if (c.unit == "nm") {
            // The spectrometer at 50 nm: the chip's middle lies near it.
            EXPECT_LT(std::min(v.front(), v.back()), 50.0);
            EXPECT_GT(std::max(v.front(), v.back()), 50.0);
        }
    }
}

// A kept document whose image carries a "LookUp" table (logical row ->
// stored row + 1) gets each new row where its readers look for it.
TEST_F(CCDTest, ARowTableOfAKeptDocumentPlacesTheNewImageRows) {
    int32_t id = 0;
    ASSERT_EQ(Acquire(0, id), 0);
    const CVQVar axis0 = w.Data()["Datas"][id]["Matrix"]["Axis"][0];
    const std::vector<float> plain = Floats(axis0["Values"]);
    ASSERT_EQ(plain.size(), 12u);
    const auto row = [](const std::vector<float>& v, int32_t r) {
        return std::vector<float>(v.begin() + 4 * r, v.begin() + 4 * r + 4);
    };
    ASSERT_NE(row(plain, 0), row(plain, 2));
    int32_t* table = nullptr;
    ASSERT_EQ(axis0["LookUp"].Call(VQ_INT, &table, 3, VQT_NEW_BLOCK), 3);
    table[0] = 3;
    table[1] = 2;
    table[2] = 1;
    axis0["LookUp"].Release(table, VQT_NEW_BLOCK);
    int32_t again = 0;
    ASSERT_EQ(Acquire(0, again), 0);
    ASSERT_EQ(again, id);
    const std::vector<float> stored = Floats(axis0["Values"]);
    ASSERT_EQ(stored.size(), 12u);
    for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(row(stored, 2 - r), row(plain, r)) << "image row " << r;
}

// Whether any area of the main program lists the document.
bool ShownInAnArea(PointDetectorWorld& w, int32_t id) {
    const CVQVar areas = w.Data()["Areas"];
    for (int32_t a = 0; a < areas.GetSize(); ++a)
        if (areas[a]["Datas"][id].Exists()) return true;
    return false;
}

// A new document is shown once, unless the mode says never; a document the
// user closed is made and shown anew.
TEST_F(CCDTest, ANewDocumentIsShownUnlessTheModeSaysNever) {
    int32_t hidden = 0;
    ASSERT_EQ(Acquire(1 << 26, hidden), 0);
    ASSERT_GT(hidden, 0);
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["CCDID"]), hidden);
    EXPECT_FALSE(ShownInAnArea(w, hidden));

    int32_t id = 0;
    ASSERT_EQ(Acquire(0, id), 0);
    EXPECT_EQ(id, hidden) << "the kept document is used again";
    EXPECT_TRUE(ShownInAnArea(w, id));

    w.Root().DataOperation(VQD_CLOSE, id, Ctx(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_FALSE(w.Data()["Datas"][id].Exists());
    int32_t fresh = 0;
    ASSERT_EQ(Acquire(0, fresh), 0);
    EXPECT_GT(fresh, 0);
    EXPECT_TRUE(w.Data()["Datas"][fresh].Exists());
    EXPECT_EQ(static_cast<int32_t>(OwnParams()["CCDID"]), fresh);
    EXPECT_TRUE(ShownInAnArea(w, fresh));
}

// The pixel axes of images of one column or one row, and of reversed zones.
TEST_F(CCDTest, PixelAxesOfOneColumnOrOneRowTakeTheZonesFirstEnd) {
    const struct {
        int32_t width, height;
        int32_t p0, p1, p2, p3;
        std::vector<float> columns, rows;
    } cases[] = {
        {1, 3, 7, 20, 3, 9, {7}, {3, 6, 9}},
        {4, 1, 1, 1024, 5, 9, {1, 342, 683, 1024}, {5}},
        {1, 1, 12, 40, 2, 30, {12}, {2}},
        {3, 2, 9, 1, 4, 2, {9, 5, 1}, {4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SetChip(c.width, c.height);
        P()[0] = c.p0;
        P()[1] = c.p1;
        P()[2] = c.p2;
        P()[3] = c.p3;
        int32_t id = 0;
        ASSERT_EQ(Acquire(0, id), 0);
        const CVQVar axes = w.Data()["Datas"][id]["Matrix"]["Axis"];
        EXPECT_EQ(Floats(axes[0]["Values"]).size(), static_cast<size_t>(c.width * c.height));
        EXPECT_EQ(Floats(axes[1]["Values"]), c.columns);
        EXPECT_EQ(Floats(axes[2]["Values"]), c.rows);
        EXPECT_STREQ(axes[2]["Type"].GetString().c_str(), "Y");
        EXPECT_STREQ(axes[2]["Unit"].GetString().c_str(), "Pix");
        EXPECT_STREQ(axes[1]["Type"].GetString().c_str(), "X");
        EXPECT_EQ(static_cast<int32_t>(axes[1]["Temp"]["Graph"][0]), 1);
        EXPECT_EQ(static_cast<int32_t>(axes[2]["Temp"]["Graph"][0]), 1);
    }
}

// A detector whose image grows after the size query ends the continuous
// acquisition with a clear error; the document keeps the last good image.
TEST_F(CCDTest, AnImageThatChangesItsSizeEndsTheAcquisitionWithAnError) {
    StandIn()["GrowAfter"] = 3;
    int32_t id = 0;
    ASSERT_EQ(Acquire(0x10, id), 0);
    const CVQVar data = w.Data()["Datas"][id];
    EXPECT_EQ(Floats(data["Matrix"]["Axis"][0]["Values"]).size(), 12u);
    EXPECT_EQ(static_cast<int32_t>(StandIn()["Images"]), 3) << "two good passes, then the larger one";
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("changed its size from 4 x 3 to 5 x 3"), std::string::npos)
        << w.Errors().back();
}

// A detector that answers a size no image buffer is made for ends the
// acquisition with a clear error; the sequencer is still told to finish.
TEST_F(CCDTest, AnImageTooLargeForAnyBufferEndsTheAcquisitionWithAnError) {
    SetChip(1 << 15, 1 << 14);
    int32_t id = 0;
    ASSERT_EQ(Acquire(0x10, id), 0);
    EXPECT_FALSE(w.Data()["Datas"][id]["Matrix"]["Axis"][0]["Values"].Exists());
    ASSERT_FALSE(w.Errors().empty());
    EXPECT_NE(w.Errors().back().find("32768 x 16384"), std::string::npos) << w.Errors().back();
    const std::vector<std::string> calls = w.Texts(StandIn()["Calls"]);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetData 6"), 1) << "no image was asked for";
    EXPECT_EQ(calls.back(), "Setup 1");
}

// The phases the operation observer is told for the CCD image.
int32_t NotePhase(void* object, int32_t event, int32_t, void*, void*, void* detail, void* phase,
                  CVQStatus*) {
    if (event == CVQOperationLog::kKind && detail && phase &&
        std::string(static_cast<const char*>(detail)) == "CCD image")
        static_cast<std::vector<std::string>*>(object)->push_back(static_cast<const char*>(phase));
    return 0;
}

// A continuous acquisition goes on into the same document until the stop
// word is raised (here by the detector as its n-th image is read out): that
// image is not written, the sequencer is told to finish, the operation ends
// "Stop", and the progress counts the passes modulo 100. A single
// acquisition ends "OK" after one pass.
TEST_F(CCDTest, AContinuousAcquisitionEndsWhenStopped) {
    std::vector<std::string> phases;
    VQRegisterEventObserver(&w.Root(), NotePhase, &phases, Ctx());
    std::atomic<uint32_t> stop{0};
    CVQStatus* ctx = Ctx();
    std::atomic<uint32_t>* old = ctx->m_pStopWord;
    ctx->m_pStopWord = &stop;
    const struct {
        int32_t images;
        int32_t progress;  // the last pass's (pass mod 100, 100) as a percentage of 99 steps
    } cases[] = {{3, 2}, {101, 0}, {150, 49}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.images);
        stop = 0;
        phases.clear();
        StandIn()["Calls"].Remove(1);
        StandIn()["Delivered"] = 0;
        StandIn()["StopAfter"] = c.images;
        int32_t id = 0;
        CVQParList list("Mode", CVQPar(0x10), "DataID", CVQPar::ByPointer(VQ_INT, &id));
        EXPECT_EQ(w.world->Root().CallModule("VQService", "Acq", &list, ctx, 0), 0);
        EXPECT_EQ(static_cast<int32_t>(StandIn()["Delivered"]), c.images);
        EXPECT_EQ(Documents(), 1) << "every pass wrote the same document";
        EXPECT_EQ(id, static_cast<int32_t>(OwnParams()["CCDID"]));
        EXPECT_EQ(static_cast<int32_t>(w.Data()["Info"]["Progress"]), c.progress);
        const std::vector<std::string> calls = w.Texts(StandIn()["Calls"]);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetData 6"), 2 * c.images);
        EXPECT_EQ(calls.front(), "Setup 0");
        EXPECT_EQ(calls.back(), "Setup 1");
        EXPECT_EQ(phases, (std::vector<std::string>{"Start", "Stop"}));
    }
    ctx->m_pStopWord = old;

    phases.clear();
    StandIn()["StopAfter"] = 0;
    StandIn()["Delivered"] = 0;
    int32_t id = 0;
    ASSERT_EQ(Acquire(0, id), 0);
    EXPECT_EQ(static_cast<int32_t>(StandIn()["Delivered"]), 1);
    EXPECT_EQ(phases, (std::vector<std::string>{"Start", "OK"}));
    VQRegisterEventObserver(&w.Root(), nullptr, nullptr, Ctx());
}

// Part of the zone paint: a 4 x 3 image whose rows 2 and 3 are the spectrum.
TEST_F(CCDTest, TheProfilesSumTheSpectrumRowsAndTheDarkestPixelIsPublished) {
    int32_t id = -1;
    w.Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    CVQVar data = w.Data()["Datas"][id];
    const float image[12] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400};
    const CVQVar axes = data["Matrix"]["Axis"];
    float* block = nullptr;
    ASSERT_EQ(axes[0]["Values"].Call(VQ_FLOAT, &block, 12, VQT_NEW_BLOCK), 12);
    std::copy(image, image + 12, block);
    axes[0]["Values"].Release(block, VQT_NEW_BLOCK);
    for (int32_t axis = 1; axis <= 2; ++axis) {
        const int32_t n = axis == 1 ? 4 : 3;
        ASSERT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        for (int32_t i = 0; i < n; ++i) block[i] = static_cast<float>(i + 1);
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    SetSpectrumZone();
    RecordingDrawer drawer;
    ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
    const auto columns = drawer.Path(0), rows = drawer.Path(1);
    ASSERT_EQ(columns.size(), 4u);
    // Columns 1, 3, 5, 7 (value x 10 in pixels); sums 110 ... 440 in the lowest third.
    EXPECT_EQ(columns[0], std::make_pair(10.0, 470.0));
    EXPECT_EQ(columns[1].first, 30.0);
    EXPECT_EQ(columns[3], std::make_pair(70.0, 310.0));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, 630.0);  // the smallest row sum, 10, at the right edge
    EXPECT_EQ(static_cast<double>(w.Data()["Locals"][Key("VQService")]["Dark"]), 1.0);
    EXPECT_NE(std::find(drawer.labels.begin(), drawer.labels.end(), "Spectrum"), drawer.labels.end());
    // The same image again draws the same profiles from the kept sums.
    RecordingDrawer again;
    ASSERT_EQ(Hook("Paint", 0, &data, &again), 0);
    EXPECT_EQ(again.Path(0), columns);
    // A border dragged with the "CCD" tool stays inside the chip and three rows wide.
    SetChip(8, 16);  // what the detector's size query answers
    RecordingDrawer mouse;
    mouse.hitRow = 3;  // the spectrum's last row lies under the pointer
    mouse.m_nMouseMsg = WM_LBUTTONDOWN;
    Hook("Mouse", Key("CCD"), &data, &mouse);
    mouse.m_nMouseMsg = WM_MOUSEMOVE;
    mouse.m_ptMouse = {0, 900};  // row 90
    Hook("Mouse", Key("CCD"), &data, &mouse);
    EXPECT_EQ(static_cast<int32_t>(Z()[5]), 16);
}

// With spectral columns the zone ends and the column profile's points lie
// at the calibrated positions of their chip columns (1 ... W over the chip,
// whatever range the spectrometer reads out).
TEST_F(CCDTest, SpectralColumnsPlaceTheZonesAndTheColumnProfileAtTheirChipColumns) {
    OwnParams()["CCDOption"] = 1;
    w.Config()["Hardware"]["Devices"][Key("VQAcquisition")]["PixelSize"] = 26.0;
    w.Instrument()["Focal"][0] = 800.0;
    w.SetLinear("Spectro", 0.001, 50.0);
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
    SetSpectrumZone();
    Z()[3] = 7;
    double geometry[14] = {};
    w.Root().ComputeSpectralAxis(nullptr, 0, nullptr, "nm", geometry, 14, nullptr);
    geometry[7] = 1;
    geometry[8] = 8;
    float chip[8] = {};
    w.Root().ComputeSpectralAxis(chip, 8, nullptr, "nm", nullptr, 0, geometry);
    ASSERT_NE(chip[0], chip[6]);
    RecordingDrawer drawer;
    ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
    ASSERT_FALSE(drawer.boxes.empty());
    const auto& zone = drawer.boxes.front();
    EXPECT_EQ(zone.flags & VQDB_KIND_MASK, VQDB_OUTLINE);
    EXPECT_DOUBLE_EQ(zone.x1, chip[0]);
    EXPECT_DOUBLE_EQ(zone.x2, chip[6]);
    const auto columns = drawer.Path(0);
    ASSERT_EQ(columns.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(columns[i].first, VQClampToInt32(chip[2 * i] * 10.0)) << i;
}

// The scanner zone is drawn, and its borders grabbed, only while the
// selected scanner's mode bit 0 is clear; `Temp/MaxRow` limits the row
// profile; equal column sums still draw; an image without its values
// fails after the zone rectangles, with no profiles.
TEST_F(CCDTest, TheScannerZoneFollowsItsModeAndAnImageWithoutValuesFails) {
    const CVQVar cfg = w.Config();
    cfg["Hardware"]["Selectors"]["Scanner"] = 3;
    cfg["Common"]["MotorPos"][3][0] = 1;
    const CVQVar mode = cfg["Hardware"]["Motors"]["Scanner"][1]["Mode"];
    CVQVar data = NewImage({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 4, 3);
    SetSpectrumZone();
    Z()[6] = 5;
    Z()[7] = 6;
    for (const int32_t scannerMode : {0, 1}) {
        SCOPED_TRACE(scannerMode);
        mode = scannerMode;
        RecordingDrawer drawer;
        ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
        const bool scanner =
            std::find(drawer.labels.begin(), drawer.labels.end(), "Scanner") != drawer.labels.end();
        EXPECT_EQ(scanner, scannerMode == 0);
        EXPECT_EQ(drawer.Path(0).size(), 4u) << "equal column sums still draw";
        // The scanner's first row under the pointer: grabbed only when it counts.
        RecordingDrawer mouse;
        mouse.hitRow = 5;
        mouse.m_nMouseMsg = WM_LBUTTONDOWN;
        Hook("Mouse", Key("CCD"), &data, &mouse);
        mouse.m_nMouseMsg = WM_MOUSEMOVE;
        mouse.m_ptMouse = {0, 20};  // row 2
        Z()[6] = 5;
        Hook("Mouse", Key("CCD"), &data, &mouse);
        EXPECT_EQ(static_cast<int32_t>(Z()[6]) != 5, scannerMode == 0);
        Z()[6] = 5;
        Z()[7] = 6;
    }
    data["Temp"]["MaxRow"] = 1;
    RecordingDrawer limited;
    ASSERT_EQ(Hook("Paint", 0, &data, &limited), 0);
    EXPECT_EQ(limited.Path(1).size(), 2u);
    data["Matrix"]["Axis"][0]["Values"].Remove(1);
    RecordingDrawer noValues;
    Hook("Paint", 0, &data, &noValues);
    EXPECT_NE(std::find(noValues.labels.begin(), noValues.labels.end(), "Spectrum"),
              noValues.labels.end());
    EXPECT_TRUE(noValues.Path(0).empty()) << "no profiles of values kept from before";
}

// The profiles read the image as the kind its block holds: 8-bit pixels
// sum as their values; a block of a kind that holds no lines of values
// (32-bit integers) draws the zones and no profiles.
TEST_F(CCDTest, TheProfilesReadTheImageAsTheKindItsBlockHolds) {
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 150, 200, 250}, 4, 3);
    SetSpectrumZone();
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    uint8_t* pixels = nullptr;
    ASSERT_EQ(values.Call(VQ_GRAY, &pixels, 12, VQT_NEW_BLOCK), 12);
    const uint8_t gray[12] = {1, 2, 3, 4, 10, 20, 30, 40, 100, 150, 200, 250};
    std::copy(gray, gray + 12, pixels);
    values.Release(pixels, VQT_NEW_BLOCK);
    RecordingDrawer drawer;
    Hook("Paint", 0, &data, &drawer);
    // Column sums 110, 170, 230, 290 over the spectrum rows 2 and 3: the
    // smallest at the bottom, the largest a third of the plot higher.
    const auto columns = drawer.Path(0);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].second, 470.0);
    EXPECT_EQ(columns[3].second, 310.0);
    EXPECT_EQ(drawer.Path(1).size(), 3u);
    EXPECT_EQ(static_cast<double>(w.Data()["Locals"][Key("VQService")]["Dark"]), 1.0);

    int32_t* numbers = nullptr;
    ASSERT_EQ(values.Call(VQ_INT, &numbers, 12, VQT_NEW_BLOCK), 12);
    std::fill(numbers, numbers + 12, 5);
    values.Release(numbers, VQT_NEW_BLOCK);
    RecordingDrawer integers;
    Hook("Paint", 0, &data, &integers);
    EXPECT_NE(std::find(integers.labels.begin(), integers.labels.end(), "Spectrum"),
              integers.labels.end());
    EXPECT_TRUE(integers.Path(0).empty());
}

// A chip width beyond any detector's row (a wrong entry of the width) is
// not allocated: the idle pass asks the sequencer for no detector line and
// says why, and the zone paint with spectral columns draws nothing, as for
// a chip of no width. A width put right is asked for again.
TEST_F(CCDTest, AChipWidthBeyondAnyDetectorIsNeitherAskedForNorDrawn) {
    const auto lineRequests = [&] {
        const auto calls = w.Texts(StandIn()["Calls"]);
        return std::count(calls.begin(), calls.end(), "GetData 8192");
    };
    SetChip(VQG_MOST_PIXELS + 1, 3);
    Idle();
    EXPECT_EQ(static_cast<int32_t>(Z()[0]), VQG_MOST_PIXELS + 1);
    EXPECT_EQ(lineRequests(), 0);
    const auto errors = w.Errors();
    EXPECT_TRUE(!errors.empty() &&
                errors.back().find("chip width 16777217 is beyond 16777216 pixels") != std::string::npos)
        << (errors.empty() ? "no error" : errors.back());
    SetChip(8, 3);
    w.clock.advance(std::chrono::seconds(2));  // past the zone check's pause
    Idle();
    EXPECT_EQ(lineRequests(), 1);

    OwnParams()["CCDOption"] = 1;
    Z()[0] = VQG_MOST_PIXELS + 1;
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
    Z()[2] = 1;
    Z()[3] = 8;
    RecordingDrawer drawer;
    EXPECT_EQ(Hook("Paint", 0, &data, &drawer), 0);
    EXPECT_TRUE(drawer.boxes.empty());
    EXPECT_TRUE(drawer.labels.empty());
}

// A detector position that is no integer key (no number, or beyond the
// integer range) selects no detector: the idle pass, the zone paint, the
// zone tool and an acquisition go on without it.
TEST_F(CCDTest, ADetectorPositionBeyondTheIntegersSelectsNoDetector) {
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
    for (const double position : {std::nan(""), 1e20, -1e20, HUGE_VAL}) {
        SCOPED_TRACE(position);
        w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0] = position;
        EXPECT_EQ(Idle(), 0);
        RecordingDrawer drawer;
        EXPECT_EQ(Hook("Paint", 0, &data, &drawer), 0);
        drawer.m_nMouseMsg = WM_LBUTTONDOWN;
        EXPECT_EQ(Hook("Mouse", Key("CCD"), &data, &drawer), 0);
        int32_t id = 0;
        EXPECT_EQ(Acquire(0, id), 0);
    }
}

// Values that are no numbers never become pixels: a first column that is
// not a number counts as column 0, and a pixel that is not finite leaves its
// column's and its row's profile point out instead of drawing it somewhere
// past the plot; the other points keep their places.
TEST_F(CCDTest, ZoneAndPixelValuesThatAreNoNumbersDrawNoPointsOffThePlot) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double firstColumn;
        float pixel;  // replaces the image's second value (row 0, column 1)
        std::vector<double> columnXs;
        size_t rowPoints;
    } cases[] = {
        {"first column not a number", nan, 2.0f, {0, 20, 40, 60}, 3},
        {"a pixel not a number", 1, static_cast<float>(nan), {10, 50, 70}, 2},
        {"an infinite pixel", 1, HUGE_VALF, {10, 50, 70}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVQVar data = NewImage({1, c.pixel, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
        SetSpectrumZone();
        Z()[4] = 1;  // every image row is a spectrum row
        Z()[2] = c.firstColumn;
        RecordingDrawer drawer;
        ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
        const auto columns = drawer.Path(0), rows = drawer.Path(1);
        std::vector<double> xs;
        for (const auto& [x, y] : columns) {
            xs.push_back(x);
            EXPECT_TRUE(y >= 0 && y <= 480) << y;
        }
        EXPECT_EQ(xs, c.columnXs);
        EXPECT_EQ(rows.size(), c.rowPoints);
        for (const auto& [x, y] : rows) EXPECT_TRUE(x >= 0 && x <= 640) << x;
    }
}

// Four image rows over chip rows 1 and 2 (two image rows each): the
// spectrum row 2 is covered by image rows 2 and 3, not by none.
TEST_F(CCDTest, AnImageOfMoreRowsThanItsRangeStillFindsTheSpectrumRows) {
    int32_t id = -1;
    w.Root().DataOperation(VQD_NEW_ID, 0, Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
    CVQVar data = w.Data()["Datas"][id];
    const CVQVar axes = data["Matrix"]["Axis"];
    const std::vector<std::vector<float>> values = {{1, 10, 100, 1000}, {0, 0}, {1, 2, 3, 4}};
    for (int32_t axis = 0; axis < 3; ++axis) {
        const std::vector<float>& v = values[static_cast<size_t>(axis == 1 ? 1 : axis)];
        float* block = nullptr;
        const int32_t n = axis == 1 ? 1 : static_cast<int32_t>(v.size());
        ASSERT_EQ(axes[axis]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        for (int32_t i = 0; i < n; ++i) block[i] = v[static_cast<size_t>(i)];
        axes[axis]["Values"].Release(block, VQT_NEW_BLOCK);
    }
    Z()[0] = 1;
    Z()[4] = 2;
    Z()[5] = 2;
    P()[11] = 1;
    P()[12] = 2;
    RecordingDrawer drawer;
    ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
    // One column: its sum 100 + 1000 is both the smallest and the largest.
    const auto rows = drawer.Path(1);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].second, 10.0);
    EXPECT_EQ(rows[2].second, 20.0);
    EXPECT_EQ(static_cast<double>(w.Data()["Locals"][Key("VQService")]["Dark"]), 1.0);
}

// A binned image: each image row stands for a whole number of chip rows
// (11 chip rows in 3 image rows of 3), so image row j starts at chip row
// 1 + 3 j, and only the row starting at 7 lies in the spectrum zone.
TEST_F(CCDTest, BinnedImageRowsStartAtWholeStepsOfTheChipRange) {
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
    SetSpectrumZone();
    Z()[4] = 7;
    Z()[5] = 7;
    P()[11] = 1;
    P()[12] = 11;
    RecordingDrawer drawer;
    ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
    const auto columns = drawer.Path(0), rows = drawer.Path(1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, 10.0);
    EXPECT_EQ(rows[1].second, 40.0);
    EXPECT_EQ(rows[2].second, 70.0);
    // The column sums are the third row's 100 ... 400, lowest to highest.
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].second, 470.0);
    EXPECT_EQ(columns[3].second, 310.0);
}

// A line that cannot be fetched ends the sums early; the rows summed keep
// the chip rows of the whole image's step (8 chip rows in 4 image rows of 2:
// image row 1 starts at chip row 3), not a step spread over the rows read.
TEST_F(CCDTest, ProfilesEndedByAMissingLineKeepTheImagesRowStep) {
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400, 5, 6, 7, 8}, 4, 4);
    SetSpectrumZone();
    P()[11] = 1;
    P()[12] = 8;
    int32_t* table = nullptr;
    const CVQVar lookUp = data["Matrix"]["Axis"][0]["LookUp"];
    ASSERT_EQ(lookUp.Call(VQ_INT, &table, 4, VQT_NEW_BLOCK), 4);
    table[0] = 1;
    table[1] = 2;
    table[2] = 99;  // a stored row the image does not hold
    table[3] = 4;
    lookUp.Release(table, VQT_NEW_BLOCK);
    RecordingDrawer drawer;
    ASSERT_EQ(Hook("Paint", 0, &data, &drawer), 0);
    const auto rows = drawer.Path(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, 10.0);
    EXPECT_EQ(rows[1].second, 30.0);
}

// The sums kept from one paint are made again when lines are hidden.
TEST_F(CCDTest, HidingImageRowsRenewsTheKeptProfiles) {
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
    SetSpectrumZone();
    RecordingDrawer before;
    ASSERT_EQ(Hook("Paint", 0, &data, &before), 0);
    ASSERT_EQ(before.Path(1).size(), 3u);
    uint8_t* bits = nullptr;
    const CVQVar mask = data["Matrix"]["Axis"][0]["Mask"];
    ASSERT_EQ(mask.Call(VQ_BYTES, &bits, 1, VQT_NEW_BLOCK), 1);
    bits[0] = 0x6;  // the first row hidden
    mask.Release(bits, VQT_NEW_BLOCK);
    RecordingDrawer after;
    ASSERT_EQ(Hook("Paint", 0, &data, &after), 0);
    EXPECT_NE(after.Path(1), before.Path(1));
    EXPECT_EQ(static_cast<double>(w.Data()["Locals"][Key("VQService")]["Dark"]), 10.0);
}

// The column axis sets how the values fall into lines: a new axis of six
// columns over the same twelve values makes two lines of six, and the
// profiles kept from the four-column reading are not drawn again.
TEST_F(CCDTest, ANewColumnAxisRenewsTheKeptProfiles) {
    CVQVar data = NewImage({1, 2, 3, 4, 10, 20, 30, 40, 100, 200, 300, 400}, 4, 3);
    SetSpectrumZone();
    RecordingDrawer before;
    ASSERT_EQ(Hook("Paint", 0, &data, &before), 0);
    ASSERT_EQ(before.Path(0).size(), 4u);
    const CVQVar columns = data["Matrix"]["Axis"][1]["Values"];
    float* block = nullptr;
    ASSERT_EQ(columns.Call(VQ_FLOAT, &block, 6, VQT_NEW_BLOCK), 6);
    for (int32_t i = 0; i < 6; ++i) block[i] = static_cast<float>(i + 1);
    columns.Release(block, VQT_NEW_BLOCK);
    RecordingDrawer after;
    ASSERT_EQ(Hook("Paint", 0, &data, &after), 0);
    EXPECT_EQ(after.Path(0).size(), 6u);
    EXPECT_EQ(after.Path(1).size(), 2u);
}

// "Use current minimum" stores the dark value in the selected detector's
// device; a detector position that is no number, lies beyond the integers
// or is below the first key (0: no detector; a small number would name a
// device by its place) names no device, so the value goes into none (not
// into the first device nor into a new one).
TEST_F(CCDTest, TheDarkValueGoesOnlyIntoTheSelectedDetector) {
    w.Data()["Info"]["Modules"] = 2;
    const RecordingWidger panel = Build("Service");
    const RecordingWidger::Widget* use = panel.Find(VQW_KIND_MENU_ENTRY, "Use current minimum");
    ASSERT_NE(use, nullptr);
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Detector"]["VQSim"]["Values"][0];
    const double own = position;
    const auto darks = [&] {
        std::vector<double> out;
        for (int32_t i = 0; i < devices.GetSize(); ++i) out.push_back(devices[i]["Dark"][0].Get(0.0));
        return out;
    };
    devices[Key("VQSpareOne")]["Dark"][0] = 1.5;
    devices[Key("VQSpareTwo")]["Dark"][0] = 2.5;
    ASSERT_GE(devices.GetSize(), 3);
    for (const double at : {std::nan(""), 1e20, -1e20, HUGE_VAL, 0.0, 2.0, 4095.9, own}) {
        SCOPED_TRACE(at);
        position = at;
        const std::vector<double> before = darks();
        w.Data()["Locals"][Key("VQService")]["Dark"] = 7.5;
        EXPECT_EQ(Run(use), 0);
        if (at == own) {
            EXPECT_EQ(static_cast<double>(devices[Key("VQAcquisition")]["Dark"][0]), 7.5);
        } else {
            EXPECT_EQ(darks(), before) << "no device's dark value changes";
            EXPECT_FALSE(devices[INT32_MAX].Exists());
            EXPECT_FALSE(devices[INT32_MIN].Exists());
        }
    }
}

// The panel's frames declare their fold button 0x80004 and, where the skin
// puts expanders on the left, a second one with 0x80005; the "Run" picture
// of the image frame is there only under the other skins.
// The panel's frames and start controls by the chip, the read-out rows and
// the switches that show the zone frames.
class CCDPanelTest : public CCDTest {
protected:
    CCDPanelTest() {
        Idle();  // the detector answers its sizes
        Z()[1] = 100;
        P()[11] = 0;
        P()[12] = 9;
    }
    CVQVar Device() { return w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Detector"))]; }
    CVQVar ScannerMode() {
        const CVQVar cfg = w.Config();
        cfg["Hardware"]["Selectors"]["Scanner"] = 3;
        cfg["Common"]["MotorPos"][3][0] = 1;
        return cfg["Hardware"]["Motors"]["Scanner"][1]["Mode"];
    }
    // The frames shown, each with whether it is disabled.
    static std::map<std::string, bool> Frames(const RecordingWidger& panel) {
        std::map<std::string, bool> frames;
        for (const auto* frame : panel.Of(VQW_KIND_FRAME))
            frames[frame->text] = (frame->flags & VQWF_DISABLED) != 0;
        return frames;
    }
    static bool StartsDisabled(const RecordingWidger& panel) {
        const auto* button = panel.Find(VQW_KIND_BUTTON, "Start");
        const auto* picture = panel.WithImage("Run", VQW_KIND_IMAGE);
        EXPECT_NE(button, nullptr);
        EXPECT_NE(picture, nullptr);
        const bool off = button && (button->flags & VQWF_DISABLED);
        EXPECT_EQ(off, picture && (picture->flags & VQWF_DISABLED) != 0) << "both start controls agree";
        return off;
    }
};

TEST_F(CCDPanelTest, ZoneFramesShowBySwitchAndAOneRowChipDisablesTheRowFrames) {
    const std::map<std::string, bool> only{{"CCD Image", false}, {"RTD Options", false}};
    EXPECT_EQ(Frames(Build("Service")), only) << "neither switch";

    w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))]["CommonMode"] = 0x100;
    const std::map<std::string, bool> zones{{"CCD Image", false},   {"Sizes & Offset", false},
                                            {"SpectrumX", false},   {"SpectrumY", false},
                                            {"RTD Options", false}};
    EXPECT_EQ(Frames(Build("Service")), zones) << "instrument's common mode; no scanner record";

    w.Config()["Hardware"]["Devices"][static_cast<int32_t>(w.Position("Instrument"))]["CommonMode"] = 0;
    w.Data()["Info"]["Modules"] = 2;
    const CVQVar mode = ScannerMode();
    mode = 0;
    std::map<std::string, bool> scanner = zones;
    scanner["ScannerY"] = false;
    EXPECT_EQ(Frames(Build("Service")), scanner) << "service mode, a scanner that is fitted";
    mode = 1;
    EXPECT_EQ(Frames(Build("Service")), zones) << "a scanner switched off";

    mode = 0;
    Z()[1] = 1;
    const std::map<std::string, bool> oneRow{{"CCD Image", true},  {"Sizes & Offset", false},
                                             {"SpectrumX", false}, {"SpectrumY", true},
                                             {"ScannerY", true},   {"RTD Options", true}};
    EXPECT_EQ(Frames(Build("Service")), oneRow);
}

// An instrument position below the first key (0 from a motor with no
// module, a small number) names no device: the zone frames never follow the
// common mode of the device that stands at that place in the list.
TEST_F(CCDPanelTest, AnInstrumentPositionBelowTheFirstKeyShowsNoZoneFrames) {
    const CVQVar devices = w.Config()["Hardware"]["Devices"];
    devices[Key("VQSpareOne")]["S/N"] = "spare";
    devices[Key("VQSpareTwo")]["S/N"] = "spare";
    ASSERT_GE(devices.GetSize(), 3);
    for (int32_t i = 0; i < devices.GetSize(); ++i) devices[i]["CommonMode"] = 0x100;
    ASSERT_GT(Frames(Build("Service")).size(), 2u) << "the instrument's own bit shows them";
    const std::map<std::string, bool> only{{"CCD Image", false}, {"RTD Options", false}};
    const CVQVar position = w.Config()["Hardware"]["Motors"]["Instrument"]["VQSim"]["Values"][0];
    for (const double at : {0.0, 2.0, 4095.5}) {
        position = at;
        EXPECT_EQ(Frames(Build("Service")), only) << at;
    }
}

TEST_F(CCDPanelTest, TheStartControlsNeedTwoReadOutRows) {
    struct Case {
        int32_t from, to, binY, binSwitch;
        bool disabled;
    };
    const Case cases[] = {
        {0, 0, 1, 1, true},
        {0, 1, 1, 1, false},
        {0, 3, 2, 1, false},
        {0, 2, 2, 1, true},
        {0, 2, 2, 0, false},   // the binning counts only when the detector bins
        {0, 1, 0, 1, false},   // a binning of 0 counts as none
        {0, 1, -3, 1, false},
        {5, 2, 1, 1, true},
        {-2, INT32_MAX, 1, 1, false},  // a range beyond the integers is many rows
        {INT32_MIN, INT32_MAX, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " bin " << c.binY << " switch " << c.binSwitch);
        P()[11] = c.from;
        P()[12] = c.to;
        P()[10] = c.binY;
        Z()[10] = c.binSwitch;
        EXPECT_EQ(StartsDisabled(Build("Service")), c.disabled);
    }
}

TEST_F(CCDPanelTest, TheAreaAndTheExposureAreSetUpOnceAndTheZonesStampRenewed) {
    const CVQVar area = w.Data()["Areas"]["CCD"];
    ASSERT_FALSE(OwnParams()["Expo"].Exists());
    RecordingWidger panel = Build("Service");
    const auto* view = panel.Find(VQW_KIND_AREA, "CCD");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->flags, 3u);
    EXPECT_STREQ(area["Type"].GetString().c_str(), "CCD");
    EXPECT_EQ(static_cast<int32_t>(area["Style"]), 0x1000101 | 0x800000);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), Key("CCD"));
    EXPECT_EQ(static_cast<int32_t>(area["ZonesDirty"]), Z().GetStamp());
    EXPECT_EQ(static_cast<double>(OwnParams()["Expo"]), 1.0);

    area["Style"] = 0x4;
    area["ActTool"] = 7;
    OwnParams()["Expo"] = 2.5;
    Z()[2] = 1;  // the zone record changes
    panel = Build("Service");
    EXPECT_EQ(static_cast<int32_t>(area["Style"]), 0x4 | 0x1000000 | 0x800000);
    EXPECT_EQ(static_cast<int32_t>(area["ActTool"]), 7);
    EXPECT_EQ(static_cast<int32_t>(area["ZonesDirty"]), Z().GetStamp());
    EXPECT_EQ(static_cast<double>(OwnParams()["Expo"]), 2.5);
}

// The read-out options name their rows "From Y" and "To Y"; each label is
// followed by the edit of its read-out record entry.
TEST_F(CCDPanelTest, TheReadOutOptionsNameTheirRowsAndBindEachEdit) {
    const struct {
        const char* label;
        int32_t index;
        uint32_t flags;
    } cases[] = {{"From Y", 11, 0x8002001}, {"To Y", 12, 0x8002000}, {"Bin X", 9, 0x8100001}, {"Bin Y", 10, 0x8100001}};
    for (const auto& c : cases) P()[c.index] = 100 + c.index;
    const RecordingWidger panel = Build("Service");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto at = std::find_if(panel.widgets.begin(), panel.widgets.end(), [&](const auto& x) {
            return x.kind == VQW_KIND_LABEL && x.text == c.label;
        });
        ASSERT_NE(at, panel.widgets.end());
        const auto edit = std::find_if(at + 1, panel.widgets.end(),
                                       [](const auto& x) { return x.kind == VQW_KIND_EDIT; });
        ASSERT_NE(edit, panel.widgets.end());
        ASSERT_TRUE(edit->hasNode);
        EXPECT_EQ(static_cast<int32_t>(edit->node), 100 + c.index);
        EXPECT_EQ(edit->flags, c.flags);
        EXPECT_EQ(edit->a, 4);
    }
}

// The read-out options end with the exposure, the spectral-unit check box
// (its own line, bit 1 of the option word) and the start button; both start
// controls run the image acquisition; the chip size is shown read-only.
TEST_F(CCDPanelTest, TheReadOutOptionsEndWithTheUnitCheckAndTheStartButton) {
    w.Data()["Info"]["Modules"] = 2;
    const RecordingWidger panel = Build("Service");
    EXPECT_TRUE(panel.Balanced());
    const auto& all = panel.widgets;
    const auto at = [&](int32_t kind, const std::string& text) {
        return std::find_if(all.begin(), all.end(), [&](const auto& x) { return x.kind == kind && x.text == text; });
    };
    const auto time = at(VQW_KIND_LABEL, "Acq. time (s)");
    ASSERT_LT(time + 5, all.end());
    const auto expo = time + 1;
    EXPECT_EQ(expo->kind, VQW_KIND_EDIT);
    ASSERT_TRUE(expo->hasNode);
    EXPECT_EQ(expo->node.GetID(), OwnParams()["Expo"].GetID());
    EXPECT_EQ(expo->flags, 0x8000000u);
    EXPECT_EQ(expo->a, 5);

    const auto unit = expo + 1;
    EXPECT_EQ(unit->kind, VQW_KIND_LABEL);
    EXPECT_EQ(unit->text, "X spectral unit");
    const auto index = static_cast<size_t>(unit - all.begin());
    EXPECT_TRUE(std::any_of(panel.properties.begin(), panel.properties.end(), [&](const auto& p) {
        return p.code == VQWP_NEXT_OPTION_WORDS && p.a == 64 && p.after == index;
    })) << "the line's words are given right before its label";
    const auto check = unit + 1;
    EXPECT_EQ(check->kind, VQW_KIND_CHECK);
    EXPECT_EQ(check->text, "");
    ASSERT_TRUE(check->hasNode);
    EXPECT_EQ(check->node.GetID(), OwnParams()["CCDOption"].GetID());
    EXPECT_EQ(check->a, 1) << "the mask of the spectral-unit bit";
    EXPECT_FALSE(check->bound && check->method) << "object only";
    EXPECT_EQ((check + 1)->kind, VQW_KIND_LABEL);
    EXPECT_EQ((check + 1)->text, "");

    const auto start = check + 2;
    EXPECT_EQ(start->kind, VQW_KIND_BUTTON);
    EXPECT_EQ(start->text, "Start");
    EXPECT_EQ(start->flags, 0x10u);
    const auto* picture = panel.WithImage("Run", VQW_KIND_IMAGE);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->flags, 0x15u);
    EXPECT_EQ(picture->tip, "Start CCD image acquisition");
    for (const auto* control : {&*start, picture}) {
        EXPECT_TRUE(control->bound);
        EXPECT_NE(control->method, nullptr);
        EXPECT_EQ(control->method, picture->method) << "both start the same command";
        EXPECT_EQ(control->key, static_cast<int32_t>(GetHash("&CVQManager::CCD,GetParam_(0),GetParam_()") +
                                                    static_cast<uint32_t>(Key("VQService"))));
        EXPECT_EQ(control->p1, 0);
        EXPECT_EQ(control->p2, 0);
    }
    for (const char* size : {"Width", "Height"}) {
        const auto edit = at(VQW_KIND_LABEL, size) + 1;
        ASSERT_LT(edit, all.end());
        EXPECT_EQ(edit->kind, VQW_KIND_EDIT) << size;
        EXPECT_EQ(edit->options, 2048u) << size << " is shown read-only";
    }
    // Only the first caption of a frame aligns the column of its captions.
    EXPECT_EQ(at(VQW_KIND_LABEL, "Width")->flags, 0x200000u);
    EXPECT_EQ(at(VQW_KIND_LABEL, "Height")->flags, 0u);
}

// The zone frames bind each edit to its entry: the chip size, the dark and
// extra offsets of the dark index in use, the current minimum, and the
// first and last column or row of each zone.
TEST_F(CCDPanelTest, TheZoneFramesBindTheirEditsToTheZoneRecordAndTheDarkIndexInUse) {
    w.Data()["Info"]["Modules"] = 2;
    ScannerMode() = 0;
    for (int32_t i = 0; i < 8; ++i) Z()[i] = 100 + i;
    w.Par()["Params"][Key("VQAcquisition")]["DarkIndex"] = 2;
    Device()["Dark"][2] = 1.5;
    Device()["ExtraDark"][2] = 2.5;
    w.Data()["Locals"][Key("VQService")]["Dark"] = 3.5;
    const RecordingWidger panel = Build("Service");
    const auto& all = panel.widgets;
    const auto after = [&](auto from, int32_t kind, const std::string& text) {
        return std::find_if(from, all.end(), [&](const auto& x) { return x.kind == kind && x.text == text; });
    };
    const auto nextEdit = [&](auto from) {
        return std::find_if(from + 1, all.end(), [](const auto& x) { return x.kind == VQW_KIND_EDIT; });
    };
    const struct {
        int32_t kind;
        const char* text;
        double value;
        uint32_t flags;
        int32_t valueKind;
    } sizes[] = {{VQW_KIND_LABEL, "Width", 100, 0x8000000, 0},
                 {VQW_KIND_LABEL, "Height", 101, 0x8000000, 0},
                 {VQW_KIND_LINK, "Dark offset", 1.5, 0x8000000, 5},
                 {VQW_KIND_LABEL, "Curr Min", 3.5, 0x8000000, 0},
                 {VQW_KIND_LABEL, "Extra offset", 2.5, 0x8000000, 5}};
    const auto frame = after(all.begin(), VQW_KIND_FRAME, "Sizes & Offset");
    ASSERT_NE(frame, all.end());
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.text);
        const auto at = after(frame, c.kind, c.text);
        ASSERT_NE(at, all.end());
        const auto edit = nextEdit(at);
        ASSERT_NE(edit, all.end());
        ASSERT_TRUE(edit->hasNode);
        EXPECT_EQ(static_cast<double>(edit->node), c.value);
        EXPECT_EQ(edit->flags, c.flags);
        EXPECT_EQ(edit->a, c.valueKind);
    }
    const struct {
        const char* frame;
        int32_t from;
    } zones[] = {{"SpectrumX", 2}, {"SpectrumY", 4}, {"ScannerY", 6}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.frame);
        const auto at = after(all.begin(), VQW_KIND_FRAME, z.frame);
        ASSERT_NE(at, all.end());
        const auto from = nextEdit(after(at, VQW_KIND_LABEL, "From"));
        ASSERT_NE(from, all.end());
        const auto to = nextEdit(from);
        ASSERT_NE(to, all.end());
        EXPECT_EQ(static_cast<int32_t>(from->node), 100 + z.from);
        EXPECT_EQ(static_cast<int32_t>(to->node), 101 + z.from);
        EXPECT_EQ(from->flags, 0x8002000u);
        EXPECT_EQ(to->a, 4);
    }
}

// Until the detector has answered its sizes the whole panel grid is disabled.
TEST_F(CCDTest, ThePanelGridWaitsForTheDetectorsSizes) {
    const auto topGrid = [](const RecordingWidger& panel) {
        const auto grids = panel.Of(VQW_KIND_GRID);
        return grids.empty() ? ~0u : grids.front()->flags;
    };
    EXPECT_EQ(topGrid(Build("Service")), 3u | VQWF_DISABLED);
    Idle();
    EXPECT_EQ(topGrid(Build("Service")), 3u);
}

TEST_F(CCDTest, ThePanelsFramesAddASecondFoldButtonUnderALeftExpanderSkin) {
    using kestrola::acquisition_testing::SecondTogglesFollowingTheSkin;
    w.Data()["Info"]["Modules"] = 2;
    EXPECT_EQ(SecondTogglesFollowingTheSkin(FoldWords("Service", 0),
                                            FoldWords("Service", VQ_SKIN_LEFT_EXPANDERS)),
              5)
        << "CCD Image, Sizes & Offset, SpectrumX, SpectrumY, RTD Options";
    for (const int32_t skinMode : {0, VQ_SKIN_NO_HEADER_PICTURE, VQ_SKIN_LEFT_EXPANDERS}) {
        SCOPED_TRACE(skinMode);
        const CVQVar custom = w.Config()["Setup"]["Custom"];
        custom["Skin"] = 1;
        custom["SkinMode"][1] = skinMode;
        const RecordingWidger panel = Build("Service");
        ASSERT_NE(panel.Find(VQW_KIND_AREA, "CCD"), nullptr);
        const bool run = std::any_of(panel.widgets.begin(), panel.widgets.end(), [](const auto& x) {
            return x.kind == VQW_KIND_IMAGE && x.image == "Run";
        });
        EXPECT_EQ(run, skinMode != VQ_SKIN_LEFT_EXPANDERS);
    }
}

}  // namespace
}  // namespace service_testing
