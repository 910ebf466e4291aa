#pragma once
// The accessory controller persona: what a controller with one filter wheel
// and one laser answers to the standard commands, in process. A test routes
// its stand-in controller's commands here (Answer) and injects faults.
//   93  move the wheel (76 = position): busy for BusyTime on the process clock
//   94  the wheel's position (76)
//   96  the wheel's busy state (38)
//   128 all moves done (69)
//   403 the laser's version text (111)
//   404 emission (111: non-zero on, 0 off)
//   405 set the power rate (111), 406 read it (111)
// Every command checks the device type (74) where the protocol sends it.
// Silence makes every command fail with a time-out, as a controller whose
// instrument does not answer; a stuck wheel never stops moving.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/variant.h"

namespace kestrola::hw_testing {

class AccessoryPersona {
public:
    using Values = std::map<int32_t, kestrola::com::Variant>;
    static constexpr HRESULT kSilent = static_cast<HRESULT>(0x800705B4u);

    // S_FALSE for commands it does not know.
    HRESULT Answer(int32_t command, const Values& inputs, Values& outputs);

    void SetBusyTime(std::chrono::milliseconds busy) { m_BusyTime = busy; }
    void SetSilent(bool silent) { m_Silent = silent; }
    void SetStuck(bool stuck) { m_Stuck = stuck; }
    void SetVersion(std::u16string version) { m_Version = std::move(version); }

    int32_t Position() const { return m_Position; }
    int32_t Power() const { return m_Power; }
    bool EmissionOn() const { return m_Emission; }

private:
    bool WheelBusy() const;

    mutable std::mutex m_Lock;
    std::chrono::milliseconds m_BusyTime{2000};
    std::chrono::steady_clock::time_point m_BusyUntil{};
    bool m_Silent = false;
    bool m_Stuck = false;
    int32_t m_Position = 1;
    std::u16string m_Version = u"Persona Laser 2.1";
    int32_t m_Power = 0;
    bool m_Emission = false;
};

}  // namespace kestrola::hw_testing
