// An editor run ends on its command thread: the error it leaves is brought
// into view by the GUI thread's next editor build, never by the run itself,
// which must not touch the editor the GUI thread edits or closes meanwhile.

#include <gtest/gtest.h>

#include <string>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "scripter.h"
#include "sdk/tests/recording_root.h"

namespace {

// `lines` lines (pieces between line feeds) of which the zero-based line
// `error` raises an error.
std::u16string ScriptWithErrorAt(int32_t lines, int32_t error) {
    std::u16string text;
    for (int32_t i = 0; i < lines; ++i)
        text += std::u16string(i ? u"\n" : u"") +
                (i == error ? u"Err.Raise 5000, \"test\", \"here\"" : u"y = 0");
    return text;
}

struct EditorRunTest : ::testing::Test {
    EditorRunTest() {
        ResetTreeStateForTests();
        ctx.m_pParamVars = ctx.m_pCurrVars = ctx.m_pConfigVars = &root;
        scripter.Module().Start(&recording, 0x5C21, nullptr);
    }
    ~EditorRunTest() override { scripter.Module().Start(nullptr, 0, nullptr); }
    int32_t Refreshes() const {
        int32_t n = 0;
        for (const auto& c : recording.calls) n += c.code == VQR_REFRESH;
        return n;
    }

    CVQTree tree;
    CVQVar root = tree.Root();
    CVQStatus ctx{};
    CVQRecordingRoot recording;
    CVQScripter scripter;
};

TEST_F(EditorRunTest, TheRunsErrorIsShownByTheNextEditorBuildOnce) {
    const struct {
        int32_t lines, error, first;  // first: -1, the editor is not scrolled
    } cases[] = {{100, 3, 0}, {100, 50, 45}, {100, 90, 60}, {40, 30, -1}};
    ColorEditModel& model = scripter.OpenEditor(&ctx).Model();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, error on " << c.error);
        const std::u16string text = ScriptWithErrorAt(c.lines, c.error);
        scripter.Params(&ctx)["Text"] = text.c_str();
        scripter.OpenEditor(&ctx).SetWholeText(text);
        model.SetFirstVisibleLine(7);
        const int32_t refreshes = Refreshes();
        EXPECT_EQ(scripter.RunScript(&ctx, 0, ""), 0);
        EXPECT_EQ(scripter.ModuleHost().m_nErrorLine.load(), c.error);
        EXPECT_EQ(model.FirstVisibleLine(), 7) << "the run's thread left the editor alone";
        EXPECT_EQ(Refreshes() - refreshes, c.first >= 0 ? 1 : 0) << "a pass is asked for";
        scripter.ShowRunError();
        EXPECT_EQ(model.FirstVisibleLine(), c.first >= 0 ? c.first : 7);
        model.SetFirstVisibleLine(7);
        scripter.ShowRunError();
        EXPECT_EQ(model.FirstVisibleLine(), 7) << "shown once";
    }
}

// Closed before the run ends, the editor is neither scrolled by the run nor,
// opened again, by a scroll the run left.
TEST_F(EditorRunTest, AClosedEditorIsNotScrolled) {
    const std::u16string text = ScriptWithErrorAt(100, 50);
    scripter.Params(&ctx)["Text"] = text.c_str();
    scripter.OpenEditor(&ctx);
    scripter.CloseEditor(&ctx);
    EXPECT_EQ(scripter.RunScript(&ctx, 0, ""), 0);
    EXPECT_EQ(scripter.ModuleHost().m_nErrorLine.load(), 50);
    ColorEditModel& model = scripter.OpenEditor(&ctx).Model();
    model.SetFirstVisibleLine(7);
    scripter.ShowRunError();
    EXPECT_EQ(model.FirstVisibleLine(), 7);
    EXPECT_EQ(Refreshes(), 0);
}

}  // namespace
