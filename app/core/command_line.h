#pragma once
// The program's command line: switches ("/Multi", "-QC" ...) set bits of the
// start flags and the application flags, "/ParametersX" chooses the parameter
// set X, and every other parameter is part of the start file's name.

#include <cstdint>
#include <string>
#include <vector>

// Start flags: the argument of CreateApplication, kept for the run.
enum VQStartFlag : uint32_t {
    VQSF_REGISTER = 0x1,
    VQSF_RETURN_AFTER_SETUP = 0x4,
    VQSF_MULTI = 0x8,
    VQSF_NO_REGISTER = 0x10,
    VQSF_DEFAULT = 0x20,
    VQSF_READ_SHARED = 0x40,
    VQSF_CORRECT_STAMPS = 0x80,
    VQSF_EMBEDDED = 0x100,
    VQSF_NO_MAIN_LOOP = 0x200,
    VQSF_NO_RIGHTS_MODULE = 0x400,
    VQSF_LOG = 0x1000,
};

// Application flags (general call 20).
enum VQAppFlag : uint32_t {
    VQAF_NO_IDLE = 0x1,
    VQAF_RECORDING = 0x8,
    VQAF_MODULES = 0x10,
    VQAF_SHOW_ONCE = 0x20,
    VQAF_SUPER_USER = 0x40,
    VQAF_LOGGED_IN = 0x80,
    VQAF_PROFILE = 0x100,
    VQAF_POPUPS_STAY = 0x200,
    VQAF_NO_ACQUISITION = 0x400,
    VQAF_SAVE_LANGUAGE = 0x800,
    VQAF_MOTOR_GEOMETRY = 0x2000,
    VQAF_ADMIN = 0x4000,
    VQAF_CONFIG = 0x10000,
    VQAF_NO_INIT = 0x20000,
    VQAF_START_FILE = 0x40000,
    VQAF_EMBEDDED = 0x80000,
    VQAF_STAT = 0x400000,
    VQAF_QC = 0x800000,
    VQAF_CFR = 0x1000000,
    VQAF_ZONE_NAME = 0x2000000,
    VQAF_SHOW_PP_TAB = 0x20000000,
};

class CVQCommandLine {
public:
    // One parameter; flag: it began with "/" or "-" (already removed).
    void ParseParam(const std::u16string& param, bool flag, bool last);
    // Every argument after the program's own name.
    void Parse(const std::vector<std::string>& args);

    uint32_t m_nStartFlags = 0;
    uint32_t m_nAppFlags = 0;
    int32_t m_nParamSet = 0;  // one 16-bit character, 0 for none
    std::u16string m_FileName;
};
