#include "hardware/PortLink/gpib_driver.h"

#include <cerrno>
#include <mutex>

#include "hardware/PortLink/portlink_settings.h"
#include "hardware/PortLink/system_error.h"
#include "platform/os/dynamic_library.h"

namespace kestrola::hw {

namespace {

// The vendor's C interface as the library exports it.
using IbDev = int (*)(int, int, int, int, int, int);
using IbTwoInts = int (*)(int, int);
using IbRd = int (*)(int, void*, long);
using IbWrt = int (*)(int, const void*, long);
using IbRsp = int (*)(int, char*);
using IbFind = int (*)(const char*);

class LibraryDriver final : public GpibDriver {
public:
    LibraryDriver() {
        if (!library_.openByName("GPIB-32.DLL", driverFolders())) {
            missing_ = ENOENT;
            return;
        }
        dev_ = library_.function<IbDev>("ibdev");
        dma_ = library_.function<IbTwoInts>("ibdma");
        onl_ = library_.function<IbTwoInts>("ibonl");
        tmo_ = library_.function<IbTwoInts>("ibtmo");
        eos_ = library_.function<IbTwoInts>("ibeos");
        rd_ = library_.function<IbRd>("ibrd");
        wrt_ = library_.function<IbWrt>("ibwrt");
        rsp_ = library_.function<IbRsp>("ibrsp");
        find_ = library_.function<IbFind>("ibfind");  // optional: only look-ups need it
        sta_ = static_cast<int*>(library_.symbol("user_ibsta"));
        err_ = static_cast<int*>(library_.symbol("user_iberr"));
        cnt_ = static_cast<long*>(library_.symbol("user_ibcntl"));
        if (!dev_ || !dma_ || !onl_ || !tmo_ || !eos_ || !rd_ || !wrt_ || !rsp_ || !sta_ || !err_ ||
            !cnt_)
            missing_ = ENOSYS;
    }

    int32_t ibdev(int32_t board, int32_t pad, int32_t sad, int32_t tmo, int32_t eot,
                  int32_t eos) override {
        if (missing_) return -1;
        return dev_(board, pad, sad, tmo, eot, eos);
    }
    int32_t ibdma(int32_t ud, int32_t v) override { return missing_ ? failMissing() : dma_(ud, v); }
    int32_t ibonl(int32_t ud, int32_t v) override { return missing_ ? failMissing() : onl_(ud, v); }
    int32_t ibtmo(int32_t ud, int32_t v) override { return missing_ ? failMissing() : tmo_(ud, v); }
    int32_t ibeos(int32_t ud, int32_t v) override { return missing_ ? failMissing() : eos_(ud, v); }
    int32_t ibrd(int32_t ud, void* buffer, int64_t count) override {
        return missing_ ? failMissing() : rd_(ud, buffer, static_cast<long>(count));
    }
    int32_t ibwrt(int32_t ud, const void* buffer, int64_t count) override {
        return missing_ ? failMissing() : wrt_(ud, buffer, static_cast<long>(count));
    }
    int32_t ibrsp(int32_t ud, char* status) override {
        return missing_ ? failMissing() : rsp_(ud, status);
    }
    int32_t ibfind(const char* name) override {
        if (missing_ || !find_) return -1;
        return find_(name);
    }
    GpibStatus status() const override {
        if (missing_) return {kGpibErr, kGpibEdvr, missing_};
        return {*sta_, *err_, *cnt_};
    }

private:
    int32_t failMissing() const { return kGpibErr; }

    os::DynamicLibrary library_;
    uint32_t missing_ = 0;
    IbDev dev_ = nullptr;
    IbTwoInts dma_ = nullptr, onl_ = nullptr, tmo_ = nullptr, eos_ = nullptr;
    IbRd rd_ = nullptr;
    IbWrt wrt_ = nullptr;
    IbRsp rsp_ = nullptr;
    IbFind find_ = nullptr;
    int* sta_ = nullptr;
    int* err_ = nullptr;
    long* cnt_ = nullptr;
};

std::mutex& driverMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<GpibDriver>& installed() {
    static std::shared_ptr<GpibDriver> driver;
    return driver;
}

}  // namespace

std::shared_ptr<GpibDriver> gpibDriver() {
    std::lock_guard lock(driverMutex());
    if (!installed()) installed() = std::make_shared<LibraryDriver>();
    return installed();
}

void installGpibDriver(std::shared_ptr<GpibDriver> driver) {
    std::lock_guard lock(driverMutex());
    installed() = std::move(driver);
}

}  // namespace kestrola::hw
