#include <gtest/gtest.h>

#include "hardware/PortLink/serial_port.h"
#include "hardware/testing/serial_instrument.h"
#include "hardware/PortLink/tests/port_test_support.h"
#include "hardware/support/qv_status.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safe_array.h"
#include "platform/os/registry.h"

namespace kestrola::hw::testing {
namespace {

class PortObjectTest : public ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        mapSerialPort(2, instrument_.devicePath());
        mapSerialPort(3, instrument_.devicePath());
    }
    SerialInstrument instrument_{{
        answer("Z,3,5\r", "o12.5,7,-3\r"),
        answer("V\r", "abcd"),
        {"Q\r", {}, false},  // asked and never answered
    }};
    ComPtr<CICommunications> port_ = makePort();
};

TEST_F(PortObjectTest, CommandGoesOutWithItsTerminatorAndTheReplyComesBack) {
    ASSERT_EQ(port_->Create(text(u"S:2,9600")), S_OK);
    ASSERT_EQ(port_->SendDataCR(text(u"Z,3,5")), S_OK);
    Variant reply;
    ASSERT_EQ(port_->ReadData(Variant::missing(), reply.put()), S_OK);
    EXPECT_EQ(textOf(reply), u"o12.5,7,-3\r");
    EXPECT_EQ(instrument_.received(), "Z,3,5\r");

    // The other send forms: nothing appended, a zero appended, bytes as they are.
    ASSERT_EQ(port_->SendData(text(u"A")), S_OK);
    ASSERT_EQ(port_->SendDataNullTerm(text(u"B")), S_OK);
    com::SAFEARRAY* bytes = com::SafeArrayCreateVector(VT_UI1, 0, 2);
    static_cast<uint8_t*>(bytes->pvData)[0] = 0xB5;
    static_cast<uint8_t*>(bytes->pvData)[1] = 13;
    ASSERT_EQ(port_->SendData(Variant::adoptArray(bytes, VT_UI1)), S_OK);
    ASSERT_EQ(port_->SendData(text(u"\u00B5")), S_OK);  // the system code page's byte
    ASSERT_TRUE(instrument_.waitForReceived(6 + 5 + 1));
    EXPECT_EQ(instrument_.received().substr(6), std::string("AB\0\xB5\r\xB5", 6));
    EXPECT_EQ(port_->SendData(Variant(int32_t(5))), E_INVALIDARG);
    EXPECT_EQ(port_->SendDataCR(Variant(int32_t(5))), E_INVALIDARG);
}

TEST_F(PortObjectTest, ReadDataByCountAnswersTextOrBytesByMode) {
    ASSERT_EQ(port_->Create(text(u"S:2")), S_OK);
    ASSERT_EQ(port_->put_TimeOut(Variant(int32_t(200))), S_OK);
    ASSERT_EQ(port_->put_Mode(Variant(int32_t(1))), S_OK);
    ASSERT_EQ(port_->SendDataCR(text(u"V")), S_OK);
    ASSERT_TRUE(instrument_.waitForReceived(2));
    Variant bytes;
    uint32_t total = 0;
    std::string got;
    while (total < 4) {
        ASSERT_EQ(port_->ReadData(Variant(int32_t(10)), bytes.put()), S_OK);
        ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
        const auto n = static_cast<uint32_t>(com::safeArrayElementCount(bytes.parray));
        got.append(static_cast<char*>(bytes.parray->pvData), n);
        total += n;
    }
    EXPECT_EQ(got, "abcd");

    // Nothing arrives before the time-out: E_ABORT, the output empty.
    Variant nothing(int32_t(7));
    EXPECT_EQ(port_->ReadData(Variant(int32_t(10)), &nothing), E_ABORT);
    EXPECT_EQ(nothing.vt, VT_EMPTY);
    EXPECT_EQ(port_->ReadData(Variant(u"ten"), nothing.put()), E_INVALIDARG);

    // A count beyond what one read takes is refused before any buffer is
    // made (a count near 4e9 took 4 GB); the largest one still reads.
    const struct {
        uint32_t count;
        HRESULT result;
    } counts[] = {{(1u << 24) + 1, E_INVALIDARG}, {4000000000u, E_INVALIDARG}, {1u << 24, E_ABORT}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.count);
        Variant out(int32_t(7));
        EXPECT_EQ(port_->ReadData(Variant(c.count), &out), c.result);
        EXPECT_EQ(out.vt, VT_EMPTY);
        if (c.result == E_INVALIDARG) {
            const std::string expected = "ReadData: " + std::to_string(c.count) +
                                         " bytes asked for; a read takes at most 16777216";
            EXPECT_EQ(takeErrorDescription(), std::u16string(expected.begin(), expected.end()));
        }
    }
}

// Regression: a reply line that never came made ReadData succeed without a
// result; it fails with the time-out status and its text now.
TEST_F(PortObjectTest, ReadLineTimeOutIsAFailureNotAnEmptySuccess) {
    ASSERT_EQ(port_->Create(text(u"S:2")), S_OK);
    ASSERT_EQ(port_->put_TimeOut(Variant(int32_t(50))), S_OK);
    ASSERT_EQ(port_->SendDataCR(text(u"Q")), S_OK);
    Variant line(int32_t(7));
    EXPECT_EQ(port_->ReadData(Variant::missing(), &line), QVStatusFromSystemError(ETIMEDOUT));
    EXPECT_EQ(line.vt, VT_I4);  // left as it was
    EXPECT_EQ(takeErrorDescription(), u"Connection timed out");
}

// A Create gives up the transport it had before it looks at its argument:
// a refused device string or a non-text leaves the object without a port.
TEST_F(PortObjectTest, ARefusedDeviceStringLeavesNoTransport) {
    const struct {
        Variant device;
        const char16_t* description;
    } refused[] = {{text(u"X:1"), u"First Char Has to be S-G-I-U"},
                   {text(u""), u"First Char Has to be S-G-I-U"},
                   {Variant(int32_t(2)), u""}};  // a type error carries no record
    for (const auto& r : refused) {
        ASSERT_EQ(port_->Create(text(u"S:2")), S_OK);
        ASSERT_NE(port_->transport(), nullptr);
        EXPECT_EQ(port_->Create(r.device), E_INVALIDARG);
        EXPECT_EQ(takeErrorDescription(), r.description);
        EXPECT_EQ(port_->transport(), nullptr);
        EXPECT_FALSE(port_->isOpen());
        EXPECT_EQ(port_->SendDataCR(text(u"Q")), E_FAIL);
        EXPECT_EQ(takeErrorDescription(), u"Device Not Created");
    }

    // A good string replaces and opens the transport.
    ASSERT_EQ(port_->Create(text(u"s:3,9600")), S_OK);
    auto* serial = dynamic_cast<CSerialPort*>(port_->transport());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->port(), 3);
    EXPECT_EQ(serial->baud(), 9600);
    EXPECT_EQ(serial->flowMode(), 1);
    EXPECT_TRUE(serial->IsOpen());
}

TEST_F(PortObjectTest, CallsWithoutTransportReportDeviceNotCreated) {
    Variant v;
    EXPECT_EQ(port_->get_TimeOut(v.put()), S_OK);
    EXPECT_EQ(v.vt, VT_UI4);
    EXPECT_EQ(v.ulVal, 1000u);
    const HRESULT calls[] = {
        port_->OpenComm(),
        port_->CloseComm(),
        port_->FlushInputBuffer(),
        port_->put_TimeOut(Variant(int32_t(5))),
        port_->ReadData(Variant::missing(), v.put()),
        port_->SendData(text(u"x")),
        port_->GetConfirm(v.put()),
        port_->GetStatus(v.put()),
        port_->WriteDevice(0, nullptr, 0, nullptr, 0),
    };
    for (HRESULT hr : calls) EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(takeErrorDescription(), u"Device Not Created");
    EXPECT_EQ(port_->SetLogLevel(2200), S_OK);
    EXPECT_EQ(port_->logLevel(), 2200u);
    EXPECT_EQ(port_->put_Mode(Variant(u"not a number")), S_OK);
    EXPECT_EQ(port_->get_Mode(v.put()), S_OK);
    EXPECT_EQ(v.ulVal, 0u);
}

// Arguments of the wrong kind are refused without error information and
// change nothing: the time-out, the port and what goes out stay as they were.
TEST_F(PortObjectTest, ArgumentsOfTheWrongKindAreRefusedAndChangeNothing) {
    ASSERT_EQ(port_->Create(text(u"S:2,9600")), S_OK);
    ASSERT_EQ(port_->put_TimeOut(Variant(int32_t(300))), S_OK);
    takeErrorDescription();
    Variant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    com::SAFEARRAY* longs = com::SafeArrayCreateVector(VT_I4, 0, 2);
    Variant reply(u"kept");
    const HRESULT calls[] = {
        port_->SendData(nullText),
        port_->SendDataCR(nullText),
        port_->SendDataNullTerm(nullText),
        port_->SendDataNullTerm(Variant(int32_t(7))),
        port_->SendData(Variant::adoptArray(longs, VT_I4)),
        port_->ReadData(Variant(int32_t(-1)), reply.put()),
    };
    for (HRESULT hr : calls) EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(takeErrorDescription(), u"") << "no error information for a wrong argument";
    EXPECT_EQ(reply.vt, VT_EMPTY) << "a refused count leaves the reply empty";
    for (const Variant& bad : {Variant(int32_t(-5)), Variant(u"soon")})
        EXPECT_EQ(port_->put_TimeOut(bad), E_FAIL);
    Variant timeout;
    ASSERT_EQ(port_->get_TimeOut(timeout.put()), S_OK);
    EXPECT_EQ(timeout.ulVal, 300u) << "a refused time-out is not stored";
    // An empty byte array sends nothing and is no failure.
    EXPECT_EQ(port_->SendData(Variant::adoptArray(com::SafeArrayCreateVector(VT_UI1, 0, 0), VT_UI1)),
              S_OK);
    // The port still works and nothing of the refused sends went out.
    ASSERT_EQ(port_->SendDataCR(text(u"Z,3,5")), S_OK);
    ASSERT_EQ(port_->ReadData(Variant::missing(), reply.put()), S_OK);
    EXPECT_EQ(textOf(reply), u"o12.5,7,-3\r");
    EXPECT_EQ(instrument_.received(), "Z,3,5\r");
}

TEST_F(PortObjectTest, CreateSerialConvertsItsArgumentsAndRefusesASecondTransport) {
    ASSERT_EQ(port_->CreateSerial(text(u"3"), Variant(int32_t(9600)), Variant::missing(),
                                  Variant::missing(), Variant(1.9)),
              S_OK);
    auto* serial = dynamic_cast<CSerialPort*>(port_->transport());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->port(), 3);
    EXPECT_EQ(serial->baud(), 9600);
    EXPECT_EQ(serial->dataBits(), 8);
    EXPECT_EQ(serial->stopBits(), 1);  // a real is truncated toward zero
    EXPECT_EQ(serial->flowMode(), 0);  // keeps the port's own handshake
    EXPECT_EQ(port_->CreateSerial(Variant::missing(), Variant::missing(), Variant::missing(),
                                  Variant::missing(), Variant::missing()),
              E_FAIL);
    EXPECT_EQ(takeErrorDescription(), u"Device Already Created");
}

TEST_F(PortObjectTest, OpenCloseAndConfirmFollowTheOpenFlag) {
    ASSERT_EQ(port_->Create(text(u"S:2")), S_OK);
    EXPECT_EQ(port_->CloseComm(), S_OK);
    EXPECT_FALSE(port_->transport()->IsOpen());
    EXPECT_EQ(port_->CloseComm(), S_OK);
    EXPECT_EQ(port_->OpenComm(), S_OK);
    EXPECT_EQ(port_->OpenComm(), S_OK);
    instrument_.send("*");
    Variant confirm;
    ASSERT_EQ(port_->GetConfirm(confirm.put()), S_OK);
    EXPECT_EQ(textOf(confirm), u"*");
    EXPECT_EQ(port_->FlushInputBuffer(), S_OK);
    Variant status;
    ASSERT_EQ(port_->GetStatus(status.put()), S_OK);
    EXPECT_EQ(status.vt, VT_I4);
    uint32_t count = 0;
    HRESULT answer = S_OK;
    EXPECT_EQ(port_->ReadDeviceWithResult(0x222004, nullptr, 0, nullptr, 0, &count, &answer), S_OK);
    EXPECT_EQ(answer, E_NOTIMPL);  // serial ports take no device requests
}

TEST_F(PortObjectTest, AFailingOpenKeepsTheTransportForALaterRetry) {
    EXPECT_EQ(port_->Create(text(u"S:7")),
              QVStatusFromSystemError(ENOENT));  // /dev/ttyS6 absent here
    ASSERT_NE(port_->transport(), nullptr);
    EXPECT_FALSE(port_->isOpen());
    mapSerialPort(7, instrument_.devicePath());
    EXPECT_EQ(port_->OpenComm(), S_OK);
}

TEST_F(PortObjectTest, ErrorRecordsAndLateBindingOfTheInterface) {
    ComPtr<com::ISupportErrorInfo> support = port_.as<com::ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IICommunications::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(com::IDispatch::iid), S_FALSE);

    ComPtr<com::IDispatch> dispatch = port_.as<com::IDispatch>();
    Variant device(u"S:2");
    ASSERT_EQ(com::callMethod(dispatch.get(), u"create", std::span<Variant>(&device, 1)), S_OK);
    Variant timeout;
    ASSERT_EQ(com::getProperty(dispatch.get(), u"TimeOut", timeout.put()), S_OK);
    EXPECT_EQ(timeout.ulVal, 1000u);
    Variant command(u"Z,3,5");
    ASSERT_EQ(com::callMethod(dispatch.get(), u"SendDataCR", std::span<Variant>(&command, 1)),
              S_OK);
    Variant reply;
    ASSERT_EQ(com::callMethod(dispatch.get(), u"ReadData", {}, reply.put()), S_OK);
    EXPECT_EQ(textOf(reply), u"o12.5,7,-3\r");

    ComPtr<com::IConnectionPointContainer> points = port_.as<com::IConnectionPointContainer>();
    ComPtr<com::IConnectionPoint> events;
    EXPECT_EQ(points->FindConnectionPoint(DIID__IICommunicationsEvents, events.put()), S_OK);
}

TEST_F(PortObjectTest, ServerLibraryServesTheClassByProgId) {
    auto& registry = com::ClassRegistry::instance();
    const std::filesystem::path server = KESTROLA_PORTLINK_SERVER;
    registry.addTrustedFolder(server.parent_path());
    ASSERT_EQ(registry.registerServer(server), S_OK);
    const std::u16string library =
        u"TypeLib\\" + com::guidToU16String(LIBID_PORTLINKLib) + u"\\1.0";
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, library, u""), u"VAZ Communications Control");
    const std::u16string classKey = u"CLSID\\" + com::guidToU16String(CLSID_ICommunications);
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey, u""), u"ICommunications Class");
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT, classKey + u"\\TypeLib", u""),
              com::guidToU16String(LIBID_PORTLINKLib));
    EXPECT_EQ(os::regGetString(HKEY_CLASSES_ROOT,
                               std::u16string(kPortLinkIndependentProgId) + u"\\CurVer", u""),
              kPortLinkProgId);
    for (const char16_t* progId : {kPortLinkIndependentProgId, kPortLinkProgId}) {
        ComPtr<IICommunications> created;
        ASSERT_EQ(com::createInstance(progId, &created), S_OK);
        Variant timeout;
        ASSERT_EQ(created->get_TimeOut(timeout.put()), S_OK);
        EXPECT_EQ(timeout.ulVal, 1000u);
        EXPECT_EQ(created->Create(text(u"Nothing")), E_INVALIDARG);
        EXPECT_EQ(takeErrorDescription(), u"First Char Has to be S-G-I-U");
    }
    EXPECT_EQ(registry.unregisterServer(server), S_OK);
}

}  // namespace
}  // namespace kestrola::hw::testing
