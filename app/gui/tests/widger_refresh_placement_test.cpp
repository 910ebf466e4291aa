#include "app/gui/tests/widger_show_support.h"
#include "platform/ui/window.h"
#include "platform/ui/window_placement.h"

namespace ui = kestrola::ui;

namespace {

class MainPlacement : public ShowFixture {
protected:
    CVQVar Record() { return Data()["Widgets"]["main4"]["MainW"]; }
    HWND Main() { return widger->Wid(0).m_hWnd; }
    std::vector<uint8_t> Bytes() {
        uint8_t* block = nullptr;
        const int32_t count = Record().Call(0, &block, 0, VQT_GET_BLOCK);
        std::vector<uint8_t> bytes(block, block + (block ? count : 0));
        if (block) Record().Release(block, VQT_GET_BLOCK);
        return bytes;
    }
    void PutBytes(const std::vector<uint8_t>& bytes) {
        uint8_t* block = nullptr;
        Record().Call(VQ_BYTES, &block, static_cast<int32_t>(bytes.size()), VQT_NEW_BLOCK);
        ASSERT_NE(block, nullptr);
        std::copy(bytes.begin(), bytes.end(), block);
        Record().Release(block, VQT_NEW_BLOCK);
    }
    static int32_t Word(const std::vector<uint8_t>& b, size_t at) {
        return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                    (static_cast<uint32_t>(b[at + 3]) << 24));
    }
    RECT Where() {
        RECT r;
        ui::GetWindowRect(Main(), &r);
        return r;
    }
};

TEST_F(MainPlacement, ASavedPlacementIsSixtyLittleEndianBytesAndComesBack) {
    ui::MoveWindow(Main(), 40, 50, 300, 200, 0);
    ui::FlushWindowEvents();
    ASSERT_EQ(widger->SaveMainPlacement(Main(), true, Context(0)), 0);
    const std::vector<uint8_t> bytes = Bytes();
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(Record().GetKind() & VQ_KIND_MASK, VQ_BYTES);
    EXPECT_EQ(Word(bytes, 0), 44);
    EXPECT_EQ(Word(bytes, 8), SW_SHOWNORMAL);
    EXPECT_EQ(Word(bytes, 44), 40);
    EXPECT_EQ(Word(bytes, 48), 50);
    EXPECT_EQ(Word(bytes, 52), 340);
    EXPECT_EQ(Word(bytes, 56), 250);

    ui::MoveWindow(Main(), 200, 220, 100, 80, 0);
    ASSERT_EQ(widger->SaveMainPlacement(Main(), false, Context(0)), 0);
    ui::FlushWindowEvents();
    const RECT back = Where();
    EXPECT_EQ(back.left, 40);
    EXPECT_EQ(back.top, 50);
    EXPECT_EQ(back.right, 340);
    EXPECT_EQ(back.bottom, 250);
}

TEST_F(MainPlacement, ARecordOfTheWrongSizeIsRefusedAndMovesNothing) {
    ui::MoveWindow(Main(), 10, 20, 300, 200, 0);
    ASSERT_EQ(widger->SaveMainPlacement(Main(), true, Context(0)), 0);
    std::vector<uint8_t> bytes = Bytes();
    ui::MoveWindow(Main(), 70, 80, 300, 200, 0);
    bytes.pop_back();
    PutBytes(bytes);
    EXPECT_EQ(widger->SaveMainPlacement(Main(), false, Context(0)), E_FAIL);
    EXPECT_EQ(Where().left, 70);
    Record().Remove(0);
    EXPECT_EQ(widger->SaveMainPlacement(Main(), false, Context(0)), E_FAIL);
    EXPECT_EQ(Where().left, 70);
}

TEST_F(MainPlacement, ARecordWithAnotherLengthWordIsTakenButNotApplied) {
    ui::MoveWindow(Main(), 10, 20, 300, 200, 0);
    ASSERT_EQ(widger->SaveMainPlacement(Main(), true, Context(0)), 0);
    std::vector<uint8_t> bytes = Bytes();
    bytes[0] = 40;
    PutBytes(bytes);
    ui::MoveWindow(Main(), 70, 80, 300, 200, 0);
    EXPECT_EQ(widger->SaveMainPlacement(Main(), false, Context(0)), 0);
    EXPECT_EQ(Where().left, 70);
}

TEST_F(MainPlacement, ARecordWhoseRectangleNoWindowCanTakeIsTakenButNotApplied) {
    ui::MoveWindow(Main(), 10, 20, 300, 200, 0);
    ASSERT_EQ(widger->SaveMainPlacement(Main(), true, Context(0)), 0);
    const std::vector<uint8_t> saved = Bytes();
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t value) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    };
    // Wider or higher than 32 bits hold: the window rectangle (44..56), then
    // the normal position of the placement record (28..40).
    for (const size_t at : {size_t(44), size_t(48), size_t(28), size_t(32)}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bytes = saved;
        put(bytes, at, -2000000000);
        put(bytes, at + 8, 2000000000);
        PutBytes(bytes);
        ui::MoveWindow(Main(), 70, 80, 300, 200, 0);
        ui::FlushWindowEvents();
        EXPECT_EQ(widger->SaveMainPlacement(Main(), false, Context(0)), 0);
        ui::FlushWindowEvents();
        const RECT where = Where();
        EXPECT_EQ(where.left, 70);
        EXPECT_EQ(where.top, 80);
        EXPECT_EQ(where.right - where.left, 300);
    }
}

TEST_F(MainPlacement, NothingIsSavedWithoutAWindowOrWhileEmbedded) {
    EXPECT_EQ(widger->SaveMainPlacement(0, true, Context(0)), E_FAIL);
    SetAppFlags(0x80000);
    EXPECT_EQ(widger->SaveMainPlacement(Main(), true, Context(0)), E_FAIL);
    EXPECT_FALSE(Record().Exists());
    EXPECT_FALSE(CVQWidgetRefresh::PlacementBusy());
}

TEST_F(MainPlacement, TheMainWindowGetsItsPlacementBackTheFirstTimeItIsShown) {
    ui::MoveWindow(Main(), 30, 40, 300, 200, 0);
    ASSERT_EQ(widger->SaveMainPlacement(Main(), true, Context(0)), 0);
    ui::MoveWindow(Main(), 90, 90, 300, 200, 0);
    EXPECT_TRUE(widger->ShouldShow(widger->Wid(0)));
    ui::FlushWindowEvents();
    EXPECT_EQ(Where().left, 30);
    ui::MoveWindow(Main(), 90, 90, 300, 200, 0);
    EXPECT_TRUE(widger->ShouldShow(widger->Wid(0)));
    EXPECT_EQ(Where().left, 90);  // only once
    SetAppFlags(0x1);
    EXPECT_FALSE(widger->ShouldShow(widger->Wid(0)));
}

}  // namespace
