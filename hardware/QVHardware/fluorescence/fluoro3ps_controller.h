#pragma once
// The programmable high-voltage supply of the fluorescence instruments: a
// one-character command protocol with raw byte arguments (voltages in steps
// of 50 V, DAC words high byte first), each frame closed by a zero byte
// unless its last argument byte is zero, and one- or two-byte replies read
// byte by byte. A value outside the byte (or, for a DAC word, the two
// bytes) it goes out in -- a voltage limit's step count, a C-offset step or
// value -- is refused (E_INVALIDARG) rather than cut to its low bits, and
// so is an input that is there but is no number (never sent as 0). A
// reply or acknowledgement that does not come whole fails with the port's
// error; a query still leaves its stand-in value (0, false, "0.0").

#include <cstdint>
#include <vector>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/outside/outside_support.h"

class CQVFluoro3PSCtrlr : public CQVControllerBase {
public:
    explicit CQVFluoro3PSCtrlr(const qvstream& stream);
    ~CQVFluoro3PSCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;

    // The bytes of a frame on the wire: command, arguments, and the closing
    // zero unless the last argument is zero.
    static std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& arguments);
    const qvoutside::TraceRecord& Traces() const { return m_Trace; }

private:
    void sendFrame(uint8_t command, const std::vector<uint8_t>& arguments);
    // `count` reply bytes; the port's error when one did not come.
    HRESULT readReply(uint8_t* bytes, int count);

    qvoutside::TraceRecord m_Trace;
};
