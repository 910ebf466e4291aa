// The monochromator's dialog models, headless: what each reads from the
// driver, what its buttons write, and that nothing is written otherwise.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVMono/mono_dialogs.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/devicebase/tests/support/window_prompt.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;
namespace os = kestrola::os;
namespace com = kestrola::com;

class MonoDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.AddMono({});
        mono = world.Create();
        ASSERT_TRUE(mono);
    }
    CMonoWork& Driver() { return *world.Object(mono.get()).Driver(); }
    CQVRegKey Key(const std::u16string& subKey = u"") {
        CQVRegKey key;
        os::regOpenKey(HKEY_LOCAL_MACHINE, (world.KeyPath(u"Mono1") + subKey).c_str(), key.Put());
        return key;
    }
    // A form's values as its controls start.
    static MonoFormValues Shown(const CMonoForm& form) {
        MonoFormValues values;
        const QVComponentDialogRequest request = form.Request(u"x", {});
        for (const auto& row : request.tables.at(u"controls"))
            if (!row[1].empty() && row[0] != u"label") values[row[1]] = row[3];
        return values;
    }
    // A form's control kinds ("choice", "switch" ...) by key.
    static std::map<std::u16string, std::u16string> Kinds(const CMonoForm& form) {
        std::map<std::u16string, std::u16string> kinds;
        const QVComponentDialogRequest request = form.Request(u"x", {});
        for (const auto& row : request.tables.at(u"controls")) kinds[row[1]] = row[0];
        return kinds;
    }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
};

TEST_F(MonoDialogsTest, TheConfigurationWritesTheCommunicationRecordOnApplyOnly) {
    CMonoConfig config(Driver());
    MonoFormValues values = Shown(config.Form());
    EXPECT_EQ(values[u"commType"], u"GPIB");  // dwCommType 1
    values[u"commType"] = u"SERIAL";
    values[u"comPort"] = u"COM 3";
    values[u"baudRate"] = u"57600";
    values[u"name"] = u"Spectrograph";
    // Headless the dialog is skipped: nothing is written.
    EXPECT_EQ(config.Run(), kQVDialogSkipped);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwCommType"), 1u);

    EXPECT_EQ(config.Act(u"apply", values), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwCommType"), 2u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwPort"), 3u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwBaudRate"), 57600u);
    std::u16string name;
    Driver().GetName(&name);
    EXPECT_EQ(name, u"Spectrograph");
}

TEST_F(MonoDialogsTest, TheAdvancedDialogsOkWritesTheRowsAndTheExitPortValues) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    EXPECT_EQ(values[u"port"], u"Front Exit");
    const auto add = [&](const char16_t* name, const char16_t* type, const char16_t* value) {
        values[u"name"] = name;
        values[u"type"] = type;
        values[u"value"] = value;
        return advanced.Act(u"add", values);
    };
    // Choosing a limit by name preselects the text type.
    values[u"name"] = u"dwMaxLimit";
    EXPECT_EQ(advanced.Act(u"name", values), u"set\ntype\tString/Float/Signed Integer\n");
    add(u"dwMaxLimit", u"String/Float/Signed Integer", u"1200.5");
    add(u"dwStepPerBaseUnits", u"Unsigned Integer", u"70000");
    add(u"szLinearDispersion", u"String/Float/Signed Integer", u"a|b");
    // The front exit's values, then the side exit's: each port keeps its own.
    values[u"tilt"] = u"1.5";
    values[u"focal"] = u"320";
    values[u"direction"] = u"1";
    values[u"port"] = u"Side Exit";
    const std::u16string side = advanced.Act(u"port", values);
    EXPECT_NE(side.find(u"tilt\t0\n"), std::u16string::npos)
        << std::string(side.begin(), side.end());
    values[u"tilt"] = u"-2";
    values[u"focal"] = u"300";
    values[u"direction"] = u"0";
    values[u"detector"] = u"<None>";
    advanced.Act(u"detector", values);
    EXPECT_EQ(advanced.Act(u"ok", values), u"");
    CQVRegKey overloads = Key(u"\\DefaultOverloads");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szFocalPlaneAngleAxial"), u"1.5");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szFocalPlaneAngleLateral"), u"-2");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szOutputFocalLengthAxial"), u"320");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szOutputFocalLengthLateral"), u"300");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szMultiChannelWlDirectionAxial"), u"1");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szMultiChannelWlDirectionLateral"), u"-1");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"dwMaxLimit"), u"1200.5");
    EXPECT_EQ(QueryRegistryDword(overloads.Get(), u"dwStepPerBaseUnits"), 70000u);
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szLinearDispersion"), u"a|b")
        << "kept whole";
}

// Opened over stored overloads, the dialog holds the exit-port values apart
// (a direction of exactly -1 is cleared, any other ticked), leaves the
// detector ids out of the rows and lists the rest newest first; with nothing
// stored, OK writes the six exit-port values alone.
TEST_F(MonoDialogsTest, TheAdvancedDialogOpensOverTheStoredOverloads) {
    {
        Driver().ClearOverloadParameters();  // the load holds the exit-port values
        CMonoAdvancedConfig empty(Driver());
        MonoFormValues values = Shown(empty.Form());
        EXPECT_TRUE(empty.Rows().empty());
        EXPECT_EQ(values[u"direction"], u"0") << "cleared for a name the map lacks";
        empty.Act(u"ok", values);
        std::u16string name;
        int32_t type = 0;
        Variant value;
        std::vector<std::u16string> names;
        for (int32_t more = Driver().GetFirstOverloadParameter(&name, &type, &value); more;
             more = Driver().GetNextOverloadParameter(&name, &type, &value)) {
            names.push_back(name);
            EXPECT_EQ(type, static_cast<int32_t>(REG_SZ));
            value = Variant();
        }
        EXPECT_EQ(names.size(), 6u);
    }
    Driver().ClearOverloadParameters();
    const struct {
        const char16_t* name;
        int32_t type;
        Variant value;
    } stored[] = {
        {u"szFocalPlaneAngleAxial", REG_SZ, Variant(u"2.5")},
        {u"szFocalPlaneAngleLateral", REG_SZ, Variant(u"-3")},
        {u"szOutputFocalLengthAxial", REG_SZ, Variant(u"320")},
        {u"szOutputFocalLengthLateral", REG_SZ, Variant(u"300")},
        {u"szMultiChannelWlDirectionAxial", REG_SZ, Variant(u"-1")},
        {u"szMultiChannelWlDirectionLateral", REG_SZ, Variant(u"-2")},
        {u"szMonoExitPortDetectorUniqueIdAxial", REG_SZ, Variant(u"CCD1")},
        {u"szMonoExitPortDetectorUniqueIdLateral", REG_SZ, Variant(u"CCD2")},
        {u"dwBaseUnits", REG_DWORD, Variant(int32_t{3})},
        {u"szLinearDispersion", REG_SZ, Variant(u"2.1")},
        {u"szOdd", REG_BINARY, Variant(u"7")},
    };
    for (const auto& s : stored) Driver().AddOverloadParameter({s.name, s.type, s.value, false});

    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    EXPECT_EQ(values[u"tilt"], u"2.5");
    EXPECT_EQ(values[u"focal"], u"320");
    EXPECT_EQ(values[u"direction"], u"0") << "a stored -1 is cleared";
    std::vector<std::u16string> rows;
    for (const auto& row : advanced.Rows()) rows.push_back(row.name + u"|" + row.type + u"|" + row.value);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"szOdd|<Unknown>|7",
                                                 u"szLinearDispersion|String/Float/Signed Integer|2.1",
                                                 u"dwBaseUnits|Unsigned Integer|3"}));
    values[u"port"] = u"Side Exit";
    const std::u16string side = advanced.Act(u"port", values);
    EXPECT_NE(side.find(u"tilt\t-3\n"), std::u16string::npos) << std::string(side.begin(), side.end());
    EXPECT_NE(side.find(u"focal\t300\n"), std::u16string::npos);
    EXPECT_NE(side.find(u"direction\t1\n"), std::u16string::npos) << "any other number ticks it";
    values[u"tilt"] = u"-3";
    values[u"focal"] = u"300";
    values[u"direction"] = u"1";
    advanced.Act(u"ok", values);
    CQVRegKey overloads = Key(u"\\DefaultOverloads");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szMultiChannelWlDirectionAxial"), u"-1");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szMultiChannelWlDirectionLateral"), u"1");
    EXPECT_EQ(QueryRegistryDword(overloads.Get(), u"dwBaseUnits"), 3u);
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szOdd"), u"7") << "written back as a text";
}

// The associated detector goes by its unique id: two detectors of the
// configuration that show the same name are told apart by their place in
// the list, and the port shows the one the driver holds.
TEST_F(MonoDialogsTest, TheAdvancedDialogChoosesADetectorByItsIdNotItsName) {
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
                          &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    struct Revoke {
        ~Revoke() {
            com::ClassRegistry::instance().revokeClass(
                QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);
        }
    } revoke;
    const std::u16string root = u"SOFTWARE\\Tarvek Ulmen";
    for (const char16_t* id : {u"CCD1", u"CCD2", u"Mono9"}) {
        const std::u16string device =
            root + (std::u16string(id).starts_with(u"CCD") ? u"\\Components\\Detectors\\" : u"\\Components\\Monos\\") + id;
        os::regSetString(HKEY_LOCAL_MACHINE, device, u"szUniqueId", id, REG_SZ);
        os::regSetString(HKEY_LOCAL_MACHINE, device, u"szName", u"Camera", REG_SZ);
        const std::u16string entry =
            root + u"\\SystemConfigurations\\Bench\\Devices\\" + id + u"\\TemplateInfo";
        os::regSetDword(HKEY_LOCAL_MACHINE, entry, u"dwQVDeviceClass", 1);
        os::regSetDword(HKEY_LOCAL_MACHINE, entry, u"dwQVDeviceIndex", 1);
    }
    const com::Variant zero(int32_t{0});
    Driver().SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(211), com::Variant(u"Bench"), zero, zero, zero);
    Driver().SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(170), com::Variant(u"CCD2"), zero, zero, zero);

    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    ASSERT_EQ(advanced.Detectors().size(), 3u);
    EXPECT_EQ(advanced.Detectors()[1].id, u"CCD1");
    EXPECT_EQ(advanced.Detectors()[2].id, u"CCD2");
    // The front exit shows the detector the driver holds, by its place.
    values[u"port"] = u"Front Exit";
    const std::u16string front = advanced.Act(u"port", values);
    EXPECT_NE(front.find(u"detector.index\t2\n"), std::u16string::npos)
        << std::string(front.begin(), front.end());
    // The first of the two "Camera" entries is chosen: its id is written.
    values[u"detector"] = u"Camera";
    values[u"detector.index"] = u"1";
    advanced.Act(u"detector", values);
    advanced.Act(u"ok", values);
    com::Variant written;
    Driver().GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(170), written.put());
    ASSERT_EQ(written.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(com::bstrView(written.bstrVal)), u"CCD1");
}

// A detector whose name holds a '|' is shown by its place: the form takes
// a shown text with a '|' as a new list of entries.
TEST_F(MonoDialogsTest, TheAdvancedDialogShowsADetectorWhoseNameHoldsABarByItsPlace) {
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(
        QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
        &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    struct Revoke {
        ~Revoke() {
            com::ClassRegistry::instance().revokeClass(
                QVCONFIGBROWSERCOMPONENTLib::browserRegistration().clsid);
        }
    } revoke;
    const std::u16string root = u"SOFTWARE\\Tarvek Ulmen";
    const std::u16string device = root + u"\\Components\\Detectors\\CCD5";
    os::regSetString(HKEY_LOCAL_MACHINE, device, u"szUniqueId", u"CCD5", REG_SZ);
    os::regSetString(HKEY_LOCAL_MACHINE, device, u"szName", u"Left|Right", REG_SZ);
    const std::u16string entry =
        root + u"\\SystemConfigurations\\Bench\\Devices\\CCD5\\TemplateInfo";
    os::regSetDword(HKEY_LOCAL_MACHINE, entry, u"dwQVDeviceClass", 1);
    os::regSetDword(HKEY_LOCAL_MACHINE, entry, u"dwQVDeviceIndex", 1);
    const com::Variant zero(int32_t{0});
    Driver().SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(211),
                                     com::Variant(u"Bench"), zero, zero, zero);
    Driver().SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(170),
                                     com::Variant(u"CCD5"), zero, zero, zero);
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    ASSERT_EQ(advanced.Detectors().size(), 2u);
    EXPECT_EQ(values[u"detector"], u"Left|Right");
    values[u"port"] = u"Front Exit";
    const std::u16string front = advanced.Act(u"port", values);
    EXPECT_NE(front.find(u"detector.index\t1\n"), std::u16string::npos)
        << std::string(front.begin(), front.end());
    EXPECT_EQ(front.find(u"Left|Right"), std::u16string::npos)
        << std::string(front.begin(), front.end());
}

// Only model 73 has the front intermediate port: there it is listed, its
// detector is its own and OK writes it; elsewhere the port is not offered
// and what the driver holds for it is left alone.
TEST(MonoAdvancedPorts, TheIntermediatePortBelongsToModel73Only) {
    const struct {
        int32_t dbId;
        const char16_t* ports;
        const char16_t* axial;         // 170 after OK
        const char16_t* intermediate;  // 212 after OK
    } cases[] = {
        {73, u"Front Exit|Front Intermediate|Side Exit", u"CCD2", u""},
        {9, u"Front Exit|Side Exit", u"", u"CCD7"},
    };
    for (const auto& c : cases) {
        MonoWorld world;
        MonoRecord record;
        record.dbId = c.dbId;
        world.AddMono(record);
        ComPtr<IQVMonoReqd> mono = world.Create();
        ASSERT_TRUE(mono);
        CMonoWork& driver = *world.Object(mono.get()).Driver();
        const com::Variant zero(int32_t{0});
        const auto set = [&](int32_t id, const char16_t* value) {
            driver.SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), com::Variant(value),
                                           zero, zero, zero);
        };
        const auto get = [&](int32_t id) {
            com::Variant value;
            driver.GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), value.put());
            return value.vt == VT_BSTR ? std::u16string(com::bstrView(value.bstrVal)) : std::u16string();
        };
        set(170, u"CCD2");
        set(212, u"CCD7");
        CMonoAdvancedConfig advanced(driver);
        const CMonoForm form = advanced.Form();
        const QVComponentDialogRequest request = form.Request(u"x", {});
        std::u16string ports;
        for (const auto& row : request.tables.at(u"controls"))
            if (row[1] == u"port") ports = row[4];
        EXPECT_EQ(ports, c.ports) << c.dbId;
        MonoFormValues values;
        values[u"port"] = u"Front Intermediate";
        advanced.Act(u"port", values);
        values[u"detector"] = u"<None>";
        values[u"detector.index"] = u"0";
        advanced.Act(u"detector", values);
        advanced.Act(u"ok", values);
        EXPECT_EQ(get(170), c.axial) << c.dbId;
        EXPECT_EQ(get(212), c.intermediate) << c.dbId;
    }
}

// What the dialog cannot store as given it refuses with a word, and keeps
// what it held: an edit that is no number, a row without a value or an
// unsigned integer that is none; a name added again replaces its row.
TEST_F(MonoDialogsTest, TheAdvancedDialogRefusesWhatItCannotStoreAndSaysSo) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    for (const char16_t* tilt : {u"abc", u"3O0", u"1-2", u""}) {
        values[u"tilt"] = tilt;
        EXPECT_EQ(advanced.Act(u"add", values), u"Please enter a number.");
    }
    values[u"tilt"] = u"0";
    struct Case {
        const char16_t *name, *type, *value;
        bool added;
    } cases[] = {
        {u"dwBaseUnits", u"Unsigned Integer", u"3", true},
        {u"dwBaseUnits", u"Unsigned Integer", u"1(DWORD)", false},
        {u"dwAutoCal", u"Unsigned Integer", u"-1", false},
        {u"dwAutoCal", u"Unsigned Integer", u"1", true},
        {u"dwAutoCal", u"Unsigned Integer", u"0", true},
        {u"szInputEbertAngle", u"String/Float/Signed Integer", u"", false},
        {u"", u"String/Float/Signed Integer", u"1", false},
    };
    for (const Case& c : cases) {
        const size_t asked = QVHeadlessErrorPrompt().Asked().size();
        values[u"name"] = c.name;
        values[u"type"] = c.type;
        values[u"value"] = c.value;
        advanced.Act(u"add", values);
        const bool refused = QVHeadlessErrorPrompt().Asked().size() > asked;
        EXPECT_EQ(refused, !c.added)
            << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value));
        if (refused) {
            EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().caption, u"Invalid Entry");
        }
    }
    // One row per name: dwAutoCal 0 replaced 1; dwBaseUnits went with its refused value.
    ASSERT_EQ(advanced.Rows().size(), 1u);
    EXPECT_EQ(advanced.Rows()[0].name, u"dwAutoCal");
    EXPECT_EQ(advanced.Rows()[0].value, u"0");
}

// A port or detector chosen while an edit holds no number is taken as the
// list shows it: the number is refused with a word and the port's set keeps
// what it held, where the choice was dropped and the next edits went into
// the set of the port no longer shown.
TEST_F(MonoDialogsTest, TheAdvancedDialogTakesAChosenPortOverAnUnreadableEdit) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    values[u"tilt"] = u"1.5";
    values[u"focal"] = u"320";
    values[u"port"] = u"Side Exit";
    advanced.Act(u"port", values);  // the front exit keeps 1.5 and 320
    const size_t asked = QVHeadlessErrorPrompt().Asked().size();
    values[u"tilt"] = u"abc";
    values[u"port"] = u"Front Exit";
    const std::u16string front = advanced.Act(u"port", values);
    ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), asked + 1);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Please enter a number.");
    EXPECT_NE(front.find(u"tilt\t1.5\n"), std::u16string::npos)
        << std::string(front.begin(), front.end());
    // What is typed now belongs to the front exit; the side exit kept its 0.
    values[u"tilt"] = u"-4";
    values[u"focal"] = u"310";
    advanced.Act(u"ok", values);
    CQVRegKey overloads = Key(u"\\DefaultOverloads");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szFocalPlaneAngleAxial"), u"-4");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szFocalPlaneAngleLateral"), u"0");
    EXPECT_EQ(QueryRegistryWideText(overloads.Get(), u"szOutputFocalLengthAxial"), u"310");
}

// "Remove" deletes exactly the selected rows and selects the one now in the
// last one's place; "Clear" asks first.
TEST_F(MonoDialogsTest, TheAdvancedDialogRemovesTheSelectedRowsAndClearsOnYes) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    for (const char16_t* name :
         {u"szOutputEbertAngle", u"szLinearDispersion", u"szInputEbertAngle", u"dwMinLimit"}) {
        values[u"name"] = name;
        values[u"type"] = u"String/Float/Signed Integer";
        values[u"value"] = u"1";
        advanced.Act(u"add", values);
    }
    // Newest first: dwMinLimit, szInputEbertAngle, szLinearDispersion, szOutputEbertAngle.
    values[u"rows"] = u"0,2";
    const std::u16string shown = advanced.Act(u"remove", values);
    ASSERT_EQ(advanced.Rows().size(), 2u);
    EXPECT_EQ(advanced.Rows()[0].name, u"szInputEbertAngle");
    EXPECT_EQ(advanced.Rows()[1].name, u"szOutputEbertAngle");
    EXPECT_NE(shown.find(u"rows.selected\t1\n"), std::u16string::npos);
    advanced.Act(u"clear", values);  // the headless prompt answers Yes
    EXPECT_TRUE(advanced.Rows().empty());
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text, u"Are You Sure?");
}

// A prompt whose component dialog is answered with OK at once; it notes
// whether each box came while the dialog was still up.
class OkAtOncePrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        boxes.emplace_back(request.caption, dialogUp);
        return IDOK;
    }
    int32_t RunComponentDialog(const QVComponentDialogRequest& request) override {
        dialogUp = true;
        const std::u16string answer = request.act ? request.act(u"ok", u"") : u"";
        dialogUp = false;
        return answer.empty() ? IDOK : IDCANCEL;
    }
    bool dialogUp = false;
    std::vector<std::pair<std::u16string, bool>> boxes;  // caption, shown over the dialog
};

// The advanced dialog closes with OK first; the word that the changes need
// a new initialisation comes after it.
TEST_F(MonoDialogsTest, TheAdvancedDialogSaysItsChangesWereSavedOnceItIsDown) {
    OkAtOncePrompt prompt;
    QVSetErrorPrompt(&prompt);
    CMonoAdvancedConfig advanced(Driver());
    const int32_t result = advanced.Run();
    QVSetErrorPrompt(nullptr);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(prompt.boxes,
              (std::vector<std::pair<std::u16string, bool>>{{u"Parameter Changes Saved", false}}));
}

// An unsigned integer row takes every 32-bit value: one above 2147483647
// is written as its DWORD (it was left out of the registry without a
// word), shown back unsigned, and written again as it stands.
TEST_F(MonoDialogsTest, AnUnsignedRowAboveTheSignedRangeIsWrittenAndShownBack) {
    for (const char16_t* value : {u"4000000000", u"4294967295", u"2147483648", u"7"}) {
        SCOPED_TRACE(std::string(value, value + std::char_traits<char16_t>::length(value)));
        const uint32_t expected = static_cast<uint32_t>(std::stoull(os::utf16ToUtf8(value)));
        {
            CMonoAdvancedConfig advanced(Driver());
            MonoFormValues values = Shown(advanced.Form());
            values[u"name"] = u"dwBaseUnits";
            values[u"type"] = u"Unsigned Integer";
            values[u"value"] = value;
            advanced.Act(u"add", values);
            advanced.Act(u"ok", values);
        }
        EXPECT_EQ(QueryRegistryDword(Key(u"\\DefaultOverloads").Get(), u"dwBaseUnits"), expected);
        auto again = world.Create();
        CMonoAdvancedConfig reopened(*world.Object(again.get()).Driver());
        MonoFormValues values = Shown(reopened.Form());
        ASSERT_EQ(reopened.Rows().size(), 1u);
        EXPECT_EQ(reopened.Rows()[0].value, value);
        EXPECT_EQ(reopened.Rows()[0].type, u"Unsigned Integer");
        reopened.Act(u"ok", values);
        EXPECT_EQ(QueryRegistryDword(Key(u"\\DefaultOverloads").Get(), u"dwBaseUnits"), expected);
    }
}

// The advanced dialog writes the limits as texts where DWORDs are the
// stored form; a later load reads both.
TEST_F(MonoDialogsTest, LimitsWrittenAsTextByTheAdvancedDialogAreReadBack) {
    CMonoAdvancedConfig advanced(Driver());
    MonoFormValues values = Shown(advanced.Form());
    values[u"name"] = u"dwMaxLimit";
    values[u"type"] = u"String/Float/Signed Integer";
    values[u"value"] = u"1200.5";
    advanced.Act(u"add", values);
    advanced.Act(u"ok", values);
    auto again = world.Create();
    ComPtr<IQVConverter> converter;
    ASSERT_EQ(again->GetConverterReference(converter.put()), S_OK);
    Variant limit;
    converter->GetHardwareProperty(qvpMonoMaxLimit, &limit);
    ASSERT_EQ(limit.changeType(VT_R8), S_OK);
    EXPECT_DOUBLE_EQ(limit.dblVal, 1200.5);
    // Opened again, the dialog lists the row it wrote.
    CMonoAdvancedConfig reopened(*world.Object(again.get()).Driver());
    reopened.Form();
    ASSERT_EQ(reopened.Rows().size(), 1u);
    EXPECT_EQ(reopened.Rows()[0].value, u"1200.5");
}

// The comm-type buttons switch the layout at once: serial frees the COM
// list and the four serial lists, GPIB and USB the Port edit (set to the
// port held, which the COM list's choice changes); "Enable" frees the log
// level list at once.
TEST_F(MonoDialogsTest, TheConfigurationSwitchesItsLayoutAndItsLogLevelListAtOnce) {
    CMonoConfig config(Driver());
    const CMonoForm form = config.Form();
    std::map<std::u16string, std::u16string> kinds = Kinds(form);
    EXPECT_EQ(kinds[u"commType"], u"choice");
    EXPECT_EQ(kinds[u"comPort"], u"choice");
    EXPECT_EQ(kinds[u"logging"], u"switch");
    MonoFormValues values = Shown(form);
    const std::u16string port = values[u"port"];
    const auto shown = [](const std::u16string& answer) {
        EXPECT_EQ(answer.rfind(u"set\n", 0), 0u);
        return MonoParseFormValues(answer);
    };
    values[u"commType"] = u"SERIAL";
    MonoFormValues serial = shown(config.Act(u"commType", values));
    for (const char16_t* key : {u"comPort", u"baudRate", u"dataBits", u"parity", u"stopBits"})
        EXPECT_EQ(serial[std::u16string(key) + u".enabled"], u"1") << std::u16string(key).size();
    for (const char16_t* key : {u"port", u"prefix", u"usbType"})
        EXPECT_EQ(serial[std::u16string(key) + u".enabled"], u"0") << std::u16string(key).size();
    values[u"commType"] = u"GPIB";
    MonoFormValues gpib = shown(config.Act(u"commType", values));
    EXPECT_EQ(gpib[u"port.enabled"], u"1");
    EXPECT_EQ(gpib[u"port"], port);
    EXPECT_EQ(gpib[u"comPort.enabled"], u"0");
    EXPECT_EQ(gpib[u"baudRate.enabled"], u"0");
    EXPECT_EQ(gpib[u"prefix.enabled"], u"0");
    values[u"comPort"] = u"COM 3";
    config.Act(u"comPort", values);
    values[u"commType"] = u"USB";
    MonoFormValues usb = shown(config.Act(u"commType", values));
    EXPECT_EQ(usb[u"port"], u"3");
    EXPECT_EQ(usb[u"port.enabled"], u"1");
    EXPECT_EQ(usb[u"prefix.enabled"], u"1");
    EXPECT_EQ(usb[u"usbType.enabled"], u"1");
    EXPECT_EQ(usb[u"stopBits.enabled"], u"0");
    for (const char16_t* on : {u"1", u"0"}) {
        values[u"logging"] = on;
        EXPECT_EQ(shown(config.Act(u"logging", values))[u"logLevel.enabled"], on);
    }
}

// The configuration's captions and fixed lists are the dialog's own texts,
// and a comm type the dialog does not offer opens as USB and is written back
// as USB.
TEST_F(MonoDialogsTest, TheConfigurationShowsItsOwnCaptionsAndTakesAnOtherCommTypeAsUsb) {
    Driver().OpenCommunicationsEx(static_cast<qvCommType>(3), 4, Variant(u"dev"), Variant(),
                                  Variant(), Variant(), Variant());
    CMonoConfig config(Driver());
    const CMonoForm form = config.Form();
    std::map<std::u16string, std::u16string> captions, entries;
    const QVComponentDialogRequest request = form.Request(u"x", {});
    for (const auto& row : request.tables.at(u"controls")) {
        captions[row[1]] = row[2];
        entries[row[1]] = row[4];
    }
    const std::pair<const char16_t*, const char16_t*> kCaptions[] = {
        {u"portLabel", u"Port:"},
        {u"devNameLabel", u"DevName:"},
        {u"baudLabel", u"BaudRate:"},
        {u"dataLabel", u"DataBits:"},
        {u"parityLabel", u"Parity:"},
        {u"stopLabel", u"StopBits"},
        {u"prefixLabel", u"Prefix:"},
        {u"usbTypeLabel", u"USB Type:"},
        {u"nameLabel", u"Name:"},
        {u"uniqueIdLabel", u"UniqueID:"},
        {u"classLabel", u"Device Class:"},
        {u"numberLabel", u"Device Number:"},
        {u"mode", u""},
        {u"wavelengthLabel", u"Default Wavelength(nm)"},
        {u"logging", u"Enable"},
        {u"fixed", u"Filter / Fixed"},
        {u"hardwareConfig", u"HardwareConfig"},
        {u"accessories", u"AccessoryConfig"},
        {u"apply", u"Apply"},
        {u"help", u"Help"}};
    for (const auto& [key, caption] : kCaptions)
        EXPECT_EQ(captions[key], caption) << os::utf16ToUtf8(key);
    EXPECT_EQ(entries[u"baudRate"], u"9600|19200|57600|115200");
    EXPECT_EQ(entries[u"parity"], u"Even|Mark|No Parity|Odd|Space");
    EXPECT_EQ(entries[u"stopBits"], u"1|1.5|2");
    EXPECT_EQ(entries[u"dataBits"], u"4|5|6|7|8");
    EXPECT_EQ(entries[u"logLevel"],
              u"Errors Only|Warnings and Errors|Success, Warnings, and Errors|All Information");
    EXPECT_EQ(entries[u"comPort"], u"COM 1|COM 2|COM 3|COM 4|COM 5|COM 6|COM 7|COM 8");

    const MonoFormValues values = Shown(form);
    EXPECT_EQ(values.at(u"commType"), u"USB");
    EXPECT_EQ(values.at(u"port"), u"4");
    EXPECT_EQ(config.Act(u"apply", values), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwCommType"), 4u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwPort"), 4u);

    Driver().SetEmulating(1);
    const QVComponentDialogRequest emulating = CMonoConfig(Driver()).Form().Request(u"x", {});
    for (const auto& row : emulating.tables.at(u"controls"))
        if (row[1] == u"mode") {
            EXPECT_EQ(row[2], u"***Emulating Hardware***");
        }
}

// The dialog opens in the layout of the stored comm type with the COM entry
// of a serial port chosen, names the USB controller, locks the log level of
// a device that does not log and keeps "HardwareConfig" locked; Apply writes
// the logging flag and the chosen level.
TEST_F(MonoDialogsTest, TheConfigurationOpensInTheStoredLayoutAndWritesItsLogging) {
    const Variant zero(int32_t{0});
    struct Case {
        int32_t commType, port, controller;
        bool logging;
        const char16_t *shownComm, *comPort, *usbType, *portEnabled, *comEnabled, *prefixEnabled;
    } cases[] = {
        {2, 3, 0, false, u"SERIAL", u"COM 3", u"", u"0", u"1", u"0"},
        {1, 7, 0, true, u"GPIB", u"COM 7", u"", u"1", u"0", u"0"},
        {4, 2, 22, true, u"USB", u"COM 2", u"Minivex", u"1", u"0", u"1"},
        {0, 2, 23, false, u"USB", u"COM 2", u"uKT575", u"1", u"0", u"1"},
        {5, 1, 9, true, u"USB", u"COM 1", u"", u"1", u"0", u"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commType);
        Driver().OpenCommunicationsEx(static_cast<qvCommType>(c.commType), c.port, Variant(u"dev"),
                                      Variant(int32_t{9600}), Variant(int32_t{8}),
                                      Variant(int32_t{0}), Variant(int32_t{0}));
        Driver().SetDeviceConfigProperty(qvDevConfigControllerType, Variant(c.controller), zero,
                                         zero, zero);
        Driver().SetDeviceConfigProperty(qvDevConfigLogEnabled, Variant(int32_t{c.logging}), zero,
                                         zero, zero);
        Driver().SetDeviceConfigProperty(qvDevConfigLogLevel, Variant(int32_t{1}), zero, zero,
                                         zero);
        CMonoConfig config(Driver());
        const CMonoForm form = config.Form();
        const QVComponentDialogRequest request = form.Request(u"x", {});
        std::map<std::u16string, std::u16string> enabled;
        for (const auto& row : request.tables.at(u"controls")) enabled[row[1]] = row.back();
        std::u16string name;
        Driver().GetName(&name);
        EXPECT_EQ(request.texts.at(u"title"), u"Configure [" + name + u"]");
        MonoFormValues values = Shown(form);
        EXPECT_EQ(values.at(u"commType"), c.shownComm);
        EXPECT_EQ(values.at(u"comPort"), c.comPort);
        EXPECT_EQ(values.at(u"usbType"), c.usbType);
        EXPECT_EQ(values.at(u"logging"), c.logging ? u"1" : u"0");
        EXPECT_EQ(values.at(u"logLevel"), u"Warnings and Errors");
        EXPECT_EQ(enabled[u"port"], c.portEnabled);
        EXPECT_EQ(enabled[u"comPort"], c.comEnabled);
        EXPECT_EQ(enabled[u"baudRate"], c.comEnabled);
        EXPECT_EQ(enabled[u"prefix"], c.prefixEnabled);
        EXPECT_EQ(enabled[u"logLevel"], c.logging ? u"1" : u"0");
        EXPECT_EQ(enabled[u"hardwareConfig"], u"0");

        values[u"logging"] = c.logging ? u"0" : u"1";
        values[u"logLevel"] = u"All Information";
        EXPECT_EQ(config.Act(u"apply", values), u"");
        Variant logging, level;
        Driver().GetDeviceConfigProperty(qvDevConfigLogEnabled, &logging);
        Driver().GetDeviceConfigProperty(qvDevConfigLogLevel, &level);
        ASSERT_TRUE(SUCCEEDED(logging.changeType(VT_I4)));
        ASSERT_TRUE(SUCCEEDED(level.changeType(VT_I4)));
        EXPECT_EQ(logging.lVal != 0, !c.logging);
        EXPECT_EQ(level.lVal, 3);
        EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwCommType"),
                  static_cast<uint32_t>(c.commType == 1 || c.commType == 2 ? c.commType : 4));
    }
}

// Serial settings that none of the lists offers are written back as they
// were held, not replaced by a list's first guess.
TEST_F(MonoDialogsTest, TheConfigurationKeepsSerialSettingsItsListsDoNotOffer) {
    Driver().OpenCommunicationsEx(qvSerial, 3, Variant(u"dev"), Variant(int32_t{38400}),
                                  Variant(int32_t{3}), Variant(int32_t{1}), Variant(int32_t{2}));
    const Variant zero(int32_t{0});
    Driver().SetDeviceConfigProperty(qvDevConfigLogLevel, Variant(int32_t{7}), zero, zero, zero);
    CMonoConfig config(Driver());
    const MonoFormValues values = Shown(config.Form());
    EXPECT_EQ(values.at(u"logLevel"), u"7");
    EXPECT_EQ(values.at(u"baudRate"), u"38400");  // shown as no entry of the list
    EXPECT_EQ(values.at(u"parity"), u"Odd");
    EXPECT_EQ(config.Act(u"apply", values), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwBaudRate"), 38400u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwDataBits"), 3u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwParityBits"), 1u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwStopBits"), 2u);
    Variant level;
    Driver().GetDeviceConfigProperty(qvDevConfigLogLevel, &level);
    ASSERT_TRUE(SUCCEEDED(level.changeType(VT_I4)));
    EXPECT_EQ(level.lVal, 7);
    // A choice made in a list is what is written.
    MonoFormValues chosen = values;
    chosen[u"baudRate"] = u"9600";
    chosen[u"dataBits"] = u"7";
    EXPECT_EQ(config.Act(u"apply", chosen), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwBaudRate"), 9600u);
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwDataBits"), 7u);
}

// A serial port the COM list does not offer (COM 9) selects no entry; with
// no other choice made, Apply writes the held port back, as it does for the
// serial settings, and a COM entry chosen is what is written.
TEST_F(MonoDialogsTest, TheConfigurationKeepsASerialPortItsComListDoesNotOffer) {
    Driver().OpenCommunicationsEx(qvSerial, 9, Variant(u"dev"), Variant(int32_t{9600}),
                                  Variant(int32_t{8}), Variant(int32_t{0}), Variant(int32_t{0}));
    CMonoConfig config(Driver());
    MonoFormValues values = Shown(config.Form());
    EXPECT_EQ(values.at(u"commType"), u"SERIAL");
    for (const char16_t* none : {u"COM 9", u""}) {
        values[u"comPort"] = none;
        values[u"name"] = u"Renamed";
        EXPECT_EQ(config.Act(u"apply", values), u"");
        EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwPort"), 9u);
        std::u16string name;
        Driver().GetName(&name);
        EXPECT_EQ(name, u"Renamed");
    }
    values[u"comPort"] = u"COM 2";
    config.Act(u"comPort", values);
    EXPECT_EQ(config.Act(u"apply", values), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwPort"), 2u);
}

// A failure of Apply is shown to the user ("Error Information", then its
// details) whatever display mode the driver's own error record has.
TEST_F(MonoDialogsTest, TheConfigurationShowsAFailedApply) {
    CMonoConfig config(Driver());
    const MonoFormValues values = Shown(config.Form());
    Driver().SetUniqueId(u"Unknown");  // Save refuses a device without its id
    const size_t before = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(config.Act(u"apply", values), u"");
    const std::vector<QVPromptRequest> asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), before + 2);
    EXPECT_EQ(asked[before].caption, u"Error Information");
    EXPECT_EQ(asked[before + 1].caption, u"Error Details");
    EXPECT_NE(asked[before + 1].text.find(u"CMonoConfig::OnBUTTONApply"), std::u16string::npos);
}

// Apply reads every edit whole before it writes: a port, device number or
// default wavelength that is no number keeps the dialog and writes nothing.
TEST_F(MonoDialogsTest, TheConfigurationRefusesAnEditThatIsNoNumber) {
    CMonoConfig config(Driver());
    const MonoFormValues shown = Shown(config.Form());
    struct Case {
        const char16_t *key, *value, *answer;
    } cases[] = {
        {u"port", u"", u"Please enter an integer."},
        {u"port", u"12x", u"Please enter an integer."},
        {u"deviceNumber", u"", u"Please enter an integer."},
        {u"deviceNumber", u"99999999999", u"Please enter an integer."},
        {u"defaultWavelength", u"abc", u"Please enter a number."},
        {u"defaultWavelength", u"3O0", u"Please enter a number."},
        {u"defaultWavelength", u"", u"Please enter a number."},
    };
    for (const Case& c : cases) {
        MonoFormValues values = shown;
        values[u"name"] = u"Renamed";
        values[c.key] = c.value;
        EXPECT_EQ(config.Act(u"apply", values), c.answer);
        std::u16string name;
        Driver().GetName(&name);
        EXPECT_NE(name, u"Renamed");
    }
    MonoFormValues values = shown;
    values[u"port"] = u"5";
    values[u"defaultWavelength"] = u"532.5";
    values[u"fixed"] = u"1";
    EXPECT_EQ(config.Act(u"ok", values), u"");
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwPort"), 5u);
    // OK saves: the driver reads both fixed-wavelength values back.
    EXPECT_EQ(QueryRegistryDword(Key().Get(), u"dwMonoIsFixed"), 1u);
    ASSERT_EQ(Driver().Load(), S_OK);
    double fixed = 0.0;
    Driver().GetFixedPosition(&fixed);
    EXPECT_EQ(fixed, 532.5);
    VARIANT_BOOL isFixed = VARIANT_FALSE;
    Driver().IsFixedPosition(&isFixed);
    EXPECT_EQ(isFixed, VARIANT_TRUE);
}

// A density off the scale or no number is refused with the "Mono Grating"
// box and set back to the table's; an offset that is no number keeps the
// dialog; a fraction is cut after a word, and a changed offset warns that
// the hardware must be initialised again.
TEST_F(MonoDialogsTest, TheAccessoriesRefuseADensityOffTheScaleAndWriteNothing) {
    CMonoConfigAcc accessories(Driver());
    MonoFormValues values = Shown(accessories.Form());
    EXPECT_EQ(values[u"totalPositions"], u"3");
    values[u"frontShutter"] = u"1";
    const double held = Driver().Gratings()->GetDensity(1);
    for (const char16_t* density : {u"20000", u"0", u"12x", u"abc", u""}) {
        values[u"density2"] = density;
        const size_t asked = QVHeadlessErrorPrompt().Asked().size();
        EXPECT_EQ(accessories.Act(u"ok", values),
                  u"set\ndensity2\t" + os::formatW(u"%.10g", held) + u"\ndensity2.focus\t1\n");
        ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), asked + 1);
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().caption, u"Mono Grating");
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text,
                  u"Mono Grating #2 has been set to an invalid value (" + std::u16string(density) +
                      u")");
        EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 0);
    }
    values[u"density2"] = u"600";
    for (const char16_t* offset : {u"abc", u"1-2", u"", u"1e12"}) {
        values[u"offset1"] = offset;
        EXPECT_EQ(accessories.Act(u"ok", values), u"Please enter a number.");
        EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 0);
    }
    // An offset written with a point is cut towards zero with a word and
    // shown cut, the dialog kept; the next OK writes it.
    for (const auto& [offset, whole] : {std::pair{u"12.7", u"12"}, std::pair{u"12.0", u"12"},
                                        std::pair{u"-3.9", u"-3"}}) {
        values[u"offset1"] = offset;
        const size_t asked = QVHeadlessErrorPrompt().Asked().size();
        EXPECT_EQ(accessories.Act(u"ok", values), MonoFormShow({{u"offset1", whole}}));
        ASSERT_EQ(QVHeadlessErrorPrompt().Asked().size(), asked + 1);
        EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().text,
                  u"Software offset value could not have fractions. Adjusting...");
        EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 0);
    }
    values[u"offset1"] = u"12";
    const size_t asked = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 1);
    EXPECT_EQ(Driver().Gratings()->GetDensity(1), 600.0);
    EXPECT_EQ(Driver().Gratings()->GetStepOffset(0), 12);
    std::vector<std::u16string> captions;
    for (size_t i = asked; i < QVHeadlessErrorPrompt().Asked().size(); ++i)
        captions.push_back(QVHeadlessErrorPrompt().Asked()[i].text.substr(0, 20));
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"WARNING: Any changes"}));
    EXPECT_FALSE(accessories.ShowsSecondHalf());
}

// The grating rows past the turret's positions are locked (density, blaze
// and description); the offsets follow "Use Software Offsets" alone.
TEST_F(MonoDialogsTest, TheAccessoriesLockTheGratingRowsPastTheTurretsPositions) {
    for (const int32_t count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        Driver().Gratings()->SetCount(count);
        CMonoConfigAcc accessories(Driver());
        const QVComponentDialogRequest request = accessories.Form().Request(u"x", {});
        std::map<std::u16string, std::u16string> enabled;
        for (const auto& row : request.tables.at(u"controls")) enabled[row[1]] = row[9];
        const std::u16string offsets = Driver().Gratings()->GetUseSoftwareOffsets() ? u"1" : u"0";
        for (int32_t i = 1; i <= 3; ++i) {
            const std::u16string n = os::formatW(u"%i", i);
            const std::u16string row = i <= count ? u"1" : u"0";
            EXPECT_EQ(enabled[u"density" + n], row) << i;
            EXPECT_EQ(enabled[u"blaze" + n], row) << i;
            EXPECT_EQ(enabled[u"description" + n], row) << i;
            EXPECT_EQ(enabled[u"offset" + n], offsets) << i;
        }
    }
}

// OK without any slit ticked says so (no caption of its own) and writes all
// the same: the user's other choices are not lost.
TEST_F(MonoDialogsTest, TheAccessoriesOkWithoutASlitSaysSoAndStillWrites) {
    CMonoConfigAcc accessories(Driver());
    MonoFormValues values = Shown(accessories.Form());
    for (int32_t slit = 0; slit < 6; ++slit) values[os::formatW(u"slit%i", slit)] = u"0";
    values[u"sideShutter"] = u"1";
    const size_t asked = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    ASSERT_GT(QVHeadlessErrorPrompt().Asked().size(), asked);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked()[asked].text, u"No slit.  Please verify.");
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked()[asked].caption, u"");
    EXPECT_EQ(Driver().Shutters()->IsInstalled(1), 1);
    for (int32_t slit = 0; slit < 6; ++slit) EXPECT_EQ(Driver().Slits()->IsInstalled(slit), 0);
}

// The accessories' boxes and mirror types answer at once: "Use Software
// Offsets" frees or locks the offsets (and counts as an offset change), the
// intermediate slits' boxes their type lists, and each mirror's box and type
// its lists as the mirror rules say.
// The slit type lists hold the database's named types in number order; a
// section named -1 or without a name stays out, and the slit table takes
// the highest type number as its maximum, so a type chosen here is kept.
TEST_F(MonoDialogsTest, TheAccessoriesListTheNamedSlitTypesAndRaiseTheMaximumType) {
    {
        std::ofstream file(world.DatabaseFolder() / "qvAllSlits.ini", std::ios::app);
        file << "\n[40]\nname=Wide 40 mm\n[-1]\nname=Minus one\n[44]\nname=\n";
    }
    CSlits& slits = *Driver().Slits();
    EXPECT_FALSE(slits.IsValidSlitType(44));  // the database's MAX_INDEX is 15
    CMonoConfigAcc accessories(Driver());
    const QVComponentDialogRequest request = accessories.Form().Request(u"x", {});
    std::u16string entries;
    for (const auto& row : request.tables.at(u"controls"))
        if (row[1] == u"slit0Type") entries = row[4];
    EXPECT_EQ(entries, u"Manual 2 mm|Motorised 7 mm|Motorised 3000 um|Wide 40 mm");
    EXPECT_TRUE(slits.IsValidSlitType(44));
    EXPECT_FALSE(slits.IsValidSlitType(45));
}

// Two slit types of one name: a slit that holds the second keeps it on OK,
// rather than taking the first type of that name.
TEST_F(MonoDialogsTest, TheAccessoriesKeepASlitTypeThatSharesItsNameWithAnother) {
    {
        std::ofstream file(world.DatabaseFolder() / "qvAllSlits.ini", std::ios::app);
        file << "\n[14]\nname=Motorised 7 mm\n";
    }
    CSlits& slits = *Driver().Slits();
    slits.SetInstalled(0, 1);
    slits.SetType(0, 14);
    slits.SetType(1, 12);
    CMonoConfigAcc accessories(Driver());
    MonoFormValues values = Shown(accessories.Form());
    EXPECT_EQ(values[u"slit0Type"], u"Motorised 7 mm");
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(slits.GetType(0), 14);
    EXPECT_EQ(slits.GetType(1), 12);
    values[u"slit1Type"] = u"Manual 2 mm";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(slits.GetType(1), 2);
}

// A controllable mirror whose held default location is neither axial nor
// lateral shows no selection, and OK keeps that location; one chosen is
// written.
TEST_F(MonoDialogsTest, TheAccessoriesWriteAMirrorsDefaultOnlyWhenItsListHasASelection) {
    CMirrors& mirrors = *Driver().Mirrors();
    mirrors.SetInstalled(0, 1);
    mirrors.SetMirrorType(0, MirrorTypeControllable);
    mirrors.SetDefaultLocation(0, 5);
    CMonoConfigAcc accessories(Driver());
    MonoFormValues values = Shown(accessories.Form());
    EXPECT_EQ(values[u"entranceDefault"], u"");
    values[u"frontShutter"] = u"1";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(Driver().Shutters()->IsInstalled(0), 1);
    EXPECT_EQ(mirrors.GetDefaultLocation(0), 5);
    values[u"entranceDefault"] = u"Lateral";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(mirrors.GetDefaultLocation(0), 3);
}

// A mirror type the type list does not offer (0 for a table never set,
// or an unknown number) shows no selection, and OK keeps it rather than
// storing "Controllable".
TEST_F(MonoDialogsTest, TheAccessoriesKeepAMirrorTypeTheirListDoesNotOffer) {
    CMirrors& mirrors = *Driver().Mirrors();
    mirrors.SetInstalled(0, 1);
    mirrors.SetMirrorType(0, 0);
    mirrors.SetInstalled(1, 1);
    mirrors.SetMirrorType(1, 7);
    CMonoConfigAcc accessories(Driver());
    MonoFormValues values = Shown(accessories.Form());
    EXPECT_EQ(values[u"entranceType"], u"");
    EXPECT_EQ(values[u"exitType"], u"");
    values[u"slit0"] = u"1";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(Driver().Slits()->IsInstalled(0), 1) << "the OK wrote";
    EXPECT_EQ(mirrors.GetMirrorType(0), 0);
    EXPECT_EQ(mirrors.GetMirrorType(1), 7);
    values[u"exitType"] = u"Fixed Lateral";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    EXPECT_EQ(mirrors.GetMirrorType(1), MirrorTypeFixedLateral);
}

// A double monochromator: Mono1 (model 71) with Mono2 (model 70) as its
// second half.
class DoubleMono : public ::testing::Test {
protected:
    void SetUp() override {
        world.AddMono({u"Mono1", 71, 1, u"Mono2", u""});
        world.AddMono({u"Mono2", 70, 2, u"", u"Mono1"});
        mono = world.Create();
        ASSERT_TRUE(mono);
        ASSERT_NE(Driver().Child(), nullptr);
    }
    CMonoWork& Driver() { return *world.Object(mono.get()).Driver(); }

    MonoWorld world;
    ComPtr<IQVMonoReqd> mono;
};
using MonoAccessoriesDouble = DoubleMono;
using MonoConfigDouble = DoubleMono;
using MonoAdvancedDouble = DoubleMono;

// One half of a double monochromator shows the second half's mirrors and
// OK writes them to the second half; grating rows at or above the total
// positions are locked.
TEST_F(MonoAccessoriesDouble, TheSecondHalfsMirrorsAreShownAndWrittenToItsOwnObject) {
    CMonoWork& driver = Driver();
    driver.Gratings()->SetCount(2);
    CMonoConfigAcc accessories(driver);
    EXPECT_TRUE(accessories.ShowsSecondHalf());
    const QVComponentDialogRequest request = accessories.Form().Request(u"x", {});
    MonoFormValues values;
    std::map<std::u16string, std::u16string> enabled;
    bool secondGroup = false;
    for (const auto& row : request.tables.at(u"controls")) {
        if (row[0] == u"group" && row[2] == u"Mirrors (2nd Mono)") secondGroup = true;
        if (row[1].empty() || row[0] == u"label") continue;
        values[row[1]] = row[3];
        if (row.size() > 9) enabled[row[1]] = row[9];
    }
    EXPECT_TRUE(secondGroup);
    EXPECT_EQ(enabled[u"density2"], u"1");
    EXPECT_EQ(enabled[u"density3"], u"0");
    EXPECT_EQ(enabled[u"description3"], u"0");
    values[u"slit0"] = u"1";
    values[u"childentrance"] = u"1";
    values[u"childentranceType"] = u"Fixed Lateral";
    values[u"childentranceDefault"] = u"Lateral";
    values[u"childexit"] = u"0";
    values[u"childexitType"] = u"Controllable";
    values[u"childexitDefault"] = u"Axial";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    const auto childNumber = [&](int32_t id) {
        Variant value;
        EXPECT_EQ(driver.Child()->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id),
                                                          &value),
                  S_OK);
        return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : -99;
    };
    EXPECT_NE(childNumber(21), 0);
    EXPECT_EQ(childNumber(22), 0);
    EXPECT_EQ(childNumber(39), MirrorTypeFixedLateral);
    EXPECT_EQ(childNumber(40), MirrorTypeControllable);
    EXPECT_EQ(childNumber(209), 3);
    EXPECT_EQ(childNumber(210), 2);
    mono->Uninitialize();
}

// The second half's mirror types likewise: a type its list does not offer
// stays as the second half holds it.
TEST_F(MonoAccessoriesDouble, TheSecondHalfKeepsAMirrorTypeTheListDoesNotOffer) {
    CMonoWork& driver = Driver();
    IQVMonoReqd* child = driver.Child();
    for (const auto& [id, value] : {std::pair{21, 1}, std::pair{22, 1}, std::pair{39, 0},
                                    std::pair{40, int32_t{MirrorTypeFixedLateral}}})
        ASSERT_EQ(child->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id),
                                                 Variant(int32_t{value}), Variant::missing(),
                                                 Variant::missing(), Variant::missing()),
                  S_OK);
    CMonoConfigAcc accessories(driver);
    MonoFormValues values;
    const QVComponentDialogRequest request = accessories.Form().Request(u"x", {});
    for (const auto& row : request.tables.at(u"controls"))
        if (!row[1].empty() && row[0] != u"label") values[row[1]] = row[3];
    EXPECT_EQ(values[u"childentranceType"], u"");
    EXPECT_EQ(values[u"childexitType"], u"Fixed Lateral");
    values[u"slit0"] = u"1";
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    const auto childNumber = [&](int32_t id) {
        Variant value;
        child->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), &value);
        return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : -99;
    };
    EXPECT_EQ(childNumber(39), 0);
    EXPECT_EQ(childNumber(40), MirrorTypeFixedLateral);
    mono->Uninitialize();
}

TEST_F(MonoDialogsTest, TheAccessoriesBoxesAndMirrorTypesFreeOrLockTheirFieldsAtOnce) {
    CMonoConfigAcc accessories(Driver());
    const CMonoForm form = accessories.Form();
    std::map<std::u16string, std::u16string> kinds = Kinds(form);
    for (const char16_t* key : {u"useOffsets", u"slit4", u"slit5", u"entrance", u"exit"})
        EXPECT_EQ(kinds[key], u"switch") << os::utf16ToUtf8(key);
    EXPECT_EQ(kinds[u"entranceType"], u"choice");
    MonoFormValues values = Shown(form);

    const bool offsets = Driver().Gratings()->GetUseSoftwareOffsets() != 0;
    for (const bool on : {!offsets, offsets}) {
        values[u"useOffsets"] = on ? u"1" : u"0";
        const std::u16string shown = on ? u"1" : u"0";
        EXPECT_EQ(accessories.Act(u"useOffsets", values),
                  MonoFormShow({{u"offset1.enabled", shown},
                                {u"offset2.enabled", shown},
                                {u"offset3.enabled", shown}}));
    }
    for (const char16_t* slit : {u"slit4", u"slit5"}) {
        for (const char16_t* on : {u"1", u"0"}) {
            values[slit] = on;
            EXPECT_EQ(accessories.Act(slit, values),
                      MonoFormShow({{std::u16string(slit) + u"Type.enabled", on}}));
        }
    }
    // Each mirror list has its label, freed and locked with it.
    const QVComponentDialogRequest request = form.Request(u"x", {});
    std::map<std::u16string, std::u16string> labels;
    for (const auto& row : request.tables.at(u"controls"))
        if (row[0] == u"label") labels[row[1]] = row[2] + u"/" + row[9];
    const bool entrance = Driver().Mirrors()->IsInstalled(0) != 0;
    const bool controllable =
        entrance && Driver().Mirrors()->GetMirrorType(0) == MirrorTypeControllable;
    EXPECT_EQ(labels[u"entranceTypeLabel"], entrance ? u"Type/1" : u"Type/0");
    EXPECT_EQ(labels[u"entranceDefaultLabel"], controllable ? u"Default/1" : u"Default/0");
    EXPECT_EQ(labels[u"exitTypeLabel"].substr(0, 5), u"Type/");
    EXPECT_EQ(labels[u"exitDefaultLabel"].substr(0, 8), u"Default/");
    const struct {
        const char16_t *box, *type, *action;
        MonoFormValues shown;
    } mirrors[] = {
        {u"1",
         u"Fixed Lateral",
         u"entranceType",
         {{u"entranceDefault", u"Lateral"},
          {u"entranceDefault.enabled", u"0"},
          {u"entranceDefaultLabel.enabled", u"0"},
          {u"entranceType.enabled", u"1"},
          {u"entranceTypeLabel.enabled", u"1"}}},
        {u"1",
         u"Controllable",
         u"entranceType",
         {{u"entranceDefault.enabled", u"1"},
          {u"entranceDefaultLabel.enabled", u"1"},
          {u"entranceType.enabled", u"1"},
          {u"entranceTypeLabel.enabled", u"1"}}},
        {u"0",
         u"Controllable",
         u"entrance",
         {{u"entranceDefault", u"Axial"},
          {u"entranceDefault.enabled", u"0"},
          {u"entranceDefaultLabel.enabled", u"0"},
          {u"entranceType.enabled", u"0"},
          {u"entranceTypeLabel.enabled", u"0"}}},
    };
    for (const auto& m : mirrors) {
        SCOPED_TRACE(os::utf16ToUtf8(m.type));
        values[u"entrance"] = m.box;
        values[u"entranceType"] = m.type;
        EXPECT_EQ(accessories.Act(m.action, values), MonoFormShow(m.shown));
    }
    // "Use Software Offsets" switched and back still asks for a new initialisation.
    values[u"slit0"] = u"1";
    const size_t asked = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(accessories.Act(u"ok", values), u"");
    ASSERT_GT(QVHeadlessErrorPrompt().Asked().size(), asked);
    EXPECT_EQ(QVHeadlessErrorPrompt().Asked().back().caption, u"Hardware Reinit Required");
}

TEST_F(MonoDialogsTest, TheSetupTestDrivesTheMonochromatorByHand) {
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    CMonoSetup setup(Driver());
    MonoFormValues values = Shown(setup.Form());
    values[u"target"] = u"632.8";
    EXPECT_EQ(setup.Act(u"movetoWl", values), u"");
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 632.8);
    EXPECT_EQ(setup.Act(u"busy", values), u"set\nbusyText\tTrue\n");
    world.Clock().advance(std::chrono::seconds(60));
    EXPECT_EQ(setup.Act(u"busy", values), u"set\nbusyText\tFalse\n");
    EXPECT_EQ(setup.Act(u"readWl", values), u"set\nwavelength\t632.8\n");
    // "Changeto" without a grating chosen sends nothing.
    world.Controller().ClearRecord();
    EXPECT_EQ(setup.Act(u"changeto", values), u"");
    EXPECT_TRUE(world.Controller().Commands().empty());
    mono->Uninitialize();
}

// A driver that records what the setup test asks of it.
class RecordingMono final : public CMonoWork {
public:
    RecordingMono() : CMonoWork(nullptr, nullptr) {}
    std::vector<std::string> calls;
    HRESULT MonoCalibrate(double wavelength, int32_t mode) override {
        return Record("MonoCalibrate " + Number(wavelength) + " " + std::to_string(mode));
    }
    HRESULT SlitReadPosition(int32_t slit, double* width) override {
        *width = 10.0 * slit + 5.0;
        return Record("SlitReadPosition " + std::to_string(slit));
    }
    HRESULT SlitMovetoPosition(int32_t slit, double width) override {
        return Record("SlitMovetoPosition " + std::to_string(slit) + " " + Number(width));
    }
    HRESULT SlitCalibrateToZero(int32_t slit) override {
        return Record("SlitCalibrateToZero " + std::to_string(slit));
    }
    HRESULT IsReady(VARIANT_BOOL* ready) override {
        *ready = VARIANT_TRUE;
        return Record("IsReady");
    }
    HRESULT ReadGratingDensity(double* density, VARIANT* densities) override {
        *density = 1800.0;
        com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R8, 0, 2);
        for (int32_t i = 0; i < 2; ++i) {
            const double each = i == 0 ? 1800.0 : 600.9;
            com::SafeArrayPutElement(array, &i, &each);
        }
        Variant::adoptArray(array, VT_R8).detach(densities);
        return Record("ReadGratingDensity");
    }
    HRESULT MovetoGrating(double density) override { return Record("MovetoGrating " + Number(density)); }

private:
    static std::string Number(double value) { return os::utf16ToUtf8(MonoFormatNumber(value, "%.10g")); }
    HRESULT Record(std::string call) {
        calls.push_back(std::move(call));
        return S_OK;
    }
};

// Each button asks its one operation of the driver: the slit list's entries
// name their slit locations, "Calibrate" passes mode 0, "Changeto" the whole
// density of the chosen entry and nothing without one.
TEST_F(MonoDialogsTest, EachSetupButtonAsksItsOperationWithTheSelectedSlitAndGrating) {
    RecordingMono driver;
    driver.SetName(u"Spectro A");
    CMonoSetup setup(driver);
    const QVComponentDialogRequest opened = setup.Form().Request(u"x", {});
    EXPECT_EQ(opened.texts.at(u"title"), u"Setup -[Spectro A]");
    MonoFormValues values = Shown(setup.Form());
    EXPECT_EQ(values[u"slit"], u"Front_Entrance") << "the slit list opens at its first entry";
    EXPECT_EQ(values[u"busyText"], u"");
    values[u"calibration"] = u"546.07";
    EXPECT_EQ(setup.Act(u"calibrate", values), u"");
    const struct {
        const char16_t* shown;
        int32_t location;
    } slits[] = {{u"Front_Entrance", Front_Entrance},
                 {u"Front_Exit", Front_Exit},
                 {u"Side_Entrance", Side_Entrance},
                 {u"Side_Exit", Side_Exit}};
    values[u"slitTarget"] = u"250";
    for (const auto& slit : slits) {
        values[u"slit"] = slit.shown;
        EXPECT_EQ(setup.Act(u"readSw", values),
                  u"set\nslitWidth\t" + MonoFormatNumber(10.0 * slit.location + 5.0, "%.10g") + u"\n");
        EXPECT_EQ(setup.Act(u"movetoSw", values), u"");
        EXPECT_EQ(setup.Act(u"zeroSw", values), u"");
    }
    EXPECT_EQ(setup.Act(u"ready", values), u"set\nreadyText\tTrue\n");
    values[u"grating.index"] = u"-1";
    EXPECT_EQ(setup.Act(u"changeto", values), u"") << "nothing listed, nothing chosen";
    EXPECT_EQ(setup.Act(u"getGrating", values), u"set\ndensity\t1800\ngrating\t1800|600.9|\n");
    values[u"grating.index"] = u"1";
    EXPECT_EQ(setup.Act(u"changeto", values), u"");
    values[u"grating.index"] = u"2";
    EXPECT_EQ(setup.Act(u"changeto", values), u"") << "no such entry";
    EXPECT_EQ(driver.calls,
              (std::vector<std::string>{
                  "MonoCalibrate 546.07 0",     "SlitReadPosition 0",    "SlitMovetoPosition 0 250",
                  "SlitCalibrateToZero 0",      "SlitReadPosition 2",    "SlitMovetoPosition 2 250",
                  "SlitCalibrateToZero 2",      "SlitReadPosition 1",    "SlitMovetoPosition 1 250",
                  "SlitCalibrateToZero 1",      "SlitReadPosition 3",    "SlitMovetoPosition 3 250",
                  "SlitCalibrateToZero 3",      "IsReady",               "ReadGratingDensity",
                  "MovetoGrating 600"}));
}

// "Get Grating" shows the current density and, once per window, lists the
// densities the driver hands back; a second press leaves the list (and the
// entry chosen in it) alone, a new window lists them again.
TEST_F(MonoDialogsTest, GetGratingListsTheDriversDensitiesOncePerWindow) {
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    CGratings* gratings = Driver().Gratings();
    ASSERT_NE(gratings, nullptr);
    ASSERT_GE(gratings->GetCount(), 2);
    gratings->SetDensity(1, 599.75);
    std::u16string list;
    for (int32_t i = 0; i < gratings->GetCount(); ++i)
        list += MonoFormatNumber(gratings->GetDensity(i), "%.10g") + u"|";
    double current = 0.0;
    ASSERT_EQ(Driver().ReadGratingDensity(&current, nullptr), S_OK);
    const std::u16string density = u"density\t" + MonoFormatNumber(current, "%.10g") + u"\n";
    CMonoSetup setup(Driver());
    MonoFormValues values = Shown(setup.Form());
    EXPECT_EQ(setup.Act(u"getGrating", values), u"set\n" + density + u"grating\t" + list + u"\n");
    EXPECT_EQ(setup.Act(u"getGrating", values), u"set\n" + density) << "the list is filled once";
    values = Shown(setup.Form());
    EXPECT_EQ(setup.Act(u"getGrating", values), u"set\n" + density + u"grating\t" + list + u"\n")
        << "a new window lists them again";
    mono->Uninitialize();
}

// The setup test's groups and its ">>"; its targets are digit fields read
// whole: one that is no number moves nothing and keeps the dialog with the
// framework's message. A driver error names the button that raised it.
TEST_F(MonoDialogsTest, TheSetupTestReadsItsTargetsWholeAndNamesTheButtonOfAnError) {
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    CMonoSetup setup(Driver());
    std::map<std::u16string, std::u16string> kinds;
    std::vector<std::u16string> groups;
    const QVComponentDialogRequest request = setup.Form().Request(u"x", {});
    for (const auto& row : request.tables.at(u"controls")) {
        if (row[0] == u"group") groups.push_back(row[2]);
        if (!row[1].empty()) kinds[row[1]] = row[0];
    }
    EXPECT_EQ(groups,
              (std::vector<std::u16string>{u"Wavelength (nm)", u"Slit Width (steps)",
                                           u"Gratings (grooves/mm)", u"Shutter", u"Mirrors"}));
    // It opens compressed, its right edge at the "Shutter" group; ">>"
    // expands it to that group's right edge and "<<" compresses it again.
    EXPECT_EQ(request.texts.at(u"width"), u"170");
    EXPECT_EQ(kinds[u"expand"], u"toggle");
    EXPECT_EQ(setup.Act(u"expand", {{u"expand", u">>"}}), u"set\n@width\t290\nexpand\t<<\n");
    EXPECT_EQ(setup.Act(u"expand", {{u"expand", u"<<"}}), u"set\n@width\t170\nexpand\t>>\n");
    MonoFormValues values = Shown(setup.Form());
    world.Controller().ClearRecord();
    for (const auto& [action, field] :
         {std::pair{u"movetoWl", u"target"}, std::pair{u"calibrate", u"calibration"},
          std::pair{u"movetoSw", u"slitTarget"}}) {
        EXPECT_EQ(kinds[field], u"digits") << os::utf16ToUtf8(field);
        for (const char16_t* bad : {u"", u"abc", u"12x", u"3O0"}) {
            MonoFormValues typed = values;
            typed[field] = bad;
            EXPECT_EQ(setup.Act(action, typed), u"Please enter a number.");
        }
    }
    EXPECT_TRUE(world.Controller().Commands().empty()) << "a refused field sends nothing";
    // Shown to the user whatever display mode the driver's record has.
    world.Persona().SetSilent(true);
    values[u"target"] = u"404";
    const size_t before = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(setup.Act(u"movetoWl", values), u"");
    const std::vector<QVPromptRequest> asked = QVHeadlessErrorPrompt().Asked();
    // A busy check that failed says neither "True" nor "False": the field
    // keeps what it showed.
    EXPECT_EQ(setup.Act(u"busy", values), u"");
    world.Persona().SetSilent(false);
    ASSERT_EQ(asked.size(), before + 2);
    EXPECT_EQ(asked[before].caption, u"Error Information");
    EXPECT_NE(asked[before + 1].text.find(u"CMonoSetup::OnBUTTONMovetoWl"), std::u16string::npos)
        << os::utf16ToUtf8(asked[before + 1].text);
    mono->Uninitialize();
}

TEST_F(MonoDialogsTest, SetupLeavesItsWindowUpAndUninitializeClosesIt) {
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    devicebase_testing::WindowPrompt prompt;
    QVSetErrorPrompt(&prompt);
    QVMONOLib::CMonochromator& object = world.Object(mono.get());
    EXPECT_EQ(object.Setup(), S_OK);
    EXPECT_EQ(object.Setup(), S_OK);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[0].second.name, u"QVMono.Setup");
    EXPECT_EQ(prompt.shown[0].first, prompt.shown[1].first) << "one window for both calls";
    // The window's buttons reach the driver after Setup returned.
    const auto act = prompt.shown[1].second.act;
    EXPECT_EQ(act(u"movetoWl", u"target\t404.7\nslit\tFront_Entrance\n"), u"");
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 404.7);
    // While another caller has the driver, a button does nothing and says so.
    std::promise<void> held, done;
    std::thread holder([&] {
        std::lock_guard hold(*Driver().ObjectLock());
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_EQ(act(u"movetoWl", u"target\t500\n"), kMonoSetupBusy);
    done.set_value();
    holder.join();
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 404.7);
    mono->Uninitialize();
    EXPECT_EQ(prompt.hidden, std::vector<uint64_t>{prompt.shown[0].first});
    EXPECT_EQ(act(u"movetoWl", u"target\t500\n"), u"") << "a late click reaches no driver";
    EXPECT_DOUBLE_EQ(world.Persona().Wavelength(), 404.7);
    QVSetErrorPrompt(nullptr);
}

TEST_F(MonoDialogsTest, TheCalibrationPromptTakesOnlyAReadingWithinTheLimits) {
    CMonoCalibrationPrompt prompt(Driver(), u"Nanometers", kMonoUnset);
    MonoFormValues values = Shown(prompt.Form());
    EXPECT_EQ(values[u"value"], u"");
    values[u"value"] = u"2000";
    EXPECT_EQ(prompt.Act(u"ok", values), u"Input 2000 is out of range [-10, 1500].  Try again.");
    // A reading that is no number is refused, not taken as 0 (within the limits).
    for (const char16_t* bad : {u"abc", u"", u"53x"}) {
        values[u"value"] = bad;
        EXPECT_EQ(prompt.Act(u"ok", values), u"Please enter a number.");
    }
    values[u"value"] = u"532.1";
    EXPECT_EQ(prompt.Act(u"ok", values), u"");
    EXPECT_DOUBLE_EQ(prompt.GetValue(), 532.1);

    // A known last wavelength starts the field, with twelve significant
    // digits; the message names the device.
    Driver().SetName(u"Left mono");
    for (const auto& [initial, shown] : {std::pair<double, std::u16string>{532.1, u"532.1"},
                                         {1234.56789012345, u"1234.56789012"}}) {
        CMonoCalibrationPrompt known(Driver(), u"Nanometers", initial);
        const CMonoForm form = known.Form();
        const QVComponentDialogRequest request = form.Request(u"x", {});
        bool message = false;
        for (const auto& row : request.tables.at(u"controls"))
            if (std::find(row.begin(), row.end(),
                          u"Left mono needs manual calibration.\nTake position reading from "
                          u"mechanical counter and enter below.") != row.end())
                message = true;
        EXPECT_TRUE(message);
        EXPECT_EQ(Shown(known.Form())[u"value"], shown);
    }
}

}  // namespace

namespace {

// A double monochromator whose second half cannot store its settings: Apply
// says so, as it does for the first half's own failure.
TEST_F(MonoConfigDouble, AnApplyTheSecondHalfCannotSaveIsShown) {
    CMonoWork& driver = Driver();
    CMonoConfig config(driver);
    MonoFormValues values;
    const QVComponentDialogRequest request = config.Form().Request(u"x", {});
    for (const auto& row : request.tables.at(u"controls"))
        if (!row[1].empty() && row[0] != u"label") values[row[1]] = row[3];
    // Save refuses a device without its id.
    ASSERT_EQ(driver.Child()->put_Uniqueid(com::BStr(u"Unknown").get()), S_OK);
    const size_t before = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(config.Act(u"apply", values), u"");
    const std::vector<QVPromptRequest> asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), before + 2);
    EXPECT_EQ(asked[before].caption, u"Error Information");
    EXPECT_NE(asked[before + 1].text.find(u"CMonoConfig::OnBUTTONApply"), std::u16string::npos);
    mono->Uninitialize();
}

// OK on the advanced dialog of a double monochromator whose second half
// cannot store its settings shows the failure, not that the changes were saved.
TEST_F(MonoAdvancedDouble, AnOkTheSecondHalfCannotSaveIsShownAsAFailure) {
    CMonoWork& driver = Driver();
    ASSERT_EQ(driver.Child()->put_Uniqueid(com::BStr(u"Unknown").get()), S_OK);
    OkAtOncePrompt prompt;
    QVSetErrorPrompt(&prompt);
    CMonoAdvancedConfig advanced(driver);
    advanced.Run();
    QVSetErrorPrompt(nullptr);
    ASSERT_FALSE(prompt.boxes.empty());
    EXPECT_EQ(prompt.boxes.front().first, u"Error Information");
    for (const auto& box : prompt.boxes) EXPECT_NE(box.first, u"Parameter Changes Saved");
    mono->Uninitialize();
}

}  // namespace
