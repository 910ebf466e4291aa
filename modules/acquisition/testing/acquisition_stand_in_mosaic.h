#pragma once
// The stand-in sequencer's video mosaic (acquisition_stand_in_mosaic.cpp).
//
// "Video" {"Mode" 1, "Module" <key>} while bit 0 of "Params"/"VQAcquisition"/
// "ExtMode" is set runs a grid of video tiles over the sample, cut from a
// picture named in PAR "Locals"/"VQAcquisition"/"StandIn"/"Mosaic":
//
//   "Picture"     the data ID of a one-plane picture whose axes 1 and 2 give
//                 each pixel's stage position in µm (one pixel a µm)
//   "TileX", "TileY"  a tile's size in pixels (640 x 480 unless set)
//   "Background"  the value of tile pixels beyond the picture (0)
//   "FailAt"      the tile index after which the run fails (E_FAIL); none
//                 unless set
//
// The sample is "VideoX" x "VideoY" µm around 0. Neighbouring tiles overlap
// by "ExtOverlap" % of a tile's width ("ExtOverlapY" % of its height, else
// the same); the grid has as many tiles a row and a column as cover the
// sample, centred on it. The module whose key came in "Module" gets
// "CallBackVideoInit" once (VideoID, MinX, MinY, MaxX, MaxY: the first and
// last tile centres, CountX, CountY) and "CallBackVideo" per tile, row by
// row (DataID: the picture as the survey, VideoID, IndexX, IndexY, ShiftX,
// ShiftY: the tile's centre, Res: bit 0 set, cleared by a module that
// refuses the tile). The tile document keeps its axes around 0.
//
// Noted under ...StandIn/"Mosaic": "VideoID", "CountX", "CountY" and per
// tile "Tiles"/n: "IndexX", "IndexY", "ShiftX", "ShiftY", "Res".
// E_NOTIMPL when the request is no mosaic or no picture is named: the
// stand-in's single video image answers it then.

#include <cstdint>

class CVQParList;
class IVQRoot;
struct CVQStatus;

int32_t RunStandInMosaic(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);
