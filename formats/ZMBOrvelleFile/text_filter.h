#pragma once
// "FileFilter.Text": spectra and maps read from columns of numbers in a text
// file, and any object written as tab-separated text, with its axis values
// when option bit 0 is set.

#include "formats/ZMBOrvelleFile/orvelle_filter.h"

class CZMBTextFilter : public CZMBTextStreamFilter {
public:
    explicit CZMBTextFilter(IZMBRoot* root);
    // The options panel in the parent window, through the host.
    HRESULT ShowOptions(intptr_t parent, int32_t, int32_t) override;
    HRESULT GetStrings(const char** openFilter, const char** saveFilter, const char** extension,
                       IZMBObject** objects, int32_t count, int32_t flag, int32_t dims) override;
    HRESULT ReadText(std::FILE* file, const char* path, int32_t* reserved) override;
    HRESULT WriteText(std::FILE* file, IZMBObject* object) override;

    // Bit 0: axis values are written.
    int32_t m_nMode = 1;
};
