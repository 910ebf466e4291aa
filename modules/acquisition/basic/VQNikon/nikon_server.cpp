// The module is also an in-process server with no class: its registration
// records its own type library, which declares no type.

#include "platform/com/inproc_server.h"

namespace {

constexpr kestrola::com::TypeLibraryInfo kNikonTypeLibrary{
    u"VQNikon", kestrola::com::makeGuid("{2DE71688-704B-4936-AEE5-F75A4584E66C}"), 1, 0};

}  // namespace

KESTROLA_COMPONENT_VERSION_STAMP
KESTROLA_COM_EXPORT HRESULT DllGetClassObject(const kestrola::com::GUID& clsid,
                                              const kestrola::com::GUID& iid, void** object) {
    return kestrola::com::serverGetClassObject(nullptr, 0, clsid, iid, object);
}
KESTROLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return kestrola::com::moduleCanUnload() ? S_OK : S_FALSE;
}
KESTROLA_COM_EXPORT HRESULT DllRegisterServer() {
    return kestrola::com::serverRegister(nullptr, 0, &kNikonTypeLibrary,
                                         reinterpret_cast<const void*>(&DllCanUnloadNow));
}
KESTROLA_COM_EXPORT HRESULT DllUnregisterServer() {
    return kestrola::com::serverUnregister(nullptr, 0, &kNikonTypeLibrary);
}
KESTROLA_COM_EXPORT void KestrolaComAttach(kestrola::com::ProcessServices* host) {
    kestrola::com::attachProcessServices(host);
}
