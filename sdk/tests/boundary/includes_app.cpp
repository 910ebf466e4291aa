// A module that reaches into the program: it must not compile, since a
// module's include root holds sdk/ and the platform layers, not app/.
#include "app/core/root.h"
#include "sdk/vq_module.h"

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot*, int32_t, CVQParList*, CVQStatus*) {
    return 0;
}
