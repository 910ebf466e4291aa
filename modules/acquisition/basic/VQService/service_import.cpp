// The import of the previous major version's configuration.

#include "service.h"
#include "service_pages.h"

namespace service {

int32_t ImportPreviousConfiguration(int32_t, CVQStatus*) { return 0; }

}  // namespace service
