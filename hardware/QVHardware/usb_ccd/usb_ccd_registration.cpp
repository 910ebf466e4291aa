// The USB CCD controller classes in the selection, by controller type and
// product id.

#include <utility>

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/usb_ccd/brindle_controller.h"
#include "hardware/QVHardware/usb_ccd/jeti_controller.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/QVHardware/usb_ccd/pda_high_speed_controller.h"

namespace {

// `named`: the controller's device name becomes the connection string (a
// camera opens its read port with it).
template <class Controller>
QVControllerClass direct(bool named = false, bool nameParameter = false) {
    QVControllerClass cls;
    cls.setsDeviceName = named;
    cls.addsDeviceNameParameter = nameParameter;
    cls.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new Controller(context.stream));
    };
    return cls;
}

// A controller kept only when the hardware identifies itself: a port failure
// during the probe counts as no hardware, and `noHardwareTrace` is logged.
template <class Controller>
QVControllerClass probed(const char* function, const char* noHardwareTrace) {
    QVControllerClass cls = direct<Controller>();
    cls.probe = true;
    cls.catchesComErrors = true;
    cls.noHardwareTrace = noHardwareTrace;
    cls.function = std::string("CQVControllerInterface::") + function;
    return cls;
}

}  // namespace

void QVRegisterUSBCCDControllers() {
    // The OEM camera boards and the TE cooler and shutter control board's
    // test fixture: by controller type on the USB road and on any other.
    const std::pair<int32_t, QVControllerClass> byType[] = {
        {2, direct<CQVOEMCCD>()},
        {3, direct<CQVOEMAmberwickCCDCtrlr>()},
        {CQVTEBoardTestCtrlr::kControllerType, direct<CQVTEBoardTestCtrlr>()},
        {14, direct<CQVOEMVarennaCCDCtrlr>()},
    };
    for (const auto& [type, cls] : byType) {
        QVRegisterUSBTypeController(type, cls);
        QVRegisterFixedController(type, cls);
    }
    QVRegisterUSBTypeController(16, direct<CQVBrindleCtrlr>(true));
    QVRegisterUSBProductController(6, direct<CQVBrindleCtrlr>(true));
    // The CCD controller boards: the device name also joins the first list.
    QVRegisterUSBProductController(7, direct<CQVNoctane>(true, true));
    // The power-supply and TE board test fixture.
    QVRegisterUSBProductController(CQVNoctaneFixtureCtrlr::kProductId,
                                   direct<CQVNoctaneFixtureCtrlr>());
    // The line-scan detector's board test fixture.
    QVRegisterUSBProductController(CQVUSBLScanFixture::kProductId, direct<CQVUSBLScanFixture>());
    QVRegisterUSBProductController(11, direct<CQVTamber>(true, true));
    QVRegisterUSBProductController(13, direct<CQVVellmar>(true, true));
    // The compact CCD boards.
    QVRegisterUSBProductController(8, direct<CQVCompactCCDCtrlr>(true, true));
    for (uint16_t product = 14; product <= 31; ++product)
        QVRegisterUSBProductController(product, direct<CQVCompactCCDCtrlr>(true, true));
    QVRegisterUSBProductController(32, direct<CQVEMCCD>(true, true));
    // The serial spectrometer is kept only when it identifies itself; a port
    // failure during the probe counts as no hardware, as for the line-scan
    // boards.
    QVRegisterFixedController(8, probed<CQVJetiCtrlr>("GetJetiController", "[%s]Unable to Detect Jeti Controller"));
    // The photodiode array: kept only when the board identifies itself.
    const QVControllerClass lineScan =
        probed<CQVUSBPDACtrlr>("GetUSBLineScanController",
                                "[%s]Unable to Detect USB LineScan Controller");
    QVRegisterControllerProbe("GetUSBLineScanController", lineScan);
    QVRegisterFixedController(13, lineScan);
    QVRegisterControllerProbe(
        "GetUSBLineScanHighSpeedController",
        // The high-speed board's probe names itself as the line-scan probe.
        probed<CQVUSBPDAHighSpeedCtrl>("GetUSBLineScanController",
                                       "[%s]Unable to Detect USB HIGH SPEED LineScan Controller"));
}
