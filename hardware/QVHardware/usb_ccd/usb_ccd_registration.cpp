// The USB CCD controller classes in the selection, by controller type.

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/usb_ccd/varenna_ccd_controller.h"

namespace {

template <class Controller>
QVControllerClass direct() {
    QVControllerClass cls;
    cls.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new Controller(context.stream));
    };
    return cls;
}

}  // namespace

void QVRegisterUSBCCDControllers() {
    QVRegisterUSBTypeController(2, direct<CQVOEMCCD>());
    QVRegisterUSBTypeController(3, direct<CQVOEMAmberwickCCDCtrlr>());
    QVRegisterUSBTypeController(14, direct<CQVOEMVarennaCCDCtrlr>());
}
