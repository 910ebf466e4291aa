// A server library with no class of its own for the class registry tests:
// its registration records an application identifier and a type library that
// declares no interface.

#include "platform/com/inproc_server.h"
#include "platform/com/tests/server/app_server_ids.h"

KESTROLA_INPROC_APPLICATION_SERVER(&app_test::kAppId, &app_test::kAppLibrary)
