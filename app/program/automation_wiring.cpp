/*
 * Registers a start-up step that vouches for the addresses and wraps the closing hook to withdraw
 * them.
 */
#include "app/program/automation_wiring.h"

#include "platform/com/process_services.h"

namespace {

void Vouch(CVQApplication& app, bool live) {
    auto& services = kestrola::com::processServices();
    // The cast picks the address of the IVQRoot base, which need not equal that of the whole
    // object.
    services.vouchForAddress(static_cast<IVQRoot*>(&app.Root()), kestrola::com::kVouchedRoot, live);
    for (int32_t i = 0; i < CVQCallContexts::kContexts; ++i)
        services.vouchForAddress(app.Contexts().Context(i), kestrola::com::kVouchedCallContext,
                                 live);
}

}  // namespace

void VQWireAutomation(VQApplicationWiring& wiring) {
    // Before the script host starts, which hands these addresses to the control.
    wiring.subsystems.emplace_back("graph areas",
                                   [](CVQApplication& app, CVQStatus*) { Vouch(app, true); });
    // Copied before the replacement, so that an earlier hook still runs, after the withdrawal.
    auto closing = wiring.closingSplash;
    wiring.closingSplash = [closing](CVQApplication& app, CVQStatus* ctx) {
        Vouch(app, false);
        if (closing) closing(app, ctx);
    };
}
