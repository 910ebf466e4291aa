#pragma once
// A module as a choice of a hardware selector ("Detector", "Accessory"):
// RegisterSelectorModule adds the module to the selector's current record or
// takes it out again. Each module passes its own three texts.

#include <cstdint>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

struct VQSelectorChoice {
    const char* selector;  // "Detector"
    const char* module;    // "VQOrdavex": its name key is the choice's value
    const char* choice;    // "Ordavex2": the name the selector shows
};

// The selector's current record: "Hardware"/"Motors"/<selector>/<c> with c
// from "Common"/"MotorPos"/<"Hardware"/"Selectors"/<selector>>/0.
CVQVar SelectorRecord(const char* selector, const CVQStatus* ctx);

// The index of the module's choice among the record's named choices, -1
// when it is none.
int32_t FindSelectorChoice(const VQSelectorChoice& choice, const CVQStatus* ctx);

// Bit 0 of mode set: adds the choice unless the module is one already;
// clear: removes its first entry. Answers 0. An added choice is offered, or
// with `skipped` marked skipped; the "Skip" mask has 32 bits, so a choice
// at 32 or above touches none of them.
int32_t RegisterSelectorModule(const VQSelectorChoice& choice, int32_t mode, const CVQStatus* ctx,
                               bool skipped = false);

// Removes entry i of the record's lists (Names, Modules, Values, and Steps
// when the record has them); "Skip" is left as it is.
void RemoveSelectorEntry(const char* selector, int32_t i, const CVQStatus* ctx);
