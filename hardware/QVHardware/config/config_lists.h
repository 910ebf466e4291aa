#pragma once
// The option lists of the configuration pages: texts and the item value
// each stands for.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using QVConfigEntries = std::vector<std::pair<std::u16string, int32_t>>;

// Monochromator and slit types of the standard page's list variants 1 to 3
// (empty for another variant), and of the single-monochromator page.
QVConfigEntries QVMonoTypeList(int32_t variant);
QVConfigEntries QVSlitTypeList(int32_t variant);
QVConfigEntries QVQuadrelMonoTypeList();
QVConfigEntries QVQuadrelSlitTypeList();
QVConfigEntries QVFilterWheelTypeList(bool quadrel);
// Drive and limit types; `current` adds the entries of the page that shows
// the stored values.
QVConfigEntries QVDriveTypeList(bool current);
QVConfigEntries QVLimitTypeList(bool current);
QVConfigEntries QVMotorTypeList();
QVConfigEntries QVBinaryDeviceTypeList();
QVConfigEntries QVChopperList();
QVConfigEntries QVPhosphorimeterList();
QVConfigEntries QVLifetimeList();
QVConfigEntries QVAcqModuleTypeList();
QVConfigEntries QVAcqMonoPortList();
QVConfigEntries QVAcqMonoModelList();
QVConfigEntries QVAcqAxisList();
QVConfigEntries QVAcqControllerList();
QVConfigEntries QVAcqSlotDeviceList();
QVConfigEntries QVAcqSlotIndexList();
