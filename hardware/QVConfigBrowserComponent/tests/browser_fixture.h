/*
 * Builds the surroundings the browser tests run in: SetUp points the install root and the registry
 * store into the test's scratch folder, and TearDown resets the process-wide class registry and
 * folder map. The free helpers write single values below kRoot, and Seed combines them into an
 * installation. SetUp does not call Seed, so a test that wants the devices calls it before loading
 * a browser. walk and ids turn a first/next cursor into a list that can be compared.
 */
#pragma once
// Each test runs over its own registry store and install tree. Seed() fills
// HKEY_LOCAL_MACHINE\Software\Tarvek Ulmen with an installation of eleven
// devices and two stored configurations (templates 3By3 and 1By2) whose
// device entries carry their TemplateInfo.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

namespace kestrola::browser::testing {

namespace fs = std::filesystem;

inline const std::u16string kRoot = u"Software\\Tarvek Ulmen";

// `key` is appended to kRoot as it is, so it must be empty or begin with a backslash. A failed
// ASSERT leaves only this helper; the calling test runs on.
inline void setText(const std::u16string& key, const std::u16string& name,
                    const std::u16string& text, uint32_t type = REG_SZ) {
    ASSERT_EQ(os::regSetString(HKEY_LOCAL_MACHINE, kRoot + key, name, text, type), ERROR_SUCCESS);
}
inline void setNumber(const std::u16string& key, const std::u16string& name, uint32_t value) {
    ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, kRoot + key, name, value), ERROR_SUCCESS);
}
inline void setBytes(const std::u16string& key, const std::u16string& name,
                     const std::vector<uint8_t>& bytes, uint32_t type = REG_BINARY) {
    HKEY handle = 0;
    // Without a key there is no handle to close, hence ASSERT; the write below uses EXPECT so that
    // the handle is closed even when it fails.
    ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE, (kRoot + key).c_str(), &handle), ERROR_SUCCESS);
    EXPECT_EQ(os::regSetValue(handle, name.c_str(), type, bytes.data(),
                              static_cast<uint32_t>(bytes.size())),
              ERROR_SUCCESS);
    os::regCloseKey(handle);
}
// The bytes in the machine's own order: on a little-endian one 2.5 becomes 00 00 00 00 00 00 04
// 40.
inline std::vector<uint8_t> bytesOf(double value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}
// A UTF-16 multi-string with its two final zeros.
inline std::vector<uint8_t> multiString(const std::vector<std::u16string>& parts) {
    // {"full", "half"} becomes full, zero, half, zero, zero: 11 units, so 22 bytes.
    std::u16string joined;
    for (const auto& part : parts) joined += part + u'\0';
    joined += u'\0';
    std::vector<uint8_t> bytes(joined.size() * 2);
    std::memcpy(bytes.data(), joined.data(), bytes.size());
    return bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `classKey` may span several levels, as in Accessories\Lasers.
inline void addDevice(const std::u16string& classKey, const std::u16string& id,
                      const std::u16string& name) {
    const std::u16string key = u"\\Components\\" + classKey + u"\\" + id;
    setText(key, u"szUniqueId", id);
    setText(key, u"szName", name);
}

// A device entry of a configuration with its place in the template.
inline void addConfigDevice(const std::u16string& config, const std::u16string& id,
                            uint32_t deviceClass, uint32_t index) {
    // ("Config3By3", "CCD1", 1, 3) stores class 1 and index 3 in the TemplateInfo key below that
    // configuration's CCD1 entry.
    const std::u16string key =
        u"\\SystemConfigurations\\" + config + u"\\Devices\\" + id + u"\\TemplateInfo";
    setNumber(key, u"dwQVDeviceClass", deviceClass);
    setNumber(key, u"dwQVDeviceIndex", index);
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setInstallRoot(scratch_ / "install");
        fs::create_directories(scratch_ / "install");
        os::resetRegistryForTests(scratch_ / "user", scratch_ / "no-manifest");
    }
    void TearDown() override {
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }

    static void Seed() {
        const std::u16string ccd = u"\\Components\\Detectors\\CCD1";
        addDevice(u"Detectors", u"CCD1", u"Camera One");
        // The two names sort differently by rule: by code unit Z (0x5A) comes before a (0x61),
        // while ignoring case alpha comes before Zeta.
        setText(ccd, u"Zeta", u"last letter, upper case");
        setText(ccd, u"alpha", u"first letter, lower case");
        // gatherCarilloInfo accepts only 7, so a test that wants this camera's table files copied
        // must overwrite the 3 and also add szConfigFilesPath, which is not seeded.
        setNumber(ccd, u"dwControllerType", 3);
        setBytes(ccd, u"dGain", bytesOf(2.5));
        // Four bytes, half of what a double takes, under a name like that of the full-length
        // dGain.
        setBytes(ccd, u"dShort", {0x00, 0x00, 0xF0, 0x3F});
        setText(ccd, u"szTables", u"%HOME%\\tables", REG_EXPAND_SZ);
        setBytes(ccd, u"szAreas", multiString({u"full", u"half"}), REG_MULTI_SZ);
        addDevice(u"Detectors", u"SCD1", u"Photodiode");
        addDevice(u"Monos", u"Mono1", u"Spectrograph");
        addDevice(u"Accessories\\FilterWheels", u"FW1", u"Wheel");
        addDevice(u"Accessories\\TemperatureControls", u"TC1", u"Cooler");
        addDevice(u"Accessories\\TCSPCs", u"TCSPC1", u"Counter");
        addDevice(u"Accessories\\TCSPCdata", u"TCSPCdata1", u"Counter Data");
        addDevice(u"Accessories\\Lasers", u"Laser1", u"Laser Line");
        addDevice(u"Accessories\\HVControllers", u"HV1", u"Supply");
        addDevice(u"Accessories\\SampleChangers", u"SCH1", u"Changer");
        addDevice(u"Accessories\\XYStages", u"XYS1", u"Stage");

        // The default is kept on the parent key and names a configuration by its key, not by its
        // display name.
        setText(u"\\SystemConfigurations", u"szDefaultConfig", u"Config3By3");
        setText(u"\\SystemConfigurations\\Config3By3", u"szConfigDisplayName", u"Three by three");
        setNumber(u"\\SystemConfigurations\\Config3By3", u"dwQVTemplateType", 5);
        addConfigDevice(u"Config3By3", u"CCD1", 1, 3);
        addConfigDevice(u"Config3By3", u"Mono1", 2, 2);
        addConfigDevice(u"Config3By3", u"SCH1", 3, 1);
        addConfigDevice(u"Config3By3", u"TC1", 3, 2);
        addConfigDevice(u"Config3By3", u"XYS1", 3, 3);
        setText(u"\\SystemConfigurations\\Config1By2", u"szConfigDisplayName", u"One by two");
        setNumber(u"\\SystemConfigurations\\Config1By2", u"dwQVTemplateType", 2);
        addConfigDevice(u"Config1By2", u"SCD1", 1, 2);
        // A key beside the two configurations that has neither a display name nor devices.
        setNumber(u"\\SystemConfigurations\\GlobalSystemProperties", u"dwSomething", 1);
    }

    // `next` must advance the same cursor that gave `first`; the walk ends only when an empty ID
    // comes back.
    static std::vector<NameAndId> walk(NameAndId first, const std::function<NameAndId()>& next) {
        std::vector<NameAndId> found;
        for (NameAndId at = first; !at.id.empty(); at = next()) found.push_back(at);
        return found;
    }
    static std::vector<std::u16string> ids(const std::vector<NameAndId>& found) {
        std::vector<std::u16string> out;
        for (const auto& f : found) out.push_back(f.id);
        return out;
    }

    // As a member it is made before SetUp and destroyed after TearDown, so the folder outlasts
    // everything the test body holds.
    kestrola::testing::ScratchFolder scratch_{"browser-test"};
};

}  // namespace kestrola::browser::testing

// Readable failures.
namespace kestrola::browser {
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
// NameAndId.
inline void PrintTo(const NameAndId& value, std::ostream* out) {
    *out << '(' << os::utf16ToUtf8(value.name) << ", " << os::utf16ToUtf8(value.id) << ')';
}
}  // namespace kestrola::browser
