/*
 * Fills the selection by controller type with one entry for each outside instrument type it
 * supports. Most types go through a shared template whose factory only builds the controller and
 * whose entry is marked for probing, together with the trace line for a missing instrument. The
 * lock-in and titrator entries carry factories that look at the manufacturer first, then build,
 * probe and log by themselves. Those factories answer with an owned controller or with nullptr.
 */
#include "hardware/QVHardware/outside/outside_registration.h"

#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/outside/dravik3_controller.h"
#include "hardware/QVHardware/outside/egg_lockin.h"
#include "hardware/QVHardware/outside/julabo_controller.h"
#include "hardware/QVHardware/outside/microlab_titrator.h"
#include "hardware/QVHardware/outside/neslab_ac200_controller.h"
#include "hardware/QVHardware/outside/neslab_rte111_controller.h"
#include "hardware/QVHardware/outside/neslab_rte7_controller.h"
#include "hardware/QVHardware/outside/newport_peltier_controller.h"
#include "hardware/QVHardware/outside/nkt_laser_controller.h"
#include "hardware/QVHardware/outside/oxford_itc_controller.h"
#include "hardware/QVHardware/outside/peltier_controller.h"
#include "hardware/QVHardware/outside/qnw_sample_changer.h"
#include "hardware/QVHardware/outside/sr8xx_lockin.h"
#include "hardware/QVHardware/outside/thermo_neslab_controller.h"

using namespace QVSYSTEMLIBLib;

namespace {

// A port failure during the probe is no answer of the instrument's: it
// reaches the connection, which reports it with its own status.
template <class Controller>
void registerProbed(int32_t type, const char* probe, const char* trace) {
    // The trace line names the interface function, built from the probe name: "GetJulaboBath"
    // becomes "CQVControllerInterface::GetJulaboBath".
    QVControllerClass cls;
    cls.function = std::string("CQVControllerInterface::") + probe;
    // The controller class is fixed by the template argument, so the lambda needs no captures. It
    // takes nothing but the stream from the context; manufacturer and connection play no part for
    // these types. It does not call IsHardwarePresent, which is left to the entry's probe flag
    // below.
    cls.make = [](const QVControllerContext& context) {
        return std::unique_ptr<CQVControllerBase>(new Controller(context.stream));
    };
    cls.probe = true;
    // With a null trace the entry keeps its default noHardwareTrace. The AC200 bath, the Newport
    // Peltier and the NKT laser are registered that way.
    if (trace) cls.noHardwareTrace = trace;
    QVRegisterFixedController(type, std::move(cls));
}

// Created, probed and logged here: the line depends on the model chosen. A
// port failure during the probe reaches the connection, as above.
std::unique_ptr<CQVControllerBase> keepIfPresent(std::unique_ptr<CQVControllerBase> controller,
                                                 const QVControllerContext& context,
                                                 const char* trace, const char* function) {
    // The controller is owned here for the length of the probe. An instrument that answers is
    // handed on to the caller; one that does not is destroyed with the parameter, so no
    // half-usable object gets out. Nothing is caught, so an exception from the probe destroys the
    // controller too and travels on.
    if (controller->IsHardwarePresent()) return controller;
    // The trace text must hold exactly one %s, which takes the function name: "[%s] Unable to
    // Detect Titrator" starts with "[CQVControllerInterface::GetTitratorController]". Without a
    // logger the absence goes unlogged, but the result is still nullptr.
    if (context.logger) context.logger->Log(1, trace, function);
    return nullptr;
}

constexpr const char* kLockinProbe = "CQVControllerInterface::GetLockinController";

// Picks the lock-in class from the manufacturer id. A nullptr result means either that the
// manufacturer is not supported or that the instrument did not answer; only the logged line tells
// the two apart.
std::unique_ptr<CQVControllerBase> makeLockin(const QVControllerContext& context) {
    // Read once from the connection, since all three lock-in classes take it as their second
    // constructor argument.
    const int32_t mode = QVLockinWayOf(context.connection);
    switch (context.manufacturerId) {
        case qvKMEG_AND_G:
            return keepIfPresent(std::make_unique<CEGGLockin>(context.stream, mode), context,
                                 "[%s] Unable to Detect EGG 7265 Lockin Hardware", kLockinProbe);
        // Stanford Research has two ids because its models need two classes: this one for the 810,
        // 830 and 850, the 500 id below for the 510 and 530. Choosing the wrong id probes with the
        // wrong class.
        case qvKMStanfordResearch:
            return keepIfPresent(std::make_unique<CSRLockin8xx>(context.stream, mode), context,
                                 "[%s]Unable to Detect Stanford Research Hardware(810/830/850)",
                                 kLockinProbe);
        case qvKMStanfordResearch500:
            return keepIfPresent(std::make_unique<CSRLockin>(context.stream, mode), context,
                                 "[%s]Unable to Detect Stanford Research Hardware(510/530)",
                                 kLockinProbe);
        default:
            // No controller is built for an unknown manufacturer, so nothing is sent to the port
            // on this path.
            if (context.logger)
                context.logger->Log(1, "[%s] Unknown/Unsupported Lockin Manufacturer Detected",
                                    kLockinProbe);
            return nullptr;
    }
}

}  // namespace

// A new instrument with one class and a plain stream constructor needs just another registerProbed
// line here. One whose class depends on the context needs its own factory, as the lock-in and the
// titrator have.
void QVRegisterOutsideControllers() {
    registerProbed<CQVDravik3Ctrlr>(qvCTVantrelDravik3, "GetDravik3Controller",
                                    "[%s]Unable to Detect Dravik III Controller");
    registerProbed<CThermoNESLabBath>(qvCTThermoNESLabBath, "GetThermoNESController",
                                      "[%s]Unable to Detect ThermoNESLab Controller");
    registerProbed<NESLabRTE111>(qvCTNESLabBath, "GetNESLabBath", "[%s]Unable to Detect NESLabRTE111 Controller");
    registerProbed<CJulaboHD4>(qvCTJulaboBath, "GetJulaboBath", "[%s]Unable to Detect JulaboHD4 Controller");
    registerProbed<CQVPeltierDevice>(qvCTPeltier, "GetPeltierDevice", "[%s] Unable to Detect Peltier Device");
    registerProbed<CNESLABRTE7>(qvCTNeslabRTE7, "GetNeslabRTE7Device", "[%s] Unable to Detect NeslabR TE7");
    registerProbed<CQVOxfordTempControl_ITC502>(qvCTOxfordITC502, "GetOxfordTempControlITC502Device",
                                                "[%s] Unable to Detect Oxford ITC502 Device");
    registerProbed<CQVOxfordTempControl_ITC503>(qvCTOxfordITC503, "GetOxfordTempControlITC503Device",
                                                "[%s] Unable to Detect Oxford ITC503 Device");
    registerProbed<NESLabAC200>(qvCTThermoScientific, "GetThermoScientificBath", nullptr);
    registerProbed<CNewportPeltierCtrlr>(qvCTNewportPeltier, "GetNewportPeltierCtrlr", nullptr);
    registerProbed<CNKTLaserCtrlr>(qvCTNKTLaser, "GetNKTLaserCtrlr", nullptr);
    registerProbed<QNW>(qvCTQuantumNW, "GetQuantumNWCtrlr", "[%s]Unable to Detect Quantum NorthWest Controller");
    registerProbed<QNWSampleChanger>(
        qvCTQuantumNWSampleChanger, "GetQuantumNWCtrlrSC",
        "[%s]Unable to Detect Quantum NorthWest Controller with Sample Changer");

    // Only the factory is set. The probe flag and the trace line keep their defaults, because
    // makeLockin has already probed and logged by the time it returns.
    QVControllerClass lockin;
    lockin.make = makeLockin;
    QVRegisterFixedController(qvCTLockin, std::move(lockin));

    QVControllerClass titrator;
    // The return type must be spelled out: one return gives nullptr and the other a unique_ptr,
    // from which the compiler could not deduce a common type.
    titrator.make = [](const QVControllerContext& context) -> std::unique_ptr<CQVControllerBase> {
        // Another manufacturer ends here without a log line and before a titrator is built, unlike
        // the lock-in factory, which logs an unknown manufacturer.
        if (context.manufacturerId != qvKMHamilton) return nullptr;
        return keepIfPresent(std::make_unique<CQVMicrolabTitrator>(context.stream), context,
                             "[%s] Unable to Detect Titrator",
                             "CQVControllerInterface::GetTitratorController");
    };
    QVRegisterFixedController(qvCTMicrolab, std::move(titrator));
}
