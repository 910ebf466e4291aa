// The fluorescence controllers in the controller selection: the
// spectrofluorometer by its product id.

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"

void QVRegisterFluorescenceControllers() {
    QVControllerClass glowmark;
    glowmark.setsDeviceName = true;
    glowmark.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVGlowmarkUSB(context.stream));
    };
    QVRegisterUSBProductController(CQVGlowmarkUSB::kProductId, glowmark);
}
