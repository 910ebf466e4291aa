#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <deque>
#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/QVHardware/firmware_errors.h"
#include "hardware/QVHardware/qvstream.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "hardware/QVHardware/tests/support/no_late_binding.h"
#include "hardware/support/com_error.h"
#include "hardware/support/qv_status.h"
#include "platform/com/safe_array.h"

namespace kestrola::hw::testing {
namespace {

using com::Variant;

// A value reply of many fields of every kind the run-time's rule reads:
// field k is k, its negative, a fraction, an exponent or a number with a
// tail, in turn.
std::string longField(int k) {
    switch (k % 5) {
        case 0: return std::to_string(k);
        case 1: return "-" + std::to_string(k);
        case 2: return " " + std::to_string(k) + ".5";
        case 3: return std::to_string(k) + "e-1";
        default: return std::to_string(k) + "abc";
    }
}
double longValue(int k) {
    switch (k % 5) {
        case 0: return k;
        case 1: return -k;
        case 2: return k + 0.5;
        case 3: return k / 10.0;
        default: return k;
    }
}
constexpr int kLongFields = 6000;
std::string longReply() {
    std::string reply = "o";
    for (int k = 0; k < kLongFields; ++k) reply += (k ? "," : "") + longField(k);
    return reply;
}

std::vector<ScriptLine> instrumentScript() {
    std::vector<ScriptLine> script = {
        answer("Z,3,5\r", "o12.5,7,-3\r"),
        answer("R1\r", "o\r"),
        answer("R2\r", "o5\r"),
        answer("R3\r", "o5,6\r"),
        answer("R4\r", "12abc,3\r"),
        answer("R5\r", ",7\r"),
        answer("R6\r", "e\r"),
        answer("B\r", "b"),
        answer("A,12,-4\r\n", "*"),
    };
    for (int number : {1, 29, 39, 157, 800, 999})
        script.push_back(
            answer("E," + std::to_string(number) + "\r", "e" + std::to_string(number) + "\r"));
    return script;
}

class StreamTest : public ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        mapSerialPort(5, instrument_.devicePath());
        ASSERT_EQ(port_->Create(Variant(u"S:5,19200")), S_OK);
        stream_.SetCommInterface(port_.get());
        ASSERT_EQ(stream_.SetTimeout(Variant(int32_t(2000))), S_OK);
    }
    SerialInstrument instrument_{instrumentScript()};
    com::ComPtr<CICommunications> port_ = com::makeObject<CICommunications>();
    qvstream stream_;
};

TEST_F(StreamTest, CommandGoesOutJoinedAndTheReplyIsSplitIntoNumbers) {
    stream_ << "Z" << 3 << 5 << qvsendCR;
    EXPECT_TRUE(stream_.GetPending().empty());
    ASSERT_EQ(stream_.Read(), S_OK);
    EXPECT_EQ(instrument_.received(), "Z,3,5\r");
    EXPECT_EQ(stream_.GetReply(), "o12.5,7,-3\r");
    EXPECT_EQ(stream_.GetValue(0), 12.5);
    EXPECT_EQ(stream_.GetValue(1), 7.0);
    EXPECT_EQ(stream_.GetValue(2), -3.0);
    EXPECT_EQ(stream_.GetValue(3), -1.0);
    EXPECT_EQ(stream_.GetValue(-1), -1.0);
    EXPECT_EQ(stream_.GetStatus(), 0);

    stream_ << "A" << 12 << -4;
    EXPECT_EQ(stream_.GetPending(), u"A,12,-4");
    stream_ << qvsendCRLF;
    EXPECT_EQ(stream_.Confirm(), S_OK);
    EXPECT_EQ(instrument_.received().substr(6), "A,12,-4\r\n");
}

// Each send mode ends the command its own way; an unknown mode sends it as
// it stands.
TEST_F(StreamTest, EachSendModeEndsTheCommandItsWay) {
    const std::pair<qvsendmode, std::string> modes[] = {
        {qvsendCR, std::string("M\r")},    {qvsendNullTerm, std::string("M\0", 2)},
        {qvsendRaw, std::string("M")},     {qvsendCRLF, std::string("M\r\n")},
        {qvsendmode(7), std::string("M")},
    };
    std::string expected;
    for (const auto& [mode, bytes] : modes) {
        stream_ << "M" << mode;
        EXPECT_TRUE(stream_.GetPending().empty());
        expected += bytes;
    }
    // The instrument records what arrived; the last command is not answered.
    ASSERT_TRUE(instrument_.waitForReceived(expected.size()));
    EXPECT_EQ(instrument_.received(), expected);
}

TEST_F(StreamTest, RepliesParseByTheirFirstCharacter) {
    struct Case {
        const char* command;
        HRESULT hr;
        std::vector<double> values;
        int32_t status;  // -9: left as the error reply before it set it (-1)
    } cases[] = {
        {"R1", S_OK, {0}, -9},    {"R2", S_OK, {5}, -9}, {"R3", S_OK, {5, 6}, 0},
        {"R4", S_OK, {12, 3}, 0}, {"R5", S_OK, {0}, -9}, {"R6", E_FAIL, {}, -1},
    };
    for (const Case& c : cases) {
        stream_.SetCommInterface(nullptr);
        stream_ = qvstream();  // a fresh status each time
        stream_.SetCommInterface(port_.get());
        stream_ << "R6" << qvsendCR;
        ASSERT_EQ(stream_.Read(), E_FAIL);
        ASSERT_EQ(stream_.GetStatus(), -1);
        stream_ << c.command << qvsendCR;
        EXPECT_EQ(stream_.Read(), c.hr) << c.command;
        ASSERT_EQ(stream_.GetValueCount(), c.values.size()) << c.command;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(stream_.GetValue(static_cast<int32_t>(i)), c.values[i]) << c.command;
        EXPECT_EQ(stream_.GetStatus(), c.status == -9 ? -1 : c.status) << c.command;
    }
}

TEST(StreamRepliesTest, ALongReplyGivesEveryFieldItsOwnNumber) {
    auto log = std::make_shared<qvhardware_testing::PortLog>();
    log->reply = [](const std::string&, int32_t) { return longReply(); };
    com::ComPtr<qvhardware_testing::FakePort> port =
        com::makeObject<qvhardware_testing::FakePort>(log);
    qvstream stream;
    stream.SetCommInterface(port.get());
    ASSERT_EQ(stream.Read(), S_OK);
    ASSERT_EQ(stream.GetValueCount(), size_t(kLongFields));
    for (int k = 0; k < kLongFields; ++k) ASSERT_EQ(stream.GetValue(k), longValue(k)) << k;
    EXPECT_EQ(stream.GetValue(kLongFields), -1.0);
    EXPECT_EQ(stream.GetStatus(), 0);
}

TEST_F(StreamTest, ErrorConfirmationsMapToTheirStatusAndFirmwareName) {
    for (int number : {1, 29, 39, 157, 800, 999}) {
        stream_ << "E" << number << qvsendCR;
        EXPECT_EQ(stream_.Confirm(), QV_E_INSTRUMENT_ERROR) << number;
        EXPECT_EQ(stream_.GetStatus(), number);
    }
    EXPECT_STREQ(FirmwareErrorName(stream_.GetStatus()), "UNKNOWN ERROR CODE");
    stream_ << "E" << 29 << qvsendCR;
    stream_.Confirm();
    EXPECT_STREQ(FirmwareErrorName(stream_.GetStatus()), "DEVICE_DOES_NOT_EXIST");

    stream_ << "B" << qvsendCR;
    EXPECT_EQ(stream_.Confirm(), QV_E_INSTRUMENT_BAD_COMMAND);
    ASSERT_EQ(stream_.SetTimeout(Variant(int32_t(50))), S_OK);
    EXPECT_EQ(stream_.Confirm(), E_FAIL);  // nothing came: an empty confirmation
}

// Regression: numbers in commands and replies followed the user's locale, so
// under a German locale 12.5 was read as 12.
TEST_F(StreamTest, NumbersUseTheCLocaleWhateverTheUserLocaleIs) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    stream_ << "Z" << 3 << 5 << qvsendCR;
    const HRESULT hr = stream_.Read();
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(stream_.GetValue(0), 12.5);
    EXPECT_EQ(instrument_.received(), "Z,3,5\r");
}

TEST_F(StreamTest, PortFailuresOfSendsAreThrownAndOfReadsReturned) {
    com::ComPtr<CICommunications> unopened = com::makeObject<CICommunications>();
    qvstream lost;
    lost.SetCommInterface(unopened.get());
    EXPECT_THROW(lost << "Z" << qvsendCR, _com_error);
    EXPECT_TRUE(lost.GetPending().empty());
    EXPECT_EQ(lost.Read(), E_FAIL);  // "Device Not Created"
    char c = 'x';
    EXPECT_THROW(lost >> c, _com_error);
    EXPECT_EQ(c, 'x');
    EXPECT_THROW(lost.SendVariant(Variant(u"Z")), _com_error);
    com::SAFEARRAY* array = nullptr;
    EXPECT_TRUE(FAILED(lost.ReadBinaryArray(&array, 4)));
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(lost.Confirm(), E_FAIL);
    VARIANT ms{};
    EXPECT_EQ(lost.GetTimeout(nullptr), E_POINTER);
    EXPECT_EQ(lost.GetTimeout(&ms), S_OK);
    EXPECT_EQ(ms.ulVal, 1000u);
}

// Regression: copies of a stream share one port without a lock, so two
// controllers could interleave their commands and take each other's replies.
TEST_F(StreamTest, CopiesOnOnePortKeepTheirExchangesApart) {
    std::vector<ScriptLine> script;
    for (int i = 0; i < 20; ++i)
        script.push_back({"Q," + std::to_string(i) + "\r",
                          {{std::chrono::milliseconds(1), "o" + std::to_string(i) + "\r"}},
                          false});
    SerialInstrument echo(script);
    mapSerialPort(6, echo.devicePath());
    com::ComPtr<CICommunications> port = com::makeObject<CICommunications>();
    ASSERT_EQ(port->Create(Variant(u"S:6")), S_OK);
    qvstream original;
    original.SetCommInterface(port.get());
    std::atomic<int> wrong{0};
    auto worker = [&](qvstream stream, int first) {
        for (int i = first; i < 20; i += 2) {
            auto exchange = stream.LockCommand();
            stream << "Q" << i << qvsendCR;
            if (stream.Read() != S_OK || stream.GetValue(0) != i) ++wrong;
        }
    };
    std::thread a(worker, original, 0), b(worker, original, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Regression: a port with SetTimeout's setting hands out what has arrived,
// so a block sent in several deliveries failed as if it were short.
TEST_F(StreamTest, ABinaryBlockIsGatheredOverSeveralDeliveriesAndShortOnesFail) {
    using std::chrono::milliseconds;
    const std::string block(300, '\x5A');
    SerialInstrument pieces({{"D\r",
                              {{milliseconds(0), block.substr(0, 100)},
                               {milliseconds(40), block.substr(100, 150)},
                               {milliseconds(40), block.substr(250)}},
                              false},
                             {"S\r", {{milliseconds(0), block.substr(0, 10)}}, false}});
    mapSerialPort(6, pieces.devicePath());
    com::ComPtr<CICommunications> port = com::makeObject<CICommunications>();
    ASSERT_EQ(port->Create(Variant(u"S:6")), S_OK);
    qvstream stream;
    stream.SetCommInterface(port.get());
    ASSERT_EQ(stream.SetTimeout(Variant(int32_t(2000))), S_OK);

    stream << "D" << qvsendCR;
    com::SAFEARRAY* array = nullptr;
    ASSERT_EQ(stream.ReadBinaryArray(&array, 300), S_OK);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(array->pvData), 300), block);
    com::SafeArrayDestroy(array);

    ASSERT_EQ(stream.SetTimeout(Variant(int32_t(100))), S_OK);
    stream << "S" << qvsendCR;
    array = nullptr;
    EXPECT_EQ(stream.ReadBinaryArray(&array, 20), E_FAIL);
    EXPECT_EQ(array, nullptr);
}

// A port that hands out the replies and confirmations queued for it as
// they are (any VARIANT, an empty one too) and keeps what it was sent.
class ScriptedPort final : public com::Object<qvhardware_testing::NoLateBinding<IICommunications>> {
public:
    std::deque<Variant> replies;
    std::deque<Variant> confirms;
    std::vector<std::pair<std::string, Variant>> sent;
    std::vector<int32_t> readCounts;  // -1: the count omitted
    std::vector<int32_t> modes;

    HRESULT Create(VARIANT) override { return S_OK; }
    HRESULT OpenComm() override { return S_OK; }
    HRESULT CloseComm() override { return S_OK; }
    HRESULT FlushInputBuffer() override { return S_OK; }
    HRESULT get_TimeOut(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_TimeOut(VARIANT) override { return S_OK; }
    HRESULT ReadData(VARIANT count, VARIANT* result) override {
        readCounts.push_back(count.vt == VT_I4 ? count.lVal : -1);
        if (replies.empty()) return E_ABORT;
        Variant next = std::move(replies.front());
        replies.pop_front();
        return com::VariantCopy(result, &next);
    }
    HRESULT get_Mode(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Mode(VARIANT mode) override {
        modes.push_back(mode.lVal);
        return S_OK;
    }
    HRESULT SendData(VARIANT data) override { return keep("SendData", data); }
    HRESULT SendDataNullTerm(VARIANT data) override { return keep("SendDataNullTerm", data); }
    HRESULT SendDataCR(VARIANT data) override { return keep("SendDataCR", data); }
    HRESULT CreateSerial(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetConfirm(VARIANT* result) override {
        if (confirms.empty()) return E_ABORT;
        Variant next = std::move(confirms.front());
        confirms.pop_front();
        return com::VariantCopy(result, &next);
    }
    HRESULT ReadDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) override {
        return E_NOTIMPL;
    }
    HRESULT WriteDevice(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetStatus(VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetLogLevel(uint32_t) override { return S_OK; }
    HRESULT ReadBinary(uint8_t*, uint32_t) override { return E_NOTIMPL; }
    HRESULT ReadDeviceWithResult(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*,
                                 HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT ReadDeviceWithUsbStatus(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                    uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT WriteDeviceWithUsbStatus(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t,
                                     uint32_t*) override {
        return E_NOTIMPL;
    }

private:
    HRESULT keep(const char* operation, const VARIANT& data) {
        Variant copy;
        com::VariantCopy(&copy, &data);
        sent.emplace_back(operation, std::move(copy));
        return S_OK;
    }
};

Variant byteArray(const std::string& bytes) {
    com::SAFEARRAY* array =
        com::SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
    return Variant::adoptArray(array, VT_UI1);
}

// What a read leaves behind when the port gives nothing, an empty text or an
// error reply: the first keeps the last reply, its numbers and its status;
// the others empty the numbers and set the status. The text read after a
// failed read is the reply as it stood.
TEST(StreamStateTest, AReadOfNothingKeepsTheLastReplyAndEmptyOrErrorRepliesSetTheStatus) {
    struct Case {
        const char* name;
        Variant reply;
        HRESULT hr;
        std::string text;
        size_t values;
        int32_t status;
    };
    Case cases[] = {
        {"nothing", Variant(), E_FAIL, "o5,6", 2, 0},
        {"empty text", Variant(u""), E_FAIL, "", 0, -2},
        {"error", Variant(u"e"), E_FAIL, "e", 0, -1},
        {"a number", Variant(int32_t(350)), S_OK, "350", 1, 0},
    };
    for (Case& c : cases) {
        auto port = com::makeObject<ScriptedPort>();
        qvstream stream;
        stream.SetCommInterface(port.get());
        port->replies.emplace_back(u"o5,6");
        ASSERT_EQ(stream.Read(), S_OK) << c.name;
        port->replies.push_back(std::move(c.reply));
        com::Variant copy;
        EXPECT_EQ(stream.Read(copy.put()), c.hr) << c.name;
        EXPECT_EQ(stream.GetReply(), c.text) << c.name;
        EXPECT_EQ(stream.GetValueCount(), c.values) << c.name;
        EXPECT_EQ(stream.GetStatus(), c.status) << c.name;
        if (c.hr == S_OK) {
            EXPECT_EQ(copy.vt, VT_I4) << c.name;  // as the port gave it
        }
        // A read that fails outright leaves the text as it stood.
        std::u16string text = u"untouched";
        stream >> text;
        EXPECT_EQ(text, kestrola::os::cp1252ToUtf16(c.text)) << c.name;
    }
}

// A character is read one at a time; a reply that is no text changes
// neither the character nor the reply text. A port failure of a read clears
// the command being built.
TEST(StreamStateTest, ACharacterReadTakesTheFirstOfTheTextAndNothingElse) {
    auto port = com::makeObject<ScriptedPort>();
    qvstream stream;
    stream.SetCommInterface(port.get());
    port->replies.emplace_back(u"*x");
    port->replies.emplace_back(int32_t(7));
    char c = '?';
    stream >> c;
    EXPECT_EQ(c, '*');
    EXPECT_EQ(stream.GetReply(), "*x");
    stream >> c;
    EXPECT_EQ(c, '*');
    EXPECT_EQ(stream.GetReply(), "*x");
    EXPECT_EQ(port->readCounts, (std::vector<int32_t>{1, 1}));
    stream << "P" << 1;
    EXPECT_EQ(stream.Read(), E_ABORT);  // nothing queued
    EXPECT_TRUE(stream.GetPending().empty());
    EXPECT_EQ(port->readCounts.back(), -1);
}

// A confirmation is judged by its first character; an 'e' takes the next
// reply as the error number.
TEST(StreamStateTest, ConfirmationsByTheirFirstCharacter) {
    struct Case {
        Variant confirm;
        HRESULT hr;
    };
    Case cases[] = {
        {Variant(u"*"), S_OK},
        {Variant(u"o"), S_OK},
        {Variant(u"b"), QV_E_INSTRUMENT_BAD_COMMAND},
        {Variant(u""), E_FAIL},
        {Variant(u"x"), E_FAIL},
        {Variant(int32_t(1)), E_FAIL},
    };
    for (Case& c : cases) {
        auto port = com::makeObject<ScriptedPort>();
        qvstream stream;
        stream.SetCommInterface(port.get());
        port->confirms.push_back(std::move(c.confirm));
        EXPECT_EQ(stream.Confirm(), c.hr);
    }
    auto port = com::makeObject<ScriptedPort>();
    qvstream stream;
    stream.SetCommInterface(port.get());
    EXPECT_EQ(stream.Confirm(), E_ABORT);  // the port's own failure
    port->confirms.emplace_back(u"e");
    port->replies.emplace_back(u"231\r");
    EXPECT_EQ(stream.Confirm(), QV_E_INSTRUMENT_ERROR);
    EXPECT_EQ(stream.GetStatus(), 231);
    EXPECT_STREQ(FirmwareErrorName(stream.GetStatus()), "PHOS_HAS_DIED");
}

// Copies share the port; attaching the port held changes nothing, and a
// copy carries the separator, the command being built and the last reply.
TEST(StreamStateTest, CopiesCarryEveryPartAndShareThePort) {
    auto port = com::makeObject<ScriptedPort>();
    qvstream stream;
    stream.SetCommInterface(port.get());
    stream.SetSeparator(u";");
    port->replies.emplace_back(u"o1,2");
    ASSERT_EQ(stream.Read(), S_OK);
    stream << "A" << 1;
    qvstream copy;
    copy = stream;
    EXPECT_EQ(copy.GetCommInterface(), port.get());
    EXPECT_EQ(copy.GetReply(), "o1,2");
    EXPECT_EQ(copy.GetValue(1), 2.0);
    EXPECT_EQ(copy.GetStatus(), 0);
    copy << 2 << qvsendCR;
    EXPECT_EQ(stream.SetCommInterface(port.get()), S_OK);
    EXPECT_EQ(stream.GetPending(), u"A;1");  // the copied-from stream keeps its own command
    ASSERT_EQ(port->sent.size(), 1u);
    EXPECT_EQ(port->sent[0].first, "SendDataCR");
    EXPECT_EQ(port->sent[0].second.vt, VT_BSTR);
    EXPECT_EQ(com::bstrView(port->sent[0].second.bstrVal), u"A;1;2");
}

// A byte block goes out as a byte array of its bytes; a block read asks the
// port in byte mode and is handed out only whole.
TEST(StreamStateTest, ByteBlocksGoOutAsByteArraysAndComeInWhole) {
    auto port = com::makeObject<ScriptedPort>();
    qvstream stream;
    stream.SetCommInterface(port.get());
    const uint8_t bytes[] = {0, 0xFF, 0x10};
    ASSERT_EQ(stream.WriteBinary(bytes, 3), S_OK);
    ASSERT_EQ(port->sent.size(), 1u);
    EXPECT_EQ(port->sent[0].first, "SendData");
    ASSERT_EQ(port->sent[0].second.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(std::string(static_cast<const char*>(port->sent[0].second.parray->pvData), 3),
              std::string("\0\xFF\x10", 3));

    port->replies.push_back(byteArray("abcd"));
    com::SAFEARRAY* array = nullptr;
    ASSERT_EQ(stream.ReadBinaryArray(&array, 4), S_OK);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(array->pvData), 4), "abcd");
    com::SafeArrayDestroy(array);
    EXPECT_EQ(port->modes, (std::vector<int32_t>{1, 0}));

    // Too many bytes, text instead of bytes, or a short block that then
    // stops: nothing handed out, and the port back in text mode.
    const std::vector<std::vector<Variant>> refused = {
        {byteArray("abcde")}, {Variant(u"abcd")}, {byteArray("ab"), byteArray("")}};
    for (const auto& replies : refused) {
        port->modes.clear();
        for (const Variant& reply : replies) {
            Variant copy;
            com::VariantCopy(&copy, &reply);
            port->replies.push_back(std::move(copy));
        }
        array = nullptr;
        EXPECT_EQ(stream.ReadBinaryArray(&array, 4), E_FAIL);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(port->modes, (std::vector<int32_t>{1, 0}));
        port->replies.clear();
    }
}

TEST(StreamFunctionsTest, HexTextAndVariantValues) {
    EXPECT_EQ(HexTextToLong(4, "1aF0"), 6896);
    EXPECT_EQ(HexTextToLong(2, "G1"), -1);
    EXPECT_EQ(HexTextToLong(0, "zz"), 0);
    const std::pair<Variant, int32_t> cases[] = {
        {Variant(int16_t(-2)), -2}, {Variant(uint16_t(65535)), 65535},
        {Variant(int8_t(-1)), -1},  {Variant(uint8_t(200)), 200},
        {Variant(-2.9), -2},        {Variant(3.9f), 3},
        {Variant(u"  42x"), 42},    {Variant(uint32_t(7)), 7},
    };
    for (const auto& [v, expected] : cases) {
        int32_t value = 0;
        EXPECT_TRUE(VariantValueToLong(v, &value));
        EXPECT_EQ(value, expected);
    }
    int32_t untouched = 5;
    EXPECT_FALSE(VariantValueToLong(Variant(true), &untouched));
    EXPECT_EQ(untouched, 5);
}

}  // namespace
}  // namespace kestrola::hw::testing
