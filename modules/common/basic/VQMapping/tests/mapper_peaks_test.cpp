// Peak-fit maps from the fitted parameter arrays, and the probe's peak tables.

#include <cstring>
#include <set>

#include "app/assembly/testing/recording_widger.h"
#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tests/mapping_fixture.h"

namespace {

constexpr const char* kGauss = "a*exp(-((x-p)/w)^2)";

class MapperPeaks : public MappingFixture {
protected:
    MapperPeaks() { mapper.Attach(&root, static_cast<int32_t>(GetHash("VQMapping"))); }
    // An image of 12 points with two fitted peaks: a = 100 q + 50 c, p = 1000 + 10 c + q, w = 5.
    int32_t FittedImage() {
        const int32_t image = NewImage(4, 3, 8, [](int r, int i) { return float(r + i); });
        const CVQVar data = Data()["Datas"][image];
        CVQVar table = data["Peaks"]["Table"];
        for (int c = 0; c < 2; ++c) {
            table[c]["Formula"] = kGauss;
            for (const char* name : {"a", "p", "w"}) table[c]["Mode"][name] = 2;
        }
        int32_t width = 0;
        root.ExchangeParameters(&table, nullptr, 0, &width, 0, 0, 0, nullptr, nullptr);
        P = width;
        std::vector<float> values(static_cast<size_t>(12 * P), 0.0f);
        for (int q = 0; q < 12; ++q)
            for (int c = 0; c < 2; ++c) {
                values[q * P + Offset(table, c, "a")] = float(100 * q + 50 * c);
                values[q * P + Offset(table, c, "p")] = float(1000 + 10 * c + q);
                values[q * P + Offset(table, c, "w")] = 5.0f;
            }
        BlockAccess block(data["PeaksArray"], VQT_NEW_BLOCK, VQ_FLOAT, 12 * P);
        std::copy(values.begin(), values.end(), block.floats());
        return image;
    }
    int32_t Offset(CVQVar table, int32_t peak, const char* name) {
        int32_t index = -1;
        root.ExchangeParameters(&table, nullptr, 0, nullptr, 0, peak, 0, name, &index);
        return index;
    }
    // Band maps by title.
    std::map<std::string, std::vector<float>> Bands(int32_t image) {
        std::map<std::string, std::vector<float>> out;
        const CVQVar list = Data()["Children"][image]["Band"];
        for (int k = 0; k < list.GetSize(); ++k) {
            const CVQVar band = Data()["Datas"][list[k].Get(0)];
            out[kestrola::os::utf16ToUtf8(band["Title"].GetWString().c_str())] =
                Floats(band["Matrix"]["Axis"][0]["Values"]);
        }
        return out;
    }
    CVQMapper mapper;
    int32_t P = 0;
};

TEST_F(MapperPeaks, EveryMarkedParameterGetsItsMap) {
    const int32_t image = FittedImage();
    const CVQVar data = Data()["Datas"][image];
    ASSERT_EQ(mapper.UpdatePeakMaps(data, true, gui, 0), 0);
    auto bands = Bands(image);
    ASSERT_EQ(bands.size(), 6u);
    for (const char* title : {"a[1]", "p[1]", "w[1]", "a[2]", "p[2]", "w[2]"})
        ASSERT_EQ(bands.count(title), 1u) << title;
    for (int q = 0; q < 12; ++q) {
        EXPECT_EQ(bands["a[2]"][q], 100.0f * q + 50.0f);
        EXPECT_EQ(bands["p[1]"][q], 1000.0f + q);
    }
    const CVQVar first = Data()["Datas"][Data()["Children"][image]["Band"][0].Get(0)];
    EXPECT_EQ(std::string(first["Type"].GetString().c_str()), "Band");
    // The amplitude threshold zeroes a peak's maps where its own amplitude is low.
    data["Peaks"]["FitMode"] = 0x800;
    data["Peaks"][0xDFD9DE47u] = 100.0;
    mapper.UpdatePeakMaps(data, false, gui, 0);
    bands = Bands(image);
    EXPECT_EQ(bands["p[1]"][0], 0.0f);  // a = 0
    EXPECT_EQ(bands["p[1]"][1], 1001.0f);
    EXPECT_EQ(bands["p[2]"][0], 0.0f);  // a = 50
    EXPECT_EQ(bands["w[2]"][1], 5.0f);
    // Positions relative to the next peak.
    data["Peaks"]["FitMode"] = 0;
    data["Peaks"]["Table"][0]["Temp"]["Relative"] = 1;
    mapper.UpdatePeakMaps(data, false, gui, 0);
    bands = Bands(image);
    for (int q = 0; q < 12; ++q) EXPECT_EQ(bands["p[1]"][q], -10.0f);
    // Nothing marked: the maps go.
    for (int c = 0; c < 2; ++c)
        for (const char* name : {"a", "p", "w"}) data["Peaks"]["Table"][c]["Mode"][name] = 0;
    const int32_t old = Data()["Children"][image]["Band"][0];
    mapper.UpdatePeakMaps(data, false, gui, 0);
    EXPECT_EQ(Data()["Children"][image]["Band"].GetSize(), 0);
    EXPECT_FALSE(Data()["Datas"][old].Exists());
}

// Band maps carry the companions of "PeaksDArray" while it exists (0 where
// the amplitude threshold blanks the point) and are labelled by parameter.
TEST_F(MapperPeaks, BandMapsTakeTheCompanionsAndTheirAxisByParameter) {
    const int32_t image = FittedImage();
    const CVQVar data = Data()["Datas"][image];
    data["Matrix"]["Axis"][1]["Type"] = "Spectr";
    data["Matrix"]["Axis"][1]["Unit"] = "1/cm";
    data["Matrix"]["Axis"][0]["Type"] = "Intens";
    data["Matrix"]["Axis"][0]["Unit"] = "Cnt";
    {
        BlockAccess precise(data["PeaksDArray"], VQT_NEW_BLOCK, VQ_DOUBLE, 12 * P);
        auto* d = static_cast<double*>(precise.data());
        for (int32_t i = 0; i < 12 * P; ++i) d[i] = 0.25 + i;
    }
    data["Peaks"]["FitMode"] = 0x800;
    data["Peaks"][0xDFD9DE47u] = 100.0;
    ASSERT_EQ(mapper.UpdatePeakMaps(data, true, gui, 0), 0);
    const CVQVar list = Data()["Children"][image]["Band"];
    ASSERT_EQ(list.GetSize(), 6);
    auto titled = [&](const std::string& title) {
        for (int32_t k = 0; k < list.GetSize(); ++k) {
            const CVQVar band = Data()["Datas"][list[k].Get(0)];
            if (kestrola::os::utf16ToUtf8(band["Title"].GetWString().c_str()) == title) return band;
        }
        return CVQVar();
    };
    const struct {
        int32_t peak;
        const char* name;
        const char* type;
        const char* unit;
        const char* label;
    } cases[] = {{0, "a", "Intens", "Cnt", "Peak amplitude"},
                 {0, "p", "Spectr", "1/cm", "Peak position"},
                 {1, "w", "Spectr", "1/cm", "Peak width"}};
    for (const auto& c : cases) {
        const CVQVar band = titled(std::string(c.name) + "[" + std::to_string(c.peak + 1) + "]");
        ASSERT_TRUE(band.Exists()) << c.name;
        const CVQVar axis0 = band["Matrix"]["Axis"][0];
        EXPECT_STREQ(axis0["Type"].GetString().c_str(), c.type) << c.name;
        EXPECT_STREQ(axis0["Unit"].GetString().c_str(), c.unit) << c.name;
        EXPECT_STREQ(axis0["Label"].GetString().c_str(), c.label) << c.name;
        BlockAccess doubles(band["DoubleData"], VQT_GET_BLOCK);
        ASSERT_EQ(doubles.count(), 12) << c.name;
        const auto* d = static_cast<const double*>(doubles.data());
        const int32_t g = Offset(data["Peaks"]["Table"], c.peak, c.name);
        // Peak 1 has a = 100 q: only point 0 lies below the threshold; peak 2
        // (a = 100 q + 50) too.
        EXPECT_EQ(d[0], 0.0) << c.name;
        for (int32_t q = 1; q < 12; ++q) EXPECT_EQ(d[q], 0.25 + q * P + g) << c.name << " " << q;
    }
    // Without the companions the maps carry none.
    data["PeaksDArray"].Remove(1);
    data["Peaks"]["FitMode"] = 0;
    mapper.UpdatePeakMaps(data, false, gui, 0);
    for (int32_t k = 0; k < list.GetSize(); ++k)
        EXPECT_FALSE(Data()["Datas"][list[k].Get(0)]["DoubleData"].Exists()) << k;
}

TEST_F(MapperPeaks, TheProbeTakesThePointsParametersAndGivesThemBack) {
    const int32_t image = FittedImage();
    const CVQVar data = Data()["Datas"][image];
    const int32_t probe = NewImage(1, 1, 8, [](int, int i) { return float(i); }, false);
    const CVQVar p = Data()["Datas"][probe];
    ASSERT_EQ(mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, 5, false), 0);
    EXPECT_EQ(p["Peaks"]["Table"][1]["a"].Get(0.0), 550.0);
    EXPECT_EQ(p["Peaks"]["Table"][0]["p"].Get(0.0), 1005.0);
    // An unfitted point draws no curve.
    {
        BlockAccess block(data["PeaksArray"], VQT_EDIT_BLOCK);
        std::fill(block.floats() + 7 * P, block.floats() + 8 * P, 0.0f);
    }
    data["Peaks"]["Table"][1]["a"] = 3.0;  // the values of the last fit shown
    mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, 7, false);
    EXPECT_EQ(p["Peaks"]["Table"][1]["a"].Get(-1.0), 0.0);
    // Corrected: the probe's edited parameters go back to the point, the companions go.
    mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, 5, false);
    p["Peaks"]["Table"][0]["p"] = 1234.0;
    data["PeaksDArray"] = 1;
    ASSERT_EQ(mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, 5, true), 0);
    EXPECT_FALSE(data["PeaksDArray"].Exists());
    const std::vector<float> values = Floats(data["PeaksArray"]);
    ASSERT_EQ(values.size(), size_t(12 * P));
    EXPECT_EQ(values[5 * P + Offset(data["Peaks"]["Table"], 0, "p")], 1234.0f);
    // A point past the image writes no values, either way.
    EXPECT_EQ(mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, 40, false), 0);
    EXPECT_EQ(p["Peaks"]["Table"][0]["p"].Get(-1.0), -1.0);
    EXPECT_EQ(mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, 40, true), 0);
    EXPECT_EQ(Floats(data["PeaksArray"]), values);
}

// A parameter array that cannot be read as the fit's floats (a damaged file:
// doubles, or fewer values than spectra) fails the pass and leaves the band
// maps made before; a removed array takes them away.
TEST_F(MapperPeaks, AnUnreadableParameterArrayKeepsTheBandMaps) {
    const int32_t image = FittedImage();
    const CVQVar data = Data()["Datas"][image];
    ASSERT_EQ(mapper.UpdatePeakMaps(data, true, gui, 0), 0);
    const std::vector<float> before = Bands(image)["a[2]"];
    ASSERT_EQ(before.size(), 12u);
    for (const int32_t kind : {VQ_DOUBLE, VQ_FLOAT}) {
        SCOPED_TRACE(kind);
        const int32_t count = kind == VQ_DOUBLE ? 12 * P : 5;
        { BlockAccess damaged(data["PeaksArray"], VQT_NEW_BLOCK, kind, count); }
        EXPECT_EQ(mapper.UpdatePeakMaps(data, false, gui, 0), E_FAIL);
        EXPECT_EQ(Data()["Children"][image]["Band"].GetSize(), 6);
        EXPECT_EQ(Bands(image)["a[2]"], before);
    }
    data["PeaksArray"].Remove(1);
    EXPECT_EQ(mapper.UpdatePeakMaps(data, false, gui, 0), 0);
    EXPECT_EQ(Data()["Children"][image]["Band"].GetSize(), 0);
}

// A probe saved with an index below the first point (only -1 means "no
// point") exchanges nothing: no read or write lands before the array.
TEST_F(MapperPeaks, AProbeIndexBelowTheFirstPointExchangesNothing) {
    const int32_t image = FittedImage();
    const CVQVar data = Data()["Datas"][image];
    const int32_t probe = NewImage(1, 1, 8, [](int, int i) { return float(i); }, false);
    const CVQVar p = Data()["Datas"][probe];
    const std::vector<float> values = Floats(data["PeaksArray"]);
    for (const int32_t index : {-2, -5}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, index, false), 0);
        for (int32_t c = 0; c < 2; ++c)
            for (const char* name : {"a", "p", "w"})
                EXPECT_FALSE(p["Peaks"]["Table"][c][name].Exists()) << c << name;
        p["Peaks"]["Table"][0]["p"] = 1234.0;
        EXPECT_EQ(mapper.Peaks().CopyPointTable("Peaks", "PeaksArray", data, p, index, true), 0);
        EXPECT_EQ(Floats(data["PeaksArray"]), values);
        p["Stamp"].Remove(1);
    }
}

// A band map taken over by a parameter without a label of its own shows none.
TEST_F(MapperPeaks, ABandMapOfAnotherParameterDropsTheOldLabel) {
    const int32_t image = FittedImage();
    const CVQVar data = Data()["Datas"][image];
    const CVQVar table = data["Peaks"]["Table"];
    for (int c = 0; c < 2; ++c)
        for (const char* name : {"a", "p", "w"}) table[c]["Mode"][name] = 0;
    table[0]["Mode"]["a"] = 2;
    ASSERT_EQ(mapper.UpdatePeakMaps(data, true, gui, 0), 0);
    const CVQVar band = Data()["Datas"][Data()["Children"][image]["Band"][0].Get(0)];
    ASSERT_STREQ(band["Matrix"]["Axis"][0]["Label"].GetString().c_str(), "Peak amplitude");
    table[0]["Formula"] = "h*exp(-((x-p)/w)^2)";
    table[0]["Mode"]["a"] = 0;
    table[0]["Mode"]["h"] = 2;
    ASSERT_EQ(mapper.UpdatePeakMaps(data, false, gui, 0), 0);
    ASSERT_EQ(Data()["Children"][image]["Band"].GetSize(), 1);
    ASSERT_EQ(Data()["Children"][image]["Band"][0].Get(0), band.GetID());
    EXPECT_STREQ(band["Matrix"]["Axis"][0]["Type"].GetString().c_str(), "h");
    EXPECT_FALSE(band["Matrix"]["Axis"][0]["Label"].Exists());
}

// The peak maps are computed on the background pass while the interface is
// built on a thread of its own: declaring the peak fit panel lists the names
// for its boxes without touching the name buffer the map pass reads from.
TEST_F(MapperPeaks, ThePeakFitPanelLeavesTheNamesOfTheMapPassAlone) {
    const int32_t image = FittedImage();
    Data()["ActDataType"]["SpIm"] = image;
    const CVQVar table = Data()["Datas"][image]["Peaks"]["Table"];
    // What a map pass has listed for the peak it is working on.
    static const char kListed[8][4] = {"p", "b", "h"};
    std::memcpy(mapper.m_aPeakNames, kListed, sizeof kListed);
    kestrola::testing::RecordingWidger panel;
    ASSERT_EQ(CVQMapper::BuildMappingPanel(&mapper, reinterpret_cast<intptr_t>(&panel), 0, gui), 0);
    EXPECT_EQ(std::memcmp(mapper.m_aPeakNames, kListed, sizeof kListed), 0);
    // The panel still has its labels and one box per peak and name.
    std::set<std::string> labels;
    int32_t boxes = 0;
    for (const auto& w : panel.widgets) {
        if (w.kind == VQW_KIND_SMALL_LABEL) labels.insert(w.text);
        if (w.kind != VQW_KIND_CHECK) continue;
        for (int32_t c = 0; c < 2; ++c)
            for (const char* name : {"a", "p", "w"}) {
                const CVQVar node = table[c]["Mode"][name];
                boxes += w.node.m_nCount == node.m_nCount &&
                         std::equal(node.m_aKeys, node.m_aKeys + node.m_nCount, w.node.m_aKeys);
            }
    }
    EXPECT_EQ(boxes, 6);
    for (const char* name : {"a", "p", "w"}) EXPECT_EQ(labels.count(name), 1u) << name;
}

}  // namespace
