// The user-level and GUI-colour set-up panel, declared while a set-up is open.

#include "declare.h"

int32_t CVQManager::AddSetup(IVQWidger*, CVQStatus*) {
    return 0;
}
