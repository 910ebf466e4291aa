#pragma once
// The stand-in sequencer's acquisition of a CCD detector module with several
// read-out zones, driving the "AcqTrigger" hooks as an acquisition does:
//
//   "ZoneAcq"  "Module" (text, default "VQQV"), "AcqMode" (int, 0: an
//              ordinary acquisition), "Title" (text, default "Zones"),
//              "DataID" (int, by address: the document made).
//     1. When it prepares the acquisition, the sequencer asks for the zone
//        count once ("AcqTrigger" 12 with the mode; the answer is not used).
//     2. Start: "AcqTrigger" 7 with the address of the mode word.
//     3. The zone count n: "AcqTrigger" 12 with the mode, answered by the
//        detector (1 when nobody answers).
//     4. "GetSizes" of the module; the points per zone p from the zone
//        Params/<instance>/"Zonesd" (columns 0 to 1, binning 4) of the
//        instance the "Detector" selector stands on (set to the whole chip
//        of its Hardware/Devices/<instance>/"Zonesd", fully binned, when
//        missing).
//     5. "GetData" into a buffer of n x p samples with the mode; the
//        "Format" answered says how they are laid out (2: unsigned 16-bit,
//        4: 32-bit).
//     6. A new document "Title": n lines of p values, axis 1 the p pixels,
//        axis 2 the zone numbers when n > 1.
//     7. "AcqTrigger" 3 with the document, then 9 with its address: a
//        detector that takes the document over sets it to -1; otherwise it
//        is shown. Last, "AcqTrigger" 8 (the acquisition ended).
//   Noted as "ZoneAcq <rc> <n> <format>" in the stand-in's "Calls".

#include "sdk/vq_par.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

namespace kestrola::acquisition_testing {

void StandInZonesStart(IVQRoot* root);
int32_t StandInZoneAcq(CVQParList* params, CVQStatus* ctx);

}  // namespace kestrola::acquisition_testing
