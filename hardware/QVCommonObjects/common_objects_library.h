#pragma once
// Identity of the component QVCommonObjects: its type library
// QVCOMMONOBJECTSLib 1.0 (coclasses only; every interface comes from the
// hardware type library QVSYSTEMLIBLib), the class ids, ProgIDs and
// registration entries of its classes.
//
// Each class is created by its ProgID, "QVCommonObjects." and the class name,
// or the same with ".1" appended; both name one class. Every class is
// registered with the threading model "Both" and names the component's
// LIBID. QVLoggerInterface is declared by the library but never registered
// or served.

#include "hardware/QVSystemLib/qv_type_library.h"
#include "platform/com/class_registry.h"

namespace QVCOMMONOBJECTSLib {

using kestrola::com::CLSID;
using kestrola::com::makeGuid;

inline constexpr kestrola::com::GUID LIBID_QVCOMMONOBJECTSLib =
    makeGuid("{9AA124CF-AF8F-4DF7-BF09-132D8E6EE792}");

inline constexpr CLSID CLSID_QVEventInfo = makeGuid("{81697F83-4E1C-45E2-985E-373BA254BD60}");
inline constexpr CLSID CLSID_QVDataInterface = makeGuid("{9C30FF28-6E5F-46BF-A402-54BD8252C9C1}");
inline constexpr CLSID CLSID_QVAxisInterface = makeGuid("{9ADFE718-3F8F-40A8-8B65-51CAA3229BA9}");
inline constexpr CLSID CLSID_QVResultsInterface =
    makeGuid("{F58ACFF4-2B84-4755-A967-38DA7202D6DE}");
inline constexpr CLSID CLSID_QVConverterInterface =
    makeGuid("{8EE4ADE9-81D7-4970-82FD-13BD5807172D}");
inline constexpr CLSID CLSID_QVAnalysis = makeGuid("{921802FD-513B-482F-A635-1CA0479BEB35}");
inline constexpr CLSID CLSID_QVLoggerInterface = makeGuid("{D4CE928C-6ED8-4A73-B406-92AF84B69C1F}");

// Version-independent ProgIDs, by which the objects create one another.
inline constexpr const char16_t* kEventInfoProgId = u"QVCommonObjects.QVEventInfo";
inline constexpr const char16_t* kDataInterfaceProgId = u"QVCommonObjects.QVDataInterface";
inline constexpr const char16_t* kAxisInterfaceProgId = u"QVCommonObjects.QVAxisInterface";
inline constexpr const char16_t* kResultsInterfaceProgId = u"QVCommonObjects.QVResultsInterface";
inline constexpr const char16_t* kConverterInterfaceProgId =
    u"QVCommonObjects.QVConverterInterface";
inline constexpr const char16_t* kAnalysisProgId = u"QVCommonObjects.QVAnalysis";

// Registration entries (ProgIDs, description text "<Class> Class", "Both",
// the component's LIBID).
const kestrola::com::ClassRegistration& eventInfoRegistration();
const kestrola::com::ClassRegistration& dataInterfaceRegistration();
const kestrola::com::ClassRegistration& axisInterfaceRegistration();
const kestrola::com::ClassRegistration& resultsInterfaceRegistration();
const kestrola::com::ClassRegistration& converterInterfaceRegistration();
const kestrola::com::ClassRegistration& analysisRegistration();

// The component's type library: identity and coclasses, no interfaces of its
// own.
const kestrola::com::TypeLibraryInfo& typeLibrary();

}  // namespace QVCOMMONOBJECTSLib
