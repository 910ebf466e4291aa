// The start-up check of the networked CCD detectors: marker files on the
// detector's FTP server tell whether its software runs; when it does not,
// the configuration file and the firmware image are uploaded, each on a
// transfer thread with a time-out.
//
// The FTP log-on comes from the settings (HKLM\Software\Tarvek Ulmen\Carillo:
// "FtpUser", "FtpPassword", and "FtpPort", 21 by default), never from the
// code. A transfer that overruns is ended by closing its sockets and its
// thread is joined; after an overrun configuration upload the firmware goes
// over a new connection. A firmware image copied into the support folder is
// checked (size and CRC) before it is used.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hardware/QVHardware/checked_copy.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/qvdftp.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/outside_name.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;

namespace {

const char* const kCheck = "CQVControllerInterface::CarilloPreFlightCheck";
const char16_t* const kSettingsKey = u"Software\\Tarvek Ulmen\\Carillo";
constexpr int32_t kConfigLimitMs = 3000;
constexpr int32_t kFirmwareLimitMs = 12000;

namespace fs = std::filesystem;

std::string setting(const char16_t* name) {
    const auto value = kestrola::os::regGetString(HKEY_LOCAL_MACHINE, kSettingsKey, name);
    return value ? kestrola::os::utf16ToCp1252(*value) : std::string();
}

bool readable(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return static_cast<bool>(file);
}

// Runs one upload on its own thread and waits at most `limitMs` on the
// clock. An overrun ends the transfer through its sockets; the
// thread is always joined.
bool transfer(QVdftp& ftp, const std::string& local, const std::string& remote, int32_t limitMs,
              CQVLogger& logger) {
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread worker([&] {
        sent = ftp.PutFile(local, remote);
        if (!sent) logger.Log(1, "[%s]Error on m_myFTP->PutFile", "TryFTPFunction");
        done.store(true);
        kestrola::os::currentClock().interrupt();
    });
    int32_t waited = 0;
    constexpr int32_t kStep = 50;
    while (!done.load() && waited < limitMs) {
        kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(kStep), &done);
        waited += kStep;
    }
    const bool inTime = done.load();
    if (!inTime) ftp.Abort();
    worker.join();
    return inTime;
}

}  // namespace

int32_t CQVControllerInterface::CarilloPreFlightCheck(IQVParameterList* in) {
    Variant type;
    if (in) in->GetParameterById(qv_pid_comm_type, type.put());
    if (type.vt == VT_EMPTY || FAILED(type.changeType(VT_I4)) || type.lVal != 3) {
        m_Logger.Log(1, "%s: Carillo Preflight Attempted on Non-IP device.\n", kCheck);
        return 2;
    }
    const std::string host = CQVControllerBase::GetParameterAsString(in, qv_pid_comm_device_name);
    QVdftp ftp;
    // A cancelled connection ends the check's network waits too.
    struct Active {
        CQVControllerInterface& owner;
        Active(CQVControllerInterface& o, QVdftp* ftp) : owner(o) { owner.setActiveFtp(ftp); }
        ~Active() { owner.setActiveFtp(nullptr); }
    } active(*this, &ftp);
    if (m_bCancel.load()) ftp.Abort();
    if (!ftp.InitWinsock()) {
        m_Logger.Log(1, "Preflight: Can't InitWinsock. \n");
        return 3;
    }
    // The port setting: 21 when absent; a text that is no port from 1 to
    // 65535 connects nowhere.
    const std::string portText = setting(u"FtpPort");
    long port = 21;
    if (!portText.empty()) {
        char* end = nullptr;
        port = std::strtol(portText.c_str(), &end, 10);
        if (end == portText.c_str() || *end != '\0' || port < 1 || port > 65535) port = 0;
    }
    if (port == 0 || !ftp.Connect(host, static_cast<uint16_t>(port))) {
        m_Logger.Log(1, "Carillo Preflight: Can't connect ftp InitWinsock.[%s] \n", host.c_str());
        return 1;
    }
    ftp.Login(setting(u"FtpUser"), setting(u"FtpPassword"));
    ftp.SetBinary();

    const bool running = ftp.FileExists("Running");
    if (running)
        m_Logger.Log(2200, "Carillo Preflight: Found File Indicating RUNNING [%s]\n", host.c_str());
    if (ftp.FileExists("Connected"))
        m_Logger.Log(2200, "Carillo Preflight: Found File Indicating CONNECTED [%s]\n",
                     host.c_str());
    if (ftp.FileExists("TablesLoaded"))
        m_Logger.Log(2200, "Carillo Preflight: Found File Indicating TABLE FILES LOADED [%s]\n",
                     host.c_str());

    if (!running) {
        Variant value;
        if (in) in->GetParameterById(qv_pid_component_interface_ptr, value.put());
        ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> component;
        if (value.vt != VT_EMPTY && SUCCEEDED(value.changeType(VT_UNKNOWN)) && value.punkVal)
            kestrola::com::queryInterface(value.punkVal, component.put());
        // The device name names the firmware file: a name, never a path.
        if (component && !kestrola::os::isPlainName(host)) {
            m_Logger.Log(1, "[%s] Device name [%s] is no plain file name: nothing is uploaded\n",
                         kCheck, host.c_str());
            component.reset();
        }
        if (component) {
            kestrola::com::BSTR folderText = nullptr;
            component->get_SupportFilesPath(&folderText);
            std::string folder = kestrola::os::utf16ToCp1252(kestrola::com::bstrView(folderText));
            kestrola::com::SysFreeString(folderText);
            component.reset();
            if (folder.empty() || folder.back() != '\\') folder += '\\';
            const fs::path configPath = kestrola::os::mapPath(folder + "Carillo.cfg");
            const fs::path firmwarePath =
                kestrola::os::mapPath(folder + host, kestrola::os::PathAccess::write);
            m_Logger.Log(2200, "Attempting to Load File [%s]\n", firmwarePath.string().c_str());

            if (!readable(firmwarePath)) {
                const auto root = kestrola::os::regGetString(
                    HKEY_LOCAL_MACHINE, u"Software\\Tarvek Ulmen", u"szPellwinRootDir");
                fs::path found;
                if (root) {
                    const fs::path candidate = kestrola::os::mapPath(
                        kestrola::os::utf16ToCp1252(*root) + "\\Tarvek Ulmen\\Carillo\\" + host);
                    if (readable(candidate)) found = candidate;
                }
                if (found.empty()) {
                    std::u16string chosen;
                    const QVRequiredFileRequest request{kestrola::os::cp1252ToUtf16(host),
                                                        kestrola::os::cp1252ToUtf16(folder)};
                    if (!QVErrorPrompt().AskRequiredFile(request, &chosen)) {
                        QVErrorPrompt().Ask(
                            {u"Unable to Find Required Firmware File\nCarillo may "
                             u"not be functional",
                             u"Required File Not Found", MB_OK | MB_ICONINFORMATION});
                        ftp.Close();
                        return 0;
                    }
                    found = kestrola::os::mapPath(chosen);
                }
                // A copy that cannot be made is only traced: the configuration
                // still goes to the detector, and the firmware upload then
                // finds no file to send.
                if (!QVCopyFileChecked(found, firmwarePath, false))
                    m_Logger.Log(1, "[%s] Can not copy [%s] to [%s]\n", kCheck,
                                 found.string().c_str(), firmwarePath.string().c_str());
            }

            if (readable(configPath)) {
                if (!transfer(ftp, configPath.string(), "Carillo.cfg", kConfigLimitMs, m_Logger)) {
                    m_Logger.Log(1, "[%s] Can not ftp config file to server in [%ld]  milliseconds",
                                 kCheck, static_cast<long>(kConfigLimitMs));
                    m_Logger.Log(1, "[%s]Thread needed to be terminated\n", kCheck);
                    // Ending the transfer ended its connection: the firmware
                    // goes over a new one, logged on afresh.
                    setActiveFtp(nullptr);
                    ftp.Reset();
                    setActiveFtp(&ftp);
                    if (m_bCancel.load()) ftp.Abort();
                    if (!ftp.Connect(host, static_cast<uint16_t>(port))) {
                        m_Logger.Log(1, "Carillo Preflight: Can't connect ftp InitWinsock.[%s] \n",
                                     host.c_str());
                        return 0;
                    }
                    ftp.Login(setting(u"FtpUser"), setting(u"FtpPassword"));
                    ftp.SetBinary();
                }
            } else {
                m_Logger.Log(1, "[%s] File Not found [%s]", kCheck, configPath.string().c_str());
            }
            if (!transfer(ftp, firmwarePath.string(), "/pipe/qvpipe", kFirmwareLimitMs, m_Logger)) {
                m_Logger.Log(1, "[%s] Can not ftp file to server in [%ld]  milliseconds", kCheck,
                             static_cast<long>(kFirmwareLimitMs));
                m_Logger.Log(1, "[%s]Thread needed to be terminated\n", kCheck);
                return 0;
            }
            // The detector starts the image it received.
            kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(kFirmwareLimitMs),
                                                  &m_bCancel);
        }
    }
    ftp.Close();
    return 0;
}
