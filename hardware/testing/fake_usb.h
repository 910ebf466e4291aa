#pragma once
// Fake USB boards for the USB transport: boards in the class library's list
// and boards reached by driver device name, each with its product id, serial
// number, descriptors and endpoints. Control transfers are recorded and
// answered from a table (request code -> bytes for IN transfers, or a
// failure with its USB status); bulk IN endpoints deliver queued bytes.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/PortLink/usb_backend.h"

namespace kestrola::hw::testing {

// A USB string descriptor: its length, type 3, the text in UTF-16LE.
std::vector<uint8_t> UsbStringDescriptor(std::u16string_view text);

struct FakeTransfer {
    UsbControlSetup setup;
    std::vector<uint8_t> data;  // sent, or the room asked for
};

struct FakeBoardState {
    uint16_t productId = 0;
    std::u16string serial;
    uint8_t productIndex = 0;  // the device descriptor's product string index
    std::vector<UsbEndpointInfo> endpoints;
    std::map<uint8_t, std::vector<uint8_t>> inReplies;  // by request code
    std::map<uint8_t, HRESULT> failures;                // by request code
    std::vector<uint8_t> bulkIn;
    std::vector<FakeTransfer> transfers;  // under `lock`: boards serve two threads
    std::mutex lock;
    std::vector<uint32_t> driverCodes;  // requests sent to the driver unchanged
    std::vector<std::array<uint8_t, 4>> stringRequests;  // 0x222044 request blocks
    bool open = false;
    int opens = 0;
    int openHandles = 0;  // list entries holding it open
    // While set, a board that every handle has let go does not open again
    // (it is still there for a handle opened while another holds it).
    bool refuseReopen = false;
    // A stateful board answers here instead of from the tables above (a
    // persona's vendor-request dispatcher or frame source). Both see the
    // caller's buffer and length and set the length to what they answered.
    std::function<HRESULT(const UsbControlSetup&, uint8_t* data, uint32_t* length)> onControl;
    std::function<HRESULT(uint8_t endpoint, uint8_t* data, uint32_t* length)> onBulk;
};

// Owns the boards; the library and the driver devices it hands out refer to them.
class FakeUsb {
public:
    // A board in the class library's list.
    std::shared_ptr<FakeBoardState> addLibraryBoard(uint16_t productId, std::u16string serial);
    // A board behind the driver device name `name` ("\\.\qvezu-0").
    std::shared_ptr<FakeBoardState> addDriverBoard(const std::string& name, uint16_t productId,
                                                   std::u16string serial);
    // Names the transport tried to open, in order.
    const std::vector<std::string>& openedNames() const { return *names_; }
    // The driver version the library reports: major << 24 | minor << 16 | build.
    void setDriverVersion(uint32_t version) { *driverVersion_ = version; }
    UsbBackend backend();

private:
    std::vector<std::shared_ptr<FakeBoardState>> libraryBoards_;
    std::map<std::string, std::shared_ptr<FakeBoardState>> driverBoards_;
    std::shared_ptr<std::vector<std::string>> names_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<uint32_t> driverVersion_ = std::make_shared<uint32_t>(0x01020003);
};

}  // namespace kestrola::hw::testing
