#pragma once
// The program's own table of network names: the address a controller's
// network name was given by the "Set Hardware Address" dialog, kept in the
// file "ccd_addresses" of the user's data folder as "<address>  <name>" lines
// (the name runs to the end of its line and may hold blanks), written whole
// and atomically. The TCP/IP transport of the hardware layer looks a host
// name up here before it asks the system's resolver, so a controller whose
// address was changed is reached at its new address under its old name.

#include <filesystem>
#include <optional>
#include <string>

std::filesystem::path QVNetworkNamesFile();
// The address stored for name, if any.
std::optional<std::string> QVStoredNetworkAddress(const std::string& name);
// Stores address for name, keeping every other entry; false when the name
// cannot stand on one line or the file could not be written (the old file
// then stays as it was).
bool QVStoreNetworkAddress(const std::string& name, const std::string& address);
