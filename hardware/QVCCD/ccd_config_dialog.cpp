/*
 * Carries the settings of a CCD engine to the texts of a dialog window and back. Open reads the
 * engine into a CQVCCDConfigValues, Texts turns that into named strings, and Request wraps them in
 * a request whose callback answers the buttons. On "OK" the callback runs FieldProblem first; when
 * it finds nothing, FromFields lays the fields over the values read at opening and Apply writes
 * the outcome to the engine. The model holds nothing but the engine reference, and the callback
 * captures the model, so both must outlive the request.
 */
#include "hardware/QVCCD/ccd_config_dialog.h"

#include <charconv>

#include "hardware/QVCCD/ccd_address_dialog.h"
#include "hardware/QVCCD/ccd_dialog_fields.h"
#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/field_numbers.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

using namespace QVSYSTEMLIBLib;
using kestrola::com::Variant;

namespace com = kestrola::com;
namespace os = kestrola::os;

namespace {

std::u16string textOf(const Variant& value) {
    std::u16string text;
    value.toText(&text);
    return text;
}

// A _com_error from the engine does not stop the dialog from opening: the value comes back as it
// stands, and Open converts it into variables that already hold a default.
Variant property(CQVCCDBase& engine, qvDeviceConfigProperty which) {
    Variant value;
    try {
        engine.GetDeviceConfigProperty(which, value.put());
    } catch (const _com_error&) {
    }
    return value;
}

// The error is caught for each property on its own, so that one refused setting does not keep
// Apply from writing the ones after it.
void setProperty(CQVCCDBase& engine, qvDeviceConfigProperty which, const Variant& value) {
    const Variant none{};
    try {
        engine.SetDeviceConfigProperty(which, value, none, none, none);
    } catch (const _com_error&) {
    }
}

// The shortest text that reads back as the same value, so that a field left
// untouched applies the value it showed.
template <class T>
std::u16string number(T value) {
    // to_chars writes no terminating zero, so the string is built from the range up to end. A
    // float 0.1 gives "0.1", not the longer digits of its nearest double.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? os::utf8ToUtf16(std::string(text, end)) : u"0";
}

// The number a field holds, read as the dialog framework reads it (blanks
// around it and a sign allowed); none when it holds something else, and then
// the value is left as it was (a text that only begins with a number
// included, and "nan" or "inf", which no calibration can hold).
bool parse(const std::u16string& text, int32_t* value) { return QVWholeInteger(text, value); }
// The type of the target picks the overload. FieldProblem and FromFields must therefore name the
// same type for a field, or one would accept a text that the other reads differently.
bool parse(const std::u16string& text, double* value) { return QVWholeNumber(text, value); }
bool parse(const std::u16string& text, float* value) { return QVWholeFloat(text, value); }

}  // namespace

CQVCCDConfigValues CQVCCDConfigModel::Open() {
    CQVCCDConfigValues values;
    qvCommType type = qvGPIB;
    Variant deviceName;
    m_Engine.GetCommParams(&type, &values.port, deviceName.put(), nullptr, nullptr, nullptr, nullptr);
    values.commType = type;
    // Only a string counts as a device name; a variant of another type leaves the name empty
    // instead of being turned into text.
    if (deviceName.vt == VT_BSTR) values.deviceName = textOf(deviceName);
    values.supportFolder = m_Engine.SupportFilesFolder();
    // Prefix and controller type are read only for the links that Texts shows as "USB"; for IP and
    // GPIB both stay empty.
    if (type != qvIP && type != qvGPIB) {
        values.prefix = textOf(property(m_Engine, qvDevConfigDevPrefix));
        int32_t controller = 0;
        property(m_Engine, qvDevConfigControllerType).toInt32(&controller);
        values.controllerType = controller == 13   ? u"Sivrand"
                                : controller == 22 ? u"Minivex"
                                : controller == 23 ? u"uKT575"
                                                   : u"";
    }
    values.emulating = m_Engine.GetEmulating() != 0;
    m_Engine.GetUniqueId(&values.uniqueId);
    m_Engine.GetName(&values.name);
    property(m_Engine, qvDevConfigCCDTargetTemperature).toInt32(&values.targetTemperature);
    // Negative temperatures all fold into -1, the value Apply writes for "no override". So -40
    // becomes -1 with the override off, while 0 stays 0 with the override on.
    if (values.targetTemperature < 0) values.targetTemperature = -1;
    values.temperatureOverride = values.targetTemperature >= 0;
    int32_t enabled = 0;
    property(m_Engine, qvDevConfigLogEnabled).toInt32(&enabled);
    values.logEnabled = enabled != 0;
    double level = 0;
    property(m_Engine, qvDevConfigLogLevel).toDouble(&level);
    // The cast cuts the fraction off: a stored level of 2.7 shows as 2.
    values.logLevel = static_cast<int32_t>(level);
    com::BSTR version = nullptr;
    m_Engine.GetComponentVersion(nullptr, nullptr, nullptr, nullptr, &version);
    values.componentVersion = com::bstrView(version);
    // componentVersion holds its own copy by now; freeing the string any earlier would leave the
    // view pointing at released memory.
    com::SysFreeString(version);
    Variant coefficients;
    m_Engine.GetLinearizationParams(coefficients.put());
    m_Engine.GetLinearizationMode(&values.linearizationMode);
    // The array counts from 1, so element i goes to slot i - 1. The elements must be VT_R4,
    // because they are copied into the floats without conversion. When no array came back the loop
    // ends at once and the coefficients stay 0.
    for (int32_t i = 1; i <= 5 && (coefficients.vt & VT_ARRAY); ++i)
        com::SafeArrayGetElement(coefficients.parray, &i, &values.coefficients[static_cast<size_t>(i - 1)]);
    property(m_Engine, qvDevConfigDetectorMCDCenterPixel).toDouble(&values.centerPixel);
    return values;
}

// Emulation state, prefix, controller type, unique id and component version are for display and
// are not written back.
void CQVCCDConfigModel::Apply(const CQVCCDConfigValues& values) {
    const auto quietly = [](auto&& step) {
        try {
            step();
        } catch (const _com_error&) {
        }
    };
    quietly([&] { m_Engine.SetName(values.name); });
    m_Engine.SetSupportFilesFolder(values.supportFolder);
    const Variant zero(int32_t{0});
    // A link that cannot be opened raises an error that is dropped here, so the remaining settings
    // are still written.
    quietly([&] {
        m_Engine.OpenCommunicationsEx(static_cast<qvCommType>(values.commType), values.port,
                                      Variant(values.deviceName), zero, zero, zero, zero);
    });
    // With the override off, -1 goes out whatever the temperature field holds: 140 with the box
    // cleared writes -1, with it set 140.
    setProperty(m_Engine, qvDevConfigCCDTargetTemperature,
                Variant(values.temperatureOverride ? values.targetTemperature : int32_t{-1}));
    setProperty(m_Engine, qvDevConfigLogEnabled, Variant(static_cast<int16_t>(values.logEnabled)));
    setProperty(m_Engine, qvDevConfigLogLevel, Variant(static_cast<double>(values.logLevel)));
    setProperty(m_Engine, qvDevConfigDetectorMCDCenterPixel, Variant(values.centerPixel));
    // Five VT_R4 elements with lower bound 1, the shape Open reads back: coefficients[0] lands at
    // index 1.
    com::SAFEARRAY* array = com::SafeArrayCreateVector(VT_R4, 1, 5);
    std::copy(values.coefficients.begin(), values.coefficients.end(), static_cast<float*>(array->pvData));
    m_Engine.SetLinearizationParams(Variant::adoptArray(array, VT_R4));
    m_Engine.SetLinearizationMode(values.linearizationMode);
    // Saving comes last, since settings written after it would miss the save.
    quietly([&] { m_Engine.Save(); });
}

// The keys are shared with FromFields and FieldProblem, so a renamed key must change there too.
std::map<std::u16string, std::u16string> CQVCCDConfigModel::Texts(const CQVCCDConfigValues& v) {
    std::map<std::u16string, std::u16string> texts;
    texts[u"caption"] = u"CCD Configuration Dialog [Component Ver: " + v.componentVersion + u"]";
    texts[u"mode"] = v.emulating ? u"***Emulating Hardware***" : u"";
    texts[u"commType"] = v.commType == qvIP ? u"IP" : v.commType == qvGPIB ? u"GPIB" : u"USB";
    // Reads the commType text set just above, so the two lines must keep their order.
    texts[u"portLabel"] = texts[u"commType"] == u"USB" ? u"Prod Id:" : u"Port:";
    texts[u"port"] = os::utf8ToUtf16(std::to_string(v.port));
    texts[u"deviceName"] = v.deviceName;
    texts[u"prefix"] = v.prefix;
    texts[u"controllerType"] = v.controllerType;
    texts[u"name"] = v.name;
    texts[u"uniqueId"] = v.uniqueId;
    texts[u"supportFolder"] = v.supportFolder;
    texts[u"override"] = v.temperatureOverride ? u"1" : u"0";
    texts[u"targetTemperature"] = os::utf8ToUtf16(std::to_string(v.targetTemperature));
    texts[u"logEnabled"] = v.logEnabled ? u"1" : u"0";
    texts[u"logLevel"] = os::utf8ToUtf16(std::to_string(v.logLevel));
    texts[u"linearization"] = os::utf8ToUtf16(std::to_string(v.linearizationMode));
    for (size_t i = 0; i < 5; ++i)
        texts[u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i))] = number(v.coefficients[i]);
    texts[u"centerPixel"] = number(v.centerPixel);
    return texts;
}

CQVCCDConfigValues CQVCCDConfigModel::FromFields(
    CQVCCDConfigValues v, const std::map<std::u16string, std::u16string>& fields) {
    // Null means the window never handed the field back, which keeps the old value. An empty text
    // is different: it does overwrite, so a cleared device name becomes empty.
    const auto field = [&](const char16_t* name) -> const std::u16string* {
        const auto found = fields.find(name);
        return found == fields.end() ? nullptr : &found->second;
    };
    if (const auto* type = field(u"commType"))
        v.commType = *type == u"IP" ? qvIP : *type == u"GPIB" ? qvGPIB : qvUSB;
    if (const auto* text = field(u"port")) parse(*text, &v.port);
    if (const auto* text = field(u"deviceName")) v.deviceName = *text;
    if (const auto* text = field(u"name")) v.name = *text;
    if (const auto* text = field(u"supportFolder")) v.supportFolder = *text;
    if (const auto* text = field(u"override")) v.temperatureOverride = *text == u"1";
    if (const auto* text = field(u"targetTemperature")) parse(*text, &v.targetTemperature);
    if (const auto* text = field(u"logEnabled")) v.logEnabled = *text == u"1";
    if (const auto* text = field(u"logLevel")) parse(*text, &v.logLevel);
    if (const auto* text = field(u"linearization")) parse(*text, &v.linearizationMode);
    // The temporary name only has to live through the lookup; the pointer returned refers to the
    // text inside the map.
    for (size_t i = 0; i < 5; ++i)
        if (const auto* text = field((u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i))).c_str()))
            parse(*text, &v.coefficients[i]);
    if (const auto* text = field(u"centerPixel")) parse(*text, &v.centerPixel);
    return v;
}

std::u16string CQVCCDConfigModel::FieldProblem(const std::map<std::u16string, std::u16string>& fields) {
    // The value is a scratch copy whose type selects the parse overload, so checking changes
    // nothing. A field that was not handed back counts as readable.
    const auto reads = [&](const std::u16string& name, auto value) {
        const auto found = fields.find(name);
        return found == fields.end() || parse(found->second, &value);
    };
    // The target temperature counts only while the override box holds it.
    const auto override = fields.find(u"override");
    // Without an override field the temperature is checked as well, the stricter choice.
    const bool temperatureUsed = override == fields.end() || override->second == u"1";
    if (!reads(u"port", int32_t{}) || (temperatureUsed && !reads(u"targetTemperature", int32_t{})))
        return kQVEnterInteger;
    for (char16_t i = u'0'; i <= u'4'; ++i)
        if (!reads(std::u16string(u"c") + i, float{})) return kQVEnterNumber;
    if (!reads(u"centerPixel", double{})) return kQVEnterNumber;
    return {};
}

// The callback keeps its own copy of the values read now. A setting without a field is thus
// written on OK as it was at opening, even if the engine has changed since.
QVComponentDialogRequest CQVCCDConfigModel::Request() {
    const CQVCCDConfigValues opened = Open();
    return CCDFieldsDialogRequest(
        kQVCCDConfigDialog, Texts(opened),
        [this, opened](const std::u16string& action,
                       const CQVCCDDialogFields& fields) -> std::u16string {
            if (action == u"OK") {
                // A field that is no number is reported and nothing is
                // applied: the window stays open for it to be corrected.
                if (std::u16string problem = FieldProblem(fields); !problem.empty()) return problem;
                Apply(FromFields(opened, fields));
                return {};
            }
            if (action == u"SetAddress") {
                // "1" when the address was changed: the window disables its button.
                CQVCCDAddressModel address(m_Engine);
                return QVErrorPrompt().RunComponentDialog(address.Request()) == IDOK ? u"1" : u"";
            }
            return {};
        });
}
