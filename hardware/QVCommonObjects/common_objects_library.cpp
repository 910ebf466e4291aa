#include "hardware/QVCommonObjects/common_objects_library.h"

#include <iterator>

#include "hardware/QVSystemLib/qv_interfaces.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using kestrola::com::ClassRegistration;
using kestrola::com::CoClassInfo;
using kestrola::com::TypeLibraryInfo;

namespace {

constexpr ClassRegistration kRegistrations[] = {
    {CLSID_QVEventInfo, u"QVCommonObjects.QVEventInfo.1", kEventInfoProgId, u"QVEventInfo Class",
     u"Both", LIBID_QVCOMMONOBJECTSLib},
    {CLSID_QVDataInterface, u"QVCommonObjects.QVDataInterface.1", kDataInterfaceProgId,
     u"QVDataInterface Class", u"Both", LIBID_QVCOMMONOBJECTSLib},
    {CLSID_QVAxisInterface, u"QVCommonObjects.QVAxisInterface.1", kAxisInterfaceProgId,
     u"QVAxisInterface Class", u"Both", LIBID_QVCOMMONOBJECTSLib},
    {CLSID_QVResultsInterface, u"QVCommonObjects.QVResultsInterface.1", kResultsInterfaceProgId,
     u"QVResultsInterface Class", u"Both", LIBID_QVCOMMONOBJECTSLib},
    {CLSID_QVConverterInterface, u"QVCommonObjects.QVConverterInterface.1",
     kConverterInterfaceProgId, u"QVConverterInterface Class", u"Both", LIBID_QVCOMMONOBJECTSLib},
    {CLSID_QVAnalysis, u"QVCommonObjects.QVAnalysis.1", kAnalysisProgId, u"QVAnalysis Class",
     u"Both", LIBID_QVCOMMONOBJECTSLib},
};

}  // namespace

const ClassRegistration& eventInfoRegistration() {
    return kRegistrations[0];
}
const ClassRegistration& dataInterfaceRegistration() {
    return kRegistrations[1];
}
const ClassRegistration& axisInterfaceRegistration() {
    return kRegistrations[2];
}
const ClassRegistration& resultsInterfaceRegistration() {
    return kRegistrations[3];
}
const ClassRegistration& converterInterfaceRegistration() {
    return kRegistrations[4];
}
const ClassRegistration& analysisRegistration() {
    return kRegistrations[5];
}

const TypeLibraryInfo& typeLibrary() {
    static const CoClassInfo eventInfo{u"QVEventInfo", CLSID_QVEventInfo, &infoOf<IQVEventInfo>(),
                                       nullptr};
    static const CoClassInfo dataInterface{u"QVDataInterface", CLSID_QVDataInterface,
                                           &infoOf<IQVDataObject>(), nullptr};
    static const CoClassInfo axisInterface{u"QVAxisInterface", CLSID_QVAxisInterface,
                                           &infoOf<IQVAxis>(), nullptr};
    static const CoClassInfo resultsInterface{u"QVResultsInterface", CLSID_QVResultsInterface,
                                              &infoOf<IQVResultsObject>(), nullptr};
    static const CoClassInfo converterInterface{u"QVConverterInterface", CLSID_QVConverterInterface,
                                                &infoOf<IQVConverter>(), nullptr};
    static const CoClassInfo analysis{u"QVAnalysis", CLSID_QVAnalysis, &infoOf<IQVAnalysisReqd>(),
                                      nullptr};
    static const CoClassInfo logger{u"QVLoggerInterface", CLSID_QVLoggerInterface,
                                    &infoOf<IQVLogger>(), nullptr};
    static const CoClassInfo* const classes[] = {
        &eventInfo,          &dataInterface, &axisInterface, &resultsInterface,
        &converterInterface, &analysis,      &logger};
    static const TypeLibraryInfo library{u"QVCommonObjects 1.0 Type Library",
                                         LIBID_QVCOMMONOBJECTSLib,
                                         1,
                                         0,
                                         nullptr,
                                         0,
                                         classes,
                                         std::size(classes)};
    return library;
}

}  // namespace QVCOMMONOBJECTSLib
