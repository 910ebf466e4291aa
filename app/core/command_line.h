#pragma once
// The program's command line: switches ("/Multi", "-QC" ...) set bits of the
// start flags and the application flags, "/ParametersX" chooses the parameter
// set X, and every other parameter is part of the start file's name. "-h",
// "--help" and "/?" ask for the usage text; any other switch sets nothing and
// is kept so the program can say so.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_app_flags.h"

class CVQCommandLine {
public:
    // One parameter; flag: it began with "/" or "-" (already removed).
    void ParseParam(const std::u16string& param, bool flag, bool last);
    // Every argument after the program's own name.
    void Parse(const std::vector<std::string>& args);

    // The command line as --help prints it.
    static std::string Usage();

    uint32_t m_nStartFlags = 0;
    uint32_t m_nAppFlags = 0;
    int32_t m_nParamSet = 0;  // one 16-bit character, 0 for none
    std::u16string m_FileName;
    bool m_bHelp = false;                           // -h, --help, /?
    std::vector<std::u16string> m_UnknownSwitches;  // as given, without "/" or "-"
};
