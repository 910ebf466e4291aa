#include "app/core/application_object.h"

#include "app/core/application.h"
#include "app/core/command_line.h"

namespace {

int g_instance = 0;  // the program's own handle: its address marks the program's road

}  // namespace

bool CVQFasterApp::InitInstance(const std::vector<std::string>& args) {
    CVQCommandLine line;
    line.Parse(args);
    CreateApplication(&g_instance, nullptr, line.m_nStartFlags, line.m_nAppFlags, line.m_nParamSet,
                      line.m_FileName.c_str(), nullptr, nullptr);
    return true;
}
