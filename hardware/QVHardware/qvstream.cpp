/*
 * Builds text commands for an instrument, sends them through a port object and turns the replies
 * into numbers. The << operators collect arguments in m_strPending until a send mode is streamed
 * in, which empties it and passes the text to the port. Read() then fills m_strReply and splits it
 * into m_Values for GetValue(), while Confirm() judges the first character of an acknowledgement.
 * SetCommInterface() has to attach a port first: without one, some methods throw _com_error and
 * others return E_POINTER. Port calls run under a lock shared by the streams on that port.
 */
#include "hardware/QVHardware/qvstream.h"

#include <charconv>
#include <cstring>
#include <map>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/firmware_errors.h"
#include "hardware/support/com_error.h"
#include "hardware/support/qv_status.h"
#include "platform/com/error_info.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::IUnknown;
using kestrola::com::SAFEARRAY;
using kestrola::com::Variant;
using kestrola::com::VARIANT;

// The numbers are what operator<< switches on: 0 and 1 select their own port methods, 3 adds the
// line ending in the stream, and 2 falls through to the plain send.
const qvsendmode qvsendCR(0);
const qvsendmode qvsendNullTerm(1);
const qvsendmode qvsendRaw(2);
const qvsendmode qvsendCRLF(3);

namespace {

// One command lock per port object, found by the port's identity, so that
// streams attached separately to one port still share it.
std::shared_ptr<std::recursive_mutex> commandLockFor(IUnknown* identity) {
    // The map holds weak references, so a lock lives only as long as some stream uses it. Expired
    // entries are swept on each call, which keeps the map from growing with ports long gone.
    static std::mutex mutex;
    static std::map<IUnknown*, std::weak_ptr<std::recursive_mutex>> locks;
    std::lock_guard guard(mutex);
    for (auto it = locks.begin(); it != locks.end();)
        it = it->second.expired() ? locks.erase(it) : std::next(it);
    auto& slot = locks[identity];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::recursive_mutex>();
        slot = lock;
    }
    return lock;
}

// The port's failure as the exception the stream's callers catch.
[[noreturn]] void throwComError(HRESULT hr) {
    // GetErrorInfo takes the calling thread's current error object, so it has to run before
    // another COM call can replace it. Without such an object, info stays null and the exception
    // carries the code alone.
    kestrola::com::IErrorInfo* info = nullptr;
    kestrola::com::GetErrorInfo(0, &info);
    throw _com_error(hr, info);
}

void check(HRESULT hr) {
    if (FAILED(hr)) throwComError(hr);
}

std::string narrow(std::u16string_view text) {
    return kestrola::os::utf16ToCp1252(text);
}

}  // namespace

qvstream::qvstream(const qvstream& other) {
    *this = other;
}

// A copy takes over the unsent command and the last reply as well as the port, and it shares the
// command lock instead of getting one of its own, so original and copy still exclude each other on
// the port.
qvstream& qvstream::operator=(const qvstream& other) {
    if (this == &other) return *this;
    m_pLastArray = other.m_pLastArray;
    m_nStatus = other.m_nStatus;
    m_strSeparator = other.m_strSeparator;
    m_cTerminator = other.m_cTerminator;
    m_strReply = other.m_strReply;
    m_strPending = other.m_strPending;
    m_Values = other.m_Values;
    m_pComm = other.m_pComm;
    m_pLog = other.m_pLog;
    m_pCommandLock = other.m_pCommandLock;
    return *this;
}

qvstream::~qvstream() = default;

// Without a port the returned lock is empty and holds nothing. Otherwise it refers to the mutex
// without owning it, so some stream must stay attached to the port while the lock is held. The
// mutex is recursive, so a caller holding it can still use the stream's methods, which lock again.
std::unique_lock<std::recursive_mutex> qvstream::LockCommand() const {
    if (!m_pCommandLock) return {};
    return std::unique_lock(*m_pCommandLock);
}

// Ports are compared by their IUnknown, which COM guarantees to be the same pointer for one object
// whichever interface was handed in. Attaching the same port again therefore changes nothing, and
// null detaches the port and drops the lock.
HRESULT qvstream::SetCommInterface(kestrola::hw::IICommunications* port) {
    const ComPtr<IUnknown> given = port ? ComPtr<IUnknown>(port).as<IUnknown>() : nullptr;
    const ComPtr<IUnknown> held = m_pComm ? m_pComm.as<IUnknown>() : nullptr;
    if (given.get() == held.get()) return S_OK;
    m_pComm = port;
    m_pCommandLock = port ? commandLockFor(given.get()) : nullptr;
    return S_OK;
}

void qvstream::append(std::u16string_view text) {
    // The separator depends on text already pending, not on the number of arguments: "MOVE", 10
    // and 20 give "MOVE,10,20", but an empty first argument leaves no leading comma.
    if (!m_strPending.empty()) m_strPending += m_strSeparator;
    m_strPending += text;
}

qvstream& qvstream::operator<<(int32_t value) {
    // to_chars never groups digits or localises the sign.
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    append(kestrola::os::cp1252ToUtf16(std::string_view(buffer, end - buffer)));
    return *this;
}

qvstream& qvstream::operator<<(const char* text) {
    append(kestrola::os::cp1252ToUtf16(text ? text : ""));
    return *this;
}

qvstream& qvstream::operator<<(std::u16string_view text) {
    append(text);
    return *this;
}

qvstream& qvstream::operator<<(const qvsendmode& mode) {
    if (m_pLog) m_pLog->Log(2200, "Sending %s", narrow(m_strPending).c_str());
    // The line ending is added after logging, so the log shows the bare command.
    if (mode.m_nMode == 3) m_strPending += u"\r\n";
    Variant data(m_strPending);
    // Clearing before the port is checked or called means that a failed send cannot leave text
    // behind that would be joined to the next command.
    m_strPending.clear();
    if (!m_pComm) throwComError(E_POINTER);
    auto lock = LockCommand();
    switch (mode.m_nMode) {
        case 0:
            check(m_pComm->SendDataCR(data));
            break;
        case 1:
            check(m_pComm->SendDataNullTerm(data));
            break;
        default:
            check(m_pComm->SendData(data));
            break;
    }
    return *this;
}

HRESULT qvstream::SendVariant(const VARIANT& data) {
    if (!m_pComm) throwComError(E_POINTER);
    auto lock = LockCommand();
    check(m_pComm->SendData(data));
    return S_OK;
}

// Splits m_strReply at its commas, starting at index first, and appends one number per field.
// Read() passes 1 to skip a leading 'o': "o12.5,7" gives 12.5 and 7. A reply with no comma still
// yields one value.
void qvstream::parse(size_t first) {
    const std::string_view reply(m_strReply);
    size_t field = std::min(first, reply.size());
    // With first at 0 the search begins at index 1, so a comma in the very first place belongs to
    // the first field and does not end it.
    size_t searchFrom = first == 0 ? 1 : first;
    for (;;) {
        // A comma never continues a number, so each field is converted on
        // its own: a reply of many fields costs its length, not its square.
        const size_t comma = reply.find(',', searchFrom);
        const size_t end = comma == std::string::npos ? reply.size() : comma;
        m_Values.push_back(kestrola::hw::crtAtof(reply.substr(field, end - field)));
        if (comma == std::string::npos) return;
        m_nStatus = 0;
        field = comma + 1;
        searchFrom = field;
    }
}

// Port failures come back as the return value, not as an exception, and discard the pending
// command. An 'e' reply sets the status to -1 and an empty one to -2, both with E_FAIL and no
// values. VariantCopy clears its target first, so copy must point to an initialised VARIANT.
HRESULT qvstream::Read(VARIANT* copy) {
    if (!m_pComm) return E_POINTER;
    Variant reply;
    {
        auto lock = LockCommand();
        const HRESULT hr = m_pComm->ReadData(Variant::missing(), reply.put());
        if (FAILED(hr)) {
            m_strPending.clear();
            return hr;
        }
    }
    if (reply.vt == VT_EMPTY) return E_FAIL;
    if (copy) kestrola::com::VariantCopy(copy, &reply);
    std::u16string text;
    if (reply.vt == VT_BSTR)
        text = kestrola::com::bstrView(reply.bstrVal);
    else
        reply.toText(&text);
    m_strReply = narrow(text);
    m_Values.clear();
    if (m_pLog) m_pLog->Log(2200, "Read [%s]", m_strReply.c_str());
    if (m_strReply.empty()) {
        m_nStatus = -2;
        return E_FAIL;
    }
    switch (m_strReply[0]) {
        case 'o':
            parse(1);
            return S_OK;
        case 'e':
            m_nStatus = -1;
            return E_FAIL;
        default:
            parse(0);
            return S_OK;
    }
}

qvstream& qvstream::operator>>(std::u16string& reply) {
    Read();
    reply = kestrola::os::cp1252ToUtf16(m_strReply);
    return *this;
}

// Asks the port for a single character. If no text comes back, c keeps its value; m_Values is not
// touched in either case.
qvstream& qvstream::operator>>(char& c) {
    if (!m_pComm) throwComError(E_POINTER);
    Variant reply;
    {
        auto lock = LockCommand();
        check(m_pComm->ReadData(Variant(int32_t(1)), reply.put()));
    }
    if (reply.vt != VT_BSTR) return *this;
    m_strReply = narrow(kestrola::com::bstrView(reply.bstrVal));
    if (m_pLog) m_pLog->Log(2200, "Read [%s]", m_strReply.c_str());
    if (!m_strReply.empty()) c = m_strReply[0];
    return *this;
}

double qvstream::GetValue(int32_t n) const {
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends.
    if (static_cast<uint32_t>(n) >= m_Values.size()) return -1.0;
    return m_Values[static_cast<size_t>(n)];
}

HRESULT qvstream::Confirm() {
    if (!m_pComm) return E_POINTER;
    auto lock = LockCommand();
    Variant confirm;
    const HRESULT hr = m_pComm->GetConfirm(confirm.put());
    if (FAILED(hr)) return hr;
    m_strReply = confirm.vt == VT_BSTR ? narrow(kestrola::com::bstrView(confirm.bstrVal)) : "";
    const char first = m_strReply.empty() ? '\0' : m_strReply[0];
    switch (first) {
        case '*':
        case 'o':
            if (m_pLog) m_pLog->Log(2200, "Confirm OK");
            return S_OK;
        case 'b':
            if (m_pLog)
                m_pLog->Log(1, "[%s] ****HARDWARE REPORTED BAD COMMAND ****", "qvstream::Confirm");
            return QV_E_INSTRUMENT_BAD_COMMAND;
        case 'e': {
            // The error number follows as a reply of its own. Read() takes the lock again, which
            // works because it is recursive, and the outer lock keeps other streams from taking
            // that reply. The status is set afterwards because Read() may change it.
            Read();
            m_nStatus = kestrola::hw::crtAtoi(m_strReply);
            if (m_pLog)
                m_pLog->Log(1, "[%s] ****HARDWARE REPORTED ERROR: [%i-%s]****", "qvstream::Confirm",
                            m_nStatus, FirmwareErrorName(m_nStatus));
            return QV_E_INSTRUMENT_ERROR;
        }
        default:
            return E_FAIL;
    }
}

// Failing to build the array gives E_FAIL, while a missing port or a failed send is thrown.
HRESULT qvstream::WriteBinary(const uint8_t* bytes, uint32_t count) {
    Variant data;
    try {
        SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_UI1, 0, count);
        if (!array) throw temperror();
        void* target = nullptr;
        if (FAILED(kestrola::com::SafeArrayAccessData(array, &target))) {
            kestrola::com::SafeArrayDestroy(array);
            throw temperror();
        }
        // With count at 0 bytes may be null, which memcpy does not allow even for no bytes.
        if (count) std::memcpy(target, bytes, count);
        // The access lock must be released before the array changes owner, since a locked
        // SAFEARRAY cannot be destroyed.
        kestrola::com::SafeArrayUnaccessData(array);
        data = Variant::adoptArray(array, VT_UI1);
    } catch (const temperror&) {
        return E_FAIL;
    }
    if (!m_pComm) throwComError(E_POINTER);
    auto lock = LockCommand();
    const HRESULT hr = m_pComm->SendData(data);
    data.clear();
    check(hr);
    return S_OK;
}

HRESULT qvstream::ReadBinary(uint8_t* buffer, uint32_t size) {
    if (!m_pComm) throwComError(E_POINTER);
    auto lock = LockCommand();
    check(m_pComm->ReadBinary(buffer, size));
    return S_OK;
}

HRESULT qvstream::ReadBinaryArray(SAFEARRAY** array, int32_t count) {
    if (!m_pComm) return E_POINTER;
    if (count < 0) return E_FAIL;
    auto lock = LockCommand();
    m_pComm->put_Mode(Variant(int32_t(1)));
    SAFEARRAY* block = nullptr;
    const HRESULT hr = ReadByteBlock(count, &block);
    // Mode 0 is requested again before the result is examined, so a failed block takes the same
    // way back. The lock spans both switches, so no other stream reads in between.
    m_pComm->put_Mode(Variant(int32_t(0)));
    if (FAILED(hr)) return hr;
    m_pLastArray = block;
    if (array) *array = block;  // the caller owns the array now
    return S_OK;
}

// A port whose time-out is set by SetTimeout hands out what has arrived so
// far, so a block longer than one delivery comes in several reads; the block
// is complete when all its bytes are there, short when a read brings none.
HRESULT qvstream::ReadByteBlock(int32_t count, SAFEARRAY** block) {
    Variant result;
    HRESULT hr = m_pComm->ReadData(Variant(count), result.put());
    if (FAILED(hr)) return hr;
    if (result.vt != (VT_ARRAY | VT_UI1) || !result.parray) return E_FAIL;
    const uint64_t wanted = static_cast<uint64_t>(count);
    uint64_t got = kestrola::com::safeArrayElementCount(result.parray);
    if (got == wanted) {
        *block = result.parray;
        // Marking the variant empty hands the array to the caller; otherwise the variant would
        // free it on leaving.
        result.vt = VT_EMPTY;
        return S_OK;
    }
    if (got > wanted) return E_FAIL;
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(result.parray->pvData),
                               static_cast<const uint8_t*>(result.parray->pvData) + got);
    // Each round asks only for what is still missing: of 1000 bytes with 600 there, it asks for
    // 400, and after 250 more for 150. A failure returns without setting block, so no partial data
    // is handed out.
    while (got < wanted) {
        Variant more;
        hr = m_pComm->ReadData(Variant(static_cast<int32_t>(wanted - got)), more.put());
        if (FAILED(hr) || more.vt != (VT_ARRAY | VT_UI1) || !more.parray) return E_FAIL;
        const uint64_t arrived = kestrola::com::safeArrayElementCount(more.parray);
        if (arrived == 0 || got + arrived > wanted) return E_FAIL;
        const auto* data = static_cast<const uint8_t*>(more.parray->pvData);
        bytes.insert(bytes.end(), data, data + arrived);
        got += arrived;
    }
    SAFEARRAY* whole = kestrola::com::SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(wanted));
    if (!whole) return E_OUTOFMEMORY;
    std::memcpy(whole->pvData, bytes.data(), bytes.size());
    *block = whole;
    return S_OK;
}

HRESULT qvstream::SetTimeout(const VARIANT& ms) {
    if (!m_pComm) return E_POINTER;
    auto lock = LockCommand();
    const HRESULT hr = m_pComm->put_TimeOut(ms);
    // The conversion serves the log alone; the port receives the caller's variant unchanged.
    int32_t value = 0;
    VariantValueToLong(ms, &value);
    if (m_pLog) m_pLog->Log(2200, "Timeout Set to %i", value);
    return hr;
}

HRESULT qvstream::GetTimeout(VARIANT* ms) {
    if (!ms) return E_POINTER;
    if (!m_pComm) return E_POINTER;
    auto lock = LockCommand();
    return m_pComm->get_TimeOut(ms);
}

HRESULT qvstream::FlushInput() {
    if (!m_pComm) return E_POINTER;
    auto lock = LockCommand();
    const HRESULT hr = m_pComm->FlushInputBuffer();
    if (FAILED(hr)) return hr;
    m_strReply.clear();
    return S_OK;
}

// Each digit shifts the value up by four bits: "1F" gives 1, then 16 + 15 = 31. A terminating null
// is no digit, so text shorter than n ends the loop with -1.
int32_t HexTextToLong(int32_t n, const char* text) {
    int32_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        // The shift is done unsigned because an eighth digit can reach the sign bit.
        value = static_cast<int32_t>((static_cast<uint32_t>(value) << 4) | uint32_t(digit));
    }
    return value;
}

bool VariantValueToLong(const VARIANT& value, int32_t* result) {
    return kestrola::hw::variantToLong(value, result);
}
