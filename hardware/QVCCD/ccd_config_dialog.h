#pragma once
// The CCD configuration dialog's model: what opening reads from the engine
// and what OK writes back, without the toolkit. The engine's Configure asks
// for the dialog "QVCCD.Configuration" through the component-dialog service;
// the window (platform/ui) shows the texts below, hands each field back with
// the action "field" (argument "<name>=<text>") and then "OK", whose answer
// is empty or the prompt for a field that held no number (that value was
// kept). Cancel calls nothing, so nothing is written.
//
// Texts: caption, mode, commType ("GPIB", "IP" or "USB"), portLabel, port,
// deviceName, prefix, controllerType, name, uniqueId, supportFolder,
// override ("1"/"0"), targetTemperature, logEnabled, logLevel (0-3),
// linearization (0-2), c0 .. c4, centerPixel.

#include <array>
#include <map>
#include <string>

#include "hardware/support/component_dialog.h"

class CQVCCDBase;

inline constexpr const char16_t* kQVCCDConfigDialog = u"QVCCD.Configuration";

struct CQVCCDConfigValues {
    int32_t commType = 1;  // qvCommType: 1 GPIB, 3 IP, 4 USB
    int32_t port = 0;
    std::u16string deviceName;
    std::u16string prefix;
    std::u16string controllerType;
    std::u16string name;
    std::u16string uniqueId;
    std::u16string supportFolder;
    bool emulating = false;
    bool temperatureOverride = false;
    int32_t targetTemperature = -1;
    bool logEnabled = false;
    int32_t logLevel = 0;
    int32_t linearizationMode = 0;
    std::array<float, 5> coefficients{};
    double centerPixel = 0.0;
    std::u16string componentVersion;
};

class CQVCCDConfigModel {
public:
    explicit CQVCCDConfigModel(CQVCCDBase& engine) : m_Engine(engine) {}

    // What the dialog shows when it opens.
    CQVCCDConfigValues Open();
    // OK: every value to the engine, then the engine saves its settings.
    void Apply(const CQVCCDConfigValues& values);

    // The request for the window; its "OK" applies what the fields hold, or,
    // while a number field holds no number, applies nothing and answers the
    // prompt for it (the window then stays open).
    QVComponentDialogRequest Request();
    static std::map<std::u16string, std::u16string> Texts(const CQVCCDConfigValues& values);
    // The values with the fields the window handed back; a field that does
    // not parse keeps its value.
    static CQVCCDConfigValues FromFields(CQVCCDConfigValues values,
                                         const std::map<std::u16string, std::u16string>& fields);
    // The prompt for the first number field whose text is no number, empty
    // when every one reads.
    static std::u16string FieldProblem(const std::map<std::u16string, std::u16string>& fields);

private:
    CQVCCDBase& m_Engine;
};
