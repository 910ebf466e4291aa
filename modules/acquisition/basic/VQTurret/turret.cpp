// VQTurret: a motorised objective turret. The configuration holds the motor
// "Objective" under this module's key; every move of it opens the record's
// serial port, logs in, selects the objective and logs out, then closes the
// port again. A dialogue that could not be sent fails the move, so an
// objective change that did not happen is not recorded.

#include <cstdio>

#include "modules/acquisition/shared/rs232.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;
CVQRS232 g_Port;

void Report(CVQStatus* ctx, const char* message) {
    g_Module.Root()->ReportError("Turret", 0, message, 0, 0, ctx, 0);
}

// One reply line, read and dropped: up to a line end, 79 bytes or a silent read.
void ReadLine(CVQRS232& port) {
    uint8_t byte = 0;
    for (int n = 0; n < 79 && port.ReadByte(byte) && byte != '\n' && byte != '\r' && byte != 0; ++n) {
    }
}

int32_t ChangeObjective(CVQRS232& port, int32_t index) {
    if (port.Write("1LOG IN\r\n") != S_OK) return E_FAIL;
    ReadLine(port);
    char line[32];
    // Counted from 1 in 64 bits: the last index does not wrap round.
    std::snprintf(line, sizeof line, "1OB %lld\r\n", static_cast<long long>(index) + 1);
    if (port.Write(line) != S_OK) return E_FAIL;
    ReadLine(port);
    port.Write("1LOG OUT\r\n");
    ReadLine(port);
    return S_OK;
}

int32_t OnTurretMotor(void* object, intptr_t, intptr_t target, CVQStatus* ctx) {
    auto& port = *static_cast<CVQRS232*>(object);
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"]["Objective"].Get(-1);
    const int32_t m = config["Common"]["MotorPos"][selector][0];
    const int32_t p = config["Hardware"]["Motors"]["Objective"][m]["Port"];
    port.SetRoot(g_Module.Root());
    if (port.Open(p, "19200,e,8,2", 500) != S_OK) {
        Report(ctx, "Cannot open port.");
        port.Close();
        return E_FAIL;
    }
    const int32_t result = ChangeObjective(port, static_cast<int32_t>(target));
    if (result != S_OK) Report(ctx, "Communication error.");
    port.Close();
    return result;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (!g_Module.IsFirstCall(key, params)) return E_NOTIMPL;
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "Motor", OnTurretMotor, &g_Port, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
    const CVQVar startUp = ConfigRoot(ctx)["Setup"]["Modules"]["Mode"]["VQTurret62"];
    if (static_cast<int32_t>(startUp) & 1) startUp &= ~1;
    return 0;
}
