#pragma once
// The base of the laser controllers: accepts laser devices, keeps a version
// text and answers the firmware-version command without an exchange and
// without output. The laser contract: 403 version (111 text out), 404
// emission (111 flag in), 405 set power (111 percent in), 406 read power
// (111 percent out).

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVGenericLaserCtrlr : public CQVControllerBase {
public:
    explicit CQVGenericLaserCtrlr(const qvstream& stream);
    ~CQVGenericLaserCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    const std::u16string& Version() const { return m_strVersion; }
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

protected:
    std::u16string m_strVersion = u"Generic Laser Control V1.0";
    qvoutside::TraceRecord m_Trace;
};
