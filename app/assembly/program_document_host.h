#pragma once
// The document host of the assembled program: the services host, plus the
// application flags of the root, the laser from the motor "Laser" and the
// absolute-wavenumber unit names of the instrument set-up.

#include "app/core/root.h"
#include "app/data/services_document_host.h"

class CVQProgramDocumentHost final : public CVQServicesDocumentHost {
public:
    // The root must outlive the host.
    explicit CVQProgramDocumentHost(CVQRoot& root);

    uint32_t ApplicationFlags() override;
    double CurrentLaser() override;
    void EnsureAbsUnitNames(const VQDataContext& context) override;

private:
    CVQRoot& m_Root;
};
