#include "app/program/widget_links.h"

#include "app/assembly/subsystems.h"
#include "app/assembly/subsystems_wiring.h"
#include "app/data/document_service.h"

VQWidgetSystemLinks VQSubsystemWidgetLinks() {
    VQWidgetSystemLinks links;
    links.scripter = [](CVQApplication&) -> CVQScripter* {
        CVQSubsystems* subsystems = VQCurrentSubsystems();
        return subsystems ? &subsystems->Scripter() : nullptr;
    };
    links.tidy = [](CVQApplication&, int32_t mode, CVQStatus* ctx) {
        CVQSubsystems* subsystems = VQCurrentSubsystems();
        if (subsystems && ctx) subsystems->Documents().Tidy(mode, DataContextOf(*ctx));
    };
    return links;
}
