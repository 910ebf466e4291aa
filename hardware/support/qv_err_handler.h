#pragma once
// The error record of the hardware layer. A failing controller, factory,
// controller interface, port object or device component describes its
// failure here before it returns the HRESULT or throws it as a _com_error.
// Its main product is the error description that travels with the thread's
// error object from component to component: six entries, each a line feed,
// a label, the value and the separator ",":
//
//   "\nErrorMessage: <message>,\nSystem: <system>,\nComponent: <component>,"
//   "\nController: <controller>,\nFunctions: <trail>,\nSuggestion: <suggestion>,"
//
// The function trail holds one entry per layer, newest first, each a line
// feed, a tab and "Class::Method". Values are written as they are; a reader
// ends a value at the comma that comes before the next entry's line feed and
// label (or ends the text), so a value keeps its commas across the round trip.
//
// Typical use in a catch block: SetFromComError, AddFunctionName with the
// catching method, SetSourceFromCLSID with the component's class, then
// PostErrorInfo, and return the error's HRESULT. For a failure found
// locally: Reset, SetError with the HRESULT and a text, then the same three.
//
// A record belongs to one object and is used by the thread of the call that
// fills and posts it; it is not locked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/support/com_error.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/guid.h"

class CQVErrHandler {
public:
    // `noThrow` zero: PostErrorInfo also throws. `logger` is not owned.
    explicit CQVErrHandler(int32_t noThrow = 0, CQVLogger* logger = nullptr);

    // Empties the description, summary, message, function trail and
    // suggestion (and what was inherited of the last three), sets the source
    // to "Unknown source" and the HRESULT to 0. Keeps the names, the GUID,
    // the display mode, the no-throw flag and the logger.
    void Reset();

    // Stores `hr`; a given text becomes the message after the message
    // template expansion; without a text, or when the expansion fails, the
    // message stays.
    void SetError(HRESULT hr, const char* text = nullptr);
    // The same, under the name the device components use.
    void SetFromSystemError(HRESULT hr, const char* text = nullptr) { SetError(hr, text); }
    // Adopts a caught error: its HRESULT, description, interface, source and
    // standard message, then what its description says (names, message,
    // function trail, suggestion).
    void SetFromComError(const _com_error& error);

    // The trail becomes this name followed by the trail received with the
    // last adopted error, so each layer adds exactly one entry. A null name
    // adds none.
    void AddFunctionName(const char* name);

    // The source becomes the ProgID registered for the class; without one it
    // stays and the logger is told.
    void SetSourceFromCLSID(const kestrola::com::CLSID& clsid);

    void SetSystemName(std::u16string_view name) { m_Values[kSystem] = name; }
    void SetComponentName(std::u16string_view name) { m_Values[kComponent] = name; }
    void SetControllerName(std::u16string_view name) { m_Values[kController] = name; }
    void SetSuggestion(std::u16string_view text) { m_Values[kSuggestion] = text; }
    std::u16string GetSystemName() const { return m_Values[kSystem]; }
    std::u16string GetComponentName() const { return m_Values[kComponent]; }
    std::u16string GetControllerName() const { return m_Values[kController]; }

    // A qvErrDisplayMode: 0 default (logs), 1 no display (nothing), 2 log and
    // display, 3 log only. Any value is kept; Report treats others as invalid.
    void SetDisplayMode(int32_t mode) { m_nDisplayMode = mode; }
    int32_t GetDisplayMode() const { return m_nDisplayMode; }

    HRESULT GetHResult() const { return m_hr; }
    // The description as it is posted.
    std::u16string GetDescription();
    // "HRESULT: 0x<hr>\nFrom: <source>\n\nShow error description details?"
    std::u16string GetSummary();

    // Makes the error the calling thread's error object (description, source,
    // GUID) and, for a throwing record, throws it as a _com_error carrying
    // the HRESULT and that object. When no error object can be made, nothing
    // is posted or thrown.
    void PostErrorInfo();

    // Shows and logs the error by the display mode: mode 2 asks (Yes/No,
    // "Error Information") whether to show the details, and on Yes shows them
    // ("Error Details"); modes 0, 1 and 3 show nothing; any other mode shows
    // "invalid display mode". Modes 0, 2 and 3 log " *** Error *** " with the
    // summary and the details at level 3400 when there is a logger.
    void Report();

private:
    enum Index { kMessage, kSystem, kComponent, kController, kFunctions, kSuggestion, kCount };

    void BuildDescription();
    void BuildSummary();
    void ParseDescription();
    void Log(const std::u16string& text);

    HRESULT m_hr = S_OK;
    kestrola::com::GUID m_Guid;
    std::optional<std::u16string> m_Source;  // none: "<Unknown>" in the summary
    std::u16string m_Description;
    std::array<std::u16string, kCount> m_Values;
    std::array<std::u16string, kCount> m_Inherited;
    int32_t m_nNoThrow = 0;
    std::u16string m_Summary;
    int32_t m_nDisplayMode = 0;
    CQVLogger* m_pLogger = nullptr;
};
