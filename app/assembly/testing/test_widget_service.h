#pragma once
// The widget service a module test hands the root: every pass goes to the
// widget recorder the test sets as `current` (none: the module declares
// nothing), and the rest of the service does nothing. A recorder may derive
// from it and make itself (or its member) `current`.

#include <cstdint>

#include "app/core/root_services.h"
#include "sdk/vq_widger.h"

namespace kestrola::testing {

class TestWidgetService : public IVQWidgetService {
public:
    IVQWidger* Widger() override { return current; }
    void RequestUpdate(int32_t) override {}
    void Wake() override {}
    bool InPartialBuild(int32_t*) const override { return false; }
    int32_t ReservedCall(int32_t, CVQStatus*) override { return 0; }
    int32_t CurrentModuleKey() const override { return 0; }
    uint32_t Flags() const override { return 0; }
    void SetUserLevel(int32_t, bool) override {}
    int32_t UserLevel() const override { return 1; }
    void RequestDeclarationReset() override {}
    IVQWidger* current = nullptr;
};

}  // namespace kestrola::testing
