#include "filer_state.h"

CVQFiler::CVQFiler() = default;

CVQFiler& Filer() {
    static CVQFiler filer;
    return filer;
}
