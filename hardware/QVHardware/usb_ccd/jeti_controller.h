#pragma once
// The Jeti array spectrometer on a serial line, shown to the system as a
// one-row CCD of its pixel count with one gain, a 16-bit ADC and one area.
// Commands are short texts ended by CR: "A" identifies the instrument (its
// identity line, pixel count and exposure), "R <ms> 1" measures and sends
// the spectrum at once as two big-endian bytes per pixel, which the start
// command's post step reads; "I" and "O" move the shutter.

#include "hardware/QVHardware/ccd/base_ccd_controller.h"

class CQVJetiCtrlr : public CQVBaseCCDCtrlr {
public:
    explicit CQVJetiCtrlr(const qvstream& stream);
    ~CQVJetiCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    bool IsHardwarePresent() override;
    HRESULT DefineArea(IQVParameterList*) override { return S_OK; }
    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;

    int32_t PixelCount() const { return m_chipInfo.activeX; }
    int32_t ExposureTime() const { return m_exposureMs; }

private:
    // The next reply line without its line end; empty when none came.
    std::string ReadReply();
    // The decimal number after the first ':' of a reply.
    static int32_t NumberAfterColon(const std::string& reply);
    // (Re)creates the full-array area and its data object.
    HRESULT CreateMasterObject();
    HRESULT ReadSpectrum();

    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pPort;
    int32_t m_exposureMs = 0;
    // The answer of the last send step: a command whose text did not go out
    // fails in its post step, which is the answer the caller sees.
    HRESULT m_sendResult = S_OK;
    // The data object holds a spectrum read whole that no result took yet.
    bool m_spectrumRead = false;
    std::unique_ptr<CQVAreaInfo> m_area;
};
