#pragma once
// A reconnection on the fake USB bus, as the controller interface makes one:
// the old port closed, a new one opened on the same product id and handed
// to the controller.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/controller_base.h"

namespace qvhardware_testing {

inline void ReconnectUsb(CQVControllerBase& controller, uint16_t productId,
                         kestrola::com::ComPtr<kestrola::hw::CICommunications>* port) {
    ASSERT_EQ((*port)->CloseComm(), S_OK);
    *port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
    const std::string id = std::to_string(productId);
    ASSERT_EQ((*port)->Create(kestrola::com::Variant(u"U:," + std::u16string(id.begin(), id.end()) +
                                                     u",")),
              S_OK);
    qvstream stream;
    stream.SetCommInterface(port->get());
    controller.ReplaceStream(stream);
}

}  // namespace qvhardware_testing
