#pragma once
// General-call handlers of the widget system find it through VQWidger() when
// they run, so a call that arrives after it is gone does nothing (answers 0)
// instead of reaching a freed object.

#include "app/core/root.h"
#include "app/gui/widger/widger.h"

template <class Body>
CVQGeneralCallTable::Handler VQWithWidger(Body body) {
    return [body](VQGeneralCall& call, int32_t& result) {
        CVQWidger* widger = VQWidger();
        result = 0;
        if (!widger) return true;
        return body(*widger, call, result);
    };
}
