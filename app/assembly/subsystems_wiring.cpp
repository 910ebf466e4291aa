#include "app/assembly/subsystems_wiring.h"

#include <mutex>
#include <vector>

namespace {

struct Assembled {
    std::mutex lock;
    CVQRoot* root = nullptr;
    CVQSubsystems* current = nullptr;
    // Subsystems of earlier applications: kept, never destroyed, as their
    // destructor would reach a root that may be gone.
    std::vector<CVQSubsystems*> retired;
};

Assembled& State() {
    static Assembled* state = new Assembled;  // outlives every static destructor
    return *state;
}

void Retire(Assembled& state) {
    state.retired.push_back(state.current);
    state.current = nullptr;
    state.root = nullptr;
}

CVQSubsystems& SubsystemsOf(CVQApplication& app) {
    Assembled& state = State();
    std::lock_guard guard(state.lock);
    if (state.current && state.root != &app.Root()) Retire(state);
    if (!state.current) {
        state.current = new CVQSubsystems(app.Root());
        state.root = &app.Root();
        // Damaged sub-tree files are told to the user only in a run that
        // read the shared settings files at start-up.
        const bool shared = (app.StartFlags() & VQSF_READ_SHARED) != 0;
        state.current->Messages().SetSharedSettingsRead(shared);
    }
    return *state.current;
}

}  // namespace

void VQWireSubsystems(VQApplicationWiring& wiring) {
    // The list of steps is fixed: each wiring step looks its step up by name.
    for (const std::string& name : CVQSubsystems::StepNames()) {
        wiring.subsystems.emplace_back(name, [name](CVQApplication& app, CVQStatus* context0) {
            for (const VQSubsystemStep& own : SubsystemsOf(app).SetUpSteps())
                if (own.name == name) own.run(context0);
        });
    }
    wiring.purgeUnusedData = [](CVQApplication& app, CVQStatus* context0) {
        Assembled& state = State();
        std::lock_guard guard(state.lock);
        if (!state.current || state.root != &app.Root()) return;
        state.current->ShutDown(context0);
        Retire(state);
    };
}

CVQSubsystems* VQCurrentSubsystems() {
    Assembled& state = State();
    std::lock_guard guard(state.lock);
    return state.current;
}

void VQReleaseSubsystems() {
    Assembled& state = State();
    std::unique_lock guard(state.lock);
    CVQSubsystems* ending = state.current;
    state.current = nullptr;
    state.root = nullptr;
    guard.unlock();
    delete ending;
}
