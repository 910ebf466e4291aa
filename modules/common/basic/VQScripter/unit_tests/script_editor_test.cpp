// The script editor under offscreen Qt: files in and out unchanged, typing,
// undo and redo, macros with their constants, colours, and completion that
// never calls the object it completes.

#include "script_editor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "automation/automation_ctrl.h"
#include "counting_control.h"
#include "platform/com/object.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "script_file.h"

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

TEST_F(EditorTest, CompletionAfterTheObjectsNameRunsNothing) {
    Type(u"Kestrola.");
    ASSERT_TRUE(editor->View().listShown());
    const auto items = editor->View().listItems();
    EXPECT_NE(std::find(items.begin(), items.end(), u"GetValue"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), u"PutValue"), items.end());
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
    const auto at = std::find(items.begin(), items.end(), u"GetValue") - items.begin();
    editor->View().setListSelection(static_cast<int32_t>(at));
    Key(VK_RETURN);
    EXPECT_FALSE(editor->View().listShown());
    Type(u"(");
    EXPECT_EQ(Text(), u"Kestrola.GetValue(");
    EXPECT_EQ(editor->View().tipText(), u"GetValue(Param1, Param2, Param3)");
    // A call's result has no static type: typing its dot offers nothing and calls nothing.
    Type(u"0, \"x\", v).");
    EXPECT_FALSE(editor->View().listShown());
    Type(u" Mid(");
    EXPECT_EQ(editor->View().tipText(), u"Mid(arg1, arg2, [arg3])");
    EXPECT_EQ(control->calls, 0);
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
    editor->Model().SetCaret(4, 9);
    editor->Model().SetCaret(4, 17, true);
    const std::filesystem::path picture =
        std::filesystem::path(KESTROLA_BUILD_DIR) / "script_editor.png";
    ASSERT_TRUE(editor->View().savePicture(picture));
    EXPECT_GT(std::filesystem::file_size(picture), 1000u);
}

}  // namespace
