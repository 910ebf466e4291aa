#pragma once
// The controller of devices configured for emulation: no port, no
// instrument. Standard commands get the base answers; the diagnostic
// protocol offers two demonstration boards whose tests walk the whole
// diagnostic path (queue, worker, status and result events, questions to the
// operator) without hardware.

#include "hardware/QVHardware/controller_base.h"

class CQVGenericControllerEmulator : public CQVControllerBase {
public:
    explicit CQVGenericControllerEmulator(const qvstream& stream);
    ~CQVGenericControllerEmulator() override;

    HRESULT RunTest(int32_t board, int32_t test) override;
    HRESULT Abort() override { return E_NOTIMPL; }
    HRESULT WriteI2C(int32_t, int32_t, const kestrola::com::VARIANT&) override { return E_NOTIMPL; }
    HRESULT ReadI2C(int32_t, int32_t, kestrola::com::VARIANT*) override { return E_NOTIMPL; }

private:
    HRESULT beepingTest();
    HRESULT progressTest();
    HRESULT modalDialogTest();
    HRESULT weekdayTest();
};
