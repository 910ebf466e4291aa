// One run through the controller factory: the monochromator opens its
// serial controller (the Ashfrond motor board on a pseudo-terminal) by the
// controller type it stores, and a wavelength move reaches the board.

#include <gtest/gtest.h>

#include "hardware/QVMono/tests/mono_test_world.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/testing/mono/motor_board_persona.h"
#include "platform/com/error_info.h"
#include "platform/os/registry.h"

namespace {

using namespace mono_tests;
using namespace QVSYSTEMLIBLib;

// The description of the thread's last error, for a failure's message.
std::string ErrorText() {
    kestrola::com::ComPtr<kestrola::com::IErrorInfo> info;
    kestrola::com::GetErrorInfo(0, info.put());
    kestrola::com::BSTR text = nullptr;
    if (info) info->GetDescription(&text);
    const std::u16string description(kestrola::com::bstrView(text));
    kestrola::com::SysFreeString(text);
    return std::string(description.begin(), description.end());
}

TEST(MonoControllerPath, AMoveGoesThroughTheFactoryToTheSerialBoard) {
    MonoWorld world{MonoWorld::RealControllers{}};
    kestrola::hw::testing::AshfrondPersona board;
    board.mapToPort(7);
    // The board's drive is the monochromator on channel 0.
    world.AddMono({u"Mono1", 9, 0});
    {
        CQVRegKey key;
        kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, world.KeyPath(u"Mono1").c_str(), key.Put());
        WriteRegistryDword(key.Get(), u"dwCommType", qvSerial);
        WriteRegistryDword(key.Get(), u"dwPort", 7);
        WriteRegistryDword(key.Get(), u"dwBaudRate", 19200);
        WriteRegistryDword(key.Get(), u"dwControllerType", qvCTAshfrond);
    }
    auto mono = world.Create();
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->OpenCommunications(), S_OK);
    HRESULT opened = S_OK;
    mono->get_LastError(&opened);
    ASSERT_EQ(opened, S_OK);
    const size_t before = board.commandCount();
    EXPECT_EQ(mono->MovetoWavelength(532.0), S_OK) << ErrorText();
    bool moved = false;
    for (const std::string& command : board.commandsSince(before))
        moved = moved || (!command.empty() && command[0] == 'F');
    EXPECT_TRUE(moved) << "no move command reached the board";
    mono->Uninitialize();
}

}  // namespace
