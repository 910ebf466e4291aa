// CQVFilterWheelInterface: the indexed-accessory and filter-wheel methods,
// and the class's registration and type library.

#include "hardware/QVFilterWheel/filter_wheel_interface.h"

namespace QVFILTERWHEELLib {

HRESULT CQVFilterWheelInterface::SetIndexPosition(int32_t newVal, VARIANT devNum) {
    // GetEngine is called inside the lambda, so an error while getting the engine is handled by
    // Guarded just like one from the move itself.
    return Guarded("SetIndexPosition", [&] { return GetEngine()->SetIndexPosition(newVal, devNum); });
}

HRESULT CQVFilterWheelInterface::GetIndexPosition(int32_t* pVal, VARIANT devNum) {
    // Tested before the engine is asked for, so a null pointer sends no command to the controller.
    if (!pVal) return PointerError("GetIndexPosition", "pVal == NULL");
    return Guarded("GetIndexPosition", [&] { return GetEngine()->GetIndexPosition(pVal, devNum); });
}

HRESULT CQVFilterWheelInterface::GetIndexMinPosition(int32_t* pVal, VARIANT devNum) {
    if (!pVal) return PointerError("GetIndexMinPosition", "pVal == NULL");
    return Guarded("GetIndexMinPosition",
                   [&] { return GetEngine()->GetIndexMinPosition(pVal, devNum); });
}

HRESULT CQVFilterWheelInterface::GetIndexMaxPosition(int32_t* pVal, VARIANT devNum) {
    // The text names the argument, which the bare E_POINTER of the engine's own pointer checks
    // would not.
    if (!pVal) return PointerError("GetIndexMaxPosition", "pVal == NULL");
    return Guarded("GetIndexMaxPosition",
                   [&] { return GetEngine()->GetIndexMaxPosition(pVal, devNum); });
}

HRESULT CQVFilterWheelInterface::GetExtendedPositionInfo(int32_t whichPosition, VARIANT* info) {
    // No pointer test here: info reaches the engine as the caller passed it.
    return Forward([&](CQVFilterWheelObject& e) { return e.GetExtendedPositionInfo(whichPosition, info); });
}

HRESULT CQVFilterWheelInterface::SetExtendedPositionInfo(int32_t whichPosition, VARIANT info) {
    return Forward([&](CQVFilterWheelObject& e) { return e.SetExtendedPositionInfo(whichPosition, info); });
}

HRESULT CQVFilterWheelInterface::GetFilterInfo(int32_t index, com::BSTR* Description,
                                               double* min_wl, double* max_wl) {
    // Both wavelength pointers are required, while Description may be null for a caller that wants
    // just the numbers.
    if (!min_wl) return PointerError("GetFilterInfo", "min_wl == NULL");
    if (!max_wl) return PointerError("GetFilterInfo", "max_wl == NULL");
    return Guarded("GetFilterInfo", [&] {
        std::u16string text;
        const HRESULT hr = GetEngine()->GetFilterInfo(index, &text, min_wl, max_wl);
        // Following COM's rule for output strings, the caller owns the new string and must free
        // it. It is allocated after the engine has answered, so an exception in the engine leaves
        // Description untouched.
        if (Description) *Description = com::allocBstr(text);
        return hr;
    });
}

HRESULT CQVFilterWheelInterface::SetFilterInfo(int32_t index, com::BSTR Description, double min_wl,
                                               double max_wl) {
    return Guarded("SetFilterInfo", [&] {
        // The engine takes a string view, so the caller's string is lent for the length of the
        // call and stays the caller's to free.
        GetEngine()->SetFilterInfo(index, com::bstrView(Description), min_wl, max_wl);
        return S_OK;
    });
}

const com::ClassRegistration& filterWheelRegistration() {
    // A function-local static is built on the first call, once even with several threads calling,
    // and the reference stays good for callers that keep it.
    static const com::ClassRegistration registration{
        CLSID_QVFilterWheelInterface, u"QVFilterWheel.QVFilterWheelInterface.1",
        u"QVFilterWheel.QVFilterWheelInterface", u"QVFilterWheelInterface Class", u"Both",
        LIBID_QVFILTERWHEELLib};
    return registration;
}

const com::TypeLibraryInfo& filterWheelLibrary() {
    // The null table with a count of 0 says that this interface adds no members.
    static const com::InterfaceInfo own{u"IQVFilterWheelInterface", IQVFilterWheelInterface::iid,
                                        nullptr, 0};
    static const com::CoClassInfo coclass{u"QVFilterWheelInterface", CLSID_QVFilterWheelInterface,
                                          &infoOf<IQVFilterWheelReqd>(),
                                          &infoOf<_IQVDeviceReqdEvents>()};
    // The arrays hold the addresses of the descriptions above, so those have to be static too. As
    // locals they would be gone once the function returned.
    static const com::InterfaceInfo* interfaces[] = {&own};
    static const com::CoClassInfo* classes[] = {&coclass};
    // The 1 and 0 are the library's version, as in its title. The 1 after each array is its length
    // and must grow with the array.
    static const com::TypeLibraryInfo library{u"QVFilterWheel 1.0 Type Library",
                                              LIBID_QVFILTERWHEELLib, 1, 0, interfaces, 1,
                                              classes, 1};
    return library;
}

}  // namespace QVFILTERWHEELLib
