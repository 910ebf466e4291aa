// The word export on the assembled program with the staged modules, against
// the stand-in of the word processor's automation objects registered in the
// program's running-object table: the menu following the idle check,
// tagged pictures and their update in place, parameter tables with their
// tagged cells, and a damaged settings dump.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "modules/common/plugins/VQWorder/tests/word_stand_in.h"
#include "platform/com/running_objects.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_picture.h"
#include "sdk/vq_widget_kinds.h"

namespace fs = std::filesystem;
using kestrola::acquisition_testing::BuildHook;
using kestrola::acquisition_testing::CommandRecorder;
using word_stand_in::Application;
using word_stand_in::ComPtr;

namespace {

constexpr kestrola::com::CLSID kWord = kestrola::com::makeGuid("{000209FF-0000-0000-C000-000000000046}");

struct Painted {
    int32_t width, height, style, fillWhite;
    std::vector<int32_t> slots;  // the drawn area's "Datas" / k / "ID", in order
};

class WorderTest : public ::testing::Test {
protected:
    WorderTest() {
        kestrola::testing::PrepareModuleFolders(folder);
        kestrola::os::installClockForTests(&clock);
        // The module's idle check (when it checks next, what it last found)
        // outlives the worlds of the tests run before this one, in any order.
        // Each test's clock starts an hour past where the one before could
        // have taken it, so the check below is due and finds no word processor.
        static int tests = 0;
        clock.advance(std::chrono::hours(++tests));
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        world->Root().Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
            auto& picture = *static_cast<VQAreaVector*>(c.p2);
            const auto* area = static_cast<const CVQVar*>(c.p1);
            std::vector<int32_t> slots;
            if (area)
                for (int32_t k = 0, n = (*area)["Datas"].GetSize(); k < n; ++k)
                    slots.push_back(static_cast<int32_t>((*area)["Datas"][k]["ID"]));
            painted.push_back({picture.width, picture.height, area ? static_cast<int32_t>((*area)["Style"]) : -1,
                               picture.fillWhite, slots});
            picture.document = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
            picture.drawn = 1;
            r = 0;
            return true;
        });
        CVQParList none;
        EXPECT_EQ(world->Root().CallModule("VQWorder", "Load", &none, Gui(), 0), E_NOTIMPL);
        data = NewData({{"Expo", 1.5}, {"Accum", 3.0}});
        const CVQVar area = Area();
        area["Datas"][0]["ID"] = data;
        area["Style"] = 7;
        Cur()["ActArea"] = static_cast<int32_t>(GetHash("WordArea"));
        Cur()["ActData"] = data;
        VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
    }
    ~WorderTest() override {
        if (cookie) kestrola::com::RevokeActiveObject(cookie, nullptr);
        world->Root().Calls().Register(VQR_PAINT_VECTOR, VQCallLock::Unlocked, {});
        kestrola::testing::EndModuleWorld(world, folder);
        kestrola::os::installClockForTests(nullptr);
    }
    CVQStatus* Gui() { return world->Gui(); }
    CVQVar Cur() { return *Gui()->m_pCurrVars; }
    CVQVar Own() { return (*Gui()->m_pParamVars)["Params"]["VQWorder"]; }
    CVQVar Area() { return Cur()["Areas"]["WordArea"]; }
    int32_t AreaKey() { return static_cast<int32_t>(GetHash("WordArea")); }
    int32_t NewData(const std::vector<std::pair<const char*, double>>& acq) {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, Gui(), nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar d = Cur()["Datas"][id];
        d["Type"] = "Spectrum";
        for (const auto& [name, value] : acq) {
            d["Tables"]["Acq"][name]["Name"] = name;
            d["Tables"]["Acq"][name]["Value"] = value;
        }
        return id;
    }
    // Registers the stand-in and lets the idle check find it.
    void StartWord() {
        word = ComPtr<Application>(new Application);
        ASSERT_EQ(kestrola::com::RegisterActiveObject(word.get(), kWord, 0, &cookie), S_OK);
        Idle();
    }
    void Idle() {
        VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
        clock.advance(std::chrono::milliseconds(5001));
        VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
    }
    CommandRecorder Menu() { return BuildHook(*world, Gui(), "CopyMenu", 0); }
    int32_t Press(const char* entry) {
        const CommandRecorder menu = Menu();
        for (const auto& w : menu.widgets)
            if (w.kind == VQW_KIND_MENU_ENTRY && w.text == entry && w.method) return w.method(w.object, w.p1, w.p2, Gui());
        ADD_FAILURE() << "no entry " << entry;
        return -1;
    }
    word_stand_in::Document& Doc() { return word->document; }
    static std::string Narrow(const std::u16string& text) { return kestrola::os::utf16ToUtf8(text); }

    const fs::path folder = fs::temp_directory_path() /
                            ("kestrola-worder-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    kestrola::os::TestClock clock;
    std::unique_ptr<CVQModuleWorld> world;
    ComPtr<Application> word;
    uint32_t cookie = 0;
    int32_t data = 0;
    std::vector<Painted> painted;
};

TEST_F(WorderTest, EntriesFollowTheRunningWordProcessor) {
    auto flagsOf = [&](const char* entry) {
        for (const auto& w : Menu().widgets)
            if (w.kind == VQW_KIND_MENU_ENTRY && w.text == entry) return w.flags;
        return -1;
    };
    Idle();
    EXPECT_EQ(flagsOf("Add picture") & VQWF_DISABLED, VQWF_DISABLED);
    EXPECT_EQ(Press("Add picture"), E_FAIL);
    StartWord();
    EXPECT_EQ(flagsOf("Add picture") & VQWF_DISABLED, 0);
    // Revoked: the next check, 5 s on, greys the entries again.
    kestrola::com::RevokeActiveObject(std::exchange(cookie, 0), nullptr);
    VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
    EXPECT_EQ(flagsOf("Add picture") & VQWF_DISABLED, 0) << "not checked again yet";
    clock.advance(std::chrono::milliseconds(5001));
    VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
    EXPECT_EQ(flagsOf("Update") & VQWF_DISABLED, VQWF_DISABLED);
    EXPECT_EQ(Press("Update"), E_FAIL);
}

// The idle check asks the GUI for a refresh when the word processor comes
// or goes (so that the menu's entries change state), not on every check.
TEST_F(WorderTest, TheIdleCheckAsksForARefreshOnlyWhenTheWordProcessorComesOrGoes) {
    struct CountingWidgets final : kestrola::testing::TestWidgetService {
        void RequestUpdate(int32_t) override { ++updates; }
        int updates = 0;
    } widgets;
    VQServices services = world->Root().Services();
    services.pWidgets = &widgets;
    world->Root().SetServices(services);
    const auto check = [&] {
        clock.advance(std::chrono::milliseconds(5001));
        VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
        return widgets.updates;
    };
    widgets.updates = 0;
    EXPECT_EQ(check(), 0) << "none there, none before";
    word = ComPtr<Application>(new Application);
    // (no ASSERT before the service is taken back: it lives on this stack)
    EXPECT_EQ(kestrola::com::RegisterActiveObject(word.get(), kWord, 0, &cookie), S_OK);
    VQCallHooks(&world->Root(), "Idle", 0, 0, Gui());
    EXPECT_EQ(widgets.updates, 0) << "not checked again before 5 s";
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(check(), 1) << "still there";
    kestrola::com::RevokeActiveObject(std::exchange(cookie, 0), nullptr);
    EXPECT_EQ(check(), 2);
    services.pWidgets = nullptr;
    world->Root().SetServices(services);
}

// Every entry's face is its row (the mark cell and the spacer), closed
// before the entry's caption follows it: the check entry's too.
TEST_F(WorderTest, EachEntrysCaptionFollowsItsFaceRow) {
    using kestrola::acquisition_testing::RowRecorder;
    const std::vector<std::string> lines = BuildHook<RowRecorder>(*world, Gui(), "CopyMenu", 0).Lines(
        static_cast<int32_t>(GetHash("VQWorder")));
    const struct {
        const char* caption;
        int32_t row;
        const char* mark;
    } entries[] = {{"Copy to MS Word", 50, "5 0x200000 0"},
                   {"Add picture", 54, "5 0x200000 0"},
                   {"Add table", 55, "5 0x200000 0"},
                   {"Update", 56, "5 0x200000 0"},
                   {"Save display parameters", 57, "9 0x200100 2"},  // greyed: no word processor
                   {"Table Properties", 59, "5 0x200000 0"}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.caption);
        const std::string row = "6 0x40000002 100 +" + std::to_string(e.row);
        const auto at = std::find(lines.begin(), lines.end(), row);
        ASSERT_NE(at, lines.end());
        ASSERT_GE(std::distance(at, lines.end()), 6);
        const std::vector<std::string> face(at + 1, at + 6);
        EXPECT_EQ(face, (std::vector<std::string>{"(", e.mark, "32 0x2 0", ")",
                                                  std::string("5 0x10000 0 ") + e.caption}));
    }
}

TEST_F(WorderTest, PicturesAreTaggedAndUpdatedWithTheirStoredSettingsInTheirPlace) {
    StartWord();
    Own()["TableMode"] = 3;
    Doc().selection = 4;
    ASSERT_EQ(Press("Add picture"), 0);
    ASSERT_EQ(Doc().inlines.size(), 1u);
    const std::string tag = Narrow(Doc().inlines[0]->alternativeText);
    const std::string head = "KR6 " + std::to_string(AreaKey()) + "(";
    EXPECT_EQ(tag.rfind(head, 0), 0u) << tag;
    EXPECT_NE(tag.find(',', head.size()), std::string::npos) << "the settings dump follows the mode";
    EXPECT_EQ(tag.back(), ')');
    EXPECT_EQ(fs::path(Narrow(Doc().inserted[0])).extension(), ".svg") << "the name the picture was written as";
    EXPECT_EQ(Doc().inlines[0]->place, 4);

    // The display changes; "Update" draws the stored settings at the picture's size.
    Area()["Style"] = 99;
    Doc().inlines[0]->width = 180;
    Doc().inlines[0]->height = 90;
    painted.clear();
    ASSERT_EQ(Press("Update"), 0);
    ASSERT_EQ(Doc().inlines.size(), 1u);
    EXPECT_EQ(Doc().inserted.size(), 2u);
    EXPECT_EQ(Doc().inlines[0]->place, 4);
    EXPECT_EQ(Narrow(Doc().inlines[0]->alternativeText), tag);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].width, 240);  // 180 points at 96 pixels an inch
    EXPECT_EQ(painted[0].height, 120);
    EXPECT_EQ(painted[0].style, 7) << "the stored display settings";
}

// A new picture's tag by "TableMode": the head alone (0), the head with the
// copy mode the data manager drew in (bit 1), and with bit 0 also the area's
// settings: its sub-tree in the tree's file form, each byte as two hex
// digits, the low one first.
TEST_F(WorderTest, ANewPicturesTagCarriesWhatTheTableModeAsksFor) {
    StartWord();
    const std::string head = "KR6 " + std::to_string(AreaKey());
    std::string dump;
    {
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const CVQVar area = Area();
        int32_t fileMode = 0;
        area.m_pTree->TreeCall(&area, VQT_WRITE_FILE, file, &fileMode, nullptr);
        std::rewind(file);
        const char digits[] = "0123456789abcdef";
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            dump += digits[c % 16];
            dump += digits[c / 16];
        }
        std::fclose(file);
    }
    ASSERT_GT(dump.size(), 112u) << "the node path and the sub-tree";
    std::string copyMode;
    for (const int32_t tableMode : {0, 2, 1, 3}) {
        SCOPED_TRACE(tableMode);
        Own()["TableMode"] = tableMode;
        ASSERT_EQ(Press("Add picture"), 0);
        const std::string tag = Narrow(Doc().inlines.back()->alternativeText);
        ASSERT_EQ(tag.rfind(head, 0), 0u) << tag;
        const std::string rest = tag.substr(head.size());
        if (tableMode == 0) {
            EXPECT_EQ(rest, "");
            continue;
        }
        ASSERT_GE(rest.size(), 3u);
        EXPECT_EQ(rest.front(), '(');
        EXPECT_EQ(rest.back(), ')');
        const size_t comma = rest.find(',');
        const std::string mode = rest.substr(1, (comma == std::string::npos ? rest.size() - 1 : comma) - 1);
        EXPECT_NE(mode, "-1") << "the mode the data manager drew in";
        if (copyMode.empty()) copyMode = mode;
        EXPECT_EQ(mode, copyMode);
        if (tableMode & 1) {
            ASSERT_NE(comma, std::string::npos);
            EXPECT_EQ(rest.substr(comma + 1, rest.size() - comma - 2), dump);
        } else {
            EXPECT_EQ(comma, std::string::npos) << "no settings without bit 0";
        }
    }
    EXPECT_EQ(Doc().inlines.size(), 4u);
}

// "Save display parameters" alone stores the display mode without the
// settings: the update draws in that mode, not in the copy mode of now.
TEST_F(WorderTest, AStoredDisplayModeWithoutSettingsIsTheUpdatesMode) {
    StartWord();
    const ComPtr<word_stand_in::Picture> p(new word_stand_in::Picture(&Doc(), false));
    p->alternativeText = kestrola::os::utf8ToUtf16("KR6 " + std::to_string(AreaKey()) + "(512)");
    p->width = 72;
    p->height = 72;
    Doc().inlines.push_back(p);
    ASSERT_EQ(Press("Update"), 0);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].fillWhite, 0) << "mode 0x200 leaves the page unfilled";
    EXPECT_EQ(Narrow(Doc().inlines[0]->alternativeText), "KR6 " + std::to_string(AreaKey()) + "(512)");
}

TEST_F(WorderTest, FloatingPicturesKeepTheirPositionAnchorAndWrapping) {
    StartWord();
    const ComPtr<word_stand_in::Range> anchor(new word_stand_in::Range(9));
    for (const char* text : {"plain", ""}) {
        const ComPtr<word_stand_in::Picture> p(new word_stand_in::Picture(&Doc(), true));
        p->alternativeText = kestrola::os::utf8ToUtf16(*text ? text : ("KR6 " + std::to_string(AreaKey())).c_str());
        p->left = 30;
        p->top = 40;
        p->width = 150;
        p->height = 75;
        p->wrap = 3;
        p->anchor = anchor.get();
        Doc().floating.push_back(p);
    }
    ASSERT_EQ(Press("Update"), 0);
    ASSERT_EQ(Doc().floating.size(), 2u);
    EXPECT_EQ(Narrow(Doc().floating[0]->alternativeText), "plain") << "an untagged picture stays";
    const auto& renewed = *Doc().floating[1];
    EXPECT_EQ(Narrow(renewed.alternativeText), "KR6 " + std::to_string(AreaKey()));
    EXPECT_EQ(renewed.left, 30);
    EXPECT_EQ(renewed.top, 40);
    EXPECT_EQ(renewed.width, 150);
    EXPECT_EQ(renewed.height, 75);
    EXPECT_EQ(renewed.wrap, 3);
    EXPECT_EQ(renewed.anchor.get(), anchor.get());
    EXPECT_EQ(Doc().inserted.size(), 1u);
}

TEST_F(WorderTest, ADamagedDumpDrawsTheLiveAreaAndLeavesTheTreeAlone) {
    StartWord();
    const ComPtr<word_stand_in::Picture> p(new word_stand_in::Picture(&Doc(), false));
    p->alternativeText = kestrola::os::utf8ToUtf16("KR6 " + std::to_string(AreaKey()) + "(0," + std::string(200, 'f') + ")");
    Doc().inlines.push_back(p);
    Area()["Style"] = 11;
    ASSERT_EQ(Press("Update"), 0);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].style, 11) << "the live area";
    EXPECT_FALSE(Cur()["Locals"]["VQWorder"]["Temp"]["Area"].Exists());
    EXPECT_EQ(Doc().inlines.size(), 1u);
}

// A picture whose area cannot be drawn (the tagged area is gone) keeps its
// old picture in place; the command says it failed, and pictures that can
// be drawn are renewed all the same.
TEST_F(WorderTest, APictureThatCannotBeDrawnAgainStaysAsItWas) {
    StartWord();
    const std::u16string gone = kestrola::os::utf8ToUtf16("KR6 " + std::to_string(static_cast<int32_t>(GetHash("GoneArea"))));
    const std::u16string live = kestrola::os::utf8ToUtf16("KR6 " + std::to_string(AreaKey()));
    for (const bool floating : {false, true}) {
        for (const std::u16string* tag : {&gone, &live}) {
            const ComPtr<word_stand_in::Picture> p(new word_stand_in::Picture(&Doc(), floating));
            p->alternativeText = *tag;
            p->file = u"old";
            (floating ? Doc().floating : Doc().inlines).push_back(p);
        }
    }
    EXPECT_EQ(Press("Update"), E_FAIL);
    for (const auto* list : {&Doc().inlines, &Doc().floating}) {
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[0]->alternativeText, gone);
        EXPECT_EQ(Narrow((*list)[0]->file), "old") << "the old picture is kept";
        EXPECT_EQ((*list)[1]->alternativeText, live);
        EXPECT_NE(Narrow((*list)[1]->file), "old") << "the drawable one is renewed";
    }
    EXPECT_EQ(Doc().inserted.size(), 2u);

    // A new picture of an area that cannot be drawn is not put in.
    Cur()["ActArea"] = static_cast<int32_t>(GetHash("GoneArea"));
    EXPECT_EQ(Press("Add picture"), E_FAIL);
    EXPECT_EQ(Doc().inserted.size(), 2u);
    EXPECT_EQ(Doc().inlines.size(), 2u);

    // A word processor that refuses the picture: the command says it failed.
    Cur()["ActArea"] = AreaKey();
    Doc().refusePictures = true;
    EXPECT_EQ(Press("Add picture"), E_FAIL);
    EXPECT_EQ(Doc().inlines.size(), 2u);
    Doc().inlines.erase(Doc().inlines.begin());  // only drawable pictures left
    Doc().floating.erase(Doc().floating.begin());
    EXPECT_EQ(Press("Update"), E_FAIL) << "a renewed picture refused is said";
}

// Each tagged inline picture is renewed once, in its place, also when the
// word processor refuses the renewal of the one before it (whose deletion
// moved the later ones up by one). A floating picture whose renewal is
// refused stays as it was.
TEST_F(WorderTest, EveryInlinePictureIsRenewedOnceInItsPlace) {
    StartWord();
    const std::u16string tag = kestrola::os::utf8ToUtf16("KR6 " + std::to_string(AreaKey()));
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        Doc().inlines.clear();
        Doc().refusePictures = false;
        for (int32_t place : {1, 2, 3}) {
            const ComPtr<word_stand_in::Picture> p(new word_stand_in::Picture(&Doc(), false));
            p->alternativeText = tag;
            p->file = u"old";
            p->place = place;
            Doc().inlines.push_back(p);
        }
        Doc().floating.clear();
        for (float top : {10.0f, 200.0f}) {
            const ComPtr<word_stand_in::Picture> p(new word_stand_in::Picture(&Doc(), true));
            p->alternativeText = tag;
            p->file = u"old";
            p->top = top;
            Doc().floating.push_back(p);
        }
        painted.clear();
        Doc().refusePictures = refused;
        EXPECT_EQ(Press("Update"), refused ? E_FAIL : 0);
        EXPECT_EQ(painted.size(), 5u) << "each picture drawn once";
        ASSERT_EQ(Doc().floating.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Doc().floating[i]->top, i == 0 ? 10.0f : 200.0f);
            EXPECT_EQ(Narrow(Doc().floating[i]->file) == "old", refused) << i;
        }
        if (refused) {
            EXPECT_TRUE(Doc().inlines.empty());
            continue;
        }
        ASSERT_EQ(Doc().inlines.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Doc().inlines[i]->place, static_cast<int32_t>(i + 1));
            EXPECT_NE(Narrow(Doc().inlines[i]->file), "old") << i;
            EXPECT_EQ(Doc().inlines[i]->alternativeText, tag);
        }
    }
}

TEST_F(WorderTest, TablesCarryTaggedValueCellsThatUpdateRenews) {
    StartWord();
    const CVQVar d = Cur()["Datas"][data];
    d["Tables"]["Acq"]["Laser"]["Name"] = "Laser";
    d["Tables"]["Acq"]["Laser"]["Value"] = u"532 nm";
    // Of the standard parameters only these three are shown.
    const CVQVar own = Own()[d["Type"].Get(-1)];
    for (const char* name : {"Title", "Date", "Instrument", "Spectro", "Hole", "Slit", "Detector", "Grating",
                             "Autofocus", "Filter", "Operator", "Sample", "Remark"})
        own["Use"][static_cast<int32_t>(GetHash(name))] = 0;
    // A display name of its own replaces the listed label.
    own["Names"][static_cast<int32_t>(GetHash("Accum"))] = u"Accumulations \u00d7";
    ASSERT_EQ(Press("Add table"), 0);
    ASSERT_EQ(Doc().tables.size(), 1u);
    const auto& table = *Doc().tables[0];
    EXPECT_EQ(table.rows, 5);
    EXPECT_EQ(table.columns, 4);
    EXPECT_EQ(Narrow(table.title), "KR6 Table");
    auto cell = [&](int r, int c) { return table.At(r, c)->range; };
    EXPECT_EQ(Narrow(cell(1, 1)->text), "Expo");
    EXPECT_EQ(Narrow(cell(1, 2)->text), "1.5");
    EXPECT_EQ(Narrow(cell(1, 3)->text), "Accumulations \u00d7");
    EXPECT_EQ(Narrow(cell(2, 1)->text), "Laser") << "no display name: the listed label";
    EXPECT_EQ(Narrow(cell(2, 2)->text), "532 nm");
    ASSERT_EQ(cell(1, 2)->comments->items.size(), 1u);
    EXPECT_EQ(Narrow(cell(1, 2)->comments->items[0]->text), "KR6 " + std::to_string(static_cast<int32_t>(GetHash("Expo"))));
    EXPECT_TRUE(cell(1, 1)->comments->items.empty()) << "names carry no tag";
    EXPECT_EQ(Narrow(cell(3, 1)->text), " ") << "cells beyond the parameters stay blank";
    EXPECT_TRUE(cell(3, 2)->comments->items.empty());

    // Another data: "Update" rewrites the tagged cells with its values.
    const int32_t other = NewData({{"Expo", 20.0}, {"Accum", 1.0}});
    Cur()["ActData"] = other;
    ASSERT_EQ(Press("Update"), 0);
    EXPECT_EQ(Narrow(cell(1, 2)->text), "20");
    EXPECT_EQ(Narrow(cell(1, 4)->text), "1");
    EXPECT_EQ(Narrow(cell(2, 2)->text), " ") << "no laser in the other data";
    EXPECT_EQ(cell(1, 2)->comments->items.size(), 1u);
    EXPECT_EQ(Narrow(cell(1, 1)->text), "Expo");
    EXPECT_EQ(Narrow(cell(1, 3)->text), "Accumulations \u00d7") << "names are not renewed";
}

// "Update" renews a table the user made: a cell is renewed only when its first
// comment is a tag ("KR6 " in any case, a key not 0), and the tag is kept; a
// value that is no number or text in "Acq" gives way to the one in "Custom".
TEST_F(WorderTest, UpdateRenewsTheCellsWhoseFirstCommentIsATagInAnyTable) {
    StartWord();
    const CVQVar d = Cur()["Datas"][data];
    const int32_t power = static_cast<int32_t>(GetHash("Power"));
    float* block = nullptr;
    ASSERT_EQ(d["Tables"]["Acq"]["Power"]["Value"].Call(VQ_FLOAT, &block, 2, VQT_NEW_BLOCK), 2);
    d["Tables"]["Acq"]["Power"]["Value"].Release(block, VQT_NEW_BLOCK);
    d["Tables"]["Custom"]["Power"]["Value"] = 7;
    const std::string expo = std::to_string(static_cast<int32_t>(GetHash("Expo")));
    const struct {
        std::vector<std::string> comments;
        const char* text;
    } cells[] = {
        {{"kR6 " + expo}, "1.5"},
        {{"KR6 " + std::to_string(power)}, "7"},
        {{"KR6 0"}, "kept"},
        {{"KR6" + expo}, "kept"},
        {{"note", "KR6 " + expo}, "kept"},
        {{}, "kept"},
    };
    const int32_t n = static_cast<int32_t>(std::size(cells));
    Doc().tables.push_back(word_stand_in::Make<word_stand_in::Table>(1, n));
    const auto& table = *Doc().tables.back();
    for (int32_t c = 0; c < n; ++c) {
        const auto range = table.At(1, c + 1)->range;
        range->text = u"kept";
        for (const std::string& text : cells[c].comments)
            range->comments->items.push_back(word_stand_in::Make<word_stand_in::Comment>(
                range->comments.get(), kestrola::os::utf8ToUtf16(text)));
    }
    ASSERT_EQ(Press("Update"), 0);
    for (int32_t c = 0; c < n; ++c) {
        const auto range = table.At(1, c + 1)->range;
        EXPECT_EQ(Narrow(range->text), cells[c].text) << c;
        ASSERT_EQ(range->comments->items.size(), cells[c].comments.size()) << c;
        for (size_t i = 0; i < cells[c].comments.size(); ++i)
            EXPECT_EQ(Narrow(range->comments->items[i]->text), cells[c].comments[i]) << c;
    }
}

TEST_F(WorderTest, ANewTableListsTheStandardParametersAndHidesThoseOnlyTheDataCarries) {
    StartWord();
    const CVQVar d = Cur()["Datas"][data];
    d["Tables"]["Acq"]["Expo"]["Name"] = "Exposure time";  // the data's own label
    d["Tables"]["Custom"]["Power"]["Name"] = "Power";
    d["Tables"]["Custom"]["Power"]["Value"] = 5;
    // Narrow texts are in the single-byte code page; a label may be wide.
    d["Tables"]["Acq"]["Laser"]["Value"] = "532 nm \xB1 1";
    d["Tables"]["Acq"]["Spectro"]["Name"] = u"Spectrom\u00e8tre";
    ASSERT_EQ(Press("Add table"), 0);
    ASSERT_EQ(Doc().tables.size(), 1u);
    {
        const auto& table = *Doc().tables[0];
        auto text = [&](int r, int c) { return Narrow(table.At(r, c)->range->text); };
        // Two pairs a row, filled row by row in the standard order.
        const std::vector<std::vector<std::string>> expected = {
            {"Title", " ", "Date", " "},
            {"Instrument", " ", "Exposure time", "1.5"},
            {"Accum", "3", "Laser", "532 nm \u00b1 1"},
            {"Spectrom\u00e8tre", " ", "Hole", " "},
            {"Slit", " ", "Detector", " "}};
        for (int r = 1; r <= 5; ++r)
            for (int c = 1; c <= 4; ++c) EXPECT_EQ(text(r, c), expected[r - 1][c - 1]) << r << ", " << c;
        // A standard parameter without a value is still tagged for a later "Update".
        ASSERT_EQ(table.At(1, 2)->range->comments->items.size(), 1u);
        EXPECT_EQ(Narrow(table.At(1, 2)->range->comments->items[0]->text),
                  "KR6 " + std::to_string(static_cast<int32_t>(GetHash("Title"))));
    }
    const CVQVar own = Own()[d["Type"].Get(-1)];
    const int32_t power = static_cast<int32_t>(GetHash("Power"));
    ASSERT_TRUE(own["TableIDs"][power].Exists());
    EXPECT_EQ(static_cast<int32_t>(own["Use"][power]) & 1, 0) << "listed, not shown";

    // Ticked, it follows the standard ones; the cells after it stay blank and untagged.
    own["Use"][power] = 1;
    own["TableSize"][1] = 9;
    ASSERT_EQ(Press("Add table"), 0);
    ASSERT_EQ(Doc().tables.size(), 2u);
    const auto& table = *Doc().tables[1];
    EXPECT_EQ(Narrow(table.At(9, 1)->range->text), "Power");
    EXPECT_EQ(Narrow(table.At(9, 2)->range->text), "5");
    EXPECT_EQ(Narrow(table.At(9, 3)->range->text), " ");
    EXPECT_TRUE(table.At(9, 4)->range->comments->items.empty());
}

}  // namespace

TEST_F(WorderTest, TablePropertiesOfferTheParametersTheTableSizeAndClear) {
    StartWord();
    using kestrola::acquisition_testing::RowRecorder;
    const int32_t type = Cur()["Datas"][data]["Type"].Get(-1);
    const CVQVar own = Own()[type];
    ASSERT_FALSE(own["TableIDs"].Exists());
    // Before any table was made the entry lists the active data's
    // parameters, with the row and column-pair fields at their defaults.
    const RowRecorder declared = BuildHook<RowRecorder>(*world, Gui(), "CopyMenu", 0);
    auto after = [&](const char* label, int32_t kind) -> const kestrola::acquisition_testing::DeclaredWidget* {
        for (size_t i = 0; i < declared.widgets.size(); ++i)
            if (declared.widgets[i].text == label)
                for (size_t j = i + 1; j < declared.widgets.size(); ++j)
                    if (declared.widgets[j].kind == kind) return &declared.widgets[j];
        return nullptr;
    };
    for (const char* name : {"Expo", "Accum"}) {
        SCOPED_TRACE(name);
        const auto* use = after(name, VQW_KIND_CHECK);
        ASSERT_NE(use, nullptr);
        use->node = 0;
        EXPECT_EQ(static_cast<int32_t>(own["Use"][static_cast<int32_t>(GetHash(name))]), 0);
        use->node = 1;
    }
    struct Size {
        const char* label;
        int32_t index, initial, typed;
    };
    for (const Size& k : {Size{"Row", 1, 5, 2}, Size{"Col", 0, 2, 1}}) {
        SCOPED_TRACE(k.label);
        const auto* field = after(k.label, VQW_KIND_EDIT);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(static_cast<int32_t>(field->node), k.initial);
        EXPECT_NE(after(k.label, VQW_KIND_SPINNER), nullptr);
        field->node = k.typed;
    }
    ASSERT_EQ(Press("Add table"), 0);
    ASSERT_EQ(Doc().tables.size(), 1u);
    EXPECT_EQ(Doc().tables[0]->rows, 2);
    EXPECT_EQ(Doc().tables[0]->columns, 2);

    // "Clear" drops the parameters that are not shown, with their names.
    const int32_t accum = static_cast<int32_t>(GetHash("Accum"));
    own["Use"][accum] = 0;
    own["Names"][accum] = u"Accumulations";
    int32_t cleared = -1;
    for (const auto& w : Menu().widgets)
        if (w.kind == VQW_KIND_BUTTON && w.text == "Clear" && w.method) cleared = w.method(w.object, w.p1, w.p2, Gui());
    EXPECT_EQ(cleared, 0);
    EXPECT_FALSE(own["TableIDs"][accum].Exists());
    EXPECT_FALSE(own["Names"][accum].Exists());
    EXPECT_FALSE(own["Use"][accum].Exists());
    EXPECT_TRUE(own["TableIDs"][static_cast<int32_t>(GetHash("Expo"))].Exists());

    // A size no table can have fails "Add table", says so and asks nothing
    // of the word processor; the document keeps what it had.
    struct Bad {
        int32_t pairs, rows;
    };
    for (const Bad& k : {Bad{0, 5}, Bad{-1, 5}, Bad{2, 0}, Bad{32, 5}, Bad{2, 32768}, Bad{2, 1 << 30}}) {
        SCOPED_TRACE(std::to_string(k.pairs) + " x " + std::to_string(k.rows));
        own["TableSize"][0] = k.pairs;
        own["TableSize"][1] = k.rows;
        const int32_t asked = Doc().tableRequests;
        const CVQVar errors = Cur()["Info"]["Temp"]["ErrFull"];
        const int32_t said = errors.GetSize();
        EXPECT_EQ(Press("Add table"), E_FAIL);
        EXPECT_EQ(Doc().tableRequests, asked);
        ASSERT_EQ(errors.GetSize(), said + 1);
        EXPECT_NE(std::string(errors[said].GetString().c_str()).find("no table was added"), std::string::npos);
        EXPECT_EQ(Doc().tables.size(), 1u);
    }
}

// The entry shows each parameter's listed label as it is stored: a label
// the data gave in wide text keeps its letters, a narrow one is passed on
// in the single-byte code page.
TEST_F(WorderTest, TablePropertiesShowAWideLabelWithItsLetters) {
    StartWord();
    const CVQVar d = Cur()["Datas"][data];
    d["Tables"]["Acq"]["Spectro"]["Name"] = u"Spectrom\u00e8tre \u03bb";
    d["Tables"]["Acq"]["Expo"]["Name"] = "Dur\xE9" "e";
    using kestrola::acquisition_testing::RowRecorder;
    const RowRecorder declared = BuildHook<RowRecorder>(*world, Gui(), "CopyMenu", 0);
    const auto labelled = [&](const std::string& text) {
        for (const auto& w : declared.widgets)
            if (w.kind == VQW_KIND_LABEL && w.text == text) return true;
        return false;
    };
    EXPECT_TRUE(labelled("Spectrom\u00e8tre \u03bb"));
    EXPECT_TRUE(labelled("Dur\xE9" "e")) << "narrow labels go out as stored";
    EXPECT_TRUE(labelled("Accum"));
}

TEST_F(WorderTest, APictureSizeNoPageHoldsIsDrawnAtTheCopySize) {
    StartWord();
    ASSERT_EQ(Press("Add picture"), 0);
    ASSERT_EQ(painted.size(), 1u);
    const Painted copySize = painted[0];
    for (const float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f,
                             -50.0f, 5000.0f}) {
        Doc().inlines[0]->width = size;
        Doc().inlines[0]->height = size;
        painted.clear();
        ASSERT_EQ(Press("Update"), 0);
        ASSERT_EQ(painted.size(), 1u);
        EXPECT_EQ(painted[0].width, copySize.width) << size;
        EXPECT_EQ(painted[0].height, copySize.height) << size;
    }
}

// The stored settings are applied to the data shown now, slot by slot: a
// slot added since keeps its data, one removed since is dropped.
TEST_F(WorderTest, StoredSettingsFollowTheAreasSlotsOfNow) {
    StartWord();
    Own()["TableMode"] = 3;
    const int32_t second = NewData({{"Expo", 2.0}});
    const int32_t third = NewData({{"Expo", 4.0}});
    Area()["Datas"][1]["ID"] = second;  // two slots when the picture is made
    ASSERT_EQ(Press("Add picture"), 0);
    ASSERT_EQ(Doc().inlines.size(), 1u);
    Area()["Style"] = 99;
    struct Case {
        const char* what;
        std::vector<int32_t> now;
    };
    for (const Case& c : {Case{"a slot added", {second, data, third}}, Case{"a slot removed", {third}}}) {
        Area()["Datas"].Remove(1);
        for (size_t k = 0; k < c.now.size(); ++k) Area()["Datas"][static_cast<int32_t>(k)]["ID"] = c.now[k];
        ASSERT_EQ(Area()["Datas"].GetSize(), static_cast<int32_t>(c.now.size())) << c.what;
        painted.clear();
        ASSERT_EQ(Press("Update"), 0) << c.what;
        ASSERT_EQ(painted.size(), 1u) << c.what;
        EXPECT_EQ(painted[0].style, 7) << c.what;
        EXPECT_EQ(painted[0].slots, c.now) << c.what;
    }
}

// The slots are matched by their places: a live slot beyond the stored ones
// goes in at its place, whatever key it has among the stored slots' keys.
TEST_F(WorderTest, AnAddedSlotComesInAtItsPlaceWhateverItsKey) {
    StartWord();
    Own()["TableMode"] = 3;
    const int32_t second = NewData({{"Expo", 2.0}});
    const int32_t third = NewData({{"Expo", 4.0}});
    const CVQVar slots = Area()["Datas"];
    slots.Remove(1);
    slots[9000]["ID"] = data;
    slots[9001]["ID"] = second;
    ASSERT_EQ(Press("Add picture"), 0);
    // Now a slot keyed 9002 sits between them: the one keyed 9001 is third.
    slots.Remove(1);
    slots[9000]["ID"] = data;
    slots[9002]["ID"] = third;
    slots[9001]["ID"] = second;
    painted.clear();
    ASSERT_EQ(Press("Update"), 0);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].style, 7);
    EXPECT_EQ(painted[0].slots, (std::vector<int32_t>{data, third, second}));
}
