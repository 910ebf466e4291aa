// One run through the controller factory: the laser opens the controller its
// stored controller type names (the NKT laser's main module on a
// pseudo-terminal), and power and emission reach the module's registers.

#include <gtest/gtest.h>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/QVLaser/laser_interface.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/testing/outside/bath_personas.h"
#include "platform/os/registry.h"

namespace {

using namespace devicebase_testing;
using namespace QVSYSTEMLIBLib;
using namespace QVLASERLib;
using kestrola::com::BStr;
namespace com = kestrola::com;
namespace os = kestrola::os;

// Load finds the settings by the laser's unique id, which is the last element of this path. The
// LS1 given to put_Uniqueid below must therefore stay equal to it.
const std::u16string kFactoryLaserKey = u"SOFTWARE\\Tarvek Ulmen\\Components\\Accessories\\Lasers\\LS1";

TEST(LaserControllerPath, PowerAndEmissionGoThroughTheFactoryToTheNktModule) {
    DeviceWorld world(WorldOptions{false, true, false});
    ASSERT_EQ(RegisterQVHardwareClasses(), S_OK);
    ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
    kestrola::hw::testing::NktPersona nkt;
    nkt.mapToPort(7);
    // These values have to be stored before Load. Port 7 is the number the persona was mapped to
    // above, so changing one without the other leaves the laser without its module.
    for (const auto& [name, value] : {std::pair{u"dwDevNum", 1u}, {u"dwCommType", uint32_t(qvSerial)},
                                      {u"dwPort", 7u}, {u"dwControllerType", uint32_t(qvCTNKTLaser)}})
        ASSERT_EQ(os::regSetDword(HKEY_LOCAL_MACHINE, kFactoryLaserKey, name, value), ERROR_SUCCESS);
    ComPtr<CQVLaserInterface> laser = com::makeObject<CQVLaserInterface>();
    ASSERT_EQ(laser->put_Uniqueid(BStr(u"LS1").get()), S_OK);
    ASSERT_EQ(laser->Load(), S_OK);
    ASSERT_EQ(laser->OpenCommunications(), S_OK);
    // The result of the opening is also read through LastError. Starting at E_FAIL makes the check
    // fail if the call leaves the variable untouched.
    HRESULT opened = E_FAIL;
    laser->get_LastError(&opened);
    ASSERT_EQ(opened, S_OK);

    ASSERT_EQ(laser->put_PowerPercentage(42), S_OK);
    // The module counts in tenths of a percent, so 42 percent arrives as 420.
    EXPECT_EQ(nkt.PowerTenths(), 420);
    // 655 tenths are 65.5 percent. The expected 65 shows that the fraction is cut off, since
    // rounding would give 66.
    nkt.SetPowerTenths(655);
    int32_t power = 0;
    ASSERT_EQ(laser->get_PowerPercentage(&power), S_OK);
    EXPECT_EQ(power, 65);
    ASSERT_EQ(laser->SetEmissionLightOn(VARIANT_TRUE), S_OK);
    // The register holds 3 for light on, not the flag's own -1, and 0 for off.
    EXPECT_EQ(nkt.Emission(), 3);
    ASSERT_EQ(laser->SetEmissionLightOff(VARIANT_TRUE), S_OK);
    EXPECT_EQ(nkt.Emission(), 0);
    com::BSTR version = nullptr;
    ASSERT_EQ(laser->GetVersion(&version), S_OK);
    EXPECT_EQ(com::bstrView(version), u"SuperK 1.2");
    com::SysFreeString(version);
    laser->Uninitialize();
}

}  // namespace
