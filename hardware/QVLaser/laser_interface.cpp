// CQVLaserInterface: the laser's methods, and the class's registration and
// type library.

#include "hardware/QVLaser/laser_interface.h"

namespace QVLASERLib {

// Goes through Guarded and not Forward, with the method's name as its first argument. The status
// is that of the engine's Configure, which runs the dialog.
HRESULT CQVLaserInterface::Setup() {
    return Guarded("Setup", [&] { return GetEngine()->Configure(); });
}

HRESULT CQVLaserInterface::get_Uniqueid(com::BSTR* id) {
    if (!id) return E_POINTER;
    return CQVAccessoryComponent::get_Uniqueid(id);
}

HRESULT CQVLaserInterface::GetVersion(com::BSTR* version) {
    return Forward([&](CQVLaserObject& e) { return e.GetVersion(version); });
}

// A null pointer is not tested here: the laser object and its emulator both answer E_POINTER for
// it.
HRESULT CQVLaserInterface::get_PowerPercentage(int32_t* powerRate) {
    return Forward([&](CQVLaserObject& e) {
        return e.GetPowerRate(powerRate);
    });
}

HRESULT CQVLaserInterface::put_PowerPercentage(int32_t newVal) {
    return Forward([&](CQVLaserObject& e) {
        return e.SetPowerRate(newVal);
    });
}

// Hands over the raw 16-bit value without reducing it to true or false, so a client's 1 stays
// different from -1 until the controller reads it.
HRESULT CQVLaserInterface::SetEmissionLightOn(com::VariantBool isSetOn) {
    return Forward([&](CQVLaserObject& e) {
        return e.SetEmissionOn(isSetOn.value);
    });
}

HRESULT CQVLaserInterface::SetEmissionLightOff(com::VariantBool isSetOff) {
    return Forward([&](CQVLaserObject& e) {
        return e.SetEmissionOff(isSetOff.value);
    });
}

// Built on the first call and kept until the process ends, so callers may hold on to the
// reference.
const com::ClassRegistration& laserRegistration() {
    static const com::ClassRegistration registration{
        CLSID_QVLaserInterface, u"QVLaser.QVLaserInterface.1", u"QVLaser.QVLaserInterface",
        u"QVLaserInterface Class", u"Apartment", LIBID_QVLASERLib};
    return registration;
}

const com::TypeLibraryInfo& laserLibrary() {
    static const com::InterfaceInfo own{u"IQVLaserInterface", IQVLaserInterface::iid, nullptr, 0};
    static const com::CoClassInfo coclass{u"QVLaserInterface", CLSID_QVLaserInterface,
                                          &infoOf<IQVLaserReqd>(),
                                          &infoOf<_IQVDeviceReqdEvents>()};
    // The library keeps pointers to these arrays and to the entries behind them, so all of them
    // are static. The counts passed below, 1 and 1, must grow with the arrays.
    static const com::InterfaceInfo* interfaces[] = {&own};
    static const com::CoClassInfo* classes[] = {&coclass};
    static const com::TypeLibraryInfo library{u"QVLaser 1.0 Type Library", LIBID_QVLASERLib, 1, 0,
                                              interfaces, 1, classes, 1};
    return library;
}

}  // namespace QVLASERLib
