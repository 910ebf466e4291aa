#pragma once
// Slits, mirrors, shutters and sub-items of monochromators, the model
// databases, accessory classes, lamps and light sources, plates,
// polarisers and the counting hub's TAC settings.

#include <cstdint>

namespace QVSYSTEMLIBLib {

enum SlitLocation : int32_t {
    Front_Entrance = 0,
    Side_Entrance = 1,
    Front_Exit = 2,
    Side_Exit = 3,
    First_Intermediate = 4,
    Second_Intermediate = 5,
};

enum MonoSubItemType : int32_t {
    Slit_Front_Entrance = 0,
    Slit_Side_Entrance = 1,
    Slit_Front_Exit = 2,
    Slit_Side_Exit = 3,
    Slit_First_Intermediate = 4,
    Slit_Second_Intermediate = 5,
    Mirror_Entrance = 6,
    Mirror_Exit = 7,
    MonoDrive = 8,
    Turret = 9,
    Front_Shutter = 10,
    Side_Shutter = 11,
};

enum qvMonoMoveType : int32_t {
    qvMonoMoveTypeWavelength = 0,
    qvMonoMoveTypeSlit = 1,
};

enum OpenOrClose : int32_t {
    ShutterClose = 0,
    ShutterOpen = 1,
    ShutterAuto = 2,
};

enum InterlockOpenOrClose : int32_t {
    InterlockClose = 0,
    InterlockOpen = 1,
};

enum KeySwitchOnOrOff : int32_t {
    KeySwitchOff = 0,
    KeySwitchOn = 1,
};

enum MirrorLocation : int32_t {
    EntranceMirror = 0,
    ExitMirror = 1,
    Front = 2,
    Side = 3,
};

enum MirrorType : int32_t {
    MirrorTypeUndefined = 0,
    MirrorTypeFixedLateral = 1,
    MirrorTypeControllable = 2,
};

enum qvMonoDBId : int32_t {
    qvMonoTypeUndefined = 0,
    qvMonoDBIdTotalPlusOne = 77,
};

enum qvSlitType : int32_t {
    qvSlitTypeUndefined = 0,
    qvSlitTypeTotalPlusOne = 16,
};

enum qvAccessoryClass : int32_t {
    qvAccClassUnknown = 0,
    qvAccClassIndexed = 1,
    qvAccClassStepper = 2,
};

enum qvAccessoryType : int32_t {
    qvAccTypeUnknown = 0,
    qvAccTypeAuto = 1,
    qvAccTypeMannual = 2,
};

enum qvAccessorySubType : int32_t {
    qvAccSubTypeUnknown = 0,
    qvAccSubTypeContinuous = 1,
    qvAccSubTypeFinite = 2,
};

enum qvLampType : int32_t {
    qvLampUndefined = 0,
    qvLampXeCW = 1,
    qvLampXePulsed = 2,
    qvLampTivolux = 3,
    qvLampTotalNumber = 4,
};

enum qvLightSourceProperties : int32_t {
    qvLightPropStatus = 0,
    qvLightPropDAQ = 1,
    qvLightPropFrequency = 2,
};

enum qvPlateProperty : int32_t {
    qv_plate_columns = 0,
    qv_plate_rows = 1,
    qv_plate_X_origin = 2,
    qv_plate_Y_origin = 3,
    qv_plate_X_size = 4,
    qv_plate_Y_size = 5,
};

enum qvPolCommand : int32_t {
    qvPolUndefined = 1001,
    qvPolLS_VV = 1002,
    qvPolLS_VH = 1003,
    qvPolLS_HV = 1004,
    qvPolLS_HH = 1005,
    qvPolLS_VM = 1006,
    qvPolLT_VV = 1007,
    qvPolLT_VH = 1008,
    qvPolLT_HV = 1009,
    qvPolLT_HH = 1010,
    qvPolLT_VM = 1011,
    qvPolT_VV = 1012,
    qvPolT_VH = 1013,
    qvPolT_HV = 1014,
    qvPolT_HH = 1015,
    qvPolT_VM = 1016,
    qvPolMagic = 1017,
    qvPolT_VVH = 1018,
    qvPolT_HVH = 1019,
    qvPolT_HVV = 1020,
    qvPolT_VVV = 1021,
    qvPol_VH = 1022,
    qvPol_VV = 1023,
    qvPol_HH = 1024,
    qvPol_HV = 1025,
    qvPol_MA = 1026,
};

enum qvPolarizerType : int32_t {
    qvPolEx1 = 0,
    qvPolEx2 = 1,
    qvPolEm1 = 2,
    qvPolEm2 = 3,
};

enum qvHubTACRange : int32_t {
    HTR_50ns = 1,
    HTR_100ns = 2,
    HTR_200ns = 4,
};

enum qvHubTACMul : int32_t {
    HTM_x1 = 1,
    HTM_x10 = 2,
    HTM_x100 = 4,
    HTM_x1K = 8,
    HTM_x10K = 16,
};

}  // namespace QVSYSTEMLIBLib
