#pragma once
// A root with the graph areas, the numeric services and the painter's layers
// registered, for the tests that paint areas: made whole in its constructor,
// its parts ended in the order they depend on. The data tree's font is the
// one the reference pictures were drawn with. Header-only.

#include <memory>

#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/painter/painter.h"

class CVQPaintedWorld {
public:
    CVQPaintedWorld()
        : m_pWorld(std::make_unique<CVQAreaWorld>()),
          m_pMath(std::make_unique<CVQMathServices>(&m_pWorld->Root().Services(), VQMathRootHooks{})),
          m_pPainter(std::make_unique<CVQPainter>()) {
        VQServices services = m_pWorld->Root().Services();
        services.pNumerics = m_pMath->Numerics();
        m_pWorld->Root().SetServices(services);
        m_pWorld->Areas().AddPaintLayers([layers = m_pPainter.get()](CVQMouser& graph, CVQStatus* ctx) {
            layers->RegisterPaintHooks(&graph.RootObject(), ctx);
        });
        CVQStatus* ctx = m_pWorld->Context(0);
        m_pWorld->Areas().RegisterPaintHooks(ctx);
        (*ctx->m_pCurrVars)["Info"]["OutLook"]["FontDataName"] = "DejaVu Sans";
        (*ctx->m_pCurrVars)["Info"]["OutLook"]["FontDataSize"] = 8;
    }
    // The areas' checks stop and the root lets go of the numerics before
    // they go; the painter's layers go after the areas that call them.
    ~CVQPaintedWorld() {
        m_pWorld->Areas().StopChecks();
        VQServices services = m_pWorld->Root().Services();
        services.pNumerics = nullptr;
        m_pWorld->Root().SetServices(services);
        m_pMath.reset();
        m_pWorld.reset();
        m_pPainter.reset();
    }
    CVQPaintedWorld(const CVQPaintedWorld&) = delete;
    CVQPaintedWorld& operator=(const CVQPaintedWorld&) = delete;

    CVQAreaWorld& World() { return *m_pWorld; }
    CVQPainter& Painter() { return *m_pPainter; }
    CVQMathServices& Math() { return *m_pMath; }

private:
    std::unique_ptr<CVQAreaWorld> m_pWorld;
    std::unique_ptr<CVQMathServices> m_pMath;
    std::unique_ptr<CVQPainter> m_pPainter;
};
