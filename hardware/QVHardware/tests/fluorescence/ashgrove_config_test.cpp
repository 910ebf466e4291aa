#include <gtest/gtest.h>

#include <tuple>

#include "hardware/QVHardware/fluorescence/ashgrove_config.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"

namespace qvhardware_outside_testing {
namespace {

class AshgroveConfigTest : public OutsideTest {
protected:
    std::array<uint8_t, 57> block() const {
        std::array<uint8_t, 57> b{};
        b[18] = 0x07;  // monochromator 1: front entrance slit type 7
        b[22] = 0x05;  // high voltage 1 and the acquisition module installed
        b[23] = 0xE8;  // limit of supply 0: 1000 (host order)
        b[24] = 0x03;
        b[31] = 0x04;
        return b;
    }
    int32_t number(int32_t item, int32_t position) {
        Variant v;
        EXPECT_EQ(config_.GetItem(item, position, 0, v.put()), S_OK) << item;
        int32_t n = -1;
        v.toInt32(&n);
        return n;
    }
    CQVAshgroveConfig config_{qvstream(), nullptr};
};

TEST_F(AshgroveConfigTest, FromFirmware4TheAddressCarries101AndTheTypesLiveInNibbles) {
    config_.LoadBlock(block(), 4, 1);
    ASSERT_EQ(config_.Format(), 2);
    ASSERT_EQ(config_.SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t{5})), S_OK);
    EXPECT_EQ(config_.ConfigBlock()[31], 0xA5);
    EXPECT_EQ(number(qvDevConfigIEEE488Addr, 0), 5);
    ASSERT_EQ(config_.SetItem(qvDevConfigMonoDriveType, 1, 0, Variant(int32_t{3})), S_OK);
    EXPECT_EQ(config_.ConfigBlock()[18], 0x37);
    EXPECT_EQ(number(qvDevConfigMonoSlitTypeFEn, 1), 7);
    ASSERT_EQ(config_.SetItem(qvDevConfigMonoAutoCal, 0, 0, Variant(true)), S_OK);
    EXPECT_EQ(config_.ConfigBlock()[17] & 0x80, 0x80);
    EXPECT_EQ(number(qvDevConfigHighVoltageLimit, 0), 1000);
    // The bytes sent carry the 16-bit fields big-endian again.
    const auto sent = config_.SendBuffer();
    EXPECT_EQ(sent[23], 0x03);
    EXPECT_EQ(sent[24], 0xE8);
}

// A number beyond its field is held at the field's ends, so what reads back
// is the nearest value the block holds, not a wrapped one.
TEST_F(AshgroveConfigTest, ANumberBeyondItsFieldIsHeldAtItsEnds) {
    struct Case {
        int32_t major;  // firmware: 4 uses the nibble layout
        int32_t item, position, value, readBack;
    } cases[] = {
        {3, qvDevConfigHighVoltageLimit, 1, 70000, 65535},
        {3, qvDevConfigHighVoltageLimit, 0, -1, 0},
        {4, qvDevConfigHighVoltageLimit, 0, 65536, 65535},
        {3, qvDevConfigIEEE488Addr, 0, 300, 255},
        {4, qvDevConfigIEEE488Addr, 0, 40, 31},
        {4, qvDevConfigIEEE488Addr, 0, -3, 0},
        {4, qvDevConfigMonoType, 1, 256, 255},
        {4, qvDevConfigMonoType, 0, -1, 0},
        {4, qvDevConfigMonoDriveType, 1, 17, 15},
        {4, qvDevConfigMonoSlitTypeFEn, 1, -1, 0},
    };
    for (const Case& c : cases) {
        config_.LoadBlock(block(), c.major, 0);
        ASSERT_EQ(config_.SetItem(c.item, c.position, 0, Variant(c.value)), S_OK) << c.item;
        EXPECT_EQ(number(c.item, c.position), c.readBack) << c.item << " " << c.value;
    }
}

TEST_F(AshgroveConfigTest, AValueOfAnotherTypeIsIgnoredOnlyFromFirmware4) {
    constexpr int32_t kNoSuchItem = 9999;
    struct Case {
        int32_t major, minor;
        HRESULT want;
    } cases[] = {{3, 9, E_INVALIDARG}, {4, 0, S_OK}};
    for (const Case& c : cases) {
        config_.LoadBlock(block(), c.major, c.minor);
        Variant null;
        null.vt = VT_NULL;  // a value of no number type
        EXPECT_EQ(config_.SetItem(kNoSuchItem, 0, 0, null), c.want) << c.major;
        EXPECT_EQ(config_.ConfigBlock(), block()) << c.major;
    }
}

// A text that holds no number is refused with the conversion's error in
// every format and stores nothing; one that holds a number is written.
TEST_F(AshgroveConfigTest, ATextThatIsNoNumberIsRefusedAndStoresNothing) {
    for (const auto& [major, minor] : {std::pair{3, 9}, std::pair{4, 0}}) {
        SCOPED_TRACE(major);
        config_.LoadBlock(block(), major, minor);
        EXPECT_EQ(config_.SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(u"abc")),
                  DISP_E_TYPEMISMATCH);
        EXPECT_EQ(config_.SetItem(qvDevConfigHighVoltageLimit, 0, 0, Variant(u"1x")),
                  DISP_E_TYPEMISMATCH);
        EXPECT_EQ(config_.ConfigBlock(), block());
        EXPECT_EQ(config_.SetItem(qvDevConfigHighVoltageLimit, 0, 0, Variant(u"900")), S_OK);
        EXPECT_EQ(number(qvDevConfigHighVoltageLimit, 0), 900);
    }
}

// Before firmware 4 the type items are the shared reader's whole bytes;
// from 4.0 on they are nibbles: the same byte 14 (0x35) reads 0x35 as the
// front entrance slit type under 3.9 and 5 under 4.0, its drive type 3.
TEST_F(AshgroveConfigTest, BeforeFirmware4TheSlitTypesAreTheSharedReadersBytes) {
    auto b = block();
    b[14] = 0x35;
    struct Case {
        int32_t major, minor, format, slit;
    } cases[] = {{3, 9, 1, 0x35}, {4, 0, 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        config_.LoadBlock(b, c.major, c.minor);
        EXPECT_EQ(config_.Format(), c.format);
        EXPECT_EQ(number(qvDevConfigMonoSlitTypeFEn, 0), c.slit);
        // The flags byte reads alike in both: supply 1 and the module installed.
        for (const auto& [item, position, on] :
             {std::tuple{qvDevConfigHighVoltageInst, 0, true},
              std::tuple{qvDevConfigHighVoltageInst, 1, false},
              std::tuple{qvDevConfigAcqModuleInst, 0, true},
              std::tuple{qvDevConfigSysAccsyInst, 0, false}}) {
            Variant v;
            ASSERT_EQ(config_.GetItem(item, position, 0, v.put()), S_OK);
            EXPECT_EQ(v.vt, VT_BOOL);
            EXPECT_EQ(v.boolVal != VARIANT_FALSE, on) << item << " " << position;
        }
    }
    config_.LoadBlock(b, 4, 0);
    EXPECT_EQ(number(qvDevConfigMonoDriveType, 0), 3);
}

TEST_F(AshgroveConfigTest, PositionsAreCheckedPerItem) {
    config_.LoadBlock(block(), 3, 9);
    EXPECT_EQ(config_.Format(), 1);
    Variant v;
    EXPECT_EQ(config_.GetItem(qvDevConfigHighVoltageInst, 2, 0, v.put()), E_INVALIDARG);
    for (int32_t p = 0; p < 5; ++p)
        EXPECT_EQ(config_.GetItem(qvDevConfigSysAccsyInst, p, 0, v.put()), S_OK) << p;
    EXPECT_EQ(config_.GetItem(qvDevConfigSysAccsyInst, 5, 0, v.put()), E_INVALIDARG);
    EXPECT_EQ(config_.GetItem(qvDevConfigMonoGratingDensity, 2, 0, v.put()), E_INVALIDARG);
    bool installed = false;
    ASSERT_EQ(config_.GetItem(qvDevConfigAcqModuleInst, 0, 0, v.put()), S_OK);
    v.toBool(&installed);
    EXPECT_TRUE(installed);
}

TEST_F(AshgroveConfigTest, TheSheetEndsAsCancelHeadlessAndChangesNothing) {
    config_.LoadBlock(block(), 4, 1);
    const auto before = config_.ConfigBlock();
    EXPECT_EQ(config_.RunConfigurationSheet(), IDCANCEL);
    EXPECT_EQ(config_.ConfigBlock(), before);
}

}  // namespace
}  // namespace qvhardware_outside_testing
