#pragma once
// The configuration component of the Ordavex acquisition controller: its
// HARDWARE.INI is fetched from the controller's file store with the chunked,
// CRC-checked transfer ("up"), parsed into the model of hardware_ini.h,
// answered and changed item by item, written back as text (a local copy in
// the user's data folder) and sent down ("down") in chunks of 1024 bytes.
//
// A transfer is refused as a whole: a remote size above kMaxFileSize, a
// chunk length below 3 or beyond the announced size, or a chunk with a bad
// CRC fails the receive with nothing parsed and no large allocation; a
// received file that stops before its grating densities and input modules
// fails the read with the model kept; a
// local copy that cannot be written answers an error instead of ending the
// process. The dialog and the local copy tell the user of their failures.

#include <filesystem>
#include <string>
#include <vector>

#include "hardware/QVHardware/boards/hardware_ini.h"
#include "hardware/QVHardware/mono/ashfrond_config.h"

class CQVOrdavexConfig : public CQVAshfrondConfig {
public:
    static constexpr int32_t kMaxFileSize = 1 << 20;
    static constexpr int32_t kChunk = 1024;
    static constexpr int32_t kReceiveTimeoutMs = 4000;
    static constexpr int32_t kSendTimeoutMs = 10000;
    static constexpr HRESULT kTransferFailed = static_cast<HRESULT>(0x80004005);

    CQVOrdavexConfig(const qvstream& stream, CQVControllerBase* controller);
    ~CQVOrdavexConfig() override;

    HRESULT ReadFromController() override;
    HRESULT WriteToController() override;
    HRESULT ShowConfigurationDialog() override;
    HRESULT GetItem(int32_t item, int32_t position, int32_t index,
                    kestrola::com::VARIANT* value) override;
    HRESULT SetItem(int32_t item, int32_t position, int32_t index,
                    kestrola::com::VARIANT value) override;

    // The transfers; `local` empty: no local file.
    HRESULT ReceiveFile(const std::filesystem::path& local, const std::string& remote);
    HRESULT SendFile(const std::string& remote, const std::filesystem::path& local,
                     const std::string& content = {});
    void WaitForMainProgram();
    // The ten-page sheet ("General", "Mono 1" to "Mono 8", "Acq Module")
    // run modally through the hardware prompt: IDOK or IDCANCEL. Only OK and
    // Apply write the configuration.
    int32_t RunConfigurationSheet();

    // The text of the last successful receive.
    const std::string& Received() const { return m_strReceived; }
    const QVHardwareIniModel& Model() const { return m_Model; }
    QVHardwareIniModel& Model() { return m_Model; }
    // Where the local copies live (the user's data folder).
    static std::filesystem::path LocalCopy(const std::string& name);
    const std::string& LastTransferError() const { return m_strTransferError; }

private:
    HRESULT fail(const std::string& why);
    // A failure said to the user (a message box).
    static void tellUser(const std::string& what);
    std::string readToken(char end, size_t limit);

    QVHardwareIniModel m_Model;
    QVHardwareIniModel m_Original;
    std::string m_strReceived;
    std::string m_strTransferError;
};
