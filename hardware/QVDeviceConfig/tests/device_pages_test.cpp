// The pages every sheet shares and the small device pages, on stand-in
// devices: the summary's lines by connection type, the general page's name
// of a two-channel device, the focus page's ranges, and what the light
// source, stirrer, titrator and sample-changer pages store unchanged.

#include "hardware/QVDeviceConfig/pages/accessory_pages.h"
#include "hardware/QVDeviceConfig/pages/ccd_tab_file_page.h"
#include "hardware/QVDeviceConfig/pages/device_pages.h"
#include "hardware/QVDeviceConfig/pages/fw_info_page.h"
#include "hardware/QVDeviceConfig/pages/gen_info_pages.h"
#include "hardware/QVDeviceConfig/pages/scd_info_page.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "hardware/QVDeviceConfig/tests/wizard_world.h"

namespace {

using namespace wizard_testing;
using namespace QVSYSTEMLIBLib;

class DevicePagesTest : public WizardWorld {
protected:
    // The base sets up its world first; then the fakes' shared record list is emptied, so that a
    // test starts without the records of an earlier one.
    void SetUp() override {
        WizardWorld::SetUp();
        FakeRecords().clear();
    }
};

// The device is held by a ComPtr, which keeps it alive from the building of the table until its
// summary is read in the loop.
struct SummaryCase {
    const char* what;
    com::ComPtr<IQVSystemReqd> device;
    int32_t commType;
    std::u16string expected;
};

// The table-file page opens on the stored default data folder, else on the
// installation root, in both its folder boxes; with neither it opens empty
// and Next refuses to go on.
TEST_F(DevicePagesTest, TheTableFilePageOpensOnTheDefaultDataFolderElseTheRoot) {
    const std::u16string data = u"Software\\Tarvek Ulmen\\SystemConfigurations\\GlobalSystemProperties\\Data";
    const std::u16string maker = u"Software\\Tarvek Ulmen";
    const struct {
        const char16_t* dataFolder;  // nullptr: no value
        const char16_t* root;
        const char16_t* expected;
    } kCases[] = {
        {u"/data/kestrola", u"/opt/kestrola", u"/data/kestrola"},
        {u"", u"/opt/kestrola", u"/opt/kestrola"},
        {nullptr, u"/opt/kestrola", u"/opt/kestrola"},
        {nullptr, nullptr, u""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(os::utf16ToUtf8(c.expected));
        HKEY key = 0;
        // The registry outlives a row of the table, so both values are deleted before the row's
        // own are written. Without this the nullptr rows would find the folder a previous row
        // stored. A key that does not exist yet has nothing to delete and is skipped.
        for (const std::u16string& path : {data, maker}) {
            if (os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) continue;
            os::regDeleteValue(key, path == data ? u"szDefaultDataDir" : u"szPellwinRootDir");
            os::regCloseKey(key);
        }
        if (c.dataFolder) os::regSetString(HKEY_LOCAL_MACHINE, data, u"szDefaultDataDir", c.dataFolder);
        if (c.root) os::regSetString(HKEY_LOCAL_MACHINE, maker, u"szPellwinRootDir", c.root);
        auto ccd = com::makeObject<FakeDevice<IQVSystemReqd, 1, 1>>();
        CCCDTabFilePage page(ccd.get());
        page.OnInitDialog();
        page.OnSetActive();
        EXPECT_EQ(page.GetText(CCCDTabFilePage::kTableFolder), c.expected);
        EXPECT_EQ(page.GetText(CCCDTabFilePage::kSearchFolder), c.expected);
        // Clearing the log lets the row check the absolute number of messages: none when a folder
        // was found, one when Next refused.
        QVHeadlessErrorPrompt().ClearLog();
        // *c.expected is the first character of the expected folder, so it is zero, and Next is
        // expected to give -1, just for the row with neither value stored.
        EXPECT_EQ(page.OnWizardNext(), *c.expected ? 0 : -1);
        ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), *c.expected ? 0u : 1u);
        if (!*c.expected) {
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text,
                      u"The table file path is required.  Click browse button to select.");
        }
        EXPECT_EQ(ccd->Record()->properties.count(qvDevConfigTabFilePath), 1u) << "written either way";
    }
}

TEST_F(DevicePagesTest, TheSummaryWritesTheLineOfItsConnectionType) {
    // Every device gets the same port, name, baud rate, data bits, parity and stop bits. What
    // differs between the summaries therefore comes from the connection type and the device's
    // class and type, not from the settings.
    const auto make = [](com::ComPtr<IQVSystemReqd> device, int32_t comm) {
        qv_device::PutUniqueId(device.get(), u"X1");
        device->UpdateCommSetting(qvCPTCommType, com::Variant(comm));
        device->UpdateCommSetting(qvCPTPortNum, com::Variant(int32_t{3}));
        device->UpdateCommSetting(qvCPTDeviceName, com::Variant(u"Dev"));
        device->UpdateCommSetting(qvCPTBaudRate, com::Variant(int32_t{9600}));
        device->UpdateCommSetting(qvCPTDatabits, com::Variant(int32_t{8}));
        device->UpdateCommSetting(qvCPTParitybits, com::Variant(int32_t{1}));
        device->UpdateCommSetting(qvCPTStopbits, com::Variant(int32_t{2}));
        return device;
    };
    const std::u16string head = u"Device ID: X1\r\nDevice Class: ";
    // Connection type 1 writes port and name on one line, 5 leaves out the port number, and 6 adds
    // a second line with the serial settings, where the stored parity 1 reads "Odd". A connection
    // or device type without a text leaves its field blank but keeps the label, as type 23 does in
    // "Device Type: ".
    const SummaryCase cases[] = {
        {"a GPIB wheel", make(com::makeObject<FakeDevice<IQVSystemReqd, 3, 4>>(), 1), 1,
         head + u"qvDevClassAccessory\r\nDevice Type: qvDevTypeFW\r\nCommunication Settings:\r\n \tType: GPIB\tPort "
                u"number: 3\tDevice Name: Dev\r\n\r\n"},
        {"a PCI card", make(com::makeObject<FakeDevice<IQVSystemReqd, 3, 4>>(), 5), 5,
         head + u"qvDevClassAccessory\r\nDevice Type: qvDevTypeFW\r\nCommunication Settings:\r\n \tType: \tDevice "
                u"Name: Dev\r\n\n\r\n"},
        {"a laser on no line", make(com::makeObject<FakeDevice<IQVSystemReqd, 3, 23>>(), 6), 6,
         head + u"qvDevClassAccessory\r\nDevice Type: \r\nCommunication Settings:\r\n \tType: \tPort number: "
                u"3\tDevice Name: Dev\r\n\tBaud rate: 9600\tParity: Odd\tStop bits: 2\tData bits: 8\r\n\r\n"},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CDevSummaryPage::SummaryText(c.device.get()), c.expected);
    }
}

// A device that answers a support-files folder, as every stored component
// can; the summary names it only for a multichannel detector.
template <int32_t Class, int32_t Type>
class FakeWithSupportFiles final : public FakeDevice<IQVSystemReqd, Class, Type> {
public:
    // The string is allocated anew for each call because a COM out string belongs to the caller,
    // who frees it.
    HRESULT get_SupportFilesPath(BSTR* path) override {
        *path = com::allocBstr(u"/etc/kestrola/mcd1");
        return S_OK;
    }
};

TEST_F(DevicePagesTest, OnlyAMultichannelDetectorOnGpibShowsItsConfigurationFile) {
    // The same GPIB settings go to all three devices, and all three would answer a support-files
    // folder. A missing "Config file path" line is thus the choice of the summary, not a lack in
    // the device.
    const auto summary = [](com::ComPtr<IQVSystemReqd> device) {
        qv_device::PutUniqueId(device.get(), u"MCD1");
        device->UpdateCommSetting(qvCPTCommType, com::Variant(int32_t{1}));
        device->UpdateCommSetting(qvCPTPortNum, com::Variant(int32_t{12}));
        device->UpdateCommSetting(qvCPTDeviceName, com::Variant(u"dev12"));
        return CDevSummaryPage::SummaryText(device.get());
    };
    EXPECT_EQ(summary(com::makeObject<FakeWithSupportFiles<1, 1>>()),
              u"Device ID: MCD1\r\nDevice Class: qvDevClassDetector\r\nDevice Type: qvDevTypeMCD\r\n"
              u"Communication Settings:\r\n \tType: GPIB\tPort number: 12\tDevice Name: dev12\r\n"
              u"\tConfig file path: /etc/kestrola/mcd1\r\n\r\n");
    // A single-channel detector and a filter wheel keep the three-field line.
    EXPECT_EQ(summary(com::makeObject<FakeWithSupportFiles<1, 2>>()),
              u"Device ID: MCD1\r\nDevice Class: qvDevClassDetector\r\nDevice Type: qvDevTypeSCD\r\n"
              u"Communication Settings:\r\n \tType: GPIB\tPort number: 12\tDevice Name: dev12\r\n\r\n");
    // Class 3 type 4 shows that the class counts as well: the line appears for class 1 type 1 and
    // for neither of the other two pairs.
    EXPECT_EQ(summary(com::makeObject<FakeWithSupportFiles<3, 4>>()),
              u"Device ID: MCD1\r\nDevice Class: qvDevClassAccessory\r\nDevice Type: qvDevTypeFW\r\n"
              u"Communication Settings:\r\n \tType: GPIB\tPort number: 12\tDevice Name: dev12\r\n\r\n");
}

TEST_F(DevicePagesTest, ADeviceWithASecondChannelOpensWithItsFirstChannelsName) {
    auto lockin = com::makeObject<FakeDevice<IQVSystemReqd, 1, 2>>();
    qv_device::PutUniqueId(lockin.get(), u"SCD4");
    qv_device::SetConfig(lockin.get(), qvDevConfigDisplayName, com::Variant(u"Stored"));
    // The secondary name is what decides here. The page derives "Lockin_S1" from "Lockin_S2" and
    // shows it in place of the stored display name "Stored".
    qv_device::SetConfig(lockin.get(), qvDevConfigSecondaryDisplayName, com::Variant(u"Lockin_S2"));
    CDevGenInfoPage page(lockin.get());
    page.OnInitDialog();
    EXPECT_EQ(page.GetText(CDevGenInfoPage::kDisplayName), u"Lockin_S1");
    // Leaving the edit alone stores the name at once.
    page.Type(CDevGenInfoPage::kDisplayName, u"Signal");
    // Leaving the edit is enough to store the name; OnKillActive is not called in this test.
    // Reading it back with at() throws if the property was never written, which also fails the
    // test.
    page.Leave(CDevGenInfoPage::kDisplayName);
    std::u16string stored;
    lockin->Record()->properties.at(qvDevConfigDisplayName).toText(&stored);
    EXPECT_EQ(stored, u"Signal");
}

// The general page's tab is the unique id up to its first digit; an id
// without a digit leaves the tab without a title. Leaving the page stores
// the edited name.
TEST_F(DevicePagesTest, TheGeneralPageTitlesItsTabWithTheIdUpToItsFirstDigit) {
    // The title is everything before the first digit, so "Mono12x" gives "Mono" and loses its
    // trailing x, while "7FW" starts with a digit and gives an empty title. An id without a digit
    // is not used whole: "Lockin" gives an empty title as well.
    const struct {
        const char16_t *id, *title;
    } cases[] = {{u"SCD4", u"SCD"}, {u"Mono12x", u"Mono"}, {u"7FW", u""}, {u"Lockin", u""}, {u"", u""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(c.id));
        auto device = com::makeObject<FakeDevice<IQVSystemReqd, 1, 2>>();
        qv_device::PutUniqueId(device.get(), c.id);
        qv_device::SetConfig(device.get(), qvDevConfigDisplayName, com::Variant(u"Stored"));
        // The page is put on a sheet because the title is checked where it is shown, in the first
        // cell of the "tabs" table of the sheet's request.
        CQVPropertySheet sheet(c.id);
        CDevGenInfoPage& page = sheet.Add<CDevGenInfoPage>(device.get());
        ASSERT_TRUE(page.OnInitDialog());
        EXPECT_EQ(sheet.Request().tables.at(u"tabs").at(0).at(0), c.title);
        // No secondary name is set on this device, so the stored display name appears unchanged.
        EXPECT_EQ(page.GetText(CDevGenInfoPage::kDisplayName), u"Stored");
        page.Type(CDevGenInfoPage::kDisplayName, u"Renamed");
        EXPECT_TRUE(page.OnKillActive());
        std::u16string stored;
        device->Record()->properties.at(qvDevConfigDisplayName).toText(&stored);
        EXPECT_EQ(stored, u"Renamed");
    }
}

TEST_F(DevicePagesTest, TheFocusPageKeepsValuesOutOfRange) {
    // The rows sit on the edges of the ranges: 2000 steps are accepted and 2001 refused, a maximum
    // of 500 is accepted and 501 refused.
    struct Case {
        const char16_t *steps, *minimum, *maximum;
        bool leaves;
    } cases[] = {{u"950", u"0", u"100", true},   {u"2000", u"100", u"500", true}, {u"2001", u"0", u"100", false},
                 {u"950", u"101", u"100", false}, {u"950", u"0", u"501", false}};
    for (const Case& c : cases) {
        // Each row has its own device and page, so the defaults are checked afresh and an empty
        // record can mean that this row wrote nothing.
        auto focus = com::makeObject<FakeDevice<IQVSystemReqd, 3, 21>>();
        CFocusInfoPage page(focus.get());
        // The page opens on its defaults.
        page.OnInitDialog();
        EXPECT_EQ(page.SelectedData(CFocusInfoPage::kAddress), 78);
        EXPECT_EQ(page.GetText(CFocusInfoPage::kSteps), u"950");
        EXPECT_EQ(page.GetText(CFocusInfoPage::kMinimum), u"0");
        EXPECT_EQ(page.GetText(CFocusInfoPage::kMaximum), u"100");
        page.SetText(CFocusInfoPage::kSteps, c.steps);
        page.SetText(CFocusInfoPage::kMinimum, c.minimum);
        page.SetText(CFocusInfoPage::kMaximum, c.maximum);
        EXPECT_EQ(page.OnKillActive(), c.leaves) << kestrola::os::utf16ToUtf8(c.steps);
        if (!c.leaves) {
            EXPECT_TRUE(focus->Record()->properties.empty()) << "a refused page writes nothing";
            continue;
        }
        // A page that leaves writes the address's item data and the three numbers.
        std::map<int32_t, int32_t> written;
        // The properties are gathered into one map and compared as a whole. A property too many
        // fails the test just as a missing or wrong one does.
        for (const auto& [property, value] : focus->Record()->properties) {
            int32_t number = -1;
            EXPECT_EQ(value.vt, VT_I4) << property;
            value.toInt32(&number);
            written[property] = number;
        }
        // Two rows reach this point, the ones with 950 and with 2000 steps, so the number of steps
        // also tells which minimum and maximum to expect. The comparison builds a u16string
        // because comparing the two pointers would not compare the texts.
        const int32_t steps = c.steps == std::u16string(u"950") ? 950 : 2000;
        EXPECT_EQ(written, (std::map<int32_t, int32_t>{{qvDevConfigFocusAddress, 78},
                                                         {qvDevConfigFocusMaxSteps, steps},
                                                         {qvDevConfigMinPosition, steps == 950 ? 0 : 100},
                                                         {qvDevConfigMaxPosition, steps == 950 ? 100 : 500}}));
    }
}

// A number field as the dialog's data exchange reads it: the whole text.
// One that is no number (or no whole number) says so, keeps the page and
// writes nothing.
TEST_F(DevicePagesTest, ANumberFieldThatIsNoNumberKeepsThePageAndWritesNothing) {
    // The prompt's log grows through the whole test, so a refusal is judged against the size taken
    // just before the action: exactly one new message, and that one with the given text.
    const auto refused = [](size_t before, const char16_t* text) {
        const auto asked = QVHeadlessErrorPrompt().Asked();
        return asked.size() == before + 1 && asked.back().text == text;
    };
    // The texts are a number with a tail, a word, nothing, a sign in the middle, and a value above
    // the int32_t limit of 2147483647. The last one is out of range for a whole number but fits a
    // field that takes any number, which is why some loops below skip it.
    for (const char16_t* bad : {u"12x", u"abc", u"", u"1-2", u"99999999999"}) {
        const std::string what = kestrola::os::utf16ToUtf8(bad);
        // One device serves all three fields, each with a new page. Since no page may write, a
        // single check of the record after the loop covers them all.
        auto focus = com::makeObject<FakeDevice<IQVSystemReqd, 3, 21>>();
        for (int32_t field : {CFocusInfoPage::kSteps, CFocusInfoPage::kMinimum, CFocusInfoPage::kMaximum}) {
            CFocusInfoPage page(focus.get());
            page.OnInitDialog();
            page.SetText(field, bad);
            const size_t before = QVHeadlessErrorPrompt().Asked().size();
            EXPECT_FALSE(page.OnKillActive()) << what;
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), before + 1) << what;
        }
        EXPECT_TRUE(focus->Record()->properties.empty()) << what;

        auto stirrer = com::makeObject<FakeDevice<IQVSystemReqd, 3, 20>>();
        CStirrerPropPage address(stirrer.get());
        address.OnInitDialog();
        address.SetText(CStirrerPropPage::kAddress, bad);
        size_t before = QVHeadlessErrorPrompt().Asked().size();
        EXPECT_FALSE(address.OnKillActive()) << what;
        EXPECT_TRUE(refused(before, u"Please enter an integer.")) << what;
        EXPECT_TRUE(stirrer->Record()->properties.empty()) << what;

        auto polarizer = com::makeObject<FakeDevice<IQVPolarizerReqd, 3, 5>>();
        CPolarizerInfoPage range(polarizer.get());
        range.OnInitDialog();
        // The maximum gets a good value, so the minimum is the field that has to cause the refusal
        // and its single message.
        range.SetText(CPolarizerInfoPage::kMaximum, u"90");
        range.SetText(CPolarizerInfoPage::kMinimum, bad);
        before = QVHeadlessErrorPrompt().Asked().size();
        EXPECT_FALSE(range.OnKillActive()) << what;
        EXPECT_TRUE(refused(before, u"Please enter an integer.")) << what;
        EXPECT_EQ(polarizer->Record()->Property(qvDevConfigMinPosition), -1) << what;

        for (int32_t field : {CTitratorInfoPage::kLeftCapacity, CTitratorInfoPage::kRightCapacity,
                              CTitratorInfoPage::kLeftSpeed, CTitratorInfoPage::kRightSpeed}) {
            // Device and page are new for each field, so a bad text left in one field cannot be
            // the reason the next one is refused.
            auto titrator = com::makeObject<FakeDevice<IQVSystemReqd, 3, 13>>();
            CTitratorInfoPage syringes(titrator.get());
            syringes.OnInitDialog();
            syringes.SetText(field, bad);
            before = QVHeadlessErrorPrompt().Asked().size();
            // "99999999999" is a capacity, though no speed.
            const bool number = field == CTitratorInfoPage::kLeftCapacity ||
                                field == CTitratorInfoPage::kRightCapacity;
            if (number && std::u16string_view(bad) == u"99999999999") continue;
            EXPECT_EQ(syringes.OnWizardNext(), -1) << what;
            // The message follows the kind of field: a capacity asks for a number, a speed for an
            // integer.
            EXPECT_TRUE(refused(before, number ? u"Please enter a number." : u"Please enter an integer."))
                << what;
            EXPECT_TRUE(titrator->Record()->properties.empty()) << what;
        }

        for (int32_t field : {CSCDInfoPage::kBiasMin, CSCDInfoPage::kBiasMax, CSCDInfoPage::kMaxLimit}) {
            auto detector = com::makeObject<FakeDetector>();
            CSCDInfoPage page(detector.get());
            page.OnInitDialog();
            // The two bias fields take any number, so the large value is no bad text for them. For
            // the limit, an integer field, it stays in the test.
            if (field != CSCDInfoPage::kMaxLimit && std::u16string_view(bad) == u"99999999999") continue;
            page.SetText(field, bad);
            before = QVHeadlessErrorPrompt().Asked().size();
            EXPECT_FALSE(page.OnKillActive()) << what;
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), before + 1) << what;
            EXPECT_EQ(detector->Record()->Property(qvDevConfigDetectorSCDType), -1) << what;
        }

        for (int32_t field : {CXYStageInfoPage::kRows, CXYStageInfoPage::kColumns, CXYStageInfoPage::kOriginX,
                              CXYStageInfoPage::kSizeY}) {
            auto stage = com::makeObject<FakeXYStage>();
            CXYStageInfoPage page(stage.get());
            page.OnInitDialog();
            // Name, rows and columns are filled with good values before the bad text goes in. The
            // order matters because rows and columns are among the tested fields: filled
            // afterwards, they would overwrite the bad text.
            page.SetText(CXYStageInfoPage::kPlateName, u"Mine");
            page.SetText(CXYStageInfoPage::kRows, u"8");
            page.SetText(CXYStageInfoPage::kColumns, u"12");
            const bool number = field == CXYStageInfoPage::kOriginX || field == CXYStageInfoPage::kSizeY;
            if (number && std::u16string_view(bad) == u"99999999999") continue;
            page.SetText(field, bad);
            // The list may open with plates of its own, so the test compares with the count taken
            // before the click instead of with zero.
            const int32_t plates = page.GetCount(CXYStageInfoPage::kPlates);
            before = QVHeadlessErrorPrompt().Asked().size();
            page.Click(CXYStageInfoPage::kAdd);
            EXPECT_EQ(page.GetCount(CXYStageInfoPage::kPlates), plates) << what;
            EXPECT_TRUE(refused(before, number ? u"Please enter a number." : u"Please enter an integer."))
                << what;
        }
    }
}

// The plate list: a removal selects the entry that took the removed one's
// place (the one before for the second and the last entry), and Next with an
// empty list first adds the plate being edited.
TEST_F(DevicePagesTest, TheXYStagePlateListSelectsAfterARemovalAndNextAddsTheEditedPlate) {
    auto stage = com::makeObject<FakeXYStage>();
    CXYStageInfoPage page(stage.get());
    EXPECT_EQ(page.Title(), u"XY Device Configuration");
    page.OnInitDialog();
    // Brings the list to a known content through the page's own controls: the first entry is
    // selected and removed until the list is empty, then each name is added with 8 rows and 12
    // columns. The selection is set before every removal because the Remove button acts on the
    // selected entry.
    const auto fill = [&](const std::vector<const char16_t*>& names) {
        while (page.GetCount(CXYStageInfoPage::kPlates) > 0) {
            page.SetCurSel(CXYStageInfoPage::kPlates, 0);
            page.Click(CXYStageInfoPage::kRemove);
        }
        for (const char16_t* name : names) {
            page.SetText(CXYStageInfoPage::kPlateName, name);
            page.SetText(CXYStageInfoPage::kRows, u"8");
            page.SetText(CXYStageInfoPage::kColumns, u"12");
            page.Click(CXYStageInfoPage::kAdd);
        }
    };
    // From A, B, C: removing index 1 leaves A, C and selects 0; removing index 0 leaves B, C and
    // selects 0, now B; removing index 2 leaves A, B and selects 1. The third member is the text
    // expected at index 1 of what is left.
    const struct {
        int32_t removed;
        int32_t selected;
        const char16_t* left;
    } kCases[] = {{1, 0, u"C"}, {0, 0, u"C"}, {2, 1, u"B"}};
    for (const auto& c : kCases) {
        fill({u"A", u"B", u"C"});
        page.SetCurSel(CXYStageInfoPage::kPlates, c.removed);
        page.Click(CXYStageInfoPage::kRemove);
        ASSERT_EQ(page.GetCount(CXYStageInfoPage::kPlates), 2) << c.removed;
        EXPECT_EQ(page.GetCurSel(CXYStageInfoPage::kPlates), c.selected) << c.removed;
        EXPECT_EQ(page.Control(CXYStageInfoPage::kPlates).entries[1].text, c.left) << c.removed;
    }
    // With the list emptied, the plate typed below exists in the edit fields alone. Add is not
    // clicked, so the call recorded at the end has to come from Next.
    fill({});
    page.SetText(CXYStageInfoPage::kPlateName, u"Edited");
    page.SetText(CXYStageInfoPage::kRows, u"2");
    page.SetText(CXYStageInfoPage::kColumns, u"3");
    page.OnWizardNext();
    std::vector<std::u16string> plates;
    // The record holds other calls too, so the plate calls are picked by their prefix; rfind with
    // position 0 matches at the start of the text and nowhere else.
    for (const std::u16string& call : stage->Record()->calls)
        if (call.rfind(u"SetPlateInfo", 0) == 0) plates.push_back(call);
    // Exactly one plate is sent. Its name and 2x3 were typed above, while the origin and size come
    // from the page, as the test never sets them.
    EXPECT_EQ(plates, (std::vector<std::u16string>{u"SetPlateInfo Edited 2x3 1 at 0.565,0.445 size 0.354,0.354"}));
}

// A configuration write the device refuses is told to the user in one
// message when the page is left (the page still leaves, and writes what it
// always writes); a page whose writes are all taken tells nothing.
TEST_F(DevicePagesTest, WritesTheDeviceRefusesAreToldInOneMessageWhenThePageIsLeft) {
    auto changer = com::makeObject<FakeSampleChanger>();
    // Two refused properties on one page show that the refusals are gathered: the user gets one
    // message with the count 2, not two messages.
    changer->Record()->refused = {qvDevConfigMaxPosition, qvDevConfigMinPosition};
    auto named = com::makeObject<FakeDevice<IQVSystemReqd, 1, 2>>();
    qv_device::PutUniqueId(named.get(), u"SCD4");
    CQVPropertySheet sheet(u"SC1");
    // The refusing device comes first and an accepting one second, so the test can see the message
    // once and then see that it is not repeated. The summary page is there to give the second Next
    // a page to go to.
    sheet.Add<CSampleChangerInfoPage>(changer.get());
    sheet.Add<CDevGenInfoPage>(named.get());
    sheet.Add<CDevSummaryPage>(named.get());
    sheet.SetWizardMode();
    const size_t before = QVHeadlessErrorPrompt().Asked().size();
    std::vector<std::u16string> afterFirst, afterSecond;
    // Returns the messages shown since the sheet was built. It counts from the same start each
    // time, so a second call repeats what the first returned plus anything new.
    const auto told = [before] {
        std::vector<std::u16string> texts;
        const auto asked = QVHeadlessErrorPrompt().Asked();
        for (size_t i = before; i < asked.size(); ++i) texts.push_back(asked[i].text);
        return texts;
    };
    // DoModal does not return before the sheet ends, so the presses are made by a script that runs
    // inside it. The script keeps its findings in the two vectors for the checks after the loop,
    // and its Cancel is what lets DoModal return.
    Script script({[&](CWizardModal& window) {
        CQVPropertySheet& s = AsSheet(window);
        EXPECT_TRUE(s.Press(u"next"));
        EXPECT_EQ(s.ActiveIndex(), 1);
        afterFirst = told();
        EXPECT_TRUE(s.Press(u"next"));  // the named device takes its name
        EXPECT_EQ(s.ActiveIndex(), 2);
        afterSecond = told();
        s.Cancel();
    }});
    sheet.DoModal();
    // A script step that never ran would leave its own expectations unchecked, so the test makes
    // sure that none is left.
    EXPECT_EQ(script.Left(), 0u);
    const std::vector<std::u16string> once = {
        u"The device did not accept 2 of its settings; they keep their previous values."};
    EXPECT_EQ(afterFirst, once);
    // Both lists start at the same point, so equality means that the second page added no message.
    EXPECT_EQ(afterSecond, once) << "nothing more to tell";
    // The refused setting is absent from the record, while the other device's name, stored by the
    // second Next, is present.
    EXPECT_EQ(changer->Record()->properties.count(qvDevConfigMaxPosition), 0u);
    EXPECT_EQ(named->Record()->properties.count(qvDevConfigDisplayName), 1u);
}

TEST_F(DevicePagesTest, PagesLeftUnchangedStoreTheirDefaults) {
    auto source = com::makeObject<FakeLightSource>();
    CLSInfoPage lamps(source.get());
    lamps.OnInitDialog();
    // The lamps are sent when the page is left, in the order of their numbers and with the types
    // the page opened on.
    lamps.OnKillActive();
    EXPECT_EQ(source->Record()->calls,
              (std::vector<std::u16string>{u"SetLampInfo 1 Xe CW", u"SetLampInfo 2 Xe Pulsed"}));

    auto stirrer = com::makeObject<FakeDevice<IQVSystemReqd, 3, 20>>();
    CStirrerPropPage address(stirrer.get());
    address.OnInitDialog();
    address.OnKillActive();
    EXPECT_EQ(stirrer->Record()->Property(qvDevConfigStirrerExternalAddress), 70);

    auto titrator = com::makeObject<FakeDevice<IQVSystemReqd, 3, 13>>();
    CTitratorInfoPage syringes(titrator.get());
    syringes.OnInitDialog();
    // The units of the right syringe alone are changed, which makes the two stored values differ:
    // 32 on the left and 33 on the right. Equal values could not show whether each list goes to
    // its own property.
    syringes.ChooseText(CTitratorInfoPage::kRightUnits, u"MicroLiters");
    // This page stores on Next, whereas the other pages in this test store in OnKillActive.
    syringes.OnWizardNext();
    EXPECT_EQ(titrator->Record()->Property(qvDevConfigTitratorLeftUnit), 32);
    EXPECT_EQ(titrator->Record()->Property(qvDevConfigTitratorRightUnit), 33);
    double capacity = 0;
    titrator->Record()->properties.at(qvDevConfigTitratorLeftCapacity).toDouble(&capacity);
    EXPECT_EQ(capacity, 1.0);
    // A capacity is stored as a double even when it is a whole number, so its variant type is
    // checked along with the value 1.0.
    EXPECT_EQ(titrator->Record()->properties.at(qvDevConfigTitratorLeftCapacity).vt, VT_R8);

    auto changer = com::makeObject<FakeSampleChanger>();
    CSampleChangerInfoPage positions(changer.get());
    positions.OnInitDialog();
    positions.OnKillActive();
    EXPECT_EQ(changer->Record()->Property(qvDevConfigMaxPosition), 4);
    EXPECT_EQ(changer->Record()->Property(qvDevConfigMinPosition), 1);
}

// Each syringe's frame names its syringe and the unit of its speed; the
// fields are read in the page's exchange order, and a changed speed or label
// is shown but not stored.
TEST_F(DevicePagesTest, TheTitratorPageShowsEachSyringesNumberAndStoresNeitherSpeedNorLabel) {
    auto titrator = com::makeObject<FakeDevice<IQVSystemReqd, 3, 13>>();
    CTitratorInfoPage page(titrator.get());
    page.OnInitDialog();
    std::vector<std::u16string> rows;
    // Each control becomes "label text", or its text alone when it has no label. Comparing the
    // whole list fixes the order of the controls as well as their content, including that the two
    // unit lists open with no text.
    for (const CWizardControl& control : page.Controls())
        rows.push_back(control.label.empty() ? control.text : control.label + u" " + control.text);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Left Syringe", u"Syringe: 1", u"Capacity: 1", u"Speed: 5",
                                                 u"sec / stroke", u"Units: ", u"Label: Buffer", u"Right Syringe",
                                                 u"Syringe: 2", u"Capacity: 1", u"Speed: 5", u"sec / stroke",
                                                 u"Units: ", u"Label: Reagent"}));
    // With two bad fields the speed, read first, is the one refused.
    page.Type(CTitratorInfoPage::kLeftCapacity, u"x");
    // The left capacity asks for a number and the right speed for an integer, so the text of the
    // message tells which of the two bad fields was read first.
    page.Type(CTitratorInfoPage::kRightSpeed, u"y");
    EXPECT_EQ(page.OnWizardNext(), -1);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Please enter an integer.");
    EXPECT_TRUE(titrator->Record()->properties.empty());

    // Both bad fields are put right before the second Next. The new left speed 9 and the label
    // "Acid" then remain as changes, and neither may show up among the stored properties.
    page.Type(CTitratorInfoPage::kLeftCapacity, u"1");
    page.Type(CTitratorInfoPage::kRightSpeed, u"5");
    page.Type(CTitratorInfoPage::kLeftSpeed, u"9");
    page.Type(CTitratorInfoPage::kRightLabel, u"Acid");
    EXPECT_EQ(page.OnWizardNext(), 0);
    std::vector<int32_t> stored;
    // The record's properties come in the order of their ids, not in the order of writing, so the
    // expected list has to be in ascending id order.
    for (const auto& [property, value] : titrator->Record()->properties) stored.push_back(property);
    EXPECT_EQ(stored, (std::vector<int32_t>{qvDevConfigTitratorLeftCapacity, qvDevConfigTitratorRightCapacity,
                                            qvDevConfigTitratorLeftUnit, qvDevConfigTitratorRightUnit}));
}

// Every choice on the microscope page reaches the component at once; only
// "RS-232" shows the port and baud-rate lists (with their labels).
TEST_F(DevicePagesTest, TheMicroscopePageSendsEachChoiceAtOnce) {
    auto microscope = com::makeObject<FakeMicroscope>();
    CMicroscopeConfigPage page(microscope.get());
    page.OnInitDialog();
    EXPECT_EQ(page.SelectedText(CMicroscopeConfigPage::kStage), u"MarzHauser");
    EXPECT_EQ(page.SelectedText(CMicroscopeConfigPage::kInterface), u"<Manual>");
    EXPECT_EQ(page.GetCount(CMicroscopeConfigPage::kPort), 6);
    // This is a reference to the live record, so each check below sees the state after the latest
    // choice without fetching it again.
    const FakeRecord& record = *microscope->Record();

    ASSERT_TRUE(page.ChooseText(CMicroscopeConfigPage::kCamera, u"UEye Camera"));
    ASSERT_TRUE(page.ChooseText(CMicroscopeConfigPage::kStage, u"Prior"));
    EXPECT_EQ(record.calls, (std::vector<std::u16string>{u"CameraName UEye Camera"}));

    // The connection type is checked after each choice, and two rows keep the value before them:
    // "RS-232" leaves the 2 set for "USB", and "<Manual>" leaves the 5 set for the internal card.
    // The order of the rows is therefore part of what is expected.
    const struct {
        const char16_t* line;
        bool shown;
        int32_t commType;
    } lines[] = {{u"USB", false, 2}, {u"RS-232", true, 2}, {u"PCI - Internal Card", false, 5}, {u"<Manual>", false, 5}};
    for (const auto& line : lines) {
        SCOPED_TRACE(std::string(line.line, line.line + std::char_traits<char16_t>::length(line.line)));
        ASSERT_TRUE(page.ChooseText(CMicroscopeConfigPage::kInterface, line.line));
        for (int32_t id : {CMicroscopeConfigPage::kPort, CMicroscopeConfigPage::kBaud})
            EXPECT_EQ(page.IsVisible(id), line.shown);
        EXPECT_EQ(record.Comm(qvCPTCommType), line.commType);
    }
    // The last of the four choices, "<Manual>", ends with a COM port of 0, and the four together
    // have saved once.
    EXPECT_EQ(record.calls.back(), u"StageCOMPort 0");
    EXPECT_EQ(record.saves, 1);

    ASSERT_TRUE(page.ChooseText(CMicroscopeConfigPage::kInterface, u"RS-232"));
    ASSERT_TRUE(page.ChooseText(CMicroscopeConfigPage::kPort, u"4"));
    ASSERT_TRUE(page.ChooseText(CMicroscopeConfigPage::kBaud, u"57600"));
    // The three choices add one save. In the list of calls that save stands before the port, and
    // the baud rate follows the port without another save.
    EXPECT_EQ(record.saves, 2);
    EXPECT_EQ(record.Comm(qvCPTPortNum), 4);
    EXPECT_EQ(record.Comm(qvCPTBaudRate), 57600);
    EXPECT_EQ(std::vector<std::u16string>(record.calls.end() - 3, record.calls.end()),
              (std::vector<std::u16string>{u"Save", u"StageCOMPort 4", u"StageBaudRate 57600"}));
}

// The number of positions is the leading number of the field as it is left:
// a chosen entry or a typed number. A field that holds no number ("abc", or
// one the user emptied, whatever entry was chosen before) keeps the page
// with the framework's message and writes nothing, where it once stored a
// changer of 0 positions.
TEST_F(DevicePagesTest, TheSampleChangerSendsTheNumberTheFieldReads) {
    // One changer and one page serve all rows, so a row depends on the rows before it: the maximum
    // expected after a refused field is the one last stored, as with "abc" after 12.
    auto changer = com::makeObject<FakeSampleChanger>();
    CSampleChangerInfoPage positions(changer.get());
    positions.OnInitDialog();
    // The leading number counts, so "12 positions" gives 12 and " 6" gives 6, and a sign is part
    // of it, so "-3" gives -3. A sign or a blank without digits is no number and keeps the page.
    struct Case {
        const char16_t* typed;  // nullptr: the entry "2" is chosen
        bool leaves;
        int32_t maximum;  // stored after the case (a refused field keeps the one before)
    } cases[] = {{nullptr, true, 2}, {u"8", true, 8},   {u"12 positions", true, 12},
                 {u"abc", false, 12}, {u"-3", true, -3}, {u"", false, -3},
                 {u" ", false, -3},   {u"+", false, -3}, {u" 6", true, 6}};
    for (const Case& c : cases) {
        const std::u16string typed = c.typed ? c.typed : u"(entry 2)";
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        if (c.typed)
            positions.Type(CSampleChangerInfoPage::kPositions, c.typed);
        else
            ASSERT_TRUE(positions.ChooseText(CSampleChangerInfoPage::kPositions, u"2"));
        // The minimum is 1 whenever it is written, so its value could not show a new write.
        // Removing it before each row makes its presence tell whether this row wrote anything.
        changer->Record()->properties.erase(qvDevConfigMinPosition);
        const size_t asked = QVHeadlessErrorPrompt().Asked().size();
        EXPECT_EQ(positions.OnKillActive(), c.leaves);
        EXPECT_EQ(changer->Record()->Property(qvDevConfigMaxPosition), c.maximum);
        EXPECT_EQ(changer->Record()->properties.count(qvDevConfigMinPosition), c.leaves ? 1u : 0u);
        if (c.leaves) {
            EXPECT_EQ(changer->Record()->Property(qvDevConfigMinPosition), 1);
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), asked);
        } else {
            ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), asked + 1);
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Please enter an integer.");
        }
    }
}

// The choice of subtype fills the range fields, and the page can be left when they hold a valid
// pair. Whether the steps dialog follows depends on the controller type, which is not set here.
TEST_F(DevicePagesTest, ThePolarizerRangeFollowsTheSubTypeAndOnlyAHubAsksForSteps) {
    auto polarizer = com::makeObject<FakeDevice<IQVPolarizerReqd, 3, 5>>();
    CPolarizerInfoPage page(polarizer.get());
    page.OnInitDialog();
    // Both lists take typed text, though only a chosen entry counts.
    for (int32_t list : {CPolarizerInfoPage::kType, CPolarizerInfoPage::kSubType}) {
        EXPECT_TRUE(page.Control(list).editable) << list;
        EXPECT_TRUE(page.Control(list).sorted) << list;
    }
    ASSERT_TRUE(page.ChooseText(CPolarizerInfoPage::kType, u"Auto"));
    ASSERT_TRUE(page.ChooseText(CPolarizerInfoPage::kSubType, u"Continuous"));
    EXPECT_EQ(page.GetText(CPolarizerInfoPage::kPositions), u"");
    EXPECT_EQ(page.GetText(CPolarizerInfoPage::kMinimum), u"0");
    EXPECT_EQ(page.GetText(CPolarizerInfoPage::kMaximum), u"360");
    // This text is typed into the list, not chosen from it. The chosen entry stays "Auto", so the
    // page stores type 1 below although the field reads "Manual".
    page.Type(CPolarizerInfoPage::kType, u"Manual");
    // No hub: no steps dialog opens (the script would fail on one).
    Script none({});
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(none.Shown(), 0u);
    EXPECT_EQ(polarizer->Record()->Property(qvDevConfigAccType), 1);
    EXPECT_EQ(polarizer->Record()->Property(qvDevConfigMaxPosition), 360);
    // Manual after a range empties it: the page stays until Finite is chosen.
    ASSERT_TRUE(page.ChooseText(CPolarizerInfoPage::kType, u"Manual"));
    // Choosing "Manual" cuts the subtypes down to one entry but does not choose it. Leaving is
    // refused in that state, and the type 1 stored earlier stays.
    EXPECT_EQ(page.GetCount(CPolarizerInfoPage::kSubType), 1);
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(polarizer->Record()->Property(qvDevConfigAccType), 1);
}

// On the accessory hub every leaving of the page asks for the motor's steps
// in a new dialog that starts from 2400 and 33: Escape (or its close box)
// sends nothing, OK sends the steps, then the backlash.
TEST_F(DevicePagesTest, AHubPolarizersStepsDialogStartsFreshAndEscapeSendsNothing) {
    auto polarizer = com::makeObject<FakeDevice<IQVPolarizerReqd, 3, 5>>();
    // The controller type is set before the page is built; with the value 33 leaving the page
    // opens the steps dialog.
    qv_device::SetConfig(polarizer.get(), qvDevConfigControllerType, com::Variant(int32_t{33}));
    CPolarizerInfoPage page(polarizer.get());
    page.OnInitDialog();
    ASSERT_TRUE(page.ChooseText(CPolarizerInfoPage::kType, u"Manual"));
    ASSERT_TRUE(page.ChooseText(CPolarizerInfoPage::kSubType, u"Finite"));
    EXPECT_EQ(page.GetText(CPolarizerInfoPage::kPositions), u"4");
    std::vector<std::u16string> opened;
    // Builds one script step that notes what the dialog opened with, types new values and presses
    // the given button. The button is captured by value because the parameter is gone when the
    // step runs, while the list of openings is captured by reference so that both steps add to it.
    const auto steps = [&](const char16_t* button) {
        return [&opened, button](CWizardModal& window) {
            CWizardForm& form = window.ActiveForm();
            opened.push_back(form.GetText(CPolarizerStepsDlg::kStepsPerRev) + u"/" +
                             form.GetText(CPolarizerStepsDlg::kBacklash));
            // The values are changed before Cancel as well. A dialog that sent them in spite of
            // Cancel, or one that kept them for the next opening, would then be noticed.
            form.SetText(CPolarizerStepsDlg::kStepsPerRev, u"1200");
            form.SetText(CPolarizerStepsDlg::kBacklash, u"10");
            EXPECT_TRUE(window.Press(button));
            EXPECT_TRUE(window.Ended());
        };
    };
    // The steps are used in order, one for each time the page is left: the first OnKillActive
    // meets Cancel, the second meets OK.
    Script script({steps(u"cancel"), steps(u"ok")});
    const FakeRecord& record = *polarizer->Record();
    // Cancel in the dialog does not hold the page. It leaves and stores type, subtype and the
    // range 0 to 90; the two step properties alone stay unwritten.
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(record.properties.count(qvDevConfigPolStepsPerRev), 0u);
    EXPECT_EQ(record.properties.count(qvDevConfigPolBacklashSteps), 0u);
    EXPECT_EQ(record.Property(qvDevConfigAccType), 2);
    EXPECT_EQ(record.Property(qvDevConfigAccSubType), 2);
    EXPECT_EQ(record.Property(qvDevConfigMinPosition), 0);
    EXPECT_EQ(record.Property(qvDevConfigMaxPosition), 90);
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(script.Left(), 0u);
    // The second dialog opens on 2400 and 33 again, although 1200 and 10 were typed into the
    // first.
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"2400/33", u"2400/33"}));
    EXPECT_EQ(record.Property(qvDevConfigPolStepsPerRev), 1200);
    EXPECT_EQ(record.Property(qvDevConfigPolBacklashSteps), 10);
    const auto& calls = record.calls;
    // Gives the place of the first call that sets a property, or the number of calls when there is
    // none. The blank after the id keeps one id from matching a longer one that begins with the
    // same digits.
    const auto at = [&](int32_t property) {
        const std::u16string prefix = u"Set " + QVDecimal(property) + u" ";
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) return i;
        return calls.size();
    };
    EXPECT_LT(at(qvDevConfigPolStepsPerRev), at(qvDevConfigPolBacklashSteps));
}

TEST_F(DevicePagesTest, TheStepsDialogTakesBothLimitsAndRefusesOneAbove) {
    auto polarizer = com::makeObject<FakeDevice<IQVPolarizerReqd, 3, 5>>();
    // Both limits belong to the range: 4800 steps and 5000 backlash are taken, and one more of
    // either is refused. Zero is taken for both, and -1 is refused in either field. Text that is
    // no whole number also keeps the dialog open.
    struct Case {
        const char16_t *steps, *backlash;
        bool ends;
    } cases[] = {{u"4800", u"5000", true}, {u"4801", u"5000", false}, {u"4800", u"5001", false},
                 {u"0", u"-1", false},     {u"-1", u"0", false},      {u"0", u"0", true},
                 {u"12x", u"33", false},   {u"", u"33", false},       {u"2400", u"abc", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.steps, c.steps + std::char_traits<char16_t>::length(c.steps)));
        // All rows share one device, so its record is emptied first; otherwise the values of an
        // accepted row would look like a write by a refused one.
        polarizer->Record()->properties.clear();
        CPolarizerStepsDlg dialog(polarizer.get());
        dialog.SetText(CPolarizerStepsDlg::kStepsPerRev, c.steps);
        dialog.SetText(CPolarizerStepsDlg::kBacklash, c.backlash);
        dialog.Press(u"ok");
        EXPECT_EQ(dialog.Ended(), c.ends);
        // The dialog closes exactly when it has written: a row that ends leaves properties behind,
        // and a row that stays open leaves none.
        EXPECT_EQ(polarizer->Record()->properties.empty(), !c.ends);
    }
}

}  // namespace

namespace {

using namespace wizard_testing;
using namespace QVSYSTEMLIBLib;

// These tests use a filter wheel created through com::createInstance instead of a fake with a
// record. What the page wrote is therefore read back through the wheel's own methods, which the
// two static helpers wrap.
class FilterWheelPageTest : public WizardWorld {
protected:
    com::ComPtr<IQVFilterWheelReqd> NewWheel(int32_t productId) {
        com::ComPtr<IQVFilterWheelReqd> wheel;
        // This is an EXPECT because the method returns a value, and gtest's ASSERT macros can be
        // used only in functions that return void.
        EXPECT_EQ(com::createInstance(u"QVFilterWheel.QVFilterWheelInterface", &wheel), S_OK);
        // A product id of 0 stands for a wheel without one: the property is then not written at
        // all.
        if (productId) qv_device::SetConfig(wheel.get(), qvDevConfigProductId, com::Variant(productId));
        return wheel;
    }
    static int32_t MaxPosition(IQVFilterWheelReqd* wheel) {
        int32_t maximum = 0;
        // The second argument is optional in the interface and is passed as a missing variant, the
        // COM way of leaving an argument out.
        wheel->GetIndexMaxPosition(&maximum, com::Variant::missing());
        return maximum;
    }
    static std::u16string Description(IQVFilterWheelReqd* wheel, int32_t position) {
        com::BSTR text = nullptr;
        double low = 0, high = 0;
        wheel->GetFilterInfo(position, &text, &low, &high);
        return qv_device::TakeText(text);
    }
};

TEST_F(FilterWheelPageTest, AnExternalSixPositionWheelGetsDeviceNumberOneAndNoPrefix) {
    auto wheel = NewWheel(1043);
    // A prefix is stored beforehand so that the empty text read at the end shows that the page
    // cleared it, not that there never was one.
    qv_device::SetConfig(wheel.get(), qvDevConfigDevPrefix, com::Variant(u"QVFW"));
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    EXPECT_EQ(page.SelectedText(CFWInfoPage::kWheelType), u"External Quadrel/Varenna 6 Position");
    page.OnKillActive();
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigDeviceNum), 1);
    // Leaving the page writes the device number 1 and empties the prefix, two settings that the
    // tests of other wheel types find untouched.
    EXPECT_EQ(qv_device::GetConfigText(wheel.get(), qvDevConfigDevPrefix), u"");
    EXPECT_EQ(MaxPosition(wheel.get()), 6);
}

// The Quadrel product opens as the four-position wheel and writes four
// filters; only the external wheel touches the device number and prefix.
TEST_F(FilterWheelPageTest, AQuadrelProductOpensAsTheFourPositionWheel) {
    auto wheel = NewWheel(1042);
    qv_device::SetConfig(wheel.get(), qvDevConfigDevPrefix, com::Variant(u"QVFW"));
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    EXPECT_EQ(page.SelectedText(CFWInfoPage::kWheelType), u"QV Quadrel Series 4 Position");
    EXPECT_EQ(page.GetCount(CFWInfoPage::kList), 4);
    // For this wheel the motor field is hidden and the extended info is disabled, so neither can
    // be edited here.
    EXPECT_FALSE(page.IsVisible(CFWInfoPage::kMotor));
    EXPECT_FALSE(page.IsEnabled(CFWInfoPage::kExtended));
    page.OnKillActive();
    EXPECT_EQ(MaxPosition(wheel.get()), 4);
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigManufacturer), 1);
    EXPECT_EQ(qv_device::GetConfigText(wheel.get(), qvDevConfigDevPrefix), u"QVFW");
}

// The motor number's label (a static of its own) comes and goes with its
// edit, and the wavelength edits carry their captions and "nm" unit labels.
TEST_F(FilterWheelPageTest, AFiveSlotWheelWithAMotorWritesItsExtendedInfosAndMaker) {
    auto wheel = NewWheel(0);
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    EXPECT_EQ(page.Control(CFWInfoPage::kMinimum).label, u"Min wavelength");
    EXPECT_EQ(page.Control(CFWInfoPage::kMaximum).label, u"Max wavelength");
    EXPECT_EQ(page.GetText(CFWInfoPage::kMotorLabel), u"Motor Number");
    // The unit labels are separate static controls, so they are counted by kind and text; two are
    // expected, one for each wavelength edit.
    std::vector<std::u16string> units;
    for (const CWizardControl& c : page.Controls())
        if (c.kind == QVControlKind::Static && c.text == u"nm") units.push_back(c.text);
    EXPECT_EQ(units.size(), 2u);
    EXPECT_FALSE(page.IsVisible(CFWInfoPage::kMotor));
    EXPECT_FALSE(page.IsVisible(CFWInfoPage::kMotorLabel));
    // Choosing this type makes the motor field and its label appear and sets the motor number to
    // 1; both were hidden for the type the page opened on.
    ASSERT_TRUE(page.ChooseText(CFWInfoPage::kWheelType, u"QVSAS 5 Position"));
    EXPECT_TRUE(page.IsVisible(CFWInfoPage::kMotor));
    EXPECT_TRUE(page.IsVisible(CFWInfoPage::kMotorLabel));
    EXPECT_EQ(page.GetText(CFWInfoPage::kMotor), u"1");
    page.OnKillActive();
    EXPECT_EQ(MaxPosition(wheel.get()), 5);
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigManufacturer), 4);
    // The list is indexed from 0 and the wheel's positions from 1, so position p is compared with
    // expected[p - 1]: position 1 with 100 and position 5 with 2300.
    const int32_t expected[] = {100, 500, 1000, 1600, 2300};
    for (int32_t p = 1; p <= 5; ++p) {
        com::Variant info;
        wheel->GetExtendedPositionInfo(p, info.put());
        int32_t value = -1;
        info.toInt32(&value);
        EXPECT_EQ(value, expected[p - 1]) << p;
    }
}

TEST_F(FilterWheelPageTest, EditsCountOnlyWhenAppliedAndFewerPositionsKeepTheOthers) {
    auto wheel = NewWheel(0);
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    // Position 6 edited and applied, then a 4-position type and back.
    page.Choose(CFWInfoPage::kList, 5);
    page.SetText(CFWInfoPage::kDescription, u"Red");
    page.Click(CFWInfoPage::kApply);
    ASSERT_TRUE(page.ChooseText(CFWInfoPage::kWheelType, u"QV Quadrel Series 4 Position"));
    EXPECT_EQ(page.GetCount(CFWInfoPage::kList), 4);
    ASSERT_TRUE(page.ChooseText(CFWInfoPage::kWheelType, u"QV 6 position"));
    // The page kept the two positions it had stopped showing, so "Red" is back at entry 5 after
    // the return to six positions.
    EXPECT_EQ(page.GetEntryText(CFWInfoPage::kList, 5), u"Red, 100, 10000");
    // An edit not applied is dropped by Cancel.
    page.SetText(CFWInfoPage::kDescription, u"Blue");
    page.Click(CFWInfoPage::kCancel);
    EXPECT_EQ(page.GetText(CFWInfoPage::kDescription), u"1");
    page.OnKillActive();
    EXPECT_EQ(Description(wheel.get(), 6), u"Red");
    EXPECT_EQ(Description(wheel.get(), 1), u"1");
}

// A change of wheel type shows the stored filters again: what was typed for
// the shown position without Apply is dropped, while a typed motor number
// stays for a type that does not set its own.
TEST_F(FilterWheelPageTest, AChangeOfTypeDropsEditsThatWereNotApplied) {
    auto wheel = NewWheel(0);
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    page.Choose(CFWInfoPage::kList, 1);
    page.SetText(CFWInfoPage::kDescription, u"Blue");
    page.SetText(CFWInfoPage::kMinimum, u"450");
    // The motor number was typed without Apply, like the two edits above it, but it belongs to the
    // wheel and not to a position. It survives the change of type and is stored as 3 when the page
    // is left.
    page.SetText(CFWInfoPage::kMotor, u"3");
    ASSERT_TRUE(page.ChooseText(CFWInfoPage::kWheelType, u"Minivex 5 Position"));
    EXPECT_EQ(page.GetEntryText(CFWInfoPage::kList, 1), u"2, 100, 10000");
    // After the change the first position is shown, so the description is "1" although position 2
    // was being edited.
    EXPECT_EQ(page.GetText(CFWInfoPage::kDescription), u"1") << "the first line shown";
    page.OnKillActive();
    EXPECT_EQ(Description(wheel.get(), 2), u"2");
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigMotorIndex), 3);
}

// A wavelength or extended info that is no number is refused by Apply and
// by a change of position: nothing of the edits is taken, and the position
// stays shown so that the user can put it right.
TEST_F(FilterWheelPageTest, AWavelengthThatIsNoNumberIsRefusedAndTakesNothing) {
    auto wheel = NewWheel(0);
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    page.Choose(CFWInfoPage::kList, 1);
    for (const char16_t* bad : {u"12x", u"abc", u""}) {
        for (int32_t field : {CFWInfoPage::kMinimum, CFWInfoPage::kMaximum}) {
            // A good description goes in beside the bad wavelength. The unchanged list entry then
            // proves that Apply takes all the edits of a position or none of them.
            page.SetText(CFWInfoPage::kDescription, u"Green");
            page.SetText(field, bad);
            size_t before = QVHeadlessErrorPrompt().Asked().size();
            page.Click(CFWInfoPage::kApply);
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), before + 1);
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Please enter a number.");
            EXPECT_EQ(page.GetEntryText(CFWInfoPage::kList, 1), u"2, 100, 10000");
            before = QVHeadlessErrorPrompt().Asked().size();
            // Moving to another entry tries to take the edits first. The refusal brings one
            // message and leaves entry 1 selected, with its position number 2 still in the field.
            page.Choose(CFWInfoPage::kList, 3);
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), before + 1);
            EXPECT_EQ(page.GetCurSel(CFWInfoPage::kList), 1);
            EXPECT_EQ(page.GetText(CFWInfoPage::kPosition), u"2");
            // Cancel restores the stored values, so the next round starts with one bad field and
            // not with the one from this round as well.
            page.Click(CFWInfoPage::kCancel);
        }
    }
    // A fraction is a valid wavelength: 450.5 appears in the list entry and reaches the wheel
    // unrounded.
    page.SetText(CFWInfoPage::kMinimum, u"450.5");
    page.Click(CFWInfoPage::kApply);
    EXPECT_EQ(page.GetEntryText(CFWInfoPage::kList, 1), u"2, 450.5, 10000");
    page.OnKillActive();
    com::BSTR text = nullptr;
    double low = 0, high = 0;
    wheel->GetFilterInfo(2, &text, &low, &high);
    qv_device::TakeText(text);
    EXPECT_EQ(low, 450.5);
}

// The page opens without a word for every product, and Cancel puts back the
// stored motor number with the stored filter: a typed one counts only once
// applied.
TEST_F(FilterWheelPageTest, OpeningSaysNothingAndCancelPutsBackTheStoredMotorNumber) {
    for (int32_t productId : {0, 1042, 1043}) {
        auto wheel = NewWheel(productId);
        CFWInfoPage page(wheel.get());
        const size_t before = QVHeadlessErrorPrompt().Asked().size();
        page.OnInitDialog();
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked().size(), before) << productId;
        EXPECT_EQ(page.GetText(CFWInfoPage::kMotor), u"0") << productId;
    }
    auto wheel = NewWheel(0);
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    ASSERT_TRUE(page.ChooseText(CFWInfoPage::kWheelType, u"QVSAS 5 Position"));
    page.SetText(CFWInfoPage::kMotor, u"7");
    page.Click(CFWInfoPage::kCancel);
    // The choice of type has already made 1 the stored motor number, so Cancel goes back to 1 and
    // not to the 0 the page opened with. Apply and leaving then store this 1, and the 7 is gone.
    EXPECT_EQ(page.GetText(CFWInfoPage::kMotor), u"1");
    page.Click(CFWInfoPage::kApply);
    page.OnKillActive();
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigMotorIndex), 1);
}

// A wheel of no known product, left at once: six filters "1" to "6" over
// 100 nm to 10000 nm with extended infos 0, positions 1 to 6, the system's
// own make, and the device number and prefix left alone.
TEST_F(FilterWheelPageTest, AnUnknownProductLeftAtOnceWritesSixDefaultFilters) {
    auto wheel = NewWheel(77);
    // Prefix and device number are given values that the page does not write itself, so finding
    // "QVFW" and 4 at the end shows that they were left alone.
    qv_device::SetConfig(wheel.get(), qvDevConfigDevPrefix, com::Variant(u"QVFW"));
    qv_device::SetConfig(wheel.get(), qvDevConfigDeviceNum, com::Variant(int32_t{4}));
    CFWInfoPage page(wheel.get());
    page.OnInitDialog();
    EXPECT_EQ(page.SelectedText(CFWInfoPage::kWheelType), u"QV 6 position");
    ASSERT_EQ(page.GetCount(CFWInfoPage::kList), 6);
    EXPECT_EQ(page.GetEntryText(CFWInfoPage::kList, 0), u"1, 100, 10000");
    page.OnKillActive();
    for (int32_t p = 1; p <= 6; ++p) {
        com::BSTR text = nullptr;
        double low = 0, high = 0;
        ASSERT_EQ(wheel->GetFilterInfo(p, &text, &low, &high), S_OK) << p;
        // The expected description is the position's digit, made by adding p to the character 0.
        // This works for one digit only, which is enough for positions 1 to 6.
        EXPECT_EQ(qv_device::TakeText(text), std::u16string(1, char16_t(u'0' + p)));
        EXPECT_EQ(low, 100.0);
        EXPECT_EQ(high, 10000.0);
        com::Variant info;
        wheel->GetExtendedPositionInfo(p, info.put());
        // The type is checked before the value because an empty variant could also read as 0; the
        // extended info has to be stored as an integer.
        EXPECT_EQ(info.vt, VT_I4) << p;
        int32_t value = -1;
        info.toInt32(&value);
        EXPECT_EQ(value, 0) << p;
    }
    int32_t minimum = 0;
    wheel->GetIndexMinPosition(&minimum, com::Variant::missing());
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(MaxPosition(wheel.get()), 6);
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigManufacturer), 1);
    EXPECT_EQ(qv_device::GetConfigInt(wheel.get(), qvDevConfigDeviceNum), 4);
    EXPECT_EQ(qv_device::GetConfigText(wheel.get(), qvDevConfigDevPrefix), u"QVFW");
}

}  // namespace

namespace {

using namespace wizard_testing;
using namespace QVSYSTEMLIBLib;

// Regression: the page preselected the second amplifier, so a model with
// one amplifier had none chosen.
TEST_F(DevicePagesTest, TheDetectorPageSendsTheCataloguesChoiceAndAModelsOnlyAmplifier) {
    auto detector = com::makeObject<FakeDevice<IQVSCDReqd, 1, 2>>();
    CSCDInfoPage page(detector.get());
    page.OnInitDialog();
    // The later checks read the selected type and model, so the test stops here if the catalogue
    // supplied none.
    ASSERT_GT(page.GetCount(CSCDInfoPage::kType), 0);
    ASSERT_GT(page.GetCount(CSCDInfoPage::kModel), 0);
    // How many amplifiers there are depends on the model the catalogue selects first, so both
    // cases are covered: a single amplifier is selected at index 0, and with several the second
    // one is.
    if (page.GetCount(CSCDInfoPage::kAmplifier) == 1) {
        EXPECT_EQ(page.GetCurSel(CSCDInfoPage::kAmplifier), 0);
    } else {
        EXPECT_EQ(page.GetCurSel(CSCDInfoPage::kAmplifier), 1);
    }
    // The gains are listed by descending index.
    const auto& rows = page.Control(CSCDInfoPage::kGains).entries;
    // The comparison is strict, so it rules out two gains with the same index as well as a wrong
    // order.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].data, rows[i].data);
    page.OnKillActive();
    // The stored ids are compared with the page's own selection and not with fixed numbers, so the
    // test holds whatever entries the catalogue offers.
    EXPECT_EQ(detector->Record()->Property(qvDevConfigDetectorSCDType), page.SelectedData(CSCDInfoPage::kType));
    EXPECT_EQ(detector->Record()->Property(qvDevConfigDetectorSCDModel), page.SelectedData(CSCDInfoPage::kModel));
    EXPECT_EQ(detector->Record()->Property(qvDevConfigDetectorSCDAmplifier),
              page.SelectedData(CSCDInfoPage::kAmplifier));
}

// A double-click edits the row that was clicked (not the third whatever
// was clicked); OK keeps only numbers, Cancel keeps the row, and leaving the
// page sends what the rows then hold.
TEST_F(DevicePagesTest, ADoubleClickedGainRowIsEditedAndSentWhenThePageIsLeft) {
    auto detector = com::makeObject<FakeDetector>();
    CSCDInfoPage page(detector.get());
    page.OnInitDialog();
    // The staged catalogue's second photomultiplier: its current amplifier
    // has three gains.
    page.Choose(CSCDInfoPage::kModel, 1);
    // This reference follows the live table, so the edited texts can be read through it later. The
    // copy taken in `before` keeps the old texts to compare with.
    const auto& rows = page.Control(CSCDInfoPage::kGains).entries;
    ASSERT_EQ(page.Control(CSCDInfoPage::kGains).kind, QVControlKind::Table);
    EXPECT_EQ(page.Control(CSCDInfoPage::kGains).label, u"Gain\tName\tCurrent\tVoltage\tOffset");
    ASSERT_GE(rows.size(), 2u);
    // The last row is used for the edit and the first one for Cancel, so an edit that landed in a
    // fixed row would be seen in one of the two.
    const size_t last = rows.size() - 1;
    const std::vector<QVListEntry> before(rows.begin(), rows.end());
    // The gain's index comes from the row's data and not from its place in the table, because the
    // rows are listed by descending index.
    const std::u16string index = QVDecimal(rows[last].data);
    size_t messages = 0;
    QVHeadlessErrorPrompt().ClearLog();
    // The first step handles the edit of the last row and the second the Cancel on the first row,
    // in the order of the two double-clicks below.
    Script script({[&](CWizardModal& window) {
                       CWizardForm& gain = window.ActiveForm();
                       EXPECT_EQ(gain.GetText(CSCDGainDlg::kGain), index);
                       EXPECT_FALSE(gain.IsEnabled(CSCDGainDlg::kGain));
                       gain.Type(CSCDGainDlg::kCurrent, u"2.5");
                       gain.Type(CSCDGainDlg::kVoltage, u"700");
                       // The offset has to be a whole number, so "1.5" is refused just like "x"
                       // and an empty field. Each refusal gives one message and keeps the dialog
                       // open, hence the three messages counted below.
                       for (const char16_t* offset : {u"x", u"1.5", u""}) {
                           gain.Type(CSCDGainDlg::kOffset, offset);
                           window.Press(u"ok");
                           EXPECT_FALSE(window.Ended());
                       }
                       messages = QVHeadlessErrorPrompt().Asked().size();
                       gain.Type(CSCDGainDlg::kOffset, u"12");
                       window.Press(u"ok");
                       EXPECT_TRUE(window.Ended());
                   },
                   [&](CWizardModal& window) {
                       window.ActiveForm().Type(CSCDGainDlg::kCurrent, u"9");
                       window.Press(u"cancel");
                   }});
    // The call returns once the dialog has been closed by the script, so the row can be checked
    // directly afterwards.
    page.DoubleClick(CSCDInfoPage::kGains, static_cast<int32_t>(last));
    EXPECT_EQ(messages, 3u);
    const std::u16string& was = before[last].text;
    // The inner find gives the first tab and the outer one the tab after the name. The part before
    // it, the gain and its name, must stay as it was, and the three typed values replace what
    // followed.
    const size_t nameEnd = was.find(u'\t', was.find(u'\t') + 1);
    EXPECT_EQ(rows[last].text, was.substr(0, nameEnd) + u"\t2.5\t700\t12");
    for (size_t i = 0; i < last; ++i) EXPECT_EQ(rows[i].text, before[i].text) << i;
    page.DoubleClick(CSCDInfoPage::kGains, 0);
    EXPECT_EQ(rows[0].text, before[0].text);
    EXPECT_EQ(script.Left(), 0u);

    // The edits have changed the table so far; leaving the page is what sends them to the
    // detector, one call each for current, voltage and offset under the gain's index.
    page.OnKillActive();
    const auto& calls = detector->Record()->calls;
    const auto sent = [&](const std::u16string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(sent(u"Current " + index + u" 2.5"));
    EXPECT_TRUE(sent(u"Voltage " + index + u" 700"));
    EXPECT_TRUE(sent(u"Offset " + index + u" 12"));
}

}  // namespace
