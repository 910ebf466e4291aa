#pragma once
// The text command stream through which serial, GPIB and socket controllers
// talk to their instrument: a command is built from arguments joined by the
// separator, sent over the port object in one of four send modes, and the
// reply is read back, split into numbers and checked for the instrument's
// confirmation character ('*' or 'o' good, 'b' bad command, 'e' error number
// follows).
//
// Copies share the port object. Every port call of a stream holds the port's
// command lock, which all streams on that port share; a caller that needs a
// whole exchange (send, confirm, read) undisturbed holds LockCommand() for it.
// Numbers are written and read in the C locale whatever the user's locale is.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/PortLink/portlink_interface.h"
#include "hardware/support/qv_logger.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safe_array.h"

class qvsendmode {
public:
    explicit constexpr qvsendmode(int32_t mode = 0) : m_nMode(mode) {}
    virtual ~qvsendmode() = default;
    int32_t m_nMode;
};

// SendDataCR (the port appends CR), SendDataNullTerm, SendData as it is, and
// "\r\n" appended by the stream; any other mode sends like qvsendRaw.
extern const qvsendmode qvsendCR;
extern const qvsendmode qvsendNullTerm;
extern const qvsendmode qvsendRaw;
extern const qvsendmode qvsendCRLF;

class qvstream {
public:
    // Thrown and caught inside WriteBinary only.
    class temperror {};

    qvstream() = default;
    qvstream(const qvstream& other);
    qvstream& operator=(const qvstream& other);
    virtual ~qvstream();

    // Appending (the separator goes between arguments).
    qvstream& operator<<(int32_t value);
    qvstream& operator<<(const char* text);
    qvstream& operator<<(std::u16string_view text);
    // Sends the pending command and clears it; a port failure is thrown as
    // _com_error (the pending command cleared first).
    qvstream& operator<<(const qvsendmode& mode);

    // Reads a reply line and parses it; `copy` receives the reply as the port
    // gave it (the caller clears it).
    HRESULT Read(kestrola::com::VARIANT* copy = nullptr);
    qvstream& operator>>(std::u16string& reply);
    qvstream& operator>>(char& c);
    // The n-th number of the last reply; -1.0 past the end.
    double GetValue(int32_t n) const;
    HRESULT Confirm();

    HRESULT SetCommInterface(kestrola::hw::IICommunications* port);
    kestrola::hw::IICommunications* GetCommInterface() const { return m_pComm.get(); }
    HRESULT SendVariant(const kestrola::com::VARIANT& data);
    HRESULT WriteBinary(const uint8_t* bytes, uint32_t count);
    HRESULT ReadBinary(uint8_t* buffer, uint32_t size);
    HRESULT ReadBinaryArray(kestrola::com::SAFEARRAY** array, int32_t count);
    HRESULT SetTimeout(const kestrola::com::VARIANT& ms);
    HRESULT GetTimeout(kestrola::com::VARIANT* ms);
    HRESULT FlushInput();
    HRESULT Close() { return S_OK; }

    // Holds the port's command lock (shared by every stream on the port).
    std::unique_lock<std::recursive_mutex> LockCommand() const;

    void SetLogger(CQVLogger* logger) { m_pLog = logger; }
    int32_t GetStatus() const { return m_nStatus; }
    const std::string& GetReply() const { return m_strReply; }
    const std::u16string& GetPending() const { return m_strPending; }
    size_t GetValueCount() const { return m_Values.size(); }
    void SetSeparator(std::u16string_view separator) { m_strSeparator = separator; }

private:
    HRESULT ReadByteBlock(int32_t count, kestrola::com::SAFEARRAY** block);
    void append(std::u16string_view text);
    void parse(size_t first);

    kestrola::com::SAFEARRAY* m_pLastArray = nullptr;
    int32_t m_nStatus = 0;
    std::u16string m_strSeparator = u",";
    char m_cTerminator = 13;
    std::string m_strReply;
    std::u16string m_strPending;
    std::vector<double> m_Values;
    kestrola::com::ComPtr<kestrola::hw::IICommunications> m_pComm;
    CQVLogger* m_pLog = nullptr;
    std::shared_ptr<std::recursive_mutex> m_pCommandLock;
};

// The first n characters of a text as hexadecimal digits (0 for n = 0); -1
// as soon as one is no hexadecimal digit.
int32_t HexTextToLong(int32_t n, const char* text);
// A VARIANT's value as a 32-bit integer (integers, reals truncated, text by
// the run-time's rule); false for any other type, the integer untouched.
bool VariantValueToLong(const kestrola::com::VARIANT& value, int32_t* result);
