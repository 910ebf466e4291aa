#pragma once
// The data-document store as the root object reaches it: call contexts in,
// store operations out. The root registers one instance in its services.

#include "app/core/root_services.h"
#include "app/data/documents.h"

// The store's view of a call context.
VQDataContext DataContextOf(const CVQStatus& status);

class CVQDocumentService final : public IVQDocumentService {
public:
    explicit CVQDocumentService(CVQDocuments& documents) : documents_(documents) {}

    int32_t DataOperation(int32_t code, int32_t dataID, CVQStatus* ctx, CVQVar* outPath,
                          int32_t* outID, int32_t param, const void* text, void* list,
                          void* idList) override;
    int32_t GetMatrixSize(CVQVar* data, int32_t* highestAxis, int32_t* lengths, int32_t* valueType,
                          int32_t* product2, int32_t* product3) override;
    int32_t GetLimits(CVQVar* data, int32_t axis, double* lowest, double* highest, double* span,
                      uint32_t flags, CVQStatus* ctx, double rangeFrom, double rangeTo,
                      IVQDrawer* drawer) override;
    void Lock(bool enter) override { documents_.Lock(enter ? 0 : 1); }
    int32_t StatusWord() const override { return documents_.StatusWord(); }
    void SetBackupFilter(int32_t runID) override { documents_.SetBackupFilter(runID); }
    bool TidyPending() const override { return documents_.TidyPending(); }
    void UpdateIDs(CVQStatus* ctx) override {
        if (ctx) documents_.UpdateIDs(DataContextOf(*ctx));
    }

private:
    CVQDocuments& documents_;
};
