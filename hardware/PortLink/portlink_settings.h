#pragma once
// Machine settings of the communications component, in the registry store
// under HKEY_LOCAL_MACHINE\SOFTWARE\Kestrola\PortLink:
//   SerialPorts\COM<n>  device file of serial port n   (default /dev/ttyS<n-1>),
//                       read by os::serialDeviceForPort for every serial user
//   DefaultHost         host of an "I" device string that names none ("localhost")
//   DriverFolder        folder searched first for driver libraries (GPIB-32.DLL)
//   UsbVendorIds        vendor ids (hex, comma-separated) whose USB devices
//                       make up the board list ("04B4", the EZ-USB chip's own)

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrola::hw {

inline constexpr char16_t kPortLinkSettingsKey[] = u"SOFTWARE\\Kestrola\\PortLink";

std::string defaultNetworkHost();
std::vector<std::filesystem::path> driverFolders();
std::vector<uint16_t> usbVendorIds();

}  // namespace kestrola::hw
