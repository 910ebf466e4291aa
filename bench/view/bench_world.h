#pragma once
// The graph areas of a root with the documents and numeric services, and
// the painter's layers registered with them, for the view benchmarks.

#include <memory>

#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "app/math/math_services.h"
#include "app/view/areas/area_world.h"
#include "app/view/painter/painter.h"
#include "platform/ui/application.h"

struct VQBenchWorld {
    explicit VQBenchWorld(int32_t fontSize) {
        kestrola::ui::ensureApplication();
        ResetTreeStateForTests();
        world = std::make_unique<CVQAreaWorld>();
        math = std::make_unique<CVQMathServices>(&world->Root().Services(), VQMathRootHooks{});
        VQServices services = world->Root().Services();
        services.pNumerics = math->Numerics();
        world->Root().SetServices(services);
        world->Areas().AddPaintLayers([this](CVQMouser& areas, CVQStatus* ctx) {
            painter.RegisterPaintHooks(&areas.RootObject(), ctx);
        });
        world->Areas().RegisterPaintHooks(Context());
        Data()["Info"]["OutLook"]["FontDataName"] = "DejaVu Sans";
        Data()["Info"]["OutLook"]["FontDataSize"] = fontSize;
    }
    ~VQBenchWorld() {
        world->Areas().StopChecks();
        VQServices services = world->Root().Services();
        services.pNumerics = nullptr;
        world->Root().SetServices(services);
    }
    VQBenchWorld(const VQBenchWorld&) = delete;
    VQBenchWorld& operator=(const VQBenchWorld&) = delete;

    CVQStatus* Context() { return world->Context(0); }
    CVQVar Data() { return *Context()->m_pCurrVars; }
    static void Fill(const CVQVar& node, int32_t n, float start, float step) {
        BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, n);
        for (int32_t i = 0; i < n; ++i) block.floats()[i] = start + step * static_cast<float>(i);
    }

    CVQPainter painter;
    std::unique_ptr<CVQAreaWorld> world;
    std::unique_ptr<CVQMathServices> math;
};
