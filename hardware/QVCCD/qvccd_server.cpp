// The in-process server entry points of the CCD detector component.

#include "hardware/QVCCD/ccd_com_object.h"
#include "platform/com/inproc_server.h"

namespace {

// The class may be aggregated into a client's own object.
const kestrola::com::ServerClass kClasses[] = {
    {QVCCDLib::CQVMCD::registration(), &kestrola::com::createObjectAs<QVCCDLib::CQVMCD>,
     &kestrola::com::createAggregatedAs<QVCCDLib::CQVMCD>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVCCDLib::CQVMCD::library())
