#pragma once
// The painter in the program: the layers the graph areas register at
// start-up. Pass them with the graph areas' links:
//   VQWireGraphAreas(VQWiring(), VQGraphAreaLinks{{VQPainterLayers()}});
// The painter is made at the first registration and lives as long as the
// process: hooks are never removed, so it must outlive every paint.

#include "app/view/areas/mouser.h"

CVQMouser::PaintLayers VQPainterLayers();
