#pragma once
// The stand-in sequencer as a CCD detector for the service module's CCD
// image: a chip size the test chooses, a "GetSizes" answer that publishes it
// in the detector's device node, and a detector whose image grows between
// the size query and the image (a fault the caller must catch).
//
//   PAR "Locals"/"VQAcquisition"/"StandIn"/"Chip"/0 and /1: the image width
//       and height "GetData" "Mode" 6 reports (default 256 x 64).
//   PAR "Locals"/"VQAcquisition"/"StandIn"/"Spectrum"/0 and /1: the size
//       "GetData" "Mode" 2048 reports for one spectrum (default the stand-in's
//       spectrum points x 1), any int, so a sequencer fault can be played;
//       /2: the SizeX the acquisition itself answers (a size changed under
//       the caller), when set.
//   PAR "Locals"/"VQAcquisition"/"StandIn"/"GrowAfter" = n > 0: from the n-th
//       image on, the image call answers one column more than it was asked
//       for and fills nothing.
//   PAR "Locals"/"VQAcquisition"/"StandIn"/"StopAfter" = n > 0: the n-th
//       image delivered raises the caller's stop word, as a user pressing
//       Stop while that image is read out ("Delivered" counts the images).

#include <cstdint>

#include "sdk/vq_par.h"
#include "sdk/vq_status.h"

namespace kestrola::acquisition_testing {

// The chip size the image-size query reports.
void StandInImageSize(CVQStatus* ctx, int32_t& width, int32_t& height);
// The spectrum size the spectrum-size query reports.
void StandInSpectrumSize(CVQStatus* ctx, int32_t& width, int32_t& height);
// The SizeX a spectrum acquisition answers after filling the buffer.
void StandInSpectrumAnswered(CVQStatus* ctx, int32_t& width);
// True when this image call answers a larger size (written into the sizes).
bool StandInImageGrows(CVQStatus* ctx, int32_t& width, int32_t& height);
// Counts a delivered image; raises the stop word at the "StopAfter"-th.
void StandInImageDelivered(CVQStatus* ctx);
// Whether the "Detector" motor lacks a detector of its own: the service
// module's record of the selector list does not count.
bool StandInNeedsDetector(const CVQVar& detectorMotor);
// Makes a record the first of its motor, the one used without a selector.
void StandInPutFirst(const CVQVar& record);
// "GetSizes": Hardware/Devices/<"VQAcquisition">/Zonesd/0 and /1 = the chip
// size; bit 0x1000 of "Info"/"Modules" (the main window's "CCD Image" tab).
int32_t StandInGetSizes(CVQParList* params, CVQStatus* ctx);

}  // namespace kestrola::acquisition_testing
