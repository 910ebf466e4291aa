// The USB fluorescence instruments and boards in the controller selection: the
// spectrofluorometer by its product id, the boards by their probes.

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/fluorescence/tdc_board_controller.h"
#include "hardware/QVHardware/fluorescence/zrw_mboard.h"
#include "hardware/QVHardware/boards/usb_pmt_controller.h"

void QVRegisterUSBFluorescenceControllers() {
    QVControllerClass glowmark;
    glowmark.setsDeviceName = true;
    glowmark.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVGlowmarkUSB(context.stream));
    };
    QVRegisterUSBProductController(CQVGlowmarkUSB::kProductId, glowmark);
    // The counting main board names its own port once its main program
    // runs; it takes neither the connection string nor the device name.
    QVControllerClass counting;
    counting.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVTDCBoardCtrlr(context.stream));
    };
    QVRegisterUSBProductController(CQVTDCBoardCtrlr::kProductId, counting);
    // The mother board's probe writes no line of its own when nothing answers.
    QVControllerClass mother;
    mother.probe = true;
    mother.catchesComErrors = true;
    mother.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVZRWMBoard(context.stream));
    };
    QVRegisterControllerProbe("GetZRWMBoard", mother);
    QVControllerClass pmt = mother;
    pmt.noHardwareTrace = "[%s]Unable to Detect USB ZRW PMT Controller";
    pmt.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVUSBPMTCtrlr(context.stream));
    };
    QVRegisterControllerProbe("GetUSBZRWPMTController", pmt);
}
