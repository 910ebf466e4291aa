#pragma once
// A world for the monochromator tests: the device test world (registry,
// folders, stand-in controller factory and event records), the real units
// converter, the monochromator class itself (for a double monochromator's
// child), the staged databases in the scratch install tree, the test clock,
// and the controller persona answering every command.

#include <filesystem>
#include <memory>
#include <string>

#include "hardware/QVMono/monochromator.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/testing/mono_component/mono_controller_persona.h"
#include "platform/os/clock.h"

namespace mono_tests {

using devicebase_testing::Bool;
using devicebase_testing::Missing;
using devicebase_testing::PumpThreadUntil;
using devicebase_testing::Values;
using kestrola::com::ComPtr;
using kestrola::com::Variant;

struct MonoRecord {
    std::u16string id = u"Mono1";
    int32_t dbId = 9;
    int32_t deviceNumber = 1;
    std::u16string childId;   // szUniqueIdChild
    std::u16string parentId;  // szUniqueIdParent
};

class MonoWorld {
public:
    explicit MonoWorld(mono_testing::MonoMotionModel model = {});
    // The real controller factory of QVHardware in place of the stand-in
    // controller and its persona.
    struct RealControllers {};
    explicit MonoWorld(RealControllers);
    ~MonoWorld();

    // The component key of a monochromator, below "Monos".
    void AddMono(const MonoRecord& record);
    std::u16string KeyPath(const std::u16string& id) const;
    // A new object for the stored monochromator, loaded.
    ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> Create(const std::u16string& id = u"Mono1");
    QVMONOLib::CMonochromator& Object(QVSYSTEMLIBLib::IQVMonoReqd* mono);
    // The database folder of the scratch install tree.
    std::filesystem::path DatabaseFolder() const;

    devicebase_testing::StandInController& Controller() { return m_World.Controller(); }
    devicebase_testing::StandInControllerFactory& Factory() { return m_World.Factory(); }
    mono_testing::MonoControllerPersona& Persona() { return m_Persona; }
    kestrola::os::TestClock& Clock() { return m_Clock; }
    size_t CountOf(QVSYSTEMLIBLib::qvStdCmdSet command) { return Controller().CountOf(command); }

private:
    void Register();

    kestrola::os::TestClock m_Clock;
    devicebase_testing::DeviceWorld m_World;
    mono_testing::MonoControllerPersona m_Persona;
};

// The events a client sink received, by id (1 Initialize, 2 OperationStatus).
ComPtr<devicebase_testing::EventsSink> Connect(QVSYSTEMLIBLib::IQVMonoReqd* mono,
                                               uint32_t* cookie);

}  // namespace mono_tests
