#include "app/gui/tests/widger_test_support.h"

TEST_F(WidgerFixture, MakesAndEndsTheWidgetSystem) {
    EXPECT_EQ(VQWidger(), widger.get());
    Declare([](IVQWidger&) {});
    EXPECT_EQ(widger->Wid(0).m_nKind == 0 || widger->Wid(0).m_nKind == VQW_KIND_MAIN, true);
}
