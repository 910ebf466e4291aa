#pragma once
// The "Set Hardware Address" dialog's model: gives a CCD controller on the
// network a new IP address. Opening connects, asks whether the controller's
// address can change and shows the address its network name (the device
// name of the communication settings) has now; OK checks the new address
// (a dotted quad of decimal numbers from 0 to 255), sends it, stores it,
// and only then reboots the controller and re-initialises the device.
//
// The name's address is kept in the program's table of network names
// (hardware/support/network_names.h), which the TCP/IP transport reads
// before the system's resolver, so the controller is reached under its name
// at the new address; the system's hosts file is never touched.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "hardware/support/component_dialog.h"

class CQVCCDBase;

inline constexpr const char16_t* kQVCCDAddressDialog = u"QVCCD.SetHardwareAddress";

class CQVCCDAddressModel {
public:
    // The system's resolver by default: the first IPv4 address of a name.
    using Resolver = std::function<std::optional<std::string>(const std::string& name)>;

    explicit CQVCCDAddressModel(CQVCCDBase& engine, Resolver resolver = {});

    // What the fields show; an empty text when the hardware is not there or
    // its address cannot change (the reason is in `Problem`).
    struct Opened {
        std::u16string current, next;
        std::u16string problem;
    };
    Opened Open();
    // Empty when the address was sent, stored and the device rebooted; else
    // the text to show, and the dialog stays open.
    std::u16string Accept(const std::u16string& newAddress);

    QVComponentDialogRequest Request();

    // A dotted quad of four decimal numbers from 0 to 255, nothing more.
    static bool IsValidAddress(const std::string& address);
    static std::filesystem::path AddressFile();
    static std::optional<std::string> StoredAddress(const std::string& name);

private:
    CQVCCDBase& m_Engine;
    Resolver m_Resolve;
    std::string m_HostName;
};
