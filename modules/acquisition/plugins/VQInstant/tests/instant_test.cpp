// Instant processing against the stand-in sequencer's events and a methods
// module whose "RunMacro" doubles the values: the raw twin, the visible
// document rebuilt after events 10 and 3, the twins closed at 8, the gate.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/assembly/testing/panel_checks.h"
#include "app/data/tree_values.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;

class Instant : public ::testing::Test {
protected:
    Instant() : w("instant") {
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION/PLUGINS",
            w.folder / "tree/MODULES/ACQUISITION/PLUGINS");
        kestrola::acquisition_testing::LinkModules(
            std::filesystem::path(KESTROLA_METHOD_STAND_IN_TREE) / "MODULES/COMMON/BASIC",
            w.folder / "tree/MODULES/COMMON/BASIC");
        w.Load("VQAcquisition");
        w.Load("VQInstant");
        // One recorded method.
        const CVQVar method = Own()["Method"][4098];
        method["Name"] = u"Double";
        method["Func"][0]["Name"] = "Multiply";
        Fly()["Mode"] = 1;
    }
    CVQVar Own() { return w.Par()["Params"][static_cast<int32_t>(GetHash("VQInstant"))]; }
    CVQVar Fly() { return w.Par()["Params"]["VQAcquisition"]["FlyProc"]; }
    CVQVar OnFly() { return w.Data()["Locals"][static_cast<int32_t>(GetHash("VQInstant"))]["Temp"]["OnFly"]; }
    CVQVar Data(int32_t id) { return w.Data()["Datas"][id]; }
    // One event from the stand-in; for 11 the ID of the data it filled.
    int32_t Trigger(int32_t event, int32_t value, float level = 0) {
        int32_t filled = 0;
        CVQParList params("Event", CVQPar(event), "Kind", CVQPar(value), "DataID", CVQPar(value), "Length",
                          CVQPar(8), "Level", CVQPar(static_cast<double>(level)), "Filled",
                          CVQPar::ByPointer(VQ_INT, &filled));
        EXPECT_EQ(w.Call("VQAcquisition", "Trigger", &params), 0);
        return filled;
    }
    void Idle() { VQCallHooks(&w.Root(), "Idle", 0, 0, w.Ctx()); }
    int32_t NewVisible() {
        int32_t id = 0;
        w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        Data(id)["Tables"]["Acq"]["Inst. Process"]["Value"] = "Off";
        return id;
    }
    static std::vector<float> Values(const CVQVar& data) {
        BlockAccess block(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        if (!block.isFloats()) return {};
        return {block.floats(), block.floats() + block.count()};
    }
    static std::vector<float> Doubled(const std::vector<float>& v) {
        std::vector<float> out = v;
        for (float& f : out) f *= 2;
        return out;
    }
    std::string Processed(int32_t id) { return Data(id)["Tables"]["Acq"]["Inst. Process"]["Value"].GetString().c_str(); }

    kestrola::acquisition_testing::PointDetectorWorld w;
};

TEST_F(Instant, AnRtdSequenceShowsTheProcessedRawData) {
    Trigger(7, 0x10);
    const int32_t visible = NewVisible();
    const int32_t raw = Trigger(11, visible, 10);
    ASSERT_NE(raw, 0);
    ASSERT_NE(raw, visible);  // the sequencer fills the hidden twin
    EXPECT_EQ(Trigger(11, visible, 10), raw);  // a second 11 gives the same twin
    EXPECT_EQ(static_cast<int32_t>(Data(visible)["Mode"]) & 8, 8);  // no matrix yet
    // Event 3, then the idle pass: the visible document is twice the raw one.
    Trigger(3, visible);
    Idle();
    ASSERT_EQ(Values(Data(raw)).size(), 8u);
    EXPECT_EQ(Values(Data(visible)), Doubled(Values(Data(raw))));
    EXPECT_EQ(Processed(visible), "On");
    EXPECT_EQ(static_cast<int32_t>(Data(visible)["Mode"]) & 12, 0);
    // A later fill and event 10 process again, from the raw data.
    EXPECT_EQ(Trigger(11, visible, 20), raw);
    Trigger(10, visible);
    EXPECT_EQ(Values(Data(raw))[0], 20.f);
    EXPECT_EQ(Values(Data(visible)), Doubled(Values(Data(raw))));
    const int32_t work = OnFly()[visible]["Meth"];
    ASSERT_NE(work, 0);
    // Event 8 closes both twins.
    Trigger(8, visible);
    EXPECT_FALSE(Data(raw).Exists());
    EXPECT_FALSE(Data(work).Exists());
    EXPECT_FALSE(OnFly().Exists());
    EXPECT_EQ(Values(Data(visible)), Doubled(std::vector<float>{20, 21, 22, 23, 24, 25, 26, 27}));
}

// Each pass rebuilds the visible document from the raw data: its history
// keeps only its first entry, and a method whose Apply bit is set is not run.
TEST_F(Instant, ARebuildKeepsTheFirstHistoryEntryAndRunsOnlyTheAppliedMethods) {
    const CVQVar second = Own()["Method"][4100];
    second["Name"] = u"Again";
    second["Func"][0]["Name"] = "Multiply";
    Own()["Method"][4102]["Name"] = u"Third";
    Own()["Method"][4102]["Func"][0]["Name"] = "Multiply";
    Fly()["Apply"] = 0x2;  // the second skipped
    Trigger(7, 0x10);
    const int32_t visible = NewVisible();
    const CVQVar history = Data(visible)["Tables"]["History"];
    for (const char* step : {"acquired", "smoothed", "cut"}) history[history.GetSize()] = step;
    const int32_t raw = Trigger(11, visible, 10);
    ASSERT_NE(raw, visible);
    Trigger(10, visible);
    std::vector<float> expected = Doubled(Doubled(Values(Data(raw))));
    EXPECT_EQ(Values(Data(visible)), expected) << "two of the three methods";
    EXPECT_EQ(static_cast<int32_t>(w.Par()["Locals"]["VQMethod"]["Runs"]), 2);
    ASSERT_EQ(Data(visible)["Tables"]["History"].GetSize(), 1);
    EXPECT_STREQ(Data(visible)["Tables"]["History"][0].GetString().c_str(), "acquired");
    Trigger(10, visible);
    EXPECT_EQ(Values(Data(visible)), expected) << "again from the raw data, not from the processed";
}

// With no data ID left to give, the spectrum stays where the sequencer was
// putting it: no raw twin is recorded, the visible document is filled and
// no later pass replaces it by the data of a document that does not exist.
TEST_F(Instant, WithoutADataIDLeftTheSpectrumStaysInTheVisibleDocument) {
    Trigger(7, 0x10);
    const int32_t visible = NewVisible();
    const int32_t other = NewVisible();
    const int32_t raw = Trigger(11, other, 30);  // a twin made while IDs were left
    ASSERT_NE(raw, other);
    Data(other)["Matrix"].CopyFrom(Data(raw)["Matrix"]);  // what an earlier pass left
    (*w.Ctx()->m_pConfigVars)["MaxDataID"] = INT32_MAX;
    w.world->Root().Services().pDocuments->UpdateIDs(w.Ctx());
    int32_t none = 0;
    ASSERT_EQ(w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &none, 0, nullptr, nullptr, nullptr), E_FAIL);

    EXPECT_EQ(Trigger(11, visible, 10), visible) << "the sequencer fills the visible document";
    EXPECT_EQ(Values(Data(visible)), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_FALSE(OnFly()[visible].Exists());
    EXPECT_EQ(static_cast<int32_t>(Data(visible)["Mode"]) & 8, 0);
    // The twin made before has no working document and none can be made:
    // its visible document keeps what it holds, unprocessed.
    const std::vector<float> before = Values(Data(other));
    Trigger(10, visible);
    EXPECT_EQ(Values(Data(visible)), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(Processed(visible), "Off");
    EXPECT_EQ(Values(Data(other)), before);
    EXPECT_TRUE(Data(raw).Exists());
}

TEST_F(Instant, AClosedGateChangesNothing) {
    struct Case {
        int32_t mode, kind, apply;
    };
    // Both switches off; an RTD switch for a normal acquisition; every method skipped.
    for (const Case& c : {Case{0, 0x10, 0}, Case{1, 0, 0}, Case{3, 0x10, 1}}) {
        Fly()["Mode"] = c.mode;
        Fly()["Apply"] = c.apply;
        Trigger(7, c.kind);
        const int32_t visible = NewVisible();
        EXPECT_EQ(Trigger(11, visible, 5), visible) << c.mode;  // the ID is left as it was
        Trigger(3, visible);
        Trigger(10, visible);
        Idle();
        EXPECT_EQ(Values(Data(visible))[0], 5.f) << c.mode;
        EXPECT_EQ(Processed(visible), "Off") << c.mode;
        EXPECT_FALSE(OnFly().Exists()) << c.mode;
    }
}

// Event 10 runs the methods on a copy of the sequencer's call status that
// no stop ends: the copy keeps the run the call belongs to.
TEST_F(Instant, TheMethodsRunInTheSequencersRun) {
    Trigger(7, 0x10);
    const int32_t visible = NewVisible();
    ASSERT_NE(Trigger(11, visible, 10), visible);
    const int32_t run = w.Ctx()->m_nRunID;
    w.Ctx()->m_nRunID = 4321;
    Trigger(10, visible);
    w.Ctx()->m_nRunID = run;
    const CVQVar calls = w.Par()["Locals"]["VQMethod"];
    ASSERT_EQ(static_cast<int32_t>(calls["Runs"]), 1);
    EXPECT_EQ(static_cast<int32_t>(calls["RunID"]), 4321);
    EXPECT_EQ(Values(Data(visible)), Doubled(Values(Data(OnFly()[visible]["From"]))));
}

// The frame's head by the skin's layout bits: the expander's word and the
// fold picture, which a skin without header pictures leaves out.
TEST_F(Instant, TheFramesHeadFollowsTheSkinsLayoutBits) {
    const std::string heads[] = {"F'Instant processing'(+80004x80005)(", "F'Instant processing'(+80005x80005)(",
                                 "F'Instant processing'(+80005)(", "F'Instant processing'(+80004)("};
    for (size_t i = 0; i < std::size(heads); ++i)
        EXPECT_EQ(kestrola::acquisition_testing::ShapeUnderSkin(*w.world, w.Ctx(), "AfterAcqParam", 0,
                                                                 kestrola::acquisition_testing::kSkinModes[i],
                                                                 heads[i].size()),
                  heads[i]);
}

TEST_F(Instant, TheMethodListEditsKeepTheirApplyBits) {
    const CVQVar methods = Own()["Method"];
    methods[4100]["Name"] = u"Second";
    methods[4102]["Name"] = u"Third";
    Fly()["Apply"] = 0x1;  // the first method skipped
    const CommandRecorder frame = BuildHook(*w.world, w.Ctx(), "AfterAcqParam", 0);
    const auto* down = frame.Find(VQW_KIND_MENU_ENTRY, "Down");
    ASSERT_NE(down, nullptr);
    ASSERT_NE(frame.Find(VQW_KIND_CHECK, "Apply to RTD spectra"), nullptr);
    std::thread([&] { down->method(down->object, 3, 0, w.Ctx()); }).join();  // DOWN 0
    EXPECT_EQ(methods[1].GetID(), 4098);
    EXPECT_EQ(static_cast<int32_t>(Fly()["Apply"]), 0x2);
    std::thread([&] { down->method(down->object, 2, 1, w.Ctx()); }).join();  // UP 1
    EXPECT_EQ(methods[0].GetID(), 4098);
    EXPECT_EQ(static_cast<int32_t>(Fly()["Apply"]), 0x1);
    std::thread([&] { down->method(down->object, 1, 0, w.Ctx()); }).join();  // DELETE 0 (code 1)
    EXPECT_EQ(methods.GetSize(), 2);
    EXPECT_EQ(methods[0].GetID(), 4100);
    EXPECT_EQ(static_cast<int32_t>(Fly()["Apply"]), 0x1);  // the word is not shifted
}

// Each method's number opens its drop-down panel of "Up" and "Down".
TEST_F(Instant, EachMethodsNumberHoldsItsDropDownPanel) {
    Own()["Method"][4100]["Name"] = u"Second";
    const CommandRecorder frame = BuildHook(*w.world, w.Ctx(), "AfterAcqParam", 0);
    ASSERT_NE(frame.Find(VQW_KIND_MENU_ENTRY, "Up"), nullptr);
    EXPECT_EQ(kestrola::testing::PanesBesideTheirButtons(frame.widgets), std::vector<std::string>{});
}

TEST_F(Instant, ANewMethodCopiesTheCurrentRecording) {
    w.Data()["Info"]["Methods"][0]["Name"] = "Smooth";
    const CommandRecorder row = BuildHook(*w.world, w.Ctx(), "MethodGUI", 0);
    const auto* add = row.Find(VQW_KIND_IMAGE, "Add");
    ASSERT_NE(add, nullptr);
    EXPECT_NE(add->flags & 0x100, 0u);  // no name yet: disabled
    Own()["NewName"] = u"Smoothing";
    const int32_t before = Own()["Method"].GetSize();
    std::thread([&] { add->method(add->object, 0, before, w.Ctx()); }).join();
    ASSERT_EQ(Own()["Method"].GetSize(), before + 1);
    const CVQVar added = Own()["Method"][before];
    EXPECT_EQ(added.GetID() & 1, 0);  // not a configured method
    EXPECT_STREQ(added["Func"][0]["Name"].GetString().c_str(), "Smooth");
}

// A privileged user's method goes to the configured list, with bit 0 in
// its key, and shows in the method list at once; deleting it removes the
// configured copy too.
TEST_F(Instant, APrivilegedUsersMethodIsConfiguredAndDeletedWithItsCopy) {
    w.world->Root().Runner().m_AppFlags |= 0x40;
    w.Data()["Info"]["Methods"][0]["Name"] = "Smooth";
    Own()["NewName"] = u"Shared";
    const CommandRecorder row = BuildHook(*w.world, w.Ctx(), "MethodGUI", 0);
    const auto* add = row.Find(VQW_KIND_IMAGE, "Add");
    ASSERT_NE(add, nullptr);
    std::thread([&] { add->method(add->object, 0, 1, w.Ctx()); }).join();
    const CVQVar configured = w.Config()["Setup"]["UserGUI"]["IPMethods"];
    ASSERT_EQ(configured.GetSize(), 1);
    const int32_t key = configured[0].GetID();
    EXPECT_EQ(key & 1, 1);
    ASSERT_EQ(Own()["Method"].GetSize(), 2);
    EXPECT_EQ(Own()["Method"][1].GetID(), key);
    EXPECT_STREQ(Own()["Method"][1]["Func"][0]["Name"].GetString().c_str(), "Smooth");
    const CommandRecorder frame = BuildHook(*w.world, w.Ctx(), "AfterAcqParam", 0);
    const auto* cut = frame.Find(VQW_KIND_IMAGE, "Cut");
    ASSERT_NE(cut, nullptr);
    std::thread([&] { cut->method(cut->object, 1, 1, w.Ctx()); }).join();  // DELETE 1
    EXPECT_EQ(Own()["Method"].GetSize(), 1);
    EXPECT_EQ(configured.GetSize(), 0);
    w.world->Root().Runner().m_AppFlags &= ~0x40u;
}

// The "Add" image waits for a name and stops at 31 methods; a list without
// methods keeps the gate shut whatever the switches say.
TEST_F(Instant, TheAddImageStopsAtThirtyOneMethodsAndAnEmptyListKeepsTheGateShut) {
    Own()["NewName"] = u"Next";
    const CVQVar methods = Own()["Method"];
    auto addDisabled = [&] {
        const CommandRecorder row = BuildHook(*w.world, w.Ctx(), "MethodGUI", 0);
        const auto* add = row.Find(VQW_KIND_IMAGE, "Add");
        EXPECT_NE(add, nullptr);
        return add && (add->flags & 0x100) != 0;
    };
    EXPECT_FALSE(addDisabled());
    for (int32_t key = 4100; methods.GetSize() < 30; key += 2) methods[key]["Name"] = u"m";
    EXPECT_FALSE(addDisabled()) << "30 methods";
    methods[9000]["Name"] = u"last";
    EXPECT_TRUE(addDisabled()) << "31 methods";

    methods.Remove(1);
    Fly()["Mode"] = 3;
    Trigger(7, 0x10);
    const int32_t visible = NewVisible();
    EXPECT_EQ(Trigger(11, visible, 5), visible);
    EXPECT_FALSE(OnFly().Exists());
}

// A method put into the configured list elsewhere reaches the method list on
// the next idle pass, under its own key, over the entry it replaces; only a
// privileged user may delete a configured method.
TEST_F(Instant, TheIdlePassCopiesConfiguredMethodsAndOnlyAPrivilegedUserDeletesThem) {
    Idle();
    const CVQVar configured = w.Config()["Setup"]["UserGUI"]["IPMethods"];
    configured[5001]["Name"] = u"Shared";
    configured[5001]["Func"][0]["Name"] = "Smooth";
    EXPECT_FALSE(Own()["Method"][5001].Exists());
    Idle();
    ASSERT_TRUE(Own()["Method"][5001].Exists());
    EXPECT_STREQ(Own()["Method"][5001]["Func"][0]["Name"].GetString().c_str(), "Smooth");
    EXPECT_TRUE(Own()["Method"][4098].Exists()) << "a method of the parameters only stays";
    configured[5001]["Func"][0]["Name"] = "Cut";
    Idle();
    EXPECT_STREQ(Own()["Method"][5001]["Func"][0]["Name"].GetString().c_str(), "Cut");

    auto cutFlags = [&](int32_t index) {
        const CommandRecorder frame = BuildHook(*w.world, w.Ctx(), "AfterAcqParam", 0);
        std::vector<uint32_t> flags;
        for (const auto& widget : frame.widgets)
            if (widget.kind == VQW_KIND_IMAGE && widget.image == "Cut") flags.push_back(widget.flags & 0x100);
        return index < static_cast<int32_t>(flags.size()) ? flags[index] : 0xFFFFu;
    };
    EXPECT_EQ(cutFlags(0), 0u) << "the parameters' own method";
    EXPECT_EQ(cutFlags(1), 0x100u) << "a configured method, not privileged";
    w.world->Root().Runner().m_AppFlags |= 0x40;
    EXPECT_EQ(cutFlags(1), 0u) << "a configured method, privileged";
    w.world->Root().Runner().m_AppFlags &= ~0x40u;
}

// The module has no commands: a call after the first is not served.
TEST_F(Instant, ACommandAfterTheFirstCallIsNotServed) {
    CVQParList none;
    for (const char* command : {"Anything", "RunMacro", "Oper"})
        EXPECT_EQ(w.Root().CallModule("VQInstant", command, &none, w.Ctx(), 0), E_NOTIMPL) << command;
}

}  // namespace
