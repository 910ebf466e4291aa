/*
 * Declares the dispatch interface, the tables that describe it and the class that implements it.
 * The member table feeds the interface description, which goes with the event interface into the
 * class and library descriptions. CQVDevConfigInterface hands the interface and class descriptions
 * to its base templates through two static functions. A change to a method therefore has to be
 * made in the interface, the table and the class together.
 */
#pragma once
// The wizard's COM contract (type library QVDEVICECONFIGLib 1.0) and its one
// class QVDevConfigInterface (ProgIDs "QVDeviceConfig.QVDevConfigInterface.1"
// and "QVDeviceConfig.QVDevConfigInterface", threading model "Both").
//
// Rules of the boundary: every object owns one configuration controller for
// its life and forwards each call to it; nothing is shared between objects
// but what the device components store. QA and LoadFromDisk always answer
// S_OK; DoCCDConfig answers E_FAIL after a cancel; DoEmission1MonoConfig the
// result of the monochromator steps. GetCurrentUniqueID hands out a new BSTR
// that the caller frees. QA, LoadFromDisk, DoCCDConfig and
// DoEmission1MonoConfig are modal: they return when their windows close.
// The event interface declares no methods and the class offers no
// connection point.

#include <memory>

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_enums.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"

// A forward declaration is enough for the unique_ptr member as long as constructor and destructor
// are defined in the source file.
class CDevConfigController;

namespace QVDEVICECONFIGLib {

namespace com = kestrola::com;
using com::BSTR;

// Clients and registry entries refer to these identifiers, so a changed value cuts off programs
// built against the old one.
inline constexpr com::CLSID CLSID_QVDevConfigInterface = com::makeGuid("{A17BCDBF-B331-4361-9729-7EA1221CB03C}");
inline constexpr com::GUID LIBID_QVDEVICECONFIGLib = com::makeGuid("{87857382-1A8C-47E7-8D1D-02A6905CFD4D}");
inline constexpr com::IID DIID__IQVDevConfigInterfaceEvents =
    com::makeGuid("{85AA75E7-BFAD-444B-8AD6-F65348A25262}");
// The name ending in ".1" is tied to one version of the class; the other stays the same across
// versions, so clients can use it without naming one.
inline constexpr char16_t kDevConfigProgId[] = u"QVDeviceConfig.QVDevConfigInterface.1";
inline constexpr char16_t kDevConfigIndependentProgId[] = u"QVDeviceConfig.QVDevConfigInterface";

// The order of the methods is part of the binary contract, since early-bound clients call by
// position in the vtable. Inserting, removing or reordering a method needs a new interface id.
struct IQVDevConfigInterface : com::IDispatch {
    static constexpr com::IID iid = com::makeGuid("{33AAA2DA-70EB-48EE-ACA7-DD0D1F5CAF2D}");
    using Base = com::IDispatch;
    virtual HRESULT QA() = 0;
    virtual HRESULT LoadFromDisk() = 0;
    virtual HRESULT SetDeviceIndexStart(int32_t newVal) = 0;
    virtual HRESULT DoCCDConfig() = 0;
    virtual HRESULT DoEmission1MonoConfig(BSTR name, int32_t DBID) = 0;
    // Despite its name this property holds the device class, not a single device: 1 detector, 2
    // monochromator, 3 accessory, 4 light source, and 0 when none is chosen.
    virtual HRESULT get_WhichDevice(int32_t* device) = 0;
    virtual HRESULT put_WhichDevice(int32_t device) = 0;
    virtual HRESULT GetCurrentUniqueID(BSTR* bstrCurDevUniqueID) = 0;
    virtual HRESULT SetProductLineFilter(QVSYSTEMLIBLib::qvProductLine tokenForProductLine) = 0;
    virtual HRESULT SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvCommType tokenForCommType) = 0;
    virtual HRESULT SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDeviceType deviceTypeToken) = 0;
    virtual HRESULT ClearFilters() = 0;
};

// Adds no methods to IDispatch; it exists so that the class can name an event interface in its
// type information.
struct _IQVDevConfigInterfaceEvents : com::IDispatch {
    static constexpr com::IID iid = DIID__IQVDevConfigInterfaceEvents;
    using Base = com::IDispatch;
};

// The numbers are the dispatch ids that late-bound clients may have stored, so existing ones must
// keep their value. Reading and writing WhichDevice share id 6, as COM expects of one property.
// GetCurrentUniqueID is entered with `method` instead of `methodNoResult` because its BSTR pointer
// is an output.
inline constexpr com::MemberInfo devConfigMembers[] = {
    com::methodNoResult<&IQVDevConfigInterface::QA>(u"QA", 1),
    com::methodNoResult<&IQVDevConfigInterface::LoadFromDisk>(u"LoadFromDisk", 2),
    com::methodNoResult<&IQVDevConfigInterface::SetDeviceIndexStart>(u"SetDeviceIndexStart", 3),
    com::methodNoResult<&IQVDevConfigInterface::DoCCDConfig>(u"DoCCDConfig", 4),
    com::methodNoResult<&IQVDevConfigInterface::DoEmission1MonoConfig>(u"DoEmission1MonoConfig", 5),
    com::propGet<&IQVDevConfigInterface::get_WhichDevice>(u"WhichDevice", 6),
    com::propPut<&IQVDevConfigInterface::put_WhichDevice>(u"WhichDevice", 6),
    com::method<&IQVDevConfigInterface::GetCurrentUniqueID>(u"GetCurrentUniqueID", 7),
    com::methodNoResult<&IQVDevConfigInterface::SetProductLineFilter>(u"SetProductLineFilter", 8),
    com::methodNoResult<&IQVDevConfigInterface::SetCommunicationTypeFilter>(u"SetCommunicationTypeFilter", 9),
    com::methodNoResult<&IQVDevConfigInterface::SetDeviceTypeFilter>(u"SetDeviceTypeFilter", 10),
    com::methodNoResult<&IQVDevConfigInterface::ClearFilters>(u"ClearFilters", 11),
};
inline constexpr com::InterfaceInfo devConfigInfo =
    com::describe<IQVDevConfigInterface>(u"IQVDevConfigInterface", devConfigMembers);
// Written out by hand with a null table and a count of 0, because there are no members to
// describe.
inline constexpr com::InterfaceInfo devConfigEventsInfo{u"_IQVDevConfigInterfaceEvents",
                                                        DIID__IQVDevConfigInterfaceEvents, nullptr, 0};
inline constexpr com::CoClassInfo devConfigClass{u"QVDevConfigInterface", CLSID_QVDevConfigInterface,
                                                 &devConfigInfo, &devConfigEventsInfo};
// Holds addresses of the descriptions above, which are constants with static storage, so they stay
// valid for the whole run.
inline constexpr const com::InterfaceInfo* devConfigInterfaces[] = {&devConfigInfo, &devConfigEventsInfo};
inline constexpr const com::CoClassInfo* devConfigClasses[] = {&devConfigClass};
// The library version is 1, 0. The 2 and the 1 are the lengths of the two arrays and are not
// computed, so adding an interface or a class means raising them as well.
inline constexpr com::TypeLibraryInfo devConfigLibrary{
    u"QVDeviceConfig Type Library", LIBID_QVDEVICECONFIGLib, 1, 0, devConfigInterfaces, 2, devConfigClasses, 1};

// Combines the dispatch implementation with connection points, error info support and class info
// in one COM object. The class passes itself to two of the base templates, and the static
// functions below give access to its descriptions.
class CQVDevConfigInterface final
    : public com::Object<com::DispatchImpl<IQVDevConfigInterface, CQVDevConfigInterface>,
                         com::IConnectionPointContainer, com::ISupportErrorInfo,
                         com::ProvideClassInfoImpl<CQVDevConfigInterface>> {
public:
    CQVDevConfigInterface();
    ~CQVDevConfigInterface() override;
    // E_FAIL when the controller could not be made; the object is then dropped.
    HRESULT CreationResult() const;

    static const com::InterfaceInfo& dispatchInfo() { return devConfigInfo; }
    static const com::CoClassInfo& classInfo() { return devConfigClass; }

    HRESULT QA() override;
    HRESULT LoadFromDisk() override;
    HRESULT SetDeviceIndexStart(int32_t newVal) override;
    HRESULT DoCCDConfig() override;
    HRESULT DoEmission1MonoConfig(BSTR name, int32_t DBID) override;
    HRESULT get_WhichDevice(int32_t* device) override;
    HRESULT put_WhichDevice(int32_t device) override;
    HRESULT GetCurrentUniqueID(BSTR* bstrCurDevUniqueID) override;
    HRESULT SetProductLineFilter(QVSYSTEMLIBLib::qvProductLine tokenForProductLine) override;
    HRESULT SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvCommType tokenForCommType) override;
    HRESULT SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDeviceType deviceTypeToken) override;
    HRESULT ClearFilters() override;

    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) override;
    HRESULT InterfaceSupportsErrorInfo(com::REFIID iid) override;

    // May be called only when CreationResult gave S_OK, as the pointer is dereferenced without a
    // test.
    CDevConfigController& Controller() { return *m_Controller; }

private:
    // Null only if memory ran out during construction; otherwise it is set once and lives as long
    // as the object.
    std::unique_ptr<CDevConfigController> m_Controller;
    // Nothing is registered in it here; it answers the two container methods.
    com::ConnectionPoints m_Points;
};

// The factory side needs just this function to learn the class id, both ProgIDs, the threading
// model and the library id.
const com::ClassRegistration& devConfigRegistration();

}  // namespace QVDEVICECONFIGLib
