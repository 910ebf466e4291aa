// The parameter list behind a table of acquisition parameters (a report's
// parameter table, an exported document's table): which parameters it may
// show, under which label, and which are ticked.
#pragma once

#include "sdk/vq_tree.h"

// Brings the list under `list` ("TableIDs" for the labels, "Use" for the
// ticks) up to date with the data tables `tables`: the standard acquisition
// parameters, ticked when first listed, then the entries of the "Acq" and
// "Custom" tables with their labels; entries only the data carries stay
// unticked until the user ticks them.
void VQCollectTableParameters(const CVQVar& list, const CVQVar& tables);

// "Clear": removes from the list under `list` every entry that is not
// ticked, with its label and its tick.
void VQClearTableParameters(const CVQVar& list);
