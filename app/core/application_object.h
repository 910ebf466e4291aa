#pragma once
// The program's application object: parses the command line and hands the
// start flags, application flags, parameter set and start file to
// CreateApplication, which runs the whole application. A request for help
// prints the usage and starts nothing; an unknown switch is logged.

#include <functional>
#include <string>
#include <vector>

class CVQFasterApp {
public:
    // args: every argument after the program's own name. True once
    // CreateApplication has returned, or after the help; false when the
    // start check refused.
    bool InitInstance(const std::vector<std::string>& args);

    // Asked before anything starts (not for the help); false ends the start.
    std::function<bool()> m_StartCheck;
};
