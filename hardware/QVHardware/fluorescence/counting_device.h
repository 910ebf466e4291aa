#pragma once
// ICountingDevice: the outside counting-device component the counting main
// board's diagnostics drive, as a C++ interface of the operations they
// call (the positions of the component's interface in brackets). It comes
// from a shared library named by the setting "CountingDeviceLibrary",
// whose function QVCreateCountingDevice makes one; without the setting or
// the library there is no device.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/variant.h"

class ICountingDevice {
public:
    virtual ~ICountingDevice() = default;
    virtual HRESULT IsPresent(VARIANT_BOOL* present) = 0;                      // [7]
    virtual HRESULT SetMode(int32_t mode) = 0;                                 // [8]
    // Fills the VT_ARRAY|VT_I4 array the VARIANT holds (wrap data, histogram).
    virtual HRESULT ReadArray(kestrola::com::VARIANT* array) = 0;              // [9]
    virtual HRESULT ReadRegister(int32_t reg, int32_t* value) = 0;             // [11]
    virtual HRESULT WriteRegister(int32_t reg, int32_t value) = 0;             // [12]
    virtual HRESULT SetDac(int32_t channel, float volts) = 0;                  // [14]
    virtual HRESULT StartAcquisition(int32_t one, int32_t* ignored) = 0;       // [15]
    virtual HRESULT AfterStart() = 0;                                          // [16]
    virtual HRESULT ConfigureInput(int32_t input, int32_t one) = 0;            // [17]
    virtual HRESULT FinishInitialisation() = 0;                                // [18]
    virtual HRESULT ReadRatemeter(int32_t index, int32_t* count) = 0;          // [19]
    virtual HRESULT ReadAnalog(int32_t channel, float* volts) = 0;             // [52]
    virtual HRESULT SendSerial(int32_t byte, int32_t zero, kestrola::com::VARIANT* array) = 0;  // [55]
    virtual HRESULT ReceiveSerial(int32_t count, kestrola::com::VARIANT* array) = 0;          // [56]
    // The other operations by position: initialisation steps (21, 22, 25-33,
    // 42, 51), ratemeter set-up (34, 35, 48, 50), LED (40, 41), the pulsed
    // source (61, 66). At most six arguments.
    virtual HRESULT Call(int32_t position, const int32_t* arguments, int32_t count) = 0;
};

// The library's factory: a new device the caller owns.
using QVCreateCountingDeviceFn = ICountingDevice* (*)();

// Opens the configured library and makes a device: S_OK, or the failure
// (REGDB_E_CLASSNOTREG when no library is configured or it cannot be
// loaded or lacks the factory).
HRESULT QVCreateCountingDevice(std::unique_ptr<ICountingDevice>* device);
