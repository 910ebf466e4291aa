#include "app/view/painter/painter_wiring.h"

#include "app/core/root.h"
#include "app/view/painter/painter.h"

CVQMouser::PaintLayers VQPainterLayers() {
    return [](CVQMouser& areas, CVQStatus* ctx) {
        static CVQPainter* const painter = new CVQPainter();
        painter->RegisterPaintHooks(&areas.RootObject(), ctx);
    };
}
