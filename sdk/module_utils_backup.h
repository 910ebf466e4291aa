#pragma once
// A change to a data object: backed up before (mode not 0) and, with bit 0 of
// the mode, restored when the change failed, was stopped, or ran the tree out
// of memory. The progress display is ended in every case. The step's named
// parameters (or none) go with the History entry of the backup.

#include <cstdint>

#include "sdk/vq_data_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class CVQDataBackup {
public:
    CVQDataBackup(int32_t dataID, int32_t mode, const char* title, const VQNamedValueList* params,
                  CVQStatus* ctx, HRESULT initialResult = S_OK);
    ~CVQDataBackup();
    CVQDataBackup(const CVQDataBackup&) = delete;
    CVQDataBackup& operator=(const CVQDataBackup&) = delete;

    int32_t m_nMode;
    int32_t m_nDataID;
    HRESULT m_hResult;  // the change's result, set by the caller
    int32_t m_nFailuresAtStart = 0;
    CVQStatus* m_pCtx;
};
