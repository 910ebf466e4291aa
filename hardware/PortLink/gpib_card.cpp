#include "hardware/PortLink/gpib_card.h"

#include <algorithm>
#include <cstring>

namespace kestrola::hw {

namespace {

constexpr int32_t kTimeout1s = 11;
constexpr int32_t kTimeout10ms = 7;
constexpr int32_t kEosReadEnd = 0x0400;

struct BitName {
    int32_t bit;
    const char* name;
};

constexpr BitName kBitNames[] = {
    {kGpibErr, "<ERR> "},   {kGpibTimo, "<TIMO> "}, {kGpibEnd, "<END> "},   {kGpibSrqi, "<SRQI> "},
    {kGpibRqs, "<RQS> "},   {kGpibCmpl, "<CMPL> "}, {kGpibLok, "<LOK> "},   {kGpibRem, "<REM> "},
    {kGpibCic, "<CIC> "},   {kGpibAtn, "<ATN> "},   {kGpibTacs, "<TACS> "}, {kGpibLacs, "<LACS> "},
    {kGpibDtas, "<DTAS> "}, {kGpibDcas, "<DCAS> "},
};

struct ErrorName {
    int32_t error;
    const char* name;
};

constexpr ErrorName kErrorNames[] = {
    {kGpibEdvr, "EDVR <DOS Error> "},
    {kGpibEcic, "ECIC <Not Controller-In-Charge> "},
    {kGpibEnol, "ENOL <No Listener> "},
    {kGpibEadr, "EADR <Address error> "},
    {kGpibEarg, "EARG <Invalid argument> "},
    {kGpibEsac, "ESAC <Not System Controller> "},
    {kGpibEabo, "EABO <Operation aborted> "},
    {kGpibEneb, "ENEB <No GPIB board> "},
    {kGpibEoip, "EOIP <Async I/O in progress> "},
    {kGpibEcap, "ECAP <No capability> "},
    {kGpibEfso, "EFSO <File system error> "},
    {kGpibEbus, "EBUS <Command error> "},
    {kGpibEstb, "ESTB <Status byte lost> "},
    {kGpibEsrq, "ESRQ <SRQ stuck on> "},
    {kGpibEtab, "ETAB <Table Overflow> "},
};

// Upper limits (ms) of the codes 5 to 16; above the last, code 17.
constexpr uint32_t kTimeoutLimits[] = {1,    3,    10,    30,    100,    300,
                                       1000, 3000, 10000, 30000, 100000, 300000};

// The driver's byte count of a transfer of `asked` bytes, kept within 0 ..
// asked: a garbled count never sends a caller past its buffer.
uint32_t transferred(int64_t ibcnt, uint32_t asked) {
    return static_cast<uint32_t>(std::clamp<int64_t>(ibcnt, 0, asked));
}

}  // namespace

int32_t gpibTimeoutCode(uint32_t ms) {
    if (ms == 0) return 0;
    int32_t code = 5;
    for (uint32_t limit : kTimeoutLimits) {
        if (ms <= limit) return code;
        ++code;
    }
    return 17;
}

std::string gpibConditionText(const GpibStatus& status) {
    std::string text = "GPIB condition";
    for (const BitName& b : kBitNames)
        if (status.ibsta & b.bit) text += b.name;
    for (const ErrorName& e : kErrorNames)
        if (e.error == status.iberr) text += e.name;
    return text;
}

CGPIBCard::CGPIBCard(int32_t primaryAddress, std::shared_ptr<GpibDriver> driver)
    : address_(primaryAddress), driver_(std::move(driver)) {}

CGPIBCard::~CGPIBCard() {
    if (IsOpen()) driver_->ibonl(descriptor_, 0);
}

bool CGPIBCard::failed() const {
    return (driver_->status().ibsta & kGpibErr) != 0;
}

void CGPIBCard::SetError() {
    const GpibStatus status = driver_->status();
    error_.set(gpibConditionText(status), static_cast<HRESULT>(0x80040300u + status.iberr));
}

void CGPIBCard::fail() {
    SetError();
    throw error_;
}

HRESULT CGPIBCard::Open() {
    if (IsOpen()) return S_OK;
    descriptor_ = driver_->ibdev(board_, address_, 0, kTimeout1s, 1, 0);
    if (descriptor_ < 0) fail();
    driver_->ibdma(board_, 1);
    SetOpen();
    timeoutCode_ = kTimeout1s;
    return S_OK;
}

HRESULT CGPIBCard::Close() {
    if (!IsOpen()) return S_OK;
    driver_->ibonl(descriptor_, 0);
    if (failed()) fail();
    SetClosed();
    return S_OK;
}

HRESULT CGPIBCard::Flush() {
    const int32_t saved = timeoutCode_;
    driver_->ibtmo(descriptor_, kTimeout10ms);
    // Bounded so an instrument that talks without pause cannot hold us here.
    uint8_t scratch[32];
    for (int i = 0; i < 100000; ++i) {
        driver_->ibrd(descriptor_, scratch, sizeof scratch);
        if (failed()) break;
    }
    driver_->ibtmo(descriptor_, saved);
    return S_OK;
}

HRESULT CGPIBCard::SetTimeout(uint32_t ms) {
    const int32_t code = gpibTimeoutCode(ms);
    driver_->ibtmo(descriptor_, code);
    if (failed()) fail();
    timeoutCode_ = code;
    return S_OK;
}

HRESULT CGPIBCard::ReadLine(std::string& out) {
    char buffer[100] = {};
    driver_->ibeos(descriptor_, kEosReadEnd | 13);
    if (failed()) fail();
    driver_->ibrd(descriptor_, buffer, 99);
    if (failed()) fail();
    const int64_t count = driver_->status().ibcnt;
    driver_->ibeos(descriptor_, 0);
    if (failed()) fail();
    const size_t n = count < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(count, 99));
    out.assign(buffer, strnlen(buffer, n));
    return S_OK;
}

HRESULT CGPIBCard::Read(uint8_t* buffer, uint32_t count, uint32_t* received) {
    if (!buffer || !received) return E_FAIL;
    driver_->ibrd(descriptor_, buffer, count);
    if (failed()) fail();
    const GpibStatus status = driver_->status();
    *received = transferred(status.ibcnt, count);
    if (status.ibcnt != count) fail();
    return S_OK;
}

HRESULT CGPIBCard::ReadChar(std::string& out) {
    uint8_t byte = 0;
    uint32_t received = 0;
    Read(&byte, 1, &received);
    out.assign(1, static_cast<char>(byte));
    return S_OK;
}

HRESULT CGPIBCard::WriteChar(uint8_t c, uint32_t* written) {
    if (!written) return E_FAIL;
    driver_->ibwrt(descriptor_, &c, 1);
    if (failed()) fail();
    *written = 1;
    return S_OK;
}

HRESULT CGPIBCard::WriteString(const char* text, uint32_t* written) {
    if (!text) return E_FAIL;
    return WriteBytes(reinterpret_cast<const uint8_t*>(text),
                      static_cast<uint32_t>(std::strlen(text)), written);
}

HRESULT CGPIBCard::WriteBytes(const uint8_t* buffer, uint32_t count, uint32_t* written) {
    if (!buffer || !written) return E_FAIL;
    driver_->ibwrt(descriptor_, buffer, count);
    *written = transferred(driver_->status().ibcnt, count);
    if (failed()) fail();
    return S_OK;
}

HRESULT CGPIBCard::WriteStringNul(const char* text, uint32_t* written) {
    if (!text || !written) return E_FAIL;
    const size_t length = std::strlen(text) + 1;
    *written = static_cast<uint32_t>(length);
    driver_->ibwrt(descriptor_, text, static_cast<int64_t>(length));
    if (failed()) fail();
    return S_OK;
}

HRESULT CGPIBCard::GetStatus(VARIANT* out) {
    if (!out) return E_POINTER;
    char status = 0;
    driver_->ibrsp(descriptor_, &status);
    com::VariantClear(out);
    out->vt = VT_I4;
    out->lVal = static_cast<int8_t>(status);
    return S_OK;
}

}  // namespace kestrola::hw
