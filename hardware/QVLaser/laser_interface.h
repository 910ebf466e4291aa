#pragma once
// The class QVLaserInterface (ProgIDs "QVLaser.QVLaserInterface.1" and
// "QVLaser.QVLaserInterface", threading model "Apartment", aggregatable): the
// laser component over a CQVLaserObject, or its emulator once Initialize
// asked for emulation. Initialize always runs the initialisation on the
// device base's worker; OpenCommunications answers S_OK unless the engine
// raised an error. The device, system and accessory methods are the shared
// accessory component's; this class adds the laser's five.

#include "hardware/QVLaser/laser_object.h"
#include "hardware/devicebase/qv_accessory_component.h"
#include "platform/com/class_registry.h"

namespace QVLASERLib {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;

inline constexpr com::CLSID CLSID_QVLaserInterface =
    makeGuid("{9A2D26EA-100D-4400-9290-D6A8104AB7F1}");
inline constexpr com::GUID LIBID_QVLASERLib = makeGuid("{7445DA60-09CE-472D-ADE3-F357F8CF8F00}");

struct IQVLaserInterface : com::IDispatch {
    static constexpr com::IID iid = makeGuid("{6A04F07C-406A-438E-A7C4-C288355394CE}");
    using Base = com::IDispatch;
};

struct LaserTraits {
    using Reqd = IQVLaserReqd;
    using Own = IQVLaserInterface;
    using Engine = CQVLaserObject;
    using Emulator = CQVLaserEmulator;
    static constexpr const char* kClassName = "CQVLaserInterface";
    static constexpr const char16_t* kComponentName = u"Laser Source TO BE NAMED";
    static constexpr const char16_t* kEventWindowTitle = u"QVLaser Event Monitor";
    static constexpr com::CLSID kClsid = CLSID_QVLaserInterface;
    static constexpr bool kAlwaysThreaded = true;
    static constexpr bool kOpenAlwaysSucceeds = true;
};

class CQVLaserInterface final
    : public kestrola::devicebase::CQVAccessoryComponent<LaserTraits, CQVLaserInterface> {
public:
    // Setup shows the same setup dialog as Configure.
    HRESULT Setup() override;
    // A null output is refused without touching any error information.
    HRESULT get_Uniqueid(com::BSTR* id) override;

    // The laser's answers: a laser that did not follow (a silent or refusing
    // controller) fails the method with the controller's status, so that a
    // client never takes the emission or the power as switched when it was
    // not. A failed power query leaves the caller's value as it was.
    HRESULT GetVersion(com::BSTR* version) override;
    HRESULT get_PowerPercentage(int32_t* powerRate) override;
    HRESULT put_PowerPercentage(int32_t newVal) override;
    HRESULT SetEmissionLightOn(com::VariantBool isSetOn) override;
    HRESULT SetEmissionLightOff(com::VariantBool isSetOff) override;
};

const com::ClassRegistration& laserRegistration();
const com::TypeLibraryInfo& laserLibrary();

}  // namespace QVLASERLib
