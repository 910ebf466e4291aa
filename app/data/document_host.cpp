#include "app/data/document_host.h"

#include <ctime>
#include "app/core/messages/user_prompt.h"
#include "app/data/spectral_units.h"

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

HRESULT IVQDocumentHost::ConvertFloats(float* values, uint32_t count, int32_t fromKey,
                                       int32_t toKey, double laser) {
    if (laser == 0) laser = CurrentLaser();
    return ConvertSpectralValues(values, values, count, VQ_FLOAT, SpectralUnitOfKey(fromKey),
                                 SpectralUnitOfKey(toKey), laser);
}

HRESULT IVQDocumentHost::ConvertValue(double& value, int32_t fromKey, int32_t toKey, double laser) {
    if (laser == 0) laser = CurrentLaser();
    return ConvertSpectralValues(&value, &value, 1, VQ_DOUBLE, SpectralUnitOfKey(fromKey),
                                 SpectralUnitOfKey(toKey), laser);
}

IVQDocumentHost& DefaultDocumentHost() {
    static IVQDocumentHost host;
    return host;
}
