// The CCD controller classes in the selection by the identity reply's kind.

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/usb_ccd/iga_controller.h"
#include "hardware/QVHardware/usb_ccd/usb_ccd_controller.h"

void QVRegisterCCDControllers() {
    QVRegisterControllerKind(1, [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVCCDTricenCtrlr(context.stream));
    });
    QVRegisterControllerKind(2, [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVCCDQuessenCtrlr(context.stream));
    });
    // "CCD_TricenIR": the InGaAs array on the Tricen electronics.
    QVRegisterControllerKind(8, [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVIGACtrlr(context.stream));
    });
    QVRegisterUSBCCDControllers();
}
