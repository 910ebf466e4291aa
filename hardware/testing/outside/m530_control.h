#pragma once
// The control exports of the "M530DLL" stand-in: a test sets the devices
// the library reports and reads what was sent. The stand-in answers like a
// Newport thermoelectric controller: "TEC:T?" the temperature, "TEC:T <v>"
// sets the set point, "TEC:SET:T?" answers it, "TEC:OUTput <0|1>" and
// "TEC:OUTput?" the output switch; a command counts once its CR LF has
// arrived, and answers end with CR LF.

#include <cstdint>

extern "C" {
void M530StandInReset();
// The device report ("1,A;2,B;"); null makes the report fail.
void M530StandInSetDevices(const char* list);
void M530StandInSetInitResult(int32_t result);
// Every command received, without its CR LF and each ended with "\n"; the
// length needed is answered.
int32_t M530StandInWritten(char* buffer, int32_t size);
void M530StandInSetTemperature(double celsius);
}
