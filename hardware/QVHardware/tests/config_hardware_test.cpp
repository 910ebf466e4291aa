#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "hardware/QVHardware/config_hardware.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "hardware/support/error_prompt.h"

namespace {

using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using namespace qvhardware_testing;

class QuickConfig : public CConfigHardware {
public:
    using CConfigHardware::CConfigHardware;

protected:
    void Wait(int32_t) override {}
};

// A block with distinct, representable values in every field a format uses.
CConfigHardware::Block sampleBlock() {
    CConfigHardware::Block b{};
    for (int m = 0; m < 2; ++m) {
        const int r = 24 * m;
        // Monochromator 1's flags agree with the motor and binary types below,
        // from which the extended view rebuilds them.
        const int flags[16] = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i) b[r + i] = m == 0 ? flags[i] : (i % 3) != 2;
        b[r + 16] = 3 + m;
        for (int j = 0; j < 4; ++j) b[r + 17 + j] = 1 + j + m;
        b[r + 21] = 1200 + m;
        b[r + 22] = 600 + m;
        b[r + 23] = -25 - m;
    }
    for (int i = 0; i < 8; ++i) b[48 + i] = i % 2;
    b[56] = 1500;
    b[57] = 30000;
    b[58] = 17;
    const int motors[] = {5, 66, 70, 0, 65, 98, 0, 0, 0};
    const int binaries[] = {10, 11, 5, 6, 8, 0, 0};
    for (int i = 0; i < 9; ++i) b[59 + i] = motors[i];
    for (int i = 0; i < 7; ++i) b[68 + i] = binaries[i];
    for (int m = 0; m < 2; ++m) {
        b[75 + 4 * m] = 3;
        b[76 + 4 * m] = 2;
        b[77 + 4 * m] = 1;
        b[78 + 4 * m] = 2;
    }
    b[84] = -7;
    b[85] = 8;
    b[86] = 900;
    return b;
}

int32_t floatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// A block value out of the byte's range (a parameter list may hold any) is
// written as its low byte, without a signed overflow on the way.
TEST(ConfigHardwareTest, OutOfRangeBlockValuesKeepTheirLowByte) {
    for (const int32_t value : {INT32_MAX, -96, 3}) {
        qvstream stream;
        CConfigHardware writer(nullptr, stream);
        writer.SetFormats(2, 4);
        CConfigHardware::Block block = sampleBlock();
        block[78] = value;
        writer.SetConfigurationBlocks(block, {}, {});
        writer.BlockToImage();
        EXPECT_EQ(writer.Image()[9], static_cast<uint8_t>(static_cast<uint32_t>(value) + 96u))
            << value;
    }
}

// The grating densities of the two extra values are float bits from a
// controller or a parameter list: any of them is written as a whole number,
// one past the integers' range held at its end, one that is no number as 0.
TEST(ConfigHardwareTest, AnyDensityBitsBecomeAWholeNumberInTheImage) {
    const struct {
        float density;
        int32_t whole;
    } cases[] = {{1200.7f, 1200}, {-3.5f, -3}, {1.0e34f, INT32_MAX}, {-1.0e34f, INT32_MIN},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), INT32_MAX}};
    for (const auto& c : cases) {
        qvstream stream;
        CConfigHardware writer(nullptr, stream);
        writer.SetFormats(8, 8);
        writer.SetConfigurationBlocks(sampleBlock(), {}, {floatBits(c.density), floatBits(600.0f), 0});
        writer.BlockToImage();
        const uint16_t written = static_cast<uint16_t>(writer.Image()[2] | writer.Image()[3] << 8);
        EXPECT_EQ(written, static_cast<uint16_t>(static_cast<uint32_t>(c.whole))) << c.density;
    }
}

// Image -> block -> image, for every format: what a read turns into the block
// a write turns back into the same controller bytes.
TEST(ConfigHardwareTest, ImagesOfEveryFormatRoundTripThroughTheBlock) {
    const struct {
        int32_t format, fieldSet;
    } formats[] = {{1, 1}, {2, 2}, {2, 4}, {4, 4}, {5, 5}, {6, 7}, {7, 7}, {8, 8}, {9, 9}, {10, 8}};
    const CConfigHardware::Extra extraA{floatBits(1200.0f), floatBits(600.0f), floatBits(300.0f)};
    const CConfigHardware::Extra extraB{-12345, 0, 777777};
    for (const auto& f : formats) {
        qvstream stream;
        CConfigHardware writer(nullptr, stream);
        writer.SetFormats(f.format, f.fieldSet);
        writer.SetSelfCalibrating(true);
        writer.SetConfigurationBlocks(sampleBlock(), extraB, extraA);
        writer.BlockToImage();
        std::array<uint8_t, 68> controllerBytes = writer.Image();
        writer.SwapByteOrder(controllerBytes);

        CConfigHardware reader(nullptr, stream);
        reader.SetFormats(f.format, f.fieldSet);
        reader.SetSelfCalibrating(true);
        reader.Image() = controllerBytes;
        reader.SwapByteOrder(reader.Image());
        if (f.format == 2 || f.format == 6 || f.format == 8 || f.format == 10)
            reader.ToStandardView();
        else if (f.format == 4 || f.format == 7)
            reader.ToExtendedView();
        reader.ImageToBlock();
        const auto block = reader.GetBlock();
        reader.BlockToImage();
        std::array<uint8_t, 68> again = reader.Image();
        reader.SwapByteOrder(again);
        const size_t n = reader.ImageLength();
        EXPECT_TRUE(std::equal(again.begin(), again.begin() + n, controllerBytes.begin()))
            << "format " << f.format << "/" << f.fieldSet;
        EXPECT_EQ(reader.GetBlock(), block) << "format " << f.format;
        if (f.format == 8 || f.format == 10) {
            EXPECT_EQ(reader.ExtraA(), extraA);
        }
        if (f.format == 10) {
            EXPECT_EQ(reader.ExtraB(), extraB);
        }
        if (f.format == 8) {
            EXPECT_EQ((std::array<int32_t, 3>{block[84], block[85], block[86]}),
                      (std::array<int32_t, 3>{-7, 8, 900}));
        }
    }
}

TEST(ConfigHardwareTest, ControllerWordsAreBigEndian) {
    qvstream stream;
    CConfigHardware config(nullptr, stream);
    config.SetFormats(1, 1);
    auto& image = config.Image();
    image = {};
    image[0] = 3;
    image[2] = 0x04;  // grating density 1 of monochromator 1: 1200
    image[3] = 0xB0;
    image[27] = 0xFF;  // offset -2
    image[28] = 0xFE;
    image[10] = 0x04;  // flags 0x0401: drive and filter wheel
    image[11] = 0x01;
    image[31] = 0xE5;  // address 5 in the low bits
    config.SwapByteOrder(image);
    config.ImageToBlock();
    const auto& b = config.GetBlock();
    EXPECT_EQ(b[16], 3);
    EXPECT_EQ(b[21], 1200);
    EXPECT_EQ(b[23], -2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[10], 1);
    EXPECT_TRUE(config.HasFilterWheel());
    EXPECT_EQ(b[58], 5);
    EXPECT_EQ(config.GetGratingDensity(0, 1), 1200);
    EXPECT_EQ(config.GetGratingDensity(2, 1), 0);
}

TEST(ConfigHardwareTest, AnExtendedImageWithoutAWheelHasNoFilterWheelFlag) {
    qvstream stream;
    CConfigHardware config(nullptr, stream);
    config.SetFormats(2, 4);
    auto& image = config.Image();
    image = {};
    image[12] = 0xA5;  // extended marker
    image[13] = 0xA5;
    image[0] = 7;   // motor 1: a drive
    image[1] = 66;  // motor 2: a slit of type 2
    image[9] = 0;   // motor 6: nothing
    config.ToStandardView();
    config.ImageToBlock();
    const auto& b = config.GetBlock();
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[17], 2);

    // Nothing on motor port 1 is no drive: the written image would not
    // list one either (a type of 1 to 21).
    image = {};
    image[12] = 0xA5;
    image[13] = 0xA5;
    image[1] = 66;
    config.ToStandardView();
    config.ImageToBlock();
    EXPECT_EQ(config.GetBlock()[0], 0);
    EXPECT_EQ(config.GetBlock()[1], 1);
}

TEST(ConfigHardwareTest, BlocksAreCopiedOnlyAtTheirSize) {
    qvstream stream;
    CConfigHardware config(nullptr, stream);
    config.SetConfigurationBlocks(sampleBlock(), {1, 2, 3}, {4, 5, 6});
    int32_t untouched[87];
    std::fill(std::begin(untouched), std::end(untouched), 99);
    config.GetConfigurationBlock(untouched, 100);
    EXPECT_EQ(untouched[16], 99);
    config.GetConfigurationBlock(untouched, sizeof untouched);
    EXPECT_EQ(untouched[16], 3);
    int32_t extra[3] = {0, 0, 0};
    config.GetExtraBlockA(extra, 8);
    EXPECT_EQ(extra[0], 0);
    config.GetExtraBlockA(extra, 12);
    EXPECT_EQ(extra[0], 4);
}

// --- sequences on a scripted controller ------------------------------------------------

// Answers each command with a text handed out one read at a time.
class ScriptedController {
public:
    ScriptedController() {
        log->reply = [this](const std::string& sent, int32_t n) {
            if (log->calls.size() != seenCalls_) {  // a new command: a new answer
                seenCalls_ = log->calls.size();
                pending_ = respond(sent);
            }
            if (n == 0) return std::exchange(pending_, std::string());
            std::string c = pending_.substr(0, 1);
            pending_.erase(0, c.size());
            return c;
        };
        port = makeObject<FakePort>(log);
        stream.SetCommInterface(port.get());
    }
    // The whole answer to a command.
    std::function<std::string(const std::string&)> respond;

    int sent(const std::string& call) {
        return static_cast<int>(std::count(log->calls.begin(), log->calls.end(), call));
    }

    std::shared_ptr<PortLog> log = std::make_shared<PortLog>();
    ComPtr<FakePort> port;
    qvstream stream;

private:
    size_t seenCalls_ = 0;
    std::string pending_;
};

TEST(ConfigHardwareSequenceTest, EstablishingTalksUntilTheMainProgramAnswers) {
    ScriptedController controller;
    controller.respond = [](const std::string& sent) -> std::string {
        return sent == " " ? "F" : "";
    };
    QuickConfig ready(nullptr, controller.stream);
    EXPECT_EQ(ready.EstablishCommunication(), 1);
    EXPECT_EQ(controller.sent("SendData  "), 1);

    ScriptedController silent;
    silent.respond = [](const std::string&) -> std::string { return "?"; };
    QVHeadlessErrorPrompt().ClearLog();
    QuickConfig lost(nullptr, silent.stream);
    EXPECT_EQ(lost.EstablishCommunication(), 0);
    EXPECT_EQ(silent.sent("SendData  "), 10);
    EXPECT_EQ(silent.sent("SendData \xF8"), 1);  // one restart, in attempt 3
    EXPECT_EQ(silent.sent("SendData \xDE"), 1);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), 1u);
}

TEST(ConfigHardwareSequenceTest, IdentitiesAreClassified) {
    const struct {
        const char* identity;
        const char* name;
        bool block;
        int32_t kind;
    } cases[] = {
        {"PXN2 Ordavex", "Ordavex 2", false, 6}, {"Ashfrond 3.1", "QV/ZAVO 232", true, 4},
        {"ASHGROVE", "Dreskel", true, 2},        {"CCD 1", "CCD Detector", false, 1},
        {"QUADREL", "QUADREL", true, 8},         {"nothing", "UNKNOWN", false, 0},
    };
    for (const auto& c : cases) {
        ScriptedController controller;
        const std::string reply = std::string(c.identity) + "\r";
        controller.respond = [&](const std::string& sent) -> std::string {
            return sent == "z" ? "o" + reply : "";
        };
        QuickConfig config(nullptr, controller.stream);
        ASSERT_EQ(config.ReadControllerIdentity(), 1);
        EXPECT_EQ(config.GetControllerName(), c.name);
        EXPECT_EQ(config.HasConfigurationBlock(), c.block);
        config.SetControllerKindFromName();
        EXPECT_EQ(config.GetControllerKind(), c.kind) << c.identity;
    }
}

// An answer whose text does not come after its status byte is no text: the
// version is not the identity read before it.
TEST(ConfigHardwareSequenceTest, AnAnswerWithoutItsTextLeavesNoEarlierReplyInIt) {
    ScriptedController controller;
    controller.respond = [](const std::string& sent) -> std::string {
        if (sent == "z") return "oASHGROVE 4.0\r";
        if (sent == "y") return "o";  // the text never comes
        return "";
    };
    QuickConfig config(nullptr, controller.stream);
    ASSERT_EQ(config.ReadControllerIdentity(), 1);
    EXPECT_EQ(config.GetControllerName(), "Dreskel");
    EXPECT_EQ(config.ReadMainVersion(), 1);
    EXPECT_EQ(config.GetMainVersion(), "");
    EXPECT_EQ(config.GetIdentity().rfind("ASHGROVE 4.0", 0), 0u);
}

// A QUADREL 2.x controller: boot program, PROM text, a 57-byte image with an
// offset beyond the clamp and an erased density; then the write, with one
// byte refused.
TEST(ConfigHardwareSequenceTest, AQuadrelConfigurationIsReadAndWritten) {
    std::map<uint32_t, uint8_t> prom;
    const std::string text = "v2.10  QUADREL";
    for (size_t i = 0; i < text.size(); ++i) prom[0xFF40 + i] = static_cast<uint8_t>(text[i]);
    std::string image(57, '\0');
    image[0] = 4;
    image[2] = 0x04;  // density word 1200, big-endian
    image[3] = static_cast<char>(0xB0);
    image[12] = 0x5A;
    image[13] = 0x5A;
    const char offset[4] = {0x00, static_cast<char>(0x98), static_cast<char>(0x96),
                            static_cast<char>(0x80)};  // 10000000, beyond the clamp
    image.replace(33, 4, offset, 4);
    image.replace(45, 4, std::string(4, static_cast<char>(0xFF)));  // erased
    const float density = 1800.0f;
    image.replace(49, 4, reinterpret_cast<const char*>(&density), 4);

    ScriptedController controller;
    std::string refused = "";
    controller.respond = [&](const std::string& sent) -> std::string {
        if (sent == " ") return "B";
        if (sent == "I") return image;
        if (sent == "F" || sent == "K") return "\x02";
        if (sent.size() > 1 && sent[0] == 'R') {
            const uint32_t address = std::stoul(sent.substr(1), nullptr, 16);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x", prom.count(address) ? prom[address] : 0x20);
            return std::string(hex) + '\0';
        }
        // The byte index that ends each "D" write.
        return sent == refused ? "\x01" : "\x02";
    };
    QuickConfig config(nullptr, controller.stream);
    ASSERT_EQ(config.ReadConfiguration(), 1);
    EXPECT_EQ(config.ImageFormat(), 10);
    EXPECT_FALSE(config.IsOldQuadrel());
    const auto& b = config.GetBlock();
    EXPECT_EQ(b[16], 4);
    EXPECT_EQ(b[21], 1200);
    EXPECT_EQ(config.ExtraB()[0], 9999999);
    EXPECT_EQ(config.ExtraA()[0], 0);
    EXPECT_EQ(config.ExtraA()[1], floatBits(1800.0f));

    ASSERT_EQ(config.WriteConfiguration(), 1);
    EXPECT_EQ(controller.sent("SendData D"), 57);
    refused = "5";
    EXPECT_EQ(config.WriteConfiguration(), 10);
    EXPECT_EQ(controller.sent("SendData D"), 2 * 57);  // every byte still sent
}

}  // namespace

namespace {

// Probes answered from a list, one answer a probe; the rest of the commands
// get nothing.
TEST(ConfigHardwareSequenceTest, TheMainProgramIsConfirmedUpToTheTenthProbe) {
    const struct {
        std::string probes;  // the answer to each probe in turn
        int32_t result;
        int started;  // "O2000" sends
    } cases[] = {
        {"?????????F", 1, 0},   // the tenth attempt still counts
        {"??????????F", 0, 0},  // an eleventh is never made
        {"*F", 1, 1},           // the link request answered, the main program started
        {"BF", 1, 1},           // the boot program left within the same attempt
        {"Bf", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probes);
        ScriptedController controller;
        size_t probe = 0;
        controller.respond = [&](const std::string& sent) -> std::string {
            if (sent == " ") return probe < c.probes.size() ? c.probes.substr(probe++, 1) : "?";
            if (sent == "\xF7") return "=";
            return "";
        };
        QVHeadlessErrorPrompt().ClearLog();
        QuickConfig config(nullptr, controller.stream);
        EXPECT_EQ(config.EstablishCommunication(), c.result);
        EXPECT_EQ(controller.sent("SendDataNullTerm O2000"), c.started);
        EXPECT_LE(controller.sent("SendData  "), 10);
    }
}

// The PROM table is searched in order for a name at its offset; the first
// name found ends the search, and only a version that parses decides the
// image format. The image then has the length and layout of that format.
TEST(ConfigHardwareSequenceTest, ThePromDecidesTheImageFormat) {
    const struct {
        uint32_t address;
        const char* text;
        int32_t result, format;
        bool oldProm, prom25;
        size_t boxes;
    } cases[] = {
        {0xFF40, "v2.5  Unknown!", 1, 1, true, false, 0},  // no name: version 0.0
        {0xFF40, "vX.Y  Ashfrond", 1, 1, true, false, 0},  // a version that does not parse
        {0x2004, "v4.2 ASHGROVE", 1, 5, false, false, 0},
        {0x2004, "v3.1 ashgrove", 1, 1, false, false, 0},  // letter case aside
        {0x2004, "v3.0 ASHGROVE", 1, 1, true, false, 0},
        {0xFF40, "v2.5  Ashfrond", 1, 2, false, true, 0},
        {0xFF40, "v2.4  Ashfrond", 1, 2, true, false, 0},
        {0xFF40, "v3.0  Ashfrond", 5, 2, false, false, 1},
        {0x0000, "v1.0  Ordavex", 4, 3, false, false, 1},
        {0xFF40, "v1.5   QUADREL", 1, 8, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::map<uint32_t, uint8_t> prom;
        for (size_t i = 0; c.text[i]; ++i) prom[c.address + i] = static_cast<uint8_t>(c.text[i]);
        std::string image(57, '\0');
        image[0] = 3;  // monochromator 1 type
        image[1] = 5;  // monochromator 2 type in the two-monochromator layout
        ScriptedController controller;
        controller.respond = [&](const std::string& sent) -> std::string {
            if (sent == " ") return "B";
            if (sent == "I") return image;
            if (sent == "F") return "\x02";
            if (sent.size() > 1 && sent[0] == 'R') {
                const uint32_t at = std::stoul(sent.substr(1), nullptr, 16);
                char hex[8];
                std::snprintf(hex, sizeof hex, "%x", prom.count(at) ? prom[at] : 0x20);
                return std::string(hex) + '\0';
            }
            return "";
        };
        QVHeadlessErrorPrompt().ClearLog();
        QuickConfig config(nullptr, controller.stream);
        EXPECT_EQ(config.ReadConfiguration(), c.result);
        EXPECT_EQ(config.ImageFormat(), c.format);
        EXPECT_EQ(config.IsOldProm(), c.oldProm);
        EXPECT_EQ(config.IsProm25(), c.prom25);
        EXPECT_EQ(config.IsOldQuadrel(), c.format == 8);
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), c.boxes);
        if (c.result != 1) continue;
        EXPECT_EQ(config.GetMonoType(0), 3);
        // Only the two-monochromator layout holds a second monochromator.
        EXPECT_EQ(config.GetMonoType(1), c.format == 1 || c.format == 5 ? 5 : 0);
    }
}

}  // namespace

namespace {

// A controller that enters its boot program at once, shows a PROM text and
// hands out an image; the acknowledgements of "F" and "K" can be withheld.
struct BootController {
    BootController(uint32_t address, std::string text) {
        for (size_t i = 0; i < text.size(); ++i)
            prom[address + i] = static_cast<uint8_t>(text[i]);
        image.assign(57, '\0');
        controller.respond = [this](const std::string& sent) -> std::string {
            if (sent == "B") ++boots;
            if (sent == " ") return probe ? probe(boots) : "B";
            if (sent == "z") return "o" + identity + "\r";
            if (sent == "I") return image;
            if (sent == "F") return modeAck;
            if (sent == "K") return storeAck;
            if (sent.size() > 1 && sent[0] == 'R') {
                if (silentProm) return "";
                const uint32_t at = std::stoul(sent.substr(1), nullptr, 16);
                char hex[8];
                std::snprintf(hex, sizeof hex, "%x", prom.count(at) ? prom[at] : 0x20);
                return std::string(hex) + '\0';
            }
            return "\x02";  // each image byte written
        };
    }
    ScriptedController controller;
    std::map<uint32_t, uint8_t> prom;
    std::string image, identity = "nothing";
    std::string modeAck = "\x02", storeAck = "\x02";
    bool silentProm = false;
    int boots = 0;  // "B" sent so far
    std::function<std::string(int)> probe;
};

// Answers the Yes/No questions from a list (Yes once it runs out).
class AnsweringPrompt final : public IQVErrorPrompt {
public:
    explicit AnsweringPrompt(std::vector<int32_t> answers) : answers_(std::move(answers)) {
        QVSetErrorPrompt(this);
    }
    ~AnsweringPrompt() override { QVSetErrorPrompt(nullptr); }
    int32_t Ask(const QVPromptRequest& request) override {
        asked.push_back(request);
        if (next_ < answers_.size()) return answers_[next_++];
        return IDYES;
    }
    std::vector<QVPromptRequest> asked;

private:
    std::vector<int32_t> answers_;
    size_t next_ = 0;
};

// A spectrometer interface (a first image byte other than 0) is asked
// about; only a No to both questions switches to the extended editing of
// motor ports and binary outputs.
TEST(ConfigHardwareSequenceTest, TheSpectrometerQuestionChoosesTheExtendedView) {
    const struct {
        const char* text;
        uint8_t interfaceByte;
        std::vector<int32_t> answers;
        size_t questions;
        int32_t format, fieldSet, kind;
    } cases[] = {
        {"v3.1  Ashfrond", 13, {IDYES}, 1, 2, 4, 7},
        {"v3.1  Ashfrond", 5, {IDNO, IDYES}, 2, 2, 4, 4},
        {"v3.1  Ashfrond", 5, {IDNO, IDNO}, 2, 4, 4, 10},
        {"v3.1  Ashfrond", 0, {IDNO, IDNO}, 0, 2, 4, 4},
        {"v1.0  Brannick", 9, {IDYES}, 1, 6, 7, 4},
        {"v1.0  Brannick", 9, {IDNO, IDNO}, 2, 7, 7, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.interfaceByte));
        BootController box(0xFF40, c.text);
        box.identity = "Ashfrond";
        box.image[0] = static_cast<char>(c.interfaceByte);  // also the drive type
        box.image[10] = 0x00;  // flags: drive and front entrance slit
        box.image[11] = 0x03;
        box.image[12] = 0x5A;  // standard view
        box.image[13] = 0x5A;
        box.image[14] = 2;  // front entrance slit type
        AnsweringPrompt prompt(c.answers);
        QuickConfig config(nullptr, box.controller.stream);
        ASSERT_EQ(config.ReadControllerIdentity(), 1);
        ASSERT_EQ(config.ReadConfiguration(), 1);
        config.SetControllerKindFromName();
        EXPECT_EQ(config.ImageFormat(), c.format);
        EXPECT_EQ(config.FieldSet(), c.fieldSet);
        EXPECT_EQ(config.GetControllerKind(), c.kind);
        EXPECT_EQ(config.IsExtendedEdit(), c.kind == 10);
        ASSERT_EQ(prompt.asked.size(), c.questions);
        for (const auto& q : prompt.asked) {
            EXPECT_EQ(q.caption, u"Enhanced QV/ZAVO Interface");
            EXPECT_EQ(q.boxType, static_cast<uint32_t>(MB_YESNO));
        }
        if (c.questions > 0) {
            EXPECT_EQ(prompt.asked[0].text,
                      u"Detected Interface is Configured for a Spectrometer.\nIs this correct?");
        }
        if (c.questions > 1) {
            EXPECT_EQ(prompt.asked[1].text,
                      u"Edit Hardware Configuration in Standard Mode?\nClick Yes for Standard or "
                      u"No for Extended");
        }
        const auto& b = config.GetBlock();
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(b[1], 1);
        if (c.kind == 10) {
            // The drive and the slit are listed by the motor port they sit on.
            EXPECT_EQ(b[59], c.interfaceByte);
            EXPECT_EQ(b[60], 64 + 2);
        } else {
            EXPECT_EQ(b[16], c.interfaceByte);
            EXPECT_EQ(b[17], 2);
        }
    }
}

// An image that stops part-way costs one time-out, not one for every byte
// still missing: the read is already a failure at the first.
TEST(ConfigHardwareSequenceTest, AnImageThatStopsEndsTheReadAtTheFirstMissingByte) {
    BootController box(0x2004, "v3.1 ASHGROVE");
    box.image.resize(20);  // then silence
    const auto answer = box.controller.log->reply;
    int misses = 0;
    box.controller.log->reply = [&](const std::string& sent, int32_t n) {
        std::string bytes = answer(sent, n);
        if (sent == "I" && bytes.empty()) ++misses;
        return bytes;
    };
    QVHeadlessErrorPrompt().ClearLog();
    QuickConfig config(nullptr, box.controller.stream);
    EXPECT_EQ(config.ReadConfiguration(), 0);
    // The interface byte's read drains its 32 bytes (12 missing); the
    // image's read stops at its 21st.
    EXPECT_EQ(misses, 12 + 1);
}

// Answers that do not match end the read and the write with their codes.
TEST(ConfigHardwareSequenceTest, UnansweredStepsEndWithTheirResultCodes) {
    const struct {
        const char* what;
        bool write;
        int32_t result;
        int boots;  // "B" sent
    } cases[] = {
        {"boot never entered", false, 7, 1},
        {"boot entered after reconnecting", false, 1, 2},
        {"PROM silent", false, 0, 1},
        {"mode refused", false, 8, 1},
        {"image cut short", false, 0, 1},
        {"boot never entered", true, 7, 1},
        {"mode refused", true, 8, 1},
        {"store refused", true, 11, 1},
    };
    for (const auto& c : cases) {
        const std::string what = c.what;
        SCOPED_TRACE(what + (c.write ? " (write)" : " (read)"));
        BootController box(0xFF40, "v3.1 ASHGROVE");
        if (what == "boot never entered") {
            box.probe = [](int) { return std::string("?"); };
        } else if (what == "boot entered after reconnecting") {
            // The main program answers until the second "B" reaches it.
            box.probe = [](int boots) { return std::string(boots < 2 ? "F" : "B"); };
        }
        if (what == "PROM silent") box.silentProm = true;
        if (what == "mode refused") box.modeAck = "\x01";
        if (what == "store refused") box.storeAck = "e";
        if (what == "image cut short") box.image.resize(20);  // then silence
        QVHeadlessErrorPrompt().ClearLog();
        QuickConfig config(nullptr, box.controller.stream);
        config.SetConfigurationBlocks(sampleBlock(), {}, {});
        EXPECT_EQ(c.write ? config.WriteConfiguration() : config.ReadConfiguration(), c.result);
        EXPECT_EQ(box.boots, c.boots);
        // A read that did not finish leaves the block as it was.
        if (!c.write && c.result != 1) {
            EXPECT_EQ(config.GetBlock(), sampleBlock());
        }
        // Nothing is stored once the configuration mode was refused.
        if (what == "mode refused") {
            EXPECT_EQ(box.controller.sent("SendData D"), 0);
            EXPECT_EQ(box.controller.sent("SendData K"), 0);
        }
    }
}

}  // namespace
