// The script editor under offscreen Qt: files in and out unchanged, typing,
// undo and redo, macros with their constants, colours, and completion that
// never calls the object it completes.

#include "script_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "automation/automation_ctrl.h"
#include "counting_control.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/window.h"
#include "platform/ui/window_object.h"
#include "script_file.h"

// After the program's headers: Qt's keyword macros would rename their members.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {

namespace com = kestrola::com;
using kestrola::ui::ColorEditView;

class EditorTest : public ::testing::Test {
protected:
    EditorTest() {
        ResetTreeStateForTests();
        host.CreateEngine("VBScript");
        host.AddObject(u"Kestrola", control.get());
        editor = std::make_unique<CScriptEditor>(&host);
        editor->View().resize(560, 240);
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) {
            // Letters, digits and the dot have keys of their own; other characters arrive as text.
            const uint32_t key = c >= u'a' && c <= u'z'                                 ? c - 32
                                 : (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ? c
                                 : c == u'.'                                            ? 0xBE
                                                                                        : 0;
            editor->View().sendKey(key, 0, std::u16string(1, c));
        }
    }
    void Key(uint32_t key, uint32_t modifiers = 0) { editor->View().sendKey(key, modifiers, u""); }
    std::u16string Text() const { return editor->GetWholeText(); }

    CScripter host;
    com::ComPtr<VQAUTOMATIONLib::CVQAutomationCtrl> real =
        com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    com::ComPtr<CountingControl> control = com::makeObject<CountingControl>(real.get());
    std::unique_ptr<CScriptEditor> editor;
    CVQTree tree;
    CVQVar params = tree.Root()["Params"]["VQScript"];
};

TEST_F(EditorTest, AccentedScriptsLoadAndSaveUnchanged) {
    const std::string files[] = {
        "' Temp\xC3\xA9rature en \xC2\xB0"
        "C\r\nx = \"d\xC3\xA9j\xC3\xA0 vu\"\r\n",
        "' Temp\xE9rature en \xB0"
        "C\r\nx = \"d\xE9j\xE0 vu\"\r\n",
        "x = \"\xE2\x82\xAC\"\ny = 1\n",
    };
    for (const std::string& bytes : files) {
        ScriptEncoding encoding{};
        editor->SetWholeText(DecodeScriptBytes(bytes, &encoding));
        EXPECT_EQ(EncodeScriptText(Text(), encoding), bytes);
    }
    // Typed and pasted accents stay what they are.
    editor->SetWholeText(u"");
    Type(u"caf\u00E9 \u00B5m");
    EXPECT_EQ(Text(), u"caf\u00E9 \u00B5m");
}

TEST_F(EditorTest, TypingUndoAndRedo) {
    Type(u"dim x");
    Key(VK_RETURN);
    Type(u"x = 1");
    EXPECT_EQ(Text(), u"Dim x\r\nx = 1") << "keywords take their proper case";
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"Dim x\r\nx = ");
    for (int i = 0; i < 5; ++i) Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"Dim x");
    Key('Y', ColorEditView::kControl);
    Key('Y', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"Dim x\r\nx");
    Key(VK_BACK);
    EXPECT_EQ(Text(), u"Dim x\r\n");
    Key('Y', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"Dim x\r\n") << "a new edit ends the redo chain";
    Key('A', ColorEditView::kControl);
    Type(u"y");
    EXPECT_EQ(Text(), u"y");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"Dim x\r\n");
}

TEST_F(EditorTest, AMacroWithChoicesAndConstantsIsOneStepAndItsDeclaration) {
    CVQVar speed = params["MACRO_VARIABLE"]["Speed"];
    speed[0] = "1";
    speed[1] = "2";
    speed[2] = "3";
    speed["INDEX"] = 1;
    params["MACRO_CONSTANTS"][0]["Constant"] = "VQ_FAST";
    params["MACRO_CONSTANTS"][0]["Value"] = 16;
    editor->SetWholeText(u"' motor\r\nx = 0\r\n");
    editor->Model().SetCaret(2, 0);
    editor->InsertMacro(params, u"Kestrola.PutValue 0, \"Speed\", [Speed:1;2;3] * VQ_FAST");
    EXPECT_EQ(Text(),
              u"' motor\r\nConst VQ_FAST = 16\r\nx = 0\r\n"
              u"Kestrola.PutValue 0, \"Speed\", 2 * VQ_FAST");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"' motor\r\nx = 0\r\nKestrola.PutValue 0, \"Speed\", 2 * VQ_FAST");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"' motor\r\nx = 0\r\n");
    Key('Y', ColorEditView::kControl);
    Key('Y', ColorEditView::kControl);
    EXPECT_EQ(Text(),
              u"' motor\r\nConst VQ_FAST = 16\r\nx = 0\r\n"
              u"Kestrola.PutValue 0, \"Speed\", 2 * VQ_FAST");
    // Declared once only.
    editor->DeclareConstants(params, u"y = VQ_FAST");
    EXPECT_EQ(editor->Model().Lines().Count(), 4);
}

// An empty editor first gets a line feed, so the macro lands on the second
// line and the declaration its body needs goes in front of everything; a
// script whose head is a comment and a declaration gets the new one after them.
TEST_F(EditorTest, MacroConstantsGoInFrontOfTheFirstCodeLine) {
    params["MACRO_VARIABLE"]["Axis"] = "Y";
    params["MACRO_CONSTANTS"][0]["Constant"] = "VQ_AXIS";
    params["MACRO_CONSTANTS"][0]["Value"] = 3;
    editor->SetWholeText(u"");
    editor->InsertMacro(params, u"Move [Axis:X], VQ_AXIS");
    EXPECT_EQ(Text(), u"Const VQ_AXIS = 3\r\n\r\nMove Y, VQ_AXIS");

    editor->SetWholeText(u"' motors\r\nConst A = 1\r\nx = A");
    editor->Model().SetCaret(2, 5);
    editor->InsertMacro(params, u" + VQ_AXIS");
    EXPECT_EQ(Text(), u"' motors\r\nConst A = 1\r\nConst VQ_AXIS = 3\r\nx = A + VQ_AXIS");
    // Present already, written another way: nothing more.
    editor->SetWholeText(u"x = 1\r\nconst  VQ_axis= 3");
    editor->DeclareConstants(params, u"VQ_AXIS");
    EXPECT_EQ(Text(), u"x = 1\r\nconst  VQ_axis= 3");
}

// A declaration the constants check adds is shown at once: the scroll
// range takes the new line without waiting for the next key.
TEST_F(EditorTest, ADeclaredConstantIsShownWithItsScrollRange) {
    params["MACRO_CONSTANTS"][0]["Constant"] = "VQ_AXIS";
    params["MACRO_CONSTANTS"][0]["Value"] = 3;
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"x = VQ_AXIS\r\n";
    editor->SetWholeText(text);
    const int32_t before = editor->View().scrollBar(true)[0];
    editor->DeclareConstants(params, editor->GetWholeText());
    ASSERT_EQ(editor->Model().Lines().Count(), 42);
    EXPECT_EQ(editor->View().scrollBar(true)[0], before + 1);
}

TEST_F(EditorTest, CompletionAfterTheObjectsNameRunsNothing) {
    Type(u"Kestrola.");
    ASSERT_TRUE(editor->View().listShown());
    const auto items = editor->View().listItems();
    EXPECT_NE(std::find(items.begin(), items.end(), u"GetValue"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), u"PutValue"), items.end());
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return kestrola::os::toLowerAscii(a) < kestrola::os::toLowerAscii(b);
    })) << "alphabetical, letter case aside";
    EXPECT_EQ(editor->View().listSelection(), -1) << "nothing chosen yet";
    // The list follows what is typed after the dot, in any case.
    Type(u"getv");
    EXPECT_EQ(editor->ListChoice(), u"GetValue");
    Type(u"(");  // accepts the choice, and is typed after it
    EXPECT_FALSE(editor->View().listShown());
    EXPECT_EQ(Text(), u"Kestrola.GetValue(");
    EXPECT_EQ(editor->View().tipText(), u"GetValue(Param1, Param2, Param3)");
    EXPECT_EQ(editor->View().tipCurrent(), 1);
    // The current parameter follows the commas before the caret.
    Type(u"0, ");
    EXPECT_EQ(editor->View().tipCurrent(), 2);
    Type(u"\"x\", v");
    EXPECT_EQ(editor->View().tipCurrent(), 3);
    Key(VK_HOME);  // before the name: the tip goes
    EXPECT_EQ(editor->View().tipText(), u"");
    Key(VK_END, ColorEditView::kControl);
    // A call's result has no static type: typing its dot offers nothing and calls nothing.
    Type(u").");
    EXPECT_FALSE(editor->View().listShown());
    Type(u" Mid(");
    EXPECT_EQ(editor->View().tipText(), u"Mid(arg1, arg2, [arg3])");
    Type(u")");
    EXPECT_EQ(editor->View().tipText(), u"") << "the closing parenthesis ends the tip";
    EXPECT_EQ(control->calls, 0);
}

// An object whose type information lists its members in no order, methods
// and properties mixed.
class UnorderedMembers final : public com::Object<com::IDispatch> {
public:
    static constexpr com::MemberInfo kMembers[] = {
        {u"Zoom", 1, com::DISPATCH_METHOD},   {u"alpha", 2, com::DISPATCH_PROPERTYGET},
        {u"GetB", 3, com::DISPATCH_METHOD},   {u"Gamma", 4, com::DISPATCH_PROPERTYGET},
        {u"Beta", 5, com::DISPATCH_METHOD},   {u"GetA", 6, com::DISPATCH_PROPERTYGET},
    };
    static constexpr com::InterfaceInfo kInfo{u"IUnordered",
                                              com::makeGuid("{6E1D2A40-3B7C-4F51-9D2E-7A0C5B81E3F4}"),
                                              kMembers, std::size(kMembers)};
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo** info) override {
        return com::createTypeInfo(kInfo, info);
    }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t, com::LCID,
                          com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
        return E_NOTIMPL;
    }
};

// The member list is in alphabetical order whatever order the object gives,
// letter case aside, so a typed prefix chooses the first entry it begins.
TEST_F(EditorTest, TheMemberListIsInAlphabeticalOrderAndAPrefixChoosesItsFirstEntry) {
    const com::ComPtr<UnorderedMembers> object = com::makeObject<UnorderedMembers>();
    host.AddObject(u"Thing", object.get());
    Type(u"Thing.");
    ASSERT_TRUE(editor->View().listShown());
    EXPECT_EQ(editor->View().listItems(),
              (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma", u"GetA", u"GetB", u"Zoom"}));
    const struct {
        const char16_t* typed;
        const char16_t* chosen;
    } cases[] = {{u"g", u"Gamma"}, {u"ge", u"GetA"}, {u"getb", u"GetB"}, {u"A", u"alpha"},
                 {u"x", u""}};
    for (const auto& c : cases) {
        editor->SetWholeText(u"");
        Type(std::u16string(u"Thing.") + c.typed);
        EXPECT_EQ(editor->ListChoice(), c.chosen) << "typed " << kestrola::os::utf16ToUtf8(c.typed);
    }
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(editor->ListChoice(), u"Beta") << "Down walks the list in its shown order";
}

// The tip's bold piece follows the caret: the name before the parenthesis,
// then one parameter per comma; another line or a place left of the name
// closes it. Enter on a list with nothing chosen inserts nothing.
TEST_F(EditorTest, TheTipFollowsTheCaretAndAnEmptyChoiceInsertsNothing) {
    editor->SetWholeText(u"x = 1\r\n");
    editor->Model().SetCaret(1, 0);
    Type(u"MsgBox(");
    ASSERT_EQ(editor->View().tipCurrent(), 1);
    Type(u"\"a\", 1, ");
    EXPECT_EQ(editor->View().tipCurrent(), 3);
    editor->Model().SetCaret(1, 3);
    editor->SelectionMoved();
    EXPECT_EQ(editor->View().tipCurrent(), 0) << "inside the name: the name is current";
    editor->Model().SetCaret(1, 8);
    editor->SelectionMoved();
    EXPECT_EQ(editor->View().tipCurrent(), 1);
    Key(VK_UP);
    EXPECT_EQ(editor->View().tipText(), u"") << "another line closes the tip";

    editor->SetWholeText(u"Kestrola.rest");
    editor->Model().SetCaret(0, 8);
    Type(u".");
    ASSERT_TRUE(editor->View().listShown());
    Key(VK_RETURN);
    EXPECT_FALSE(editor->View().listShown());
    EXPECT_EQ(Text(), u"Kestrola.\r\n.rest") << "the line is split and nothing inserted";
}

// The MsgBox parameter tip stayed on the screen for the rest of the session:
// the tip and the member list go when the focus leaves the editor, and
// nothing brings them back until the next typing asks for them.
TEST_F(EditorTest, TheTipAndTheListGoWhenTheFocusLeaves) {
    Type(u"MsgBox ");
    ASSERT_NE(editor->View().tipText(), u"");
    editor->View().sendFocusOut();
    EXPECT_EQ(editor->View().tipText(), u"");
    editor->View().update();
    Type(u"\"x\"");
    EXPECT_EQ(editor->View().tipText(), u"") << "the tip came back without being asked for";
    Key(VK_RETURN);
    Type(u"Kestrola.");
    ASSERT_TRUE(editor->View().listShown());
    editor->View().sendFocusOut();
    EXPECT_FALSE(editor->View().listShown());
}

TEST_F(EditorTest, TheMemberListTakesItsKeysAndADoubleClick) {
    editor->SetWholeText(u"x = 1\r\n");
    editor->Model().SetCaret(1, 0);
    Type(u"kestrola.");
    ASSERT_TRUE(editor->View().listShown());
    const int32_t count = static_cast<int32_t>(editor->View().listItems().size());
    ASSERT_GT(count, 12);
    // Up, Down and the page keys move in the list and leave the caret alone.
    const int32_t column = editor->Model().CaretColumn();
    Key(VK_DOWN);
    EXPECT_EQ(editor->View().listSelection(), 0);
    Key(VK_NEXT);
    EXPECT_EQ(editor->View().listSelection(), 10);
    Key(VK_UP);
    EXPECT_EQ(editor->View().listSelection(), 9);
    Key(VK_PRIOR);
    EXPECT_EQ(editor->View().listSelection(), 0);
    for (int i = 0; i < count + 3; ++i) Key(VK_DOWN);
    EXPECT_EQ(editor->View().listSelection(), count - 1) << "stops at the last entry";
    EXPECT_EQ(editor->Model().CaretLine(), 1);
    EXPECT_EQ(editor->Model().CaretColumn(), column);
    // A prefix that matches nothing chooses nothing: a space then types only itself.
    Type(u"zz");
    EXPECT_EQ(editor->ListChoice(), u"");
    Key(VK_ESCAPE);
    EXPECT_FALSE(editor->View().listShown());
    EXPECT_EQ(Text(), u"x = 1\r\nKestrola.zz") << "the object's name takes its case";

    // A double click inserts the entry in place of what was typed after the dot.
    Key(VK_BACK);
    Key(VK_BACK);
    Key(VK_BACK);
    Type(u".Put");
    ASSERT_TRUE(editor->View().listShown());
    const auto items = editor->View().listItems();
    const auto at = std::find(items.begin(), items.end(), u"PutValue") - items.begin();
    editor->View().doubleClickListItem(static_cast<int32_t>(at));
    EXPECT_FALSE(editor->View().listShown());
    EXPECT_EQ(Text(), u"x = 1\r\nKestrola.PutValue");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"x = 1\r\nKestrola.Put") << "the insertion is one step";
    // The caret moved before the dot or to another line closes the list;
    // moved along what was typed after the dot, it leaves it open.
    const struct {
        int32_t line, column;
        bool open;
    } moves[] = {{1, 10, true}, {1, 8, false}, {0, 2, false}};
    for (const auto& m : moves) {
        editor->SetWholeText(u"x = 1\r\n");
        editor->Model().SetCaret(1, 0);
        Type(u"Kestrola.Ge");
        ASSERT_TRUE(editor->View().listShown());
        editor->Model().SetCaret(m.line, m.column);
        editor->SelectionMoved();
        EXPECT_EQ(editor->View().listShown(), m.open) << m.line << ":" << m.column;
        EXPECT_EQ(editor->ListShown(), m.open);
    }
    EXPECT_EQ(control->calls, 0);
}

// A dot after what is no object opens nothing and is typed as itself; Left
// and Right close an open list and move the caret as they would without it.
TEST_F(EditorTest, ADotAfterNoObjectOpensNothingAndTheArrowsCloseTheList) {
    for (const char16_t* typed : {u"3.", u"Nobody.", u"x = .", u"Kestrola.Nothing."}) {
        editor->SetWholeText(u"");
        Type(typed);
        EXPECT_FALSE(editor->View().listShown()) << kestrola::os::utf16ToUtf8(typed);
        EXPECT_FALSE(editor->ListShown());
        EXPECT_EQ(Text(), typed);
    }
    const struct {
        uint32_t key;
        int32_t column;
    } arrows[] = {{VK_LEFT, 10}, {VK_RIGHT, 11}};
    for (const auto& a : arrows) {
        editor->SetWholeText(u"");
        Type(u"Kestrola.Ge");
        ASSERT_TRUE(editor->View().listShown());
        Key(a.key);
        EXPECT_FALSE(editor->View().listShown()) << a.key;
        EXPECT_EQ(editor->Model().CaretColumn(), a.column) << a.key;
        EXPECT_EQ(Text(), u"Kestrola.Ge");
    }
    EXPECT_EQ(control->calls, 0);
}

// The tip opens on a space, a Tab or "(" after a known function, also inside
// a parenthesis group; Escape closes it, and so does a change of the name it
// belongs to. A member accepted in front of more text leaves that text as it was.
TEST_F(EditorTest, TheTipOpensOnItsThreeKeysAndGoesWithItsName) {
    const struct {
        const char16_t* typed;
        const char16_t* tip;
    } opens[] = {
        {u"MsgBox ", u"MsgBox("},
        {u"MsgBox\t", u"MsgBox("},
        {u"x = (Kestrola.GetValue(", u"GetValue(Param1, Param2, Param3)"},
        {u"NoSuchFunction(", u""},
        {u"Kestrola.NoSuchMethod(", u""},
    };
    for (const auto& o : opens) {
        editor->SetWholeText(u"");
        std::u16string typed = o.typed;
        const bool tab = typed.back() == u'\t';
        if (tab) typed.pop_back();
        Type(typed);
        if (tab) Key(VK_TAB);
        EXPECT_EQ(editor->View().tipText().substr(0, std::u16string(o.tip).size()), o.tip)
            << kestrola::os::utf16ToUtf8(o.typed);
        EXPECT_EQ(editor->TipShown(), *o.tip != 0) << kestrola::os::utf16ToUtf8(o.typed);
    }
    // The tip of a member starts after its dot: the caret on the dot closes it.
    editor->SetWholeText(u"");
    Type(u"x = (Kestrola.GetValue(");
    editor->Model().SetCaret(0, 16);
    editor->SelectionMoved();
    EXPECT_EQ(editor->View().tipCurrent(), 0) << "inside the member's name";
    editor->Model().SetCaret(0, 14);
    editor->SelectionMoved();
    EXPECT_FALSE(editor->TipShown()) << "on the dot, left of the name";

    editor->SetWholeText(u"");
    Type(u"MsgBox(");
    ASSERT_TRUE(editor->TipShown());
    Key(VK_ESCAPE);
    EXPECT_FALSE(editor->TipShown());
    EXPECT_EQ(editor->View().tipText(), u"");
    EXPECT_EQ(Text(), u"MsgBox(") << "Escape is the editor's key as well";

    // Typing into the name makes it another name: the tip goes.
    editor->SetWholeText(u"");
    Type(u"MsgBox(");
    editor->Model().SetCaret(0, 3);
    editor->SelectionMoved();
    ASSERT_TRUE(editor->TipShown());
    Type(u"x");
    EXPECT_EQ(Text(), u"MsgxBox(");
    EXPECT_FALSE(editor->TipShown());

    editor->SetWholeText(u"y = Kestrola + 1");
    editor->Model().SetCaret(0, 12);
    Type(u".getv ");
    EXPECT_EQ(Text(), u"y = Kestrola.GetValue  + 1")
        << "the member in place of what was typed, the space after it, the rest kept";
    EXPECT_FALSE(editor->ListShown());
    EXPECT_EQ(control->calls, 0);
}

// An entry clicked once becomes the choice: the next separator typed puts it
// in place of what was typed after the dot, as a prefix's match would.
TEST_F(EditorTest, AnEntryClickedOnceIsTheChoiceTheNextSeparatorInserts) {
    Type(u"Kestrola.Get");
    ASSERT_TRUE(editor->View().listShown());
    const auto items = editor->View().listItems();
    const auto at = std::find(items.begin(), items.end(), u"PutValue") - items.begin();
    ASSERT_LT(static_cast<size_t>(at), items.size());
    editor->View().clickListItem(static_cast<int32_t>(at));
    EXPECT_TRUE(editor->View().listShown()) << "a single click chooses, it does not insert";
    EXPECT_EQ(editor->ListChoice(), u"PutValue");
    Type(u"(");
    EXPECT_EQ(Text(), u"Kestrola.PutValue(");
    EXPECT_EQ(editor->View().tipText().rfind(u"PutValue(", 0), 0u);
    EXPECT_EQ(control->calls, 0);
}

// Only ASCII letters, digits and the underscore make a member's name: an
// accented letter typed after the dot ends it as any other separator does.
TEST_F(EditorTest, AnAccentedLetterEndsTheMemberAsASeparator) {
    Type(u"Kestrola.GetVal");
    ASSERT_TRUE(editor->View().listShown());
    ASSERT_EQ(editor->ListChoice(), u"GetValue");
    Type(u"\u00e9");
    EXPECT_FALSE(editor->ListShown());
    EXPECT_EQ(Text(), u"Kestrola.GetValue\u00e9");
    EXPECT_EQ(control->calls, 0);
}

TEST_F(EditorTest, EditingTheFailingLineTakesItsMarkAwayAndTheCaretIsReported) {
    std::vector<std::array<int32_t, 2>> reported;
    editor->SetCaretHandler([&](int32_t line, int32_t column) { reported.push_back({line, column}); });
    editor->SetWholeText(u"a = 1\r\nb = 2\r\nc = 3");
    host.m_nErrorLine = 1;
    editor->Model().SetCaret(2, 5);
    Type(u"4");
    EXPECT_EQ(host.m_nErrorLine, 1) << "another line keeps the mark";
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (std::array{2, 6}));
    editor->Model().SetCaret(1, 5);
    Type(u"5");
    EXPECT_EQ(host.m_nErrorLine, -1);
    EXPECT_NE(editor->Model().Lines().Colours(1).front(), CColorizer::kError);
}

// A new text and an inserted macro move the caret as typing does: the panel
// learns the caret's place, and a macro inserted on the failing line takes
// its mark away while one inserted elsewhere keeps it.
TEST_F(EditorTest, ANewTextAndAnInsertedMacroReportTheCaretAndEditTheFailingLine) {
    std::vector<std::array<int32_t, 2>> reported;
    editor->SetCaretHandler([&](int32_t line, int32_t column) { reported.push_back({line, column}); });
    const struct {
        const char* name;
        int32_t caretLine;  // -1: a new text instead of a macro
        std::array<int32_t, 2> caret;
        int32_t errorLine;
    } cases[] = {
        {"new text", -1, {0, 0}, 1},
        {"macro on the failing line", 1, {1, 5}, -1},
        {"macro on another line", 0, {0, 5}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->SetWholeText(u"a = 1\r\nb = 2\r\nc = 3");
        editor->Model().SetCaret(2, 3);
        host.m_nErrorLine = 1;
        reported.clear();
        if (c.caretLine < 0) {
            editor->SetWholeText(u"x = 1\r\ny = 2");
        } else {
            editor->Model().SetCaret(c.caretLine, 0);
            editor->InsertMacro(params, u"x = 1");
        }
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), c.caret);
        EXPECT_EQ(host.m_nErrorLine, c.errorLine);
    }
}

// A run that failed on a line leaves the line in the host; the next showing
// of the editor marks it, and a run without error takes the mark away.
TEST_F(EditorTest, TheLineARunFailedOnIsMarkedAtTheNextShowing) {
    editor->SetWholeText(u"a = 1\r\nb = 2\r\nc = 3");
    const auto marked = [&](int32_t line) {
        return editor->Model().Lines().Colours(line).front() == CColorizer::kError;
    };
    host.m_nErrorLine = 1;
    ASSERT_FALSE(marked(1));
    editor->ShowErrorLine();
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(0));
    EXPECT_FALSE(marked(2));
    host.m_nErrorLine = 2;
    editor->ShowErrorLine();
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(2));
    host.m_nErrorLine = -1;
    editor->ShowErrorLine();
    EXPECT_FALSE(marked(2));
}

TEST_F(EditorTest, KeysMoveByCharactersWordsLinesAndPages) {
    auto& model = editor->Model();
    struct Case {
        const char16_t* line;
        int32_t from;
        uint32_t key;
        int32_t to;
    };
    const Case cases[] = {
        {u"ab  cd", 4, VK_LEFT, 0},
        {u"a.bc", 3, VK_LEFT, 2},
        {u"   foo(x)", 0, VK_RIGHT, 6},
        {u"ab cd", 5, VK_LEFT, 3},
        {u"ab cd", 0, VK_RIGHT, 2},
    };
    for (const Case& c : cases) {
        editor->SetWholeText(c.line);
        model.SetCaret(0, c.from);
        Key(c.key, ColorEditView::kControl);
        EXPECT_EQ(model.CaretColumn(), c.to) << kestrola::os::utf16ToUtf8(c.line) << " " << c.from;
    }
    editor->SetWholeText(u"one\r\ntwo words\r\nx");
    model.SetCaret(1, 9);
    Key(VK_UP);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{0, 3}));
    Key(VK_DOWN);
    EXPECT_EQ(model.CaretColumn(), 3) << "no column is remembered";
    Key(VK_RIGHT, ColorEditView::kShift);
    Key(VK_RIGHT, ColorEditView::kShift);
    EXPECT_EQ(model.GetSelectedText(), u" w");
    Key(VK_RIGHT);
    EXPECT_FALSE(model.HasSelection());
    Key(VK_END, ColorEditView::kControl);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{2, 1}));
    Key(VK_HOME, ColorEditView::kControl);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{0, 0}));
    Key(VK_LEFT);
    EXPECT_EQ(model.CaretColumn(), 0) << "line 0 stays at column 0";
    model.SetCaret(1, 0);
    Key(VK_LEFT);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{0, 3}));
    Key(VK_RIGHT);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{1, 0}));

    // Page keys move by the rows in view and bring the target line to the top.
    std::u16string many;
    for (int i = 0; i < 40; ++i) many += u"ab\r\n";
    editor->SetWholeText(many + u"last line");
    model.SetGeometry(10, 10, 300, 100);
    model.SetCaret(3, 2);
    model.MoveKey(VK_NEXT, false, false);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{13, 2}));
    EXPECT_EQ(model.FirstVisibleLine(), 13);
    model.MoveKey(VK_NEXT, false, true);
    model.MoveKey(VK_NEXT, false, true);
    model.MoveKey(VK_NEXT, false, true);
    EXPECT_EQ(model.CaretLine(), 40) << "the last line";
    EXPECT_TRUE(model.HasSelection());
    model.MoveKey(VK_PRIOR, false, false);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{30, 2}));
    EXPECT_FALSE(model.HasSelection());
}

// Backspace, Delete and Enter do the same with Ctrl held as without it.
TEST_F(EditorTest, BackspaceDeleteAndEnterDoTheSameWithCtrlHeld) {
    auto& model = editor->Model();
    const struct {
        uint32_t key;
        const char16_t* after;
        int32_t line, column;
    } cases[] = {
        {VK_BACK, u"ac\r\nde", 0, 1},
        {VK_DELETE, u"ab\r\nde", 0, 2},
        {VK_RETURN, u"ab\r\nc\r\nde", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        editor->SetWholeText(u"abc\r\nde");
        model.SetCaret(0, 2);
        Key(c.key, ColorEditView::kControl);
        EXPECT_EQ(Text(), c.after);
        EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{c.line, c.column}));
        Key('Z', ColorEditView::kControl);
        EXPECT_EQ(Text(), u"abc\r\nde") << "one undo step";
    }
}

// Backspace and Delete bring the caret into view like the moving keys: a
// join onto the line above the first shown one scrolls up to it.
TEST_F(EditorTest, BackspaceAndDeleteKeepTheCaretInView) {
    auto& model = editor->Model();
    std::u16string many;
    for (int i = 0; i < 40; ++i) many += u"abcdefgh\r\n";
    const struct {
        uint32_t key;
        int32_t caretLine, caretColumn, firstLine, expectedFirst;
    } cases[] = {
        {VK_BACK, 20, 0, 20, 19},   // joined onto line 19, above the view
        {VK_DELETE, 5, 8, 20, 5},   // a caret scrolled out of view comes back
        {VK_BACK, 3, 4, 20, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        editor->SetWholeText(many + u"end");
        model.SetGeometry(10, 10, 300, 100);
        model.SetCaret(c.caretLine, c.caretColumn);
        model.SetFirstVisibleLine(c.firstLine);
        Key(c.key);
        EXPECT_EQ(model.FirstVisibleLine(), c.expectedFirst);
    }
}

// An undo shows the lines it changes: a line out of view becomes the first
// one shown, and one in view leaves the view where it is.
TEST_F(EditorTest, UndoBringsTheChangedLineToTheTopOfTheView) {
    auto& model = editor->Model();
    std::u16string many;
    for (int i = 0; i < 40; ++i) many += u"abcdefgh\r\n";
    const struct {
        int32_t line, firstBeforeUndo, expectedFirst;
    } cases[] = {{30, 0, 30}, {30, 35, 30}, {30, 25, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstBeforeUndo);
        editor->SetWholeText(many + u"end");
        model.SetGeometry(10, 10, 300, 100);
        model.SetCaret(c.line, 3);
        model.EnsureCaretVisible();
        Type(u"x");
        model.SetFirstVisibleLine(c.firstBeforeUndo);
        Key('Z', ColorEditView::kControl);
        EXPECT_EQ(model.Lines().Line(c.line), u"abcdefgh");
        EXPECT_EQ(model.FirstVisibleLine(), c.expectedFirst);
    }
}

// Cut and the comment toggle are edits even when they change nothing (no
// selection, only blank lines): after them nothing can be redone.
TEST_F(EditorTest, ACutOrCommentToggleThatChangesNothingStillEndsTheRedo) {
    auto& model = editor->Model();
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut);
        editor->SetWholeText(u"ab\r\n\r\ncd");
        model.SetCaret(0, 2);
        Type(u"x");
        Key('Z', ColorEditView::kControl);
        ASSERT_TRUE(model.CanRedo());
        model.SetCaret(1, 0);
        Key(cut ? 'X' : 'Q', ColorEditView::kControl);
        EXPECT_EQ(Text(), u"ab\r\n\r\ncd");
        EXPECT_FALSE(model.CanRedo());
    }
}

TEST_F(EditorTest, BlockIndentAndTheCommentToggle) {
    auto& model = editor->Model();
    editor->SetWholeText(u"      a\r\n  a\r\nb\r\n");
    model.SetSelection(0, 2, 2, 1);
    Key(VK_TAB, ColorEditView::kShift);
    EXPECT_EQ(Text(), u"  a\r\na\r\nb\r\n");
    EXPECT_EQ(model.GetSelectedText(), u"  a\r\na\r\nb") << "the block stays selected";
    EXPECT_EQ(model.CaretLine(), 0);
    Key(VK_TAB);
    EXPECT_EQ(Text(), u"      a\r\n    a\r\n    b\r\n");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"  a\r\na\r\nb\r\n") << "an indent is one step";
    // Without a selection Tab goes to the next stop.
    model.SetCaret(2, 1);
    Key(VK_TAB);
    EXPECT_EQ(model.Lines().Line(2), u"b   ");

    editor->SetWholeText(u"x = 1\r\n\r\nREM y\r\nrem z");
    model.SetSelection(0, 0, 2, 3);
    Key('Q', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"REM x = 1\r\n\r\ny\r\nrem z");
    EXPECT_EQ(model.GetSelectedText(), u"REM x = 1\r\n\r\ny");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"REM x = 1\r\n\r\nREM y\r\nrem z") << "one step per line";
    // Only "REM " in capitals at the start counts; the colouriser then
    // spells the old word in capitals too.
    model.SetCaret(3, 2);
    Key('Q', ColorEditView::kControl);
    EXPECT_EQ(model.Lines().Line(3), u"REM REM z");
}

// Backspace at the very start and Delete at the very end change nothing and
// leave no step to undo, but as edits they end what could be redone; Undo
// and Redo with nothing to apply change nothing. An unindent is one step per
// line, an indent one for the block.
TEST_F(EditorTest, KeysThatChangeNothingEndTheRedoAndBlockStepsAreCounted) {
    auto& model = editor->Model();
    const struct {
        uint32_t key;
        int32_t line, column;
    } idle[] = {{VK_BACK, 0, 0}, {VK_DELETE, 1, 2}};
    for (const auto& c : idle) {
        SCOPED_TRACE(c.key);
        editor->SetWholeText(u"ab\r\ncd");
        model.SetCaret(1, 2);
        Type(u"x");
        Key('Z', ColorEditView::kControl);
        ASSERT_TRUE(model.CanRedo());
        ASSERT_TRUE(model.CanUndo()) << "the text's own step";
        model.SetCaret(c.line, c.column);
        Key(c.key);
        EXPECT_EQ(Text(), u"ab\r\ncd");
        EXPECT_FALSE(model.CanRedo());
        Key('Z', ColorEditView::kControl);
        EXPECT_EQ(Text(), u"") << "the only step left is the text's";
        EXPECT_FALSE(model.CanUndo());
        Key('Z', ColorEditView::kControl);
        Key('Y', ColorEditView::kControl);
        Key('Y', ColorEditView::kControl);
        EXPECT_EQ(Text(), u"ab\r\ncd");
        EXPECT_FALSE(model.CanRedo());
    }

    editor->SetWholeText(u"        a\r\n    b\r\n      c");
    model.SetSelection(0, 0, 2, 1);
    Key(VK_TAB, ColorEditView::kShift);
    EXPECT_EQ(Text(), u"    a\r\nb\r\n  c");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"    a\r\nb\r\n      c") << "the last line's step alone";
    Key('Z', ColorEditView::kControl);
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"        a\r\n    b\r\n      c");
    model.SetSelection(0, 0, 2, 1);
    Key(VK_TAB);
    EXPECT_EQ(Text(), u"            a\r\n        b\r\n          c");
    Key('Z', ColorEditView::kControl);
    EXPECT_EQ(Text(), u"        a\r\n    b\r\n      c") << "the block's one step";
}

TEST_F(EditorTest, TheMouseSelectsCharactersAndWords) {
    auto& model = editor->Model();
    editor->SetWholeText(u"ab cd\r\nsecond line\r\n");
    const int32_t w = model.CellWidth(), h = model.LineHeight();
    ASSERT_GT(w, 1);
    auto x = [&](double column) { return ColorEditModel::kTextLeft + static_cast<int32_t>(column * w); };
    using Action = ColorEditView::MouseAction;
    // A click picks the nearest gap between characters.
    editor->View().sendMouse(Action::press, x(1.6), h / 2);
    EXPECT_EQ(model.CaretColumn(), 2);
    editor->View().sendMouse(Action::move, x(4.2), h + h / 2);
    editor->View().sendMouse(Action::release, x(4.2), h + h / 2);
    EXPECT_EQ(model.GetSelectedText(), u" cd\r\nseco");
    editor->View().sendMouse(Action::move, x(9), h / 2);  // not dragging: nothing
    EXPECT_EQ(model.CaretLine(), 1);
    // Shift extends from the anchor.
    editor->View().sendMouse(Action::press, x(0), h / 2);
    editor->View().sendMouse(Action::release, x(0), h / 2);
    editor->View().sendMouse(Action::press, x(2), h + 2, ColorEditView::kShift);
    editor->View().sendMouse(Action::release, x(2), h + 2);
    EXPECT_EQ(model.GetSelectedText(), u"ab cd\r\nse");
    // A click below the text goes to the last line.
    editor->View().sendMouse(Action::press, x(30), 40 * h);
    editor->View().sendMouse(Action::release, x(30), 40 * h);
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{2, 0}));
    // Double clicks: a word with the caret at its start; a space with the caret after it.
    editor->View().sendMouse(Action::doubleClick, x(3.2), h / 2);
    EXPECT_EQ(model.GetSelectedText(), u"cd");
    EXPECT_EQ(model.CaretColumn(), 3);
    editor->View().sendMouse(Action::doubleClick, x(2.2), h / 2);
    EXPECT_EQ(model.GetSelectedText(), u" ");
    EXPECT_EQ(model.CaretColumn(), 3);
    EXPECT_EQ(model.AnchorColumn(), 2);
}

// The search goes line by line from the caret in the chosen direction
// (forwards within each line), wraps once to the first or last line, and
// selects the match with the caret after it.
TEST(EditorSearch, DirectionWrapCaseAndTheEmptyText) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    editor.SetWholeText(u"foo a\r\nbar Foo\r\nx foo\r\nend");
    struct Case {
        int32_t line, column;  // the caret before
        const char16_t* text;
        bool ignoreCase, downwards, found;
        int32_t anchorLine, anchorColumn, caretColumn;
    };
    const Case cases[] = {
        {1, 0, u"foo", false, true, true, 2, 2, 5},    // down: the next line's
        {1, 0, u"foo", false, false, true, 0, 0, 3},   // up: the line before
        {1, 0, u"foo", true, true, true, 1, 4, 7},     // ignoring case: this line's
        {1, 0, u"FOO", true, false, true, 1, 4, 7},
        {1, 0, u"FOO", false, true, false, 1, 0, 0},   // with case: nowhere
        {2, 5, u"foo", false, true, true, 0, 0, 3},    // past the last: wraps to the first line
        {0, 1, u"foo", false, false, true, 2, 2, 5},   // before the first: wraps to the last line
        {0, 0, u"foo", false, false, true, 0, 0, 3},   // at the caret itself
        {2, 3, u"", false, true, true, 2, 3, 3},       // the empty text: at the caret
        {1, 0, u"\u00c9t\u00e9", true, true, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        model.SetSelection(c.line, c.column, c.line, c.column);
        EXPECT_EQ(model.Find(c.text, c.ignoreCase, c.downwards), c.found) << c.line << c.column;
        EXPECT_EQ(model.AnchorLine(), c.anchorLine) << c.line << c.column;
        EXPECT_EQ(model.AnchorColumn(), c.anchorColumn) << c.line << c.column;
        EXPECT_EQ(model.CaretLine(), c.anchorLine) << c.line << c.column;
        EXPECT_EQ(model.CaretColumn(), c.caretColumn) << c.line << c.column;
    }
    editor.SetWholeText(u"\u00e9T\u00c9 ab");
    model.SetSelection(0, 0, 0, 0);
    EXPECT_TRUE(model.Find(u"\u00c9t\u00e9", true, true)) << "accented letters fold too";
    EXPECT_EQ(model.CaretColumn(), 3);
}

// Undo puts caret and anchor back where they were before the key: after a
// Backspace or Delete nothing is left selected, so the next key types
// instead of deleting what the undo brought back.
TEST(EditorUndo, BackspaceAndDeleteUndoToTheCaretTheyStartedFrom) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    struct Case {
        const char* what;
        bool backspace;
        int32_t line, column;   // the caret before the key
        const char16_t* after;  // the text the key leaves
    };
    const Case cases[] = {
        {"backspace at a line's start joins it to the previous", true, 3, 0, u"a\r\nb\r\ncd\r\ne"},
        {"backspace inside a line", true, 2, 1, u"a\r\nb\r\n\r\nd\r\ne"},
        {"delete at a line's end joins the next", false, 2, 1, u"a\r\nb\r\ncd\r\ne"},
        {"delete inside a line", false, 3, 0, u"a\r\nb\r\nc\r\n\r\ne"},
    };
    for (const Case& c : cases) {
        editor.SetWholeText(u"a\r\nb\r\nc\r\nd\r\ne");
        model.SetCaret(c.line, c.column);
        if (c.backspace)
            model.Backspace();
        else
            model.DeleteChar();
        EXPECT_EQ(model.GetWholeText(), c.after) << c.what;
        model.Undo();
        EXPECT_EQ(model.GetWholeText(), u"a\r\nb\r\nc\r\nd\r\ne") << c.what;
        EXPECT_EQ(model.CaretLine(), c.line) << c.what;
        EXPECT_EQ(model.CaretColumn(), c.column) << c.what;
        EXPECT_FALSE(model.HasSelection()) << c.what;
        model.TypeChar(u'x');
        EXPECT_EQ(model.Lines().Count(), 5) << c.what << ": the next key inserts";
    }
    // A selection deleted comes back selected, as it was.
    editor.SetWholeText(u"abc\r\ndef");
    model.SetSelection(0, 1, 1, 2);
    model.Backspace();
    EXPECT_EQ(model.GetWholeText(), u"af");
    model.Undo();
    EXPECT_EQ(model.OrderedSelection(), (std::array<int32_t, 4>{0, 1, 1, 2}));
}

// Redo replays an undone step in the order it was first made: a paste of
// several lines at the end of the text comes back whole, its lines in place.
TEST(EditorUndo, RedoOfAStepOfSeveralLinesRestoresItInOrder) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    struct Case {
        const char* what;
        const char16_t* before;
        std::array<int32_t, 4> selection;  // anchor line and column, caret line and column
        const char16_t* pasted;
        const char16_t* after;
    };
    const Case cases[] = {
        {"at the end of a one-line text", u"abc", {0, 3, 0, 3}, u"x\ny\nz", u"abcx\r\ny\r\nz"},
        {"inside a line", u"ab\r\ncd", {0, 1, 0, 1}, u"1\n2\n3\n", u"a1\r\n2\r\n3\r\nb\r\ncd"},
        {"over a selection of two lines", u"ab\r\ncd\r\nef", {0, 1, 1, 1}, u"X\nY",
         u"aX\r\nYd\r\nef"},
    };
    for (const Case& c : cases) {
        editor.SetWholeText(c.before);
        model.SetSelection(c.selection[0], c.selection[1], c.selection[2], c.selection[3]);
        model.ReplaceSelection(c.pasted);
        EXPECT_EQ(model.GetWholeText(), c.after) << c.what;
        const int32_t caretLine = model.CaretLine(), caretColumn = model.CaretColumn();
        model.Undo();
        EXPECT_EQ(model.GetWholeText(), c.before) << c.what;
        model.Redo();
        EXPECT_EQ(model.GetWholeText(), c.after) << c.what << ": redone";
        EXPECT_EQ(model.CaretLine(), caretLine) << c.what;
        EXPECT_EQ(model.CaretColumn(), caretColumn) << c.what;
        model.Undo();
        EXPECT_EQ(model.GetWholeText(), c.before) << c.what << ": undone again";
    }
}

// A new text is one undo step: undone, the editor holds one empty line, and
// redone the text comes back; what was typed before it cannot be undone. An
// empty text is no step.
TEST(EditorUndo, ANewTextIsOneStepThatUndoesToAnEmptyEditor) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    model.TypeChar(u'q');
    editor.SetWholeText(u"a = 1\r\nb = 2\r\nc");
    ASSERT_TRUE(model.CanUndo());
    model.Undo();
    EXPECT_EQ(model.GetWholeText(), u"");
    EXPECT_EQ(model.Lines().Count(), 1);
    EXPECT_EQ(model.CaretLine(), 0);
    EXPECT_EQ(model.CaretColumn(), 0);
    EXPECT_FALSE(model.CanUndo()) << "the typing before the text is gone";
    model.Redo();
    EXPECT_EQ(model.GetWholeText(), u"a = 1\r\nb = 2\r\nc");
    EXPECT_EQ(model.Lines().Count(), 3);

    editor.SetWholeText(u"");
    EXPECT_FALSE(model.CanUndo());
    EXPECT_FALSE(model.CanRedo());
}

// Inserted text keeps printable characters, accents and tabs (as spaces);
// carriage returns and other control characters are dropped, so that a line
// never holds a character the file would read back as a line end.
TEST(EditorInsert, ControlCharactersOfAnInsertedTextAreDropped) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    editor.SetWholeText(u"ab");
    model.SetSelection(0, 1, 0, 1);
    model.ReplaceSelection(u"x\ry\x01\x1b\x7f\u00e9\tz\r\nw");
    EXPECT_EQ(model.GetWholeText(), u"axy\u00e9    z\r\nwb");
    EXPECT_EQ(model.Lines().Count(), 2);
    EXPECT_EQ(model.CaretLine(), 1);
    EXPECT_EQ(model.CaretColumn(), 2) << "after the rest of the line";
}

// An insertion that keeps nothing (only carriage returns or control
// characters, or nothing at all) changes no line and leaves no undo step, so
// Undo takes back the edit before it; over a selection it is the deletion.
TEST(EditorInsert, AnInsertionOfNothingKeptLeavesNoUndoStep) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    for (const char16_t* nothing : {u"\r", u"\x01\r\x1b", u""}) {
        editor.SetWholeText(u"ab");
        model.SetCaret(0, 2);
        model.TypeChar(u'c');
        model.ReplaceSelection(nothing);
        EXPECT_EQ(model.GetWholeText(), u"abc");
        model.Undo();
        EXPECT_EQ(model.GetWholeText(), u"ab");
    }
    editor.SetWholeText(u"abcd");
    model.SetSelection(0, 1, 0, 3);
    model.ReplaceSelection(u"\r");
    EXPECT_EQ(model.GetWholeText(), u"ad");
    EXPECT_EQ(model.CaretColumn(), 1);
    model.Undo();
    EXPECT_EQ(model.GetWholeText(), u"abcd");
}

// A line put in above the caret (a constant's declaration at the script's
// head) leaves the caret and the selection on the text they were on, so the
// next key edits there; its undo takes them back with the line.
TEST(EditorInsert, ALineInsertedAboveTheCaretKeepsItOnItsText) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    editor.SetWholeText(u"' head\r\nx = A\r\ny = a longer line");
    model.SetSelection(2, 4, 2, 17);
    model.InsertLineAt(1, u"Const A = 1");
    EXPECT_EQ((std::array{model.AnchorLine(), model.AnchorColumn()}), (std::array{3, 4}));
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{3, 17}));
    EXPECT_EQ(model.GetSelectedText(), u"a longer line");
    model.TypeChar(u'z');
    EXPECT_EQ(model.GetWholeText(), u"' head\r\nConst A = 1\r\nx = A\r\ny = z");
    model.Undo();
    model.Undo();
    EXPECT_EQ(model.GetWholeText(), u"' head\r\nx = A\r\ny = a longer line");
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{2, 17}));
    // Below the caret nothing moves.
    model.SetCaret(0, 3);
    model.InsertLineAt(1, u"Const B = 2");
    EXPECT_EQ((std::array{model.CaretLine(), model.CaretColumn()}), (std::array{0, 3}));
}

// A text of several lines leaves the caret at the end of the line it ends
// on, after what stood behind the caret; one line leaves it after the
// insertion; Enter leaves it at the start of the new line. One undo each.
TEST(EditorInsert, ATextOfSeveralLinesLeavesTheCaretAtTheEndOfItsLastLine) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    struct Case {
        const char* what;
        const char16_t* before;
        int32_t column;          // the caret on line 0
        const char16_t* typed;   // inserted; nullptr: the Enter key
        const char16_t* after;
        int32_t line, caret;     // the caret afterwards
    };
    const Case cases[] = {
        {"two lines inside a line", u"abcd", 2, u"F\u00eate\r\nna\u00efve",
         u"abF\u00eate\r\nna\u00efvecd", 1, 7},
        {"a text ending with a line feed", u"ab", 1, u"x\n", u"ax\r\nb", 1, 1},
        {"three lines at the end", u"ab", 2, u"x\ny\nz", u"abx\r\ny\r\nz", 2, 1},
        {"one line", u"ab", 1, u"xy", u"axyb", 0, 3},
        {"the Enter key", u"abcd", 2, nullptr, u"ab\r\ncd", 1, 0},
    };
    for (const Case& c : cases) {
        editor.SetWholeText(c.before);
        model.SetCaret(0, c.column);
        if (c.typed)
            model.ReplaceSelection(c.typed);
        else
            model.TypeChar(u'\r');
        EXPECT_EQ(model.GetWholeText(), c.after) << c.what;
        EXPECT_EQ(model.CaretLine(), c.line) << c.what;
        EXPECT_EQ(model.CaretColumn(), c.caret) << c.what;
        EXPECT_FALSE(model.HasSelection()) << c.what;
        model.Undo();
        EXPECT_EQ(model.GetWholeText(), c.before) << c.what << ": one undo";
        EXPECT_EQ(model.CaretColumn(), c.column) << c.what << ": one undo";
    }
}

// A loaded text goes through the same door: a stray carriage return, a form
// feed or another control character never reaches a line, tabs become spaces
// counted on the kept characters, and what the panel compares a just-opened
// script with is what the editor holds.
TEST(EditorLoad, ControlCharactersOfALoadedTextAreDropped) {
    struct Case {
        std::u16string text, held;
        int32_t lines;
    };
    const Case cases[] = {
        {u"a\rb\x01" u"c\td\r\ne", u"abc d\r\ne", 2},
        {u"x\x0c = 1\ny\x1b\x7f\n", u"x = 1\ny\n", 3},
        {u"old\rmac\r", u"oldmac", 1},
        {std::u16string(u"\u00e9\x00\t!", 4), u"\u00e9   !", 1},
        // Two empty lines and nothing else are an empty text.
        {u"\n", u"", 2},
        {u"\r\n", u"", 2},
    };
    for (const Case& c : cases) {
        ColorEditModel model;
        model.SetWholeText(c.text);
        EXPECT_EQ(model.GetWholeText(), c.held) << kestrola::os::utf16ToUtf8(c.held);
        EXPECT_EQ(model.Lines().Count(), c.lines) << kestrola::os::utf16ToUtf8(c.held);
        EXPECT_EQ(ColorEditModel::AsLoaded(c.text), c.held) << kestrola::os::utf16ToUtf8(c.held);
        for (int32_t i = 0; i < model.Lines().Count(); ++i)
            EXPECT_EQ(model.Lines().Colours(i).size(), model.Lines().Line(i).size());
    }
    // Enter in a new editor leaves two empty lines: still no text.
    ColorEditModel typed;
    typed.TypeChar(u'\r');
    EXPECT_EQ(typed.Lines().Count(), 2);
    EXPECT_EQ(typed.GetWholeText(), u"");
    typed.TypeChar(u'x');
    EXPECT_EQ(typed.GetWholeText(), u"\r\nx");
}

TEST(EditorScrolling, BarsPagesAndTheWheel) {
    CScripter host;
    CScriptEditor editor(&host);
    ColorEditModel& model = editor.Model();
    std::u16string text;
    for (int i = 0; i < 100; ++i) text += u"line\r\n";
    text.pop_back();
    text.pop_back();
    editor.SetWholeText(text);
    model.SetGeometry(10, 10, 300, 100);  // ten rows, 29 visible columns
    ASSERT_EQ(model.Lines().Count(), 100);
    ColorEditModel::ScrollState s = model.UpdateScrollBars();
    EXPECT_EQ(s.verticalMax, 99);
    EXPECT_EQ(s.verticalPage, 10);
    EXPECT_EQ(s.horizontalMax, 0) << "short lines need no horizontal bar";
    struct Step {
        ColorEditModel::ScrollRequest request;
        int32_t from, to;
    };
    const Step steps[] = {
        {ColorEditModel::kLineForward, 0, 1},  {ColorEditModel::kLineForward, 90, 90},
        {ColorEditModel::kLineBack, 0, 0},     {ColorEditModel::kPageForward, 95, 102},
        {ColorEditModel::kPageBack, 5, 0},     {ColorEditModel::kPageBack, 50, 43},
        {ColorEditModel::kEnd, 0, 90},         {ColorEditModel::kStart, 50, 0},
    };
    for (const Step& step : steps) {
        model.ScrollVertical(ColorEditModel::kThumb, step.from);
        model.ScrollVertical(step.request);
        EXPECT_EQ(model.FirstVisibleLine(), step.to) << step.request << " from " << step.from;
    }
    // The thumb goes at most to the line count.
    model.ScrollVertical(ColorEditModel::kThumb, 150);
    EXPECT_EQ(model.FirstVisibleLine(), 100);
    // One wheel message is five lines, whatever its delta; Ctrl or Shift: none.
    model.ScrollVertical(ColorEditModel::kThumb, 20);
    model.Wheel(120, false);
    EXPECT_EQ(model.FirstVisibleLine(), 15);
    model.Wheel(-360, false);
    EXPECT_EQ(model.FirstVisibleLine(), 20);
    model.Wheel(-120, true);
    EXPECT_EQ(model.FirstVisibleLine(), 20);
    // The caret pulls the view along; when everything fits the view starts at the top.
    model.SetCaret(60, 2);
    model.EnsureCaretVisible();
    EXPECT_EQ(model.FirstVisibleLine(), 51);
    model.SetGeometry(10, 10, 300, 2000);
    model.UpdateScrollBars();
    EXPECT_EQ(model.FirstVisibleLine(), 0);

    // A long line scrolls sideways, and the view's bars carry the model's state.
    editor.SetWholeText(std::u16string(80, u'x'));
    model.SetGeometry(10, 10, 300, 100);
    model.SetCaret(0, 80);
    model.EnsureCaretVisible();
    EXPECT_EQ(model.FirstVisibleColumn(), 80 + 29 / 4 - 29);
    model.ScrollHorizontal(ColorEditModel::kThumb, 500);
    EXPECT_EQ(model.FirstVisibleColumn(), 80 - 29);
    s = model.UpdateScrollBars();
    EXPECT_EQ(s.horizontalMax, 79);
    EXPECT_EQ(s.horizontalPage, 29);
    // Sideways a page is three quarters of the whole width's 30 columns, a
    // line stops where the longest line's end is in view, the far right
    // leaves the view.
    const Step sideways[] = {
        {ColorEditModel::kLineForward, 50, 51}, {ColorEditModel::kLineForward, 51, 51},
        {ColorEditModel::kLineBack, 0, 0},      {ColorEditModel::kLineBack, 7, 6},
        {ColorEditModel::kPageForward, 5, 27},  {ColorEditModel::kPageForward, 45, 67},
        {ColorEditModel::kPageBack, 10, 0},     {ColorEditModel::kPageBack, 40, 18},
        {ColorEditModel::kStart, 33, 0},        {ColorEditModel::kEnd, 12, 12},
    };
    for (const Step& step : sideways) {
        model.ScrollHorizontal(ColorEditModel::kThumb, step.from);
        model.ScrollHorizontal(step.request);
        EXPECT_EQ(model.FirstVisibleColumn(), step.to) << step.request << " from " << step.from;
    }
    model.ScrollHorizontal(ColorEditModel::kThumb, 51);
    editor.View().resize(320, 200);
    editor.View().triggerScrollBar(false, 5);  // to the start
    EXPECT_EQ(model.FirstVisibleColumn(), 0);
    editor.View().triggerScrollBar(false, 1);
    EXPECT_EQ(model.FirstVisibleColumn(), 1);
    EXPECT_EQ(editor.View().scrollBar(false)[2], 1);

    // Another text starts at the top left, with no drag going on.
    model.ScrollHorizontal(ColorEditModel::kThumb, 40);
    model.ScrollVertical(ColorEditModel::kThumb, 0);
    model.MouseDown(15, 5, false);
    ASSERT_EQ(model.FirstVisibleColumn(), 40);
    ASSERT_TRUE(model.Dragging());
    editor.SetWholeText(std::u16string(90, u'y'));
    EXPECT_EQ(model.FirstVisibleColumn(), 0);
    EXPECT_EQ(model.FirstVisibleLine(), 0);
    EXPECT_FALSE(model.Dragging());
    EXPECT_EQ(editor.View().scrollBar(false)[2], 0);
}

TEST_F(EditorTest, TheContextMenuAndTheClipboardFoldPastedAccents) {
    editor->SetWholeText(u"abcd");
    auto enabled = [&](uint32_t id) {
        for (const auto& item : editor->View().contextMenuItems())
            if (item.id == id) return item.enabled;
        ADD_FAILURE() << id;
        return false;
    };
    const auto items = editor->View().contextMenuItems();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[4].text, u"&Copy");
    EXPECT_EQ(items[7].text, u"Select &All");
    EXPECT_TRUE(enabled(CScriptEditor::ID_EDIT_UNDO)) << "a loaded text is one undo step";
    EXPECT_FALSE(enabled(CScriptEditor::ID_EDIT_REDO));
    EXPECT_FALSE(enabled(CScriptEditor::ID_EDIT_CUT));
    EXPECT_FALSE(enabled(CScriptEditor::ID_EDIT_COPY));
    EXPECT_TRUE(enabled(CScriptEditor::ID_EDIT_SELECT_ALL));
    kestrola::ui::SetClipboardText(u"F\u00eate\r\nna\u00efve");
    EXPECT_TRUE(enabled(CScriptEditor::ID_EDIT_PASTE));
    editor->Model().SetCaret(0, 2);
    editor->OnCommand(CScriptEditor::ID_EDIT_PASTE);
    EXPECT_EQ(Text(), u"abFete\r\nnaivecd") << "pasted accents are folded to their letters";
    EXPECT_EQ(editor->Model().CaretLine(), 1);
    editor->OnCommand(CScriptEditor::ID_EDIT_UNDO);
    EXPECT_EQ(Text(), u"abcd");
    // The folded letters, and a question mark for every other character
    // past ASCII; the clipboard itself keeps what it holds.
    kestrola::ui::SetClipboardText(u"\u00e8\u00e9\u00ea\u00eb\u00f9\u00fb\u00fc\u00e0\u00e2\u00ee\u00ef\u00e7"
                                   u"\u00e1\u00c9\u20ac\u2192\U0001F600x");
    editor->OnCommand(CScriptEditor::ID_EDIT_PASTE);
    EXPECT_EQ(Text(), u"abeeeeuuuaaiic?????xcd");
    EXPECT_EQ(kestrola::ui::GetClipboardText().size(), 19u);
    editor->OnCommand(CScriptEditor::ID_EDIT_UNDO);
    EXPECT_EQ(Text(), u"abcd");
    EXPECT_TRUE(enabled(CScriptEditor::ID_EDIT_REDO));
    editor->Model().SetCaret(0, 1);
    editor->Model().SetCaret(0, 3, true);
    EXPECT_TRUE(enabled(CScriptEditor::ID_EDIT_CUT));
    editor->OnCommand(CScriptEditor::ID_EDIT_CUT);
    EXPECT_EQ(Text(), u"ad");
    EXPECT_EQ(kestrola::ui::GetClipboardText(), u"bc");
    // Find hands a one-line selection to the search field.
    std::u16string found = u"none";
    editor->SetFindHandler([&](const std::u16string& t) { found = t; });
    editor->Model().SelectAll();
    Key('F', ColorEditView::kControl);
    EXPECT_EQ(found, u"ad");
    // With a find box, Find fills it, focuses it and selects its text.
    const HWND box = kestrola::ui::CreateWindowExW(0, u"edit", u"old", WS_VISIBLE, 0, 0, 80, 20, 0, 0);
    ASSERT_NE(box, 0u);
    QWidget* boxWindow = kestrola::ui::windowWidget(box)->window();
    boxWindow->activateWindow();
    QApplication::setActiveWindow(boxWindow);
    editor->SetFindBox(box);
    Key('F', ColorEditView::kControl);
    EXPECT_EQ(kestrola::ui::GetWindowTextString(box), u"ad");
    EXPECT_EQ(kestrola::ui::GetFocus(), box);
    editor->SetFindBox(0);
    kestrola::ui::DestroyWindow(box);
    kestrola::ui::EmptyClipboard();
    EXPECT_FALSE(enabled(CScriptEditor::ID_EDIT_PASTE));

    // The real menu on a right click: what it shows, and the chosen command runs.
    editor->View().show();
    editor->Model().SetCaret(0, 1);
    QStringList shown;
    QList<bool> states;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            shown << action->text();
            states << action->isEnabled();
        }
        // Chosen as a person would with the keyboard.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Select &All")) menu->setActiveAction(action);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    });
    editor->View().sendContextMenu(20, 5);
    EXPECT_EQ(shown, (QStringList{"Undo", "Redo", "Cut", "&Copy", "Paste", "Select &All"}));
    EXPECT_EQ(states, (QList<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(editor->Model().GetSelectedText(), u"ad") << "Select All ran";
}

TEST_F(EditorTest, ColoursOfCommentsStringsKeywordsAndTheErrorLine) {
    CColorizer colorizer;
    colorizer.SetHost(&host);
    colorizer.LoadKeywords();
    struct Case {
        std::u16string text;
        std::u16string expected;  // the text after colouring
        std::u16string classes;   // p plain, c comment, s string, k keyword, e error
    };
    const Case cases[] = {
        {u"Dim x ' note", u"Dim x ' note", u"kkkpppcccccc"},
        {u"s = \"it's\" s", u"s = \"it's\" s", u"ppppsssscscc"},
        {u"rem old", u"REM old", u"ccccccc"},
        {u"dim my_var1", u"Dim my_var1", u"kkkpppppppp"},
        {u"x.Value", u"x.Value", u"ppppppp"},
        // Names of the language take the spelling of its library.
        {u"msgbox vbcrlf", u"MsgBox vbCrLf", u"kkkkkkpkkkkkk"},
        {u"INSTRREV(a)", u"InStrRev(a)", u"kkkkkkkkppp"},
        {u"   ", u"   ", u"ppp"},
    };
    auto classOf = [](ColorRef c) {
        return c == CColorizer::kComment   ? u'c'
               : c == CColorizer::kString  ? u's'
               : c == CColorizer::kKeyword ? u'k'
               : c == CColorizer::kError   ? u'e'
                                           : u'p';
    };
    for (const Case& c : cases) {
        std::u16string text = c.text;
        std::vector<ColorRef> colours;
        colorizer.ColorLine(3, text, colours);
        std::u16string classes;
        for (ColorRef colour : colours) classes += classOf(colour);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(classes, c.classes) << kestrola::os::utf16ToUtf8(c.text);
    }
    host.m_nErrorLine = 3;
    std::u16string text = u"x = \"a b\"";
    std::vector<ColorRef> colours;
    colorizer.ColorLine(3, text, colours);
    std::u16string classes;
    for (ColorRef colour : colours) classes += classOf(colour);
    EXPECT_EQ(classes, u"eeeeseses");
    // A REM part of the error line is a comment from its first letter on.
    text = u"x = \"a\" rem b";
    colorizer.ColorLine(3, text, colours);
    classes.clear();
    for (ColorRef colour : colours) classes += classOf(colour);
    EXPECT_EQ(classes, u"eeeeseseccccc");
    EXPECT_EQ(text, u"x = \"a\" REM b");

    // The editor's own colouriser has no host: no error line, no rewrites
    // and no question to the language, only the built-in keywords.
    CColorizer plain;
    plain.LoadKeywords();
    text = u"dim msgbox ' rem";
    plain.ColorLine(3, text, colours);
    classes.clear();
    for (ColorRef colour : colours) classes += classOf(colour);
    EXPECT_EQ(classes, u"kkkppppppppccccc");
    EXPECT_EQ(text, u"dim msgbox ' rem");
}

// A selection from column 3 of line 2 back to column 1 of line 5 fills
// line 2 from column 3 on, lines 3 and 4 whole and column 0 of line 5; the
// lines are blanks, so each cell is the one colour it is filled with.
TEST_F(EditorTest, AMultiLineSelectionFillsExactlyItsCells) {
    std::u16string text;
    for (int i = 0; i < 7; ++i) text += u"        \r\n";
    editor->SetWholeText(text);
    editor->View().show();
    editor->Model().SetSelection(2, 3, 5, 1);
    editor->View().update();
    const std::filesystem::path file =
        std::filesystem::path(KESTROLA_BUILD_DIR) / "script_editor_selection.png";
    ASSERT_TRUE(editor->View().savePicture(file));
    const QImage picture(QString::fromStdString(file.string()));
    ASSERT_FALSE(picture.isNull());
    const int32_t w = editor->Model().CellWidth(), h = editor->Model().LineHeight();
    std::vector<std::string> rows;
    for (int32_t line = 0; line < 7; ++line) {
        std::string row;
        for (int32_t column = 0; column < 8; ++column) {
            const QColor cell = picture.pixelColor(10 + column * w + w / 2, line * h + h / 2);
            row += cell == QColor(Qt::black) ? '#' : cell == QColor(Qt::white) ? '.' : '?';
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"........", "........", "...#####", "########",
                                              "########", "#.......", "........"}));
}

TEST_F(EditorTest, APictureOfTheColouredEditor) {
    editor->SetWholeText(
        u"' Acquire a map and note the temperature (\u00B0C)\r\n"
        u"Option Explicit\r\n"
        u"Dim v, id\r\n"
        u"Const VQ_FAST = &H10\r\n"
        u"Kestrola.PutValue 0, \"KestrolaAccumulation\", 9\r\n"
        u"If Kestrola.GetValue(0, \"KestrolaAccumulation\", v) = -7 Then\r\n"
        u"    MsgBox \"caf\u00E9 d\u00E9j\u00E0 \" & v\r\n"
        u"End If\r\n"
        u"rem done\r\n");
    host.m_nErrorLine = 5;
    editor->Model().Lines().RecolourAll();
    editor->View().show();
    EXPECT_EQ(editor->Model().CellWidth(), editor->View().cellWidth());
    // A selection made with the mouse, then the member list opened on line 7.
    const int32_t w = editor->Model().CellWidth(), h = editor->Model().LineHeight();
    editor->View().sendMouse(ColorEditView::MouseAction::press, 10 + 9 * w, 4 * h + h / 2);
    editor->View().sendMouse(ColorEditView::MouseAction::move, 10 + 17 * w, 4 * h + h / 2);
    editor->View().sendMouse(ColorEditView::MouseAction::release, 10 + 17 * w, 4 * h + h / 2);
    EXPECT_EQ(editor->Model().GetSelectedText(), u"PutValue");
    const std::array selection = editor->Model().OrderedSelection();
    editor->Model().SetCaret(9, 0);
    Type(u"Kestrola.Get");
    ASSERT_TRUE(editor->View().listShown());
    EXPECT_EQ(editor->ListChoice().rfind(u"Get", 0), 0u);
    editor->Model().SetSelection(selection[0], selection[1], selection[2], selection[3]);
    const std::filesystem::path picture =
        std::filesystem::path(KESTROLA_BUILD_DIR) / "script_editor.png";
    ASSERT_TRUE(editor->View().savePicture(picture));
    EXPECT_GT(std::filesystem::file_size(picture), 1000u);
}

}  // namespace
