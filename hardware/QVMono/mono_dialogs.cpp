/*
 * Builds the monochromator's dialogs as form descriptions, hands them to the error prompt service
 * to be shown, and carries out what the user does in them. A Form method fills the fields from the
 * driver; the Act method beside it receives an action's name with the current field values and
 * answers with an empty text, a set of fields to change, or a message. The configuration dialog
 * opens the accessories dialog, which opens the advanced one, all on the same driver object. Field
 * keys tie Form and Act together, so a key renamed in one has to be renamed in the other.
 */
#include "hardware/QVMono/mono_dialogs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "hardware/QVConfigBrowserComponent/config_browser_interface.h"
#include "hardware/QVMono/database/mono_database.h"
#include "hardware/QVMono/mono_work.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/field_numbers.h"
#include "platform/com/bstr.h"
#include "platform/com/safe_array.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/os/win_constants.h"

namespace {

// Ten significant digits keep a value such as 0.1 at "0.1", without the rounding digits of its
// binary form.
std::u16string text(double value) {
    return MonoFormatNumber(value, "%.10g");
}
std::u16string text(int32_t value) {
    return os::formatW(u"%i", value);
}
// The form's spelling of a truth value. checked() compares with exactly "1", so the two have to
// agree.
std::u16string flag(bool value) {
    return value ? u"1" : u"0";
}
// A key that the form did not send reads as an empty text, just like an empty field. Code that has
// to tell the two apart looks into values itself, as StoreEdits does with count().
std::u16string valueOf(const MonoFormValues& values, const char16_t* key) {
    auto found = values.find(key);
    return found == values.end() ? std::u16string() : found->second;
}
double numberOf(const MonoFormValues& values, const char16_t* key) {
    return MonoParseNumber(valueOf(values, key));
}
bool checked(const MonoFormValues& values, const char16_t* key) {
    return valueOf(values, key) == u"1";
}

// The HRESULT is dropped, so a property that cannot be read is not reported; the caller gets
// whatever the Variant holds, which is empty unless the driver filled it. The id is a plain
// integer so that callers can also pass bare numbers such as 177.
Variant property(CMonoWork& driver, int32_t id) {
    Variant value;
    driver.GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), &value);
    return value;
}
// Unlike property(), this hands the HRESULT back, so that a caller can stop at a failure or
// remember it.
HRESULT setProperty(CMonoWork& driver, int32_t id, const Variant& value) {
    const Variant zero(int32_t{0});
    return driver.SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), value, zero, zero,
                                   zero);
}
// A value that does not convert to a double counts as 0, which a caller asking for a flag then
// shows as cleared.
double propertyNumber(CMonoWork& driver, int32_t id) {
    Variant value = property(driver, id);
    return SUCCEEDED(value.changeType(VT_R8)) ? value.dblVal : 0.0;
}
std::u16string propertyText(CMonoWork& driver, int32_t id) {
    Variant value = property(driver, id);
    return SUCCEEDED(value.changeType(VT_BSTR)) ? std::u16string(com::bstrView(value.bstrVal))
                                                : std::u16string();
}

// Fixed entries: text and the number behind it.
struct Entry {
    const char16_t* text;
    int32_t value;
};
constexpr Entry kBaudRates[] = {
    {u"9600", 9600}, {u"19200", 19200}, {u"57600", 57600}, {u"115200", 115200}};
// The entries are sorted by text, so a place in the list must not be taken for the parity's
// number: "Even" stands first and means 2.
constexpr Entry kParities[] = {
    {u"Even", 2}, {u"Mark", 3}, {u"No Parity", 0}, {u"Odd", 1}, {u"Space", 4}};
// The numbers are codes and not counts of stop bits: 0 stands for 1, 1 for 1.5 and 2 for 2.
constexpr Entry kStopBits[] = {{u"1", 0}, {u"1.5", 1}, {u"2", 2}};
constexpr Entry kDataBits[] = {{u"4", 4}, {u"5", 5}, {u"6", 6}, {u"7", 7}, {u"8", 8}};
constexpr Entry kLogLevels[] = {{u"Errors Only", 0},
                                {u"Warnings and Errors", 1},
                                {u"Success, Warnings, and Errors", 2},
                                {u"All Information", 3}};
constexpr Entry kCommTypes[] = {{u"GPIB", 1}, {u"SERIAL", 2}, {u"USB", 4}};
constexpr Entry kMirrorTypes[] = {{u"Controllable", 2}, {u"Fixed Lateral", 1}};
constexpr Entry kMirrorLocations[] = {{u"Axial", 2}, {u"Lateral", 3}};

template <size_t N>
std::vector<std::u16string> texts(const Entry (&entries)[N]) {
    std::vector<std::u16string> out;
    for (const Entry& entry : entries) out.push_back(entry.text);
    return out;
}
// A value that the list does not offer gives an empty text, by which entryOrValue recognises it.
template <size_t N>
std::u16string textFor(const Entry (&entries)[N], int32_t value) {
    for (const Entry& entry : entries)
        if (entry.value == value) return entry.text;
    return {};
}
// The entry of a value, or the value itself where the list does not offer
// it: the list then shows no entry, and Apply writes the value back.
template <size_t N>
std::u16string entryOrValue(const Entry (&entries)[N], int32_t value) {
    const std::u16string entry = textFor(entries, value);
    return entry.empty() ? os::formatW(u"%i", value) : entry;
}
// The way back from a shown text to its number. The fallback keeps stored values that the list
// does not offer: a baud rate of 38400 is shown as "38400", matches no entry here, and comes back
// as the held 38400 when the caller passes that as fallback.
template <size_t N>
int32_t valueFor(const Entry (&entries)[N], const std::u16string& shown, int32_t fallback) {
    for (const Entry& entry : entries)
        if (shown == entry.text) return entry.value;
    return fallback;
}

// The entry at place k is port k + 1, which CMonoConfig::Act relies on when it turns a chosen
// place back into a port number.
std::vector<std::u16string> comPorts() {
    std::vector<std::u16string> out;
    for (int32_t port = 1; port <= 8; ++port) out.push_back(os::formatW(u"COM %i", port));
    return out;
}

// A dialog's own error record: logged and shown to the user, under the
// device's name, whatever mode the driver's record has.
void ShowToUser(CQVErrHandler& record, CMonoWork& driver) {
    std::u16string name;
    driver.GetName(&name);
    record.SetDisplayMode(2);
    record.SetComponentName(name);
}

}  // namespace

// ---- configuration ----

CMonoConfig::CMonoConfig(CMonoWork& driver)
    : m_Driver(driver), m_ErrorRecord(1, &driver.GetLogger()) {
    ShowToUser(m_ErrorRecord, m_Driver);
}

// Besides filling the fields, this keeps the port, baud rate, data bits, parity, stop bits and log
// level in members. Act falls back on them when a list shows no entry of its own, so Form has to
// run before Act, as it does in Run.
CMonoForm CMonoConfig::Form() {
    std::u16string name, uniqueId;
    m_Driver.GetName(&name);
    m_Driver.GetUniqueId(&uniqueId);
    qvDeviceClass deviceClass = qvDevClassUndefined;
    m_Driver.GetDeviceClass(&deviceClass);
    int32_t deviceNumber = 0;
    m_Driver.GetDeviceNumber(&deviceNumber);
    qvCommType commType = no_comm;
    int32_t port = 0;
    Variant devName, baud, dataBits, parity, stopBits;
    m_Driver.GetCommParams(&commType, &port, &devName, &baud, &dataBits, &parity, &stopBits);
    m_Port = port;
    // Takes its Variant by value because changeType converts in place. A value that does not
    // convert gives 0.
    const auto integer = [](Variant value) {
        return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : 0;
    };
    m_BaudRate = integer(baud);
    m_DataBits = integer(dataBits);
    m_Parity = integer(parity);
    m_StopBits = integer(stopBits);
    // A type other than 1 (GPIB) and 2 (SERIAL) is shown as 4 (USB), the same number that Act
    // falls back to for a text it does not know.
    const int32_t shownComm = commType == 1 || commType == 2 ? commType : 4;
    const bool serial = shownComm == 2;
    const bool logging = propertyNumber(m_Driver, qvDevConfigLogEnabled) != 0;
    const int32_t level = MonoWholeNumber(propertyNumber(m_Driver, qvDevConfigLogLevel));
    m_LogLevel = level;
    std::u16string usbType;
    const int32_t controller =
        MonoWholeNumber(propertyNumber(m_Driver, qvDevConfigControllerType));
    // Controller types other than 22 and 23 leave the USB type field empty.
    if (controller == 22) usbType = u"Minivex";
    if (controller == 23) usbType = u"uKT575";

    CMonoForm form(u"monoConfig", u"Configure [" + name + u"]", 322, 207);
    form.Group(u"Communications Parameters", 7, 7, 150, 150);
    form.Field(u"choice", u"commType", u"", textFor(kCommTypes, shownComm), 14, 20, 60, 60, true,
               texts(kCommTypes));
    form.Label(u"portLabel", u"Port:", 14, 40, 40, 10);
    // The port has two fields, a number for GPIB and USB and the COM list for a serial line. One
    // of them is enabled at a time, and Layout swaps them when the communication type changes.
    form.Field(u"digits", u"port", u"", text(port), 60, 38, 40, 12, !serial);
    form.Field(u"choice", u"comPort", u"", os::formatW(u"COM %i", port), 104, 38, 48, 60, serial,
               comPorts());
    form.Label(u"devNameLabel", u"DevName:", 14, 56, 44, 10);
    form.Field(u"edit", u"devName", u"",
               devName.vt == VT_BSTR ? std::u16string(com::bstrView(devName.bstrVal)) : u"", 60, 54,
               92, 12);
    form.Label(u"baudLabel", u"BaudRate:", 14, 72, 44, 10);
    form.Field(u"list", u"baudRate", u"", entryOrValue(kBaudRates, m_BaudRate), 60, 70, 60, 60,
               serial, texts(kBaudRates));
    form.Label(u"dataLabel", u"DataBits:", 14, 88, 44, 10);
    form.Field(u"list", u"dataBits", u"", entryOrValue(kDataBits, m_DataBits), 60, 86, 60, 60,
               serial, texts(kDataBits));
    form.Label(u"parityLabel", u"Parity:", 14, 104, 44, 10);
    form.Field(u"list", u"parity", u"", entryOrValue(kParities, m_Parity), 60, 102, 60, 60,
               serial, texts(kParities));
    form.Label(u"stopLabel", u"StopBits", 14, 120, 44, 10);
    form.Field(u"list", u"stopBits", u"", entryOrValue(kStopBits, m_StopBits), 60, 118, 60, 60,
               serial, texts(kStopBits));
    form.Label(u"prefixLabel", u"Prefix:", 14, 136, 30, 10);
    form.Field(u"readonly", u"prefix", u"", propertyText(m_Driver, qvDevConfigDevPrefix), 44, 134,
               40, 12, shownComm == 4);
    form.Label(u"usbTypeLabel", u"USB Type:", 86, 136, 36, 10);
    form.Field(u"readonly", u"usbType", u"", usbType, 122, 134, 30, 12, shownComm == 4);

    form.Group(u"Properties", 163, 7, 152, 92);
    form.Label(u"nameLabel", u"Name:", 170, 20, 52, 10);
    form.Field(u"edit", u"name", u"", name, 226, 18, 82, 12);
    form.Label(u"uniqueIdLabel", u"UniqueID:", 170, 36, 52, 10);
    form.Field(u"readonly", u"uniqueId", u"", uniqueId, 226, 34, 82, 12);
    form.Label(u"classLabel", u"Device Class:", 168, 52, 54, 10);
    form.Field(u"readonly", u"deviceClass", u"", text(static_cast<int32_t>(deviceClass)), 226, 50,
               82, 12);
    form.Label(u"numberLabel", u"Device Number:", 168, 68, 56, 10);
    form.Field(u"digits", u"deviceNumber", u"", text(deviceNumber), 226, 66, 82, 12);
    form.Label(u"mode", m_Driver.IsEmulating() ? u"***Emulating Hardware***" : u"", 170, 84, 138,
               10);

    form.Group(u"Logging", 163, 103, 152, 32);
    form.Field(u"switch", u"logging", u"Enable", flag(logging), 170, 116, 40, 12);
    form.Field(u"list", u"logLevel", u"", entryOrValue(kLogLevels, level), 212, 114, 96, 60, logging,
               texts(kLogLevels));
    // Properties 177 and 178 are addressed by bare number here and again in Act, which writes both
    // back, so the ids in the two places have to stay the same.
    form.Field(u"check", u"fixed", u"Filter / Fixed", flag(propertyNumber(m_Driver, 177) != 0), 163,
               140, 70, 12);
    form.Label(u"wavelengthLabel", u"Default Wavelength(nm)", 216, 140, 99, 10);
    form.Field(u"number", u"defaultWavelength", u"", text(propertyNumber(m_Driver, 178)), 226, 152,
               72, 12);
    form.Button(u"button", u"hardwareConfig", u"HardwareConfig", 7, 166, 70, 14, false);
    form.Button(u"button", u"accessories", u"AccessoryConfig", 82, 166, 70, 14);
    form.Button(u"button", u"apply", u"Apply", 163, 186, 46, 14);
    form.Button(u"button", u"help", u"Help", 212, 186, 46, 14, false);
    form.Button(u"ok", u"ok", u"OK", 7, 186, 46, 14);
    form.Button(u"cancel", u"cancel", u"Cancel", 58, 186, 46, 14);
    return form;
}

// Describes the changes that follow from a communication type: a key with ".enabled" frees or
// locks a field, the bare key sets its content. Type 2 locks "port" and frees "comPort" and the
// four serial lists. For the other types the number field is filled from m_Port, so that a COM
// entry chosen in the meantime shows there as its number, COM 3 as 3.
MonoFormValues CMonoConfig::Layout(int32_t commType) const {
    const std::u16string serial = flag(commType == 2), usb = flag(commType == 4);
    MonoFormValues shown{{u"port.enabled", flag(commType != 2)}, {u"comPort.enabled", serial},
                         {u"prefix.enabled", usb},           {u"usbType.enabled", usb}};
    for (const char16_t* list : {u"baudRate", u"dataBits", u"parity", u"stopBits"})
        shown[std::u16string(list) + u".enabled"] = serial;
    if (commType != 2) shown[u"port"] = text(m_Port);
    return shown;
}

// The first actions answer changes on the form or open the accessories dialog. Only "apply" and
// "ok" get past the check in the middle to the part that writes the driver, and both run the same
// code there.
std::u16string CMonoConfig::Act(const std::u16string& action, const MonoFormValues& values) {
    if (action == u"commType")
        return MonoFormShow(Layout(valueFor(kCommTypes, valueOf(values, u"commType"), 4)));
    if (action == u"comPort") {
        const std::vector<std::u16string> names = comPorts();
        const auto chosen = std::find(names.begin(), names.end(), valueOf(values, u"comPort"));
        // The choice is remembered at once so that Layout can show it in the number field if the
        // user then leaves the serial type. COM 3 stands at place 2 and gives 3.
        if (chosen != names.end()) m_Port = static_cast<int32_t>(chosen - names.begin()) + 1;
        return {};
    }
    if (action == u"logging")
        return MonoFormShow({{u"logLevel.enabled", flag(checked(values, u"logging"))}});
    if (action == u"accessories") {
        // The driver is loaded before the accessories form is built, because that form reads the
        // driver's tables and comes out without fields if one of them is missing.
        m_Driver.Load();
        CMonoConfigAcc(m_Driver).Run();
        return {};
    }
    if (action != u"apply" && action != u"ok") return {};
    // The edits are read whole before anything is written; one that is no
    // number keeps the dialog open.
    const int32_t commType = valueFor(kCommTypes, valueOf(values, u"commType"), 4);
    int32_t port = 0, deviceNumber = 0;
    double defaultWavelength = 0.0;
    if (commType == 2) {
        // The number behind the chosen COM entry; with none chosen (a stored
        // port the list does not offer) the port held is written back.
        const std::vector<std::u16string> names = comPorts();
        const auto chosen = std::find(names.begin(), names.end(), valueOf(values, u"comPort"));
        port = chosen == names.end() ? m_Port : static_cast<int32_t>(chosen - names.begin()) + 1;
    } else if (!QVWholeInteger(valueOf(values, u"port"), &port))
        return kQVEnterInteger;
    if (!QVWholeInteger(valueOf(values, u"deviceNumber"), &deviceNumber)) return kQVEnterInteger;
    if (!QVWholeNumber(valueOf(values, u"defaultWavelength"), &defaultWavelength)) return kQVEnterNumber;
    // Set after all the edits have been read, so a refused edit leaves the held port as it was.
    m_Port = port;
    try {
        // A step that answers a failure (the second half of a double
        // monochromator that cannot save) ends the scope like one that raises.
        const auto check = [](HRESULT hr) {
            // GetErrorInfo takes the thread's current error object, which can say more than the
            // code alone, and leaves the thread without one. Putting it into the exception lets
            // the catch block below report that detail.
            if (FAILED(hr)) {
                com::IErrorInfo* info = nullptr;
                com::GetErrorInfo(0, &info);
                throw _com_error(hr, info);
            }
        };
        // The steps run in this order and the first failure skips the rest, Save included.
        // Settings made before the failure then stand in the driver without having been saved
        // here.
        check(m_Driver.SetName(valueOf(values, u"name")));
        check(m_Driver.SetDeviceNumber(deviceNumber));
        check(m_Driver.OpenCommunicationsEx(
            static_cast<qvCommType>(commType), port, Variant(valueOf(values, u"devName")),
            Variant(valueFor(kBaudRates, valueOf(values, u"baudRate"), m_BaudRate)),
            Variant(valueFor(kDataBits, valueOf(values, u"dataBits"), m_DataBits)),
            Variant(valueFor(kParities, valueOf(values, u"parity"), m_Parity)),
            Variant(valueFor(kStopBits, valueOf(values, u"stopBits"), m_StopBits))));
        check(setProperty(m_Driver, qvDevConfigLogEnabled, Variant(checked(values, u"logging"))));
        check(setProperty(m_Driver, qvDevConfigLogLevel,
                          Variant(valueFor(kLogLevels, valueOf(values, u"logLevel"), m_LogLevel))));
        check(setProperty(m_Driver, 177, Variant(checked(values, u"fixed"))));
        check(setProperty(m_Driver, 178, Variant(defaultWavelength)));
        check(m_Driver.Save());
    } catch (const _com_error& error) {
        // The dialog keeps one record for its whole life, so the record is reset before it is
        // filled, lest an earlier failure mix with this one.
        m_ErrorRecord.Reset();
        m_ErrorRecord.SetFromComError(error);
        m_ErrorRecord.AddFunctionName("CMonoConfig::OnBUTTONApply");
        m_ErrorRecord.Report();
    }
    return {};
}

// The callback captures this and is called while the dialog is up, so the object has to live at
// least that long.
int32_t CMonoConfig::Run() {
    return QVErrorPrompt().RunComponentDialog(
        Form().Request(u"QVMono.Configuration",
                       [this](const std::u16string& action, const MonoFormValues& values) {
                           return Act(action, values);
                       }));
}

// ---- accessories ----

namespace {

// Indexed by slit number, in step with kSlitCaptions. Places 4 and 5 are the intermediate slits,
// which Act picks out by these places.
constexpr const char16_t* kSlitKeys[kMonoSlitCount] = {u"slit0", u"slit1", u"slit2",
                                                       u"slit3", u"slit4", u"slit5"};
constexpr const char16_t* kSlitCaptions[kMonoSlitCount] = {
    u"Front Entrance ", u"Side Entrance",    u"Front Exit",
    u"Side Exit",       u"1st Intermediate", u"2nd Intermediate"};

// Slit types by number, from the slit database; a section named by no
// number or with no "name" is left out. `highest` receives the highest
// section number other than -1, named or not (0 without one).
std::map<int32_t, std::u16string> slitTypes(const std::u16string& file,
                                            int32_t* highest = nullptr) {
    std::map<int32_t, std::u16string> types;
    if (highest) *highest = 0;
    char16_t names[4096] = {};
    // With neither a section nor a key given, the profile function lists the names of all sections
    // in the file.
    const uint32_t length =
        os::getPrivateProfileString(nullptr, nullptr, u"", names, 4096, file.c_str());
    // The names stand one after the other, each ended by a zero, so a step is the name's length
    // plus one. Sections "1" and "12" fill five units, and the loop reads names at places 0 and 2.
    for (uint32_t at = 0; at < length;) {
        const std::u16string section(names + at);
        at += static_cast<uint32_t>(section.size()) + 1;
        const int32_t type = MonoParseInteger(section);
        if (type == -1) continue;
        if (highest) *highest = std::max(*highest, type);
        char16_t name[260] = {};
        os::getPrivateProfileString(section.c_str(), u"name", u"", name, 260, file.c_str());
        if (name[0]) types[type] = name;
    }
    return types;
}

}  // namespace

// Holds for ids 64 to 69, 71 and 73, and only while the driver has a child. Form and Act ask this
// before they use Child(), so the check for the child has to stay part of it.
bool CMonoConfigAcc::ShowsSecondHalf() const {
    const int32_t id = m_Driver.GetDBId();
    return ((id >= 64 && id <= 69) || id == 71 || id == 73) && m_Driver.Child();
}

// Fills the form from four tables of the driver. If one of them is missing, the form is returned
// without any field, and Act likewise does nothing on OK.
CMonoForm CMonoConfigAcc::Form() {
    CMonoForm form(u"monoAccessories", u"Monochromator Accessories Configuration", 430, 225);
    CGratings* gratings = m_Driver.Gratings();
    CSlits* slits = m_Driver.Slits();
    CMirrors* mirrors = m_Driver.Mirrors();
    CShutters* shutters = m_Driver.Shutters();
    if (!gratings || !slits || !mirrors || !shutters) return form;
    int32_t highest = 0;
    const auto types = slitTypes(propertyText(m_Driver, qvDevConfigSlitDBFileSpec), &highest);
    // The slit table takes the highest type the database has as its
    // maximum, so that a type chosen here is one it keeps.
    slits->SetMaxIndex(highest);
    // The map is ordered by type number, so the list shows the names in that order. Two types with
    // the same name give two entries, which is why Act has to look at the held type when it goes
    // back from name to number.
    std::vector<std::u16string> typeNames;
    for (const auto& [number, name] : types) typeNames.push_back(name);
    const auto typeName = [&](int32_t type) {
        auto found = types.find(type);
        return found == types.end() ? std::u16string() : found->second;
    };

    form.Group(u"Controller", 7, 4, 130, 25);
    form.Label(u"typeLabel", u"Type", 12, 15, 20, 10);
    // A database object is built just for this name, so its file is read each time the form is
    // built, and a missing file brings up its prompt here. An id without an entry leaves the field
    // empty.
    form.Field(u"readonly", u"controller", u"", CQVMonoDatabase().GetMonoName(m_Driver.GetDBId()),
               34, 13, 98, 12, false);
    form.Group(u"Shutters", 7, 31, 130, 36);
    form.Field(u"check", u"frontShutter", u"Front Entrance Shutter", flag(shutters->IsInstalled(0)),
               12, 42, 120, 10);
    form.Field(u"check", u"sideShutter", u"Side Entrance Shutter", flag(shutters->IsInstalled(1)),
               12, 54, 120, 10);

    // Draws the entrance and exit rows for one device. The prefix keeps the two halves of a double
    // monochromator apart, as in "entrance" and "childentrance"; Act and mirrorLists build the
    // same keys. The rows are 32 units apart: with y at 70 the entrance box lies at 80 and the
    // exit box at 112.
    const auto mirrorRows = [&](int y, const std::u16string& prefix, bool installed0, int32_t type0,
                                int32_t location0, bool installed1, int32_t type1,
                                int32_t location1) {
        const bool installed[2] = {installed0, installed1};
        const int32_t type[2] = {type0, type1};
        const int32_t location[2] = {location0, location1};
        for (int mirror = 0; mirror < 2; ++mirror) {
            const int row = y + 10 + mirror * 32;
            const std::u16string key = prefix + (mirror == 0 ? u"entrance" : u"exit");
            // The boxes of kind "switch" are the ones Act answers at once, here to free or lock
            // the mirror's lists. Boxes of kind "check" in this dialog are read at OK.
            form.Field(u"switch", key, mirror == 0 ? u"Entrance Mirror" : u"Exit Mirror",
                       flag(installed[mirror]), 12, row, 100, 10);
            const bool controllable = installed[mirror] && type[mirror] == MirrorTypeControllable;
            // Each list under its label, which it frees and locks with it.
            form.Label(key + u"TypeLabel", u"Type", 12, row + 11, 56, 8, installed[mirror]);
            form.Label(key + u"DefaultLabel", u"Default", 76, row + 11, 56, 8, controllable);
            form.Field(u"choice", key + u"Type", u"", textFor(kMirrorTypes, type[mirror]), 12,
                       row + 20, 60, 40, installed[mirror], texts(kMirrorTypes));
            // The held location is shown only for an installed, controllable mirror. An installed
            // fixed lateral mirror shows "Lateral", and in the remaining cases the entry for Front
            // is shown, whatever location is held.
            form.Field(u"list", key + u"Default", u"",
                       !installed[mirror] || type[mirror] != MirrorTypeFixedLateral
                           ? textFor(kMirrorLocations, controllable ? location[mirror] : Front)
                           : std::u16string(u"Lateral"),
                       76, row + 20, 56, 40, controllable, texts(kMirrorLocations));
        }
    };
    form.Group(u"Mirrors", 7, 70, 130, 76);
    mirrorRows(70, u"", mirrors->IsInstalled(0), mirrors->GetMirrorType(0),
               MonoWholeNumber(propertyNumber(m_Driver, 209)), mirrors->IsInstalled(1),
               mirrors->GetMirrorType(1), MonoWholeNumber(propertyNumber(m_Driver, 210)));
    if (ShowsSecondHalf()) {
        IQVMonoReqd* child = m_Driver.Child();
        // The second half is reached through its interface and not as a CMonoWork, so the property
        // helpers at the top do not fit it. A value that does not convert counts as 0.
        const auto childNumber = [child](int32_t id) {
            Variant value;
            child->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), &value);
            return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : 0;
        };
        form.Group(u"Mirrors (2nd Mono)", 7, 148, 130, 76);
        // On the child, properties 21 and 22 tell whether the entrance and exit mirrors are
        // installed, 39 and 40 give their types and 209 and 210 their default locations. Act
        // writes the same ids back.
        mirrorRows(148, u"child", childNumber(21) != 0, childNumber(39), childNumber(209),
                   childNumber(22) != 0, childNumber(40), childNumber(210));
    }

    form.Group(u"Gratings", 142, 7, 281, 98);
    form.Field(u"check", u"turret", u"Turret", flag(gratings->GetTurretInstalled()), 148, 19, 50,
               10);
    form.Label(u"totalLabel", u"Total Positions", 204, 20, 58, 10);
    form.Field(u"readonly", u"totalPositions", u"", text(gratings->GetCount()), 262, 18, 24, 12);
    const bool offsets = gratings->GetUseSoftwareOffsets() != 0;
    // All three rows are drawn, and those past the grating count are locked. The offset column
    // goes by the software offsets switch instead: with a count of 2 and offsets on, row 3 is
    // locked except for its offset.
    for (int32_t i = 0; i < kMonoMaxGratings; ++i) {
        const int y = 34 + i * 16;
        const bool row = i < gratings->GetCount();
        // The field keys count from 1, as the labels do, while the grating table counts from 0:
        // table row 0 has the keys "density1", "blaze1" and so on.
        const std::u16string n = text(i + 1);
        form.Label(u"gratingLabel" + n, u"Grating #" + n, 146, y + 2, 48, 10);
        form.Field(u"number", u"density" + n, u"", text(gratings->GetDensity(i)), 194, y, 36, 12,
                   row);
        form.Field(u"edit", u"blaze" + n, u"", gratings->GetBlaze(i), 234, y, 50, 12, row);
        form.Field(u"edit", u"description" + n, u"", gratings->GetDescription(i), 288, y, 80, 12,
                   row);
        form.Field(u"number", u"offset" + n, u"", text(gratings->GetStepOffset(i)), 372, y, 44, 12,
                   offsets);
    }
    form.Field(u"switch", u"useOffsets", u"Use Software Offsets", flag(offsets), 148, 88, 110, 10);
    form.Button(u"button", u"clear", u"Clear", 372, 86, 44, 14);

    form.Group(u"Slits", 142, 110, 281, 72);
    for (int32_t slit = 0; slit < kMonoSlitCount; ++slit) {
        // Three slits stand in a row. Slit 4 lands in the second column of the second row, at x =
        // 148 + 92 = 240 and y = 122 + 30 = 152.
        const int x = 148 + (slit % 3) * 92, y = 122 + (slit / 3) * 30;
        // The intermediate slits' boxes free or lock their type lists.
        form.Field(slit < 4 ? u"check" : u"switch", kSlitKeys[slit], kSlitCaptions[slit],
                   flag(slits->IsInstalled(slit)), x, y, 88, 10);
        form.Field(u"list", std::u16string(kSlitKeys[slit]) + u"Type", u"",
                   typeName(slits->GetType(slit)), x, y + 12, 86, 60,
                   slit < 4 || slits->IsInstalled(slit), typeNames);
    }
    form.Button(u"ok", u"ok", u"OK", 264, 204, 50, 14);
    form.Button(u"cancel", u"cancel", u"Cancel", 318, 204, 50, 14);
    form.Button(u"button", u"advanced", u"&Advanced", 372, 204, 50, 14);
    return form;
}

namespace {

// A mirror's lists as its box and type ask: a cleared box locks both and
// shows "Axial"; a controllable mirror frees its default, any other type
// locks it on "Lateral" (fixed lateral) or "Axial".
MonoFormValues mirrorLists(const MonoFormValues& values, const std::u16string& key) {
    const bool installed = checked(values, key.c_str());
    // A type list without a selection gives 0, a number that none of its entries has.
    const int32_t type = valueFor(kMirrorTypes, valueOf(values, (key + u"Type").c_str()), 0);
    const std::u16string controllable = flag(installed && type == MirrorTypeControllable);
    MonoFormValues shown{{key + u"Type.enabled", flag(installed)},
                         {key + u"TypeLabel.enabled", flag(installed)},
                         {key + u"Default.enabled", controllable},
                         {key + u"DefaultLabel.enabled", controllable}};
    // For an installed, controllable mirror the default list's content is left out of the answer,
    // so the user's own choice there stays.
    if (!installed || type != MirrorTypeControllable)
        shown[key + u"Default"] =
            installed && type == MirrorTypeFixedLateral ? u"Lateral" : u"Axial";
    return shown;
}

}  // namespace

// Apart from "advanced", which opens a dialog of its own, the actions before the "ok" check change
// nothing but the form. On OK the densities and offsets are checked first and the driver's tables
// written afterwards, so a refused number leaves the tables as they were.
std::u16string CMonoConfigAcc::Act(const std::u16string& action, const MonoFormValues& values) {
    // A mirror's box and its type list both decide which of its lists are free, so a change to
    // either is answered with the same set of fields.
    for (const char16_t* mirror : {u"entrance", u"exit", u"childentrance", u"childexit"})
        if (action == mirror || action == std::u16string(mirror) + u"Type")
            return MonoFormShow(mirrorLists(values, mirror));
    if (action == u"useOffsets") {
        // Act sets this mark and nowhere clears it, so switching the offsets on and off again
        // still leads to the reinitialization warning after OK.
        m_OffsetsChanged = true;
        const std::u16string on = flag(checked(values, u"useOffsets"));
        return MonoFormShow(
            {{u"offset1.enabled", on}, {u"offset2.enabled", on}, {u"offset3.enabled", on}});
    }
    if (action == kSlitKeys[4] || action == kSlitKeys[5])
        return MonoFormShow({{action + u"Type.enabled", flag(checked(values, action.c_str()))}});
    if (action == u"advanced") {
        CMonoAdvancedConfig(m_Driver).Run();
        return {};
    }
    if (action == u"clear") {
        m_OffsetsChanged = true;
        // This zeroes the fields on the form; the grating table receives the zeros at OK.
        return MonoFormShow({{u"offset1", u"0"}, {u"offset2", u"0"}, {u"offset3", u"0"}});
    }
    if (action != u"ok") return {};
    CGratings* gratings = m_Driver.Gratings();
    CSlits* slits = m_Driver.Slits();
    CMirrors* mirrors = m_Driver.Mirrors();
    CShutters* shutters = m_Driver.Shutters();
    if (!gratings || !slits || !mirrors || !shutters) return {};
    // A density is a number from 1 to 10000; a refused one is set back to
    // the table's and keeps the dialog.
    const int32_t total = std::clamp(gratings->GetCount(), 0, kMonoMaxGratings);
    // Entries past total stay 0 and are not written, because the writing loop ends at total as
    // well.
    double densities[kMonoMaxGratings] = {};
    for (int32_t i = 0; i < total; ++i) {
        const std::u16string key = u"density" + text(i + 1);
        const std::u16string shown = valueOf(values, key.c_str());
        if (!QVWholeNumber(shown, &densities[i]) || densities[i] < 1.0 || densities[i] > 10000.0) {
            QVErrorPrompt().Ask(
                {os::formatW(u"Mono Grating #%d has been set to an invalid value (%s)", i + 1,
                             shown.c_str()),
                 u"Mono Grating", MB_OK | MB_ICONERROR});
            // Returns at the first refused density, so the user deals with one field at a time.
            // The ".focus" key takes the input to that field.
            return MonoFormShow({{key, text(gratings->GetDensity(i))}, {key + u".focus", u"1"}});
        }
    }
    // Offsets are whole steps: one that is no number keeps the dialog; one
    // written with a point is cut towards zero after a word and shown cut,
    // for the user to see before OK writes it.
    int32_t offsets[kMonoMaxGratings] = {};
    MonoFormValues cut;
    // All three fields are checked, so an unreadable offset in a row past total keeps the dialog
    // open too. Only rows below total can mark a change here or reach the table.
    for (int32_t i = 0; i < kMonoMaxGratings; ++i) {
        const std::u16string key = u"offset" + text(i + 1), shown = valueOf(values, key.c_str());
        double offset = 0.0;
        // The range is tested on the truncated number and before the cast, as casting a double
        // outside the integer's range is undefined. 2147483647.9 passes and becomes 2147483647.
        if (!QVWholeNumber(shown, &offset) || std::trunc(offset) < INT32_MIN ||
            std::trunc(offset) > INT32_MAX)
            return kQVEnterNumber;
        offsets[i] = static_cast<int32_t>(std::trunc(offset));
        // This looks for a point in the text, not for a fraction in the number: "-3.7" is shown as
        // "-3", and "12.0" is also cut to "12".
        if (shown.find(u'.') != std::u16string::npos) cut[key] = text(offsets[i]);
        if (i < total && offsets[i] != gratings->GetStepOffset(i)) m_OffsetsChanged = true;
    }
    // The cut texts hold no point, so the next OK gets past this step unless the user types one
    // again.
    if (!cut.empty()) {
        QVErrorPrompt().Ask({u"Software offset value could not have fractions. Adjusting...",
                             u"Monochromator Accessories Configuration", MB_OK});
        return MonoFormShow(cut);
    }
    if (checked(values, u"useOffsets") != (gratings->GetUseSoftwareOffsets() != 0))
        m_OffsetsChanged = true;
    bool anySlit = false;
    for (int32_t slit = 0; slit < kMonoSlitCount; ++slit)
        anySlit = anySlit || checked(values, kSlitKeys[slit]);
    // No slit at all is a reminder and not an error: once the box is closed, the writing goes on.
    if (!anySlit) QVErrorPrompt().Ask({u"No slit.  Please verify.", u"", MB_OK});
    // The map that Form used was local to it, so the database is read again to turn the shown
    // names back into type numbers.
    const std::map<int32_t, std::u16string> types =
        slitTypes(propertyText(m_Driver, qvDevConfigSlitDBFileSpec));
    // The held type when the list shows its name (two types may share one),
    // else the first type of that name; the held type when none is shown.
    const auto typeNumber = [&](const std::u16string& name, int32_t held) {
        // If types 3 and 5 share a name, a slit held at 5 stays at 5; going straight to the first
        // match would turn it into 3 without the user having touched the list.
        if (auto found = types.find(held); found != types.end() && found->second == name)
            return held;
        for (const auto& [number, listed] : types)
            if (listed == name) return number;
        return held;
    };
    try {
        for (int mirror = 0; mirror < 2; ++mirror) {
            const std::u16string key = mirror == 0 ? u"entrance" : u"exit";
            mirrors->SetInstalled(mirror, checked(values, key.c_str()) ? 1 : 0);
            // A type list without a selection keeps the held type.
            mirrors->SetMirrorType(mirror, valueFor(kMirrorTypes,
                                                    valueOf(values, (key + u"Type").c_str()),
                                                    mirrors->GetMirrorType(mirror)));
            // A default list without a selection keeps the held location.
            const int32_t location =
                valueFor(kMirrorLocations, valueOf(values, (key + u"Default").c_str()), 0);
            if (location != 0) mirrors->SetDefaultLocation(mirror, location);
        }
        shutters->SetInstalled(0, checked(values, u"frontShutter") ? 1 : 0);
        shutters->SetInstalled(1, checked(values, u"sideShutter") ? 1 : 0);
        for (int32_t slit = 0; slit < kMonoSlitCount; ++slit) {
            slits->SetInstalled(slit, checked(values, kSlitKeys[slit]) ? 1 : 0);
            slits->SetType(
                slit,
                typeNumber(valueOf(values, (std::u16string(kSlitKeys[slit]) + u"Type").c_str()),
                           slits->GetType(slit)));
        }
        gratings->SetTurretInstalled(checked(values, u"turret") ? 1 : 0);
        // total was clamped above, so a count written here lies between 1 and kMonoMaxGratings.
        if (total > 0) gratings->SetCount(total);
        gratings->SetUseSoftwareOffsets(checked(values, u"useOffsets"));
        for (int32_t i = 0; i < total; ++i) {
            const std::u16string n = text(i + 1);
            gratings->SetDensity(i, densities[i]);
            gratings->SetBlaze(i, valueOf(values, (u"blaze" + n).c_str()));
            gratings->SetDescription(i, valueOf(values, (u"description" + n).c_str()));
            gratings->SetStepOffset(i, offsets[i]);
        }
        if (ShowsSecondHalf()) {
            IQVMonoReqd* child = m_Driver.Child();
            const auto set = [child](int32_t id, int32_t value) {
                child->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id),
                                               Variant(value), Variant::missing(),
                                               Variant::missing(), Variant::missing());
            };
            // Supplies the fallback for a type list without a selection, so that the child keeps
            // the mirror type it has.
            const auto held = [child](int32_t id) {
                Variant value;
                child->GetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(id), &value);
                return SUCCEEDED(value.changeType(VT_I4)) ? value.lVal : 0;
            };
            set(21, checked(values, u"childentrance") ? 1 : 0);
            set(22, checked(values, u"childexit") ? 1 : 0);
            set(39, valueFor(kMirrorTypes, valueOf(values, u"childentranceType"), held(39)));
            set(40, valueFor(kMirrorTypes, valueOf(values, u"childexitType"), held(40)));
            for (const auto& [id, key] : {std::pair{209, u"childentranceDefault"},
                                          std::pair{210, u"childexitDefault"}})
                if (const int32_t location = valueFor(kMirrorLocations, valueOf(values, key), 0))
                    set(id, location);
        }
    } catch (const _com_error&) {
        // A failed write ends the writing, not shown; what was written is saved.
    }
    try {
        m_Driver.Save();
        if (ShowsSecondHalf()) m_Driver.Child()->Save();
    } catch (const _com_error&) {
        // Traced, not shown: the dialog closes as the user asked.
        m_Driver.GetLogger().Log(kQVTraceLevel, "Failed in %s", "CMonoConfigAcc::SaveAccConfig");
    }
    // The mark has four sources: the offsets switch was used, Clear was pressed, an offset differs
    // from the table, or the switch's state differs from the table. The comparisons with the table
    // ran before the new values were written, as afterwards there would be no difference left to
    // find.
    if (m_OffsetsChanged)
        QVErrorPrompt().Ask(
            {u"WARNING: Any changes to offsets require a Hardware Reinitialization( Force Init )\n"
             u"(This includes value changes and enabling/disabling offsets)",
             u"Hardware Reinit Required", MB_OK | MB_ICONWARNING});
    return {};
}

int32_t CMonoConfigAcc::Run() {
    return QVErrorPrompt().RunComponentDialog(Form().Request(
        u"QVMono.Accessories", [this](const std::u16string& action, const MonoFormValues& values) {
            return Act(action, values);
        }));
}

// ---- advanced ----

namespace {

// The places matter: Open and Ok address these names by index, as axial and lateral pairs for
// tilt, focal length and direction. A change of order here has to be made in both.
constexpr const char16_t* kExitPortNames[6] = {
    u"szFocalPlaneAngleAxial",         u"szFocalPlaneAngleLateral",
    u"szOutputFocalLengthAxial",       u"szOutputFocalLengthLateral",
    u"szMultiChannelWlDirectionAxial", u"szMultiChannelWlDirectionLateral"};

// Rows keep their type as one of these texts, and Ok recognises a DWORD by the word "Unsigned" in
// it. That word has to stay in kUnsigned and out of the other two.
constexpr const char16_t* kUnsigned = u"Unsigned Integer";
constexpr const char16_t* kText = u"String/Float/Signed Integer";
constexpr const char16_t* kUnknown = u"<Unknown>";

// The known names with their registry types, in the sorted list's order.
struct KnownName {
    const char16_t* name;
    int32_t type;
};
// The type gives the entry that Act selects in the type list when the user picks the name: 4 leads
// to kUnsigned, 1 to kText.
constexpr KnownName kKnownNames[10] = {{u"<Unknown>", 1},          {u"dwAutoCal", 4},
                                       {u"dwBacklashAmount", 4},   {u"dwBaseUnits", 4},
                                       {u"dwMaxLimit", 1},         {u"dwMinLimit", 1},
                                       {u"dwStepPerBaseUnits", 4}, {u"szInputEbertAngle", 1},
                                       {u"szLinearDispersion", 1}, {u"szOutputEbertAngle", 1}};

struct ExitPort {
    const char16_t* name;
    int32_t port;
};
// Sorted as the list sorts them; the intermediate port only on model 73.
constexpr ExitPort kExitPorts[3] = {
    {u"Front Exit", 2}, {u"Front Intermediate", 4}, {u"Side Exit", 3}};

// 4 and 1 are the registry's own codes REG_DWORD and REG_SZ.
std::u16string typeText(int32_t type) {
    return type == 4 ? kUnsigned : type == 1 ? kText : kUnknown;
}

// A double as the standard variant conversion writes it.
std::u16string variantText(double value) {
    std::u16string out;
    Variant(value).toText(&out);
    return out;
}

// Registry value names do not differ by case, so "dwautocal" and "dwAutoCal" mean the same
// parameter. Only A to Z are folded; other letters have to match exactly.
bool sameNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Ten digits are what the largest DWORD, 4294967295, takes, and refusing longer texts first keeps
// the 64-bit sum from overflowing. "4294967295" passes, while "4294967296", "-1" and an empty text
// do not.
bool unsignedInteger(const std::u16string& text) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    return value <= 0xFFFFFFFFull;
}

// An "Unsigned Integer" row's value as its DWORD is kept: the 32 bits in a
// VT_I4, as a load reads the registry's DWORD back (a text above 2147483647
// would not convert to one, and the row would not be written). A text that
// is no unsigned integer (a stored value shown as it stood) stays a text.
Variant dwordValue(const std::u16string& text) {
    if (!unsignedInteger(text)) return Variant(text);
    uint64_t value = 0;
    // unsignedInteger has bounded the value, so the cast to 32 bits loses nothing. 4294967295
    // becomes the bits 0xFFFFFFFF, which the VT_I4 holds as -1; Open casts them back to unsigned
    // and shows 4294967295 again.
    for (char16_t c : text) value = value * 10 + static_cast<uint64_t>(c - u'0');
    return Variant(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// Converts a copy, because changeType works in place and the caller's value has to keep its type.
std::u16string heldText(const Variant& value) {
    Variant text(value);
    return SUCCEEDED(text.changeType(VT_BSTR)) && text.bstrVal
               ? std::u16string(com::bstrView(text.bstrVal))
               : std::u16string();
}

}  // namespace

// Ports 3 and 4 have members of their own, and other numbers lead to the axial one. The reference
// lets Act assign the chosen detector through it.
std::u16string& CMonoAdvancedConfig::HeldDetector(int32_t port) {
    return port == 3 ? m_DetectorLateral : port == 4 ? m_DetectorIntermediate : m_DetectorAxial;
}

// The intermediate port depends on m_DbId, so Open has to have run before this. Form makes sure of
// that.
std::vector<std::u16string> CMonoAdvancedConfig::PortNames() const {
    std::vector<std::u16string> names;
    for (const ExitPort& p : kExitPorts)
        if (p.port != 4 || m_DbId == 73) names.emplace_back(p.name);
    return names;
}

// Loads the dialog's working copy. Edits go into these members and reach the driver in Ok, so
// cancelling leaves the driver's parameters alone. Form and Act both skip this once m_bOpened is
// set, as loading again would throw the edits away.
void CMonoAdvancedConfig::Open() {
    m_bOpened = true;
    m_DbId = m_Driver.GetDBId();
    m_Rows.clear();
    std::u16string name;
    int32_t type = 0;
    Variant value;
    // New rows go in front, so the table lists the parameters in the reverse of the order in which
    // the driver gives them.
    for (int32_t more = m_Driver.GetFirstOverloadParameter(&name, &type, &value); more;
         more = m_Driver.GetNextOverloadParameter(&name, &type, &value)) {
        // A DWORD is held as its 32 bits: shown unsigned, as it was entered.
        const std::u16string text =
            type == static_cast<int32_t>(REG_DWORD) && value.vt == VT_I4
                ? os::formatW(u"%u", static_cast<uint32_t>(value.lVal))
                : heldText(value);
        const double number = MonoParseNumber(text);
        // The six exit port parameters go into the port sets and not into the table, since Ok
        // writes them from those sets and a row as well would add them twice. A direction is false
        // for -1 alone, so 0 and 1 both read as true.
        if (name == kExitPortNames[0])
            m_Axial.tilt = number;
        else if (name == kExitPortNames[1])
            m_Lateral.tilt = number;
        else if (name == kExitPortNames[2])
            m_Axial.focal = number;
        else if (name == kExitPortNames[3])
            m_Lateral.focal = number;
        else if (name == kExitPortNames[4])
            m_Axial.direction = number != -1.0;
        else if (name == kExitPortNames[5])
            m_Lateral.direction = number != -1.0;
        else if (name != u"szMonoExitPortDetectorUniqueIdAxial" &&
                 name != u"szMonoExitPortDetectorUniqueIdLateral")
            m_Rows.insert(m_Rows.begin(), Row{name, typeText(type), text});
        // Each round starts with an empty Variant, so nothing of the previous parameter can be
        // taken for the next one's value.
        value = Variant();
    }
    // 170, 171 and 212 are the detector ids of the axial, lateral and intermediate ports, the last
    // for model 73 alone. HeldDetectorPlace and Ok use the same numbers.
    m_DetectorAxial = heldText(property(m_Driver, 170));
    m_DetectorLateral = heldText(property(m_Driver, 171));
    if (m_DbId == 73) m_DetectorIntermediate = heldText(property(m_Driver, 212));
    // The detectors of the device's configuration: CCDs and single-channel detectors.
    m_Detectors = {{u"<None>", u""}};
    using QVCONFIGBROWSERCOMPONENTLib::IQVConfigBrowerInterface;
    com::ComPtr<IQVConfigBrowerInterface> browser;
    // If the component cannot be created, the list keeps its single "<None>" entry and the dialog
    // opens all the same.
    if (SUCCEEDED(com::createInstance<IQVConfigBrowerInterface>(
            u"QVConfigBrowserComponent.QVConfigBrowerInterface", &browser)) &&
        browser) {
        browser->Load();
        const com::BStr config(heldText(property(m_Driver, 211)));
        // The first round asks for the first device and the later ones for the next. A failure and
        // an empty id both end the walk.
        for (bool first = true;; first = false) {
            com::BSTR deviceName = nullptr, deviceId = nullptr;
            const HRESULT hr =
                first ? browser->GetFirstDeviceByConfig(config.get(), &deviceName, &deviceId)
                      : browser->GetNextDeviceByConfig(config.get(), &deviceName, &deviceId);
            const std::u16string n = deviceName ? std::u16string(com::bstrView(deviceName)) : u"";
            const std::u16string id = deviceId ? std::u16string(com::bstrView(deviceId)) : u"";
            // The two strings belong to the caller. They are copied and freed before the loop can
            // end, so that the last round does not leak them; SysFreeString accepts a null
            // pointer.
            com::SysFreeString(deviceName);
            com::SysFreeString(deviceId);
            if (FAILED(hr) || id.empty()) break;
            if (id.find(u"SCD") != std::u16string::npos || id.find(u"CCD") != std::u16string::npos)
                m_Detectors.push_back({n, id});
        }
    }
    // 2 is "Front Exit", the first of the port names and the one Form shows as chosen. The two
    // have to agree, or edits would be stored under another port than the one shown.
    m_Port = 2;
}

MonoFormValues CMonoAdvancedConfig::PortValues() const {
    // Port 4 has no numbers of its own here: every port but 3 shows the axial set.
    const PortSet& set = m_Port == 3 ? m_Lateral : m_Axial;
    MonoFormValues shown{{u"tilt", variantText(set.tilt)},
                         {u"focal", variantText(set.focal)},
                         {u"direction", flag(set.direction)}};
    // The detector by its place alone: names may repeat, and a name with a
    // '|' would be taken by the form as a new list of entries.
    const int32_t held = HeldDetectorPlace();
    if (held >= 0) shown[u"detector.index"] = text(held);
    return shown;
}

int32_t CMonoAdvancedConfig::HeldDetectorPlace() const {
    // The detector the driver holds for the port, found by its id; no match
    // keeps the list's choice.
    const std::u16string id = heldText(property(m_Driver, m_Port == 3   ? 171
                                                          : m_Port == 4 ? 212
                                                                        : 170));
    // An entry without an id, such as "<None>", is passed over, so a port without a detector gives
    // -1 and not the place of that entry.
    for (size_t i = 0; i < m_Detectors.size(); ++i)
        if (!m_Detectors[i].id.empty() && m_Detectors[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

// The table's content as a single text: "\v" between rows and "\t" between columns, in the order
// of the heading that Form gives the table. The first row has no separator in front, so an empty
// table is an empty text.
std::u16string CMonoAdvancedConfig::RowsText() const {
    std::u16string rows;
    for (size_t i = 0; i < m_Rows.size(); ++i)
        rows +=
            (i ? u"\v" : u"") + m_Rows[i].name + u"\t" + m_Rows[i].type + u"\t" + m_Rows[i].value;
    return rows;
}

// Sends the whole table again together with the row to select; selected is a place in m_Rows, or
// -1 for none.
std::u16string CMonoAdvancedConfig::ShowRows(int32_t selected) const {
    return MonoFormShow({{u"rows", RowsText()}, {u"rows.selected", text(selected)}});
}

CMonoForm CMonoAdvancedConfig::Form() {
    // Act has the same check, so whichever of the two is called first does the loading.
    if (!m_bOpened) Open();
    CMonoForm form(u"monoAdvanced", u"Advanced Configuration", 309, 220);
    std::vector<std::u16string> names, types{kText, kUnsigned}, detectors;
    for (const KnownName& known : kKnownNames) names.emplace_back(known.name);
    for (const Detector& d : m_Detectors) detectors.push_back(d.name);
    form.Group(u"Overloaded Default Parameters", 7, 7, 295, 100);
    form.Label(u"", u"Name", 14, 18, 90, 8);
    form.Label(u"", u"Type", 108, 18, 110, 8);
    form.Label(u"", u"Value", 222, 18, 70, 8);
    form.Field(u"choice", u"name", u"", u"", 14, 28, 90, 80, true, names);
    form.Field(u"list", u"type", u"", u"", 108, 28, 110, 40, true, types);
    form.Field(u"edit", u"value", u"", u"", 222, 28, 74, 12);
    form.Field(u"table", u"rows", u"Name\tType\tValue", RowsText(), 14, 44, 230, 58);
    form.Button(u"button", u"add", u"Add", 250, 44, 46, 14);
    form.Button(u"button", u"remove", u"Remove", 250, 62, 46, 14);
    form.Button(u"button", u"clear", u"&Clear", 250, 80, 46, 14);
    form.Group(u"Exit Port Specific Parameters", 7, 112, 295, 84);
    const PortSet& set = m_Axial;
    form.Label(u"", u"Exit Port", 14, 124, 60, 8);
    form.Field(u"choice", u"port", u"", PortNames().front(), 14, 134, 90, 50, true, PortNames());
    form.Label(u"", u"Tilt Angle", 110, 124, 60, 8);
    form.Field(u"number", u"tilt", u"", variantText(set.tilt), 110, 134, 60, 12);
    form.Label(u"", u"Focal Length", 176, 124, 60, 8);
    form.Field(u"number", u"focal", u"", variantText(set.focal), 176, 134, 60, 12);
    form.Label(u"", u"Pixel Direction", 14, 154, 60, 8);
    form.Field(u"check", u"direction", u"", flag(set.direction), 76, 153, 12, 10);
    form.Label(u"", u"(Matches WL Direction)", 90, 154, 130, 8);
    form.Label(u"", u"Associated Detector", 14, 172, 84, 8);
    const int32_t held = HeldDetectorPlace();
    // Without a match the list starts at place 0. Open puts "<None>" there before it looks for
    // devices, so the list has an entry even when no detector was found.
    form.Field(u"choice", u"detector", u"", detectors[held >= 0 ? static_cast<size_t>(held) : 0],
               100, 170, 140, 60, true, detectors);
    form.Button(u"ok", u"ok", u"OK", 198, 200, 50, 14);
    form.Button(u"cancel", u"cancel", u"Cancel", 252, 200, 50, 14);
    return form;
}

// Both numbers are read into locals and stored together, so an unreadable focal length leaves the
// tilt unchanged as well. A field that the form did not send keeps the set's value.
bool CMonoAdvancedConfig::StoreEdits(const MonoFormValues& values, std::u16string* message) {
    PortSet& set = Set(m_Port);
    double tilt = set.tilt, focal = set.focal;
    if ((values.count(u"tilt") && !QVWholeNumber(valueOf(values, u"tilt"), &tilt)) ||
        (values.count(u"focal") && !QVWholeNumber(valueOf(values, u"focal"), &focal))) {
        *message = kQVEnterNumber;
        return false;
    }
    set.tilt = tilt;
    set.focal = focal;
    if (values.count(u"direction")) set.direction = checked(values, u"direction");
    return true;
}

// A row of the same name, whatever its case, is taken out first, so adding a name again replaces
// its row. The new row goes in front, which is why place 0 is selected afterwards.
std::u16string CMonoAdvancedConfig::Add(const MonoFormValues& values) {
    const std::u16string name = valueOf(values, u"name"), type = valueOf(values, u"type"),
                         value = valueOf(values, u"value");
    if (!name.empty())
        std::erase_if(m_Rows, [&](const Row& row) { return sameNoCase(row.name, name); });
    // An unsigned integer that is none would be dropped when the parameters are written.
    const bool valid = !name.empty() && (type == kUnsigned || type == kText) && !value.empty() &&
                       (type != kUnsigned || unsignedInteger(value));
    if (!valid) {
        QVErrorPrompt().Ask({u"Invalid Entry.  Please correct and try again", u"Invalid Entry",
                             MB_OK | MB_ICONERROR});
        return ShowRows(-1);
    }
    m_Rows.insert(m_Rows.begin(), Row{name, type, value});
    return ShowRows(0);
}

std::u16string CMonoAdvancedConfig::Remove(const MonoFormValues& values) {
    // Rows are marked first and taken out afterwards, because removing one at once would shift the
    // places that the rest of the list refers to.
    std::vector<bool> selected(m_Rows.size(), false);
    int32_t last = -1;
    const std::u16string list = valueOf(values, u"rows");
    // The form sends the selected places separated by commas, such as "0,2". Places outside the
    // table are passed over, and without a valid one nothing changes.
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(u',', at);
        if (end == std::u16string::npos) end = list.size();
        const int32_t i = MonoParseInteger(list.substr(at, end - at));
        if (i >= 0 && static_cast<size_t>(i) < selected.size()) {
            selected[static_cast<size_t>(i)] = true;
            last = std::max(last, i);
        }
        at = end + 1;
    }
    if (last < 0) return {};
    std::vector<Row> kept;
    int32_t removedBefore = 0;
    for (size_t i = 0; i < m_Rows.size(); ++i) {
        if (!selected[i])
            kept.push_back(m_Rows[i]);
        else if (static_cast<int32_t>(i) <= last)
            ++removedBefore;
    }
    m_Rows = std::move(kept);
    // The row now where the last removed one stood, else the first.
    int32_t next = last - removedBefore + 1;
    if (next >= static_cast<int32_t>(m_Rows.size())) next = m_Rows.empty() ? -1 : 0;
    return ShowRows(next);
}

CMonoAdvancedConfig::CMonoAdvancedConfig(CMonoWork& driver)
    : m_Driver(driver), m_ErrorRecord(1, &driver.GetLogger()) {
    ShowToUser(m_ErrorRecord, m_Driver);
}

// Rebuilds the driver's overload parameters from the working copy: all are cleared, then the rows
// and the six exit port values are added, then the detectors are set and the driver is saved.
// Without the clearing, a row removed in the dialog would remain in the driver.
std::u16string CMonoAdvancedConfig::Ok() {
    m_Driver.ClearOverloadParameters();
    for (const Row& row : m_Rows) {
        const bool dword = row.type.find(u"Unsigned") != std::u16string::npos;
        m_Driver.AddOverloadParameter({row.name, static_cast<int32_t>(dword ? REG_DWORD : REG_SZ),
                                       dword ? dwordValue(row.value) : Variant(row.value), false});
    }
    // The order is that of kExitPortNames, and the loop below pairs the two by index. A direction
    // is written as 1 or -1, which fits Open's comparison with -1.
    const std::u16string port[6] = {
        variantText(m_Axial.tilt),        variantText(m_Lateral.tilt),
        variantText(m_Axial.focal),       variantText(m_Lateral.focal),
        m_Axial.direction ? u"1" : u"-1", m_Lateral.direction ? u"1" : u"-1"};
    for (int i = 0; i < 6; ++i)
        m_Driver.AddOverloadParameter(
            {kExitPortNames[i], static_cast<int32_t>(REG_SZ), Variant(port[i]), false});
    HRESULT result = setProperty(m_Driver, 170, Variant(m_DetectorAxial));
    // The later steps still run after a failure, but the first failure is the one kept: if 170
    // succeeds, 171 fails and Save succeeds, result holds the code of 171.
    const auto keepFirstFailure = [&result](HRESULT hr) {
        if (SUCCEEDED(result)) result = hr;
    };
    keepFirstFailure(setProperty(m_Driver, 171, Variant(m_DetectorLateral)));
    if (m_DbId == 73) keepFirstFailure(setProperty(m_Driver, 212, Variant(m_DetectorIntermediate)));
    keepFirstFailure(m_Driver.Save());
    // A change that was not stored is shown as the error it is, never as saved.
    m_bSaved = SUCCEEDED(result);
    if (!m_bSaved) {
        com::IErrorInfo* info = nullptr;
        com::GetErrorInfo(0, &info);
        m_ErrorRecord.Reset();
        m_ErrorRecord.SetFromComError(_com_error(result, info));
        m_ErrorRecord.AddFunctionName("CMonoAdvancedConfig::OnOK");
        m_ErrorRecord.Report();
    }
    return {};
}

std::u16string CMonoAdvancedConfig::Act(const std::u16string& action,
                                        const MonoFormValues& values) {
    if (!m_bOpened) Open();
    // Cancel returns before StoreEdits, so an unreadable number on the form cannot hold the dialog
    // open.
    if (action == u"cancel") return {};
    // The port's edits go into its set with every action, as they do when
    // an edit loses the focus or the port list opens.
    std::u16string message;
    if (!StoreEdits(values, &message)) {
        // A port or detector chosen in its list stands: the list shows it
        // already. Only the unreadable number is refused; the set keeps
        // what it held.
        if (action != u"port" && action != u"detector") return message;
        QVErrorPrompt().Ask({message, u"Advanced Configuration", MB_OK | MB_ICONEXCLAMATION});
    }
    if (action == u"name") {
        // Choosing "dwAutoCal", for example, sets the type to "Unsigned Integer". A name that is
        // not in the table leaves the type as the user set it.
        for (const KnownName& known : kKnownNames)
            if (valueOf(values, u"name") == known.name)
                return MonoFormShow({{u"type", known.type == 4 ? kUnsigned : kText}});
        return {};
    }
    if (action == u"add") return Add(values);
    if (action == u"remove") return Remove(values);
    if (action == u"clear") {
        if (QVErrorPrompt().Ask(
                {u"Are You Sure?", u"Clearing All Entries", MB_YESNO | MB_ICONWARNING}) == IDYES)
            m_Rows.clear();
        return ShowRows(-1);
    }
    // StoreEdits has already run with the old m_Port, so the numbers on the form went to the port
    // they were typed for. If m_Port changed before that, they would overwrite the new port's set.
    // The answer then fills the fields from the new port.
    if (action == u"port") {
        for (const ExitPort& p : kExitPorts)
            if (valueOf(values, u"port") == p.name && (p.port != 4 || m_DbId == 73))
                m_Port = p.port;
        return MonoFormShow(PortValues());
    }
    if (action == u"detector") {
        // The entry chosen by its place in the list: two detectors may show
        // the same name. Without a place, the first entry of that name.
        const auto place = values.find(u"detector.index");
        if (place != values.end()) {
            // A place outside the list leaves the held detector as it is.
            const int32_t i = MonoParseInteger(place->second);
            if (i >= 0 && static_cast<size_t>(i) < m_Detectors.size())
                HeldDetector(m_Port) = m_Detectors[static_cast<size_t>(i)].id;
            return {};
        }
        for (const Detector& d : m_Detectors)
            if (d.name == valueOf(values, u"detector")) {
                HeldDetector(m_Port) = d.id;
                break;
            }
        return {};
    }
    if (action == u"ok") return Ok();
    return {};
}

int32_t CMonoAdvancedConfig::Run() {
    const int32_t result = QVErrorPrompt().RunComponentDialog(Form().Request(
        u"QVMono.Advanced", [this](const std::u16string& action, const MonoFormValues& values) {
            return Act(action, values);
        }));
    // Ok sets this mark when all its steps succeeded, so neither a cancelled dialog nor a failed
    // save brings the notice.
    if (m_bSaved)
        QVErrorPrompt().Ask({u"Device reinitalization is required for parameter changes to take affect",
                             u"Parameter Changes Saved", MB_OK | MB_ICONINFORMATION});
    return result;
}

// ---- setup test ----

namespace {

// The numbers of a one-dimensional array of doubles; anything else gives none.
std::vector<double> DoubleArray(const VARIANT& array) {
    std::vector<double> out;
    // The type has to match exactly, because SafeArrayGetElement copies the raw element into
    // value, which has room for a double and nothing larger.
    if (array.vt != (VT_ARRAY | VT_R8) || !array.parray || com::SafeArrayGetDim(array.parray) != 1)
        return out;
    int32_t low = 0, high = -1;
    if (FAILED(com::SafeArrayGetLBound(array.parray, 1, &low)) ||
        FAILED(com::SafeArrayGetUBound(array.parray, 1, &high)))
        return out;
    // The counter has 64 bits so that an upper bound of INT32_MAX cannot overflow it and keep the
    // loop from ending. Starting at the array's own lower bound also handles arrays that do not
    // begin at 0.
    for (int64_t place = low; place <= high; ++place) {
        const int32_t i = static_cast<int32_t>(place);
        double value = 0.0;
        if (FAILED(com::SafeArrayGetElement(array.parray, &i, &value))) break;
        out.push_back(value);
    }
    return out;
}

}  // namespace

CMonoSetup::CMonoSetup(CMonoWork& driver)
    : m_Driver(driver), m_ErrorRecord(1, &driver.GetLogger()) {
    ShowToUser(m_ErrorRecord, m_Driver);
}

// Runs the body and passes its answer on. A _com_error becomes a report under the given function
// name and an empty answer, so the fields keep what they showed; other exceptions pass through.
template <class Body>
std::u16string CMonoSetup::Reported(const char* function, Body&& body) {
    try {
        return body();
    } catch (const _com_error& error) {
        CQVErrHandler& record = m_ErrorRecord;
        record.Reset();
        record.SetFromComError(error);
        record.AddFunctionName(function);
        record.Report();
        return {};
    }
}

// The setup test opens compressed, its right edge at the left edge of the
// "Shutter" group; expanded it reaches that group's right edge.
constexpr int kShutterLeft = 170, kShutterRight = 290;

CMonoForm CMonoSetup::Form() {
    // A new window: its grating list starts empty.
    m_GratingData.clear();
    // Reset together with m_GratingData: while this flag is set, Act does not fill the list again,
    // and a new window would be left with an empty one.
    m_bGratingsListed = false;
    std::u16string name, uniqueId;
    m_Driver.GetName(&name);
    m_Driver.GetUniqueId(&uniqueId);
    CMonoForm form(u"monoSetup", u"Setup -[" + name + u"]", kShutterLeft, 250);
    form.Label(u"", u"Unique Id:", 7, 9, 48, 10);
    form.Field(u"readonly", u"uniqueId", u"", uniqueId, 58, 7, 102, 12);
    form.Button(u"button", u"busy", u"IsBusy", 7, 24, 40, 14);
    form.Field(u"readonly", u"busyText", u"", u"", 50, 25, 30, 12);
    form.Button(u"button", u"ready", u"IsReady", 86, 24, 40, 14);
    form.Field(u"readonly", u"readyText", u"", u"", 130, 25, 30, 12);
    form.Group(u"Wavelength (nm)", 7, 44, 156, 62);
    form.Button(u"button", u"readWl", u"Read", 14, 56, 50, 14);
    form.Field(u"readonly", u"wavelength", u"", u"0", 70, 57, 86, 12);
    form.Button(u"button", u"movetoWl", u"Moveto", 14, 72, 50, 14);
    form.Field(u"digits", u"target", u"", u"0", 70, 73, 86, 12);
    form.Button(u"button", u"calibrate", u"Calibrate", 14, 88, 50, 14);
    form.Field(u"digits", u"calibration", u"", u"0", 70, 89, 86, 12);
    form.Group(u"Slit Width (steps)", 7, 110, 156, 78);
    // Act matches these texts letter for letter and takes any other text for the front entrance
    // slit, so a text changed here has to be changed there too.
    form.Field(u"list", u"slit", u"", u"Front_Entrance", 14, 122, 142, 60, true,
               {u"Front_Entrance", u"Front_Exit", u"Side_Entrance", u"Side_Exit"});
    form.Button(u"button", u"readSw", u"Read", 14, 138, 50, 14);
    form.Field(u"readonly", u"slitWidth", u"", u"0", 70, 139, 86, 12);
    form.Button(u"button", u"movetoSw", u"Moveto", 14, 154, 50, 14);
    form.Field(u"digits", u"slitTarget", u"", u"0", 70, 155, 86, 12);
    form.Button(u"button", u"zeroSw", u"Zero", 14, 170, 50, 14);
    form.Group(u"Gratings (grooves/mm)", 7, 192, 156, 34);
    form.Button(u"button", u"getGrating", u"Get Grating", 14, 204, 50, 14);
    form.Field(u"readonly", u"density", u"", u"0", 70, 205, 40, 12);
    form.Field(u"list", u"grating", u"", u"", 114, 205, 42, 60);
    form.Button(u"button", u"changeto", u"Changeto", 114, 219, 42, 12);
    form.Button(u"toggle", u"expand", u">>", 7, 232, 30, 14);
    form.Button(u"ok", u"ok", u"OK", 58, 232, 50, 14);
    form.Button(u"cancel", u"cancel", u"Cancel", 112, 232, 50, 14);
    // Right of the compressed width, shown by ">>"; their controls have no
    // work of their own.
    form.Group(u"Shutter", kShutterLeft, 44, kShutterRight - kShutterLeft, 62);
    form.Button(u"button", u"readShutter", u"Read", kShutterLeft + 7, 56, 50, 14);
    form.Field(u"edit", u"shutter", u"", u"", kShutterLeft + 63, 57, 44, 12);
    form.Button(u"button", u"movetoShutter", u"Moveto", kShutterLeft + 7, 72, 50, 14);
    form.Button(u"button", u"zeroShutter", u"Zero", kShutterLeft + 7, 88, 50, 14);
    form.Group(u"Mirrors", kShutterLeft, 110, kShutterRight - kShutterLeft, 78);
    form.Field(u"list", u"mirror", u"", u"", kShutterLeft + 7, 122, 100, 60);
    form.Button(u"button", u"readMirror", u"Read", kShutterLeft + 7, 138, 50, 14);
    form.Field(u"edit", u"mirrorPosition", u"", u"", kShutterLeft + 63, 139, 44, 12);
    form.Button(u"button", u"movetoMirror", u"Moveto", kShutterLeft + 7, 154, 50, 14);
    form.Button(u"button", u"zeroMirror", u"Zero", kShutterLeft + 7, 170, 50, 14);
    return form;
}

// "expand" is answered without the driver. For the other buttons the target field is read first
// where there is one, and then the driver is called inside Reported, so that a raised error is
// shown under the button's function name. Buttons without a branch here, such as those of the
// shutter and mirror groups, run through to the empty answer.
std::u16string CMonoSetup::Act(const std::u16string& action, const MonoFormValues& values) {
    const auto slit = [&]() -> int32_t {
        const std::u16string shown = valueOf(values, u"slit");
        if (shown == u"Front_Exit") return Front_Exit;
        if (shown == u"Side_Entrance") return Side_Entrance;
        if (shown == u"Side_Exit") return Side_Exit;
        return Front_Entrance;
    };
    const auto truth = [](VARIANT_BOOL value) { return value ? u"True" : u"False"; };
    // The buttons' names in error reports.
    static const std::map<std::u16string, const char*> kFunctions = {
        {u"readWl", "CMonoSetup::OnBUTTONReadWl"},
        {u"movetoWl", "CMonoSetup::OnBUTTONMovetoWl"},
        {u"calibrate", "CMonoSetup::OnBUTTONCalibrate"},
        {u"readSw", "CMonoSetup::OnBUTTONReadSw"},
        {u"movetoSw", "CMonoSetup::OnBUTTONMovetoSw"},
        {u"zeroSw", "CMonoSetup::OnBUTTONCalibrateSw"},
        {u"busy", "CMonoSetup::OnBUTTONBUsyCheck"},
        {u"ready", "CMonoSetup::OnBUTTONIsReady"}};
    // ">>" expands the dialog, "<<" compresses it again.
    if (action == u"expand") {
        // The button's own caption holds the state: "<<" means expanded, and anything else counts
        // as compressed. Caption and width change in one answer, so they stay in step.
        const bool compressed = valueOf(values, u"expand") != u"<<";
        return MonoFormShow({{u"expand", compressed ? u"<<" : u">>"},
                             {u"@width", text(compressed ? kShutterRight : kShutterLeft)}});
    }
    const auto named = kFunctions.find(action);
    // The target fields are read whole before anything moves: one that is
    // no number keeps the dialog with the framework's message.
    double target = 0.0;
    // Three actions take an entered number. For the others field is null and the parse is skipped,
    // so a bad target does not get in the way of reading a position.
    const char16_t* field = action == u"movetoWl"    ? u"target"
                            : action == u"calibrate" ? u"calibration"
                            : action == u"movetoSw"  ? u"slitTarget"
                                                     : nullptr;
    if (field && !QVWholeNumber(valueOf(values, field), &target)) return kQVEnterNumber;
    // A button without an entry in the map, such as "getGrating", is reported under the plain
    // class name.
    const char* function = named == kFunctions.end() ? "CMonoSetup" : named->second;
    return Reported(function, [&]() -> std::u16string {
        if (action == u"readWl") {
            double position = 0.0;
            m_Driver.MonoReadPosition(&position);
            return MonoFormShow({{u"wavelength", text(position)}});
        }
        if (action == u"movetoWl") m_Driver.MonoMoveAbsPosition(target);
        if (action == u"calibrate") m_Driver.MonoCalibrate(target, 0);
        if (action == u"readSw") {
            double width = 0.0;
            m_Driver.SlitReadPosition(slit(), &width);
            return MonoFormShow({{u"slitWidth", text(width)}});
        }
        if (action == u"movetoSw") m_Driver.SlitMovetoPosition(slit(), target);
        if (action == u"zeroSw") m_Driver.SlitCalibrateToZero(slit());
        if (action == u"busy" || action == u"ready") {
            VARIANT_BOOL answer = VARIANT_FALSE;
            if (action == u"busy") {
                // IsBusy reports its own failure and answers its code: the
                // field keeps what it showed rather than a "False" nobody read.
                if (FAILED(m_Driver.IsBusy(&answer))) return {};
                return MonoFormShow({{u"busyText", truth(answer)}});
            }
            m_Driver.IsReady(&answer);
            return MonoFormShow({{u"readyText", truth(answer)}});
        }
        if (action == u"getGrating") {
            double density = 0.0;
            Variant densities;
            m_Driver.ReadGratingDensity(&density, &densities);
            MonoFormValues shown{{u"density", text(density)}};
            // The density is refreshed at each press, but the list is filled only until densities
            // have once arrived. Filling it again would append to m_GratingData, whose places have
            // to match those of the list.
            if (!m_bGratingsListed) {
                // The densities the driver handed back, each at its place,
                // its whole number kept for "Changeto".
                const std::vector<double> all = DoubleArray(densities);
                std::u16string list;
                for (double each : all) {
                    // Each entry ends with '|', so 1200 and 300 give "1200|300|". The bar is what
                    // makes the form take the text as a new list of entries and not as a
                    // selection.
                    list += text(each) + u"|";
                    m_GratingData.push_back(MonoWholeNumber(each));
                }
                // An empty array leaves the flag down, so the next press tries again.
                m_bGratingsListed = !all.empty();
                if (m_bGratingsListed) shown[u"grating"] = list;
            }
            return MonoFormShow(shown);
        }
        if (action == u"changeto") {
            // The chosen entry's whole density; with no grating chosen
            // nothing is asked of the driver.
            const auto place = values.find(u"grating.index");
            if (place != values.end()) {
                const int32_t i = MonoParseInteger(place->second);
                if (i >= 0 && static_cast<size_t>(i) < m_GratingData.size())
                    m_Driver.MovetoGrating(m_GratingData[static_cast<size_t>(i)]);
            } else if (!valueOf(values, u"grating").empty()) {
                // Used when the form sent no place for the chosen entry. The shown text is read as
                // a number and cut to a whole one, as was done for m_GratingData.
                m_Driver.MovetoGrating(MonoWholeNumber(numberOf(values, u"grating")));
            }
        }
        return {};
    });
}

void CMonoSetup::Show() {
    // The dialog can still be up when this method has returned, so the callback holds a weak
    // pointer: it does not keep the object alive, and it does nothing once the object is gone. The
    // object has to be owned by a shared_ptr, otherwise the pointer is empty from the start and no
    // action has any effect.
    const std::weak_ptr<CMonoSetup> model = weak_from_this();
    QVErrorPrompt().ShowComponentDialog(
        WindowId(),
        Form().Request(u"QVMono.Setup", [model](const std::u16string& action, const MonoFormValues& values) {
            const std::shared_ptr<CMonoSetup> alive = model.lock();
            if (!alive) return std::u16string();
            // The driver's calls keep the order of its other callers: a
            // button pressed while one of them runs waits for no one.
            std::recursive_mutex* lock = alive->m_Driver.ObjectLock();
            // Declared outside the if so that the lock, once taken, lasts until Act has returned.
            std::unique_lock<std::recursive_mutex> held;
            if (lock) {
                // If another thread holds the lock, the busy message is returned at once, which
                // keeps the dialog from freezing during a long move. The mutex is recursive, so a
                // thread that already holds it may get in again. Without a lock object Act runs
                // unlocked.
                held = std::unique_lock(*lock, std::try_to_lock);
                if (!held.owns_lock()) return std::u16string(kMonoSetupBusy);
            }
            return alive->Act(action, values);
        }));
}

// WindowId() is the same key that Show passes, and it is what ties the two calls to one dialog.
void CMonoSetup::Hide() {
    QVErrorPrompt().HideComponentDialog(WindowId());
}

// ---- calibration prompt ----

CMonoForm CMonoCalibrationPrompt::Form() {
    std::u16string name;
    m_Driver.GetName(&name);
    CMonoForm form(u"monoCalibration", u"Monochromator Calibration", 247, 81);
    form.Label(u"message",
               name +
                   u" needs manual calibration.\nTake position reading from mechanical counter "
                   u"and enter below.",
               7, 7, 233, 30);
    // kMonoUnset means that there is no earlier reading. The field then starts empty instead of
    // offering -99999 as a value.
    form.Field(u"edit", u"value", u"",
               m_Initial == kMonoUnset ? u"" : MonoFormatNumber(m_Initial, "%.12g"), 7, 42, 150,
               14);
    form.Label(u"units", m_Units.empty() ? u"Units" : m_Units, 162, 44, 78, 10);
    form.Button(u"ok", u"ok", u"OK", 95, 62, 50, 14);
    // The out-of-range box is the component's own.
    form.MessageCaption(u"QVMono");
    return form;
}

std::u16string CMonoCalibrationPrompt::Act(const std::u16string& action,
                                           const MonoFormValues& values) {
    if (action != u"ok") return {};
    // A reading that is no number keeps the prompt: taken as 0 it would
    // calibrate the drive to 0 whenever 0 lies within the limits.
    double value = 0.0;
    if (!QVWholeNumber(valueOf(values, u"value"), &value)) return kQVEnterNumber;
    Variant within;
    double lower = 0.0, upper = 0.0;
    m_Driver.IsWavelengthCounterReadingWithinLimits(value, &within, &lower, &upper);
    // Only a Variant that holds a true VT_BOOL counts as within the limits; one left empty does
    // not. m_Value changes for an accepted reading alone, so a cancelled prompt leaves it as it
    // was.
    if (within.vt == VT_BOOL && within.boolVal) {
        m_Value = value;
        return {};
    }
    // %G writes up to six significant digits, so a reading just past a limit can look equal to it:
    // 1000.0001 appears as 1000.
    return os::formatW(u"Input %G is out of range [%G, %G].  Try again.", value, lower, upper);
}

int32_t CMonoCalibrationPrompt::Run() {
    return QVErrorPrompt().RunComponentDialog(
        Form().Request(u"QVMono.CalibrationPrompt",
                       [this](const std::u16string& action, const MonoFormValues& values) {
                           return Act(action, values);
                       }));
}
