/*
 * Checks what a pass of widget declarations leaves in the widger's records. A test hands Declare a
 * builder, which adds widgets and groups through the fixture's Add, Open and Close, sets
 * properties ahead of the widgets they shape, and binds a command after the widget that bears it.
 * The test then reads the result back by name, by index or through the table. Many tests run a
 * builder twice, often changing a captured local in between, because the main subject is which
 * record, window or setting carries over from one pass to the next. Windows are attached after a
 * first pass, since a window needs a declared record to belong to.
 */
#include <map>

#include "app/gui/tests/widger_declare_support.h"
#include "app/gui/widger/help/help.h"
#include "sdk/vq_general_call.h"

namespace {

using Indexes = std::map<std::string, int32_t>;

// Index of each named widget of a pass.
Indexes IndexesOf(const CVQWidger& widger, std::initializer_list<const char*> names) {
    // A name that was not declared gets no entry, so a size check or a later at() exposes it. When
    // several declared records share a name the last one wins, whereas the fixture's Named answers
    // the first.
    Indexes indexes;
    for (const char* name : names) {
        const auto key = static_cast<int32_t>(GetHash(name));
        for (int32_t i = 0; i < widger.Count(); ++i)
            if (widger.Wid(i).m_nNameKey == key && (widger.Wid(i).m_nState & VQWS_DECLARED))
                indexes[name] = i;
    }
    return indexes;
}

}  // namespace

using DeclareTest = DeclareFixture;

// The baseline for the tests that follow: an unchanged builder must land on the same records, with
// the same parents and order. Other code can therefore keep an index across passes as long as the
// declared sequence stays the same.
TEST_F(DeclareTest, TheSameSequenceTwiceKeepsEveryIndexAndLink) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_LABEL, "Title");
        Add(w, VQW_KIND_FRAME, "Frame");
        Open(w);
        Add(w, VQW_KIND_CHECK, "Check");
        Add(w, VQW_KIND_EDIT, "Edit");
        Close(w);
        Add(w, VQW_KIND_BUTTON, "Run");
    };
    Declare(panel);
    const Indexes first = IndexesOf(*widger, {"Title", "Frame", "Check", "Edit", "Run"});
    const int32_t count = widger->Count();
    ASSERT_EQ(first.size(), 5u);
    Declare(panel);
    EXPECT_EQ(IndexesOf(*widger, {"Title", "Frame", "Check", "Edit", "Run"}), first);
    // An equal count shows that the second pass reused the records instead of taking further ones
    // beside them.
    EXPECT_EQ(widger->Count(), count);
    EXPECT_EQ(widger->Table().Children(0),
              (std::vector<int32_t>{first.at("Title"), first.at("Frame"), first.at("Run")}));
    EXPECT_EQ(widger->Table().Children(first.at("Frame")),
              (std::vector<int32_t>{first.at("Check"), first.at("Edit")}));
    // Positions count from 0 within the parent, not over the whole pass: Edit is the fourth widget
    // declared but the second in Frame, so its position is 1.
    EXPECT_EQ(widger->Wid(first.at("Edit")).m_nPosition, 1);
    EXPECT_EQ(widger->Wid(first.at("Edit")).m_nParent, first.at("Frame"));
}

TEST_F(DeclareTest, ChangingOnlyTheTextKeepsTheIndexAndWindow) {
    const char* text = "One";
    // The builder captures text by reference, so the second pass declares the same label with
    // "Two" although the builder itself is unchanged.
    const VQBuilder panel = [&](IVQWidger& w) { Add(w, VQW_KIND_LABEL, text); };
    Declare(panel);
    const int32_t label = Named("One");
    const HWND window = EnsureWindow(label, u"static");
    text = "Two";
    Declare(panel);
    // The name key follows the text, yet the slot does not depend on it: the record found as "One"
    // before is now found as "Two", and its window is kept.
    EXPECT_EQ(Named("Two"), label);
    EXPECT_EQ(widger->Wid(label).m_hWnd, window);
}

// A record is taken over when the kind at its place still fits. With the check box in front, place
// 0 changes from label to check and place 1 from button to label, so neither old record can serve
// there. The loop compares a name with its own former slot; it makes no claim about B landing on
// the slot that C had.
TEST_F(DeclareTest, AnotherKindInsertedBeforeASiblingGivesItAndLaterSiblingsNewSlots) {
    bool insert = false;
    const VQBuilder panel = [&](IVQWidger& w) {
        if (insert) Add(w, VQW_KIND_CHECK, "New");
        Add(w, VQW_KIND_LABEL, "A");
        Add(w, VQW_KIND_BUTTON, "B");
        Add(w, VQW_KIND_BUTTON, "C");
    };
    Declare(panel);
    const Indexes before = IndexesOf(*widger, {"A", "B", "C"});
    insert = true;
    Declare(panel);
    const Indexes after = IndexesOf(*widger, {"New", "A", "B", "C"});
    for (const char* name : {"A", "B", "C"}) {
        EXPECT_NE(after.at(name), before.at(name)) << name;
        EXPECT_NE(after.at("New"), before.at(name)) << name;
    }
    EXPECT_EQ(widger->Table().Children(0),
              (std::vector<int32_t>{after.at("New"), after.at("A"), after.at("B"), after.at("C")}));
}

// The counterpart with equal kinds. Before, X and Y hold places 0 and 1; after the insertion New,
// X and Y hold places 0, 1 and 2. New therefore takes X's old record and window, X takes Y's, and
// Y gets a new slot. A window handle stays with the place, not with the text, so state kept by
// window can end up under another name.
TEST_F(DeclareTest, TheSameKindInsertedTakesOverTheWindowsAtEachPlace) {
    bool insert = false;
    const VQBuilder panel = [&](IVQWidger& w) {
        if (insert) Add(w, VQW_KIND_BUTTON, "New");
        Add(w, VQW_KIND_BUTTON, "X");
        Add(w, VQW_KIND_BUTTON, "Y");
    };
    Declare(panel);
    const Indexes before = IndexesOf(*widger, {"X", "Y"});
    const HWND windowX = EnsureWindow(before.at("X"), u"button");
    const HWND windowY = EnsureWindow(before.at("Y"), u"button");
    insert = true;
    Declare(panel);
    const Indexes after = IndexesOf(*widger, {"New", "X", "Y"});
    EXPECT_EQ(after.at("New"), before.at("X"));
    EXPECT_EQ(after.at("X"), before.at("Y"));
    EXPECT_EQ(widger->Wid(after.at("New")).m_hWnd, windowX);
    EXPECT_EQ(widger->Wid(after.at("X")).m_hWnd, windowY);
    EXPECT_NE(after.at("Y"), before.at("X"));
    EXPECT_NE(after.at("Y"), before.at("Y"));
}

// Besides place and kind, further values decide whether a record fits: the option word set through
// property 2 and the second value of a popup panel. The widget keeps its name and place in these
// cases, so a different index can come from nothing but the changed value.
TEST_F(DeclareTest, MatchKeyChangesGiveANewSlot) {
    struct Case {
        const char* name;
        int32_t kind;
        std::function<void(IVQWidger&, bool second)> declare;
    };
    const std::vector<Case> cases = {
        {"option word", VQW_KIND_BUTTON,
         [](IVQWidger& w, bool second) {
             if (second) w.SetProperty(2, 1, 0);
             Add(w, VQW_KIND_BUTTON, "Target");
         }},
        {"popup panel second value", VQW_KIND_POPUP,
         [](IVQWidger& w, bool second) {
             Add(w, VQW_KIND_POPUP, "Target", 0, nullptr, 0, second ? 255 : 0);
         }},
        {"kind", VQW_KIND_CHECK,
         [](IVQWidger& w, bool second) {
             Add(w, second ? VQW_KIND_CHECK : VQW_KIND_LABEL, "Target");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test body, so the fixture is rebuilt by hand for a fresh widger.
        // Otherwise a "Target" left by the previous case could be found or reused by the next one.
        TearDown();
        SetUp();
        Declare([&](IVQWidger& w) { c.declare(w, false); });
        const int32_t before = Named("Target");
        Declare([&](IVQWidger& w) { c.declare(w, true); });
        // The kind case declares a label first and a check box second under one name, so the
        // lookup names the kind it expects from the second pass.
        const int32_t after = Named("Target", c.kind);
        // Named answers -1 when nothing matches and index 0 is the main widget, so a declared
        // child must be above 0. Without this check a failed lookup would pass as a changed index.
        ASSERT_GT(after, 0);
        EXPECT_NE(after, before);
    }
}

// Shows that the new slot in the popup case above comes from the change from 0 to 255, not from
// the value 255 itself or from popups in general.
TEST_F(DeclareTest, PopupPanelWithTheSameSecondValueKeepsItsSlot) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_POPUP, "Panel", 0, nullptr, 0, 255);
    };
    Declare(panel);
    const int32_t before = Named("Panel");
    Declare(panel);
    EXPECT_EQ(Named("Panel"), before);
}

TEST_F(DeclareTest, KindOneReopensTheGroupJustClosedElseOpensTheLastWidget) {
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Frame");
        Open(w);
        Add(w, VQW_KIND_LABEL, "a");
        Close(w);
        Open(w);  // directly after the close: the frame again
        Add(w, VQW_KIND_LABEL, "b");
        Close(w);
        Add(w, VQW_KIND_GRID, "Grid");
        Open(w);  // after a declaration: that widget
        Add(w, VQW_KIND_LABEL, "c");
        Close(w);
    });
    const int32_t frame = Named("Frame");
    // Both labels share one parent and keep their order, so reopening the frame appends to its
    // children and does not start them over.
    EXPECT_EQ(widger->Table().Children(frame), (std::vector<int32_t>{Named("a"), Named("b")}));
    EXPECT_EQ(widger->Wid(Named("c")).m_nParent, Named("Grid"));
    // Grid hangs directly under the main widget, which shows that the second Close left the
    // reopened frame and did not merely end a nested group.
    EXPECT_EQ(widger->Wid(Named("Grid")).m_nParent, 0);
}

// Forty nested frames go past the depth that can be tracked. Deepest must still get the last
// frame, F39, as its parent, and the forty matching closes must lead back to the top level so that
// Outside is a child of the main widget. A limit that upset the balance of opens and closes would
// misplace whatever is declared afterwards.
TEST_F(DeclareTest, NestingBeyondTwentyNineLevelsStaysAtTheLastLevel) {
    constexpr int32_t kFrames = 40;
    std::vector<std::string> names;
    for (int32_t i = 0; i < kFrames; ++i) names.push_back("F" + std::to_string(i));
    Declare([&](IVQWidger& w) {
        for (const std::string& name : names) {
            Add(w, VQW_KIND_FRAME, name.c_str());
            Open(w);
        }
        Add(w, VQW_KIND_LABEL, "Deepest");
        for (int32_t i = 0; i < kFrames; ++i) Close(w);
        Add(w, VQW_KIND_LABEL, "Outside");
    });
    EXPECT_EQ(widger->Wid(Named("Deepest")).m_nParent, Named(names.back().c_str()));
    EXPECT_EQ(widger->Wid(Named("Outside")).m_nParent, 0);
    EXPECT_EQ(widger->SetProperty(7, 0, 0), 2);  // back at the top level: F0 and Outside
}

TEST_F(DeclareTest, ACommandMustBeBoundAgainOnEveryPass) {
    int32_t object = 0;
    bool bind = true;
    const VQBuilder panel = [&](IVQWidger& w) {
        Add(w, VQW_KIND_BUTTON, "Run");
        // SetCommand carries no widget argument and binds to the one just declared, so it has to
        // follow its Add directly. The values 3 and 4 are the command's parameters and 77 is its
        // key.
        if (bind) w.SetCommand(&object, VQNoCommand, 3, 4, 77);
    };
    Declare(panel);
    const int32_t button = Named("Run");
    EXPECT_EQ(widger->Wid(button).m_nCommandKey, 77);
    EXPECT_EQ(widger->Wid(button).m_pObject, &object);
    bind = false;
    Declare(panel);
    // The index is checked first to prove that this is the same record. The missing command is
    // then a binding cleared by the pass, not a fresh record that had none.
    EXPECT_EQ(Named("Run"), button);
    EXPECT_FALSE(widger->Wid(button).HasCommand());
    EXPECT_EQ(widger->Wid(button).m_nCommandKey, 0);
}

// Both buttons carry key 55 with different objects and parameters, so the outputs reveal which one
// answered: 1 and 2 belong to First, 5 and 6 to Second.
TEST_F(DeclareTest, FindCommandAnswersTheFirstBearerAndClearsOutputsWhenNone) {
    int32_t object = 0;
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_BUTTON, "First", VQWF_GUI_THREAD);
        w.SetCommand(&object, VQNoCommand, 1, 2, 55);
        Add(w, VQW_KIND_BUTTON, "Second");
        w.SetCommand(nullptr, VQNoCommand, 5, 6, 55);
    });
    VQCommandProc method = nullptr;
    void* found = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(widger->FindCommand(55, &method, &found, &flags), Named("First"));
    EXPECT_EQ(method, &VQNoCommand);
    EXPECT_EQ(found, &object);
    EXPECT_EQ(flags, VQWF_GUI_THREAD);
    int32_t param1 = -1;
    int32_t param2 = -1;
    EXPECT_EQ(widger->Declarations().FindCommand(55, nullptr, nullptr, &param1, &param2),
              Named("First"));
    EXPECT_EQ(param1, 1);
    EXPECT_EQ(param2, 2);

    // The output variables still hold the values of the successful lookup, so finding them null
    // and 0 proves that a miss clears them. The answer 0 means not found; it cannot be confused
    // with a button, because index 0 is the main widget.
    EXPECT_EQ(widger->FindCommand(9999, &method, &found, &flags), 0);
    EXPECT_EQ(method, nullptr);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(flags, 0u);
    // Callers may pass null for outputs they do not want, on a miss as well as on a hit.
    EXPECT_EQ(widger->FindCommand(9999, nullptr, nullptr, nullptr), 0);
}

TEST_F(DeclareTest, GeneralCallFortyFindsTheCommandByKey) {
    // Makes the lookup reachable through the root object. The calls below go through RootCall
    // instead of the widger, and must give the same answers and the same cleared outputs.
    widger->Declarations().RegisterCalls();
    int32_t object = 0;
    Declare([&](IVQWidger& w) {
        Add(w, VQW_KIND_LABEL, "Text");
        Add(w, VQW_KIND_BUTTON, "Run", 0x10);
        w.SetCommand(&object, VQNoCommand, 0, 0, 4242);
    });
    VQCommandProc method = nullptr;
    void* found = nullptr;
    uint32_t flags = 0;
    EXPECT_EQ(
        root->RootCall(VQR_FIND_COMMAND, Context(), 4242, 0, &method, &found, &flags, nullptr),
        Named("Run"));
    EXPECT_EQ(method, &VQNoCommand);
    EXPECT_EQ(found, &object);
    EXPECT_EQ(flags, 0x10u);
    EXPECT_EQ(root->RootCall(VQR_FIND_COMMAND, Context(), 1, 0, &method, &found, &flags, nullptr),
              0);
    EXPECT_EQ(method, nullptr);
}

// The three inner widgets sit in the same disabled frame and are declared without flags of their
// own, so the differing results come from their kinds alone.
TEST_F(DeclareTest, DisabledIsInheritedExceptByMainPopupAreasAndDialogs) {
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Frame", VQWF_DISABLED);
        Open(w);
        Add(w, VQW_KIND_BUTTON, "Inner");
        Add(w, VQW_KIND_DIALOG, "Dialog");
        Add(w, VQW_KIND_COMMAND_POPUP, "Popup");
        Close(w);
    });
    EXPECT_TRUE(widger->Wid(Named("Inner")).m_nFlags & VQWF_DISABLED);
    EXPECT_FALSE(widger->Wid(Named("Dialog")).m_nFlags & VQWF_DISABLED);
    EXPECT_FALSE(widger->Wid(Named("Popup")).m_nFlags & VQWF_DISABLED);
}

TEST_F(DeclareTest, BoundNodesFillTheVariableTableAnewEachPass) {
    CVQVar first = Data()["Params"]["Gain"];
    CVQVar second = Data()["Params"]["Mode"];
    const VQBuilder panel = [&](IVQWidger& w) {
        Add(w, VQW_KIND_EDIT, "Gain", 0, &first);
        Add(w, VQW_KIND_LABEL, "Plain");
        Add(w, VQW_KIND_CHECK, "Mode", 0, &second);
    };
    for (int pass = 0; pass < 2; ++pass) {
        Declare(panel);
        // The table is refilled, not extended: two bound widgets give 2 after both passes, where
        // appending would give 4 after the second. The unbound label between them takes no entry,
        // so an entry's place in this table is not the widget's place among its siblings.
        EXPECT_EQ(widger->Table().VarCount(), 2);
        const CVQVar* bound = widger->Table().BoundNode(Named("Mode"));
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->m_nCount, second.m_nCount);
        EXPECT_EQ(bound->m_aKeys[bound->m_nCount - 1], second.m_aKeys[second.m_nCount - 1]);
        EXPECT_EQ(widger->Table().BoundNode(Named("Plain")), nullptr);
        EXPECT_FALSE(widger->Wid(Named("Plain")).HasNode());
    }
}

// Property 8 stays in force for P1 and P2 until it is set to 0, while property 10 reaches just the
// next widget. Gated is therefore disabled and Free, declared right after it without another call,
// is not.
TEST_F(DeclareTest, PersistentFlagsLastUntilChangedAndOneShotFlagsOnce) {
    Declare([](IVQWidger& w) {
        w.SetProperty(8, VQWF_MARGIN_10, 0);
        Add(w, VQW_KIND_LABEL, "P1");
        Add(w, VQW_KIND_LABEL, "P2");
        w.SetProperty(8, 0, 0);
        w.SetProperty(10, 0x20, 0);  // level 1: bit 5 disables
        Add(w, VQW_KIND_LABEL, "Gated");
        Add(w, VQW_KIND_LABEL, "Free");
    });
    EXPECT_TRUE(widger->Wid(Named("P1")).m_nFlags & VQWF_MARGIN_10);
    EXPECT_TRUE(widger->Wid(Named("P2")).m_nFlags & VQWF_MARGIN_10);
    EXPECT_FALSE(widger->Wid(Named("Gated")).m_nFlags & VQWF_MARGIN_10);
    EXPECT_TRUE(widger->Wid(Named("Gated")).m_nFlags & VQWF_DISABLED);
    EXPECT_FALSE(widger->Wid(Named("Free")).m_nFlags & VQWF_DISABLED);
}

TEST_F(DeclareTest, ApplicationModeDropsTheHotHighlight) {
    struct Case {
        uint32_t appMode;
        uint32_t flags;
        int32_t rule;
        bool hot;
    };
    // Mode 0x2000 drops the highlight unless the widget also has the split or treatment flag or
    // property 12 is set to 1. Under mode 0x20 the treatment flag does not save it, and with mode
    // 0 it stays.
    const Case cases[] = {
        {0x2000, VQWF_HOT, 0, false},
        {0x2000, VQWF_HOT | VQWF_SPLIT, 0, true},
        {0x2000, VQWF_HOT, 1, true},
        {0x2000, VQWF_HOT | VQWF_TREATMENT, 0, true},
        {0x20, VQWF_HOT | VQWF_TREATMENT, 0, false},
        {0, VQWF_HOT, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appMode << " " << c.flags << " " << c.rule);
        widger->Build().SetAppMode(c.appMode);
        Declare([&](IVQWidger& w) {
            w.SetProperty(12, c.rule, 0);
            Add(w, VQW_KIND_BUTTON, "Hot", c.flags);
        });
        EXPECT_EQ((widger->Wid(Named("Hot")).m_nFlags & VQWF_HOT) != 0, c.hot);
    }
}

TEST_F(DeclareTest, HighWaterMarkAndRecordsInUseFollowTheDeclarations) {
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_LABEL, "a");
        Add(w, VQW_KIND_LABEL, "b");
    });
    // The high-water mark counts records: the main widget at index 0 and the two labels. The
    // declaration count of 5 is higher because opening and closing a group are declarations too,
    // though they take no record: main widget, open, a, b, close.
    EXPECT_EQ(widger->Table().HighWater(), 3);
    EXPECT_GE(widger->Table().InUse(), widger->Table().HighWater());
    EXPECT_EQ(widger->Table().Declarations(), 5);
    EXPECT_EQ(widger->Table().Current(), Named("b"));
}

TEST_F(DeclareTest, PendingNameKeyReplacesTheTextKey) {
    Declare([](IVQWidger& w) {
        w.SetProperty(21, 1234, 1);
        Add(w, VQW_KIND_LABEL, "Shown");
        Add(w, VQW_KIND_LABEL, "Next");
    });
    // The widget is reached by its place because Named looks for the hash of the text, which the
    // pending key 1234 has replaced. Next is found by its text again, so the key was used up by
    // one widget.
    const int32_t named = widger->Table().ChildAt(0, 0);
    EXPECT_EQ(widger->Wid(named).m_nNameKey, 1234);
    EXPECT_TRUE(widger->Wid(named).m_nState & VQWS_NAMED);
    EXPECT_FALSE(widger->Wid(Named("Next")).m_nState & VQWS_NAMED);
}

// A partial pass runs the whole builder again but acts on the selected frame alone. Widgets
// outside it must keep their records and places, and properties meant for a skipped widget must be
// skipped with it.
TEST_F(DeclareTest, APartialPassDeclaresOnlyTheTargetFrame) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Other");
        Open(w);
        Add(w, VQW_KIND_LABEL, "o");
        Close(w);
        Add(w, VQW_KIND_FRAME, "Target");
        Open(w);
        Add(w, VQW_KIND_LABEL, "t");
        w.SetProperty(15, 7, 0);
        Add(w, VQW_KIND_FOLD_IMAGE, "fold");
        w.SetProperty(17, VQWF_HIDDEN, 0);  // belongs to the skipped image: ignored
        Close(w);
        Add(w, VQW_KIND_LABEL, "After");
    };
    Declare(panel);
    const int32_t target = Named("Target");
    const int32_t inner = Named("t");
    widger->Declarations().SelectFrameTarget(target);
    Declare(panel);

    widger->Declarations().BeginPartialPass(1);
    EXPECT_TRUE(widger->Declarations().InPartialBuild(nullptr));
    // Read after BeginPartialPass, so that the increase checked below comes from the partial pass
    // and not from the full passes before it.
    const int32_t declaredBefore = widger->Table().Declarations();
    // The test wraps the builder itself here, since it is calling it without Declare: the main
    // widget, its group, the content and the close, all between BeginPartialPass and
    // EndPartialPass.
    widger->AddWidget(VQW_KIND_MAIN, "Probe", nullptr, 0, 0, 0, nullptr, nullptr);
    Open(*widger);
    panel(*widger);
    Close(*widger);
    widger->Declarations().EndPartialPass();

    EXPECT_GT(widger->Table().Declarations(), declaredBefore);
    EXPECT_EQ(Named("Target"), target);
    EXPECT_EQ(Named("t"), inner);
    EXPECT_EQ(widger->Wid(inner).m_nState & VQWS_PARTIAL_BITS, 2u << 12);
    EXPECT_EQ(widger->Wid(Named("o")).m_nState & VQWS_PARTIAL_BITS, 0u);
    // Property 17 acts on the widget declared before it. Had the skipped fold image not taken the
    // property with it, the hidden flag would have landed on label t.
    EXPECT_FALSE(widger->Wid(inner).m_nFlags & VQWF_HIDDEN);
    EXPECT_EQ(widger->Table().Children(0).size(), 3u);
    EXPECT_FALSE(widger->Declarations().InPartialBuild(nullptr));
}

// The node beside the tab's holds the key of the detached page in its first value. That page
// leaves the tab and becomes a floating dialog under the main widget, taking its content along,
// while the builder goes on declaring it as an ordinary page.
TEST_F(DeclareTest, ADetachedTabPageIsDeclaredAsAFloatingDialog) {
    CVQVar tabNode = Data()["Widgets"]["Tabs"];
    CVQVar companion = TabCompanion(tabNode);
    companion[0] = static_cast<int32_t>(GetHash("Two"));
    const VQBuilder panel = [&](IVQWidger& w) {
        w.SetProperty(13, 0x10000000, 0);
        DeclareThreePageTab(w, tabNode);
        Add(w, VQW_KIND_LABEL, "After");
    };
    Declare(panel);
    const int32_t tab = Named("Tabs");
    const int32_t dialog = Named("Two", VQW_KIND_FLOATING);
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(widger->Table().Children(tab), (std::vector<int32_t>{Named("One"), Named("Three")}));
    EXPECT_EQ(widger->Wid(dialog).m_nParent, 0);
    EXPECT_EQ(widger->Table().Children(dialog), (std::vector<int32_t>{Named("in Two")}));
    // The detached page opens and closes its group in the middle of the tab. A parent of 0 here
    // shows that the nesting is back in balance afterwards.
    EXPECT_EQ(widger->Wid(Named("After")).m_nParent, 0);
    EXPECT_EQ(widger->Wid(dialog).m_nFlags & (0x80003u | VQWF_NO_GRID), 0x80003u | VQWF_NO_GRID);
    EXPECT_EQ(widger->Wid(dialog).m_nOptions2, 0x10000000u);
    EXPECT_EQ(widger->Wid(dialog).m_nCommandKey, static_cast<int32_t>(GetHash("Main")));
    // The companion's second entry lists the pages still in the tab, in order and without the
    // detached one.
    EXPECT_EQ(static_cast<int32_t>(companion[1][0]), static_cast<int32_t>(GetHash("One")));
    EXPECT_EQ(static_cast<int32_t>(companion[1][1]), static_cast<int32_t>(GetHash("Three")));
    // The dialog gets a stored geometry of four values, filled in during the pass, and is bound to
    // that same node rather than to the tab's.
    const CVQVar geometry = Data()["Widgets"][GetHash("Main")]["FlyMainTab"];
    EXPECT_EQ(geometry.GetSize(), 4);
    EXPECT_GT(static_cast<int32_t>(geometry[2]), 0);
    const CVQVar* bound = widger->Table().BoundNode(dialog);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->m_aKeys[bound->m_nCount - 1], static_cast<int32_t>(GetHash("FlyMainTab")));

    // Attached again, the page is a tab page and keeps its siblings' order.
    companion[0] = 0;
    Declare(panel);
    EXPECT_EQ(widger->Table().Children(Named("Tabs")).size(), 3u);
    EXPECT_EQ(Named("Two", VQW_KIND_FLOATING), -1);
}

TEST_F(DeclareTest, TheScriptHostInsertsEntriesIntoScriptMenus) {
    struct Offer {
        int32_t key;
        int32_t position;
    };
    std::vector<Offer> offers;
    bool inserting = false;  // as the script host's nesting count: entries are not offered again
    widger->Declarations().SetScriptMenuHook(
        [&](IVQWidger* w, int32_t key, int32_t position, CVQStatus* ctx) {
            EXPECT_NE(ctx, nullptr);
            // Adding a widget from inside the hook can bring the hook round again. The guard stops
            // that offer before it is recorded; without it, a repeated position 1 would insert one
            // more entry and so on without end.
            if (inserting) return;
            offers.push_back({key, position});
            if (position != 1) return;
            inserting = true;
            Add(*w, VQW_KIND_BUTTON, "Script entry");
            inserting = false;
        });
    Declare([](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Tools", VQWF_SCRIPT_MENU);
        Open(w);
        Add(w, VQW_KIND_BUTTON, "First");
        Add(w, VQW_KIND_BUTTON, "Second");
        Close(w);
        Add(w, VQW_KIND_FRAME, "Plain");
        Open(w);
        Add(w, VQW_KIND_BUTTON, "Third");
        Close(w);
    });
    const auto tools = static_cast<int32_t>(GetHash("Tools"));
    ASSERT_EQ(offers.size(), 3u);
    EXPECT_EQ(offers[0].key, tools);
    EXPECT_EQ(offers[0].position, 0);
    EXPECT_EQ(offers[1].position, 1);
    // The offer at the end of the group is marked with 0x10000, and its low part is the number of
    // entries by then: First, Script entry and Second make 3. The frame without the script menu
    // flag adds no offers, which keeps the total at three.
    EXPECT_EQ(offers[2].position, 0x10000 | 3);
    // The entry offered at position 1 lands before Second, so the hook runs before the widget that
    // prompted it takes its place.
    EXPECT_EQ(widger->Table().Children(Named("Tools")),
              (std::vector<int32_t>{Named("First"), Named("Script entry"), Named("Second")}));
}

namespace {

struct RecordedStep {
    int32_t calls = 0;
    // Starts at -1 because 0 is a valid step index, the one the test expects.
    int32_t step = -1;
    int32_t flags = 0;
};

// The observer passes back the object it was set up with, here the RecordedStep of the test, and
// the counter makes a repeated call visible.
int32_t RecordStep(void* object, int32_t step, int32_t flags, void*, void*, void*, void*,
                   CVQStatus*) {
    auto* recorded = static_cast<RecordedStep*>(object);
    ++recorded->calls;
    recorded->step = step;
    recorded->flags = flags;
    return 0;
}

// In help mode the panels that ask for it register their windows' help
// topics while they are declared, the text first, else the image name.
TEST_F(DeclareTest, HelpModeRegistersTheTopicsOfPanelsThatAskForIt) {
    const VQBuilder panel = [](IVQWidger& w) {
        Add(w, VQW_KIND_FRAME, "Acq", 0x8000);
        Add(w, VQW_KIND_FRAME, "Plain");
        w.AddWidget(VQW_KIND_IMAGE, nullptr, nullptr, 0x200, 0, 0, "Logo", nullptr);
    };
    Declare(panel);
    // Topics are registered by window, so the records need one before the pass that registers
    // them.
    for (const char* name : {"Acq", "Plain"}) EnsureWindow(Named(name));
    int32_t image = -1;
    // The image is declared without text, so it is searched by kind instead of by name.
    for (int32_t i = 0; i < widger->Count(); ++i)
        if (widger->Wid(i).m_nKind == VQW_KIND_IMAGE) image = i;
    ASSERT_GE(image, 0);
    EnsureWindow(image);
    CVQHelp& help = widger->Help();
    help.BeginPass(Context());  // the first pass starts with the help mode off
    Declare(panel);
    EXPECT_EQ(help.TopicCount(), 0);
    (*Context()->m_pCurrVars)["Info"]["Mode"] = 1;
    help.BeginPass(Context());
    Declare(panel);
    // Two topics: Acq through its flag 0x8000 and the image through 0x200. Plain asks for none,
    // and its window therefore leads to the main window's page below.
    ASSERT_EQ(help.TopicCount(), 2);
    // The page wanted (the help folder has none, so the answer also names the
    // stand-in page).
    const auto wanted = [&](HWND window) {
        std::u16string page;
        help.ResolveHelpPage(window, page, nullptr, Context());
        const std::string file =
            (*Context()->m_pCurrVars)["Info"]["Help"]["File"].GetString().c_str();
        // Keeps the part before the first space, which is the page asked for. If there is no
        // space, find gives npos and the whole string is kept.
        return file.substr(0, file.find(' '));
    };
    EXPECT_EQ(wanted(widger->Wid(Named("Acq")).m_hWnd), "Acq.html");
    EXPECT_EQ(wanted(widger->Wid(image).m_hWnd), "Logo.html");
    EXPECT_EQ(wanted(widger->Wid(Named("Plain")).m_hWnd), "MainWindow.html");
}

}  // namespace

TEST_F(DeclareTest, TheMethodRecorderAppendsAStepForTheMarkedWidget) {
    RecordedStep recorded;
    root->Runner().m_MethodRecorder = VQObserver{&recorded, RecordStep};
    root->Runner().m_AppFlags |= 0x8;
    // The same hash that AsModule registers as the hook's owner, so the button's owner key matches
    // the parameter group written on the next line.
    const auto module = static_cast<int32_t>(GetHash("VQTest"));
    Data()["Params"][module]["Gain"] = 5;
    // Links a second parameter group to the module, so that a recorded step takes a copy of Linked
    // along with the module's own parameters.
    Config()["Common"]["Temp"]["MethodLink"][module][0] = "Linked";
    Data()["Params"]["Linked"]["Value"] = 9;
    const VQBuilder panel = AsModule("VQTest", [](IVQWidger& w) {
        Add(w, VQW_KIND_BUTTON, "Acquire", 0x20);
        w.SetCommand(nullptr, VQNoCommand, 3, 4, 99);
    });
    Declare(panel);
    const int32_t button = Named("Acquire");
    EnsureWindow(0);
    EnsureWindow(button, u"button");
    // The user runs the command on its call thread (recorded instead, while methods are).
    widger->ActivateWidget(widger->Wid(button).m_hWnd, 0, 0, false, false, false);
    ASSERT_EQ(widger->Activation().SentToCallThread(), button);
    // Activation marks the button, and this pass turns the mark into a step when it declares the
    // button again. The name, parameters and key come from that declaration.
    Declare(panel);

    const CVQVar step = Data()["Info"]["Methods"][0];
    ASSERT_TRUE(step.Exists());
    EXPECT_EQ(std::u16string(step["Name"].GetWString().c_str()), u"Acquire");
    EXPECT_EQ(static_cast<int32_t>(step["Param1"]), 3);
    EXPECT_EQ(static_cast<int32_t>(step["Param2"]), 4);
    EXPECT_EQ(static_cast<int32_t>(step["ID"]), 99);
    EXPECT_EQ(static_cast<int32_t>(step["Params"][module]["Gain"]), 5);
    EXPECT_EQ(static_cast<int32_t>(step["Params"]["Linked"]["Value"]), 9);
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(recorded.step, 0);
    // The recorder receives the flags the button was declared with, next to the index of the new
    // step.
    EXPECT_EQ(recorded.flags, 0x20);

    Declare(panel);  // the mark is used up
    EXPECT_EQ(recorded.calls, 1);
    EXPECT_EQ(Data()["Info"]["Methods"].GetSize(), 1);
}
