#pragma once
// VQQuintar: the compact Raman microscope (spectrometer, lasers with their
// shutters, slit, hole, filter wheels, polarisers, the positioner of camera,
// mirror and scanning illumination, video outputs, illuminator, white lamp,
// photodiode and the electronics' set points) on one serial
// motor-controller board. The instrument object is the object of its hooks
// and widget commands.

#include <cstdint>

#include "modules/acquisition/shared/sorvex/sorvex_board_motion.h"
#include "modules/acquisition/shared/sorvex/sorvex_link.h"
#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

inline constexpr int32_t kQuintarReference = -100000000;
// The node under "FilterV" that holds the extra-filter value the combined
// filter table was last built with (stored configurations know it by this key).
inline constexpr int32_t kExtraFilterBuilt = static_cast<int32_t>(0xDEE0E82Cu);
inline constexpr int32_t VQB_MOTOR_INIT = 0x8000;

class CVQInstrument {
public:
    CVQInstrument();

    int32_t videoOn = 0;
    bool loadSettings = true;
    bool outputSwitch = false;
    bool restartPending = true;
    int32_t lastIlluminator = -1;
    CVQSorvex board;
    VQSorvexWatchdog watchdog;
    CVQSorvexBoardMotion motion;
    // Module-wide memories of the move.
    int32_t divertedMotor = 0;
    int32_t setPoints[2] = {0, 0};
    bool startActionPending = true;

    IVQRoot* Root() const;
    int32_t Key() const;
    static int32_t Hash(const char* name) { return static_cast<int32_t>(GetHash(name)); }
    CVQVar Motor(CVQStatus* ctx, int32_t motorKey) const;
    CVQVar Motor(CVQStatus* ctx, const char* name) const { return Motor(ctx, Hash(name)); }
    CVQVar Pos(CVQStatus* ctx, const char* name) const;
    CVQVar Device(CVQStatus* ctx) const;
    bool Active(CVQStatus* ctx, const char* name) const;  // bit 0 of its Mode clear
    double Value(const char* motor, CVQStatus* ctx, uint32_t flags = 0, double* value = nullptr) const;

    // The motor order on the electronics; S_OK or E_FAIL without board.
    int32_t MoveOnElectronics(int32_t motorKey, int32_t value, int32_t type, int32_t addr, int32_t speed,
                              int32_t accel, int32_t minSpeed, int32_t maxSpeed, CVQStatus* ctx);
    int32_t SetLaserShutter(int32_t open, CVQStatus* ctx);
    int32_t MotorHook(int32_t motorKey, int32_t value, CVQStatus* ctx);
    void SwitchVideo(int32_t value, int32_t shutters[3], CVQStatus* ctx);
    int32_t GetDiode(int32_t* value, CVQStatus* ctx);
    // The link settings of the configuration, once after loading, before the
    // board's first contact (a move or a diode read).
    void LoadLinkSettings(CVQStatus* ctx);

    int32_t AddConfigPages(IVQWidger* w, CVQStatus* ctx);
    static int32_t InitConfig(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t Debug(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    // The instrument-type page and its command (type 0 Standard, 1 One 532, 2 One 785, 3 Plus).
    int32_t AddInstrumentTypePage(IVQWidger* w, CVQStatus* ctx);
    static int32_t Oper(void* object, int32_t type, int32_t p2, CVQStatus* ctx);

private:
    int32_t Move(const char* motor, int32_t value, CVQStatus* ctx) { return MotorHook(Hash(motor), value, ctx); }
    void BuildExtraFilterTable(CVQStatus* ctx);
};

CVQInstrument& Instrument();
CVQModuleState& QuintarModule();
void WriteQuintarTree(CVQStatus* ctx, int32_t moduleKey);
