#include "hardware/QVCommonObjects/common_objects_library.h"

#include <iterator>

#include "hardware/QVSystemLib/qv_interfaces.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using kestrola::com::ClassRegistration;
using kestrola::com::CoClassInfo;
using kestrola::com::TypeLibraryInfo;

namespace {

ClassRegistration makeRegistration(const CLSID& clsid, const char16_t* versioned,
                                   const char16_t* independent, const char16_t* description) {
    return ClassRegistration{clsid,       versioned, independent,
                             description, u"Both",   LIBID_QVCOMMONOBJECTSLib};
}

}  // namespace

const ClassRegistration& eventInfoRegistration() {
    static const ClassRegistration r =
        makeRegistration(CLSID_QVEventInfo, u"QVCommonObjects.QVEventInfo.1", kEventInfoProgId,
                         u"QVEventInfo Class");
    return r;
}

const ClassRegistration& dataInterfaceRegistration() {
    static const ClassRegistration r =
        makeRegistration(CLSID_QVDataInterface, u"QVCommonObjects.QVDataInterface.1",
                         kDataInterfaceProgId, u"QVDataInterface Class");
    return r;
}

const ClassRegistration& axisInterfaceRegistration() {
    static const ClassRegistration r =
        makeRegistration(CLSID_QVAxisInterface, u"QVCommonObjects.QVAxisInterface.1",
                         kAxisInterfaceProgId, u"QVAxisInterface Class");
    return r;
}

const ClassRegistration& resultsInterfaceRegistration() {
    static const ClassRegistration r =
        makeRegistration(CLSID_QVResultsInterface, u"QVCommonObjects.QVResultsInterface.1",
                         kResultsInterfaceProgId, u"QVResultsInterface Class");
    return r;
}

const ClassRegistration& converterInterfaceRegistration() {
    static const ClassRegistration r =
        makeRegistration(CLSID_QVConverterInterface, u"QVCommonObjects.QVConverterInterface.1",
                         kConverterInterfaceProgId, u"QVConverterInterface Class");
    return r;
}

const ClassRegistration& analysisRegistration() {
    static const ClassRegistration r = makeRegistration(
        CLSID_QVAnalysis, u"QVCommonObjects.QVAnalysis.1", kAnalysisProgId, u"QVAnalysis Class");
    return r;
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
