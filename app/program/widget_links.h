#pragma once
// The widget system's links to the assembled subsystems: the script host and
// the data documents, for the program and for its library build alike.

#include "app/gui/widger/wiring.h"

VQWidgetSystemLinks VQSubsystemWidgetLinks();
