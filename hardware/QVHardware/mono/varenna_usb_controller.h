#pragma once
// The USB double spectrometer: the Quadrel USB board family with board
// model 1 (one grating position per monochromator, side exit slit id 9, no
// swing mirror, no internal filter wheel) and its own slit groups: slits 0
// and 1 are group 1, slit 2 group 2, every other slit group 3.

#include "hardware/QVHardware/mono/quadrel_usb_controller.h"

class CQVVarennaUSBCtrlr : public CQVQuadrelUSBCtrlr {
public:
    explicit CQVVarennaUSBCtrlr(const qvstream& stream) : CQVQuadrelUSBCtrlr(stream, 1) {}

protected:
    // The move is checked before it is sent (a refusal then reaches the
    // caller) but carries this controller's send step in the error trail.
    const char* SlitMoveFunction() const override { return "CQVVarennaUSBCtrlr::SendCommandEx"; }
    uint16_t SlitGroupOf(int32_t slit) const override {
        return slit == 0 || slit == 1 ? 1 : (slit == 2 ? 2 : 3);
    }
};
