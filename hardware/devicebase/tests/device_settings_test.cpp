// A device's identity and its settings in the registry store: where its key
// is found and created, what Save writes and Load reads back, the database
// values of its class folder, overload parameters, decimal separators, the
// test log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/devicebase/tests/support/raised.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_user_locale.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using kestrola::com::BStr;
namespace os = kestrola::os;

// The trailing backslash lets the helpers below append a relative path directly: `Detectors\ccd1`
// becomes a key right below `Components`. Paths handed to the helpers must therefore not begin
// with a backslash.
const std::u16string kRoot = u"SOFTWARE\\Tarvek Ulmen\\Components\\";

// Returns the stored type and the raw bytes, or an empty optional when the value is missing. The
// tests use it where they must prove absence, the registry type or the exact bytes, which
// `TextValue` can't show.
std::optional<os::RegValue> RawValue(std::u16string_view path, std::u16string_view name) {
    return os::registryStore().value(os::RegRoot::localMachine,
                                     os::splitRegPath(kRoot + std::u16string(path)), name);
}
// Asks for the key and not for its values, so a test can tell a removed key from one that is left
// behind empty.
bool KeyExists(std::u16string_view path) {
    return os::registryStore().keyExists(os::RegRoot::localMachine,
                                         os::splitRegPath(kRoot + std::u16string(path)));
}
// Also creates the keys along the path, so one call is enough to give a device its configuration.
// `ASSERT_EQ` leaves this helper and not the calling test, which goes on with the failure
// recorded.
void SetDword(std::u16string_view path, std::u16string_view name, uint32_t value) {
    ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, kRoot + std::u16string(path), name, value),
              ERROR_SUCCESS);
}
void SetText(std::u16string_view path, std::u16string_view name, std::u16string_view value) {
    ASSERT_EQ(os::regSetString(HKEY_LOCAL_MACHINE, kRoot + std::u16string(path), name, value),
              ERROR_SUCCESS);
}
std::u16string TextValue(std::u16string_view path, std::u16string_view name) {
    return os::regGetString(HKEY_LOCAL_MACHINE, kRoot + std::u16string(path), name)
        .value_or(u"<none>");
}

// Compares text and caption exactly and looks through the whole log of the prompt. An entry from
// an earlier step counts too, so a test that cares about one step only calls `ClearLog` before it.
bool Asked(std::u16string_view text, std::u16string_view caption) {
    for (const auto& request : QVHeadlessErrorPrompt().Asked())
        if (request.text == text && request.caption == caption) return true;
    return false;
}

// The order of the members matters: `window` is destroyed before `world`. The devices a test
// creates hold the address of `window`; as locals of the test body they are gone before either
// member.
class SettingsTest : public ::testing::Test {
protected:
    // The result of `SetUniqueId` is dropped on purpose. Most tests have no key for the id yet, so
    // the call may answer E_FAIL, but the id is kept all the same.
    std::unique_ptr<TestDetector> NewDetector(std::u16string_view id) {
        auto detector = std::make_unique<TestDetector>(&window);
        detector->SetUniqueId(id);
        return detector;
    }
    // Class and type pick the folder in which `CreateComponentRegistryKey`, and through it a save,
    // puts the device's key, so a device must have both before it is saved. As in `NewDetector`,
    // the result of `SetUniqueId` is dropped.
    std::unique_ptr<TestDevice> NewDevice(qvDeviceClass deviceClass, qvDeviceType type,
                                          std::u16string_view id) {
        auto device = std::make_unique<TestDevice>(&window);
        device->SetDeviceClass(deviceClass);
        device->SetDeviceType(type);
        device->SetUniqueId(id);
        return device;
    }

    DeviceWorld world;
    CQVEventWindow window;
};

TEST_F(SettingsTest, TheKeyIsFoundInTheClassFoldersFirstAndAnywhereBelowAccessories) {
    // The id `ccd1` exists in two folders, and the device looking for it is an accessory. It still
    // gets the key below `Detectors`, so the search order does not follow the device's own class.
    SetText(u"Detectors\\ccd1", u"szName", u"in detectors");
    SetText(u"Accessories\\ccd1", u"szName", u"in accessories");
    SetText(u"Accessories\\FilterWheels\\Deep\\FW-One", u"szName", u"nested");
    struct Case {
        const char16_t* id;
        const char16_t* expected;
    };
    // `FW-One` lies two levels below `FilterWheels`'s parent plus one more folder, which only a
    // search through the nested keys can reach. `fw-one` must find the same key, so ids are
    // compared without regard to case.
    for (const Case c :
         {Case{u"ccd1", u"in detectors"}, Case{u"FW-One", u"nested"}, Case{u"fw-one", u"nested"}}) {
        auto device = NewDevice(qvDevClassAccessory, qvDevTypeFW, c.id);
        CQVRegKey key;
        ASSERT_EQ(device->GetComponentRegistryKey(key.Put()), S_OK) << os::utf16ToUtf8(c.id);
        // `ReadRegistryText` returns bytes in code page 1252. Both sides are brought to UTF-8 so
        // that a failing comparison prints readable text.
        EXPECT_EQ(os::utf16ToUtf8(os::cp1252ToUtf16(ReadRegistryText(key.Get(), u"szName"))),
                  os::utf16ToUtf8(c.expected));
    }
    auto missing = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"nowhere");
    // The two questions answer a missing key differently: `VerifyConfiguration` returns false,
    // while `GetComponentRegistryKey` throws. Code that merely wants to know whether a device is
    // configured should use the first.
    EXPECT_FALSE(missing->VerifyConfiguration());
    CQVRegKey key;
    const _com_error error = Raised([&] { missing->GetComponentRegistryKey(key.Put()); });
    EXPECT_EQ(error.Error(), E_FAIL);
    EXPECT_TRUE(Mentions(error, u"***Didn't find component [nowhere] anywhere....***"));
    EXPECT_TRUE(Mentions(error, u"CQVDevice:GetComponentRegistryKey"));
}

TEST_F(SettingsTest, KeysAreCreatedInTheFolderOfTheirClassAndAccessoryType) {
    struct Case {
        qvDeviceClass deviceClass;
        qvDeviceType type;
        HRESULT result;
        const char16_t* key;  // null: none created
    };
    // Filter wheels and lasers have a folder of their own below `Accessories`; an XYZ stage has
    // none and lands in `Accessories` itself. Lifetime and Other answer S_OK although no key is
    // made, so a caller has to test the key as well as the result. An undefined class is the one
    // that answers E_FAIL.
    const Case cases[] = {
        {qvDevClassDetector, qvDevTypeMCD, S_OK, u"Detectors\\id"},
        {qvDevClassMono, qvDevTypeMono, S_OK, u"Monos\\id"},
        {qvDevClassAccessory, qvDevTypeFW, S_OK, u"Accessories\\FilterWheels\\id"},
        {qvDevClassAccessory, qvDevTypeLaser, S_OK, u"Accessories\\Lasers\\id"},
        {qvDevClassAccessory, qvDevTypeXYZ, S_OK, u"Accessories\\id"},
        {qvDevClassLightSource, qvDevTypeLightSource, S_OK, u"LightSources\\id"},
        {qvDevClassDSP, qvDevTypeDSP, S_OK, u"DSPs\\id"},
        {qvDevClassSynthesizer, qvDevTypeSynthesizer, S_OK, u"Synthesizers\\id"},
        {qvDevClassTCSPCdata, qvDevTypeTCSPCdata, S_OK, u"TCSPCdata\\id"},
        {qvDevClassLifetime, qvDevTypeLifetime, S_OK, nullptr},
        {qvDevClassOther, qvDevTypeUndefined, S_OK, nullptr},
        {qvDevClassUndefined, qvDevTypeUndefined, E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        // Each row gets an empty store. Otherwise a key left by an earlier row could satisfy
        // `KeyExists`, and the check below that not even the root exists would fail after the
        // first created key.
        DeviceWorld fresh;
        auto device = NewDevice(c.deviceClass, c.type, u"id");
        CQVRegKey key;
        EXPECT_EQ(device->CreateComponentRegistryKey(key.Put()), c.result) << c.deviceClass;
        if (c.key) {
            EXPECT_TRUE(KeyExists(c.key)) << os::utf16ToUtf8(c.key);
            EXPECT_TRUE(device->VerifyConfiguration());
        } else {
            EXPECT_FALSE(key);
            // Looks at the root and not just at the returned key: a refused or skipped creation
            // must not leave half of the path behind.
            EXPECT_FALSE(os::registryStore()
                             .subkeyNames(os::RegRoot::localMachine, os::splitRegPath(kRoot))
                             .has_value());
        }
    }
}

TEST_F(SettingsTest, SetUniqueIdWithoutAKeyFailsButKeepsTheNewId) {
    auto device = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"ccd9");
    // `NewDevice` has already set this id but dropped the result, so the call is repeated here to
    // see it. E_FAIL means that no key was found, not that the id was rejected.
    EXPECT_EQ(device->SetUniqueId(u"ccd9"), E_FAIL);
    std::u16string id;
    device->GetUniqueId(&id);
    EXPECT_EQ(id, u"ccd9");
    // A new id is no configuration error: nobody is asked about it.
    EXPECT_FALSE(Asked(u"[ccd9] Device Not found in configuration", u"Configuration Error"));
    // One value of any name is enough, because it creates the key. The same call with the same id
    // then answers S_OK.
    SetDword(u"Detectors\\ccd9", u"dwPort", 1);
    EXPECT_EQ(device->SetUniqueId(u"ccd9"), S_OK);
}

// Every setting Save writes comes back in a fresh object of the same id.
TEST_F(SettingsTest, SaveThenLoadOfAFreshObjectReproducesEveryValue) {
    const auto supportFolder = world.Scratch() / "tables";
    // The folder has to exist: `Load` tells the user about a support path that isn't there, and
    // the check near the end of the loop expects no such message.
    std::filesystem::create_directories(supportFolder);
    const std::u16string supportPath = os::utf8ToUtf16(supportFolder.string());
    // Longer than the common 256-character buffer, so a reader or writer that cuts a name at a
    // fixed size fails the comparison after the load.
    const std::u16string longName(300, u'N');
    for (const qvCommType type : {qvSerial, qvUSB, qvGPIB}) {
        DeviceWorld fresh;
        auto saved = NewDetector(u"ccd-round");
        // After the device name come baud rate, data bits, parity and stop bits, so 57600, 7, 2
        // and 1 must come back in those fields below. The values differ from the defaults 19200,
        // 8, 0 and 0, which a load that found nothing would give. Flow control has no argument
        // here and is set by the next call.
        saved->OpenCommunicationsEx(type, 3, Variant(u"/dev/ttyUSB1"), Variant(int32_t{57600}),
                                    Variant(int32_t{7}), Variant(int32_t{2}), Variant(int32_t{1}));
        saved->UpdateCommSetting(qvCPTFlowCtrl, Variant(int32_t{1}));
        saved->SetName(longName);
        saved->SetDeviceNumber(4);
        saved->SetSupportFilesPath(os::utf16ToCp1252(supportPath));
        saved->SetIdentity(u"SN-77", u"qv", u"QVDetector.CCD.1");
        saved->SetNumbers(0, 2, 5, 9);
        saved->SetLogging(3, 1, 1);
        saved->SetDBId(12);
        saved->SetDBFiles(u"ccd.db", u"C:\\Data");
        saved->SetDeviceConfigProperty(qvDevConfigChannelType, Variant(int32_t{3}), Missing(),
                                       Missing(), Missing());
        saved->SetDeviceConfigProperty(qvDevConfigDetectorIsLateral, Variant(true), Missing(),
                                       Missing(), Missing());
        ASSERT_EQ(saved->Save(), S_OK);

        // Shares nothing with `saved` but the id, so whatever matches below has gone through the
        // store. Both objects are alive at once, but `loaded` is created after the save has
        // finished.
        auto loaded = NewDetector(u"ccd-round");
        ASSERT_EQ(loaded->Load(), S_OK);
        const qvCommParams& a = saved->CommParams();
        const qvCommParams& b = loaded->CommParams();
        EXPECT_EQ(b.commType, a.commType);
        EXPECT_EQ(b.portNum, a.portNum);
        EXPECT_EQ(TextOf(b.deviceName), u"/dev/ttyUSB1");
        // The line settings are stored for a serial connection alone. With the other types a load
        // gives their defaults, so comparing them would fail.
        if (type == qvSerial) {
            EXPECT_EQ(b.bRate, 57600);
            EXPECT_EQ(b.databits, 7);
            EXPECT_EQ(b.parityBits, 2);
            EXPECT_EQ(b.stopBits, 1);
            EXPECT_EQ(b.flowCtrl, 1);
        }
        if (type == qvUSB) {
            EXPECT_EQ(loaded->SerialNum(), u"SN-77");
            EXPECT_EQ(loaded->DevPrefix(), u"qv");
        }
        std::u16string name;
        loaded->GetName(&name);
        EXPECT_EQ(name, longName);
        int32_t number = 0;
        loaded->GetDeviceNumber(&number);
        EXPECT_EQ(number, 4);
        EXPECT_EQ(loaded->SupportFilesPath(), supportPath);
        EXPECT_EQ(loaded->ProgId(), u"QVDetector.CCD.1");
        EXPECT_EQ(loaded->MotorNumber(), 2);
        EXPECT_EQ(loaded->ManufacturerId(), 5);
        EXPECT_EQ(loaded->ControllerType(), 9);
        EXPECT_EQ(loaded->LoggingLevel(), 3);
        EXPECT_EQ(loaded->LoggingEnabled(), 1);
        EXPECT_EQ(loaded->SpyEnabled(), 1);
        EXPECT_EQ(loaded->DBId(), 12);
        // A new detector starts with channel type 1, so 3 can come only from the stored value.
        EXPECT_EQ(loaded->ChannelType(), 3);
        EXPECT_EQ(loaded->Lateral(), 1);
        // The database names live in the class folder.
        EXPECT_EQ(TextValue(u"Detectors", u"szDBFileName"), u"ccd.db");
        EXPECT_EQ(loaded->DBFileName(), u"ccd.db");
        EXPECT_EQ(loaded->DBFilePath(), u"C:\\Data");
        EXPECT_FALSE(
            Asked(u"Path [" + supportPath + u"] doesn't exist. Please Check Configuration.",
                  u"Configuration Error"));
        // The derived engine's hooks ran in their order.
        EXPECT_EQ(saved->hooks.saveUnits, 1);
        EXPECT_EQ(loaded->hooks.dbInfo, 1);
        EXPECT_EQ(loaded->hooks.loadProperties, 1);
        EXPECT_EQ(loaded->hooks.loadUnits, 1);
    }
}

TEST_F(SettingsTest, SaveWritesTheSettingsOfItsCommunicationTypeOnly) {
    // Both groups are checked in both passes: the serial names must be there for `qvSerial` and
    // absent for `qvUSB`, the USB names the other way round. A setting added to one type belongs
    // in its list here.
    const std::u16string serial[] = {u"dwBaudRate", u"dwParityBits", u"dwStopBits", u"dwDataBits",
                                     u"dwFlowCtrl"};
    const std::u16string usb[] = {u"szSerialNum", u"szDevPrefix"};
    for (const qvCommType type : {qvSerial, qvUSB}) {
        DeviceWorld fresh;
        auto device = NewDevice(qvDevClassMono, qvDevTypeMono, u"mono1");
        device->OpenCommunicationsEx(type, 1, Missing(), Missing(), Missing(), Missing(),
                                     Missing());
        ASSERT_EQ(device->Save(), S_OK);
        for (const auto& name : serial)
            EXPECT_EQ(RawValue(u"Monos\\mono1", name).has_value(), type == qvSerial)
                << os::utf16ToUtf8(name);
        for (const auto& name : usb)
            EXPECT_EQ(RawValue(u"Monos\\mono1", name).has_value(), type == qvUSB)
                << os::utf16ToUtf8(name);
        // The device name was cleared by OpenCommunicationsEx: not written.
        EXPECT_FALSE(RawValue(u"Monos\\mono1", u"szDeviceName").has_value());
        // "<Undefined>" is never written, so a fresh Load gives it again.
        EXPECT_FALSE(RawValue(u"Monos\\mono1", u"szConfigFilesPath").has_value());
        auto loaded = NewDevice(qvDevClassMono, qvDevTypeMono, u"mono1");
        ASSERT_EQ(loaded->Load(), S_OK);
        EXPECT_EQ(loaded->SupportFilesPath(), u"<Undefined>");
        const auto text = RawValue(u"Monos\\mono1", u"szName");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->type, REG_SZ);
        // The text is stored without a terminating zero: `Unknown` has 7 characters and takes 14
        // bytes. Code that reads the raw data must take the length from its size and not look for
        // a zero.
        EXPECT_EQ(text->data.size(), 2 * std::u16string_view(u"Unknown").size());
    }
}

TEST_F(SettingsTest, MissingValuesTakeTheirDefaultsAndKeptValuesStay) {
    SetText(u"Detectors\\sparse", u"szUniqueId", u"sparse");
    SetText(u"Detectors\\sparse", u"szName", u"Sparse");
    // Both numbers are larger than 16 bits hold: 65538 is 65536 + 2 and 65541 is 65536 + 5. The
    // load keeps the low 16 bits, so the mono number checked at the end is 5.
    SetDword(u"Detectors\\wide", u"dwCommType", 65538);
    SetDword(u"Detectors\\wide", u"dwMonoNum", 65541);
    auto device = NewDetector(u"sparse");
    // The object is filled with values other than the defaults before it loads a key that lacks
    // them. Only so can the checks tell a setting that is reset, such as the baud rate going from
    // 1 to 19200, from one that is kept, such as port 7.
    device->OpenCommunicationsEx(qvIP, 7, Missing(), Variant(int32_t{1}), Variant(int32_t{1}),
                                 Variant(int32_t{1}), Variant(int32_t{1}));
    device->SetDeviceConfigProperty(qvDevConfigDetectorIsLateral, Variant(true), Missing(),
                                    Missing(), Missing());
    device->SetDeviceNumber(6);
    device->SetLogging(2, 0, 1);
    // The first number, the mono number, keeps its 3 through the load. The three nines are motor,
    // manufacturer and controller type, and each is replaced by its default.
    device->SetNumbers(3, 9, 9, 9);
    ASSERT_EQ(device->Load(), S_OK);
    const qvCommParams& p = device->CommParams();
    EXPECT_EQ(device->MonoNumber(), 3) << "kept";
    EXPECT_EQ(p.commType, qvIP);
    EXPECT_EQ(p.portNum, 7);
    EXPECT_EQ(p.bRate, 19200);
    EXPECT_EQ(p.databits, 8);
    EXPECT_EQ(p.parityBits, 0);
    EXPECT_EQ(p.stopBits, 0);
    EXPECT_EQ(p.flowCtrl, 0);
    // Of the logging values set above, level 2 falls back to 0 and the enabled value changes from
    // 0 to -1. A missing value therefore switches logging on even where the object had it off.
    EXPECT_EQ(device->LoggingLevel(), 0);
    EXPECT_EQ(device->LoggingEnabled(), -1);
    EXPECT_TRUE(device->TraceEnabled());
    EXPECT_EQ(device->SupportFilesPath(), u"<Undefined>");
    EXPECT_EQ(device->ManufacturerId(), qvKMTarvekUlmen);
    EXPECT_EQ(device->ControllerType(), 0);
    EXPECT_EQ(device->MotorNumber(), 0);
    EXPECT_EQ(device->SerialNum(), u"");
    EXPECT_EQ(device->DevPrefix(), u"");
    int32_t number = 0;
    device->GetDeviceNumber(&number);
    EXPECT_EQ(number, 6);
    // Without "dwChanType" the channel type is 0, not its default 1; without
    // "dwDetectorIsLateral" the lateral flag keeps its value.
    EXPECT_EQ(device->ChannelType(), 0);
    EXPECT_EQ(device->Lateral(), 1);

    auto wide = NewDetector(u"wide");
    ASSERT_EQ(wide->Load(), S_OK);
    EXPECT_EQ(wide->CommParams().commType, qvSerial);
    EXPECT_EQ(wide->MonoNumber(), 5);
}

// A value stored as another kind than the setting is read as missing: a
// text where a number belongs does not become a number made of its
// characters, a number where a text belongs does not become a name.
TEST_F(SettingsTest, AValueOfAnotherKindCountsAsMissing) {
    SetText(u"Detectors\\kinds", u"szUniqueId", u"kinds");
    SetText(u"Detectors\\kinds", u"dwBaudRate", u"9600");
    SetText(u"Detectors\\kinds", u"dwPort", u"3");
    SetText(u"Detectors\\kinds", u"dwDataBits", u"7");
    // The bytes of this number are codes of printable letters, so a reader that ignored the stored
    // type and copied the data would return something that looks like a name.
    SetDword(u"Detectors\\kinds", u"szName", 0x41424344);
    SetDword(u"Detectors\\kinds", u"szSerialNum", 0x41);
    auto device = NewDetector(u"kinds");
    // Gives each setting a starting value that differs from its default. A baud rate of 19200
    // after the load then shows that the text `9600` was ignored and the default taken, neither
    // the stored 9600 nor the old 1.
    device->OpenCommunicationsEx(qvIP, 7, Missing(), Variant(int32_t{1}), Variant(int32_t{1}),
                                 Variant(int32_t{1}), Variant(int32_t{1}));
    // The name before the load is remembered instead of spelled out, because the rule under test
    // is that a name of the wrong kind leaves the present one alone, whatever it is.
    std::u16string before, name;
    device->GetName(&before);
    ASSERT_EQ(device->Load(), S_OK);
    const qvCommParams& p = device->CommParams();
    EXPECT_EQ(p.bRate, 19200);
    EXPECT_EQ(p.databits, 8);
    EXPECT_EQ(p.portNum, 7) << "kept, as for a missing value";
    device->GetName(&name);
    EXPECT_EQ(name, before);
    EXPECT_EQ(device->SerialNum(), u"");
}

// Settings the store cannot keep are no saved settings: Save says so, and
// what was stored before stays.
TEST_F(SettingsTest, ASaveTheStoreCannotKeepIsRefusedAndTheOldSettingsStay) {
    SetText(u"Detectors\\kept", u"szUniqueId", u"kept");
    SetText(u"Detectors\\kept", u"szName", u"Before");
    auto device = NewDetector(u"kept");
    ASSERT_EQ(device->Load(), S_OK);
    device->SetName(u"After");
    // The count is far above the number of commits one save makes, so every commit of this save
    // fails, including any repeated attempt.
    os::injectAtomicCommitFailuresForTests(1000);
    const _com_error failed = Raised([&] { device->Save(); });
    // Must come before the next write to the store, or the leftover failures would hit the second
    // save and the tests after it. `Raised` catches the exception, so this line is reached
    // although `Save` throws.
    os::injectAtomicCommitFailuresForTests(0);
    EXPECT_TRUE(FAILED(failed.Error()));
    EXPECT_TRUE(Mentions(failed, u"Failed to save the settings of component [kept]"));
    EXPECT_TRUE(Mentions(failed, u"CQVDevice::SaveStaticConfiguration"));
    EXPECT_EQ(TextValue(u"Detectors\\kept", u"szName"), u"Before");
    // Once the store takes writes again the same Save goes through.
    EXPECT_EQ(device->Save(), S_OK);
    // The name was not set again: the refused save left `After` in the object, so simply saving
    // once more is enough.
    EXPECT_EQ(TextValue(u"Detectors\\kept", u"szName"), u"After");
}

// The database values are settings too: a monochromator whose database id
// or file name the store stops taking after its own settings is told so,
// and what was stored before stays.
TEST_F(SettingsTest, ADatabaseInfoTheStoreDoesNotKeepIsRefused) {
    SetText(u"Monos\\mono2", u"szUniqueId", u"mono2");
    SetDword(u"Monos\\mono2", u"dwDBId", 3);
    SetText(u"Monos", u"szDBFileName", u"old.db");
    auto device = NewDevice(qvDevClassMono, qvDevTypeMono, u"mono2");
    ASSERT_EQ(device->Load(), S_OK);
    device->SetDBId(9);
    device->SetDBFiles(u"new.db", u"");
    // The hook runs inside `Save`, after the device's own settings have been committed and before
    // the database values are. Failures that start here therefore hit `SaveDBInfo` alone, and the
    // error names that method instead of `SaveStaticConfiguration`.
    device->hooks.onSaveUnits = [] { os::injectAtomicCommitFailuresForTests(1000); };
    const _com_error failed = Raised([&] { device->Save(); });
    os::injectAtomicCommitFailuresForTests(0);
    EXPECT_TRUE(FAILED(failed.Error()));
    EXPECT_TRUE(Mentions(failed, u"Failed to save the settings of component [mono2]"));
    EXPECT_TRUE(Mentions(failed, u"CQVDevice::SaveDBInfo"));
    // The id lies in the device's key and the file name in the class folder. Both are read back,
    // because a refusal must leave neither of them changed.
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, kRoot + u"Monos\\mono2", u"dwDBId"), 3u);
    EXPECT_EQ(TextValue(u"Monos", u"szDBFileName"), u"old.db");

    // Without this the hook would switch the failures on again in the middle of the next save.
    device->hooks.onSaveUnits = nullptr;
    EXPECT_EQ(device->Save(), S_OK);
    EXPECT_EQ(os::regGetDword(HKEY_LOCAL_MACHINE, kRoot + u"Monos\\mono2", u"dwDBId"), 9u);
    EXPECT_EQ(TextValue(u"Monos", u"szDBFileName"), u"new.db");
}

// The detector's own values are settings too: when the store stops taking
// writes after the device base's settings, the detector's save says so.
TEST_F(SettingsTest, ADetectorSaveWhoseOwnValuesAreNotKeptIsRefused) {
    SetText(u"Detectors\\lateral", u"szUniqueId", u"lateral");
    SetDword(u"Detectors\\lateral", u"dwChanType", 3);
    // Reads the store anew at each call instead of asking the detector, whose own value is already
    // 7 when the save is refused. A missing value gives 0, which differs from both the old 3 and
    // the new 7.
    const auto storedChannelType = [] {
        return os::regGetDword(HKEY_LOCAL_MACHINE, kRoot + u"Detectors\\lateral", u"dwChanType")
            .value_or(0);
    };
    auto detector = NewDetector(u"lateral");
    ASSERT_EQ(detector->Load(), S_OK);
    ASSERT_EQ(detector->SetDeviceConfigProperty(qvDevConfigChannelType, Variant(int32_t{7}),
                                                Missing(), Missing(), Missing()),
              S_OK);
    // Same moment as in the database test: the base class has stored its settings, the detector's
    // channel type and lateral flag are still to come. The error must then name
    // `CQVDetector::Save`.
    detector->hooks.onSaveUnits = [] { os::injectAtomicCommitFailuresForTests(1000); };
    const _com_error failed = Raised([&] { detector->Save(); });
    os::injectAtomicCommitFailuresForTests(0);
    EXPECT_TRUE(FAILED(failed.Error()));
    EXPECT_TRUE(Mentions(failed, u"Failed to save the settings of component [lateral]"));
    EXPECT_TRUE(Mentions(failed, u"CQVDetector::Save"));
    EXPECT_EQ(storedChannelType(), 3u);
    detector->hooks.onSaveUnits = nullptr;
    EXPECT_EQ(detector->Save(), S_OK);
    EXPECT_EQ(storedChannelType(), 7u);
}

TEST_F(SettingsTest, AnUnsetIdOrAMissingKeyIsRefusedWithItsMessage) {
    // `Unknown` is the text an id has before it is set, so giving it explicitly counts as no id. A
    // device can't be stored under that name.
    auto unset = NewDetector(u"Unknown");
    const _com_error load = Raised([&] { unset->Load(); });
    EXPECT_TRUE(Mentions(load, u"Attempt to CQVDevice::Load without m_uniqueId set"));
    const _com_error save = Raised([&] { unset->Save(); });
    EXPECT_TRUE(Mentions(save, u"Attempt to CQVDevice::Save without m_uniqueId set"));
    // The save was refused before any key was made; otherwise the class folder would exist now.
    EXPECT_FALSE(KeyExists(u"Detectors"));

    auto missing = NewDetector(u"ghost");
    const _com_error error = Raised([&] { missing->Load(); });
    EXPECT_EQ(error.Error(), E_FAIL);
    EXPECT_TRUE(Mentions(error, u"Failed to get registry key for component [ghost]"));
    EXPECT_TRUE(Mentions(error, u"CQVDetector::Load"));
    // A load that fails at the key leaves the channel type at its initial 1. A load that finds the
    // key but no channel type sets it to 0, so the two cases can be told apart.
    EXPECT_EQ(missing->ChannelType(), 1);

    auto undefined = NewDevice(qvDevClassUndefined, qvDevTypeUndefined, u"floating");
    // An undefined class has no folder, so `CreateComponentRegistryKey` answers E_FAIL and the
    // save has nowhere to write. It must throw and not return as if the settings were kept.
    EXPECT_THROW(undefined->Save(), _com_error);
}

TEST_F(SettingsTest, ASupportFilesPathThatDoesNotExistIsSaidAndKept) {
    SetText(u"Detectors\\ccd2", u"szConfigFilesPath", u"/no/such/folder");
    SetText(u"Detectors\\ccd3", u"szConfigFilesPath", u"");
    auto device = NewDetector(u"ccd2");
    ASSERT_EQ(device->Load(), S_OK);
    EXPECT_EQ(device->SupportFilesPath(), u"/no/such/folder");
    EXPECT_TRUE(Asked(u"Path [/no/such/folder] doesn't exist. Please Check Configuration.",
                      u"Configuration Error"));
    // Removes the message about `ccd2`, so that the empty log below speaks for the empty path of
    // `ccd3` alone. An empty path means that no folder is configured and isn't reported.
    QVHeadlessErrorPrompt().ClearLog();
    auto empty = NewDetector(u"ccd3");
    ASSERT_EQ(empty->Load(), S_OK);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
}

TEST_F(SettingsTest, DatabaseValuesLiveInTheirClassFolder) {
    SetText(u"Light Sources", u"szDBFileName", u"lamps.db");
    SetText(u"TCSPCdatas", u"szDBFileName", u"tcspc.db");
    SetText(u"Accessories\\FilterWheels", u"szDBFileName", u"wheels.db");
    SetText(u"Accessories\\FilterWheels", u"szDBFilePath", u"D:\\db");
    SetDword(u"LightSources\\lamp", u"dwDBId", 0x10007);
    SetDword(u"TCSPCdata\\tc", u"dwDBId", 3);
    // The database id belongs to one device and lies in its own key, while the file name and path
    // lie in the folder that all devices of the class share. Loading therefore reads two places,
    // and changing the names for one device changes them for its neighbours.
    SetDword(u"Accessories\\FilterWheels\\fw", u"dwDBId", 2);

    auto lamp = NewDevice(qvDevClassLightSource, qvDevTypeLightSource, u"lamp");
    ASSERT_EQ(lamp->LoadDBInfo(), S_OK);
    EXPECT_EQ(lamp->DBFileName(), u"lamps.db");
    EXPECT_EQ(lamp->DBId(), 7);  // the low 16 bits
    auto tc = NewDevice(qvDevClassTCSPCdata, qvDevTypeTCSPCdata, u"tc");
    ASSERT_EQ(tc->LoadDBInfo(), S_OK);
    EXPECT_EQ(tc->DBFileName(), u"");  // this class reads no names
    EXPECT_EQ(tc->DBId(), 3);

    auto wheel = NewDevice(qvDevClassAccessory, qvDevTypeFW, u"fw");
    ASSERT_EQ(wheel->LoadDBInfo(), S_OK);
    EXPECT_EQ(wheel->DBFileName(), u"wheels.db");
    EXPECT_EQ(wheel->DBFilePath(), u"D:\\db");
    wheel->SetDBFiles(u"new.db", u"");
    ASSERT_EQ(wheel->SaveDBInfo(), S_OK);
    EXPECT_EQ(TextValue(u"Accessories", u"szDBFileName"), u"new.db");
    EXPECT_EQ(TextValue(u"Accessories\\FilterWheels", u"szDBFileName"), u"wheels.db");
    EXPECT_FALSE(RawValue(u"Accessories", u"szDBFilePath").has_value());

    // A class folder that is missing clears the names.
    auto mono = NewDevice(qvDevClassMono, qvDevTypeMono, u"m");
    // The key lies below `Detectors` although the device is a monochromator. The search by id
    // finds it there and reads 9, but the folder `Monos` doesn't exist, so the names are cleared
    // and the result is E_FAIL. After that result the id is still the one just read.
    SetDword(u"Detectors\\m", u"dwDBId", 9);
    mono->SetDBFiles(u"old.db", u"old");
    EXPECT_EQ(mono->LoadDBInfo(), E_FAIL);
    EXPECT_EQ(mono->DBFileName(), u"");
    EXPECT_EQ(mono->DBId(), 9);
}

// Without its device key the load is reported and left; the save makes the
// key, and empty names write nothing into the class folder; an accessory
// whose type folder is missing loses its names.
TEST_F(SettingsTest, DatabaseInfoWithoutItsKeysOrFolders) {
    auto lost = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"nokey");
    const _com_error failed = Raised([&] { lost->LoadDBInfo(); });
    EXPECT_TRUE(Mentions(failed, u"Failed to get registry key for component [nokey]"));
    EXPECT_TRUE(Mentions(failed, u"CQVDevice::LoadDBInfo"));

    SetText(u"Detectors", u"szDBFileName", u"kept.db");
    // Neither names nor a database id are set, so the save writes what a new device holds: id 1,
    // seen below as four bytes with the lowest first.
    auto fresh = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"fresh");
    ASSERT_EQ(fresh->SaveDBInfo(), S_OK);
    const auto id = RawValue(u"Detectors\\fresh", u"dwDBId");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(TextValue(u"Detectors", u"szDBFileName"), u"kept.db");
    EXPECT_FALSE(RawValue(u"Detectors", u"szDBFilePath").has_value());

    // The key sits directly in `Accessories`, with no folder for polarizers. The id 4 is still
    // loaded, and the names set beforehand must be emptied, not left over from the earlier
    // database.
    SetDword(u"Accessories\\pol", u"dwDBId", 4);
    auto polarizer = NewDevice(qvDevClassAccessory, qvDevTypePolarizer, u"pol");
    polarizer->SetDBFiles(u"old.db", u"old");
    EXPECT_EQ(polarizer->LoadDBInfo(), E_FAIL);
    EXPECT_EQ(polarizer->DBId(), 4);
    EXPECT_EQ(polarizer->DBFileName(), u"");
    EXPECT_EQ(polarizer->DBFilePath(), u"");
}

TEST_F(SettingsTest, OverloadParametersAreKeptByNameAndRewrittenWithDecimalPoints) {
    auto device = NewDevice(qvDevClassMono, qvDevTypeMono, u"mono");
    // The same name is added twice with different values. The second replaces the first, so the
    // walk gives two entries, and it gives them sorted by name: `dwSteps` comes first although it
    // was added later.
    device->AddOverloadParameter({u"szOutputEbertAngle", REG_SZ, Variant(u"1"), false});
    device->AddOverloadParameter({u"dwSteps", REG_DWORD, Variant(u"250"), false});
    device->AddOverloadParameter({u"szOutputEbertAngle", REG_SZ, Variant(u"2"), false});
    std::vector<std::u16string> names;
    std::u16string name;
    int32_t type = 0;
    Variant value;
    // The walk protocol: both calls return nonzero while they deliver an entry and 0 at the end.
    // `GetNextOverloadParameter` continues from the position that `GetFirstOverloadParameter` set,
    // and asking once more after the end gives 0 again.
    for (int32_t more = device->GetFirstOverloadParameter(&name, &type, &value); more;
         more = device->GetNextOverloadParameter(&name, &type, &value))
        names.push_back(name + u"=" + TextOf(value));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"dwSteps=250", u"szOutputEbertAngle=2"}));
    EXPECT_EQ(device->GetNextOverloadParameter(&name, &type, &value), 0);

    QVSetUserDecimalSeparatorForTests(",");
    // The device was created before the separator changed and holds its own copy, so it has to
    // read the setting again.
    device->InitDecimalSeparator();
    EXPECT_TRUE(device->IsMonoProperty(u"szLinearDispersion"));
    EXPECT_FALSE(device->IsMonoProperty(u"dwBaseUnits"));
    // This way in marks the values of mono properties as decimal texts, so `1,25` is written as
    // `1.25`. The entry `szPlain`, added directly with the mark off, keeps its comma; an ordinary
    // text may contain one that is no separator.
    device->SetDeviceConfigProperty(qvDevConfigOverload, Variant(u"szLinearDispersion"),
                                    Variant(int32_t{REG_SZ}), Variant(u"1,25"), Missing());
    device->AddOverloadParameter({u"szPlain", REG_SZ, Variant(u"1,25"), false});

    CQVRegKey key;
    ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, (kRoot + u"Monos\\mono").c_str(), key.Put()),
              ERROR_SUCCESS);
    // Left from an earlier configuration. Writing rebuilds the subkey from the list instead of
    // merging into it, so this value must be gone afterwards.
    SetText(u"Monos\\mono\\DefaultOverloads", u"stale", u"x");
    ASSERT_EQ(device->WriteOverloadParameters(key.Get()), S_OK);
    EXPECT_EQ(TextValue(u"Monos\\mono\\DefaultOverloads", u"szLinearDispersion"), u"1.25");
    EXPECT_EQ(TextValue(u"Monos\\mono\\DefaultOverloads", u"szPlain"), u"1,25");
    EXPECT_EQ(ReadRegistryDword(key.Get(), u"nothing"), 0u);
    const auto steps = RawValue(u"Monos\\mono\\DefaultOverloads", u"dwSteps");
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->type, REG_DWORD);
    // The text `250` was converted to a number: four bytes, lowest first, and not the characters
    // of the text.
    EXPECT_EQ(steps->data, (std::vector<uint8_t>{250, 0, 0, 0}));
    EXPECT_FALSE(RawValue(u"Monos\\mono\\DefaultOverloads", u"stale").has_value());

    device->ClearOverloadParameters();
    EXPECT_EQ(device->GetFirstOverloadParameter(&name, &type, &value), 0);
    // Writing an empty list removes the whole subkey, so no earlier overload survives a clear
    // followed by a save.
    ASSERT_EQ(device->WriteOverloadParameters(key.Get()), S_OK);
    EXPECT_FALSE(KeyExists(u"Monos\\mono\\DefaultOverloads"));
}

// With the point as the user's separator a flagged text is written as it
// stands; an entry of another registry type keeps its type and carries no
// data; a number given for a double word is written as one.
TEST_F(SettingsTest, OverloadEntriesUnderAPointSeparatorAndOfOtherTypes) {
    // Set before the device is created, which then picks it up by itself; no call of
    // `InitDecimalSeparator` is needed.
    QVSetUserDecimalSeparatorForTests(".");
    auto device = NewDevice(qvDevClassMono, qvDevTypeMono, u"mono2");
    device->AddOverloadParameter({u"szLinearDispersion", REG_SZ, Variant(u"1,25"), true});
    // The value is a number and not a text, yet the entry asks for REG_SZ, so it is converted on
    // writing and 2.5 becomes the text `2.5`.
    device->AddOverloadParameter({u"szInputEbertAngle", REG_SZ, Variant(2.5), true});
    device->AddOverloadParameter({u"binBlock", REG_BINARY, Variant(u"ab"), false});
    device->AddOverloadParameter({u"dwGain", REG_DWORD, Variant(7.0), false});
    CQVRegKey key;
    ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, (kRoot + u"Monos\\mono2").c_str(), key.Put()),
              ERROR_SUCCESS);
    ASSERT_EQ(device->WriteOverloadParameters(key.Get()), S_OK);
    EXPECT_EQ(TextValue(u"Monos\\mono2\\DefaultOverloads", u"szLinearDispersion"), u"1,25");
    EXPECT_EQ(TextValue(u"Monos\\mono2\\DefaultOverloads", u"szInputEbertAngle"), u"2.5");
    const auto block = RawValue(u"Monos\\mono2\\DefaultOverloads", u"binBlock");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->type, REG_BINARY);
    EXPECT_TRUE(block->data.empty());
    const auto gain = RawValue(u"Monos\\mono2\\DefaultOverloads", u"dwGain");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->type, REG_DWORD);
    EXPECT_EQ(gain->data, (std::vector<uint8_t>{7, 0, 0, 0}));
}

TEST_F(SettingsTest, DecimalSeparatorsFollowTheUsersLocaleOnlyForAComma) {
    struct Case {
        const char* locale;
        const char* expected;
    };
    // Anything but a comma counts as a point, including the single byte `\xB7` and an empty
    // separator. A new locale separator must not reach the stored numbers through this function.
    for (const Case c : {Case{",", ","}, Case{".", "."}, Case{"\xB7", "."}, Case{"", "."}}) {
        QVSetUserDecimalSeparatorForTests(c.locale);
        auto device = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"d");
        EXPECT_EQ(device->GetDecimalSeparator(), c.expected);
        char text[] = "1.5.2";
        // The length limits the change to the first three characters, `1.5`. With a comma locale
        // the result is `1,5.2`: the second point lies outside and stays.
        device->ToLocalDecimal(text, 3);
        Variant value(1.5);
        // With a comma locale the number turns into the text `1.5`, so the variant changes from
        // VT_R8 to VT_BSTR. With a point it is left alone. Callers must look at the type again
        // after this call.
        device->FromLocalDecimal(&value);
        // A text is changed in place, every separator in it.
        Variant typed(u"1,5;2,25");
        device->FromLocalDecimal(&typed);
        if (std::string(c.expected) == ",") {
            EXPECT_STREQ(text, "1,5.2");
            EXPECT_EQ(value.vt, VT_BSTR);
            EXPECT_EQ(TextOf(value), u"1.5");
            EXPECT_EQ(TextOf(typed), u"1.5;2.25");
        } else {
            EXPECT_STREQ(text, "1.5.2");
            EXPECT_EQ(value.vt, VT_R8);
            EXPECT_EQ(TextOf(typed), u"1,5;2,25");
        }
    }
}

TEST_F(SettingsTest, RegistryValueFunctionsWriteTheFormatsTheConfigurationToolsRead) {
    CQVRegKey key;
    ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, (kRoot + u"Detectors\\v").c_str(), key.Put()),
              ERROR_SUCCESS);
    // The exponent has three digits, `1e-005`, where the C library on Linux would print `1e-05`.
    // Using plain `%g` for these values would change the stored format.
    const std::pair<double, const char16_t*> doubles[] = {
        {0.5, u"0.5"}, {1234.5678, u"1234.5678"}, {0.00001, u"1e-005"}, {-2.5e20, u"-2.5e+020"}};
    for (const auto& [number, text] : doubles) {
        WriteRegistryDoubleText(key.Get(), u"d", number);
        EXPECT_EQ(TextValue(u"Detectors\\v", u"d"), text);
        EXPECT_DOUBLE_EQ(ReadRegistryDouble(key.Get(), u"d"), number);
    }
    EXPECT_EQ(ReadRegistryDouble(key.Get(), u"missing"), 0.0);
    // An empty text is stored as a value of type REG_SZ with no bytes. `ReadRegistryText` gives an
    // empty string for a missing value too, so the raw value is needed to see the difference.
    WriteRegistryText(key.Get(), u"t", "");
    EXPECT_EQ(RawValue(u"Detectors\\v", u"t")->data.size(), 0u);
    EXPECT_EQ(RawValue(u"Detectors\\v", u"t")->type, REG_SZ);
    const std::string longText(400, 'x');
    WriteRegistryText(key.Get(), u"long", longText);
    EXPECT_EQ(ReadRegistryText(key.Get(), u"long"), longText);
    EXPECT_EQ(ReadRegistryText(key.Get(), u"missing"), "");
    // A single byte above 0x7F, which is not valid UTF-8 on its own. It must come back as the same
    // byte, so the narrow texts of these functions are in the ANSI code page.
    WriteRegistryText(key.Get(), u"accent", "\xB5m");
    EXPECT_EQ(ReadRegistryText(key.Get(), u"accent"), "\xB5m");
}

TEST_F(SettingsTest, IdentityAccessorsAndTheVersion) {
    auto device = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"id");
    int32_t major = 0, minor = 0, mini = 0, build = 0;
    BStr text;
    ASSERT_EQ(device->GetComponentVersion(&major, &minor, &mini, &build, text.put()), S_OK);
    EXPECT_EQ((std::vector<int32_t>{major, minor, mini, build}),
              (std::vector<int32_t>{3, 8, 1, 12}));
    EXPECT_EQ(text, u"3.8.1.12");
    BStr only;
    // The numeric outputs are optional: a null pointer is skipped and the text is still delivered.
    EXPECT_EQ(device->GetComponentVersion(nullptr, nullptr, nullptr, nullptr, only.put()), S_OK);
    EXPECT_EQ(only, u"3.8.1.12");

    std::u16string description;
    device->GetDescription(&description);
    EXPECT_EQ(description, u"Trelm Device");
    // The narrow path holds accented characters as single bytes. The getter must return the same
    // bytes, although the device also offers the path as UTF-16.
    device->SetSupportFilesPath("C:\\Tables\\\xE9t\xE9");
    std::string path;
    device->GetSupportFilesPath(&path);
    EXPECT_EQ(path, "C:\\Tables\\\xE9t\xE9");

    device->SetLogging(2, -1, 0);
    // The logger's level 3 goes to the trace level, while the logging level set just before stays
    // 2. The two are separate settings.
    device->SetQVLoggerProperties(3, Variant(u"f"), Variant(u"p"), Variant(int32_t{1}),
                                  Variant(int32_t{2}));
    EXPECT_EQ(device->TraceLevel(), 3);
    EXPECT_EQ(device->LoggingLevel(), 2);

    // A null output throws E_POINTER instead of returning it. In a successful call the return
    // value is S_OK, and the remembered error, here E_ABORT, comes through the pointer.
    const _com_error error = Raised([&] { device->GetLastError(nullptr); });
    EXPECT_EQ(error.Error(), E_POINTER);
    EXPECT_TRUE(Mentions(error, u"CQVDevice::GetLastError"));
    device->SetLastError(E_ABORT);
    HRESULT last = S_OK;
    EXPECT_EQ(device->GetLastError(&last), S_OK);
    EXPECT_EQ(last, E_ABORT);
}

TEST_F(SettingsTest, TheDefaultSelfTestsAppendOneLineEachToTheirLog) {
    const auto log = world.Scratch() / "tests.log";
    auto device = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"id");
    const BStr file(os::utf8ToUtf16(log.string()));
    BStr summary;
    // Neither VARIANT_TRUE nor VARIANT_FALSE, so the later check shows that the default tests
    // leave the output untouched. A caller has to initialise it before the call.
    VARIANT_BOOL passed = 7;
    ASSERT_EQ(device->Test(file.get(), summary.put(), &passed), S_OK);
    ASSERT_EQ(device->ValidateConfigs(file.get(), summary.put(), &passed), S_OK);
    EXPECT_EQ(passed, 7);
    std::ifstream in(log);
    std::string first, second, rest;
    std::getline(in, first);
    std::getline(in, second);
    // A failing third read proves that there are exactly two lines: the second call appended to
    // the file and didn't replace it, and neither wrote more than one.
    EXPECT_FALSE(std::getline(in, rest));
    const auto endsWith = [](const std::string& line, const std::string& tail) {
        // Strictly longer, because the time has to stand before the tag; a line made of the tag
        // and text alone doesn't pass.
        return line.size() > tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The time as "%c" writes it, then the tag right after it.
    const auto line = ::testing::MatchesRegex(
        R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})"
        R"(\[CQVDevice::(Test|ValidateConfigs)\] No Tests Specified$)");
    EXPECT_THAT(first, line);
    EXPECT_THAT(second, line);
    EXPECT_TRUE(endsWith(first, "[CQVDevice::Test] No Tests Specified")) << first;
    EXPECT_TRUE(endsWith(second, "[CQVDevice::ValidateConfigs] No Tests Specified")) << second;

    // The folder doesn't exist. The self test still answers S_OK and must not create the folder; a
    // null file name is accepted in the same way.
    const BStr nowhere(os::utf8ToUtf16((world.Scratch() / "no" / "folder.log").string()));
    EXPECT_EQ(device->Test(nowhere.get(), summary.put(), &passed), S_OK);
    EXPECT_FALSE(std::filesystem::exists(world.Scratch() / "no"));
    EXPECT_EQ(device->Test(nullptr, summary.put(), &passed), S_OK);
}

// An event of a device without its component gets no source: the device
// says so and the event goes on; a null event is left alone.
TEST_F(SettingsTest, AnEventWithoutTheDevicesSourceIsSaidAndStillAnswersOk) {
    auto device = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"id");
    // Creating the device may already have logged something, and the next check expects an empty
    // log.
    QVHeadlessErrorPrompt().ClearLog();
    EXPECT_EQ(device->PutSourceToEvent(nullptr), S_OK);
    EXPECT_TRUE(QVHeadlessErrorPrompt().Asked().empty());
    ComPtr<IQVEventInfo> info;
    kestrola::com::createInstance(kQVEventInfoProgId, &info);
    ASSERT_TRUE(info);
    EXPECT_EQ(device->PutSourceToEvent(info.get()), S_OK);
    EXPECT_TRUE(Asked(u"Failed to get source handle", u""));
    ComPtr<IQVDeviceReqd> source;
    // The event object itself stays usable; its source is simply null, so whoever handles such an
    // event must test the source before using it.
    info->get_Source(source.put());
    EXPECT_FALSE(source);
}

// The log's result says whether the line is in the file: one that opens but
// takes no line (a full disk) is no success.
TEST_F(SettingsTest, ATestLogLineThatCannotBeWrittenIsNoSuccess) {
    auto device = NewDevice(qvDevClassDetector, qvDevTypeMCD, u"id");
    const auto log = world.Scratch() / "written.log";
    EXPECT_TRUE(device->AppendTestLog({"Tag", log.string(), "line"}));
    EXPECT_FALSE(device->AppendTestLog({"Tag", (world.Scratch() / "no" / "x.log").string(), "line"}));
    // This Linux device opens normally and fails each write for lack of space. A buffered stream
    // notices that only when it flushes, so a result taken from the open alone would be wrong. The
    // assertion keeps the test from running on a system without the device, where the path would
    // mean something else.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    EXPECT_FALSE(device->AppendTestLog({"Tag", "/dev/full", "line"}));
}

// An error reported inside an operation that reports what it catches (a
// detector's Save runs the device's Save, which refuses a device without an
// id) is told to the user once, with its own text.
TEST_F(SettingsTest, AnErrorReportedInsideAReportingOperationIsToldOnce) {
    // Built directly and not through `NewDetector`, because the detector must have no id for the
    // inner save to refuse it.
    auto detector = std::make_unique<TestDetector>(&window);
    detector->GetErrorInfo().SetDisplayMode(2);
    QVHeadlessErrorPrompt().ClearLog();
    const _com_error error = Raised([&] { detector->Save(); });
    EXPECT_EQ(error.Error(), E_FAIL);
    // The text comes from the inner `CQVDevice::Save` and the outer `CQVDetector::Save` adds its
    // name to the same error. Passing on the one error, instead of raising a new one, keeps the
    // first cause readable.
    EXPECT_TRUE(Mentions(error, u"Attempt to CQVDevice::Save without m_uniqueId set"));
    EXPECT_TRUE(Mentions(error, u"CQVDetector::Save"));
    // Counts by caption, since the prompt's log may hold other messages. Two would mean that both
    // the inner and the outer operation told the user, none that the error was thrown without
    // being shown.
    size_t told = 0;
    for (const auto& request : QVHeadlessErrorPrompt().Asked())
        if (request.caption == u"Error Information") ++told;
    EXPECT_EQ(told, 1u);
}

}  // namespace
