/*
 * Keeps a module listed among the choices of a hardware selector, held as parallel lists in the
 * configuration tree. The other functions reach those lists through SelectorRecord, which follows
 * the selector's current position to one record. RegisterSelectorModule first looks the module up
 * by its name key, then appends or removes one index across the lists, so an index must mean the
 * same choice in each of them.
 */
#include "selector_registration.h"

#include "sdk/vq_module.h"

CVQVar SelectorRecord(const char* selector, const CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t s = config["Hardware"]["Selectors"][selector].Get(-1);
    const int32_t c = config["Common"]["MotorPos"][s][0];
    return config["Hardware"]["Motors"][selector][c];
}

int32_t FindSelectorChoice(const VQSelectorChoice& choice, const CVQStatus* ctx) {
    const int32_t key = static_cast<int32_t>(GetHash(choice.module));
    // The choices are those with a name; a value past the last name is none.
    const int32_t n = SelectorRecord(choice.selector, ctx)["Names"].GetSize();
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<int32_t>(SelectorRecord(choice.selector, ctx)["Values"][i]) == key) return i;
    return -1;
}

void RemoveSelectorEntry(const char* selector, int32_t i, const CVQStatus* ctx) {
    for (const char* list : {"Names", "Modules", "Values"}) SelectorRecord(selector, ctx)[list][i].Remove(1);
    if (SelectorRecord(selector, ctx)["Steps"].Exists()) SelectorRecord(selector, ctx)["Steps"][i].Remove(1);
}

int32_t RegisterSelectorModule(const VQSelectorChoice& choice, int32_t mode, const CVQStatus* ctx,
                               bool skipped) {
    const int32_t found = FindSelectorChoice(choice, ctx);
    if (!(mode & 1)) {
        if (found >= 0) RemoveSelectorEntry(choice.selector, found, ctx);
        return 0;
    }
    if (found >= 0) return 0;
    // The record is resolved again before every write: a write may move it.
    const int32_t key = static_cast<int32_t>(GetHash(choice.module));
    // The index is taken once, before "Names" grows, and reused for the other lists: with three
    // names the new entry is 3 in each of them.
    const int32_t n = SelectorRecord(choice.selector, ctx)["Names"].GetSize();
    SelectorRecord(choice.selector, ctx)["Names"][n] = choice.choice;
    SelectorRecord(choice.selector, ctx)["Modules"][n] = choice.module;
    // Shifting a 32-bit value by 32 or more is undefined, hence the bound. Choice 3 owns bit 8,
    // and clearing it matters because a removed entry may have left it set.
    if (n < 32) {
        const int32_t bit = static_cast<int32_t>(1u << n);
        if (skipped)
            SelectorRecord(choice.selector, ctx)["Skip"] |= bit;
        else
            SelectorRecord(choice.selector, ctx)["Skip"] &= ~bit;
    }
    SelectorRecord(choice.selector, ctx)["Values"][n] = key;
    if (SelectorRecord(choice.selector, ctx)["Steps"].Exists())
        SelectorRecord(choice.selector, ctx)["Steps"][n] = key;
    return 0;
}
