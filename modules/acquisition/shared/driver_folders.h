#pragma once
// Where the outside libraries of the acquisition modules ("GPIB-32",
// "KESCPI_32", "nicaiu") are looked up: the driver folder of the settings
// (HKEY_LOCAL_MACHINE\SOFTWARE\Kestrola\PortLink\DriverFolder), then the
// install tree; the loader's own search comes last.

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/dynamic_library.h"

std::vector<std::string> AcquisitionDriverFolders();
// Opens the library by its Windows-form name from those folders.
bool OpenDriverLibrary(kestrola::os::DynamicLibrary& library, std::string_view name);
