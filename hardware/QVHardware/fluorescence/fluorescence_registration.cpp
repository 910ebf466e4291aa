#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"

#include "hardware/QVHardware/boards/ni6602_controller.h"
#include "hardware/QVHardware/boards/ordavex2_controller.h"
#include "hardware/QVHardware/boards/ordavex_controller.h"
#include "hardware/QVHardware/boards/p7888_card_controller.h"
#include "hardware/QVHardware/boards/serial_encoder.h"
#include "hardware/QVHardware/boards/usb_pad_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"
#include "hardware/QVHardware/fluorescence/fluoro3ps_controller.h"
#include "hardware/QVHardware/fluorescence/hub_controller.h"
#include "hardware/QVHardware/fluorescence/mca3_card_controller.h"

using namespace QVSYSTEMLIBLib;

void QVRegisterFluorescenceControllers() {
    // Identity kinds 3 ("ASHV", or a bare version up to 3.1) and 9
    // ("HARLUNE"): the Ashgrove acquisition controller.
    for (int32_t kind : {3, 9})
        QVRegisterControllerKind(kind, [](const QVControllerContext& context) {
            return std::unique_ptr<CQVControllerBase>(new CQVAshgroveCtrlr(context.stream));
        });
    // Identity kind 7 ("ORDAVEX"): the Ordavex controller, or the lifetime
    // controller in its place when the Ordavex one reports hardware.
    QVRegisterControllerKind(7, [](const QVControllerContext& context) {
        std::unique_ptr<CQVControllerBase> made(new CQVOrdavexCtrlr(context.stream));
        if (made->IsHardwarePresent()) made.reset(new CQVLumeqCtrlr(context.stream));
        return made;
    });
    // Identity kind 6 ("PXN2"): the second-generation Ordavex controller.
    QVRegisterControllerKind(6, [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVOrdavex2Ctrlr(context.stream));
    });
    // The probed controllers below let a port failure of their probe reach
    // the connection, which reports it with its own status.
    QVControllerClass supply;
    supply.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVFluoro3PSCtrlr(context.stream));
    };
    supply.probe = true;
    supply.function = "CQVControllerInterface::GetFluoro3PSDevice";
    supply.noHardwareTrace = "[%s] Unable to Detect Fluoro 3PS controller";
    QVRegisterFixedController(qvCTFluoro3PS, std::move(supply));

    QVControllerClass hub;
    hub.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVHubCtrlr(context.stream));
    };
    hub.probe = true;
    hub.function = "CQVControllerInterface::GetHubDevice";
    hub.noHardwareTrace = "[%s] Unable to Detect hub controller";
    QVRegisterFixedController(qvCTHub, std::move(hub));

    QVControllerClass mca3;
    mca3.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVMCA3cardCtrlr(context.stream));
    };
    mca3.probe = true;
    mca3.function = "CQVControllerInterface::GetMCA3Device";
    mca3.noHardwareTrace = "[%s] Unable to Detect MCA3 card (controller)";
    QVRegisterFixedController(qvCTMCA3, std::move(mca3));

    QVControllerClass p7888;
    p7888.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVP7888cardCtrlr(context.stream));
    };
    p7888.probe = true;
    p7888.function = "CQVControllerInterface::GetP7888Device";
    p7888.noHardwareTrace = "[%s] Unable to Detect P7888 card (controller)";
    QVRegisterFixedController(qvCTP7888, std::move(p7888));

    QVControllerClass ni6602;
    ni6602.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVNI6602(context.stream));
    };
    ni6602.probe = true;
    ni6602.function = "CQVControllerInterface::GetNI6602Device";
    ni6602.noHardwareTrace = "[%s] Unable to Detect NI PCI-6602 card (controller)";
    QVRegisterFixedController(qvCTNI6602, std::move(ni6602));

    // The pulse/analog board (type 28), before any port: kept only with its
    // acquisition component and a present board.
    QVControllerClass pad;
    pad.make = [](const QVControllerContext& context) -> std::unique_ptr<CQVControllerBase> {
        auto controller = std::make_unique<CQVUSBPADCtrlr>(context.stream);
        if (FAILED(controller->CheckDevicePresent())) return nullptr;
        return controller;
    };
    QVRegisterFixedController(qvCTDSP, std::move(pad));

    QVControllerClass encoder;
    encoder.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new CQVSerialEncoder(context.stream));
    };
    QVRegisterFixedController(qvCTSerialEncoder, std::move(encoder));
}
