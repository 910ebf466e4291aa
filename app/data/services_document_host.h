#pragma once
// The document host of the running program: graph areas and the main loop go
// to the services registered with the root. Unit conversion stays with the
// host's own conversion, which reports failures and never leaves values half
// converted; everything else keeps the headless answer of IVQDocumentHost
// until the program overrides it.

#include "app/core/root_services.h"
#include "app/data/document_host.h"

class CVQServicesDocumentHost : public IVQDocumentHost {
public:
    // The services must outlive the host; a missing one keeps the default.
    explicit CVQServicesDocumentHost(const VQServices& services) : services_(services) {}

    // Through the program's own message box, as every module's messages go
    // (the system's box only before the main window exists).
    void ReportError(const VQDataContext& context, const std::u16string& text) override;
    void DropAreaBackUp(int32_t areaKey, const VQDataContext& context) override;
    void WakeMainLoop() override;
    void BringWindowForward(int32_t window) override;
    bool WindowVisible(int32_t window) override;
    // The widget system knows its thread and whether a command runs there.
    bool OnIdleGuiThread() override;
    bool DrawerOutOfDate(void* drawer) override;
    void DrawerProgress(void* drawer, int32_t percent) override;

private:
    const VQServices& services_;
};
