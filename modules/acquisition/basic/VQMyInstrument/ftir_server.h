/*
 * Defines the application id and type library as inline constants, whose addresses the server
 * registration macro takes and whose ids tests compare.
 */
#pragma once
// The identities of the module's server registration.

#include "platform/com/class_registry.h"

inline constexpr kestrola::com::AppIdRegistration kFtirAppId{
    kestrola::com::makeGuid("{4C8D683F-1341-4A43-A46C-F4EDE46C755B}"), u"VQMyInstrument"};
inline constexpr kestrola::com::TypeLibraryInfo kFtirTypeLibrary{
    u"VQMyInstrument 1.0 Type Library",
    kestrola::com::makeGuid("{A23E3AA0-B010-4C2C-884F-90EE6FDEDAB5}")};
