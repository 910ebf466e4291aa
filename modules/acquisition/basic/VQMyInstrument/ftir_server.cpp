// The module is also an in-process server with no class of its own: its
// registration records an application id and a type library that declares no
// interface. Its KestrolaComAttach makes the program's object layer serve the
// module, so the control is created through the program's class registry.

#include "ftir_server.h"

#include "platform/com/inproc_server.h"

KESTROLA_INPROC_APPLICATION_SERVER(&kFtirAppId, &kFtirTypeLibrary)
