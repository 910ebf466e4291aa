// One run through the controller factory: the filter wheel opens the
// controller its stored controller type names (the Quadrel board on a
// pseudo-terminal, whose firmware drives the wheel), and a move and a read
// of the position reach the board's wheel.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/PortLink/communications.h"
#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/testing/mono/motor_board_persona.h"
#include "platform/os/registry.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using namespace QVFILTERWHEELLib;
using kestrola::com::BStr;
namespace com = kestrola::com;
namespace os = kestrola::os;

// The two registrations and the persona mapped to a port come before the wheel opens its
// connection, as that goes through registered classes and a real port. The stored key comes before
// Load, which reads the range, channel, port and controller type from it.
TEST(FilterWheelControllerPath, AMoveGoesThroughTheFactoryToTheQuadrelFirmwareWheel) {
    DeviceWorld world(WorldOptions{false, true, false});
    ASSERT_EQ(RegisterQVHardwareClasses(), S_OK);
    ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
    kestrola::hw::testing::AshfrondPersona board("v1.9 QUADREL", "1.9");
    board.mapToPort(8);
    {
        // The block ends the key's lifetime before the wheel is created and loaded.
        CQVRegKey key;
        ASSERT_EQ(os::regCreateKey(HKEY_LOCAL_MACHINE,
                                   u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1",
                                   key.Put()),
                  ERROR_SUCCESS);
        WriteRegistryDword(key.Get(), u"dwMinPosition", 1);
        WriteRegistryDword(key.Get(), u"dwMaxPosition", 6);
        WriteRegistryDword(key.Get(), u"dwDevNum", 1);
        WriteRegistryDword(key.Get(), u"dwCommType", qvSerial);
        // The port has to equal the number given to mapToPort, or the wheel would look for its
        // board elsewhere.
        WriteRegistryDword(key.Get(), u"dwPort", 8);
        WriteRegistryDword(key.Get(), u"dwControllerType", qvCTQuadrel);
    }
    ComPtr<CQVFilterWheelInterface> wheel = com::makeObject<CQVFilterWheelInterface>();
    ASSERT_EQ(wheel->put_Uniqueid(BStr(u"FW1").get()), S_OK);
    ASSERT_EQ(wheel->Load(), S_OK);
    ASSERT_EQ(wheel->OpenCommunications(), S_OK);
    // Starting from E_FAIL makes the check fail when get_LastError writes nothing.
    HRESULT opened = E_FAIL;
    wheel->get_LastError(&opened);
    ASSERT_EQ(opened, S_OK);

    // The count is taken after the connection is open, so the search below sees the commands of
    // the move and none of the opening.
    const size_t before = board.commandCount();
    ASSERT_EQ(wheel->SetIndexPosition(4, Missing()), S_OK);
    // Wheel 1 is the channel stored as dwDevNum.
    EXPECT_EQ(board.Wheel(1), 4);
    const std::vector<std::string> sent = board.commandsSince(before);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Z3,1,4"), sent.end()) << "the firmware's move";
    int32_t position = 0;
    ASSERT_EQ(wheel->GetIndexPosition(&position, Missing()), S_OK);
    EXPECT_EQ(position, 4);
    wheel->Uninitialize();
}

}  // namespace
