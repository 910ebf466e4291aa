// The communication page's rules over a table of controllers: what each
// controller fixes of the serial settings, the GPIB address switch, the
// sample changer's USB line, the stored channel, and the laser page's fixed
// serial settings. The pages work on stand-in devices that record what the
// page stores.

#include <fstream>
#include <limits>
#include <optional>

#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVDeviceConfig/pages/device_pages.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "hardware/QVDeviceConfig/tests/wizard_world.h"

namespace {

using namespace wizard_testing;
using namespace QVSYSTEMLIBLib;
using P = CDevCommParamsPage;

// Shows `page` as the wizard does for a device of this class and type.
void ShowPage(P& page, int32_t deviceClass, int32_t deviceType) {
    page.SetDeviceClassAndType(deviceClass, deviceType);
    page.OnInitDialog();
    page.OnSetActive();
}

using FakeWheel = FakeDevice<IQVSystemReqd, 3, 4>;
using FakeBath = FakeDevice<IQVSystemReqd, 3, 6>;
using FakeTitrator = FakeDevice<IQVSystemReqd, 3, 13>;
using FakeChanger = FakeDevice<IQVSystemReqd, 3, 9>;
using FakeCcd = FakeDevice<IQVSystemReqd, 1, 1>;

class CommParamsPageTest : public WizardWorld {
protected:
    void SetUp() override {
        WizardWorld::SetUp();
        // Controllers for the cases: the main controller and two baths on
        // serial lines, the titrator's pump, the GPIB CCD controller.
        const std::filesystem::path staged = std::filesystem::path(KESTROLA_STAGE_DIR) / "Register" / "Acquisition";
        const std::filesystem::path root = scratch / "root";
        std::filesystem::copy(staged, root, std::filesystem::copy_options::recursive);
        std::ofstream(root / "Common" / "QV Components" / "qvAllControllers.ini")
            << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
               "[1]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
               "[11]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
               "[12]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
               "[20]\nDEVICES=1,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=1,\nNUMBER_OF_COMM_TYPES=1\n"
               "[31]\nDEVICES=13,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
        os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir",
                         os::utf8ToUtf16(root.string()));
        FakeRecords().clear();
    }

    template <class Fake>
    static com::ComPtr<Fake> MakeFake() {
        return com::makeObject<Fake>();
    }
};

struct SerialCase {
    const char* what;
    int32_t deviceType;
    const char16_t* controller;
    int32_t baud, parity, stopBits, dataBits;
    bool enabled;
    std::vector<std::u16string> bauds;  // empty: not checked
};

TEST_F(CommParamsPageTest, EachControllerFixesItsSerialSettings) {
    const SerialCase cases[] = {
        {"main controller", 4, u"Corvida", 9600, 0, 0, 8, false, {}},
        {"NESLab bath", 6, u"NESLabBath", 1200, 0, 0, 8, true, {u"1200"}},
        {"titrator pump", 13, u"Titrator", 9600, 1, 0, 7, false, {}},
        {"a controller without a row", 6, u"JulaboBath", 19200, 0, 0, 7, true, {}},
    };
    for (const SerialCase& c : cases) {
        SCOPED_TRACE(c.what);
        com::ComPtr<IQVSystemReqd> device;
        if (c.deviceType == 4) device = MakeFake<FakeWheel>();
        if (c.deviceType == 6) device = MakeFake<FakeBath>();
        if (c.deviceType == 13) device = MakeFake<FakeTitrator>();
        P page(device.get());
        ASSERT_TRUE(page.IsUsable());
        ShowPage(page, 3, c.deviceType);
        ASSERT_TRUE(page.ChooseText(P::kController, c.controller));
        EXPECT_EQ(page.SelectedData(P::kBaud), c.baud);
        EXPECT_EQ(page.SelectedData(P::kParity), c.parity);
        EXPECT_EQ(page.SelectedData(P::kStopBits), c.stopBits);
        EXPECT_EQ(page.GetText(P::kDataBits), QVDecimal(c.dataBits));
        for (int32_t id : {P::kBaud, P::kParity, P::kStopBits, P::kDataBits}) EXPECT_EQ(page.IsEnabled(id), c.enabled);
        if (!c.bauds.empty()) {
            std::vector<std::u16string> offered;
            for (const QVListEntry& entry : page.Control(P::kBaud).entries) offered.push_back(entry.text);
            EXPECT_EQ(offered, c.bauds);
        }
        page.OnKillActive();
        const FakeRecord& stored = *FakeRecords().back();
        EXPECT_EQ(stored.Comm(qvCPTBaudRate), c.baud);
        EXPECT_EQ(stored.Comm(qvCPTParitybits), c.parity);
        EXPECT_EQ(stored.Comm(qvCPTDatabits), c.dataBits);
    }
}

// The page names its tab after the device and its id; a device still called
// "unknown" (in any case) is named by its type where the type has a name.
TEST_F(CommParamsPageTest, TheTabNamesAnUnknownDeviceByItsType) {
    const auto tabOf = [](IQVSystemReqd* device, const char16_t* name, const char16_t* id, int32_t cls,
                          int32_t type) {
        qv_device::PutName(device, name);
        qv_device::PutUniqueId(device, id);
        CQVPropertySheet sheet(id);
        P& page = sheet.Add<P>(device);
        EXPECT_TRUE(page.IsUsable());
        ShowPage(page, cls, type);
        return sheet.Request().tables.at(u"tabs").at(0).at(0);
    };
    auto wheel = MakeFake<FakeWheel>();
    EXPECT_EQ(tabOf(wheel.get(), u"UNKNOWN", u"FW7", 3, 4), u"A Filter Wheel - FW7");
    EXPECT_EQ(tabOf(wheel.get(), u"Emission wheel", u"FW7", 3, 4), u"Emission wheel - FW7");
    auto changer = MakeFake<FakeChanger>();
    EXPECT_EQ(tabOf(changer.get(), u"unknown", u"SC2", 3, 9), u"unknown - SC2");
}

// Any stored number comes back as it was, the ends of the 32-bit range too.
TEST_F(CommParamsPageTest, TheStoredDeviceNumberShowsAsTheChannelAndIsStoredAgain) {
    const struct {
        int32_t stored;
        const char16_t* channel;
    } kCases[] = {{3, u"4"},
                  {-1, u"0"},
                  {std::numeric_limits<int32_t>::max(), u"-2147483648"},
                  {std::numeric_limits<int32_t>::min(), u"-2147483647"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored);
        auto wheel = MakeFake<FakeWheel>();
        qv_device::SetConfig(wheel.get(), qvDevConfigDeviceNum, com::Variant(c.stored));
        P page(wheel.get());
        ShowPage(page, 3, 4);
        EXPECT_EQ(page.GetText(P::kChannel), c.channel);
        page.OnKillActive();
        page.OnKillActive();
        EXPECT_EQ(wheel->Record()->Property(qvDevConfigDeviceNum), c.stored);
        // Leaving twice lists each parity and stop-bit entry once.
        EXPECT_EQ(page.GetCount(P::kParity), 5);
        EXPECT_EQ(page.GetCount(P::kStopBits), 3);
    }
}

// The serial port a device stores is the one the page shows, on every
// visit: a device configured again without touching the list keeps it, and
// a port chosen on the page stays chosen when the user comes back to it.
TEST_F(CommParamsPageTest, TheStoredSerialPortIsShownAndKeptOnEveryVisit) {
    auto wheel = MakeFake<FakeWheel>();
    qv_device::UpdateComm(wheel.get(), qvCPTCommType, com::Variant(int32_t{2}));
    qv_device::UpdateComm(wheel.get(), qvCPTPortNum, com::Variant(int32_t{3}));
    P page(wheel.get());
    ShowPage(page, 3, 4);
    EXPECT_EQ(page.SelectedText(P::kSerialPort), u"COM 3");
    page.OnKillActive();
    EXPECT_EQ(wheel->Record()->Comm(qvCPTPortNum), 3);
    ASSERT_TRUE(page.ChooseText(P::kSerialPort, u"COM 5"));
    page.OnKillActive();
    page.OnSetActive();  // back to the page
    EXPECT_EQ(page.SelectedText(P::kSerialPort), u"COM 5");
    page.OnKillActive();
    EXPECT_EQ(wheel->Record()->Comm(qvCPTPortNum), 5);
    // A port that no entry holds starts at COM 1.
    auto other = MakeFake<FakeWheel>();
    qv_device::UpdateComm(other.get(), qvCPTCommType, com::Variant(int32_t{2}));
    qv_device::UpdateComm(other.get(), qvCPTPortNum, com::Variant(int32_t{9}));
    P fresh(other.get());
    ShowPage(fresh, 3, 4);
    EXPECT_EQ(fresh.SelectedText(P::kSerialPort), u"COM 1");
}

// Leaving the page, coming back and leaving again without a change stores
// the same communication record each time.
TEST_F(CommParamsPageTest, LeavingTwiceWithoutAChangeStoresTheSameRecord) {
    auto wheel = MakeFake<FakeWheel>();
    qv_device::UpdateComm(wheel.get(), qvCPTCommType, com::Variant(int32_t{2}));
    qv_device::UpdateComm(wheel.get(), qvCPTPortNum, com::Variant(int32_t{4}));
    qv_device::UpdateComm(wheel.get(), qvCPTDeviceName, com::Variant(u"Wheel line"));
    P page(wheel.get());
    ShowPage(page, 3, 4);
    const auto record = [&] {
        std::vector<std::u16string> fields;
        for (const qvCommParamType field : {qvCPTCommType, qvCPTPortNum, qvCPTDeviceName, qvCPTBaudRate,
                                            qvCPTDatabits, qvCPTParitybits, qvCPTStopbits}) {
            std::u16string text;
            const auto found = wheel->Record()->comm.find(field);
            if (found != wheel->Record()->comm.end()) found->second.toText(&text);
            fields.push_back(text);
        }
        return fields;
    };
    ASSERT_TRUE(page.OnKillActive());
    const std::vector<std::u16string> first = record();
    // The controller's choice names the line "Unknown" again (a wheel's
    // controller sets no identifier of its own).
    EXPECT_EQ(first, (std::vector<std::u16string>{u"2", u"4", u"Unknown", u"9600", u"8", u"0", u"0"}));
    page.OnSetActive();
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(record(), first);
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(record(), first);
}

// A port or data-bits field that is no integer says so and keeps the page;
// nothing is written, and the held value stays for the next try.
TEST_F(CommParamsPageTest, AnIntegerFieldThatIsNoIntegerKeepsThePageAndWritesNothing) {
    for (const int32_t field : {P::kPort, P::kDataBits}) {
        for (const char16_t* bad : {u"12x", u"abc", u""}) {
            auto wheel = MakeFake<FakeWheel>();
            P page(wheel.get());
            ShowPage(page, 3, 4);
            const std::u16string held = page.GetText(field);
            page.SetText(field, bad);
            const size_t before = QVHeadlessErrorPrompt().Asked().size();
            const size_t calls = wheel->Record()->calls.size();
            EXPECT_FALSE(page.OnKillActive());
            ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), before + 1);
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Please enter an integer.");
            EXPECT_EQ(wheel->Record()->calls.size(), calls);
            EXPECT_EQ(wheel->Record()->Property(qvDevConfigControllerType), -1);
            page.SetText(field, held);
            EXPECT_TRUE(page.OnKillActive());
            EXPECT_NE(wheel->Record()->Property(qvDevConfigControllerType), -1);
        }
    }
}

TEST_F(CommParamsPageTest, TheGpibCcdControllerTakesAddressSixOnlyWithTheSwitch) {
    for (const bool six : {true, false}) {
        auto ccd = MakeFake<FakeCcd>();
        P page(ccd.get());
        page.OnInitDialog();
        page.OnSetActive();
        ASSERT_TRUE(page.ChooseText(P::kController, u"CCDTricen"));
        EXPECT_EQ(page.SelectedText(P::kCommType), u"GPIB");
        EXPECT_FALSE(page.IsEnabled(P::kCommType));
        if (six) page.Click(P::kGpibAddress);
        page.OnKillActive();
        EXPECT_EQ(ccd->Record()->Comm(qvCPTPortNum), six ? 6 : 5);
        EXPECT_EQ(ccd->Record()->Comm(qvCPTCommType), 1);
        EXPECT_EQ(ccd->Record()->Property(qvDevConfigControllerType), 20);
    }
}

TEST_F(CommParamsPageTest, ASampleChangerGainsAUsbLineWithProductId1028) {
    auto changer = MakeFake<FakeChanger>();
    P page(changer.get());
    ShowPage(page, 3, 9);
    ASSERT_TRUE(page.ChooseText(P::kCommType, u"USB"));
    EXPECT_EQ(page.GetText(P::kPort), u"1028");
    page.OnKillActive();
    EXPECT_EQ(changer->Record()->Comm(qvCPTCommType), 4);
    EXPECT_EQ(changer->Record()->Comm(qvCPTPortNum), 1028);
}

// The generic USB controller lists the boards of the device's type: the
// first is chosen, its product id becomes the port, and the wheel's boards
// decide the external-wheel switch; the board's own controller type and its
// product id and prefix are stored.
TEST_F(CommParamsPageTest, TheUsbControllerListsTheBoardsOfTheDeviceTypeAndStoresTheChosenOne) {
    const std::filesystem::path components = scratch / "root" / "Common" / "QV Components";
    std::ofstream(components / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=21\n"
           "[21]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    std::ofstream(components / "qvAllUSBDevs.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=3\n"
           "[0]\nDESCRIPTION=Wheel A\nNUMBER_OF_DEVICES=1\nDEVICES=4,\nDEV_PREFIX=QVA\nPROD_ID=1042\n"
           "QV_CONTROLLER_TYPE=21\n"
           "[1]\nDESCRIPTION=Motor\nNUMBER_OF_DEVICES=1\nDEVICES=3,\nDEV_PREFIX=QVM\nPROD_ID=257\n"
           "QV_CONTROLLER_TYPE=21\n"
           "[2]\nDESCRIPTION=Wheel B\nNUMBER_OF_DEVICES=1\nDEVICES=4,\nDEV_PREFIX=QVB\nPROD_ID=1043\n"
           "QV_CONTROLLER_TYPE=21\n"
           "[3]\nDESCRIPTION=Wheel C\nNUMBER_OF_DEVICES=1\nDEVICES=4,\nDEV_PREFIX=QVC\nPROD_ID=300\n"
           "QV_CONTROLLER_TYPE=23\n";
    auto wheel = MakeFake<FakeWheel>();
    P page(wheel.get());
    ShowPage(page, 3, 4);
    ASSERT_TRUE(page.ChooseText(P::kController, u"Trelm USB"));
    ASSERT_TRUE(page.IsVisible(P::kModel));
    ASSERT_EQ(page.GetCount(P::kModel), 3);
    EXPECT_TRUE(page.IsEnabled(P::kModel));
    EXPECT_EQ(page.SelectedText(P::kModel), u"Wheel A");
    EXPECT_EQ(page.GetText(P::kPortLabel), u"Product ID");
    EXPECT_EQ(page.GetText(P::kPort), u"1042");
    EXPECT_FALSE(page.IsEnabled(P::kPort));
    EXPECT_TRUE(page.IsVisible(P::kExternalFilterWheel));
    EXPECT_TRUE(page.IsEnabled(P::kExternalFilterWheel));
    EXPECT_FALSE(page.GetCheck(P::kExternalFilterWheel));

    ASSERT_TRUE(page.ChooseText(P::kModel, u"Wheel B"));
    EXPECT_EQ(page.GetText(P::kPort), u"1043");
    EXPECT_TRUE(page.GetCheck(P::kExternalFilterWheel));
    EXPECT_FALSE(page.IsEnabled(P::kExternalFilterWheel));

    ASSERT_TRUE(page.ChooseText(P::kModel, u"Wheel C"));
    EXPECT_EQ(page.GetText(P::kPort), u"300");
    EXPECT_TRUE(page.IsEnabled(P::kExternalFilterWheel));
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(wheel->Record()->Property(qvDevConfigControllerType), 23);
    EXPECT_EQ(wheel->Record()->Property(qvDevConfigProductId), 300);
    std::u16string prefix;
    wheel->Record()->properties.at(qvDevConfigDevPrefix).toText(&prefix);
    EXPECT_EQ(prefix, u"QVC");
    EXPECT_EQ(wheel->Record()->Comm(qvCPTCommType), 4);
    EXPECT_EQ(wheel->Record()->Comm(qvCPTPortNum), 300);
    EXPECT_EQ(wheel->Record()->Property(qvDevConfigDeviceNum), 0) << "the wheel's own channel 1";
    // The same board with the external wheel checked drives channel 2.
    page.Click(P::kExternalFilterWheel);
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(wheel->Record()->Property(qvDevConfigDeviceNum), 1) << "the external wheel's channel 2";
}

// A USB database without a board for the device type leaves the board list
// empty and disabled, and the port and prefix as they were.
TEST_F(CommParamsPageTest, WithoutABoardOfItsTypeTheUsbControllerKeepsThePort) {
    const std::filesystem::path components = scratch / "root" / "Common" / "QV Components";
    std::ofstream(components / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=21\n"
           "[21]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    std::ofstream(components / "qvAllUSBDevs.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=0\n"
           "[0]\nDESCRIPTION=Motor\nNUMBER_OF_DEVICES=1\nDEVICES=3,\nDEV_PREFIX=QVM\nPROD_ID=257\n"
           "QV_CONTROLLER_TYPE=21\n";
    auto wheel = MakeFake<FakeWheel>();
    qv_device::UpdateComm(wheel.get(), qvCPTPortNum, com::Variant(int32_t{9}));
    P page(wheel.get());
    ShowPage(page, 3, 4);
    const std::u16string port = page.GetText(P::kPort);
    ASSERT_TRUE(page.ChooseText(P::kController, u"Trelm USB"));
    EXPECT_EQ(page.GetCount(P::kModel), 0);
    EXPECT_FALSE(page.IsEnabled(P::kModel));
    EXPECT_EQ(page.GetText(P::kPort), port);
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(wheel->Record()->Property(qvDevConfigControllerType), 21);
    EXPECT_EQ(wheel->Record()->Comm(qvCPTPortNum), 9);
    std::u16string prefix = u"?";
    wheel->Record()->properties.at(qvDevConfigDevPrefix).toText(&prefix);
    EXPECT_EQ(prefix, u"");
}

// A monochromator's board list holds only the last board whose product id is
// its database entry's, or the first board of its type when none is.
TEST_F(CommParamsPageTest, AMonochromatorListsOnlyTheBoardOfItsOwnModel) {
    const std::filesystem::path components = scratch / "root" / "Common" / "QV Components";
    std::ofstream(components / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=21\n"
           "[21]\nDEVICES=3,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    std::ofstream usb(components / "qvAllUSBDevs.ini");
    usb << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=4\n";
    const std::pair<const char*, int> boards[] = {{"A", 500}, {"B", 600}, {"C", 700}, {"B2", 600}};
    for (int i = 0; i < 4; ++i)
        usb << "[" << i << "]\nDESCRIPTION=" << boards[i].first
            << "\nNUMBER_OF_DEVICES=1\nDEVICES=3,\nDEV_PREFIX=QV" << boards[i].first
            << "\nPROD_ID=" << boards[i].second << "\nQV_CONTROLLER_TYPE=21\n";
    usb << "[4]\nDESCRIPTION=Wheel\nNUMBER_OF_DEVICES=1\nDEVICES=4,\nDEV_PREFIX=QVW\nPROD_ID=600\n"
           "QV_CONTROLLER_TYPE=21\n";
    usb.close();
    std::filesystem::create_directories(components / "Monos" / "QVMono");
    std::ofstream(components / "Monos" / "QVMono" / "qvAllMonos.ini")
        << "[MONODBINFO]\nMAX_INDEX=20\n"
           "[5]\nName=Matched\nUSB_PRODUCT_ID=600\nSUPPORTED_CONTROLLERS=21,\nNUMBER_OF_CONTROLLERS=1\n"
           "[6]\nName=Unmatched\nUSB_PRODUCT_ID=999\nSUPPORTED_CONTROLLERS=21,\nNUMBER_OF_CONTROLLERS=1\n"
           "[7]\nName=NoBoard\nSUPPORTED_CONTROLLERS=21,\nNUMBER_OF_CONTROLLERS=1\n";
    const struct {
        int32_t databaseId;
        const char16_t* name;
        const char16_t* listed;
        int32_t port;
    } kCases[] = {{5, u"Matched", u"B2", 600}, {6, u"Unmatched", u"A", 500}, {7, u"NoBoard", u"A", 500}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.databaseId);
        auto mono = MakeFake<FakeDevice<IQVSystemReqd, 2, 3>>();
        qv_device::SetConfig(mono.get(), qvDevConfigDBId, com::Variant(c.databaseId));
        mono->Record()->name = c.name;
        P page(mono.get());
        ShowPage(page, 2, 3);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Trelm USB"));
        ASSERT_EQ(page.GetCount(P::kModel), 1);
        EXPECT_EQ(page.SelectedText(P::kModel), c.listed);
        EXPECT_FALSE(page.IsEnabled(P::kModel));
        EXPECT_FALSE(page.IsVisible(P::kExternalFilterWheel));
        EXPECT_EQ(page.GetText(P::kPort), QVDecimal(c.port));
    }
}

// A controller the database offers on USB alone: one line, not to be
// changed, whose number is the product id. Leaving the page stores the
// controller, the channel, the serial number and the maker, in that order.
TEST_F(CommParamsPageTest, AUsbOnlyControllerShowsOneFixedLineAndTheProductIdLabel) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=1\n"
           "[1]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    auto wheel = MakeFake<FakeWheel>();
    P page(wheel.get());
    ASSERT_TRUE(page.IsUsable());
    ShowPage(page, 3, 4);
    ASSERT_EQ(page.GetCount(P::kCommType), 1);
    EXPECT_EQ(page.SelectedText(P::kCommType), u"USB");
    EXPECT_FALSE(page.IsEnabled(P::kCommType));
    EXPECT_EQ(page.GetText(P::kPortLabel), u"Product ID");
    EXPECT_FALSE(page.Control(P::kSerialPort).visible);
    wheel->Record()->calls.clear();
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(wheel->Record()->Comm(qvCPTCommType), 4);
    std::vector<std::u16string> order;
    for (const std::u16string& call : wheel->Record()->calls)
        for (int32_t property : {qvDevConfigControllerType, qvDevConfigDeviceNum,
                                 qvDevConfigSerialNum, qvDevConfigManufacturer})
            if (call.rfind(u"Set " + QVDecimal(property) + u" ", 0) == 0) order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Set 4 1", u"Set 3 0", u"Set 100 ",
                                                  u"Set 53 -1", u"Set 53 1"}));
}

// Only the network single-channel detector needs a configuration path; any
// other device leaves with Next and stores the empty path.
TEST_F(CommParamsPageTest, NextStoresAnEmptyConfigurationPathForAWheel) {
    auto wheel = MakeFake<FakeWheel>();
    P page(wheel.get());
    ShowPage(page, 3, 4);
    EXPECT_EQ(page.OnWizardNext(), 0);
    const auto& properties = wheel->Record()->properties;
    const auto path = properties.find(qvDevConfigTabFilePath);
    ASSERT_NE(path, properties.end());
    ASSERT_EQ(path->second.vt, VT_BSTR);
    EXPECT_TRUE(com::bstrView(path->second.bstrVal).empty());
}

// The hand-driven monochromator has no controller or line to choose (the
// controller's selection enables the port field again).
TEST_F(CommParamsPageTest, AManualMonochromatorOffersNoControllerOrLineChoice) {
    auto mono = MakeFake<FakeDevice<IQVSystemReqd, 2, 3>>();
    qv_device::PutName(mono.get(), u"Minivex_Manual");
    P page(mono.get());
    ASSERT_TRUE(page.IsUsable());
    ShowPage(page, 2, 3);
    for (int32_t id : {P::kCommType, P::kController}) EXPECT_FALSE(page.IsEnabled(id)) << id;
}

TEST_F(CommParamsPageTest, APageWithoutItsDatabasesHoldsNoDeviceAndCallsNone) {
    std::filesystem::remove(scratch / "root" / "Common" / "QV Components" / "qvAllPCIDevs.ini");
    auto wheel = MakeFake<FakeWheel>();
    {
        P page(wheel.get());
        EXPECT_FALSE(page.IsUsable());
        page.OnInitDialog();
        page.OnSetActive();
        page.OnWizardNext();
        page.OnKillActive();
    }
    EXPECT_TRUE(wheel->Record()->calls.empty());
    EXPECT_TRUE(wheel->Record()->comm.empty());
}

// A stand-in that lists the communication fields and the properties in the
// order they are written.
template <int32_t DeviceType>
class OrderedDevice final : public FakeDevice<IQVSystemReqd, 3, DeviceType> {
public:
    std::vector<std::u16string> order;
    HRESULT UpdateCommSetting(qvCommParamType field, VARIANT value) override {
        order.push_back(u"comm " + QVDecimal(field));
        return FakeDevice<IQVSystemReqd, 3, DeviceType>::UpdateCommSetting(field, value);
    }
    HRESULT SetDeviceConfigProperty(qvDeviceConfigProperty property, VARIANT value, VARIANT second,
                                    VARIANT third, VARIANT fourth) override {
        order.push_back(u"set " + QVDecimal(property));
        return FakeDevice<IQVSystemReqd, 3, DeviceType>::SetDeviceConfigProperty(property, value, second,
                                                                                 third, fourth);
    }
};

std::u16string Comm(qvCommParamType field) { return u"comm " + QVDecimal(field); }
std::u16string Set(qvDeviceConfigProperty property) { return u"set " + QVDecimal(property); }

// Next on the laser page writes the line field by field, then the
// controller and the maker.
TEST_F(CommParamsPageTest, TheLaserPageWritesItsLineInOrder) {
    auto laser = MakeFake<OrderedDevice<23>>();
    CLaserConfigPage page(laser.get());
    page.OnInitDialog();
    EXPECT_TRUE(laser->order.empty());
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_EQ(laser->order,
              (std::vector<std::u16string>{Comm(qvCPTCommType), Comm(qvCPTPortNum), Comm(qvCPTBaudRate),
                                           Comm(qvCPTDatabits), Comm(qvCPTParitybits), Comm(qvCPTStopbits),
                                           Comm(qvCPTFlowCtrl), Set(qvDevConfigControllerType),
                                           Set(qvDevConfigManufacturer)}));
}

// Leaving the communication page writes the record field by field, then
// the controller, the channel, the serial number and the maker (twice),
// then the display name of the device's type.
TEST_F(CommParamsPageTest, LeavingThePageWritesTheRecordInOrder) {
    auto wheel = MakeFake<OrderedDevice<4>>();
    P page(wheel.get());
    ShowPage(page, 3, 4);
    wheel->order.clear();
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(wheel->order,
              (std::vector<std::u16string>{Comm(qvCPTCommType), Comm(qvCPTPortNum), Comm(qvCPTDeviceName),
                                           Comm(qvCPTBaudRate), Comm(qvCPTDatabits), Comm(qvCPTParitybits),
                                           Comm(qvCPTStopbits), Set(qvDevConfigControllerType),
                                           Set(qvDevConfigDeviceNum), Set(qvDevConfigSerialNum),
                                           Set(qvDevConfigManufacturer), Set(qvDevConfigManufacturer),
                                           Set(qvDevConfigDisplayName)}));
}

TEST_F(CommParamsPageTest, TheLaserPageStoresTheFixedSerialSettingsOfItsLaser) {
    auto laser = MakeFake<FakeDevice<IQVSystemReqd, 3, 23>>();
    CLaserConfigPage page(laser.get());
    page.OnInitDialog();
    EXPECT_EQ(page.SelectedText(CLaserConfigPage::kMaker), u"NKT SuperK Extreme");
    // Only the port is the user's to choose.
    EXPECT_TRUE(page.IsEnabled(CLaserConfigPage::kPort));
    for (int32_t fixed : {CLaserConfigPage::kCommType, CLaserConfigPage::kBaud, CLaserConfigPage::kParity,
                          CLaserConfigPage::kStopBits, CLaserConfigPage::kDataBits})
        EXPECT_FALSE(page.IsEnabled(fixed)) << fixed;
    EXPECT_EQ(page.SelectedText(CLaserConfigPage::kPort), u"COM1");
    EXPECT_EQ(page.GetCount(CLaserConfigPage::kPort), 8);
    page.Choose(CLaserConfigPage::kPort, 2);
    EXPECT_EQ(page.OnWizardNext(), 0);
    const FakeRecord& stored = *laser->Record();
    EXPECT_EQ(stored.Comm(qvCPTCommType), 2);
    EXPECT_EQ(stored.Comm(qvCPTPortNum), 3);
    EXPECT_EQ(stored.Comm(qvCPTBaudRate), 115200);
    EXPECT_EQ(stored.Comm(qvCPTDatabits), 8);
    EXPECT_EQ(stored.Comm(qvCPTParitybits), 0);
    EXPECT_EQ(stored.Comm(qvCPTStopbits), 2);
    EXPECT_EQ(stored.Comm(qvCPTFlowCtrl), 4);
    EXPECT_EQ(stored.Property(qvDevConfigControllerType), 44);
    EXPECT_EQ(stored.Property(qvDevConfigManufacturer), 15);
}

// Detectors on the communication page: the lock-in's makers and display
// lists, the acquisition controller's inputs with their catalogue tokens and
// the gain table copied from the detector database, and the naming of a
// detector that has no name yet.
class DetectorSettingsTest : public CommParamsPageTest {
protected:
    void SetUp() override {
        CommParamsPageTest::SetUp();
        std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
            << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
               "[6]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=1,2,\nNUMBER_OF_COMM_TYPES=2\n"
               "[17]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
    }
    static std::vector<std::u16string> Entries(const P& page, int32_t id) {
        std::vector<std::u16string> texts;
        for (const QVListEntry& entry : page.Control(id).entries) texts.push_back(entry.text);
        return texts;
    }
    static size_t GainCalls(const FakeRecord& record) {
        const std::u16string prefix = u"Set " + QVDecimal(qvDevConfigSCDGainInfo) + u" ";
        size_t n = 0;
        for (const std::u16string& call : record.calls) n += call.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(DetectorSettingsTest, TheLockInsMakerChoosesItsDisplayListsAndTheSecondDisplayIsStored) {
    auto detector = com::makeObject<FakeDetector>();
    qv_device::SetConfig(detector.get(), qvDevConfigDisplayName, com::Variant(u"Unknown"));
    P page(detector.get());
    ASSERT_TRUE(page.IsUsable());
    ShowPage(page, 1, 2);
    ASSERT_TRUE(page.ChooseText(P::kController, u"Lockin"));
    EXPECT_TRUE(page.IsVisible(P::kMaker));
    EXPECT_EQ(page.SelectedData(P::kMaker), 12) << "the 500 series is added last and chosen";
    EXPECT_FALSE(page.IsVisible(P::kDisplayParameter)) << "the 500 series has no display list";
    ASSERT_TRUE(page.ChooseText(P::kMaker, u"Stanford Research 800 Series"));
    EXPECT_TRUE(page.IsVisible(P::kDisplayParameter));
    const std::vector<std::u16string> sr800 = {u"X", u"Y", u"R", u"Theta", u"Aux In 1"};
    EXPECT_EQ(Entries(page, P::kDisplayParameter), sr800);
    // A list once filled keeps its entries; the second display's list is
    // filled for the maker chosen when it is first shown.
    ASSERT_TRUE(page.ChooseText(P::kMaker, u"EG&G"));
    EXPECT_EQ(Entries(page, P::kDisplayParameter), sr800);
    page.Click(P::kSecondDisplay);
    EXPECT_EQ(page.GetText(P::kSecondName), u"Lockin_S2");
    EXPECT_EQ(Entries(page, P::kSecondParameter),
              (std::vector<std::u16string>{u"X", u"Y", u"Magnitude(R)", u"Phase(Theta)"}));
    EXPECT_EQ(page.SelectedText(P::kSecondParameter), u"Y");
    ASSERT_TRUE(page.OnKillActive());
    const FakeRecord& stored = *detector->Record();
    EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDType), 18);
    EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDModel), 24);
    EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDAmplifier), 17);
    EXPECT_EQ(stored.Property(qvDevConfigDisplayIndex), 1);
    EXPECT_EQ(stored.Property(qvDevConfigSecondaryDisplayIndex), 2);
    std::u16string text;
    stored.properties.at(qvDevConfigSecondaryDisplayName).toText(&text);
    EXPECT_EQ(text, u"Lockin_S2");
    stored.properties.at(qvDevConfigDisplayName).toText(&text);
    EXPECT_EQ(text, u"Lockin") << "a detector without a name is named after its controller";
    // Unticked: no second display, and its name is emptied.
    page.Click(P::kSecondDisplay);
    EXPECT_EQ(page.GetText(P::kSecondName), u"");
    // A second display ticked and unticked again before leaving stores none.
    auto other = com::makeObject<FakeDetector>();
    P again(other.get());
    ShowPage(again, 1, 2);
    ASSERT_TRUE(again.ChooseText(P::kController, u"Lockin"));
    ASSERT_TRUE(again.ChooseText(P::kMaker, u"EG&G"));
    again.Click(P::kSecondDisplay);
    again.Click(P::kSecondDisplay);
    ASSERT_TRUE(again.OnKillActive());
    EXPECT_EQ(other->Record()->properties.count(qvDevConfigSecondaryDisplayName), 0u);
    EXPECT_EQ(other->Record()->properties.count(qvDevConfigSecondaryDisplayIndex), 0u);
    EXPECT_EQ(other->Record()->Property(qvDevConfigDisplayIndex), 1);
}

// The lock-in's line by maker: on a serial line the Stanford makers show
// their typical settings with 9600 baud and 8 data bits; on GPIB the
// address is 8 and the hint stays hidden.
TEST_F(DetectorSettingsTest, TheLockInsLineFollowsItsMakerAndConnection) {
    const struct {
        const char16_t* maker;
        const char16_t* commType;
        const char16_t* hint;  // null: hidden
        bool displayList;
    } cases[] = {
        {u"Stanford Research 500 Series", u"Serial",
         u"Check user manual for comm settings\n\nTypical serial settings for SR 500 series:\n"
         u"    9600, 8 data bits, odd parity, 2 stop bits",
         false},
        {u"Stanford Research 800 Series", u"Serial",
         u"Check user manual for comm settings\n\nTypical serial settings for SR 800 series:\n"
         u"    9600, 8 data bits, no parity\n",
         true},
        {u"Stanford Research 500 Series", u"GPIB", nullptr, false},
        {u"Stanford Research 800 Series", u"GPIB", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::utf16ToUtf8(std::u16string(c.maker) + u" " + c.commType));
        auto detector = com::makeObject<FakeDetector>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Lockin"));
        ASSERT_TRUE(page.ChooseText(P::kCommType, c.commType));
        ASSERT_TRUE(page.ChooseText(P::kMaker, c.maker));
        EXPECT_EQ(page.IsVisible(P::kDisplayParameter), c.displayList);
        EXPECT_EQ(page.IsVisible(P::kHint), c.hint != nullptr);
        if (c.hint) {
            EXPECT_EQ(page.GetText(P::kHint), c.hint);
            EXPECT_EQ(page.SelectedData(P::kBaud), 9600);
            EXPECT_EQ(page.GetText(P::kDataBits), u"8");
        } else {
            EXPECT_EQ(page.GetText(P::kPort), u"8");
        }
    }
}

TEST_F(DetectorSettingsTest, EachInputOfTheSecondAcquisitionControllerStoresItsTokensAndGains) {
    const struct {
        int32_t input;  // the radio button; 0: the one chosen with the controller
        int32_t type, model, amplifier, deviceNum;
        size_t gains;  // gains of that amplifier in the staged database
    } cases[] = {{0, 8, 14, 3, 1, 2},
                 {P::kOrdavexCurrent, 7, 13, 1, 1, 1},
                 {P::kOrdavexPhoton, 6, 12, 2, 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto detector = com::makeObject<FakeDetector>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Ordavex 2"));
        EXPECT_TRUE(page.IsVisible(P::kOrdavexPhoton));
        if (c.input) page.Click(c.input);
        ASSERT_TRUE(page.OnKillActive());
        const FakeRecord& stored = *detector->Record();
        EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDType), c.type);
        EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDModel), c.model);
        EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDAmplifier), c.amplifier);
        EXPECT_EQ(stored.Property(qvDevConfigDeviceNum), c.deviceNum);
        EXPECT_EQ(GainCalls(stored), c.gains);
    }
}

// Each input of the other acquisition controllers stores its catalogue
// tokens on a single-channel detector, and a detector without a name is
// named after its controller ("Aux" for the auxiliary inputs).
TEST_F(DetectorSettingsTest, EachControllersInputStoresItsTokensAndItsName) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
           "[7]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=3,\nNUMBER_OF_COMM_TYPES=1\n"
           "[18]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[24]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[27]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    const struct {
        const char16_t* controller;
        int32_t input;  // the radio button clicked
        int32_t type, model, amplifier;
        const char16_t* displayName;
        std::optional<int32_t> channel;  // the channel the controller's input fixes
    } cases[] = {
        {u"Carillo Aux", P::kCarilloCurrent, 9, 15, 9, u"Carillo Aux", 5},
        {u"Carillo Aux", P::kCarilloVoltage, 10, 16, 10, u"Carillo Aux", 5},
        {u"Gorvane", P::kGorvaneCurrent, 13, 19, 13, u"Gorvane", 1},
        {u"Gorvane", P::kGorvaneVoltage, 14, 20, 14, u"Gorvane", 1},
        {u"MSD", 0, 16, 22, 14, u"MSD", std::nullopt},
        {u"Noctane Aux", P::kNoctaneCurrent, 11, 17, 11, u"Noctane Aux", 5},
        {u"Noctane Aux", P::kNoctaneVoltage, 12, 18, 12, u"Noctane Aux", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.controller) + " " + std::to_string(c.input));
        auto detector = com::makeObject<FakeDetector>();
        qv_device::SetConfig(detector.get(), qvDevConfigDisplayName, com::Variant(u"Unknown"));
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, c.controller));
        if (c.input) page.Click(c.input);
        page.SetText(P::kConfigPath, u"/data/detector");
        ASSERT_TRUE(page.OnKillActive());
        const FakeRecord& stored = *detector->Record();
        EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDType), c.type);
        EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDModel), c.model);
        EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDAmplifier), c.amplifier);
        EXPECT_EQ(stored.Property(qvDevConfigDisplayIndex), 1);
        // The device stores the channel less one.
        if (c.channel) {
            EXPECT_EQ(stored.Property(qvDevConfigDeviceNum), *c.channel - 1);
        }
        std::u16string name;
        stored.properties.at(qvDevConfigDisplayName).toText(&name);
        EXPECT_EQ(name, c.displayName);
    }
}

// A multichannel detector without a name on the generic USB controller is
// named "Noctane", or, on a board the Noctane controller drives, after the
// board; its device name is "Noctane" either way.
TEST_F(DetectorSettingsTest, AnUnnamedUsbDetectorIsNamedAfterItsBoardsController) {
    const std::filesystem::path components = scratch / "root" / "Common" / "QV Components";
    std::ofstream(components / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=21\n"
           "[21]\nDEVICES=1,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    const struct {
        int32_t boardController;
        const char16_t* displayName;
    } cases[] = {{21, u"Noctane"}, {27, u"Camera N1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boardController);
        std::ofstream(components / "qvAllUSBDevs.ini")
            << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=0\n"
               "[0]\nDESCRIPTION=Camera N1\nNUMBER_OF_DEVICES=1\nDEVICES=1,\nDEV_PREFIX=QVN\n"
               "PROD_ID=1100\nQV_CONTROLLER_TYPE="
            << c.boardController << "\n";
        auto ccd = MakeFake<FakeCcd>();
        qv_device::SetConfig(ccd.get(), qvDevConfigDisplayName, com::Variant(u"Unknown"));
        P page(ccd.get());
        ShowPage(page, 1, 1);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Trelm USB"));
        ASSERT_TRUE(page.OnKillActive());
        const FakeRecord& stored = *ccd->Record();
        std::u16string name;
        stored.properties.at(qvDevConfigDisplayName).toText(&name);
        EXPECT_EQ(name, c.displayName);
        ASSERT_TRUE(stored.comm.count(qvCPTDeviceName));
        stored.comm.at(qvCPTDeviceName).toText(&name);
        EXPECT_EQ(name, u"Noctane");
    }
}

// The chosen amplifier's gain table goes to the detector in index order:
// each record with its offset and its voltage and current scales, and each
// label on the detector's own interface. The copy ends at the first index
// the table lacks; a detector without that interface gets no labels.
TEST_F(DetectorSettingsTest, TheAmplifiersGainTableIsCopiedInIndexOrderWithItsLabels) {
    const std::filesystem::path database =
        scratch / "root" / "Common" / "QV Components" / "Detectors" / "scddb.xml";
    const auto gainInfo = [](int32_t index, int32_t offset, double volts, double amps) {
        return u"Set " + QVDecimal(qvDevConfigSCDGainInfo) + u" " + QVDecimal(index) + u" " +
               QVDecimal(offset) + u" " + QVVariantNumberText(volts) + u" " +
               QVVariantNumberText(amps);
    };
    const auto label = [](int32_t index, const char16_t* text) {
        return u"Label " + QVDecimal(index) + u" " + text;
    };
    const auto gainCalls = [](const FakeRecord& record) {
        std::vector<std::u16string> calls;
        const std::u16string prefix = u"Set " + QVDecimal(qvDevConfigSCDGainInfo) + u" ";
        for (const std::u16string& call : record.calls)
            if (call.rfind(prefix, 0) == 0 || call.rfind(u"Label ", 0) == 0) calls.push_back(call);
        return calls;
    };
    // The staged database: the photon input's amplifier 2 has gains 0, 1, 2.
    {
        auto detector = com::makeObject<FakeDetector>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Ordavex 2"));
        page.Click(P::kOrdavexPhoton);
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(gainCalls(*detector->Record()),
                  (std::vector<std::u16string>{
                      gainInfo(0, 12, 0.001, 1e-6), label(0, u"1 uA/V"),
                      gainInfo(1, 12, 0.001, 1e-9), label(1, u"1 nA/V"),
                      gainInfo(2, 12, 0.001, 1e-12), label(2, u"1 pA/V")}));
    }
    // A table with indexes 0 and 2 only: the copy stops after index 0.
    std::ofstream(database, std::ios::trunc)
        << "<?xml version=\"1.0\"?>\n<SCDDatabase><Types/><Models/><Amplifiers><Amplifier>"
           "<Info Token=\"2\" Name=\"Current Amplifier\" DefaultUnits=\"3\"/>"
           "<Lists UnitsList=\"2,3\" SubtypeList=\"2\"/><Shared Offset=\"5\"/>"
           "<Gain><G GainIndex=\"0\" GainLabel=\"low\" VoltScaleFactor=\"0.5\" "
           "CurrentScaleFactor=\"0.25\"/></Gain>"
           "<Gain><G GainIndex=\"2\" GainLabel=\"high\" VoltScaleFactor=\"2\" "
           "CurrentScaleFactor=\"4\"/></Gain>"
           "</Amplifier></Amplifiers></SCDDatabase>\n";
    {
        auto detector = com::makeObject<FakeDetector>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Ordavex 2"));
        page.Click(P::kOrdavexPhoton);
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(gainCalls(*detector->Record()),
                  (std::vector<std::u16string>{gainInfo(0, 5, 0.5, 0.25), label(0, u"low")}));
    }
    // A detector that has no single-channel interface: the records, no labels.
    {
        auto detector = com::makeObject<FakeDevice<IQVSystemReqd, 1, 2>>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Ordavex 2"));
        page.Click(P::kOrdavexPhoton);
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(gainCalls(*detector->Record()),
                  (std::vector<std::u16string>{gainInfo(0, 5, 0.5, 0.25)}));
    }
}

// A detector database that is there but cannot be read: its own message and
// "Error" are shown, the tokens are still stored and no gain is copied.
TEST_F(DetectorSettingsTest, ADamagedDetectorDatabaseSaysSoAndCopiesNoGain) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "Detectors" / "scddb.xml",
                  std::ios::trunc)
        << "<SCDDatabase><Amplifiers><Amplifier";
    auto detector = com::makeObject<FakeDetector>();
    P page(detector.get());
    ASSERT_TRUE(page.IsUsable());
    ShowPage(page, 1, 2);
    ASSERT_TRUE(page.ChooseText(P::kController, u"Ordavex 2"));
    QVHeadlessErrorPrompt().ClearLog();
    ASSERT_TRUE(page.OnKillActive());
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, u"Error");
    const FakeRecord& stored = *detector->Record();
    EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDType), 8);
    EXPECT_EQ(stored.Property(qvDevConfigDetectorSCDAmplifier), 3);
    EXPECT_EQ(GainCalls(stored), 0u);
}

// The network and the USB controller of a single-channel detector fix its
// line: the network one its port 4321 and auxiliary identifier, shown; the
// USB one identifier, port and channel, with the identifier hidden.
TEST_F(DetectorSettingsTest, TheNetworkAndUsbControllersFixTheLineOfASingleChannelDetector) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
           "[7]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=3,\nNUMBER_OF_COMM_TYPES=1\n"
           "[27]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    {
        auto detector = com::makeObject<FakeDetector>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Carillo Aux"));
        for (int32_t id : {P::kConfigPath, P::kConfigPathLabel, P::kInputGroup, P::kCarilloVoltage,
                           P::kCarilloCurrent, P::kHardwareId})
            EXPECT_TRUE(page.IsVisible(id)) << id;
        EXPECT_EQ(page.GetText(P::kInputGroup), u"Select Input Type");
        EXPECT_EQ(page.SelectedText(P::kCommType), u"IP");
        EXPECT_FALSE(page.IsEnabled(P::kCommType));
        EXPECT_EQ(page.GetText(P::kPort), u"4321");
        EXPECT_EQ(page.GetText(P::kHardwareId), u"CarilloAux");
        EXPECT_EQ(page.GetText(P::kChannel), u"5");
    }
    {
        auto detector = com::makeObject<FakeDetector>();
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Noctane Aux"));
        EXPECT_TRUE(page.IsVisible(P::kNoctaneVoltage));
        EXPECT_FALSE(page.IsVisible(P::kHardwareId));
        EXPECT_EQ(page.SelectedText(P::kCommType), u"USB");
        EXPECT_EQ(page.GetText(P::kIdentifier), u"7");
        EXPECT_EQ(page.GetText(P::kPort), u"7");
        EXPECT_EQ(page.GetText(P::kChannel), u"5");
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(detector->Record()->Property(qvDevConfigControllerType), 27);
        EXPECT_EQ(detector->Record()->Comm(qvCPTPortNum), 7);
        EXPECT_EQ(detector->Record()->Property(qvDevConfigDeviceNum), 4);
    }
}

// The network detector controller cannot leave the page with Next while its
// configuration-files path is empty: the page says so, stays and stores no
// path; with a path it goes on and stores it.
TEST_F(DetectorSettingsTest, NextWithoutAConfigurationPathKeepsTheNetworkDetectorsPage) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
           "[7]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=3,\nNUMBER_OF_COMM_TYPES=1\n";
    auto detector = com::makeObject<FakeDetector>();
    P page(detector.get());
    ShowPage(page, 1, 2);
    ASSERT_TRUE(page.ChooseText(P::kController, u"Carillo Aux"));
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(page.OnWizardNext(), -1);
    const auto& asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, u"The config files path is required.  Click browse button to select.");
    EXPECT_EQ(detector->Record()->properties.count(qvDevConfigTabFilePath), 0u);

    page.SetText(P::kConfigPath, u"/data/carillo");
    EXPECT_EQ(page.OnWizardNext(), 0);
    const auto path = detector->Record()->properties.find(qvDevConfigTabFilePath);
    ASSERT_NE(path, detector->Record()->properties.end());
    EXPECT_EQ(com::bstrView(path->second.bstrVal), u"/data/carillo");
}

// Controllers that fix values of their own: a bath of maker 13 stores its
// controller type and flow control, and the filter-wheel controller hides
// the channel and stores device number 0.
TEST_F(CommParamsPageTest, ControllersThatFixTheirMakerOrChannelStoreThem) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=45\n"
           "[42]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[19]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
    {
        auto bath = MakeFake<FakeBath>();
        P page(bath.get());
        ShowPage(page, 3, 6);
        ASSERT_TRUE(page.ChooseText(P::kController, u"ThermoScientific"));
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(bath->Record()->Property(qvDevConfigControllerType), 42);
        EXPECT_EQ(bath->Record()->Comm(qvCPTFlowCtrl), 1);
    }
    {
        auto wheel = MakeFake<FakeWheel>();
        qv_device::SetConfig(wheel.get(), qvDevConfigDeviceNum, com::Variant(int32_t{3}));
        P page(wheel.get());
        ShowPage(page, 3, 4);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Quadrel"));
        EXPECT_FALSE(page.IsVisible(P::kChannel));
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(wheel->Record()->Property(qvDevConfigControllerType), 19);
        EXPECT_EQ(wheel->Record()->Property(qvDevConfigDeviceNum), 0);
    }
}

}  // namespace

namespace {

// A controller that fixes the whole line (network port 4321, the GPIB CCD's
// address, the USB camera's product id) shows it and stores it also when it
// is not the first controller of the list, whose line the page showed
// before: the connection types filled again keep the fixed values instead of
// the ones the device held.
TEST_F(DetectorSettingsTest, AControllerThatFixesTheLineStoresItWhenChosenAfterAnother) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
           "[6]\nDEVICES=1,2,\nNUMBER_OF_DEVICES=2\nCOMM_TYPES=1,2,\nNUMBER_OF_COMM_TYPES=2\n"
           "[7]\nDEVICES=1,2,\nNUMBER_OF_DEVICES=2\nCOMM_TYPES=3,\nNUMBER_OF_COMM_TYPES=1\n"
           "[20]\nDEVICES=1,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=1,\nNUMBER_OF_COMM_TYPES=1\n"
           "[27]\nDEVICES=1,2,\nNUMBER_OF_DEVICES=2\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    const struct {
        bool single;
        const char16_t* controller;
        const char16_t* commType;
        int32_t commCode, port;
        const char16_t* name;
        int32_t controllerType, deviceNumber;
    } cases[] = {
        {false, u"Carillo", u"IP", 3, 4321, u"Carillo", 7, 0},
        {true, u"Carillo Aux", u"IP", 3, 4321, u"CarilloAux", 7, 4},
        {false, u"CCDTricen", u"GPIB", 1, 5, u"CCDTricen", 20, 0},
        {true, u"Noctane Aux", u"USB", 4, 7, u"Noctane", 27, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.controller));
        com::ComPtr<IQVSystemReqd> device;
        std::shared_ptr<FakeRecord> record;
        if (c.single) {
            auto detector = com::makeObject<FakeDetector>();
            record = detector->Record();
            device = detector;
        } else {
            auto ccd = MakeFake<FakeCcd>();
            record = ccd->Record();
            device = ccd;
        }
        qv_device::UpdateComm(device.get(), qvCPTPortNum, com::Variant(int32_t{9}));
        P page(device.get());
        ShowPage(page, 1, c.single ? 2 : 1);
        ASSERT_EQ(page.SelectedText(P::kController), u"Lockin");
        ASSERT_TRUE(page.ChooseText(P::kController, c.controller));
        EXPECT_EQ(page.SelectedText(P::kCommType), c.commType);
        EXPECT_FALSE(page.IsEnabled(P::kCommType));
        EXPECT_EQ(page.GetText(P::kPort), QVDecimal(c.port));
        EXPECT_FALSE(page.IsEnabled(P::kPort));
        EXPECT_EQ(page.GetText(P::kHardwareId), c.name);
        page.SetText(P::kConfigPath, u"/data/carillo");
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(record->Comm(qvCPTCommType), c.commCode);
        EXPECT_EQ(record->Comm(qvCPTPortNum), c.port);
        std::u16string name;
        ASSERT_TRUE(record->comm.count(qvCPTDeviceName));
        record->comm.at(qvCPTDeviceName).toText(&name);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(record->Property(qvDevConfigControllerType), c.controllerType);
        EXPECT_EQ(record->Property(qvDevConfigDeviceNum), c.deviceNumber);
    }
}

}  // namespace

namespace {

// Every controller of the list shows its name from one table; a type without
// a name shows an empty line, and of the several hubs only the first that
// the database offers is listed.
TEST_F(CommParamsPageTest, TheControllerListNamesEachTypeOnceAndTheHubsOnce) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=40\n"
           "[16]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[19]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[34]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[36]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
    auto wheel = MakeFake<FakeWheel>();
    P page(wheel.get());
    ShowPage(page, 3, 4);
    std::vector<std::pair<std::u16string, int32_t>> listed;
    for (const QVListEntry& entry : page.Control(P::kController).entries) listed.emplace_back(entry.text, entry.data);
    const std::vector<std::pair<std::u16string, int32_t>> expected = {{u"", 16}, {u"Quadrel", 19}, {u"Hub", 34}};
    EXPECT_EQ(listed, expected);
    ASSERT_TRUE(page.ChooseText(P::kController, u"Hub"));
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(wheel->Record()->Property(qvDevConfigControllerType), 34);
    const std::pair<int32_t, const char16_t*> names[] = {
        {0, u"Default"}, {9, u"Dravik III"}, {16, u""}, {27, u"Noctane"}, {28, u""}, {31, u"Titrator"},
        {40, u"Hub"}, {41, u""}, {44, u""}, {46, u"Quantum Northwest with Sample Changer"}, {47, u""}};
    for (const auto& [type, name] : names) EXPECT_EQ(P::ControllerName(type), name) << type;
}

// What each controller fixes of the maker and the controller type stored:
// a temperature controller by its maker, the titrator's pump with its maker
// list of one, the monochromator controller with its base units.
TEST_F(CommParamsPageTest, EachControllerStoresTheMakerAndControllerTypeItFixes) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=46\n"
           "[9]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=1,\nNUMBER_OF_COMM_TYPES=1\n"
           "[10]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[11]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[12]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[15]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[31]\nDEVICES=13,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[38]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[43]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n"
           "[46]\nDEVICES=6,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
    const struct {
        int32_t wizardType;
        const char16_t* controller;
        int32_t controllerType, maker, flow;  // flow -1: not stored
    } cases[] = {
        {6, u"ThermoNESLabBath", 10, 6, 1}, {6, u"NESLabBath", 11, 7, 1},   {6, u"JulaboBath", 12, 9, 1},
        {6, u"PeltierDevice", 15, 1, 1},    {6, u"Newport Peltier", 43, 14, 1},
        {6, u"Quantum Northwest with Sample Changer", 46, 17, 1},
        // The second maker of the hubs keeps the controller type and the flow control.
        {6, u"Hub", 38, 1, 0},
        {13, u"Titrator", 31, 10, -1},      {4, u"Dravik III", 9, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.controller));
        com::ComPtr<IQVSystemReqd> device;
        std::shared_ptr<FakeRecord> record;
        const auto make = [&](auto fake) {
            record = fake->Record();
            device = fake;
        };
        if (c.wizardType == 6) make(MakeFake<FakeBath>());
        if (c.wizardType == 13) make(MakeFake<FakeTitrator>());
        if (c.wizardType == 4) make(MakeFake<FakeWheel>());
        qv_device::UpdateComm(device.get(), qvCPTFlowCtrl, com::Variant(int32_t{0}));
        P page(device.get());
        ShowPage(page, 3, c.wizardType);
        if (c.wizardType != 13) {
            ASSERT_TRUE(page.ChooseText(P::kController, c.controller));
        } else {
            EXPECT_TRUE(page.IsVisible(P::kMaker));
            EXPECT_EQ(page.SelectedText(P::kMaker), u"Hamilton");
        }
        if (c.controllerType == 9) {
            EXPECT_TRUE(page.IsVisible(P::kBaseUnits));
            EXPECT_EQ(page.SelectedText(P::kCommType), u"GPIB");
            ASSERT_TRUE(page.ChooseText(P::kBaseUnits, u"A"));
        }
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(record->Property(qvDevConfigControllerType), c.controllerType);
        EXPECT_EQ(record->Property(qvDevConfigManufacturer), c.maker);
        if (c.flow >= 0) {
            EXPECT_EQ(record->Comm(qvCPTFlowCtrl), c.flow);
        }
        if (c.controllerType == 9) {
            std::vector<std::u16string> overloads;
            for (const std::u16string& call : record->calls)
                if (call.rfind(u"Set " + QVDecimal(qvDevConfigOverload) + u" ", 0) == 0) overloads.push_back(call);
            const std::u16string set = u"Set " + QVDecimal(qvDevConfigOverload) + u" ";
            EXPECT_EQ(overloads, (std::vector<std::u16string>{set + u"dwBaseUnits 4 4", set + u"dwAutoCal 4 1"}));
        }
    }
}

}  // namespace

namespace {

// The two-input controller of a single-channel detector shows its inputs and
// their signal kinds, starts on input 1 and stores the input chosen as the
// channel.
TEST_F(DetectorSettingsTest, TheTwoInputControllerStoresTheChosenInputAsTheChannel) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
           "[6]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=1,2,\nNUMBER_OF_COMM_TYPES=2\n"
           "[18]\nDEVICES=2,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
    for (const int32_t input : {P::kInput1, P::kInput2}) {
        auto detector = com::makeObject<FakeDetector>();
        qv_device::SetConfig(detector.get(), qvDevConfigDeviceNum, com::Variant(int32_t{6}));
        P page(detector.get());
        ShowPage(page, 1, 2);
        ASSERT_TRUE(page.ChooseText(P::kController, u"Gorvane"));
        EXPECT_EQ(page.GetText(P::kInputGroup), u"Select Input Channel");
        for (int32_t id : {P::kInputGroup, P::kInput1, P::kInput2, P::kGorvaneGroup, P::kGorvaneVoltage,
                           P::kGorvaneCurrent})
            EXPECT_TRUE(page.IsVisible(id)) << id;
        EXPECT_FALSE(page.IsVisible(P::kMono1));
        EXPECT_TRUE(page.GetCheck(P::kInput1));
        EXPECT_TRUE(page.GetCheck(P::kGorvaneVoltage));
        if (input == P::kInput2) page.Click(P::kInput2);
        page.SetText(P::kConfigPath, u"/data");
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(detector->Record()->Property(qvDevConfigControllerType), 18);
        EXPECT_EQ(detector->Record()->Property(qvDevConfigDeviceNum), input == P::kInput1 ? 0 : 1);
    }
}

}  // namespace

namespace {

// "Default" stores the identifier field as the controller type only when it
// names one of the types 2 to 5; any other number stores 0.
TEST_F(CommParamsPageTest, TheDefaultControllerStoresAnIdentifierOfTwoToFiveAndElseZero) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=1\n"
           "[0]\nDEVICES=4,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=2,\nNUMBER_OF_COMM_TYPES=1\n";
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"0", 0}, {u"1", 0}, {u"2", 2}, {u"5", 5}, {u"6", 0}, {u"-3", 0}};
    for (const auto& [identifier, stored] : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(identifier));
        auto wheel = MakeFake<FakeWheel>();
        P page(wheel.get());
        ShowPage(page, 3, 4);
        ASSERT_EQ(page.SelectedText(P::kController), u"Default");
        EXPECT_FALSE(page.IsEnabled(P::kIdentifier));
        EXPECT_EQ(page.GetText(P::kIdentifier), u"0");
        page.SetText(P::kIdentifier, identifier);
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(wheel->Record()->Property(qvDevConfigControllerType), stored);
    }
}

// The USB camera controller fixes its line (USB, port 7) on every detector,
// but the input choice, the hidden hardware identifier and channel 5 only on
// a single-channel detector: a multichannel detector shows the identifier
// "Noctane" and keeps its stored channel.
TEST_F(CommParamsPageTest, TheUsbCameraControllerOnAMultichannelDetectorShowsItsIdAndKeepsItsChannel) {
    std::ofstream(scratch / "root" / "Common" / "QV Components" / "qvAllControllers.ini")
        << "[AVAILABLE_CONTROLLERS]\nMAX_INDEX=31\n"
           "[27]\nDEVICES=1,\nNUMBER_OF_DEVICES=1\nCOMM_TYPES=4,\nNUMBER_OF_COMM_TYPES=1\n";
    auto ccd = MakeFake<FakeCcd>();
    qv_device::SetConfig(ccd.get(), qvDevConfigDeviceNum, com::Variant(int32_t{2}));
    P page(ccd.get());
    ShowPage(page, 1, 1);
    ASSERT_EQ(page.SelectedText(P::kController), u"Noctane");
    EXPECT_TRUE(page.IsVisible(P::kHardwareId));
    EXPECT_TRUE(page.IsVisible(P::kHardwareIdLabel));
    EXPECT_EQ(page.GetText(P::kHardwareId), u"Noctane");
    EXPECT_EQ(page.SelectedText(P::kCommType), u"USB");
    EXPECT_FALSE(page.IsEnabled(P::kCommType));
    EXPECT_FALSE(page.IsVisible(P::kNoctaneVoltage)) << "no input choice on a multichannel detector";
    EXPECT_EQ(page.GetText(P::kPort), u"7");
    EXPECT_EQ(page.GetText(P::kChannel), u"3") << "the stored channel, not the single-channel 5";
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(ccd->Record()->Property(qvDevConfigControllerType), 27);
    EXPECT_EQ(ccd->Record()->Property(qvDevConfigDeviceNum), 2) << "the stored channel stays";
}

}  // namespace
