#include "app/core/application_object.h"

#include <algorithm>
#include <cstdio>

#include "app/core/application.h"
#include "app/core/command_line.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "platform/os/text.h"

namespace {

int g_instance = 0;  // the program's own handle: its address marks the program's road

}  // namespace

bool CVQFasterApp::InitInstance(const std::vector<std::string>& args) {
    CVQCommandLine line;
    line.Parse(args);
    if (line.m_bHelp) {
        std::fputs(CVQCommandLine::Usage().c_str(), stdout);
        return true;
    }
    if (m_StartCheck && !m_StartCheck()) return false;
    kestrola::os::openLogFile(kestrola::os::userDataFolder() / "Kestrola.log");
    for (const std::u16string& unknown : line.m_UnknownSwitches) {
        kestrola::os::logf(kestrola::os::LogLevel::warning, "command line",
                           "switch \"%s\" is not known and was ignored (Kestrola --help lists "
                           "the switches)",
                           kestrola::os::utf16ToUtf8(unknown).c_str());
    }
    CreateApplication(&g_instance, nullptr, line.m_nStartFlags, line.m_nAppFlags, line.m_nParamSet,
                      line.m_FileName.c_str(), nullptr, nullptr);
    // A refused start (a protected installation without its rights module) fails the process.
    const std::vector<std::string> trace = VQLastApplicationTrace();
    return std::find(trace.begin(), trace.end(), "refused") == trace.end();
}
