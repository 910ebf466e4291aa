// How VQQV shows an acquisition of several zones, its "AcqTrigger" hook
// called as the acquisition sequence calls it: a document per zone
// ("Multiple spectra"), the mean of the zones ("Average spectrum") or a
// profile over the zone number ("Profile of spectra").

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/data/documents.h"
#include "modules/acquisition/basic/VQQV/tests/vqqv_persona.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

using vqqv_testing::VqqvPersona;

class VqqvPresentation : public VqqvPersona {
protected:
    void Zones(int32_t count, int32_t show) {
        CVQParList none;
        ASSERT_EQ(w.Call("VQQV", "GetSizes", &none), 0);
        const CVQVar mz = w.ModuleParams("VQQV0")["MultiZone"];
        mz["Mode"] = 1;
        mz["Acc"] = show;
        mz["Count"] = count;
        for (int32_t i = 0; i < count; ++i) {
            mz["From"][i] = 1 + 20 * i;
            mz["To"][i] = 10 + 20 * i;
        }
        int32_t mode = 0;
        Hook(7, reinterpret_cast<intptr_t>(&mode));
        Hook(12, 0);
    }
    int32_t Hook(int32_t code, intptr_t argument) {
        return w.world->Root().Host().CallHooks("AcqTrigger", 0, 0, w.Ctx(), 0, code, argument);
    }
    // The hook's answer, asked as the sequence asks it; -5 when none came.
    int32_t Ask(int32_t code, int32_t argument) {
        int32_t answer = -5;
        w.world->Root().RootCall(VQR_ASK_HOOKS, w.Ctx(), code, argument,
                                 const_cast<char*>("AcqTrigger"), &answer, nullptr, nullptr);
        return answer;
    }
    CVQVar Doc(int32_t id) { return w.Data()["Datas"][id]; }
    static void Block(const CVQVar& node, const std::vector<float>& values) {
        float* block = nullptr;
        const int32_t n = static_cast<int32_t>(values.size());
        ASSERT_EQ(node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK), n);
        std::copy(values.begin(), values.end(), block);
        node.Release(block, VQT_NEW_BLOCK);
    }
    static std::vector<float> Values(const CVQVar& node) {
        float* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        std::vector<float> values(block ? block : nullptr, block ? block + n : nullptr);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return values;
    }
    // A document of `lines` lines of two points: line z holds (2z + 1, 2z + 2).
    int32_t Combined(int32_t lines) {
        int32_t id = 0;
        w.world->Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr,
                                      nullptr);
        std::vector<float> values;
        for (int32_t z = 0; z < lines; ++z)
            values.insert(values.end(), {2.0f * z + 1, 2.0f * z + 2});
        Block(Doc(id)["Matrix"]["Axis"][0]["Values"], values);
        Block(Doc(id)["Matrix"]["Axis"][1]["Values"], {500.0f, 501.0f});
        Doc(id)["Title"] = u"Scan";
        return id;
    }
};

TEST_F(VqqvPresentation, MultipleSpectraMakeOneShownDocumentPerZoneAndCloseTheCombinedOne) {
    Zones(3, 1);
    const int32_t combined = Combined(3);
    // An area of the documents' type: each zone shown becomes its active data.
    const CVQVar area = w.Data()["Areas"][static_cast<int32_t>(GetHash("ZoneArea"))];
    area["Type"] = static_cast<int32_t>(GetHash("Temp"));
    int32_t id = combined;
    EXPECT_EQ(Hook(9, reinterpret_cast<intptr_t>(&id)), S_OK);
    EXPECT_EQ(id, -1) << "the caller keeps no document of its own";
    EXPECT_EQ(Ask(12, 0), 3) << "the zone count, answered from the second definition on";
    std::vector<int32_t> zones;
    for (int32_t z = 0; z < 3; ++z) zones.push_back(Ask(13, z));
    EXPECT_EQ(Ask(13, 3), -5) << "no fourth zone";
    std::vector<int32_t> documents;
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i) {
        const CVQVar d = datas[i];
        const std::u16string title = d["Title"].GetWString().c_str();
        if (title.rfind(u"Scan_zone", 0) != 0) continue;
        const int32_t z = title.back() - u'1';
        ASSERT_TRUE(z >= 0 && z < 3) << "one of three zones";
        EXPECT_EQ(Values(d["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>{2.0f * z + 1, 2.0f * z + 2}));
        EXPECT_EQ(static_cast<int32_t>(d["FileType"]), 1);
        EXPECT_EQ(std::string(d["Tables"]["Acq"]["Zone"]["Value"].GetString().c_str()),
                  std::to_string(z + 1));
        EXPECT_EQ(zones[static_cast<size_t>(z)], d.GetID())
            << "code 13 answers the zone's document";
        documents.push_back(z);
    }
    EXPECT_EQ(documents.size(), 3u);
    const int32_t active = area["ActData"].Get(-1);
    EXPECT_EQ(static_cast<int32_t>(area["Datas"][active]["ID"]), zones[2])
        << "the last zone shown is the area's active data";
    EXPECT_EQ(Hook(8, 0), S_OK);
    EXPECT_FALSE(Doc(combined).Exists()) << "the combined document is closed";
}

// With no document ID left to give, no zone document can be made: the event
// fails and nothing is written under an ID that names no document.
TEST_F(VqqvPresentation, MultipleSpectraWithoutADocumentIdLeftFailAndWriteNothing) {
    Zones(3, 1);
    const int32_t combined = Combined(3);
    w.Config()["MaxDataID"] = INT32_MAX;  // a saved counter at the range's end
    VQDataContext data;
    data.data = w.Data();
    data.config = w.Config();
    w.world->Subsystems().Documents().UpdateIDs(data);
    const int32_t documents = w.Data()["Datas"].GetSize();
    int32_t id = combined;
    EXPECT_EQ(Hook(9, reinterpret_cast<intptr_t>(&id)), E_FAIL);
    EXPECT_EQ(w.Data()["Datas"].GetSize(), documents);
    EXPECT_FALSE(Doc(-1).Exists());
    EXPECT_EQ(Ask(13, 0), 0) << "the zone keeps no document";
}

TEST_F(VqqvPresentation, AverageSpectrumKeepsTheMeanOfTheZoneLines) {
    Zones(3, 3);
    const int32_t id = Combined(3);
    EXPECT_EQ(Hook(3, id), S_OK);
    EXPECT_EQ(Values(Doc(id)["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{3.0f, 4.0f}));
}

// A document that holds less than one spectrum has no line to average: it
// is only cut to one spectrum, and what it held stays.
TEST_F(VqqvPresentation, AnAverageOfADocumentWithoutAWholeLineKeepsItsValues) {
    Zones(3, 3);
    const int32_t id = Combined(0);
    Block(Doc(id)["Matrix"]["Axis"][0]["Values"], {7.0f});
    EXPECT_EQ(Hook(3, id), S_OK);
    const std::vector<float> values = Values(Doc(id)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 7.0f);
}

TEST_F(VqqvPresentation, ProfileOfSpectraNumbersTheLinesByZone) {
    Zones(4, 2);
    const int32_t id = Combined(4);
    EXPECT_EQ(Hook(3, id), S_OK);
    EXPECT_EQ(std::string(Doc(id)["Type"].GetString().c_str()), "SpIm");
    EXPECT_EQ(Values(Doc(id)["Matrix"]["Axis"][2]["Values"]), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(std::string(Doc(id)["Matrix"]["Axis"][2]["Type"].GetString().c_str()), "N");
}

// With one zone no event but 7 and 12 touches the tree or the caller's
// identifier, whatever the presentation; code 13 answers nothing.
TEST_F(VqqvPresentation, WithOneZoneNothingIsReshaped) {
    for (const int32_t show : {1, 2, 3}) {
        SCOPED_TRACE(show);
        Zones(1, show);
        const int32_t id = Combined(3);
        int32_t asked = id;
        const int32_t documents = w.Data()["Datas"].GetSize();
        EXPECT_EQ(Hook(9, reinterpret_cast<intptr_t>(&asked)), S_OK);
        EXPECT_EQ(asked, id);
        EXPECT_EQ(Hook(4, id), S_OK);
        EXPECT_EQ(Hook(3, id), S_OK);
        EXPECT_EQ(Hook(8, 0), S_OK);
        EXPECT_EQ(Ask(13, 0), -5);
        EXPECT_EQ(Values(Doc(id)["Matrix"]["Axis"][0]["Values"]).size(), 6u);
        EXPECT_EQ(w.Data()["Datas"].GetSize(), documents) << "no zone document";
        EXPECT_TRUE(Doc(id).Exists()) << "code 8 closed nothing";
        EXPECT_FALSE(Doc(id)["Type"].Exists());
        EXPECT_FALSE(Doc(id)["Matrix"]["Axis"][2].Exists());
    }
}

// The zones are defined only for one of the module's instances: with another
// detector selected, code 12 opens no detector.
TEST_F(VqqvPresentation, WithAnotherDetectorSelectedCodeTwelveDefinesNoZones) {
    w.SetDetectors({"VQQV0", "VQEmulator"}, 1);
    EXPECT_EQ(Hook(12, 0), S_OK);
    EXPECT_TRUE(factory->Controller().Commands().empty()) << "no detector was opened";
    w.SetDetectors({"VQQV0", "VQEmulator"}, 0);
    EXPECT_EQ(Hook(12, 0), S_OK);
    EXPECT_FALSE(factory->Controller().Commands().empty()) << "the instance's detector is opened";
}

// In a real-time display each new frame updates the zone documents in place,
// which are listed under the module's locals and closed when the next
// real-time display starts.
TEST_F(VqqvPresentation, RealTimeZoneDocumentsAreUpdatedInPlaceAndClosedAtTheNextStart) {
    Zones(3, 1);
    w.ModuleParams("VQQV0")["MultiZone"]["RTD"] = 1;
    int32_t realTime = 0x10;
    Hook(7, reinterpret_cast<intptr_t>(&realTime));
    Hook(12, 0x10);
    const int32_t combined = Combined(3);
    int32_t id = combined;
    ASSERT_EQ(Hook(9, reinterpret_cast<intptr_t>(&id)), S_OK);
    std::vector<int32_t> zones;
    for (int32_t z = 0; z < 3; ++z) zones.push_back(Ask(13, z));
    const CVQVar locals = w.Data()["Locals"]["VQQV"];
    ASSERT_EQ(static_cast<int32_t>(locals["MultiRtdCount"]), 3);
    for (int32_t z = 0; z < 3; ++z)
        EXPECT_EQ(static_cast<int32_t>(locals["MultiRtd"][z]), zones[static_cast<size_t>(z)]);
    const CVQVar datas = w.Data()["Datas"];
    const int32_t documents = datas.GetSize();
    Block(Doc(combined)["Matrix"]["Axis"][0]["Values"], {9, 9, 8, 8, 7, 7});
    Block(Doc(combined)["Matrix"]["Axis"][1]["Values"], {600.0f, 601.0f});
    ASSERT_EQ(Hook(4, combined), S_OK);
    EXPECT_EQ(datas.GetSize(), documents) << "no new documents";
    for (int32_t z = 0; z < 3; ++z) {
        EXPECT_EQ(Ask(13, z), zones[static_cast<size_t>(z)]);
        const CVQVar zone = Doc(zones[static_cast<size_t>(z)]);
        EXPECT_EQ(Values(zone["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>(2, 9.0f - static_cast<float>(z))));
        EXPECT_EQ(Values(zone["Matrix"]["Axis"][1]["Values"]), (std::vector<float>{600.0f, 601.0f}))
            << "the zone follows the point axis";
    }
    Hook(7, reinterpret_cast<intptr_t>(&realTime));
    for (const int32_t zone : zones) EXPECT_FALSE(Doc(zone).Exists()) << zone;
    EXPECT_EQ(static_cast<int32_t>(locals["MultiRtdCount"]), 0);
}

// The whole acquisition as the sequencer runs it (the stand-in's "ZoneAcq":
// the hooks 12, 7, 12, "GetSizes", "GetData", the document, 3, 9 and 8), on
// the persona whose area k holds light + 1000 k + i.
class VqqvZoneAcquisition : public VqqvPresentation {
protected:
    VqqvZoneAcquisition() { persona.areaStep = 1000; }
    // Three manual zones presented as `show`; the acquisition's document id.
    int32_t Acquire(int32_t show) {
        const CVQVar mz = w.ModuleParams("VQQV0")["MultiZone"];
        mz["Mode"] = 1;
        mz["Acc"] = show;
        mz["Count"] = 3;
        for (int32_t i = 0; i < 3; ++i) {
            mz["From"][i] = 1 + 20 * i;
            mz["To"][i] = 10 + 20 * i;
        }
        int32_t id = 0;
        CVQParList p("Title", CVQPar(const_cast<char*>("Scan")), "DataID", CVQPar::ByPointer(VQ_INT, &id));
        EXPECT_EQ(w.Call("VQAcquisition", "ZoneAcq", &p), 0);
        return id;
    }
    std::vector<std::string> Calls() {
        return w.Texts(w.Par()["Locals"]["VQAcquisition"]["StandIn"]["Calls"]);
    }
};

TEST_F(VqqvZoneAcquisition, MultipleSpectraFromTheSequencerMakeOneDocumentPerZone) {
    const int32_t combined = Acquire(1);
    EXPECT_EQ(StageWorld::Count(Calls(), "ZoneAcq 0 3 4"), 1u) << ::testing::PrintToString(Calls());
    EXPECT_EQ(persona.StartShutterFlags().size(), 1u) << "one acquisition for the three zones";
    std::vector<int32_t> found;
    const CVQVar datas = w.Data()["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i) {
        const CVQVar d = datas[i];
        const std::u16string title = d["Title"].GetWString().c_str();
        if (title.rfind(u"Scan_zone", 0) != 0) continue;
        const int32_t z = title.back() - u'0';
        ASSERT_TRUE(z >= 1 && z <= 3) << "one of three zones";
        EXPECT_EQ(std::string(d["Tables"]["Acq"]["Zone"]["Value"].GetString().c_str()), std::to_string(z));
        const std::vector<float> line = Values(d["Matrix"]["Axis"][0]["Values"]);
        ASSERT_EQ(line.size(), 1024u) << "one spectrum of the zone";
        EXPECT_EQ(line[0], 100.0f + 1000.0f * z) << "zone " << z << " holds its own area";
        EXPECT_EQ(line[1023], 1123.0f + 1000.0f * z);
        found.push_back(z);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(Doc(combined).Exists()) << "the combined document is closed at the end";
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
}

TEST_F(VqqvZoneAcquisition, SixteenBitZonesReachTheSequencerWithTheirFormatAndAverage) {
    persona.sixteenBit = true;
    const int32_t id = Acquire(3);
    EXPECT_EQ(StageWorld::Count(Calls(), "ZoneAcq 0 3 2"), 1u) << ::testing::PrintToString(Calls());
    const std::vector<float> mean = Values(Doc(id)["Matrix"]["Axis"][0]["Values"]);
    ASSERT_EQ(mean.size(), 1024u) << "the document keeps one spectrum";
    EXPECT_EQ(mean[0], 100.0f + 2000.0f) << "the mean of areas 1 to 3";
    EXPECT_EQ(mean[1023], 1123.0f + 2000.0f);
}

}  // namespace
