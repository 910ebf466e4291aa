#include <thread>

#include "app/gui/tests/widger_test_support.h"
#include "sdk/vq_codes.h"

namespace {

int32_t NoCommand(void*, int32_t, int32_t, CVQStatus*) {
    return 0;
}

// What the widget service answered inside the command.
int32_t AskIdle(void* object, int32_t, int32_t, CVQStatus*) {
    auto& asked = *static_cast<std::pair<IVQWidgetService*, int32_t>*>(object);
    asked.second = asked.first->IdleOnGuiThread() ? 1 : 0;
    return 0;
}

}  // namespace

// Made, the widget system is the global one, serves the root and its general
// calls and builds windows; ended, none of that points at it any more, and a
// general call that arrives afterwards finds nothing instead of a freed object.
TEST_F(WidgerFixture, MakesAndEndsTheWidgetSystem) {
    constexpr int32_t kKey = 0x0800ABCD;
    EXPECT_EQ(VQWidger(), widger.get());
    ASSERT_NE(root->Services().pWidgets, nullptr);
    EXPECT_EQ(root->Services().pWidgets->Widger(), widger.get());
    Declare([](IVQWidger& w) {
        w.AddWidget(VQW_KIND_BUTTON, "Run", nullptr, 0, 0, 0, nullptr, nullptr);
        w.SetCommand(nullptr, &NoCommand, 0, 0, kKey);
    });
    ASSERT_EQ(widger->Wid(0).m_nKind, VQW_KIND_MAIN);
    const HWND main = widger->Wid(0).m_hWnd;
    ASSERT_TRUE(kestrola::ui::IsWindow(main));
    const int32_t button = widger->Table().ChildAt(0, 0);
    ASSERT_GT(button, 0);
    EXPECT_TRUE(kestrola::ui::IsWindow(widger->Wid(button).m_hWnd));
    EXPECT_EQ(
        root->RootCall(VQR_FIND_COMMAND, Context(), kKey, 0, nullptr, nullptr, nullptr, nullptr),
        button);

    widger.reset();
    EXPECT_EQ(VQWidger(), nullptr);
    EXPECT_EQ(root->Services().pWidgets, nullptr);
    for (const int32_t code : {VQR_FIND_COMMAND, VQR_WIDGET_FROM_WINDOW, VQR_POPUP_TARGET,
                               VQR_POST_COMMAND, VQR_CLOSE_OR_LOCK}) {
        int32_t word = 7;
        EXPECT_EQ(root->RootCall(code, Context(), code == VQR_FIND_COMMAND ? kKey : 1, 0, &word,
                                 nullptr, nullptr, nullptr),
                  0)
            << "general call " << code;
    }
}

// The GUI thread is idle for the widget service outside its widget commands;
// a command it runs there, and any other thread, is not.
TEST_F(WidgerFixture, TheGuiThreadIsIdleOutsideItsCommands) {
    IVQWidgetService* widgets = root->Services().pWidgets;
    ASSERT_NE(widgets, nullptr);
    EXPECT_TRUE(widgets->IdleOnGuiThread());
    bool elsewhere = true;
    std::thread other([&] { elsewhere = widgets->IdleOnGuiThread(); });
    other.join();
    EXPECT_FALSE(elsewhere);
    std::pair<IVQWidgetService*, int32_t> asked{widgets, -1};
    VQCommandSource command;
    command.kind = VQW_KIND_BUTTON;
    command.method = &AskIdle;
    command.object = &asked;
    widger->Runner().ExecuteCommand(command, 1, 0, nullptr);
    EXPECT_EQ(asked.second, 0);
    EXPECT_TRUE(widgets->IdleOnGuiThread());
}
