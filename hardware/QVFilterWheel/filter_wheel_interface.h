#pragma once
// The class QVFilterWheelInterface (ProgIDs
// "QVFilterWheel.QVFilterWheelInterface.1" and
// "QVFilterWheel.QVFilterWheelInterface", threading model "Both",
// aggregatable): the filter-wheel component over a CQVFilterWheelObject, or
// its emulator once Initialize asked for emulation. The device, system and
// accessory methods are the shared accessory component's; this class adds
// the indexed-accessory and filter-wheel methods.

#include "hardware/QVFilterWheel/filter_wheel_object.h"
#include "hardware/devicebase/qv_accessory_component.h"
#include "platform/com/class_registry.h"

namespace QVFILTERWHEELLib {

namespace com = kestrola::com;
using namespace QVSYSTEMLIBLib;

inline constexpr com::CLSID CLSID_QVFilterWheelInterface =
    makeGuid("{217CCE2C-14B9-48E3-A351-93C6B285A6A3}");
inline constexpr com::GUID LIBID_QVFILTERWHEELLib =
    makeGuid("{0DD1DB14-B0F0-4CC0-B6C8-7C2BF34DC0F8}");

// The class's own dual interface: no members of its own.
struct IQVFilterWheelInterface : com::IDispatch {
    static constexpr com::IID iid = makeGuid("{BC96888E-B922-4324-BDE0-D77A1E2D4A14}");
    using Base = com::IDispatch;
};

struct FilterWheelTraits {
    using Reqd = IQVFilterWheelReqd;
    using Own = IQVFilterWheelInterface;
    using Engine = CQVFilterWheelObject;
    using Emulator = CQVFilterWheelEmulator;
    static constexpr const char* kClassName = "CQVFilterWheelInterface";
    static constexpr const char16_t* kComponentName = u"FilterWheel TO BE NAMED";
    static constexpr const char16_t* kEventWindowTitle = u"QVFilterWheel Event Monitor";
    static constexpr com::CLSID kClsid = CLSID_QVFilterWheelInterface;
    static constexpr bool kAlwaysThreaded = false;
    static constexpr bool kOpenAlwaysSucceeds = false;
};

class CQVFilterWheelInterface final
    : public kestrola::devicebase::CQVAccessoryComponent<FilterWheelTraits,
                                                         CQVFilterWheelInterface> {
public:
    // IQVAccIndexReqd
    HRESULT SetIndexPosition(int32_t newVal, VARIANT devNum) override;
    HRESULT GetIndexPosition(int32_t* pVal, VARIANT devNum) override;
    HRESULT GetIndexMinPosition(int32_t* pVal, VARIANT devNum) override;
    HRESULT GetIndexMaxPosition(int32_t* pVal, VARIANT devNum) override;
    HRESULT GetExtendedPositionInfo(int32_t whichPosition, VARIANT* info) override;
    HRESULT SetExtendedPositionInfo(int32_t whichPosition, VARIANT info) override;
    // IQVFilterWheelReqd
    HRESULT GetFilterInfo(int32_t index, com::BSTR* Description, double* min_wl,
                          double* max_wl) override;
    HRESULT SetFilterInfo(int32_t index, com::BSTR Description, double min_wl,
                          double max_wl) override;
};

const com::ClassRegistration& filterWheelRegistration();
const com::TypeLibraryInfo& filterWheelLibrary();

}  // namespace QVFILTERWHEELLib
