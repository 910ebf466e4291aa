#include "app/data/services_document_host.h"

void CVQServicesDocumentHost::DropAreaBackUp(int32_t areaKey, const VQDataContext& context) {
    if (!services_.pAreas) return;
    CVQStatus status;
    CVQVar data = context.data, config = context.config;
    status.m_pCurrVars = &data;
    status.m_pConfigVars = &config;
    services_.pAreas->DropBackUp(areaKey, &status);
}

void CVQServicesDocumentHost::ReportError(const VQDataContext& context,
                                          const std::u16string& text) {
    if (!services_.pMessages) {
        IVQDocumentHost::ReportError(context, text);
        return;
    }
    CVQStatus status;
    CVQVar data = context.data, config = context.config;
    status.m_pCurrVars = &data;
    status.m_pConfigVars = &config;
    services_.pMessages->ShowMessage(text.c_str(), &status, u"Error", MB_OK | MB_ICONERROR, 0, 0,
                                     VQB_WIDE, 0);
}

void CVQServicesDocumentHost::WakeMainLoop() {
    if (services_.pWidgets) services_.pWidgets->Wake();
}

void CVQServicesDocumentHost::BringWindowForward(int32_t window) {
    if (services_.pWidgets) services_.pWidgets->BringForward(window);
}

bool CVQServicesDocumentHost::WindowVisible(int32_t window) {
    return services_.pWidgets && services_.pWidgets->WindowShown(window);
}

bool CVQServicesDocumentHost::OnIdleGuiThread() {
    return services_.pWidgets && services_.pWidgets->IdleOnGuiThread();
}

bool CVQServicesDocumentHost::DrawerOutOfDate(void* drawer) {
    return drawer && services_.pAreas && services_.pAreas->DrawerOutOfDate(drawer);
}

void CVQServicesDocumentHost::DrawerProgress(void* drawer, int32_t percent) {
    if (drawer && services_.pAreas) services_.pAreas->DrawerProgress(drawer, percent);
}
