#include <gtest/gtest.h>

#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/QVHardware/mono/ashfrond_controller.h"
#include "hardware/QVHardware/tests/mono/mono_fixture.h"

namespace qvhardware_mono_testing {
namespace {

using Strings = std::vector<std::string>;
using Block = std::vector<uint8_t>;

class AshfrondConfigTest : public SerialMonoTest<CQVAshfrondCtrlr, AshfrondPersona> {
protected:
    CQVAshfrondConfig& config() { return controller_->Config(); }
    Variant item(int32_t id, int32_t position = 0, int32_t index = 0) {
        Variant value;
        last_ = config().GetItem(id, position, index, value.put());
        return value;
    }
    // A block in the option layout: monochromator 5, gratings 1200 and 600,
    // flags drive and turret, the words big-endian.
    static Block optionBlock() {
        Block b(32, 0);
        b[0] = 5;
        b[2] = 0x04, b[3] = 0xB0;
        b[4] = 0x02, b[5] = 0x58;
        b[10] = 0x02, b[11] = 0x01;
        b[12] = 0x5A, b[13] = 0x5A;
        b[21] = 0x80 | (2 << 3) | 5;
        b[31] = 4;
        return b;
    }
    HRESULT last_ = S_OK;
};

TEST_F(AshfrondConfigTest, TheFirmwareVersionChoosesTheBlockFormat) {
    const struct {
        const char* identity;
        bool mono;
        int32_t format;
        HRESULT load;
    } cases[] = {
        {"v2.4 ASHK", true, 1, S_OK},  {"v2.5 ASHK", true, 2, S_OK},  {"v3.1 ASHK", true, 3, S_OK},
        {"v3.1 ASHK", false, 4, S_OK}, {"v3.0 ASHK", true, -1, 1169},
    };
    for (const auto& c : cases) {
        connect(std::string(c.identity));
        persona_->setBlock(optionBlock());
        if (c.mono) attachMono();
        EXPECT_EQ(config().ReadFromController(), c.load) << c.identity;
        EXPECT_EQ(config().BlockFormat(), c.format) << c.identity;
        const Variant density = item(qvDevConfigMonoGratingDensity, 0, 1);
        if (c.format == -1) {
            EXPECT_EQ(last_, 1169);
        } else {
            EXPECT_EQ(density.lVal, 600) << c.identity;
        }
        // The motor-types page names the second grating by position.
        const Variant second = item(qvDevConfigMonoGratingDensity, 1, 0);
        if (c.format == 4) {
            EXPECT_EQ(second.lVal, 600);
        } else if (c.format >= 1) {
            EXPECT_EQ(last_, E_INVALIDARG) << c.identity;
        }
        // Otherwise a grating is at position 0 only, in every format.
        if (c.format >= 1) {
            item(qvDevConfigMonoGratingDensity, 1, 1);
            EXPECT_EQ(last_, E_INVALIDARG) << c.identity;
        }
    }
}

// A board left in its boot monitor or in configuration mode is brought back
// to its main program for the version reads, then into configuration mode
// for the block.
TEST_F(AshfrondConfigTest, ABoardFoundOutsideItsMainProgramIsBroughtBackForTheLoad) {
    for (const auto state : {AshfrondPersona::State::Boot, AshfrondPersona::State::Config}) {
        connect(std::string("v2.5 ASHK"), std::string("2.5"), state);
        persona_->setBlock(optionBlock());
        Strings commands;
        commands = sent([&] { EXPECT_EQ(config().ReadFromController(), S_OK); });
        EXPECT_NE(std::find(commands.begin(), commands.end(), "O2000"), commands.end());
        EXPECT_EQ(config().BlockFormat(), 2);
        EXPECT_EQ(item(qvDevConfigMonoGratingDensity, 0, 0).lVal, 1200);
        EXPECT_EQ(persona_->state(), AshfrondPersona::State::Config);
    }
}

// A person who reads what the dialog tells and cancels the pages.
class CancellingPrompt : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        told.push_back(request.text);
        return IDOK;
    }
    int32_t RunControllerConfiguration(const QVControllerConfigRequest&) override {
        ++sheets;
        return IDCANCEL;
    }
    std::vector<std::u16string> told;
    int sheets = 0;
};

// A configuration the board does not give is told before the pages show;
// one that was read shows them without a word.
TEST_F(AshfrondConfigTest, TheDialogTellsTheUserWhenTheConfigurationCouldNotBeRead) {
    for (const auto& [identity, told] : {std::pair{"v3.0 ASHK", true}, {"v3.1 ASHK", false}}) {
        connect(std::string(identity));
        persona_->setBlock(optionBlock());
        attachMono();
        CancellingPrompt prompt;
        QVSetErrorPrompt(&prompt);
        EXPECT_EQ(config().ShowConfigurationDialog(), S_OK);
        QVSetErrorPrompt(nullptr);
        EXPECT_EQ(prompt.sheets, 1) << identity;
        const std::u16string unread =
            u"The hardware configuration could not be read from the controller.";
        EXPECT_EQ(prompt.told, told ? std::vector{unread} : std::vector<std::u16string>{})
            << identity;
    }
}

// The motor-types page's edits on the component they serve: what the edit
// shows after it loses the focus is what the component holds.
TEST_F(AshfrondConfigTest, TheMotorPageEditsShowWhatTheComponentHolds) {
    connect(std::string("v3.1 ASHK"));
    persona_->setBlock(optionBlock());
    ASSERT_EQ(config().ReadFromController(), S_OK);
    ASSERT_EQ(config().BlockFormat(), 4);
    CMotorTypesConfigPage page(u"Mono");
    page.SetConfigComponent(&config());
    CQVPropertySheet sheet;
    sheet.AddPage(&page);
    CControllerConfigDlg dialog(&config());
    ASSERT_EQ(dialog.SetPropertySheet(&sheet), S_OK);
    dialog.OnInitDialog();
    const QVControllerConfigRequest request = dialog.BuildRequest();
    const struct {
        int32_t edit;
        std::u16string text, shown;
        int32_t item, position, stored;
    } cases[] = {
        // Text that is no number is passed on; the component keeps its
        // value and the edit shows it again instead of the text.
        {227, u"abc", u"1200", qvDevConfigMonoGratingDensity, 0, 1200},
        {230, u"x7", u"0", qvDevConfigMonoOffset, 0, 0},
        {229, u"2400", u"2400", qvDevConfigMonoGratingDensity, 1, 2400},
        // The block holds 16-bit words: a number beyond them is held at
        // their ends instead of wrapping (70000 was stored as 4464).
        {227, u"70000", u"65535", qvDevConfigMonoGratingDensity, 0, 65535},
        {229, u"-5", u"0", qvDevConfigMonoGratingDensity, 1, 0},
        {230, u"-40000", u"-32768", qvDevConfigMonoOffset, 0, -32768},
        {230, u"40000", u"32767", qvDevConfigMonoOffset, 0, 32767},
        {230, u"-12", u"-12", qvDevConfigMonoOffset, 0, -12},
    };
    for (const auto& c : cases) {
        const std::string label(c.text.begin(), c.text.end());
        EXPECT_EQ(request.editDone(0, c.edit, c.text), c.shown) << label;
        EXPECT_EQ(item(c.item, c.position).lVal, c.stored) << label;
    }
    // An emptied edit passes nothing and stays empty.
    EXPECT_EQ(request.editDone(0, 227, u""), u"");
    EXPECT_EQ(item(qvDevConfigMonoGratingDensity).lVal, 65535);
}

// The standard view's page starts with empty edits; once one is left, it
// shows what the component holds, not a text the component did not take.
TEST_F(AshfrondConfigTest, TheMonoPageEditShowsWhatTheComponentHolds) {
    connect(std::string("v3.1 ASHK"));
    persona_->setBlock(optionBlock());
    attachMono();
    ASSERT_EQ(config().ReadFromController(), S_OK);
    CMonoConfigPage page(u"Mono", 0, config().BlockFormat());
    page.SetConfigComponent(&config());
    CQVPropertySheet sheet;
    sheet.AddPage(&page);
    CControllerConfigDlg dialog(&config());
    ASSERT_EQ(dialog.SetPropertySheet(&sheet), S_OK);
    dialog.OnInitDialog();
    const QVControllerConfigRequest request = dialog.BuildRequest();
    EXPECT_EQ(page.Control(229)->text, u"");
    // The block keeps densities in unsigned and the offset in signed 16-bit
    // words: a number beyond them is held at their ends, not wrapped.
    const struct {
        int32_t control;
        std::u16string typed, shown;
        qvDeviceConfigProperty item;
        int32_t sub, held;
    } cases[] = {
        {229, u"abc", u"600", qvDevConfigMonoGratingDensity, 1, 600},
        {228, u"-12", u"-12", qvDevConfigMonoOffset, 0, -12},
        {227, u"70000", u"65535", qvDevConfigMonoGratingDensity, 0, 65535},
        {229, u"-5", u"0", qvDevConfigMonoGratingDensity, 1, 0},
        {228, u"40000", u"32767", qvDevConfigMonoOffset, 0, 32767},
        {228, u"-40000", u"-32768", qvDevConfigMonoOffset, 0, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        EXPECT_EQ(request.editDone(0, c.control, c.typed), c.shown);
        EXPECT_EQ(item(c.item, 0, c.sub).lVal, c.held);
    }
}

TEST_F(AshfrondConfigTest, AMotorTableBlockReadsBackInTheOptionLayout) {
    connect(std::string("v2.4 ASHK"));
    Block b(32, 0);
    b[0] = 5;
    b[1] = 'C';
    b[12] = 0xA5, b[13] = 0xA5;
    b[26] = 8;
    persona_->setBlock(b);
    ASSERT_EQ(config().ReadFromController(), S_OK);
    EXPECT_EQ(item(qvDevConfigMonoSlitInstFEn).boolVal, VARIANT_TRUE);
    EXPECT_EQ(item(qvDevConfigMonoSlitTypeFEn).lVal, 3);
    EXPECT_EQ(item(qvDevConfigMonoSlitInstSEn).boolVal, VARIANT_FALSE);
    EXPECT_EQ(item(qvDevConfigMonoTurretInst).boolVal, VARIANT_TRUE);
    EXPECT_EQ(item(qvDevConfigMonoDriveInst).boolVal, VARIANT_TRUE);
    // The motor bytes are cleared once converted.
    EXPECT_EQ(config().ConfigBlock()[1], 0);
    // Items of other formats and positions are refused.
    item(qvDevConfigMonoLimitType);
    EXPECT_EQ(last_, E_INVALIDARG);
    item(qvDevConfigMonoGratingDensity, 0, 2);
    EXPECT_EQ(last_, E_INVALIDARG);
}

// In the motor-table layout the exit mirror is binary device 3 of type 2,
// 4 or 6 (a generic, an exit or an MSD2 exit mirror): such a type sets the
// exit-mirror flag the board is given, an entrance mirror's type clears it;
// an exit mirror stored in the option layout keeps its flag through a load
// and a save.
TEST_F(AshfrondConfigTest, AnExitMirrorTypeSetsTheExitMirrorFlagWritten) {
    connect(std::string("v3.1 ASHK"));
    Block stored = optionBlock();
    stored[10] = 0x01, stored[11] = 0x01;  // drive and exit mirror
    persona_->setBlock(stored);
    ASSERT_EQ(config().ReadFromController(), S_OK);
    ASSERT_EQ(config().BlockFormat(), 4);
    EXPECT_EQ(item(qvDevConfigBinaryType, 3).lVal, 4);
    ASSERT_EQ(config().WriteToController(), S_OK);
    const auto exitFlag = [&] { return (persona_->block()[10] & 0x01) != 0; };
    EXPECT_TRUE(exitFlag()) << "a loaded exit mirror is written back installed";
    EXPECT_EQ(persona_->block()[25], 4);

    const struct {
        int32_t type;
        bool installed;
    } cases[] = {{2, true}, {3, false}, {4, true}, {5, false}, {6, true}, {0, false}, {7, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(config().SetItem(qvDevConfigBinaryType, 3, 0, Variant(c.type)), S_OK) << c.type;
        ASSERT_EQ(config().WriteToController(), S_OK) << c.type;
        EXPECT_EQ(exitFlag(), c.installed) << c.type;
        EXPECT_EQ(persona_->block()[25], c.type);
        // The entrance mirror's flag (bit 7) follows binary device 2 alone.
        EXPECT_EQ(persona_->block()[11] & 0x80, 0) << c.type;
    }
}

TEST_F(AshfrondConfigTest, WritingTheLimitTypeKeepsTheDriveTypeAndAutoCalibration) {
    connect(std::string("v3.1 ASHK"));
    attachMono();
    persona_->setBlock(optionBlock());
    ASSERT_EQ(config().ReadFromController(), S_OK);
    ASSERT_EQ(config().SetItem(qvDevConfigMonoLimitType, 0, 0, Variant(int32_t(4))), S_OK);
    ASSERT_EQ(config().SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(9))), S_OK);
    // A value of the wrong type changes nothing.
    EXPECT_EQ(config().SetItem(qvDevConfigMonoDriveType, 0, 0, Variant(2.0)), S_OK);
    EXPECT_EQ(item(qvDevConfigMonoDriveType).lVal, 5);
    EXPECT_EQ(item(qvDevConfigMonoAutoCal).boolVal, VARIANT_TRUE);
    EXPECT_EQ(item(qvDevConfigMonoLimitType).lVal, 4);

    // A flag set with a C-style 1 is set, as with VARIANT_TRUE.
    for (const auto& [raw, on] : {std::pair{int16_t(0), VARIANT_FALSE},
                                  std::pair{int16_t(1), VARIANT_TRUE},
                                  std::pair{int16_t(-1), VARIANT_TRUE}}) {
        Variant flag(false);
        flag.boolVal = raw;
        ASSERT_EQ(config().SetItem(qvDevConfigMonoTurretInst, 0, 0, flag), S_OK);
        EXPECT_EQ(item(qvDevConfigMonoTurretInst).boolVal, on) << raw;
    }
    ASSERT_EQ(config().SetItem(qvDevConfigMonoTurretInst, 0, 0, Variant(true)), S_OK);

    ASSERT_EQ(config().WriteToController(), S_OK);
    Block expected = optionBlock();
    expected[21] = 0x80 | (4 << 3) | 5;
    expected[31] = 9;
    EXPECT_EQ(persona_->block(), expected);
}

// A number beyond its field is held at the field's ends, never wrapped to
// another value: what reads back is the nearest the block can hold.
TEST_F(AshfrondConfigTest, ANumberBeyondItsFieldIsHeldAtItsEnds) {
    const struct {
        bool motorTable;
        int32_t item, position, value, readBack;
    } cases[] = {
        {false, qvDevConfigIEEE488Addr, 0, 300, 255},
        {false, qvDevConfigIEEE488Addr, 0, -1, 0},
        {false, qvDevConfigMonoType, 0, 261, 255},
        {false, qvDevConfigMonoSlitTypeFEx, 0, -3, 0},
        {false, qvDevConfigMonoFilterWheelType, 0, 200, 0xFF - 0x60},
        {false, qvDevConfigMonoFilterWheelType, 0, -5, 0},
        {false, qvDevConfigMonoDriveType, 0, 9, 7},
        {false, qvDevConfigMonoLimitType, 0, -2, 0},
        {true, qvDevConfigMotorType, 3, 0x141, 255},
        {true, qvDevConfigBinaryType, 2, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " = " << c.value);
        connect(std::string("v3.1 ASHK"));
        if (!c.motorTable) attachMono();
        persona_->setBlock(optionBlock());
        ASSERT_EQ(config().ReadFromController(), S_OK);
        const int32_t driveByte = config().ConfigBlock()[21];
        EXPECT_EQ(config().SetItem(c.item, c.position, 0, Variant(c.value)), S_OK);
        EXPECT_EQ(item(c.item, c.position).lVal, c.readBack);
        // The other fields of the drive byte stay.
        if (c.item == qvDevConfigMonoDriveType) {
            EXPECT_EQ(config().ConfigBlock()[21] & ~0x07, driveByte & ~0x07);
        }
        if (c.item == qvDevConfigMonoLimitType) {
            EXPECT_EQ(config().ConfigBlock()[21] & ~0x38, driveByte & ~0x38);
        }
    }
}

TEST_F(AshfrondConfigTest, AFlagWrittenAsAnIntegerIsSetWhenNonZero) {
    connect(std::string("v3.1 ASHK"));
    attachMono();
    persona_->setBlock(optionBlock());
    ASSERT_EQ(config().ReadFromController(), S_OK);
    for (const int32_t flag : {int32_t(qvDevConfigMonoTurretInst), int32_t(qvDevConfigMonoAutoCal),
                               int32_t(qvDevConfigMonoSlitInstFEn)}) {
        for (const auto& [raw, on] : {std::pair{int32_t(0), VARIANT_FALSE},
                                      std::pair{int32_t(1), VARIANT_TRUE},
                                      std::pair{int32_t(0), VARIANT_FALSE},
                                      std::pair{int32_t(-7), VARIANT_TRUE}}) {
            ASSERT_EQ(config().SetItem(flag, 0, 0, Variant(raw)), S_OK) << flag;
            EXPECT_EQ(item(flag).boolVal, on) << flag << " " << raw;
        }
    }
    // A number item given a boolean is still left as it was.
    EXPECT_EQ(config().SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(true)), S_OK);
    EXPECT_EQ(item(qvDevConfigIEEE488Addr).lVal, 4);

    ASSERT_EQ(config().WriteToController(), S_OK);
    Block expected = optionBlock();
    expected[10] = 0x02, expected[11] = 0x03;  // drive, front entrance slit, turret
    EXPECT_EQ(persona_->block(), expected);
}

// A text (letters typed into the address edit reach the component as they
// stand) is taken for the number it holds; one that holds none is refused
// with the conversion's error and changes nothing.
TEST_F(AshfrondConfigTest, ATextIsWrittenAsItsNumberAndOneThatIsNoNumberIsRefused) {
    connect(std::string("v3.1 ASHK"));
    attachMono();
    persona_->setBlock(optionBlock());
    ASSERT_EQ(config().ReadFromController(), S_OK);
    const struct {
        qvDeviceConfigProperty item;
        const char16_t* text;
        HRESULT want;
        int32_t held;
    } cases[] = {
        {qvDevConfigIEEE488Addr, u"abc", DISP_E_TYPEMISMATCH, 4},
        {qvDevConfigIEEE488Addr, u"7", S_OK, 7},
        {qvDevConfigMonoOffset, u"12x", DISP_E_TYPEMISMATCH, 0},
        {qvDevConfigMonoOffset, u"-12", S_OK, -12},
        {qvDevConfigMonoGratingDensity, u"", DISP_E_TYPEMISMATCH, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(config().SetItem(c.item, 0, 0, Variant(c.text)), c.want);
        EXPECT_EQ(item(c.item).lVal, c.held);
    }
    // An item the format does not hold is refused whatever the value.
    EXPECT_EQ(config().SetItem(9999, 0, 0, Variant(u"abc")), E_INVALIDARG);
}

TEST_F(AshfrondConfigTest, AByteNotAcknowledgedFailsTheWriteAfterTheEndAndTheReadBack) {
    connect(std::string("v2.4 ASHK"));
    persona_->setBlock(optionBlock());
    ASSERT_EQ(config().ReadFromController(), S_OK);
    persona_->setByteAck(5, 0x15);
    const Strings commands = sent([&] { EXPECT_EQ(config().WriteToController(), E_FAIL); });
    ASSERT_EQ(commands.size(), 9u);
    EXPECT_EQ(commands.front(), "F");
    EXPECT_EQ(commands[6], "D58,5");
    EXPECT_EQ(Strings(commands.end() - 2, commands.end()), (Strings{"K", "I"}));
}

TEST_F(AshfrondConfigTest, ABlockThatReadsBackDifferentFailsTheWrite) {
    connect(std::string("v2.4 ASHK"));
    persona_->setBlock(optionBlock());
    ASSERT_EQ(config().ReadFromController(), S_OK);
    persona_->setStuckByte(31, 4);
    ASSERT_EQ(config().SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(9))), S_OK);
    EXPECT_EQ(config().WriteToController(), E_FAIL);
}

// Apply writes only a block the board gave whole: before any load, and
// after a load whose block read ended part-way (its bytes cleared), the
// write is refused and nothing reaches the board; a complete load allows it
// again.
TEST_F(AshfrondConfigTest, ABlockNotReadWholeIsNotWrittenBack) {
    connect(std::string("v2.4 ASHK"));
    persona_->setBlock(optionBlock());
    EXPECT_EQ(sent([&] { EXPECT_EQ(config().WriteToController(), E_UNEXPECTED); }), Strings{});
    ASSERT_EQ(config().ReadFromController(), S_OK);
    persona_->cutBlockReply(10);
    EXPECT_TRUE(FAILED(config().ReadFromController()));
    EXPECT_EQ(sent([&] { EXPECT_EQ(config().WriteToController(), E_UNEXPECTED); }), Strings{});
    EXPECT_EQ(persona_->block(), optionBlock());

    persona_->cutBlockReply(std::string::npos);
    ASSERT_EQ(config().ReadFromController(), S_OK);
    ASSERT_EQ(config().SetItem(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(9))), S_OK);
    EXPECT_EQ(config().WriteToController(), S_OK);
    EXPECT_EQ(persona_->block()[31], 9);
}

TEST_F(AshfrondConfigTest, TheDialogWithNobodyToAnswerCancelsAndRestartsTheMainProgram) {
    connect(std::string("v2.4 ASHK"));
    persona_->setBlock(optionBlock());
    const size_t from = persona_->commandCount();
    EXPECT_EQ(controller_->ControllerConfigure(), S_OK);
    // The restart is sent without an answer awaited.
    ASSERT_TRUE(persona_->waitForCommand("O2000"));
    const Strings commands = persona_->commandsSince(from);
    EXPECT_EQ(commands.back(), "O2000");
    for (const std::string& command : commands) EXPECT_NE(command[0], 'D');
    EXPECT_EQ(persona_->state(), AshfrondPersona::State::Main);
    EXPECT_EQ(config().Identity(), u"v2.4 ASHK");
    EXPECT_EQ(config().MainVersion(), u"2.4");
}

}  // namespace
}  // namespace qvhardware_mono_testing
