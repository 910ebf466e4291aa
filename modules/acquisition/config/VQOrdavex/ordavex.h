#pragma once
// VQOrdavex's device object: the acquisition controller with its
// photomultiplier over one serial port. One pass (ReadValue) holds the
// device's lock from its first command to its result: readings come from
// the sequencer, widget-call threads, "AcqTrigger" and "Close".

#include <cstdint>
#include <mutex>
#include <string>

#include "modules/acquisition/shared/rs232.h"
#include "sdk/vq_module.h"

enum VQHighVoltageMode : int32_t { HV_OFF = 0, HV_ON = 1, HV_AUTO = 2 };

class CVQOrdavexDetector {
public:
    // Link states.
    static constexpr int32_t kClosed = 0, kFailed = -1, kIdle = 1, kExchanging = 2, kIntegrating = 3;

    int32_t m_nState = kClosed;
    int32_t m_nChannel = -1;
    int32_t m_nExpoMs = -1;
    int32_t m_nGain = -1;
    int32_t m_nHV = -1;
    int32_t m_nHVMax = -1;
    int32_t m_nOut = -1;
    int32_t m_nHVRequest = 0;  // 1 switch on, -1 switch off, 0 none
    int32_t m_nPort = -1;
    double m_dHVScale = -1.0;
    CVQRS232 m_Port;
    std::string m_szBuffer;  // the last reply line, at most 127 characters

    // One pass with the exposure in seconds: 0 when it reached the controller,
    // E_FAIL when the port failed to open, the reading was simulated, the
    // controller stayed busy past the poll deadline or its result request
    // could not be written (the result left as given).
    int32_t ReadValue(CVQStatus* ctx, double& result, double exposure);
    // "GetPMTData": with "ExpoTime". "GetExtra": with "ExtraTime"; the tree's
    // exposure is left as it is. Always 0.
    int32_t ReadExtra(CVQStatus* ctx, double& result);
    int32_t Oper(int32_t code, CVQStatus* ctx);
    int32_t OnAcqTrigger(int32_t event, CVQStatus* ctx);
    void Close(CVQStatus* ctx);

    // One transaction: the status byte (0 when none came), E_FAIL when the
    // command was not written whole.
    int32_t SendCommand(bool readLine, const std::string& command);

    std::recursive_mutex m_Lock;

private:
    bool OpenPort(CVQStatus* ctx, int32_t com);
    bool Handshake();
    bool HandshakeAttempt();
    void ChoosePort(CVQStatus* ctx);
    void ApplyOutputs(CVQStatus* ctx);
    void ApplyHighVoltage(CVQStatus* ctx);
    // False when the controller stayed busy past the poll deadline or the
    // result request was not written (reported).
    bool Measure(CVQStatus* ctx, double& result, double exposure);
    double Simulated(CVQStatus* ctx, double exposure);
    void Report(CVQStatus* ctx, int32_t id, const char* message, int32_t code);
    bool ReadByte(uint8_t& byte) { return m_Port.ReadByte(byte); }
    void Pause(int64_t ms) { m_Port.Pause(ms); }
};

CVQModuleState& OrdavexModule();
CVQOrdavexDetector& OrdavexDevice();
CVQVar OrdavexDeviceNode(const CVQStatus* ctx);
// The integration time in ms of an exposure in seconds, clamped or not.
int32_t IntegrationMs(double exposure, bool clamp);
// Gain factor of a channel and gain index; unit factor of a unit index.
double GainFactor(int32_t channel, int32_t gain);
double UnitFactor(int32_t unit);
// The bit of "Invert" that stands for a channel; none for a channel number
// outside the word.
int32_t InvertBit(int32_t channel);

int32_t BuildOrdavexAcqPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildOrdavexExtraPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t BuildOrdavexConfigPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
void WriteOrdavexExtraRecord(CVQStatus* ctx);
