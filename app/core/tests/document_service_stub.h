#pragma once
// A data-document service that answers 0 to everything; tests derive from it
// and override what they watch.

#include "app/core/root_services.h"

struct VQDocumentServiceStub : IVQDocumentService {
    int32_t DataOperation(int32_t, int32_t, CVQStatus*, CVQVar*, int32_t*, int32_t, const void*,
                          void*, void*) override {
        return 0;
    }
    int32_t GetMatrixSize(CVQVar*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) override {
        return 0;
    }
    int32_t GetLimits(CVQVar*, int32_t, double*, double*, double*, uint32_t, CVQStatus*, double,
                      double, IVQDrawer*) override {
        return 0;
    }
    void Lock(bool) override {}
    int32_t StatusWord() const override { return 0; }
    void SetBackupFilter(int32_t) override {}
};
