#include "app/data/document_host.h"

#include <ctime>
#include "app/core/instrument/instrument_units.h"
#include "app/core/messages/user_prompt.h"

namespace {

VQSpectralUnit UnitOfKey(int32_t key) {
    return VQSpectralUnitFromKey(static_cast<uint32_t>(key));
}

}  // namespace

// Through the one prompt of the program: headless, it answers and logs.
void IVQDocumentHost::ReportError(const VQDataContext&, const std::u16string& text) {
    VQPromptRequest request;
    request.text = text;
    request.title = u"Error";
    request.boxType = MB_OK | MB_ICONERROR;
    VQUserPrompt().Ask(request);
}

std::string IVQDocumentHost::TimeZoneName() {
    tzset();
    return tzname[0] ? tzname[0] : "";
}

// All or nothing: the unit pass must never leave half-converted data.
HRESULT IVQDocumentHost::ConvertFloats(float* values, uint32_t count, int32_t fromKey,
                                       int32_t toKey, double laser) {
    if (laser == 0) laser = CurrentLaser();
    return VQConvertSpectralValues(values, values, count, true, UnitOfKey(fromKey),
                                   UnitOfKey(toKey), laser, VQConvertFailure::AllOrNothing);
}

HRESULT IVQDocumentHost::ConvertValue(double& value, int32_t fromKey, int32_t toKey, double laser) {
    if (laser == 0) laser = CurrentLaser();
    return VQConvertSpectralValues(&value, &value, 1, false, UnitOfKey(fromKey), UnitOfKey(toKey),
                                   laser, VQConvertFailure::AllOrNothing);
}

IVQDocumentHost& DefaultDocumentHost() {
    static IVQDocumentHost host;
    return host;
}
