// The in-process server QVSystemLib: serves QVSimpleDevice and registers the
// hardware type library. The class QVSystemRequired of the library's
// registration script is never registered, so it is not served either.

#include "hardware/QVSystemLib/qv_simple_device.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {QVSYSTEMLIBLib::CQVSimpleDevice::registration(),
     &kestrola::com::createObjectAs<QVSYSTEMLIBLib::CQVSimpleDevice>},
};

}  // namespace

KESTROLA_INPROC_SERVER_WITH_TYPELIB(kClasses, &QVSYSTEMLIBLib::typeLibrary())
