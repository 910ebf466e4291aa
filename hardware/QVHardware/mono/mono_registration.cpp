// The monochromator, spectrometer and stage controller classes in the
// selection.

#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/mono/ashfrond_controller.h"

void QVRegisterMonoControllers() {
    // Identity kind 4 ("ASHK"): the Ashfrond board.
    QVRegisterControllerKind(4, [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVAshfrondCtrlr(context.stream));
    });
}
