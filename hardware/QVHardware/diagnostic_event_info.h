#pragma once
// QVDiagnosticEventInfo, the record a controller hands with each TestStatus
// and TestComplete: status token and text, board token and description, test
// token and description. The controller fills it on the thread that runs the
// test and the sinks read it there; a lock keeps a reader on another thread
// from seeing half an update.

#include <mutex>
#include <string>

#include "hardware/QVHardware/controller_interfaces.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

class CQVDiagnosticEventInfo final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<IQVDiagnosticEventInfo, CQVDiagnosticEventInfo>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo();

    HRESULT GetStatus(int32_t* statusToken, kestrola::com::BSTR* statusText) override;
    HRESULT SetStatus(int32_t statusToken, kestrola::com::BSTR statusText) override;
    HRESULT GetBoardToken(int32_t* token) override;
    HRESULT GetBoardDescription(kestrola::com::BSTR* description) override;
    HRESULT GetTestToken(int32_t* token) override;
    HRESULT GetTestDescription(kestrola::com::BSTR* description) override;
    HRESULT SetTestInfo(int32_t token, kestrola::com::BSTR description) override;
    HRESULT SetBoardInfo(int32_t token, kestrola::com::BSTR description) override;

    // The same for the controller's own use.
    void SetStatus(int32_t token, std::u16string_view text);
    // The text in the program's 8-bit code page (cp1252), converted into the
    // record's own storage.
    void SetStatusNarrow(int32_t token, std::string_view text);
    void SetBoardInfo(int32_t token, std::u16string_view text);
    void SetTestInfo(int32_t token, std::u16string_view text);
    int32_t GetStatusToken() const;
    std::u16string GetStatusText() const;
    int32_t GetBoardToken() const;
    std::u16string GetBoardDescription() const;
    int32_t GetTestToken() const;
    std::u16string GetTestDescription() const;

private:
    mutable std::mutex m_Lock;
    int32_t m_nStatus = 0, m_nBoard = -1, m_nTest = -1;
    std::u16string m_strStatus, m_strBoard, m_strTest;
};

const kestrola::com::ClassRegistration& QVDiagnosticEventInfoRegistration();
