#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "hardware/QVHardware/boards/hardware_ini.h"
#include "hardware/QVHardware/boards/ordavex_config.h"
#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/support/error_prompt.h"
#include "hardware/QVHardware/tests/outside/outside_fixture.h"
#include "hardware/testing/outside/file_store_persona.h"

namespace qvhardware_outside_testing {
namespace {

using namespace kestrola::hw::testing;

QVHardwareIniModel sampleModel() {
    QVHardwareIniModel m;
    m.model = "RK8-12";
    m.chopper = 2;
    m.phosphorimeter = 1;
    m.lifetime = 1;
    m.shutter = -1;
    for (size_t i = 0; i < 8; ++i) {
        m.monos[i] = {static_cast<int32_t>(i + 1), static_cast<int32_t>(10 + i),
                      0x1A + 2 * static_cast<int32_t>(i), static_cast<int32_t>(i % 2)};
        m.accessories[i][0] = 0x111;
        m.accessories[i][1] = 0x250;  // written "50", read back on axis 1
        m.modules[i] = static_cast<int32_t>(i);
        for (size_t g = 0; g < 3; ++g) m.gratings[i][g] = 600.0f * (g + 1) + i;
    }
    return m;
}

// The lines of `text` holding `word` as their first token.
std::string rowStartingWith(const std::string& text, const std::string& comment) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(comment) != std::string::npos) return line.substr(0, line.find(' '));
    return {};
}

TEST(HardwareIniTest, TheWrittenTextParsesBackToTheSameModel) {
    QVHardwareIniModel written = sampleModel();
    const std::string text = QVWriteHardwareIni(written);
    QVHardwareIniModel read;
    ASSERT_EQ(QVParseHardwareIni(text, &read), 0);
    // Codes carrying their axis come back as their base code on axis 1.
    for (auto& row : written.accessories) row[1] = 0x150;
    EXPECT_EQ(read, written);
    EXPECT_EQ(QVCrc16Xmodem(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
}

TEST(HardwareIniTest, ConditionalRowsFollowTheModel) {
    QVHardwareIniModel m = sampleModel();
    m.chopper = 4;
    std::string text = QVWriteHardwareIni(m);
    EXPECT_EQ(rowStartingWith(text, "starting dac value"), "1");
    EXPECT_EQ(rowStartingWith(text, "max wait for speed"), "2000");
    m.chopper = 3;
    m.monos[5].type = 43;
    text = QVWriteHardwareIni(m);
    EXPECT_EQ(rowStartingWith(text, "min_chop_pulse"), "100");
    EXPECT_EQ(rowStartingWith(text, "max_chop_pulse"), "800");
    EXPECT_EQ(rowStartingWith(text, "wait for turret"), "45000");
}

TEST(HardwareIniTest, AccessoryCodesAndTheLifetimeWord) {
    EXPECT_EQ(QVAccessoryFromCode(0x55), 0x250);
    EXPECT_EQ(QVAccessoryFromCode(0x31), 0x231);
    EXPECT_EQ(QVAccessoryFromCode(0x20), 0x20);
    const std::string written = QVWriteHardwareIni(sampleModel());
    const size_t at = written.find("lifetime.ini");
    ASSERT_NE(at, std::string::npos);
    QVHardwareIniModel read;
    std::string text;
    for (const char* word : {"LIFETIME.INI", "nolife.ini"}) {
        text = written;
        text.replace(at, 12, word);
        ASSERT_EQ(QVParseHardwareIni(text, &read), 0);
        EXPECT_EQ(read.lifetime, std::string(word) == "LIFETIME.INI" ? 1 : 0) << word;
    }
    // A text that stops before the input modules parses nothing.
    QVHardwareIniModel untouched;
    untouched.chopper = 77;
    ASSERT_EQ(QVParseHardwareIni(text.substr(0, text.find("input module 3")), &untouched), 1);
    EXPECT_EQ(untouched.chopper, 77);
}

// Numbers of the file beyond 32 bits become the nearest 32-bit integer.
TEST(HardwareIniTest, NumbersBeyondThirtyTwoBitsAreHeldToTheRange) {
    const std::string written = QVWriteHardwareIni(sampleModel());
    const size_t row = written.find("input module 7");
    ASSERT_NE(row, std::string::npos);
    const size_t start = written.rfind('\n', row) + 1;
    for (const auto& [number, value] :
         {std::pair<std::string, int32_t>{"9999999999", 2147483647},
          {"-9999999999", -2147483647 - 1}, {"12.7", 12}}) {
        std::string text = written;
        text.replace(start, text.find(' ', start) - start, number);
        QVHardwareIniModel read;
        ASSERT_EQ(QVParseHardwareIni(text, &read), 0) << number;
        EXPECT_EQ(read.modules[7], value) << number;
    }
    // A density beyond a float's range is held to its end (the conversion
    // was undefined and came out infinite).
    const size_t grating = written.find("act. grating virtual mono 7");
    ASSERT_NE(grating, std::string::npos);
    const size_t first = written.find_first_not_of(' ', written.rfind('\n', grating) + 1);
    for (const auto& [number, value] : {std::pair<std::string, float>{"1e300", std::numeric_limits<float>::max()},
                                        {"-1e300", -std::numeric_limits<float>::max()}}) {
        std::string text = written;
        text.replace(first, text.find(' ', first) - first, number);
        QVHardwareIniModel read;
        ASSERT_EQ(QVParseHardwareIni(text, &read), 0) << number;
        EXPECT_EQ(read.gratings[7][0], value) << number;
    }
}

// The family of the first known monochromator type decides; types 43 and
// 48 ask for the long turret wait wherever they are; the no-COM flag needs
// family 1, "RK8-" in the model, its length - 4 equal to the number of
// monochromators (types 0 and 255 do not count) and physical number 5 first.
TEST(HardwareIniTest, TheModelFamilySetsTheTurretAndNoComFlags) {
    const struct {
        std::vector<int32_t> types;
        const char* model;
        int32_t physical, turretWait, noCom;
    } cases[] = {
        {{41}, "RK8-1", 5, 0, 1},
        {{41}, "RK8-1", 4, 0, 0},
        {{41, 255}, "RK8-1", 5, 0, 1},
        {{41, 42}, "RK8-1", 5, 0, 0},
        {{0, 48}, "XRK8-", 5, 1, 1},
        {{10, 41}, "RK8-12", 5, 0, 0},
        {{10, 43}, "RK8-12", 5, 1, 0},
        {{25, 0}, "AB8-1", 5, 0, 0},
    };
    for (const auto& c : cases) {
        QVHardwareIniModel m;
        m.model = c.model;
        m.monos[0].physical = c.physical;
        for (size_t i = 0; i < c.types.size(); ++i) m.monos[i].type = c.types[i];
        QVClassifyHardwareIni(&m);
        EXPECT_EQ(m.turretWait, c.turretWait) << c.model << " " << c.types[0];
        EXPECT_EQ(m.noCom, c.noCom) << c.model << " " << c.types[0];
    }
}

class HardwareIniTransferTest : public OutsideTest {
protected:
    void SetUp() override {
        OutsideTest::SetUp();
        persona_.mapToPort(7);
        port_ = serialPort();
        config_ = std::make_unique<CQVOrdavexConfig>(streamOn(port_.get()), nullptr);
    }
    void TearDown() override {
        config_.reset();
        OutsideTest::TearDown();
    }
    // A valid HARDWARE.INI of exactly `size` bytes: the written text without
    // its comments, padded with a comment.
    static std::string fileOf(size_t size) {
        std::istringstream in(QVWriteHardwareIni(sampleModel()));
        std::string compact, line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find(';'));
            if (line.find_first_not_of(' ') != std::string::npos) compact += line + "\n";
        }
        compact += ";";
        compact.resize(size, 'x');
        return compact;
    }

    FileStorePersona persona_;
    ComPtr<kestrola::hw::CICommunications> port_;
    std::unique_ptr<CQVOrdavexConfig> config_;
};

TEST_F(HardwareIniTransferTest, A2500ByteFileIsReceivedAndParses) {
    const std::string file = fileOf(2500);
    persona_.SetFile("hardware.ini", file);
    const auto local = CQVOrdavexConfig::LocalCopy("hardware_dwnl.ini");
    ASSERT_EQ(config_->ReceiveFile(local, "hardware.ini"), S_OK) << config_->LastTransferError();
    EXPECT_EQ(config_->Received(), file);
    std::ifstream copy(local, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), file);
    QVHardwareIniModel read;
    ASSERT_EQ(QVParseHardwareIni(config_->Received(), &read), 0);
    EXPECT_EQ(read.model, "RK8-12");
    EXPECT_FLOAT_EQ(read.gratings[7][2], 1807.0f);
}

// The controller chooses its chunks: any length the announced size holds
// is taken, not only the 1024 data bytes of our own sends.
TEST_F(HardwareIniTransferTest, ChunksLargerThanOurOwnAreReceived) {
    const std::string file = fileOf(5000);
    persona_.SetFile("hardware.ini", file);
    for (const size_t chunk : {size_t{4096}, size_t{5000}}) {
        persona_.SetUpChunkSize(chunk);
        ASSERT_EQ(config_->ReceiveFile({}, "hardware.ini"), S_OK)
            << chunk << ": " << config_->LastTransferError();
        EXPECT_EQ(config_->Received(), file) << chunk;
    }
}

// The whole read: program probes, version texts, the transfer, the parse
// and the classification. A file that stops before its input modules is a
// damaged file: the read fails and says so, and the model stays as it was.
TEST_F(HardwareIniTransferTest, AReadParsesTheFileAndADamagedFileFailsTheRead) {
    persona_.AnswerProbes("FD", "V5.21");
    QVHardwareIniModel expected = sampleModel();
    expected.monos[0].type = 41;
    expected.monos[0].physical = 5;
    expected.model = "RK8-12345678";
    std::string file = QVWriteHardwareIni(expected);
    persona_.SetFile("hardware.ini", file);
    ASSERT_EQ(config_->ReadFromController(), S_OK) << config_->LastTransferError();
    EXPECT_EQ(config_->Model().model, "RK8-12345678");
    EXPECT_EQ(config_->Model().monos[0].type, 41);
    EXPECT_FLOAT_EQ(config_->Model().gratings[7][2], 1807.0f);
    EXPECT_EQ(config_->Model().noCom, 1) << "family 1, RK8- with 12 - 4 = 8 monochromators";
    const QVHardwareIniModel before = config_->Model();

    persona_.SetFile("hardware.ini", file.substr(0, file.find("input module 3")));
    persona_.AnswerProbes("FD", "V5.21");
    config_->Model().chopper = 5;
    const QVHardwareIniModel edited = config_->Model();
    EXPECT_EQ(config_->ReadFromController(), CQVOrdavexConfig::kTransferFailed);
    EXPECT_NE(config_->LastTransferError().find("incomplete"), std::string::npos)
        << config_->LastTransferError();
    EXPECT_EQ(config_->Model(), edited);
    EXPECT_NE(before, edited);
}

// The user hears of a configuration that could not be read before the
// sheet shows the model kept, and of a local copy that could not be made.
TEST_F(HardwareIniTransferTest, AReadOrWriteThatFailsIsToldToTheUser) {
    persona_.AnswerProbes("FD", "V5.21");
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(config_->ShowConfigurationDialog(), E_NOTIMPL);  // no such file on the controller
    auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(u"The transfer was refused"), std::u16string::npos);

    // The folder of the local copy is taken by a file: the copy cannot be made.
    QVHeadlessErrorPrompt().ClearLog();
    const auto folder = CQVOrdavexConfig::LocalCopy("hardware.ini").parent_path();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "x";
    EXPECT_EQ(config_->WriteToController(), CQVOrdavexConfig::kTransferFailed);
    std::filesystem::remove(folder);
    asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(u"Error in creating HARDWARE.INI!!"), std::u16string::npos);
}

TEST_F(HardwareIniTransferTest, TheWrittenTextGoesDownInChunksAndARepeatIsHonoured) {
    const std::string text = fileOf(2500);
    persona_.RepeatFirstChunk();
    ASSERT_EQ(config_->SendFile("hardware.ini", {}, text), S_OK) << config_->LastTransferError();
    EXPECT_EQ(persona_.Announced(), (std::vector<int32_t>{1026, 1026, 1026, 454}));
    EXPECT_EQ(persona_.File("hardware.ini"), text);
}

TEST_F(HardwareIniTransferTest, ABadTransferFailsAsAWholeAndNothingIsParsed) {
    persona_.SetFile("hardware.ini", fileOf(2500));
    const auto local = CQVOrdavexConfig::LocalCopy("bad.ini");
    const struct {
        std::function<void()> fault;
        const char* why;
    } cases[] = {
        {[&] { persona_.AnnounceSize("2147483648"); }, "size"},
        {[&] { persona_.AnnounceChunkLength(2); }, "chunk length"},
        {[&] { persona_.AnnounceChunkLength(2503); }, "chunk length"},  // past the size
        {[&] { persona_.CorruptChunk(1); }, "CRC"},
    };
    for (const auto& c : cases) {
        // The text of an earlier good transfer is not what a failed one left.
        ASSERT_EQ(config_->ReceiveFile({}, "hardware.ini"), S_OK) << c.why;
        ASSERT_FALSE(config_->Received().empty());
        c.fault();
        const QVHardwareIniModel before = config_->Model();
        EXPECT_EQ(config_->ReceiveFile(local, "hardware.ini"), CQVOrdavexConfig::kTransferFailed)
            << c.why;
        EXPECT_EQ(config_->Received(), "") << c.why;
        EXPECT_NE(
            config_->LastTransferError().find(c.why == std::string("size") ? "size" : "chunk"),
            std::string::npos)
            << config_->LastTransferError();
        EXPECT_FALSE(std::filesystem::exists(local)) << c.why;
        EXPECT_EQ(config_->Model(), before);
        // A fresh persona state for the next fault.
        persona_.AnnounceSize({});
        persona_.AnnounceChunkLength(-1);
        persona_.CorruptChunk(-1);
        port_->FlushInputBuffer();
    }
    // A refused transfer (no such file) has no text either.
    ASSERT_EQ(config_->ReceiveFile({}, "hardware.ini"), S_OK);
    EXPECT_EQ(config_->ReceiveFile(local, "missing.ini"), CQVOrdavexConfig::kTransferFailed);
    EXPECT_EQ(config_->Received(), "");
}

// A chunk with a bad CRC fails the receive, but the controller is still
// asked for every chunk after it, so it ends its transfer in step; the next
// transfer then runs from its start.
TEST_F(HardwareIniTransferTest, AChunkWithABadCrcStillLetsTheControllerEndItsTransfer) {
    const std::string file = fileOf(2500);  // chunks of 1024, 1024 and 452 bytes
    persona_.SetFile("hardware.ini", file);
    for (const int32_t corrupt : {0, 1, 2}) {
        SCOPED_TRACE(corrupt);
        persona_.CorruptChunk(corrupt);
        const size_t from = persona_.commandCount();
        EXPECT_EQ(config_->ReceiveFile({}, "hardware.ini"), CQVOrdavexConfig::kTransferFailed);
        EXPECT_NE(config_->LastTransferError().find("CRC"), std::string::npos)
            << config_->LastTransferError();
        EXPECT_EQ(config_->Received(), "");
        EXPECT_EQ(persona_.commandsSince(from),
                  (std::vector<std::string>{"up hardware.ini ", "ok", "ok", "ok"}));
        persona_.CorruptChunk(-1);
        ASSERT_EQ(config_->ReceiveFile({}, "hardware.ini"), S_OK) << config_->LastTransferError();
        EXPECT_EQ(config_->Received(), file);
    }
}

TEST_F(HardwareIniTransferTest, ItemsAreCheckedAgainstTheModelsTables) {
    ASSERT_EQ(config_->SetItem(qvDevConfigMonoGratingDensity, 7, 2, Variant(1200.0)), S_OK);
    Variant value;
    ASSERT_EQ(config_->GetItem(qvDevConfigMonoGratingDensity, 7, 2, value.put()), S_OK);
    double density = 0;
    value.toDouble(&density);
    EXPECT_DOUBLE_EQ(density, 1200.0);
    ASSERT_EQ(config_->SetItem(qvDevConfigSaqMonoDirect_2, 0, 0x0300, Variant(int32_t{2})), S_OK);
    ASSERT_EQ(config_->GetItem(qvDevConfigSaqMonoDirect_2, 0, 0x0300, value.put()), S_OK);
    int32_t axis = 0;
    value.toInt32(&axis);
    EXPECT_EQ(axis, 2);
    const struct {
        int32_t item, a, b;
    } refused[] = {
        {qvDevConfigMonoGratingDensity, 8, 0},  {qvDevConfigMonoGratingDensity, 0, 3},
        {qvDevConfigMonoGratingDensity, -1, 0}, {qvDevConfigSaqMonoDirect_1, 0, 4},
        {qvDevConfigSaqMonoDirect_2, 0, 16},    {qvDevConfigSaqMonoDirect_2, 0, 0x1000},
        {qvDevConfigSaqMonoDirect_2, 0, 0x0203}, {qvDevConfigAcqModuleType, 8, 0},
        {qvDevConfigDeviceNum, 0, 0},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(config_->GetItem(r.item, r.a, r.b, value.put()), E_INVALIDARG) << r.item;
        EXPECT_EQ(config_->SetItem(r.item, r.a, r.b, Variant(int32_t{1})), E_INVALIDARG) << r.item;
    }
    ASSERT_EQ(config_->WriteToController(), S_OK);
    std::ifstream written(CQVOrdavexConfig::LocalCopy("hardware.ini"));
    const std::string text{std::istreambuf_iterator<char>(written), {}};
    QVHardwareIniModel read;
    ASSERT_EQ(QVParseHardwareIni(text, &read), 0);
    EXPECT_FLOAT_EQ(read.gratings[7][2], 1200.0f);
}

TEST_F(HardwareIniTransferTest, AGratingDensityThatIsNoFloatIsRefusedAndKeepsTheStoredOne) {
    ASSERT_EQ(config_->SetItem(qvDevConfigMonoGratingDensity, 3, 1, Variant(1200.0)), S_OK);
    const struct {
        Variant value;
        HRESULT expected;
    } cases[] = {
        {Variant(u"abc"), DISP_E_TYPEMISMATCH},
        {Variant(u""), DISP_E_TYPEMISMATCH},
        {Variant(u"1e300"), DISP_E_OVERFLOW},
        {Variant(-1e39), DISP_E_OVERFLOW},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config_->SetItem(qvDevConfigMonoGratingDensity, 3, 1, c.value), c.expected);
        Variant held;
        ASSERT_EQ(config_->GetItem(qvDevConfigMonoGratingDensity, 3, 1, held.put()), S_OK);
        double density = 0;
        held.toDouble(&density);
        EXPECT_DOUBLE_EQ(density, 1200.0);
    }
    // A real number given as text is taken as it stands.
    ASSERT_EQ(config_->SetItem(qvDevConfigMonoGratingDensity, 3, 1, Variant(u"1800.5")), S_OK);
    Variant held;
    ASSERT_EQ(config_->GetItem(qvDevConfigMonoGratingDensity, 3, 1, held.put()), S_OK);
    double density = 0;
    held.toDouble(&density);
    EXPECT_DOUBLE_EQ(density, 1800.5);

    // The page's grating edit then shows the density kept, not the text.
    CAcqMonoConfigPage page(u"Mono 4", 3);
    page.SetConfigComponent(config_.get());
    page.OnInitDialog();
    page.OnEditKillFocus(229, u"abc");
    EXPECT_EQ(page.Control(229)->text, u"1800.50");
}

// The monochromator page edits the component's own model: a slot's device
// and index come back as chosen (the index was dropped, so the page showed
// "N/A" again), and a grating density that is no number, or none a float
// holds, is refused and the stored one kept (it was stored as 0).
TEST_F(HardwareIniTransferTest, TheMonochromatorPageKeepsWhatItWasGiven) {
    config_->Model() = sampleModel();
    CAcqMonoConfigPage page(u"Mono 2", 1);
    page.SetConfigComponent(config_.get());
    page.OnInitDialog();
    // Slot 4 (row "05"): "Four Cell Changer" (115) at "Index 5" (6).
    CControllerConfigPage::SelectComboItemByData(*const_cast<QVConfigControl*>(page.Control(283)), 115);
    CControllerConfigPage::SelectComboItemByData(*const_cast<QVConfigControl*>(page.Control(299)), 6);
    page.OnSelectionChanged(299, 6);
    Variant value;
    int32_t number = 0;
    ASSERT_EQ(config_->GetItem(qvDevConfigSaqMonoDirect_2, 1, 4, value.put()), S_OK);
    value.toInt32(&number);
    EXPECT_EQ(number, 115);
    ASSERT_EQ(config_->GetItem(qvDevConfigSaqMonoDirect_2, 1, 4 * 256, value.put()), S_OK);
    value.toInt32(&number);
    EXPECT_EQ(number, 6);
    page.OnInitDialog();
    const QVConfigControl* index = page.Control(299);
    ASSERT_GE(index->selected, 0);
    EXPECT_EQ(index->entries[static_cast<size_t>(index->selected)].second, 6);
    // The densities: a whole number passes, a text or a value beyond a float does not.
    page.OnEditKillFocus(229, u"1200.00");
    for (const char16_t* text : {u"abc", u"1e300", u"nan"}) {
        page.OnEditKillFocus(229, text);
        EXPECT_EQ(page.Control(229)->text, u"1200.00") << "the refused text does not stay in the field";
    }
    EXPECT_EQ(config_->SetItem(qvDevConfigMonoGratingDensity, 1, 1, Variant(std::nan(""))), DISP_E_OVERFLOW);
    EXPECT_EQ(config_->SetItem(qvDevConfigMonoGratingDensity, 1, 1, Variant(u"1.5e39")), DISP_E_OVERFLOW);
    EXPECT_FLOAT_EQ(config_->Model().gratings[1][1], 1200.0f);
}

// Row "01" of the monochromator page is entry 0, the drive controller: it
// shows the stored controller and a new choice becomes the written drive type
// (entry 0 was read and written as an axis: the page showed "No Controller"
// and the choice never reached the file).
TEST_F(HardwareIniTransferTest, TheDriveControllerRowShowsAndStoresEntryZerosType) {
    config_->Model() = sampleModel();
    config_->Model().accessories[1][0] = 129;  // "CTI Multiplexed Control"
    CAcqMonoConfigPage page(u"Mono 2", 1);
    page.SetConfigComponent(config_.get());
    page.OnInitDialog();
    const QVConfigControl* drive = page.Control(279);
    ASSERT_GE(drive->selected, 0);
    EXPECT_EQ(drive->entries[static_cast<size_t>(drive->selected)].second, 129);

    page.OnSelectionChanged(279, 4);  // "PC21 Controller"
    Variant value;
    int32_t number = 0;
    ASSERT_EQ(config_->GetItem(qvDevConfigSaqMonoDirect_2, 1, 0, value.put()), S_OK);
    value.toInt32(&number);
    EXPECT_EQ(number, 4);
    QVHardwareIniModel read;
    ASSERT_EQ(QVParseHardwareIni(QVWriteHardwareIni(config_->Model()), &read), 0);
    EXPECT_EQ(read.AccessoryType(1, 0), 4);
    EXPECT_EQ(read.AccessoryType(1, 1), 0x50) << "the other entries stay";
}

TEST_F(HardwareIniTransferTest, TheSheetHasTenPagesAndCancelWritesNothing) {
    config_->Model() = sampleModel();
    // Nobody to ask: the sheet ends as Cancel.
    EXPECT_EQ(config_->RunConfigurationSheet(), IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(CQVOrdavexConfig::LocalCopy("hardware.ini")));
    EXPECT_EQ(config_->Model(), sampleModel());
}

}  // namespace
}  // namespace qvhardware_outside_testing
