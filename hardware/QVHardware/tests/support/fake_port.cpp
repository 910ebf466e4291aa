/*
 * Puts a factory for FakePort into the process-wide class registry, so code that creates the port
 * by its class gets the recording one.
 */
#include "hardware/QVHardware/tests/support/fake_port.h"

#include "platform/com/class_registry.h"

namespace qvhardware_testing {

HRESULT RegisterFakePort(std::shared_ptr<PortLog> log) {
    static const kestrola::com::ClassRegistration registration{kestrola::hw::CLSID_ICommunications,
                                                               u"PortLink.ICommunications.1",
                                                               u"PortLink.ICommunications",
                                                               u"Fake port",
                                                               u"Both",
                                                               kestrola::com::GUID_NULL};
    // The factory holds its own share of the log, which therefore outlives the caller's pointer.
    return kestrola::com::ClassRegistry::instance().registerClass(
        registration, [log](const kestrola::com::IID& iid, void** object) {
            auto port = kestrola::com::makeObject<FakePort>(log);
            // The caller's reference comes from QueryInterface; port's own ends on return.
            return port->QueryInterface(iid, object);
        });
}

}  // namespace qvhardware_testing
