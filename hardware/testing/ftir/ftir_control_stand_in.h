#pragma once
// A simulated FTIR control for VQMyInstrument's tests, registered by its
// ProgID "IRVANAFTIR1.IrvanaFTIR1Ctrl.1" in this process's class registry
// only. It answers the members the module calls ("Setup", "BSetup",
// "Scan", "BScan", "HALT", "IGRAMONLY", "SaveCollect", "I2_HOMEMOTOR",
// "I2_RUNMOTOR"), notes every call with its arguments, writes an SPC file
// of 1024 points on "SaveCollect" (the n-th spectrum's values all n), and
// fires the events a test asks for through its one connection point.

#include <string>
#include <vector>

#include "platform/os/win_constants.h"

namespace kestrola::hw::testing {

void RegisterFtirControl();
void RevokeFtirControl();
// "Scan", "IGRAMONLY=1", "I2_RUNMOTOR(1,0,703,1)", "SaveCollect(<file>)" ...
std::vector<std::string> FtirControlCalls();
// For each call, in the same order, the locales of its look-up and of its
// call: "Setup 0x400 0x800" (a member looked up in the user's default locale,
// 0x400, and called in the system's, 0x800).
std::vector<std::string> FtirControlLocales();
void ClearFtirControlCalls();
// Fires event n on the calling thread to the sinks of the last control made;
// false without a control or a sink.
bool FireFtirEvent(int n);
// Hands event n to the sinks of the last control made without a parameter
// block; the sink's answer (E_FAIL without a control or a sink).
HRESULT FireFtirEventWithoutParameters(int n);
// Controls made so far.
int FtirControlsMade();

}  // namespace kestrola::hw::testing
