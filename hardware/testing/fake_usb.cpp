/*
 * Plays USB boards in memory behind the two routes of a UsbBackend: a library that lists devices,
 * and driver devices opened by name. Handles from either route keep no board data of their own but
 * share a FakeBoardState with the test, so a change made there shows at the next call, and what
 * the handles record can be read back. A transfer goes to the board's hook if one is set,
 * otherwise to its tables or byte queue. Boards must be added before backend() is called, because
 * it copies the lists.
 */
#include "hardware/testing/fake_usb.h"

#include <algorithm>
#include <cstring>

namespace kestrola::hw::testing {

std::vector<uint8_t> UsbStringDescriptor(std::u16string_view text) {
    // The length byte counts itself, the type byte and two bytes per UTF-16 unit: "AB" gives 6, 3,
    // 0x41, 0, 0x42, 0.
    std::vector<uint8_t> descriptor{uint8_t(2 + 2 * text.size()), 3};
    for (char16_t c : text) descriptor.insert(descriptor.end(), {uint8_t(c), uint8_t(c >> 8)});
    return descriptor;
}

namespace {

// Both routes describe a board through this one function. Multi-byte fields are low byte first, so
// product id 0x1234 becomes 0x34, 0x12 at offsets 10 and 11. Bytes not set here stay 0, and a
// board without a serial has string index 0 at offset 16, which in USB means there is no such
// string.
std::array<uint8_t, 18> descriptorOf(const FakeBoardState& b) {
    std::array<uint8_t, 18> d{18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0xB4, 0x04};
    d[10] = uint8_t(b.productId);
    d[11] = uint8_t(b.productId >> 8);
    d[15] = b.productIndex;
    d[16] = b.serial.empty() ? 0 : 3;
    d[17] = 1;
    return d;
}

class LibraryDevice final : public UsbLibraryDevice {
public:
    explicit LibraryDevice(std::shared_ptr<FakeBoardState> board) : b_(std::move(board)) {}
    ~LibraryDevice() override { close(); }
    // Each list entry is its own handle: closing one (a search passing the
    // board over) leaves the board open for another port holding it.
    bool open() override {
        // The refusal applies only when no handle holds the board. A repeated open on this handle
        // adds to `opens` but not to `openHandles`, so one close still balances it.
        if (!open_ && b_->refuseReopen && !b_->open) return false;
        if (!open_) ++b_->openHandles;
        open_ = true;
        b_->open = true;
        ++b_->opens;
        return true;
    }
    // Needs both flags: whoever shares the state can clear the board's `open`, and this handle
    // then reads as closed too.
    bool isOpen() const override { return open_ && b_->open; }
    void close() override {
        // Returning early lets the destructor follow an explicit close without lowering the handle
        // count twice.
        if (!open_) return;
        open_ = false;
        if (--b_->openHandles <= 0) b_->open = false;
    }
    uint16_t productId() const override { return b_->productId; }
    std::u16string serialNumber() const override { return b_->serial; }
    std::array<uint8_t, 18> deviceDescriptor() const override { return descriptorOf(*b_); }
    std::array<uint8_t, 9> configurationDescriptor() const override {
        // The total covers the configuration (9) and interface (9) descriptors plus 7 per
        // endpoint: two endpoints give 32.
        const uint16_t total = static_cast<uint16_t>(18 + 7 * b_->endpoints.size());
        return {9, 2, uint8_t(total), uint8_t(total >> 8), 1, 1, 0, 0x80, 50};
    }
    std::array<uint8_t, 9> interfaceDescriptor() const override {
        return {9, 4, 0, 0, uint8_t(b_->endpoints.size()), 0xFF, 0, 0, 0};
    }
    std::vector<UsbEndpointInfo> endpoints() const override { return b_->endpoints; }
    HRESULT bulkTransfer(uint8_t endpoint, uint8_t* data, uint32_t* length, uint32_t) override {
        if (b_->onBulk) return b_->onBulk(endpoint, data, length);
        // Without a hook, bytes leave the front of the queue and the rest waits: 10 queued bytes
        // read with room for 4 arrive as 4, 4 and 2. An empty queue answers S_OK with length 0.
        const uint32_t n = std::min<uint32_t>(*length, static_cast<uint32_t>(b_->bulkIn.size()));
        std::memcpy(data, b_->bulkIn.data(), n);
        b_->bulkIn.erase(b_->bulkIn.begin(), b_->bulkIn.begin() + n);
        *length = n;
        return S_OK;
    }
    HRESULT controlTransfer(const UsbControlSetup& setup, uint8_t* data, uint32_t* length,
                            uint32_t) override {
        {
            // Recorded before any answer is chosen, so failed requests are in the list too. The
            // lock ends with this block, so a hook may take it itself without deadlock.
            std::lock_guard hold(b_->lock);
            b_->transfers.push_back({setup, std::vector<uint8_t>(data, data + *length)});
        }
        if (b_->onControl) {
            const HRESULT hr = b_->onControl(setup, data, length);
            status_ = FAILED(hr) ? 0xC0000004u : 0;
            return hr;
        }
        // A failure entry wins over a reply stored for the same request code.
        if (auto f = b_->failures.find(setup.request); f != b_->failures.end()) {
            status_ = 0xC0000004u;
            *length = 0;
            return f->second;
        }
        status_ = 0;
        if (setup.direction == 1) {
            // A request code without a reply gets an empty entry here, and so succeeds with 0
            // bytes. A longer reply is cut to the caller's room. Transfers in the other direction
            // succeed with their length unchanged.
            const auto& reply = b_->inReplies[setup.request];
            const uint32_t n = std::min<uint32_t>(*length, static_cast<uint32_t>(reply.size()));
            if (n > 0) std::memcpy(data, reply.data(), n);  // an empty reply has no data to copy
            *length = n;
        }
        return S_OK;
    }
    // Reflects the last control transfer only; bulk transfers leave it alone.
    uint32_t usbStatus() const override { return status_; }

private:
    bool open_ = false;
    std::shared_ptr<FakeBoardState> b_;
    uint32_t status_ = 0;
};

class Library final : public UsbLibrary {
public:
    Library(std::vector<std::shared_ptr<FakeBoardState>> boards, std::shared_ptr<uint32_t> version)
        : boards_(std::move(boards)), version_(std::move(version)) {}
    std::vector<std::unique_ptr<UsbLibraryDevice>> devices() override {
        std::vector<std::unique_ptr<UsbLibraryDevice>> list;
        // Each listing makes new handles, closed at first, onto the same boards.
        for (auto& b : boards_) list.push_back(std::make_unique<LibraryDevice>(b));
        return list;
    }
    // Read through the shared pointer, so a version set after backend() was called still shows.
    uint32_t driverVersion() const override { return *version_; }

private:
    std::vector<std::shared_ptr<FakeBoardState>> boards_;
    std::shared_ptr<uint32_t> version_;
};

// The EZ-USB driver of a board opened by name: descriptors and the string
// descriptor holding the serial number.
class DriverHandle final : public UsbDriverHandle {
public:
    explicit DriverHandle(std::shared_ptr<FakeBoardState> board) : b_(std::move(board)) {
        b_->open = true;
        ++b_->opens;
    }
    ~DriverHandle() override { b_->open = false; }
    HRESULT ioControl(uint32_t code, uint8_t* request, uint32_t requestSize, uint8_t* data,
                      uint32_t dataSize, uint32_t* returned) override {
        // Codes are noted before they are looked at, so those answered with E_FAIL are listed as
        // well.
        b_->driverCodes.push_back(code);
        if (code == 0x222044 && request && requestSize >= 4)
            b_->stringRequests.push_back({request[0], request[1], request[2], request[3]});
        if (code == 0x222004) {
            const auto d = descriptorOf(*b_);
            std::memcpy(data, d.data(), std::min<size_t>(dataSize, d.size()));
            *returned = 18;
            return S_OK;
        }
        if (code == 0x222044 && request && request[0] == 3) {
            const std::vector<uint8_t> reply = UsbStringDescriptor(b_->serial);
            std::memcpy(data, reply.data(), std::min<size_t>(dataSize, reply.size()));
            *returned = static_cast<uint32_t>(reply.size());
            return S_OK;
        }
        return E_FAIL;
    }

private:
    std::shared_ptr<FakeBoardState> b_;
};

class DriverDevices final : public UsbDriverDevices {
public:
    DriverDevices(std::map<std::string, std::shared_ptr<FakeBoardState>> boards,
                  std::shared_ptr<std::vector<std::string>> names)
        : boards_(std::move(boards)), names_(std::move(names)) {}
    std::unique_ptr<UsbDriverHandle> open(const std::string& name) override {
        // The name is noted before the lookup, so a failed attempt also appears in openedNames().
        names_->push_back(name);
        auto it = boards_.find(name);
        if (it == boards_.end()) return nullptr;
        return std::make_unique<DriverHandle>(it->second);
    }

private:
    std::map<std::string, std::shared_ptr<FakeBoardState>> boards_;
    std::shared_ptr<std::vector<std::string>> names_;
};

}  // namespace

std::shared_ptr<FakeBoardState> FakeUsb::addLibraryBoard(uint16_t productId,
                                                         std::u16string serial) {
    auto b = std::make_shared<FakeBoardState>();
    b->productId = productId;
    b->serial = std::move(serial);
    libraryBoards_.push_back(b);
    return b;
}

std::shared_ptr<FakeBoardState> FakeUsb::addDriverBoard(const std::string& name, uint16_t productId,
                                                        std::u16string serial) {
    auto b = std::make_shared<FakeBoardState>();
    b->productId = productId;
    b->serial = std::move(serial);
    // Adding a second board under the same name replaces the first in the map.
    driverBoards_[name] = b;
    return b;
}

UsbBackend FakeUsb::backend() {
    // The board lists are copied while the version and the opened names are shared, so those two
    // stay in step with FakeUsb afterwards.
    return {std::make_shared<Library>(libraryBoards_, driverVersion_),
            std::make_shared<DriverDevices>(driverBoards_, names_)};
}

}  // namespace kestrola::hw::testing
