#include "hardware/QVCCD/ccd_address_dialog.h"

#include "hardware/QVCCD/ccd_engine.h"
#include "hardware/support/network_names.h"
#include "platform/com/bstr.h"
#include "platform/os/tcp_socket.h"
#include "platform/os/text.h"

using namespace QVSYSTEMLIBLib;
using kestrola::com::Variant;

namespace os = kestrola::os;

namespace {

std::optional<std::string> systemResolve(const std::string& name) {
    std::string dotted;
    if (os::resolveIPv4(name, &dotted) != 0) return std::nullopt;
    return dotted;
}

// A name the address file can hold on one line.
bool isStorableName(const std::string& name) {
    return !name.empty() && name.find_first_of("\r\n") == std::string::npos &&
           name.find_first_not_of(" \t") != std::string::npos;
}

}  // namespace

CQVCCDAddressModel::CQVCCDAddressModel(CQVCCDBase& engine, Resolver resolver)
    : m_Engine(engine), m_Resolve(resolver ? std::move(resolver) : Resolver(systemResolve)) {}

std::filesystem::path CQVCCDAddressModel::AddressFile() {
    return QVNetworkNamesFile();
}

std::optional<std::string> CQVCCDAddressModel::StoredAddress(const std::string& name) {
    return QVStoredNetworkAddress(name);
}

bool CQVCCDAddressModel::IsValidAddress(const std::string& address) {
    return os::isDottedIPv4(address);
}

CQVCCDAddressModel::Opened CQVCCDAddressModel::Open() {
    Opened opened;
    m_HostName.clear();
    try {
        // The engine connects as the component's: its COM object is the
        // owner the controller is given (a counted reference the engine
        // keeps until its communications close).
        if (kestrola::com::IUnknown* object = m_Engine.GetComObject())
            m_Engine.SetComponentInterface(object);
        if (FAILED(m_Engine.OpenCommunications()) || !m_Engine.HasController()) {
            opened.problem = u"Hardware not found \nfunction unavaliable";
            return opened;
        }
        // The controller learns its firmware version from this read, and
        // answers whether its address can change only for a version that has it.
        BSTR version = nullptr;
        m_Engine.GetFirmwareVersion(&version);
        kestrola::com::SysFreeString(version);
        VARIANT_BOOL canChange = VARIANT_FALSE;
        m_Engine.CanDeviceChangeAddress(&canChange);
        if (!canChange) {
            opened.problem = u"The controller's address cannot be changed";
            return opened;
        }
    } catch (const _com_error&) {
        opened.problem = u"Hardware not found \nfunction unavaliable";
        return opened;
    }
    Variant deviceName;
    m_Engine.GetCommParams(nullptr, nullptr, deviceName.put(), nullptr, nullptr, nullptr, nullptr);
    std::u16string name;
    deviceName.toText(&name);
    m_HostName = os::utf16ToUtf8(name);
    std::optional<std::string> current = StoredAddress(m_HostName);
    if (!current) current = m_Resolve(m_HostName);
    opened.current = current ? os::utf8ToUtf16(*current) : u"No Entry Found";
    opened.next = opened.current;
    return opened;
}

std::u16string CQVCCDAddressModel::Accept(const std::u16string& newAddress) {
    const std::string address = os::utf16ToUtf8(newAddress);
    if (!IsValidAddress(address)) return u"INVALID IP ADDRESS";
    // Without the controller's name (no hardware, or an address that cannot
    // change) there is nothing to send the address to or store it under.
    if (!isStorableName(m_HostName))
        return u"Hardware not found \nfunction unavaliable";
    try {
        m_Engine.SetDeviceAddress(Variant(newAddress));
    } catch (const _com_error&) {
        return u"The controller did not take the new address";
    }
    if (!QVStoreNetworkAddress(m_HostName, address))
        return u"The new address could not be stored; the controller is not rebooted";
    // The address is with the controller and stored: reboot and start again.
    try {
        std::u16string id;
        m_Engine.GetUniqueId(&id);
        m_Engine.RebootDevice();
        m_Engine.CloseCommunications();
        m_Engine.Uninitialize();
        m_Engine.SetUniqueId(id);
        m_Engine.Load();
    } catch (const _com_error&) {
    }
    return {};
}

QVComponentDialogRequest CQVCCDAddressModel::Request() {
    const Opened opened = Open();
    QVComponentDialogRequest request;
    request.name = kQVCCDAddressDialog;
    request.texts = {{u"current", opened.current}, {u"new", opened.next}, {u"problem", opened.problem}};
    request.act = [this](const std::u16string& action, const std::u16string& argument) {
        return action == u"OK" ? Accept(argument) : std::u16string();
    };
    return request;
}
