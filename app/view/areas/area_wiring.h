#pragma once
// The graph areas in the program's start-up and shutdown. The program calls
// VQWireGraphAreas after the widget system is wired: the "graph areas" step
// makes the one graph-area object on the application's root, links it to the
// widget system and the main loop, registers it as the root's area service
// and registers the paint layers; the end of shutdown stops its "Check"
// thread and frees it before the widget system goes.

#include <vector>

#include "app/core/application.h"
#include "app/view/areas/mouser.h"

class CVQWidger;

struct VQGraphAreaLinks {
    // The painter's layers, registered in this order at start-up.
    std::vector<CVQMouser::PaintLayers> layers;
};

void VQWireGraphAreas(VQApplicationWiring& wiring, VQGraphAreaLinks links = {});
// The graph-area object of the running application, null outside its life.
CVQMouser* VQGraphAreas();
// What the widget system answers the graph areas (fonts, colours, frames,
// translations, the live drag); the main loop shows new pictures.
VQViewLinks VQWidgetViewLinks(CVQApplication& app);
// The text hot spots of the widget system (VQWidger()) on the links: the
// painter records axis titles, scales and legend entries, the area mouse
// handling hovers and presses them, and a press posts "QFormat".
void VQAddHotSpotLinks(VQViewLinks& links);
// The parameter of the widget system's (VQWidger()) pop-up request on the
// links: the area pop-up menu acts on what the request named.
void VQAddPopupLinks(VQViewLinks& links);
// The gradient of the frame around an area window: the two colours of the
// first enclosing widget (the area's own widget first, at most 256 levels up
// to the main window) whose colour scheme holds both, its direction, and its
// extent in the area's client coordinates; c1 is that of the last scheme
// looked at when none holds both.
VQFrameGradient VQAreaFrameGradient(CVQWidger& widger, int32_t widget, HWND window,
                                    const RECT& rect);
