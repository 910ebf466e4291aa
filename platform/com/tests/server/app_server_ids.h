#pragma once
// The identities of the class registry tests' server without classes.

#include "platform/com/class_registry.h"

namespace app_test {

inline constexpr kestrola::com::AppIdRegistration kAppId{
    kestrola::com::makeGuid("{F91983AA-A72C-4F6D-A377-586954040372}"), u"KestrolaTestApp"};
inline constexpr kestrola::com::TypeLibraryInfo kAppLibrary{
    u"KestrolaTestApp 1.0 Type Library",
    kestrola::com::makeGuid("{5D257148-3401-4858-92C3-2B03DCC55ED0}")};

}  // namespace app_test
