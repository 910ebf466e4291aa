// The monochromator, spectrometer and stage controller classes in the
// selection.

#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/corvida_controller.h"
#include "hardware/QVHardware/mono/kt_controller.h"
#include "hardware/QVHardware/mono/minivex_controller.h"
#include "hardware/QVHardware/mono/quadrel_controller.h"
#include "hardware/QVHardware/mono/quadrel_usb_controller.h"
#include "hardware/QVHardware/mono/smc100_controller.h"
#include "hardware/QVHardware/mono/tesselin_controller.h"
#include "hardware/QVHardware/mono/varenna_usb_controller.h"

void QVRegisterMonoControllers() {
    // Identity kind 4 ("ASHK"): the Ashfrond board, driving the XY stage
    // for controller type 1.
    QVRegisterControllerKind(4, [](const QVControllerContext& context) {
        if (context.controllerType == QVSYSTEMLIBLib::qvCTCorvida)
            return std::unique_ptr<CQVControllerBase>(new CQVCorvidaCtrlr(context.stream));
        return std::unique_ptr<CQVControllerBase>(new CQVAshfrondCtrlr(context.stream));
    });
    // Identity kind 5 ("QUADREL"): the Quadrel spectrometer controller.
    QVRegisterControllerKind(5, [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVQuadrelCtrlr(context.stream));
    });
    // Controller type 41: the SMC100, kept only when it answers.
    QVControllerClass smc100;
    smc100.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CNewportSMC100Ctrlr(context.stream));
    };
    smc100.probe = true;
    smc100.function = "CQVControllerInterface::GetSMC100Device";
    QVRegisterFixedController(QVSYSTEMLIBLib::qvCTNewportSMC100, smc100);
    // USB product id 256: the Minivex board, through the selection's probe.
    QVControllerClass minivex;
    minivex.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVMinivexCtrlr(context.stream));
    };
    minivex.probe = true;
    minivex.catchesComErrors = true;
    minivex.noHardwareTrace = "[%s]Unable to Detect USB Minivex Controller";
    QVRegisterControllerProbe("GetUSBMinivexController", minivex);
    // USB product id 257: the uKT spectrometers' motor-controller board.
    QVControllerClass cindral;
    cindral.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVCindralCtrlr(context.stream));
    };
    cindral.probe = true;
    cindral.catchesComErrors = true;
    cindral.noHardwareTrace = "[%s]Unable to Detect USB uKT Controller";
    QVRegisterControllerProbe("GetUSBuKTController", cindral);
    // USB product ids 1034-1037: one half of the 647KT spectrograph, the
    // unit (excitation, emission) and the half from the product id.
    QVControllerClass kt647;
    kt647.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(
            new CQV647KTCtrlr(context.stream, context.configA, context.configB));
    };
    kt647.probe = true;
    kt647.catchesComErrors = true;
    kt647.noHardwareTrace = "[%s]Unable to Detect USB 647KT Controller";
    QVRegisterControllerProbe("Get647KTController", kt647);
    // USB product id 1042: the Quadrel USB spectrometer board.
    QVControllerClass quadrelUsb;
    quadrelUsb.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVQuadrelUSBCtrlr(context.stream, 0));
    };
    QVRegisterUSBProductController(1042, quadrelUsb);
    // USB product id 1043: the double spectrometer's board.
    QVControllerClass varenna;
    varenna.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVVarennaUSBCtrlr(context.stream));
    };
    QVRegisterUSBProductController(1043, varenna);
    // USB product id 1044: the small Raman spectrometer's board.
    QVControllerClass tesselin;
    tesselin.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVTesselinCtrlr(context.stream));
    };
    QVRegisterUSBProductController(1044, tesselin);
}
