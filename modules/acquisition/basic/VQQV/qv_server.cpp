// The module is also an in-process server with no class of its own: its
// registration records an application id and a type library that declares
// no type. Its KestrolaComAttach makes the program's object layer serve the
// module, so the CCD component is created through the program's registry.

#include "platform/com/inproc_server.h"

namespace {

constexpr kestrola::com::AppIdRegistration kVqqvAppId{
    kestrola::com::makeGuid("{1844F4EB-CC76-4427-A298-3B4990319D53}"), u"VQQV"};
constexpr kestrola::com::TypeLibraryInfo kVqqvTypeLibrary{
    u"VQQV 1.0 Type Library", kestrola::com::makeGuid("{C4E77E03-C134-4045-94DC-5211CBEC5D0F}")};

}  // namespace

KESTROLA_INPROC_APPLICATION_SERVER(&kVqqvAppId, &kVqqvTypeLibrary)

// Installation with a command line is not offered: registration is all.
KESTROLA_COM_EXPORT HRESULT DllInstall(int32_t, const char16_t*) {
    return E_FAIL;
}
