/*
 * Turns JPEG and BMP files into 8-bit matrices of three colour planes, and writes the first of the
 * given matrices as a JPEG. Loading tries the JPEG decoder first and the BMP reader when that
 * fails; both fill the same ZMBPicture, whose interleaved B, G, R bytes are then split into
 * planes. Saving goes the other way: matrix rows are gathered into interleaved R, G, B or grey
 * bytes, compressed in memory and then written to disk. Fatal libjpeg errors leave the library by
 * longjmp, so the two functions that call it keep objects with destructors out of their own
 * frames. The axis limits, in micrometres, travel through the JPEG density fields.
 */
#include "formats/ZMBOrvelleFile/image_filter.h"
#include "formats/ZMBOrvelleFile/scaled_byte.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include <jpeglib.h>

namespace {

// libjpeg reports errors through longjmp back to the call.
struct JpegError {
    // Must stay the first member: the library only knows this part, and OnJpegError casts its
    // address back to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installed as error_exit, which libjpeg requires never to return. The text is formatted into the
// JpegError before the jump, because the library object is destroyed at the landing point.
void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Reads a value at any byte offset, aligned or not, in the host's byte order. An offset too near
// the end gives zero instead of an error, so callers that must tell the two apart check the size
// themselves.
template <class T>
T At(const std::vector<uint8_t>& b, size_t offset) {
    T v{};
    if (offset + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

}  // namespace

namespace {

// The largest picture opened: 2^28 pixels (16384 x 16384), three bytes each.
// A header declares any size up to 65500 x 65500 (a BMP 65535 x 65535) in
// a few bytes; a larger one is refused before anything is allocated for it.
constexpr uint64_t kMostPixels = uint64_t{1} << 28;
// Load recognises these two texts in order to decide whether to report a failure, so a message
// built from kTooLarge has to begin with it.
constexpr const char* kTooLarge = "The picture is too large to open";
constexpr const char* kNoMemory = "Not enough memory for the picture";

// The decoding itself, with nothing in this frame that has a destructor: the
// library's jump back from an error skips no clean-up. The rows go straight
// into the caller's picture; a failure leaves it empty.
[[gnu::noinline]] bool DecodeJpeg(std::FILE* file, ZMBPicture& picture, char* message) {
    // Zeroed, so that the destroy call in the error branch finds nothing to release if creation
    // itself fails.
    jpeg_decompress_struct info{};
    JpegError failure{};
    info.err = jpeg_std_error(&failure.manager);
    // Only the fatal handler is replaced. Warnings, such as a premature end of the file, do not
    // jump, and decoding carries on with what the library fills in.
    failure.manager.error_exit = OnJpegError;
    // Returns 0 when first called and 1 after a jump from OnJpegError. It has to come before
    // jpeg_create_decompress, since that call can already report an error.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        std::memcpy(message, failure.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // The header gives the size before any row is decoded. One factor is widened to 64 bits so
    // that the product cannot wrap.
    if (uint64_t{info.image_width} * info.image_height > kMostPixels) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s (%u x %u pixels)", kTooLarge, info.image_width,
                      info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Has to stand between reading the header, which sets a default, and starting the decoder,
    // which fixes the conversion. Grey files therefore also arrive with three bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t width = info.output_width, stride = width * 3;
    picture.width = static_cast<int32_t>(width);
    picture.height = static_cast<int32_t>(info.output_height);
    picture.densityUnit = info.density_unit;
    picture.xDensity = info.X_density;
    picture.yDensity = info.Y_density;
    // Caught here rather than by the caller, so that the library object is still destroyed. The
    // assignment waits for jpeg_start_decompress, which settles the output size.
    try {
        picture.bgr.assign(stride * info.output_height, 0);
    } catch (const std::bad_alloc&) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", kNoMemory);
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        // output_scanline is the number of rows already delivered, so it is also the index of the
        // next row; the library advances it in jpeg_read_scanlines.
        uint8_t* row = picture.bgr.data() + stride * info.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        for (size_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);  // RGB to BGR
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

// When the file cannot be opened, picture and error stay as they were. When decoding fails, the
// picture is reset, since its size and some rows may already have been filled in.
bool ZMBReadJpeg(const char* path, ZMBPicture& picture, std::string* error) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char message[JMSG_LENGTH_MAX] = "";
    const bool decoded = DecodeJpeg(file, picture, message);
    std::fclose(file);
    if (!decoded) {
        picture = ZMBPicture();
        if (error) *error = message;
    }
    return decoded;
}

namespace {

struct BmpHeader {
    // Both positions count from the start of the file.
    uint32_t dataAt = 0, paletteAt = 0, compression = 0;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    bool bottomUp = true;
    bool Palette() const { return bits == 1 || bits == 4 || bits == 8; }
    bool Masked() const { return bits == 16 || bits == 32; }
    // Run-length codes: 8 bits (1) and 4 bits (2), only bottom-up.
    bool RunLength() const {
        return bottomUp && ((compression == 1 && bits == 8) || (compression == 2 && bits == 4));
    }
    // Bytes per stored row, rounded up to a multiple of four. Three pixels of 24 bits are 72 bits:
    // (72 + 31) / 32 = 3 words, so 12 bytes.
    size_t Stride() const { return (size_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4; }
};

// Accepts only headers the decoders below can follow. For files without run-length codes it also
// proves that all the rows lie inside the buffer, which is why BmpIndices and ReadDirectBmp index
// it without further checks.
bool ReadBmpHeader(const std::vector<uint8_t>& b, BmpHeader& h) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    h.dataAt = At<uint32_t>(b, 10);
    // The palette follows the information header, whose own length is stored at offset 14: a
    // length of 40 puts the palette at 54.
    h.paletteAt = 14 + At<uint32_t>(b, 14);
    h.width = At<int32_t>(b, 18);
    const int32_t rawHeight = At<int32_t>(b, 22);
    h.bits = At<uint16_t>(b, 28);
    h.compression = At<uint32_t>(b, 30);
    // INT32_MIN is refused because it has no positive counterpart for the negation below.
    if (h.width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || h.width > 65535) return false;
    // A negative height marks rows stored top first.
    h.bottomUp = rawHeight > 0;
    h.height = h.bottomUp ? rawHeight : -rawHeight;
    if (h.height > 65535 || !(h.Palette() || h.Masked() || h.bits == 24)) return false;
    const bool plain = h.compression == 0 || (h.compression == 3 && h.Masked());
    if (!plain && !h.RunLength()) return false;
    // Has to come before the subtraction in the next statement, which would wrap around if the
    // pixels began past the end.
    if (h.dataAt > b.size()) return false;
    return h.RunLength() || h.Stride() * static_cast<size_t>(h.height) <= b.size() - h.dataAt;
}

// The pixels of a run-length coded file as palette indices, top row first;
// pixels the codes skip stay 0. False when the codes run past the file.
bool DecodeBmpRuns(const std::vector<uint8_t>& b, const BmpHeader& h,
                   std::vector<uint8_t>& indices) {
    const bool four = h.bits == 4;
    size_t at = h.dataAt;
    int64_t x = 0, y = 0;  // y counts stored rows, the bottom one first
    // Pixels outside the picture are dropped, but x still advances, so a run that is too long
    // neither writes out of bounds nor spills into the next row.
    const auto put = [&](uint8_t index) {
        if (x < h.width && y < h.height)
            indices[static_cast<size_t>(h.height - 1 - y) * h.width + x] = index;
        ++x;
    };
    while (at + 2 <= b.size() && y < h.height) {
        const uint8_t count = b[at], value = b[at + 1];
        at += 2;
        if (count > 0) {
            // With 4 bits the two halves of the value alternate, high half first: count 5 and
            // value 0x3A give 3, A, 3, A, 3.
            for (int i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0xF : value >> 4) : value);
        } else if (value == 0) {
            // Code 0 ends the row. Code 1 ends the picture, even with rows left over, and code 2
            // moves the position right and up by the next two bytes.
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 2 > b.size()) return false;
            x += b[at];
            y += b[at + 1];
            at += 2;
        } else {
            // Values from 3 up announce that many literal pixels. Five pixels of 4 bits take 3
            // bytes, and the padding below then moves the position on by 4.
            const size_t bytes = four ? (size_t{value} + 1) / 2 : value;
            if (at + bytes > b.size()) return false;
            for (int i = 0; i < value; ++i) {
                const uint8_t byte = b[at + (four ? i / 2 : i)];
                put(four ? (i % 2 ? byte & 0xF : byte >> 4) : byte);
            }
            at += (bytes + 1) / 2 * 2;  // absolute runs end on a 16-bit boundary
        }
    }
    // Without an end code, the data is accepted only if the row counter has passed the last row.
    return y >= h.height;
}

// The palette index of every pixel, top row first.
bool BmpIndices(const std::vector<uint8_t>& b, const BmpHeader& h, std::vector<uint8_t>& indices) {
    // Zeroed first, because run-length codes may skip pixels.
    indices.assign(size_t{static_cast<uint32_t>(h.width)} * h.height, 0);
    if (h.RunLength()) return DecodeBmpRuns(b, h, indices);
    for (int32_t y = 0; y < h.height; ++y) {
        const int32_t stored = h.bottomUp ? h.height - 1 - y : y;
        const uint8_t* row = b.data() + h.dataAt + h.Stride() * static_cast<size_t>(stored);
        for (int32_t x = 0; x < h.width; ++x) {
            // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 gives a shift of 4
            // and x = 1 a shift of 0, so the high half of the byte comes first.
            const size_t bit = static_cast<size_t>(x) * h.bits;
            indices[static_cast<size_t>(y) * h.width + x] =
                (row[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        }
    }
    return true;
}

// One colour channel of a 16- or 32-bit pixel, by its mask, widened to 8 bits.
struct BmpChannel {
    // The shift is the position of the mask's lowest set bit, and most is the largest value the
    // channel can hold. An empty mask leaves most at 0, which makes the channel read as 0 and
    // avoids a division by zero.
    uint32_t mask = 0;
    int32_t shift = 0;
    uint32_t most = 0;
    explicit BmpChannel(uint32_t m) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        most = mask >> shift;
    }
    uint8_t operator()(uint32_t pixel) const {
        if (!most) return 0;
        const uint64_t v = (pixel & mask) >> shift;
        // Scales to 0..255 with rounding. For mask 0x7C00 the shift is 10 and most is 31, so a
        // value of 16 becomes (16 * 255 + 15) / 31 = 132.
        return static_cast<uint8_t>((v * 255 + most / 2) / most);
    }
};

// Blue, green and red channels: the header's bit fields (compression 3),
// else 5-5-5 for 16 bits and the bytes B, G, R for 24 and 32.
std::array<BmpChannel, 3> BmpChannels(const std::vector<uint8_t>& b, const BmpHeader& h) {
    // The file stores the masks as red, green, blue from offset 54; they are read in reverse to
    // match the B, G, R order of ZMBPicture.
    if (h.compression == 3)
        return {BmpChannel(At<uint32_t>(b, 62)), BmpChannel(At<uint32_t>(b, 58)),
                BmpChannel(At<uint32_t>(b, 54))};
    if (h.bits == 16) return {BmpChannel(0x001F), BmpChannel(0x03E0), BmpChannel(0x7C00)};
    return {BmpChannel(0xFF), BmpChannel(0xFF00), BmpChannel(0xFF0000)};
}

// Expects picture.bgr to be sized already, and may fail after filling part of it; ZMBReadBmp then
// resets the picture.
bool ReadPaletteBmp(const std::vector<uint8_t>& b, const BmpHeader& h, ZMBPicture& picture) {
    std::vector<uint8_t> indices;
    if (!BmpIndices(b, h, indices)) return false;
    for (size_t i = 0; i < indices.size(); ++i) {
        const size_t entry = size_t{h.paletteAt} + size_t{indices[i]} * 4;
        // An entry is four bytes, of which the first three are blue, green and red. It must end
        // before the pixel data, and as dataAt is within the file this also bounds the copy. With
        // the palette at 54, index 5 reads bytes 74 to 76.
        if (entry + 3 > h.dataAt) return false;
        std::memcpy(&picture.bgr[i * 3], b.data() + entry, 3);
    }
    return true;
}

void ReadDirectBmp(const std::vector<uint8_t>& b, const BmpHeader& h, ZMBPicture& picture) {
    const std::array<BmpChannel, 3> channels = BmpChannels(b, h);
    const size_t bytes = h.bits / 8;
    for (int32_t y = 0; y < h.height; ++y) {
        const int32_t stored = h.bottomUp ? h.height - 1 - y : y;
        const uint8_t* row = b.data() + h.dataAt + h.Stride() * static_cast<size_t>(stored);
        for (int32_t x = 0; x < h.width; ++x) {
            // Cleared for every pixel, since only two, three or four bytes are copied in and the
            // rest must be zero for the masks.
            uint32_t pixel = 0;
            std::memcpy(&pixel, row + static_cast<size_t>(x) * bytes, bytes);
            uint8_t* out = &picture.bgr[(static_cast<size_t>(y) * h.width + x) * 3];
            for (int c = 0; c < 3; ++c) out[c] = channels[c](pixel);
        }
    }
}

}  // namespace

// BMP files of 1, 4 or 8 bits per pixel (palette, also run-length coded),
// 16, 24 or 32 bits.
bool ZMBReadBmp(const std::vector<uint8_t>& b, ZMBPicture& picture, std::string* error) {
    BmpHeader h;
    // A header that is not accepted returns without touching picture or error, so Load keeps the
    // JPEG message.
    if (!ReadBmpHeader(b, h)) return false;
    // A run-length coded file declares its size without holding its pixels.
    if (uint64_t{static_cast<uint32_t>(h.width)} * static_cast<uint32_t>(h.height) > kMostPixels) {
        if (error) {
            char message[JMSG_LENGTH_MAX];
            std::snprintf(message, sizeof message, "%s (%d x %d pixels)", kTooLarge, h.width,
                          h.height);
            *error = message;
        }
        return false;
    }
    picture.width = h.width;
    picture.height = h.height;
    // Covers the index array allocated in BmpIndices as well as the picture itself.
    try {
        picture.bgr.assign(size_t{static_cast<uint32_t>(h.width)} * h.height * 3, 0);
        if (!h.Palette()) {
            ReadDirectBmp(b, h, picture);
            return true;
        }
        if (ReadPaletteBmp(b, h, picture)) return true;
    } catch (const std::bad_alloc&) {
        if (error) *error = kNoMemory;
    }
    picture = ZMBPicture();
    return false;
}

namespace {

// The compressed bytes, in memory the library allocates (freed here).
struct JpegBytes {
    // Starts as null with size 0, which tells jpeg_mem_dest to allocate a buffer of its own. That
    // memory comes from malloc and outlives the compressor, hence the free.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~JpegBytes() { std::free(data); }
};

// Nothing here holds a destructor, so the library's jump back skips no
// clean-up; kept out of line, so that no object of the caller is in the
// jump's frame.
[[gnu::noinline]] bool CompressJpeg(int32_t width, int32_t height, bool colour,
                                    const std::vector<uint8_t>& pixels, int32_t xDensity,
                                    int32_t yDensity, JpegBytes& out, std::string* error) {
    jpeg_compress_struct info{};
    JpegError failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnJpegError;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        if (error) *error = failure.message;
        return false;
    }
    jpeg_create_compress(&info);
    // The library may move the buffer as it grows, and sets the final address and size when
    // compression finishes. Read them only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &out.data, &out.size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // Needs in_color_space to be set already, and overwrites the density and quality settings, so
    // those have to follow it.
    jpeg_set_defaults(&info);
    info.density_unit = 2;
    // The fields have 16 bits and the cast would wrap larger values, so callers must pass 0 to
    // 65535, as Save does.
    info.X_density = static_cast<UINT16>(xDensity);
    info.Y_density = static_cast<UINT16>(yDensity);
    jpeg_set_quality(&info, 100, TRUE);
    // A side of 0 or one beyond the format's limit is not checked earlier; the library rejects it
    // here through the error jump.
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * (colour ? 3 : 1);
    while (info.next_scanline < info.image_height) {
        // The library's row type is not const, but the compressor only reads the samples.
        JSAMPROW rows[1] = {const_cast<uint8_t*>(pixels.data() + stride * info.next_scanline)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

// The pixels must hold width * height bytes, or three times that for colour; the size is not
// checked. Colour rows are in R, G, B order, unlike the B, G, R of ZMBPicture.
HRESULT ZMBWriteJpeg(const char* path, int32_t width, int32_t height, bool colour,
                     const std::vector<uint8_t>& pixels, int32_t xDensity, int32_t yDensity,
                     std::string* error) {
    // Compressed in memory, then written whole over the earlier file.
    JpegBytes out;
    if (!CompressJpeg(width, height, colour, pixels, xDensity, yDensity, out, error)) {
        if (error) *error = "JPEG Fatal Error\n" + *error;
        return E_FAIL;
    }
    const HRESULT saved = ZMBSaveFile(path, std::vector<uint8_t>(out.data, out.data + out.size));
    if (FAILED(saved) && error) *error = std::string("JpegFile :\nCan't open ") + path + "\n";
    return saved;
}

HRESULT CZMBImageFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                    const char** extension, IZMBObject**, int32_t count, int32_t,
                                    int32_t dims) {
    if (openFilter) *openFilter = "Image (*.bmp;*.jpg)|*.bmp;*.jpg";
    // Saving is offered for exactly one object of two or three dimensions; otherwise *saveFilter
    // is left as the caller set it.
    if (saveFilter && count == 1 && (dims == 2 || dims == 3)) *saveFilter = "Image (*.jpg)|*.jpg";
    if (extension) *extension = ".jpg";
    return S_OK;
}

HRESULT CZMBImageFilter::Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                              int32_t* count) {
    StartLoad(objects, count, reserved);
    ZMBPicture picture;
    std::vector<uint8_t> bytes;
    std::string error;
    // The file name plays no part in the choice of decoder. A BMP simply fails in the JPEG reader,
    // and that error text is discarded once the BMP reader succeeds.
    if (!ZMBReadJpeg(path, picture, &error)) {
        std::string bmpError;
        if (!ZMBReadFile(path, bytes, 1ull << 31) || !ZMBReadBmp(bytes, picture, &bmpError)) {
            if (!bmpError.empty()) error = bmpError;
            // A JPEG refused for its size is said so; any other file is only not a picture.
            if (m_pRoot && (error.rfind(kTooLarge, 0) == 0 || error == kNoMemory))
                m_pRoot->ReportError(this, 0, "%s", error.c_str(), 0, 2);
            return E_FAIL;
        }
    }
    HRESULT status = S_OK;
    IZMBDataMatrix* m = ZMBCreateMatrix(m_pRoot, picture.width > 100 ? "Video" : "Image", path,
                                        this, &status);
    if (!m) return status;
    // Dimension 0 is the colour plane (0 blue, 1 green, 2 red), 1 the row and 2 the column. Index
    // 3, one past the last dimension, addresses the values themselves in the axis calls below.
    const int32_t sizes[] = {3, picture.height, picture.width};
    if (FAILED(m->Allocate(3, sizes, ZMB_UINT8, 0xFFFFFF))) return E_FAIL;
    std::vector<uint8_t> row(static_cast<size_t>(picture.width));
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t r = 0; r < picture.height; ++r) {
            for (int32_t x = 0; x < picture.width; ++x)
                row[x] = picture.bgr[(static_cast<size_t>(r) * picture.width + x) * 3 + p];
            // Rows are numbered through all the planes: in a picture 480 rows high, row 10 of the
            // green plane is row 490.
            m->SetRow(static_cast<uint32_t>(r + p * picture.height), row.data(),
                      static_cast<uint32_t>(picture.width), 0, ZMB_UINT8);
        }
    IZMBCommander* commander = ScaleCommander();
    // Unit 1 (dots per inch) converts with the factor the previous version used.
    int32_t xd = picture.xDensity, yd = picture.yDensity;
    if (picture.densityUnit == 1) {
        xd = static_cast<int32_t>(xd * 0.38910505836575876);
        yd = static_cast<int32_t>(yd * 0.38910505836575876);
    } else if (picture.densityUnit != 2) {
        // Any other unit carries no absolute scale, so the axes get names but neither unit nor
        // limits.
        xd = yd = 0;
    }
    // Tested after the conversion, which truncates: a density of 2 in unit 1 becomes 0 and counts
    // as no scale. Either density at 0 drops the scale of both axes, and the divisions below rely
    // on this.
    if (xd && yd) {
        // Extent in micrometres, centred on zero: 500 pixels at density 100 span 5000, giving
        // limits of -2500 and 2500. Save computes 500 * 1000 / 5000 = 100 from these again.
        const float w = picture.width * 1000.0f / xd, h = picture.height * 1000.0f / yd;
        const float x0 = -w / 2, x1 = w / 2, y0 = -h / 2, y1 = h / 2;
        m->SetAxis(1, nullptr, 0, "Y (%s)", "Y", "\xC2\xB5m", 0, 8);
        m->SetAxis(2, nullptr, 0, "X (%s)", "X", "\xC2\xB5m", 0, 8);
        m->SetLimits(2, &x0, &x1, 0, 8);
        m->SetLimits(1, &y0, &y1, 0, 8);
    } else {
        m->SetAxis(1, nullptr, 0, nullptr, "Y", nullptr, 0, 8);
        m->SetAxis(2, nullptr, 0, nullptr, "X", nullptr, 0, 8);
    }
    m->SetAxis(0, nullptr, 0, "Color", "Color", "rgb", 0, 8);
    m->SetAxis(3, nullptr, 0, "Intensity", "Intens", "au", 0, 8);
    if (commander) commander->SetParameter("Scale", m, 0, 0);
    m_Objects.assign(1, m);
    HandOut(objects, count);
    return S_OK;
}

IZMBCommander* CZMBImageFilter::ScaleCommander() {
    constexpr const char* kScaleCommander = "Commander.JpegScale";
    IZMBObject* object = nullptr;
    if (!m_pRoot) return nullptr;
    // The flag is cleared before the outcome is known, so a failed first GetObject is not repeated
    // and later loads only look the object up. Without a root the function has already returned
    // and the flag stays set.
    const HRESULT found =
        std::exchange(m_bFirstLoad, false)
            ? m_pRoot->GetObject(kScaleCommander, nullptr, &object, nullptr, nullptr)
            : m_pRoot->FindObject(kScaleCommander, nullptr, nullptr, &object, nullptr, nullptr);
    // Objects of a commander class are commanders.
    return SUCCEEDED(found) ? static_cast<IZMBCommander*>(object) : nullptr;
}

namespace {

// The output buffer of a picture; false when it cannot be had (a shape too
// large for memory), so that the failure is told rather than thrown.
bool AllocatePixels(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t bytes) {
    // A negative side would turn into a huge size in the casts below.
    if (width < 0 || height < 0) return false;
    try {
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * bytes, 0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

HRESULT CZMBImageFilter::Save(const char* path, IZMBObject** objects, int32_t count) {
    // Only the first object is written, and it must be a data matrix, since the cast below does
    // not check.
    if (!objects || count < 1 || !objects[0]) return E_FAIL;
    auto* m = static_cast<IZMBDataMatrix*>(objects[0]);
    int32_t n = 0, type = 0;
    const int32_t* sizes = nullptr;
    HRESULT hr = m->GetShape(&n, &sizes, &type, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    if (n < 2) return E_FAIL;
    const int32_t width = sizes[n - 1], height = sizes[n - 2];
    float lo = 0, hi = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Index n addresses the values, as in Load. Their limits are required for the grey scale,
    // while the results of the two axis calls below are not checked.
    if (FAILED(hr = m->GetLimits(n, &lo, &hi, 0, 8))) return hr;
    m->GetLimits(n - 1, &x0, &x1, 0, 8);
    m->GetLimits(n - 2, &y0, &y1, 0, 8);
    // Equal limits would give a range of 0, so 1 is used instead; the extents below get the same
    // treatment because density divides by them.
    const float range = hi - lo != 0 ? hi - lo : 1;
    const float xExtent = x1 != x0 ? std::fabs(x1 - x0) : 1, yExtent = y1 != y0 ? std::fabs(y1 - y0) : 1;
    const bool colour = n >= 3;
    std::vector<uint8_t> pixels;
    if (!AllocatePixels(pixels, width, height, colour ? 3 : 1)) {
        if (m_pRoot) m_pRoot->ReportError(this, 0, "Memory error", nullptr, 0, 2);
        return E_OUTOFMEMORY;
    }
    for (int32_t r = 0; r < height; ++r)
        for (int32_t q = 0; q < (colour ? 3 : 1); ++q) {
            // Planes are stored blue first but JPEG wants red first, so q = 0 reads plane 2. At
            // height 480, r = 10 and q = 0 give row 970.
            const uint32_t row = colour ? static_cast<uint32_t>(height * (2 - q) + r) : static_cast<uint32_t>(r);
            void* data = nullptr;
            int32_t got = 0;
            const bool bytes = type == ZMB_UINT8;
            // A row that cannot be read stays black, and one shorter than the width stays black at
            // its end, because the buffer was zeroed. Byte matrices are copied unchanged; other
            // types are fetched as float and scaled by the limits.
            if (FAILED(m->GetRow(row, &data, &got, bytes ? ZMB_UINT8 : ZMB_FLOAT))) continue;
            for (int32_t x = 0; x < std::min(got, width); ++x) {
                const uint8_t v = bytes ? static_cast<uint8_t*>(data)[x]
                                        : ZMBScaledByte(static_cast<float*>(data)[x], lo, range);
                pixels[(static_cast<size_t>(r) * width + x) * (colour ? 3 : 1) + (colour ? q : 0)] = v;
            }
        }
    // Pixels per millimetre in the 16-bit density fields: a finer scale than
    // they hold is written as the finest (it wrapped to an unrelated one), a
    // scale that is no number as none.
    const auto density = [](int32_t side, float extent) {
        const double d = std::trunc(side * 1000.0 / extent);
        return d >= 0 ? static_cast<int32_t>(std::min(d, 65535.0)) : 0;
    };
    std::string error;
    const HRESULT saved = ZMBWriteJpeg(path, width, height, colour, pixels, density(width, xExtent),
                                       density(height, yExtent), &error);
    if (FAILED(saved) && m_pRoot) m_pRoot->ReportError(this, 0, "%s", error.c_str(), 0, 2);
    return saved;
}
