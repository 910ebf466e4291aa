// Parameter lists come from outside: a device's stored connection settings
// and every command's inputs reach a controller as a list of VARIANTs of any
// type. Input: records of an id byte (ids 0-191 as they are, the rest
// negative), a type byte and the type's payload (little-endian; a text is a
// length byte and that many Windows-1252 characters). The list keeps a deep
// copy of the last value per id and hands copies out in id order; the
// connection text is built without fault (or refused with a COM error), and
// the port reads the text it is given back as the transport it names.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "hardware/PortLink/device_string.h"
#include "hardware/QVHardware/connection_string.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/support/com_error.h"
#include "platform/com/object.h"
#include "platform/os/text.h"

namespace {

namespace com = kestrola::com;
using com::Variant;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool Take(void* out, size_t n) {
        if (static_cast<size_t>(end - at) < n) return false;
        std::memcpy(out, at, n);
        at += n;
        return true;
    }
    template <class T>
    bool Read(T& value) { return Take(&value, sizeof value); }
};

// One value of the type the byte names; false when the input ends first.
bool ReadValue(Reader& in, uint8_t type, Variant& value) {
    switch (type % 10) {
        case 0: { int32_t v; if (!in.Read(v)) return false; value = Variant(v); return true; }
        case 1: { double v; if (!in.Read(v)) return false; value = Variant(v); return true; }
        case 2: { int16_t v; if (!in.Read(v)) return false; value = Variant(v); return true; }
        case 3: { uint8_t v; if (!in.Read(v)) return false; value = Variant(v); return true; }
        case 4: { uint8_t v; if (!in.Read(v)) return false; value = Variant(v != 0); return true; }
        case 5: { float v; if (!in.Read(v)) return false; value = Variant(v); return true; }
        case 6: {
            uint8_t n;
            if (!in.Read(n)) return false;
            std::string text(n, '\0');
            if (!in.Take(text.data(), n)) return false;
            value = Variant(kestrola::os::cp1252ToUtf16(text));
            return true;
        }
        case 7: value = Variant::null(); return true;
        case 8: { int32_t v; if (!in.Read(v)) return false; value = Variant::error(v); return true; }
        default: value = Variant(); return true;
    }
}

bool Same(const Variant& a, const Variant& b) {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) {
        std::u16string ta, tb;
        a.toText(&ta);
        b.toText(&tb);
        return ta == tb;
    }
    if (a.vt == VT_R8) return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
    if (a.vt == VT_R4) return std::memcmp(&a.fltVal, &b.fltVal, sizeof a.fltVal) == 0;
    return std::memcmp(&a.llVal, &b.llVal, 8) == 0 || a.vt == VT_EMPTY || a.vt == VT_NULL;
}

using Kind = kestrola::hw::DeviceRequest::Kind;

void CheckConnection(IQVParameterList* list) {
    const int32_t commType = QVCommTypeOf(list);
    std::string port;
    try {
        Require(QVBuildConnectionString(list, QVConnectionStringUse::Factory).size() <
                    (1u << 12),
                "a connection text no longer than its fields");
        port = QVBuildConnectionString(list, QVConnectionStringUse::Port);
    } catch (const _com_error&) {
        return;  // a value with no text form: the connection is refused
    }
    if (commType < 1 || commType > 5) {
        Require(port.empty(), "no transport for an unknown comm type");
        return;
    }
    const auto request = kestrola::hw::parseDeviceString(kestrola::os::cp1252ToUtf16(port));
    Require(request.has_value(), "the port reads every text the list builds");
    const Kind kinds[] = {Kind::gpib, Kind::serial, Kind::ip, Kind::usb, Kind::pci};
    Require(request->kind == kinds[commType - 1], "the port opens the transport the list names");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    com::ComPtr<CQVParameterList> list = com::makeObject<CQVParameterList>();
    std::map<int32_t, Variant> expected;
    Reader in{data, data + size};
    uint8_t idByte, type;
    while (in.Read(idByte) && in.Read(type)) {
        Variant value;
        if (!ReadValue(in, type, value)) break;
        const int32_t id = idByte < 192 ? idByte : 191 - idByte;
        if (type >= 200) {  // clears the id instead
            list->ClearParameterById(static_cast<qvParamId>(id));
            expected.erase(id);
            continue;
        }
        Require(SUCCEEDED(list->AddParameter(value, static_cast<qvParamId>(id))),
                "a list takes any value");
        expected[id] = value;
    }
    for (const auto& [id, value] : expected) {
        Variant out;
        list->GetParameterById(static_cast<qvParamId>(id), out.put());
        Require(Same(out, value), "the list hands out the last value of each id");
    }
    const auto entries = list->Entries();
    Require(entries.size() == expected.size(), "one entry per id");
    auto it = expected.begin();
    for (const auto& [id, value] : entries) Require(id == (it++)->first, "entries in id order");
    size_t walked = 0;
    for (Variant v; walked <= expected.size(); ++walked) {
        const HRESULT hr = walked == 0 ? list->GetFirstParameter(v.put()) : list->GetNextParameter(v.put());
        if (hr != S_OK) break;
    }
    Require(walked == expected.size(), "first and next walk every entry once");
    CheckConnection(list.get());
    return 0;
}
