#pragma once
// The name keys of the configuration entries the motor service reads on
// every move, hashed once.

#include <cstdint>

#include "sdk/name_key.h"

struct VQMotorKeys {
    uint32_t Af = GetHash("Af"), Angle = GetHash("Angle"), Back = GetHash("Back"), Bf = GetHash("Bf"),
             Common = GetHash("Common"), CommonMode = GetHash("CommonMode"), Devices = GetHash("Devices"),
             Df = GetHash("Df"), Doubler = GetHash("Doubler"), Ef = GetHash("Ef"), Hardware = GetHash("Hardware"),
             Hide = GetHash("Hide"), Info = GetHash("Info"), Interf = GetHash("Interf"), InterfModules = GetHash("InterfModules"),
             LinearType = GetHash("LinearType"), Link = GetHash("Link"), Mode = GetHash("Mode"),
             Module = GetHash("Module"), Modules = GetHash("Modules"), MotorGo = GetHash("MotorGo"),
             MotorPos = GetHash("MotorPos"), MotorState = GetHash("MotorState"), Motors = GetHash("Motors"),
             Name = GetHash("Name"), Names = GetHash("Names"), RunMode = GetHash("RunMode"),
             Selectors = GetHash("Selectors"), Side = GetHash("Side"), Skip = GetHash("Skip"),
             Spectro = GetHash("Spectro"), Steps = GetHash("Steps"), Temp = GetHash("Temp"),
             Values = GetHash("Values");
};

inline const VQMotorKeys& MotorKeys() {
    static const VQMotorKeys keys;
    return keys;
}
