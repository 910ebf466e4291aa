// The spectrofluorometer's motor and analog board tests.

#include "hardware/QVHardware/fluorescence/glowmark_usb.h"

HRESULT CQVGlowmarkUSB::TestMonoMotors() { return E_NOTIMPL; }
HRESULT CQVGlowmarkUSB::TestSlitMotors() { return E_NOTIMPL; }
HRESULT CQVGlowmarkUSB::TestPolarizerMotors() { return E_NOTIMPL; }
HRESULT CQVGlowmarkUSB::TestFilterWheelMotors() { return E_NOTIMPL; }
HRESULT CQVGlowmarkUSB::TestSampleChangerMotor() { return E_NOTIMPL; }
HRESULT CQVGlowmarkUSB::TestAnalog() { return E_NOTIMPL; }
