// Texts of the script module: splitting, run names, constant literals and
// declarations, macro placeholders and the script file codec.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "macro_library.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "script_constants.h"
#include "script_file.h"
#include "script_shortcuts.h"
#include "scripter.h"

namespace {

// Members are initialised before the constructor's body runs, so the reset happens once tree and
// params exist. gtest builds a fresh fixture for each TEST_F, so what one test writes to the tree
// is meant to be gone before the next one starts.
struct TreeTest : ::testing::Test {
    TreeTest() { ResetTreeStateForTests(); }
    CVQTree tree;
    // Built from tree, so it must stay declared after it. It is a live handle rather than a
    // snapshot: nodes taken from it show what later calls of the module write below them.
    CVQVar params = tree.Root()["Params"]["VQScript"];
};

TEST(SplitText, PiecesAtEverySeparator) {
    struct Case {
        std::u16string source;
        std::vector<std::u16string> pieces;
    };
    // With n separators in the source there are n + 1 pieces, empty ones included, so "a\n" gives
    // "a" and "". A source without a separator is the exception: it gives no piece at all, not one
    // piece with the whole text.
    const Case cases[] = {
        {u"a", {}},
        {u"a\nb", {u"a", u"b"}},
        {u"a\n", {u"a", u""}},
        {u"a\n\nb", {u"a", u"", u"b"}},
        {u"\n", {u"", u""}},
    };
    for (const Case& c : cases) {
        // The vector starts with a leftover entry to prove that SplitText replaces its contents.
        // For "a" the expected result is empty, which fails if the function returns early without
        // clearing.
        std::vector<std::u16string> pieces{u"stale"};
        EXPECT_EQ(SplitText(c.source, u"\n", pieces), static_cast<int32_t>(c.pieces.size()));
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST(ErrorScroll, TheEditorShowsTheLinesAroundAnError) {
    // The first visible line is the error line less 5, held between 0 and the line count less 40.
    // For 100 lines: 3 - 5 is raised to 0, 50 - 5 is 45, and 90 - 5 = 85 is cut to 100 - 40 = 60.
    // A result of -1 means no scrolling, for a script of 40 lines or for a negative error line.
    EXPECT_EQ(CVQScripter::FirstLineForError(100, 3), 0);
    EXPECT_EQ(CVQScripter::FirstLineForError(100, 50), 45);
    EXPECT_EQ(CVQScripter::FirstLineForError(100, 90), 60);
    EXPECT_EQ(CVQScripter::FirstLineForError(40, 30), -1) << "short scripts do not scroll";
    EXPECT_EQ(CVQScripter::FirstLineForError(100, -1), -1);
}

// The search scrolls a long script so that the match's line stands five
// lines below the top (never past the last 40 lines); a script of 40 lines
// or fewer is left where it was.
TEST_F(TreeTest, TheSearchShowsTheMatchesLine) {
    CVQScripter scripter;
    scripter.Module().Start(nullptr, 0x5C21, nullptr);
    CVQVar root = tree.Root();
    CVQStatus ctx;
    // Both pointers refer to the local root, so root has to outlive each call that is given ctx.
    ctx.m_pParamVars = &root;
    ctx.m_pCurrVars = &root;
    CScriptEditor& editor = scripter.OpenEditor(&ctx);
    ColorEditModel& model = editor.Model();
    const CVQVar params = scripter.Params(&ctx);
    // The last two rows stand on either side of the 40-line limit. With 40 lines the view keeps
    // the 7 set below. With 41 lines, 30 - 5 = 25 is cut to 41 - 40 = 1.
    const struct {
        int32_t lines, match, first;
    } cases[] = {{100, 90, 60}, {100, 50, 45}, {100, 3, 0}, {40, 30, 7}, {41, 30, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, match on " << c.match);
        std::u16string text;
        // The line break goes in front of each line but the first, so the text has exactly c.lines
        // lines and no empty one at the end. Only the line c.match holds the word searched for.
        for (int32_t i = 0; i < c.lines; ++i)
            text += std::u16string(i ? u"\n" : u"") + (i == c.match ? u"x = Target" : u"y = 0");
        editor.SetWholeText(text);
        // Each case starts from the top of the text. Without this the caret left by the case
        // before could decide where the search begins.
        model.SetSelection(0, 0, 0, 0);
        // 7 differs from the results expected of the scrolling cases (60, 45, 0 and 1), so finding
        // it again in the 40-line case shows that the view was not touched.
        model.SetFirstVisibleLine(7);
        params["SearchString"] = "Target";
        params["SearchOptions"] = 0x2;
        scripter.SearchScript(&ctx);
        EXPECT_EQ(model.CaretLine(), c.match);
        // The caret ends behind the match: "x = " is 4 characters and "Target" is 6, which gives
        // column 10.
        EXPECT_EQ(model.CaretColumn(), 10);
        EXPECT_EQ(model.FirstVisibleLine(), c.first);
    }
    scripter.Module().Start(nullptr, 0, nullptr);
}

// A path a caller gives in Windows form ("\" separators, any letter case)
// names the file the file system holds; a native one stays as it is.
TEST(NativePath, AWindowsFormPathNamesTheFileItMeans) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-native-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Procedures");
    const auto file = folder / "Procedures" / "Align.vbs";
    ASSERT_TRUE(kestrola::os::writeWholeFile(file, "x = 1\n").ok());
    // Only the separators are changed here. The second path below also changes the case of the
    // folder and of the file name, so on a case-sensitive file system NativePath has to look up
    // the real names, not just turn the slashes round.
    std::string windows = folder.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    for (const std::string& given : {folder.string() + "/Procedures/Align.vbs",
                                     windows + "\\procedures\\ALIGN.vbs"}) {
        std::error_code error;
        // The overload with an error code returns false for a path that does not exist instead of
        // throwing, so a wrong result is reported together with the path that was given.
        EXPECT_TRUE(std::filesystem::equivalent(NativePath(given), file, error)) << given;
    }
    std::filesystem::remove_all(folder);
}

// An editor closed and opened again shows the text it held, even an
// emptied one, not the stored script.
TEST_F(TreeTest, AReopenedEditorShowsTheTextItWasClosedWith) {
    // The empty text is the case that matters: code that takes an empty kept text for no kept text
    // would fall back to the stored script.
    for (const std::u16string kept : {u"x = 1", u""}) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(kept));
        CVQScripter scripter;
        scripter.Module().Start(nullptr, 0x5C21, nullptr);
        CVQVar root = tree.Root();
        CVQStatus ctx;
        ctx.m_pParamVars = &root;
        ctx.m_pCurrVars = &root;
        // The stored script differs from both kept texts, so the last check can tell which of the
        // two sources the reopened editor was filled from.
        scripter.Params(&ctx)["Text"] = "stored = 0";
        EXPECT_EQ(scripter.OpenEditor(&ctx).GetWholeText(), u"stored = 0");
        // The editor is still open here, so OpenEditor has to hand back the same one. The text set
        // through this reference is the one CloseEditor must keep.
        scripter.OpenEditor(&ctx).SetWholeText(kept);
        scripter.CloseEditor(&ctx);
        EXPECT_EQ(scripter.OpenEditor(&ctx).GetWholeText(), kept);
    }
}

TEST(RunName, InsideTheProgramFolderWithoutExtension) {
    // The folder matches in spite of the different letter case, and the separator of the given
    // path is kept in the result.
    EXPECT_EQ(CVQScripter::RunName("C:\\Prog\\Scripts\\a.vbs", "c:\\prog\\"), "Scripts\\a");
    EXPECT_EQ(CVQScripter::RunName("/prog/Scripts/a.vbs", "/prog/"), "Scripts/a");
    // A path outside the program folder comes back whole, with its extension.
    EXPECT_EQ(CVQScripter::RunName("/elsewhere/a.vbs", "/prog/"), "/elsewhere/a.vbs");
}

// The same call starts and ends a run. A run whose index variable is -1 is given the lowest free
// pair and its number is written to the variable; a second call with that variable frees the pair.
// Here pairs 0 and 1 are taken, 1 is freed and taken again, then 0 is freed and taken again.
TEST(RunningScripts, ANewRunTakesTheFirstFreePair) {
    CVQScripter scripter;
    CScripter first, second, third, fourth;
    CVQStatus ctx;
    // Each run needs an index variable of its own, starting at -1, because the call that ends the
    // run finds the pair through it.
    int32_t a = -1, b = -1, c = -1, d = -1;
    scripter.TrackRunningScript(&first, &a, &ctx);
    scripter.TrackRunningScript(&second, &b, &ctx);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    scripter.TrackRunningScript(&second, &b, &ctx);  // the second run ends
    scripter.TrackRunningScript(&third, &c, &ctx);
    EXPECT_EQ(c, 1) << "the busy first pair is passed over";
    scripter.TrackRunningScript(&first, &a, &ctx);  // the first run ends
    scripter.TrackRunningScript(&fourth, &d, &ctx);
    EXPECT_EQ(d, 0);
    int32_t beyond = 7;  // a pair never handed out is ignored
    scripter.TrackRunningScript(nullptr, &beyond, &ctx);
}

TEST(ConstantValue, DecimalHexAndOctalLiterals) {
    struct Case {
        const char16_t* text;
        int32_t value;
    };
    // A hex value that fits 16 bits is read as a signed 16-bit number, so &HFFFF is -1 while
    // &H7FFF stays 32767. A closing "&" asks for the wide reading, 65535, and &H10000 no longer
    // fits 16 bits and stays 65536. Octal works with or without the O: &17 is 1 * 8 + 7 = 15.
    // Reading stops at the first character that is no digit, so "12abc" gives 12, and a text
    // without leading digits gives 0.
    const Case cases[] = {
        {u"42", 42},
        {u"-7", -7},
        {u"&H1F", 31},
        {u"&h10", 16},
        {u"&O17", 15},
        {u"&17", 15},
        {u"&H7FFF", 32767},
        {u"&HFFFF", -1},
        {u"&HFFFF&", 65535},
        {u"&H10000", 65536},
        {u"&H7FFFFFFF", 0x7FFFFFFF},
        {u"12abc", 12},
        {u"x", 0},
        {u"", 0},
        {u"-&H10", -16},
        // the lowest value negated stays itself (two's complement), not undefined
        {u"-2147483648", INT32_MIN},
        {u"-&H80000000", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseConstantValue(c.text), c.value) << kestrola::os::utf16ToUtf8(c.text);
}

TEST(ConstDeclaration, GoesInFrontOfTheFirstCodeLineUnlessPresent) {
    // Leading comments and Const lines are passed over, so the new declaration follows the ones
    // already there and still stands before the code that uses it.
    EXPECT_EQ(InsertConstDeclaration(u"' comment\nConst A = 1\nx = A", u"Const B = 2"),
              u"' comment\nConst A = 1\nConst B = 2\nx = A");
    // A declaration counts as present wherever it stands, even below code, and whatever its letter
    // case and spacing. The script then comes back unchanged.
    EXPECT_EQ(InsertConstDeclaration(u"x = 1\nconst  a=1", u"Const A = 1"), u"x = 1\nconst  a=1");
    EXPECT_EQ(InsertConstDeclaration(u"", u"Const A = 1"), u"Const A = 1\n");
    // The inserted line takes the line ending the script uses. An empty script has none to copy
    // and gets a plain line feed.
    EXPECT_EQ(InsertConstDeclaration(u"x = 1\r\ny = 2\r\n", u"Const A = 1"),
              u"Const A = 1\r\nx = 1\r\ny = 2\r\n");
}

TEST_F(TreeTest, ConstantsFileWithHexValuesDeclaresWhatAScriptUses) {
    const auto file = std::filesystem::temp_directory_path() / "kestrola-constants.vbs";
    // A comment line names the group of the constants below it, stored as their "Function". The
    // line with two equals signs is no valid declaration and is left out, so MODE_OCT becomes
    // entry 2, not 3.
    ASSERT_TRUE(kestrola::os::writeWholeFile(file,
                                             "' Widgets\r\n"
                                             "Const VQW_BUTTON = 4\r\n"
                                             "const VQW_MASK = &H1F\r\n"
                                             "Const BROKEN = 1 = 2\r\n"
                                             "' Modes\r\n"
                                             "CONST MODE_OCT = &O17\r\n")
                    .ok());
    ASSERT_TRUE(LoadScriptConstants(params, file));
    // From here on the checks rest on what was put in the tree; the file is no longer needed.
    std::filesystem::remove(file);
    const CVQVar list = params["MACRO_CONSTANTS"];
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_STREQ(list[1]["Constant"].GetString().c_str(), "VQW_MASK");
    EXPECT_EQ(static_cast<int32_t>(list[1]["Value"]), 31);
    EXPECT_STREQ(list[1]["Function"].GetString().c_str(), "Widgets");
    EXPECT_EQ(static_cast<int32_t>(list[2]["Value"]), 15);
    EXPECT_STREQ(list[2]["Function"].GetString().c_str(), "Modes");

    // The value is written out in decimal, 31 for &H1F, not as the file spelled it. MODE_OCTAL
    // merely begins with the constant MODE_OCT, so nothing is declared for it.
    EXPECT_EQ(CheckScriptConstants(params, u"x = VQW_MASK + MODE_OCTAL\n"),
              u"Const VQW_MASK = 31\nx = VQW_MASK + MODE_OCTAL\n");
    EXPECT_FALSE(LoadScriptConstants(params, "/no/such/file"));
    EXPECT_EQ(params["MACRO_CONSTANTS"].GetSize(), 3) << "an unreadable file changes nothing";
}

// Declaration lines in any letter case and spacing, before any comment line
// too; a constant counts only as a whole word, once, in the list's order.
TEST_F(TreeTest, ConstantsAreReadInAnySpellingAndFoundAsWholeWords) {
    const auto file = std::filesystem::temp_directory_path() / "kestrola-constants-words.vbs";
    // Three spellings to accept and one line to ignore: indented with extra blanks, upper case
    // without blanks around "=", and a bare "const" that declares nothing. The first two stand
    // above any comment line, so their group is the empty string.
    ASSERT_TRUE(kestrola::os::writeWholeFile(file,
                                             "  Const KR_FRAME  = 7  \n"
                                             "CONST KR_AA=5\n"
                                             "const\n"
                                             "' Tables\n"
                                             "Const KR_B = 2\n")
                    .ok());
    ASSERT_TRUE(LoadScriptConstants(params, file));
    std::filesystem::remove(file);
    const CVQVar list = params["MACRO_CONSTANTS"];
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_STREQ(list[0]["Constant"].GetString().c_str(), "KR_FRAME");
    EXPECT_EQ(static_cast<int32_t>(list[0]["Value"]), 7);
    EXPECT_STREQ(list[0]["Function"].GetString().c_str(), "");
    EXPECT_STREQ(list[1]["Constant"].GetString().c_str(), "KR_AA");
    EXPECT_EQ(static_cast<int32_t>(list[1]["Value"]), 5);
    EXPECT_STREQ(list[2]["Function"].GetString().c_str(), "Tables");

    struct Case {
        const char16_t* script;
        std::vector<std::u16string> declarations;
    };
    const std::u16string aa = u"Const KR_AA = 5", b = u"Const KR_B = 2";
    // A longer word that contains the name is no use of it, at either end: KR_AAB, MY_KR_AA and
    // KR_AA2 declare nothing. Such a word must not end the search either, as the fourth script
    // uses KR_AA itself only on its second line. The fifth names KR_B first but gets KR_AA first,
    // the order of the list. Names in the script are matched with their exact letter case.
    const Case cases[] = {
        {u"x = KR_AA + 1", {aa}},
        {u"x = KR_AAB + MY_KR_AA + KR_AA2", {}},
        {u"KR_AA", {aa}},
        {u"y = KR_AAB\nz = KR_AA", {aa}},
        {u"KR_B = KR_AA + KR_AA * KR_AA", {aa, b}},
        {u"x = kr_aa", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstantDeclarations(params, c.script), c.declarations)
            << kestrola::os::utf16ToUtf8(c.script);
    const std::u16string checked = CheckScriptConstants(params, u"x = KR_B + KR_AA\n");
    EXPECT_EQ(checked, u"Const KR_AA = 5\nConst KR_B = 2\nx = KR_B + KR_AA\n");
    // The declarations added by the first check are recognised as present, so a script may be
    // checked before every run without growing.
    EXPECT_EQ(CheckScriptConstants(params, checked), checked) << "a second check adds nothing";
}

TEST_F(TreeTest, MacroPlaceholdersTakeTheirVariablesValues) {
    // A variable with choices holds them as numbered children, and "INDEX" is the zero-based
    // number of the chosen one: 2 picks the third, "3". A variable without choices is a plain
    // value, such as Name below.
    CVQVar speed = params["MACRO_VARIABLE"]["Speed"];
    speed[0] = "1";
    speed[1] = "2";
    speed[2] = "3";
    speed["INDEX"] = 2;
    params["MACRO_VARIABLE"]["Name"] = "fast";
    // The name before the colon picks the variable; the list behind it is replaced along with the
    // brackets, at every place the placeholder stands.
    EXPECT_EQ(FillMacroBody(params, u"x = [Speed:1;2;3] + [Speed:1;2;3]"), u"x = 3 + 3");
    EXPECT_EQ(FillMacroBody(params, u"y = [Name:fast]"), u"y = fast");
    // Brackets without a colon, without a name or without an end are ordinary text and must come
    // through unchanged.
    EXPECT_EQ(FillMacroBody(params, u"[Note] [:x] [Open"), u"[Note] [:x] [Open");
}

// A value is inserted as typed: brackets in it are text, not placeholders
// (one that holds its own placeholder would otherwise grow without end).
// The chosen macro by category and rank, its description, and the
// placeholders of its text: names in order of first appearance, one value or
// a list of choices each, a name repeated in another letter case skipped, and
// brackets without a name ignored.
TEST_F(TreeTest, SelectingAMacroReadsItsPlaceholders) {
    // "custom" and "Custom" are two categories, which the selection below must keep apart. The
    // second text mixes valid placeholders with forms to skip: a repeated name, no name, no colon
    // and no closing bracket.
    const struct {
        const char* category;
        const char16_t* text;
    } macros[] = {{"custom", u"lower [Speed:9]"},
                  {"Custom", u"[File:a.txt] [Mode:Fast;Slow] [mode:x] [:x] [x] [Pick:Fast;] [open"},
                  {"Motors", u"[Axis:X;Y;Z]"}};
    for (int32_t i = 0; i < 3; ++i) {
        params["MACRO_LIST"][i]["CATEGORY"] = macros[i].category;
        params["MACRO_LIST"][i]["Description"] = ("macro " + std::to_string(i)).c_str();
        params["MACRO_LIST"][i]["TEXT"] = macros[i].text;
    }
    params["MACRO_CATEGORIES"][0] = "Custom";
    params["MACRO_CATEGORIES"][1] = "Motors";
    // Writes the selection, runs SelectMacro and returns the description it published. Category 0
    // stands for all macros and category n for MACRO_CATEGORIES[n - 1]; the index is then a rank
    // among the macros of that category.
    auto select = [&](int32_t category, int32_t index) {
        params["MACRO_CATEGORIES_INDEX"] = category;
        params["MACRO_INDEX"] = index;
        SelectMacro(params);
        return std::string(params["MACRO_DESCRIPTION"].GetString().c_str());
    };
    EXPECT_EQ(select(0, 2), "macro 2") << "all categories";
    EXPECT_EQ(select(1, 0), "macro 1") << "\"Custom\" is not \"custom\"";
    EXPECT_EQ(select(2, 0), "macro 2");
    // Only one macro is in "Motors" so far, so rank 1 finds none there and the index is used as a
    // position in the whole list, which gives macro 1.
    EXPECT_EQ(select(2, 1), "macro 1") << "past the matching macros: that entry of the list";
    // With a second "Motors" macro in the list, the same selection (2, 1) has a match and no
    // longer falls back to the list position.
    params["MACRO_LIST"][3]["CATEGORY"] = "Motors";
    params["MACRO_LIST"][3]["Description"] = "macro 3";
    EXPECT_EQ(select(2, 1), "macro 3") << "the second macro of the category in list order";
    EXPECT_STREQ(SelectedMacro(params)["CATEGORY"].GetString().c_str(), "Motors");
    // Takes the added macro out again, so the list is back to the three entries from the table.
    params["MACRO_LIST"][3].Remove(1);

    select(1, 0);
    const CVQVar names = params["MACRO_VARIABLES"], values = params["MACRO_VARIABLE"];
    // Of the seven bracket forms in the text three count: File, Mode and Pick. "[mode:x]" repeats
    // Mode, and Mode keeps its two choices.
    ASSERT_EQ(names.GetSize(), 3);
    EXPECT_STREQ(names[0].GetString().c_str(), "File");
    EXPECT_STREQ(names[1].GetString().c_str(), "Mode");
    EXPECT_STREQ(names[2].GetString().c_str(), "Pick");
    EXPECT_STREQ(values["File"].GetString().c_str(), "a.txt");
    ASSERT_EQ(values["Mode"].GetSize(), 2);
    EXPECT_STREQ(values["Mode"][1].GetString().c_str(), "Slow");
    // A separator at the end makes a last, empty choice, so "Fast;" is a list of two and not the
    // single value "Fast".
    ASSERT_EQ(values["Pick"].GetSize(), 2);
    EXPECT_STREQ(values["Pick"][1].GetString().c_str(), "");
    // The next macro starts from nothing.
    select(2, 0);
    EXPECT_EQ(params["MACRO_VARIABLES"].GetSize(), 1);
    EXPECT_FALSE(params["MACRO_VARIABLE"]["File"].Exists());
}

// A selection that designates no macro (an empty list, an index past its
// end or below 0) leaves no description and no placeholder of the macro
// shown before it.
TEST_F(TreeTest, ASelectionOfNoMacroClearsTheDescriptionAndPlaceholders) {
    // The pairs are an empty list, the index just past the end, one far past it, and a negative
    // one.
    const struct {
        int32_t listed, index;
    } cases[] = {{0, 0}, {2, 2}, {2, 7}, {2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.listed) + " / " + std::to_string(c.index));
        // The cases share one tree, so the macros left by the case before are removed first.
        params["MACRO_LIST"].Remove(1);
        params["MACRO_CATEGORIES_INDEX"] = 0;
        params["MACRO_LIST"][0]["Description"] = "shown";
        params["MACRO_LIST"][0]["TEXT"] = u"[File:a.txt]";
        params["MACRO_INDEX"] = 0;
        SelectMacro(params);
        // Makes sure there is something to clear. Without a published placeholder the checks at
        // the end of the loop would pass even if SelectMacro did nothing.
        ASSERT_EQ(params["MACRO_VARIABLES"].GetSize(), 1);
        params["MACRO_LIST"].Remove(1);
        // The macros listed now have a placeholder of another name, so a selection that wrongly
        // lands on one of them shows up in the description and in the number of variables.
        for (int32_t i = 0; i < c.listed; ++i) {
            params["MACRO_LIST"][i]["Description"] = "other";
            params["MACRO_LIST"][i]["TEXT"] = u"[Mode:a;b]";
        }
        params["MACRO_INDEX"] = c.index;
        SelectMacro(params);
        EXPECT_STREQ(params["MACRO_DESCRIPTION"].GetString().c_str(), "");
        EXPECT_EQ(params["MACRO_VARIABLES"].GetSize(), 0);
        EXPECT_FALSE(params["MACRO_VARIABLE"]["File"].Exists());
        EXPECT_EQ(params["MACRO_LIST"].GetSize(), c.listed) << "the list is not grown";
    }
}

TEST_F(TreeTest, AValueHoldingBracketsIsInsertedAsTyped) {
    // The value of A looks like the placeholder of B. The text must be filled in one pass: "[A:1]"
    // becomes "[B:2]" and stays so, while the "[B:2]" typed in the text becomes "b".
    params["MACRO_VARIABLE"]["A"] = "[B:2]";
    params["MACRO_VARIABLE"]["B"] = "b";
    EXPECT_EQ(FillMacroBody(params, u"[A:1] [B:2]"), u"[B:2] b");
    params["MACRO_VARIABLE"]["A"] = "x[A:1]";
    // Both places are filled although the value holds the placeholder being replaced. Searching
    // again from the start after each insertion would never end here.
    EXPECT_EQ(FillMacroBody(params, u"[A:1] and [A:1]"), u"x[A:1] and x[A:1]");
}

TEST(ScriptFile, AccentedTextComesBackByteForByte) {
    // The first two strings are the same text in two encodings: é is the bytes C3 A9 in UTF-8 and
    // the single byte E9 in code page 1252. The third starts with a byte order mark, which has to
    // survive the round trip as well.
    const std::string utf8 = "' Temp\xC3\xA9rature \xC2\xB5m\r\nx = \"\xC3\xA0\"\r\n";
    const std::string cp1252 = "' Temp\xE9rature \xB5m\r\nx = \"\xE0\"\r\n";
    const std::string bom = "\xEF\xBB\xBFx = \"\xE2\x82\xAC\"\n";
    for (const std::string& bytes : {utf8, cp1252, bom}) {
        ScriptEncoding encoding{};
        // Decoding also reports which encoding it found. The caller has to keep that value and
        // hand it back when encoding, or the file would change its form on saving.
        const std::u16string text = DecodeScriptBytes(bytes, &encoding);
        EXPECT_EQ(EncodeScriptText(text, encoding), bytes);
    }
    EXPECT_EQ(DecodeScriptBytes(utf8), DecodeScriptBytes(cp1252));
    // A character 1252 cannot hold turns a 1252 file into UTF-8, never into '?'.
    EXPECT_EQ(EncodeScriptText(u"\u20AC\u4E2D", ScriptEncoding::cp1252),
              "\xE2\x82\xAC\xE4\xB8\xAD");
    // Script text ends at the first zero byte. The length 5 is passed because a string built from
    // the literal alone would already stop there and the test would show nothing.
    EXPECT_EQ(DecodeScriptBytes(std::string("ab\0cd", 5)), u"ab");
}

}  // namespace

namespace {

// Shortcuts: the same script twice gives two; a bitmap is a copy named
// after the tick count (signed), never over another shortcut's file, and a
// replaced or removed shortcut's file stays; removing a shortcut moves the
// later ones up with their bitmap entries.
TEST_F(TreeTest, ShortcutBitmapsAreNamedByTheTickAndTheirFilesStay) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-shortcuts-" + std::to_string(::getpid()));
    // A bitmap left by an earlier process with the same id would occupy a name and shift the
    // expected numbers. The folder is not created again here, so the first SetShortcutBitmap has
    // to do that itself.
    std::filesystem::remove_all(folder);
    const auto picked =
        folder.parent_path() / ("kestrola-picked-" + std::to_string(::getpid()) + ".bmp");
    ASSERT_TRUE(kestrola::os::writeWholeFile(picked, "BM-picture").ok());
    for (const char* path : {"/s/a.vbs", "/s/b.vbs", "/s/b.vbs"}) {
        params["FilePath"] = path;
        AddScriptShortcut(params);
    }
    // An empty path is added like any other, as the fourth shortcut. It never gets a bitmap, which
    // the last removal below depends on.
    params["FilePath"] = "";
    AddScriptShortcut(params);
    ASSERT_EQ(params["SCRIPT_SHORTCUTS"].GetSize(), 4);
    EXPECT_STREQ(params["SCRIPT_SHORTCUTS"][2].GetString().c_str(), "/s/b.vbs");
    EXPECT_STREQ(params["SCRIPT_SHORTCUTS"][3].GetString().c_str(), "");
    EXPECT_FALSE(params["SCRIPT_SHORTCUTS_ICON"].Exists()) << "adding writes no bitmap entry";

    struct Step {
        int32_t shortcut;
        uint32_t tick;
        const char* number;  // the entry and the file's name
    } steps[] = {
        {0, 123456, "123456"},
        {1, 123456, "123457"},          // the same millisecond: the next free name
        {2, 0xFFFFFFF0u, "-16"},        // a tick past 2^31 prints signed
        {1, 777, "777"},                // a new picture; 123457.bmp stays
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.number);
        // The name is made from the tick count, so the clock is held at a fixed value to make it
        // predictable.
        kestrola::os::holdTickCountForTests(step.tick);
        ASSERT_TRUE(SetShortcutBitmap(params, step.shortcut, picked, folder));
        EXPECT_STREQ(params["SCRIPT_SHORTCUTS_ICON"][step.shortcut].GetString().c_str(), step.number);
        std::string bytes;
        EXPECT_TRUE(kestrola::os::readWholeFile(folder / (std::string(step.number) + ".bmp"), bytes).ok());
        EXPECT_EQ(bytes, "BM-picture");
    }
    // No shortcut refers to this file since the fourth step, yet it must still be there.
    EXPECT_TRUE(std::filesystem::exists(folder / "123457.bmp"));

    // A copy that fails, or a shortcut that does not exist, changes nothing.
    kestrola::os::holdTickCountForTests(900);
    // The three failures are a missing picture, an index equal to the number of shortcuts and a
    // negative index. With the clock held at 900, a copy made by mistake would be called 900.bmp,
    // which is looked for below.
    EXPECT_FALSE(SetShortcutBitmap(params, 0, folder / "missing.bmp", folder));
    EXPECT_FALSE(SetShortcutBitmap(params, 4, picked, folder));
    EXPECT_FALSE(SetShortcutBitmap(params, -1, picked, folder));
    // The held value is kept outside this test, so it is given back before the test ends.
    kestrola::os::resetTickCountForTests();
    EXPECT_STREQ(params["SCRIPT_SHORTCUTS_ICON"][0].GetString().c_str(), "123456");
    // Entries exist for shortcuts 0 to 2 only; the refused calls added none for shortcut 3 or 4.
    EXPECT_EQ(params["SCRIPT_SHORTCUTS_ICON"].GetSize(), 3);
    EXPECT_FALSE(std::filesystem::exists(folder / "900.bmp"));

    // Removing shortcut 0 moves the others up with their bitmaps; its file stays.
    RemoveScriptShortcut(params, 0);
    // There is no shortcut 7, so this call must leave the list alone: three remain, not two.
    RemoveScriptShortcut(params, 7);
    ASSERT_EQ(params["SCRIPT_SHORTCUTS"].GetSize(), 3);
    EXPECT_STREQ(params["SCRIPT_SHORTCUTS"][0].GetString().c_str(), "/s/b.vbs");
    // What was entry 1 is now entry 0. If the two lists did not move together, the shortcuts would
    // show each other's pictures.
    EXPECT_STREQ(params["SCRIPT_SHORTCUTS_ICON"][0].GetString().c_str(), "777");
    EXPECT_STREQ(params["SCRIPT_SHORTCUTS_ICON"][1].GetString().c_str(), "-16");
    EXPECT_TRUE(std::filesystem::exists(folder / "123456.bmp"));
    // The last shortcut has no bitmap entry: removing it leaves the others'.
    RemoveScriptShortcut(params, 2);
    EXPECT_EQ(params["SCRIPT_SHORTCUTS"].GetSize(), 2);
    EXPECT_EQ(params["SCRIPT_SHORTCUTS_ICON"].GetSize(), 2);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(picked);
}

}  // namespace

namespace {

TEST_F(TreeTest, MacroLibrariesListTheirMacrosAndCategories) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-lib-" + std::to_string(::getpid()) + ".vbm");
    // A header is "<!" and three fields set apart by ";": name, category and description.
    // "<!Wait;Timing;" is complete, its third field being just empty, while "<!Broken;header" has
    // two fields and is dropped together with the line below it.
    ASSERT_TRUE(kestrola::os::writeWholeFile(file,
                                             "loose line\r\n"
                                             "<!Move;Motors;Moves a motor\r\n"
                                             "Kestrola.MoveMotor \"X\", [Pos:0]\r\n"
                                             "<!Broken;header\r\n"
                                             "orphan body\r\n"
                                             "<!Wait;Timing;\r\n"
                                             "<!Go;Motors;Again\r\n"
                                             "x = 1\r\n")
                    .ok());
    LoadMacroLibrary(params, file);
    const CVQVar list = params["MACRO_LIST"];
    // The four are the nameless one for the text before the first header, then Move, Wait and Go.
    ASSERT_EQ(list.GetSize(), 4);
    EXPECT_STREQ(list[0]["Name"].GetString().c_str(), "") << "text before the first header";
    EXPECT_EQ(NodeText(list[0]["TEXT"]), u"loose line\r\n");
    EXPECT_STREQ(list[1]["Name"].GetString().c_str(), "Move");
    EXPECT_EQ(NodeText(list[1]["TEXT"]), u"Kestrola.MoveMotor \"X\", [Pos:0]\r\n")
        << "a header without three fields lends its body to nobody";
    EXPECT_FALSE(list[2]["TEXT"].Exists()) << "no body lines, no text";
    EXPECT_STREQ(list[3]["CATEGORY"].GetString().c_str(), "Motors");
    const CVQVar categories = params["MACRO_CATEGORIES"];
    // "Custom" comes first although no macro here belongs to it. Then each category is listed
    // once, in order of first appearance; Motors is used by two macros.
    ASSERT_EQ(categories.GetSize(), 3);
    EXPECT_STREQ(categories[0].GetString().c_str(), "Custom");
    EXPECT_STREQ(categories[1].GetString().c_str(), "Motors");
    EXPECT_STREQ(categories[2].GetString().c_str(), "Timing");
    std::filesystem::remove(file);
}

// The category list is the last library's alone, after "Custom" (which a
// library's own "Custom" does not repeat; "custom" is another category),
// while the macros of every library read stay listed. A header longer than
// a piece of 1999 characters leaves its rest as the macro's first body line.
TEST_F(TreeTest, TheCategoriesAreTheLastLibrarysAndLongLinesAreReadInPieces) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-libs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string description(2000, 'd');
    // "<!Long;Motors;" is 14 characters and the description 2000, so this header line has 2014.
    // The first piece of 1999 leaves 1999 - 14 = 1985 for the description, and the other 15
    // characters begin the body.
    ASSERT_TRUE(kestrola::os::writeWholeFile(folder / "first.vbm",
                                             "<!Old;Legacy;First\r\nold = 1\r\n"
                                             "<!Long;Motors;" + description + "\r\nlong = 2\n")
                    .ok());
    ASSERT_TRUE(kestrola::os::writeWholeFile(folder / "second.vbm",
                                             "<!Mine;Custom;\r\nmine = 1\r\n"
                                             "<!Low;custom;\r\n"
                                             "<!Go;Motors;\r\ngo = 1\r\n")
                    .ok());
    LoadMacroLibrary(params, folder / "first.vbm");
    // The missing file is read between the two libraries to show that a failed load neither clears
    // the categories nor adds a macro.
    LoadMacroLibrary(params, folder / "missing.vbm");
    const CVQVar categories = params["MACRO_CATEGORIES"];
    ASSERT_EQ(categories.GetSize(), 3) << "a missing file changes nothing";
    EXPECT_STREQ(categories[1].GetString().c_str(), "Legacy");
    const CVQVar list = params["MACRO_LIST"];
    ASSERT_EQ(list.GetSize(), 2);
    const std::string head = "<!Long;Motors;" + description;
    EXPECT_EQ(std::string(list[1]["Description"].GetString().c_str()),
              head.substr(14, 1999 - 14));
    EXPECT_EQ(NodeText(list[1]["TEXT"]),
              kestrola::os::cp1252ToUtf16(head.substr(1999) + "\r\nlong = 2\n"))
        << "the rest of the header line, then the body with its lone line feed";

    LoadMacroLibrary(params, folder / "second.vbm");
    // The handle was taken before this load and still shows the added entries: two macros from the
    // first library and three from the second.
    ASSERT_EQ(list.GetSize(), 5) << "the first library's macros stay";
    // Tree keys ignore letter case: "Category" reaches what other tests read as "CATEGORY".
    EXPECT_STREQ(list[0]["Category"].GetString().c_str(), "Legacy");
    std::vector<std::string> names;
    for (int32_t k = 0; k < categories.GetSize(); ++k) names.emplace_back(categories[k].GetString().c_str());
    // Legacy is gone because the second library does not use it. Its "Custom" is covered by the
    // fixed first entry, while "custom" is listed as a category of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"Custom", "custom", "Motors"}));
    std::filesystem::remove_all(folder);
}

// Counts the calls of the tree it passes them to.
struct CountingTree final : IVQTree {
    // The tree is borrowed, not owned, so it has to outlive this object.
    explicit CountingTree(IVQTree* inner) : inner(inner) {}
    int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                     void* second) override {
        ++calls;
        // Passes everything on unchanged, so code that works through the counter gets the same
        // results as on the tree itself.
        return inner->TreeCall(path, code, inOut, options, second);
    }
    IVQTree* inner;
    int64_t calls = 0;
};

// A library with a new category on every header costs a few tree calls per
// macro, not a look through every category listed before.
TEST_F(TreeTest, ALibraryWithManyCategoriesIsReadInLinearWork) {
    constexpr int32_t kMacros = 3000;
    std::u16string text;
    for (int32_t i = 0; i < kMacros; ++i) {
        const std::u16string n = kestrola::os::cp1252ToUtf16(std::to_string(i));
        text += u"<!M" + n + u";C" + n + u";d\r\nx = " + n + u"\r\n";
    }
    // One more macro in a category that is already listed: it adds to the macros but must not add
    // to the categories.
    text += u"<!Again;C7;d\r\n";
    CountingTree counting(&tree);
    // Only this copy of the handle is sent through the counter. The checks below use params, which
    // still goes to the tree directly.
    CVQVar counted = params;
    counted.m_pTree = &counting;
    ReadMacroLibrary(counted, text);
    // The limit is 20 * 3000 = 60000 calls. Looking through the categories listed before at each
    // header would take about 3000 * 3000 / 2 = 4.5 million reads, so the test tells the two apart
    // without measuring time.
    EXPECT_LT(counting.calls, 20 * kMacros);
    const CVQVar categories = params["MACRO_CATEGORIES"];
    ASSERT_EQ(categories.GetSize(), kMacros + 1) << "\"Custom\", then each category once";
    // The order is that of the file: C0 comes right after "Custom", and C2999 is last. In
    // alphabetical order C999 would be last.
    EXPECT_STREQ(categories[1].GetString().c_str(), "C0");
    EXPECT_STREQ(categories[kMacros].GetString().c_str(), ("C" + std::to_string(kMacros - 1)).c_str());
    EXPECT_EQ(params["MACRO_LIST"].GetSize(), kMacros + 1);
    EXPECT_EQ(NodeText(params["MACRO_LIST"][kMacros - 1]["TEXT"]), u"x = 2999\r\n");
}

// A header is trimmed of every white space, a form feed or vertical tab as
// much as a blank: the user's file with one in front of a header keeps that
// macro, and a library's field does not end with it.
TEST_F(TreeTest, MacroHeadersAreTrimmedOfEveryWhiteSpace) {
    // The form feed and the vertical tab stand between the last field and the line end, where they
    // must not become part of the description.
    ReadMacroLibrary(params, u"<!Move;Motors;Moves\f\v\r\nx = 1\r\n");
    EXPECT_EQ(NodeText(params["MACRO_LIST"][0]["Description"]), u"Moves");
    EXPECT_EQ(NodeText(params["MACRO_LIST"][0]["TEXT"]), u"x = 1\r\n");

    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-custom-ws-" + std::to_string(::getpid()) + ".vbm");
    // The second header starts with a form feed and a blank. If it were not recognised, both of
    // its lines would end up in the body of the first macro, and the next save would write them
    // there.
    ASSERT_TRUE(kestrola::os::writeWholeFile(file, "<!One;Custom;\r\na = 1\r\n"
                                                   "\f <!Two;Custom;\r\nb = 2\r\n")
                    .ok());
    params["CUSTOM_MACRO_PATH"] = kestrola::os::utf8ToCp1252(file.string()).c_str();
    EXPECT_EQ(LoadCustomMacros(params), 2);
    EXPECT_EQ(NodeText(params["CUSTOM_MACRO_LIST"][0]["TEXT"]), u"a = 1\r\n");
    EXPECT_EQ(NodeText(params["CUSTOM_MACRO_LIST"][1]["Name"]), u"Two");
    EXPECT_EQ(NodeText(params["CUSTOM_MACRO_LIST"][1]["TEXT"]), u"b = 2\r\n");
    EXPECT_TRUE(BodyHoldsHeaderLine(u"x = 1\r\n\v<!a;b;c")) << "the writer refuses what reads as a header";
    std::filesystem::remove(file);
}

TEST_F(TreeTest, TheCustomMacroFileRoundTrips) {
    // The folder in this path does not exist yet. Loading has to treat that as an empty list, and
    // saving has to create the folder.
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-custom-" + std::to_string(::getpid()) + "/user.vbm");
    params["CUSTOM_MACRO_PATH"] = kestrola::os::utf8ToCp1252(file.string()).c_str();
    EXPECT_EQ(LoadCustomMacros(params), 0) << "no file yet";
    CVQVar list = params["CUSTOM_MACRO_LIST"];
    list[0]["Name"] = "Two lines";
    // This body has no line end after its last line, unlike the next one. Saving adds it, so that
    // the following header starts on a line of its own.
    list[0]["TEXT"] = u"a = \u00E9\r\nb = 2";
    list[1]["Name"] = "One";
    list[1]["TEXT"] = u"c = 3\r\n";
    ASSERT_TRUE(SaveCustomMacros(params));
    std::string bytes;
    kestrola::os::readWholeFile(file, bytes);
    // The headers get the category "Custom" and an empty description, though the entries above set
    // neither, and é is written as UTF-8.
    EXPECT_EQ(bytes, "<!Two lines;Custom;\r\na = \xC3\xA9\r\nb = 2\r\n<!One;Custom;\r\nc = 3\r\n");
    // Empties the list first, so the macros checked next can only come from the file.
    list.Remove(1);
    EXPECT_EQ(LoadCustomMacros(params), 2);
    // The body comes back with the line end that saving added. Saving must then not add another,
    // or the body would grow by an empty line each time.
    EXPECT_EQ(NodeText(params["CUSTOM_MACRO_LIST"][0]["TEXT"]), u"a = \u00E9\r\nb = 2\r\n");
    ASSERT_TRUE(SaveCustomMacros(params));
    std::string again;
    kestrola::os::readWholeFile(file, again);
    EXPECT_EQ(again, bytes) << "a rewrite adds no empty lines";
    std::filesystem::remove_all(file.parent_path());
}

// A zero byte in a damaged macro file costs that byte alone: the macros
// after it are still read, so the next rewrite of the user's file keeps them.
TEST_F(TreeTest, AZeroByteInAMacroFileLosesNoMacroAfterIt) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-zero-" + std::to_string(::getpid()) + ".vbm");
    using namespace std::string_literals;
    // The s suffix keeps the whole literal; made from a plain character pointer, the string would
    // end at the zero byte and the second macro would never reach the file.
    ASSERT_TRUE(kestrola::os::writeWholeFile(
                    file, "<!A;Custom;\r\na = 1\0\r\n<!B;Custom;\r\nb = 2\r\n"s)
                    .ok());
    params["CUSTOM_MACRO_PATH"] = kestrola::os::utf8ToCp1252(file.string()).c_str();
    ASSERT_EQ(LoadCustomMacros(params), 2);
    EXPECT_EQ(NodeText(params["CUSTOM_MACRO_LIST"][0]["TEXT"]), u"a = 1\r\n");
    EXPECT_STREQ(params["CUSTOM_MACRO_LIST"][1]["Name"].GetString().c_str(), "B");
    // The same file goes through the library reader too, which must pass over the zero byte in the
    // same way.
    LoadMacroLibrary(params, file);
    ASSERT_EQ(params["MACRO_LIST"].GetSize(), 2);
    EXPECT_EQ(NodeText(params["MACRO_LIST"][1]["TEXT"]), u"b = 2\r\n");
    ASSERT_TRUE(SaveCustomMacros(params));
    std::string bytes;
    kestrola::os::readWholeFile(file, bytes);
    // The rewritten file lacks the zero byte and nothing else.
    EXPECT_EQ(bytes, "<!A;Custom;\r\na = 1\r\n<!B;Custom;\r\nb = 2\r\n");
    std::filesystem::remove(file);
}

// The check that refuses a body holds exactly where the file cannot hold
// it: every other body reads back whole, through the custom reader and the
// library reader alike.
TEST_F(TreeTest, ABodyIsRefusedExactlyWhereTheMacroFileCannotHoldIt) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-bodies-" + std::to_string(::getpid()) + "/user.vbm");
    params["CUSTOM_MACRO_PATH"] = kestrola::os::utf8ToCp1252(file.string()).c_str();
    // The two lengths sit on either side of the 1999-character piece. After 1998 x's, "<" is the
    // last character of the first piece and "!" starts the next; after 1999, "<!" starts the
    // second piece and looks like a header.
    const std::u16string x1998(1998, u'x'), x1999(1999, u'x');
    // Besides the long lines there are bodies with "<!" at the start of a line, behind blanks or a
    // tab, inside a string and in the middle of a line. No expected answer is listed, because the
    // loop finds it out by writing and reading each body.
    const std::u16string bodies[] = {
        u"x = 1",
        u"x = 1\r\n<!a;b;c",
        u"  <!a;b;c",
        u"\t<!",
        u"<!",
        u"y = \"<!a;b;c\"",
        u"x <! y\r\nz = 2",
        x1998 + u"<!a;b;c",
        x1999 + u"<!a;b;c",
        x1999 + u" <!",
    };
    for (const std::u16string& body : bodies) {
        SCOPED_TRACE(kestrola::os::utf16ToCp1252(body.substr(0, 40)));
        CVQVar list = params["CUSTOM_MACRO_LIST"];
        list.Remove(1);
        list[0]["Name"] = "M";
        list[0]["TEXT"] = body.c_str();
        ASSERT_TRUE(SaveCustomMacros(params));
        // None of the bodies ends with a line end, so saving adds one to each.
        const std::u16string expected = body + u"\r\n";
        // The text is compared only if exactly one macro came back. A body line read as a header
        // changes the number of macros or cuts the text short.
        const bool custom = LoadCustomMacros(params) == 1 &&
                            NodeText(params["CUSTOM_MACRO_LIST"][0]["TEXT"]) == expected;
        // Loading a library adds to the macros already listed, so the list is emptied to make the
        // count below speak for this body alone.
        params["MACRO_LIST"].Remove(1);
        LoadMacroLibrary(params, file);
        const bool library = params["MACRO_LIST"].GetSize() == 1 &&
                             NodeText(params["MACRO_LIST"][0]["TEXT"]) == expected;
        // Works in both directions: refusing a body that would read back whole fails the test just
        // as accepting one that would not.
        EXPECT_EQ(BodyHoldsHeaderLine(body), !(custom && library))
            << "custom " << custom << ", library " << library;
    }
    std::filesystem::remove_all(file.parent_path());
}

}  // namespace

namespace {

TEST_F(TreeTest, SelectingAMacroPublishesItsPlaceholders) {
    CVQVar list = params["MACRO_LIST"];
    list[0]["Name"] = "A";
    list[0]["Category"] = "custom";
    list[0]["TEXT"] = "a";
    list[1]["Name"] = "B";
    list[1]["Category"] = "Custom";
    list[1]["Description"] = "Moves";
    list[1]["TEXT"] = "f = [File:a.txt] m = [Mode:Fast;Slow] [mode:x] [:x] [x] [Open";
    params["MACRO_CATEGORIES"][0] = "Custom";
    // Category 1 is the first entry of MACRO_CATEGORIES, "Custom". Macro A is in "custom", which
    // is not the same, so index 0 means B.
    params["MACRO_CATEGORIES_INDEX"] = 1;
    params["MACRO_INDEX"] = 0;
    SelectMacro(params);
    EXPECT_STREQ(params["MACRO_DESCRIPTION"].GetString().c_str(), "Moves");
    const CVQVar variables = params["MACRO_VARIABLES"];
    ASSERT_EQ(variables.GetSize(), 2);
    EXPECT_STREQ(variables[0].GetString().c_str(), "File");
    EXPECT_STREQ(variables[1].GetString().c_str(), "Mode");
    EXPECT_EQ(NodeText(params["MACRO_VARIABLE"]["File"]), u"a.txt");
    // Since "mode" and "Mode" are one key, storing "[mode:x]" would overwrite the choices of
    // "[Mode:Fast;Slow]". The size of 2 shows that the repeated name was skipped.
    EXPECT_EQ(params["MACRO_VARIABLE"]["MODE"].GetSize(), 2) << "names share a key across case";
    EXPECT_STREQ(params["MACRO_VARIABLE"]["Mode"][1].GetString().c_str(), "Slow");
    // "All": the index is the position in the whole list.
    params["MACRO_CATEGORIES_INDEX"] = 0;
    SelectMacro(params);
    // MACRO_INDEX is still 0, which now means macro A. Its text has no placeholder, so those of B
    // must be gone.
    EXPECT_EQ(params["MACRO_VARIABLES"].GetSize(), 0);
}

}  // namespace
