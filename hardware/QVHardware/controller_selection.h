#pragma once
// Which controller class serves a connection: by the configured controller
// type for instruments whose class is known in advance, or by the identity
// reply of a serial, GPIB or socket controller. The controller classes live
// in their own components and register themselves here, by controller type
// (with or without a presence probe), by controller kind of the identity
// reply, and by probe name (the USB selection); a type or kind without a
// registered class gets no controller.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hardware/QVHardware/controller_base.h"

// What a controller class is created with.
struct QVControllerContext {
    const qvstream& stream;
    int32_t controllerType = 0;
    int32_t manufacturerId = 0;
    const std::string& connection;  // the port's device string
    CQVLogger* logger = nullptr;    // the interface's
    // The two configuration numbers of the 647KT boards (product ids 1034
    // to 1037); 0 elsewhere.
    int32_t configA = 0, configB = 0;
};
using QVControllerMaker =
    std::function<std::unique_ptr<CQVControllerBase>(const QVControllerContext&)>;

struct QVControllerClass {
    QVControllerMaker make;
    // Created and asked IsHardwarePresent; without hardware it is destroyed.
    bool probe = false;
    // A _com_error of construction or of the probe counts as no hardware.
    bool catchesComErrors = false;
    std::string noHardwareTrace;  // "[%s]..." with the probe's function name
    // USB boards: the controller's device name becomes the connection
    // string, and the device name (id 16) joins its first parameter list.
    bool setsDeviceName = false;
    bool addsDeviceNameParameter = false;
    // The probe's function name that the no-hardware line names; empty: the
    // caller's ("CQVControllerInterface::" and the probe name for a probe).
    std::string function = {};
};

// Controller types 2 to 46 that have a fixed class.
bool QVIsFixedControllerType(int32_t controllerType);
void QVRegisterFixedController(int32_t controllerType, QVControllerClass cls);
void QVRegisterControllerKind(int32_t kind, QVControllerMaker make);
// USB probes by name ("GetUSBLineScanController", ...).
void QVRegisterControllerProbe(const std::string& name, QVControllerClass cls);
// USB controllers by controller type (2, 3, 5, 14, 16) and by product id.
void QVRegisterUSBTypeController(int32_t controllerType, QVControllerClass cls);
void QVRegisterUSBProductController(uint16_t productId, QVControllerClass cls);
void QVResetControllerCatalogForTests();
// The class registered for a controller type, or under a probe name, if any.
std::optional<QVControllerClass> QVFixedControllerClassForTests(int32_t controllerType);
std::optional<QVControllerClass> QVControllerProbeClassForTests(const std::string& name);

// How a lock-in controller talks to its instrument, from the part of the
// connection string before its first ':': 2 "SERIAL", 1 "GPIB", 3 "IP", else 0.
int32_t QVLockinWayOf(const std::string& connection);

// The kind 0 to 9 named by an identity reply (the first character is
// dropped and the rest upper-cased before the keywords are searched).
int32_t QVControllerKindOf(std::string_view reply);

// Creates and probes a registered class; none when unregistered or without
// hardware. `found` tells whether the type, kind or probe had a class.
std::unique_ptr<CQVControllerBase> QVCreateFixedController(const QVControllerContext& context,
                                                           bool* registered);
std::unique_ptr<CQVControllerBase> QVCreateSerialController(const QVControllerContext& context,
                                                            std::string_view reply);
// `kind` 0: by controller type, 1: by product id.
std::unique_ptr<CQVControllerBase> QVCreateUSBController(int32_t kind, int32_t key,
                                                         const QVControllerContext& context,
                                                         QVControllerClass* used);
std::unique_ptr<CQVControllerBase> QVRunControllerProbe(const std::string& name,
                                                        const QVControllerContext& context);
