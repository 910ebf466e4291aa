// The in-process server QVCommonObjects: its class objects, in the order of
// the component's object map, and the registration of its classes and type
// library.

#include "hardware/QVCommonObjects/analysis_interface.h"
#include "hardware/QVCommonObjects/axis_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVCommonObjects/event_info.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "platform/com/inproc_server.h"

namespace {

using namespace QVCOMMONOBJECTSLib;
using kestrola::com::createAggregatedAs;
using kestrola::com::createObjectAs;

// Every class may be aggregated into a component's own object.
const kestrola::com::ServerClass kClasses[] = {
    {eventInfoRegistration(), &createObjectAs<CQVEventInfo>, &createAggregatedAs<CQVEventInfo>},
    {dataInterfaceRegistration(), &createObjectAs<CQVDataInterface>,
     &createAggregatedAs<CQVDataInterface>},
    {axisInterfaceRegistration(), &createObjectAs<CQVAxisInterface>,
     &createAggregatedAs<CQVAxisInterface>},
    {resultsInterfaceRegistration(), &createObjectAs<CQVResultsInterface>,
     &createAggregatedAs<CQVResultsInterface>},
    {converterInterfaceRegistration(), &createObjectAs<CQVConverterInterface>,
     &createAggregatedAs<CQVConverterInterface>},
    {analysisRegistration(), &createObjectAs<CQVAnalysis>, &createAggregatedAs<CQVAnalysis>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVCOMMONOBJECTSLib::typeLibrary())
