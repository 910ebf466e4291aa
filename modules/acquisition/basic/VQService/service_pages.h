#pragma once
// The configuration pages inside the configuration menu's folding frames,
// and the previous version's import the menu starts.

#include <cstdint>

#include "sdk/vq_panel.h"

namespace service {

// The grating table of the active instrument with its spectrometer constants.
int32_t BuildInstrumentGratings(CVQPanelWriter& panel);
// The motors passing the masks: parameter table and position tables.
int32_t BuildMotorTables(CVQPanelWriter& panel, int32_t include, int32_t exclude);
// The selectors with their choices, the add-in modules and the device pages.
int32_t BuildModulesPage(CVQPanelWriter& panel);
// The previous major version's configuration, from its standard place
// (location 0) or a folder the user chooses (1).
int32_t ImportPreviousConfiguration(int32_t location, CVQStatus* ctx);

}  // namespace service
