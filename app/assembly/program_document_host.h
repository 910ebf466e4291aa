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
    // The audited save and open and the flags of an opened file go to the
    // operation observer of the root (general call 78) with the call context
    // of the request. The header events of a save stay with the store: they
    // hand over a file of the tree storage, which no module writes through.
    void Announce(const VQDataContext& context, int32_t dataId, int32_t* word, const char* title,
                  const char16_t* file, const char* phase) override;
    void OpenedEvent(const VQDataContext& context, int32_t dataId, int32_t* flags) override;
    // Progress of saves and opens ("Data encoding.", "Data saving.") goes to
    // the program's progress display (general call 1) of the request's context.
    void Progress(const VQDataContext& context, int32_t done, int32_t total,
                  const char* text) override;
    void ResetProgress(const VQDataContext& context) override;

private:
    CVQRoot& m_Root;
};
