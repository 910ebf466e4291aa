#pragma once
// Access to Newport instruments on USB through the maker's library
// "M530DLL" (loaded as M530DLL.so or libM530DLL.so from the driver folder
// of the communications settings, else by the loader's search), whose five
// calls are bound by name: open the instrument system, report the
// instruments ("1,A;2,B;"), send and read ASCII lines per device number,
// close. Without the library Open answers false. Every call is guarded:
// a fault inside the library becomes a failure value.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct NewportUSBDevice {
    int32_t number = 0;
    std::string description;
};

// The library's calls as the class uses them.
struct INewportUSBLibrary {
    virtual ~INewportUSBLibrary() = default;
    virtual int32_t InitSystem() = 0;
    virtual int32_t GetDeviceInfo(char* buffer) = 0;  // 1024 bytes
    virtual int32_t SendAscii(int32_t device, const char* text, uint32_t length) = 0;
    virtual int32_t GetAscii(int32_t device, char* buffer, uint32_t length, uint32_t* count) = 0;
    virtual void UninitSystem() = 0;
};

// The library by dlopen; null when it (or one of its calls) is missing.
std::unique_ptr<INewportUSBLibrary> LoadNewportUSBLibrary();

class CNewportUSB {
public:
    static constexpr size_t kDeviceInfoSize = 1024;

    // Null: the library is looked up at the first Open.
    explicit CNewportUSB(std::unique_ptr<INewportUSBLibrary> library = nullptr);
    ~CNewportUSB();

    bool Open();
    void Close();
    bool IsOpen() const { return m_bOpen; }
    std::vector<NewportUSBDevice> GetDevices();
    int32_t Write(int32_t device, const std::string& text);
    // The answer ends at its last CR LF (the count set to the CR's place).
    int32_t ReadLine(int32_t device, char* buffer, uint32_t length, uint32_t* count);

    static std::vector<NewportUSBDevice> ParseDeviceList(const std::string& text);

private:
    std::unique_ptr<INewportUSBLibrary> m_pLibrary;
    std::vector<NewportUSBDevice> m_Devices, m_Scratch;
    bool m_bOpen = false;
};
