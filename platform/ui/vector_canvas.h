#pragma once
// Device contexts that record what is drawn as a vector document: SVG
// (lines, shapes and text as elements) or a one-page PDF. What the context
// paints cannot be read back; pictures drawn into it stay embedded images.

#include <cstdint>
#include <string>

#include "platform/ui/gdi_types.h"

namespace kestrola::ui {

enum class VectorFormat { Svg, Pdf };

// A context over a new document of width x height pixels at dpi (the PDF
// page has that size in points x 72 / dpi); 0 for sizes out of range.
// Delete it with DeleteDC.
HDC CreateVectorDC(VectorFormat format, int32_t width, int32_t height, int32_t dpi,
                   const std::u16string& title);
// Ends the document and gives its bytes; false when nothing could be
// painted (the device refused) or the context is not a vector context.
bool EndVectorDocument(HDC dc, std::string* document);

}  // namespace kestrola::ui
