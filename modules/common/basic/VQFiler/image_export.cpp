// Pictures of image documents and maps. Each page is rendered into rows of
// 8-bit grey or RGB samples on the reference document's grid; TIFF keeps
// every page with the physical scale, JPEG and BMP the first page. Nothing
// goes through a temporary file.

#include "image_export.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "block_lines.h"
#include "file_options.h"
#include "filer_state.h"
#include "platform/os/files.h"
#include "platform/os/log.h"
#include "platform/os/save_status.h"
#include "platform/os/text.h"
#include "sdk/vq_block.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_matrix_access.h"
#include "xml_rows.h"

namespace {

constexpr int32_t kMaxAxes = 16;

// 0: not an image; 3: colour pixels; 1: otherwise. Columns and rows are the
// lengths of axes 1 and 2.
int32_t GetMatrixKind(CVQVar data, int32_t* columns, int32_t* rows) {
    int32_t lengths[kMaxAxes] = {};
    int32_t type = 0;
    const int32_t size =
        Filer().Root()->GetMatrixSize(&data, nullptr, lengths, &type, nullptr, nullptr);
    if (columns) *columns = lengths[0];
    if (rows) *rows = lengths[1];
    if (size <= 1) return 0;
    type &= VQ_KIND_MASK;
    return type == VQ_RGB || type == VQ_PIXEL ? 3 : 1;
}

struct Limits {
    double low = 0, high = 0;
};

Limits LimitsOf(CVQVar data, int32_t axis) {
    Limits l;
    double span = 0;
    Filer().Root()->GetLimits(&data, axis, &l.low, &l.high, &span, 0);
    return l;
}

// One document as the renderer needs it: its axes read once per export,
// its values line by line through the paged line access, so a map kept
// paged in its data file is never loaded whole.
struct Source {
    CVQVar data;
    int32_t kind = 0, columns = 0, rows = 0;
    std::vector<float> x, y;
    Limits xl, yl;
    std::vector<int32_t> columnMap;
    std::unique_ptr<CVQBlockLines> lines;  // read with the block's own kind
    std::unique_ptr<CVQRowMap> map;        // logical lines to stored lines

    void OpenValues() {
        lines = std::make_unique<CVQBlockLines>(data["Matrix"]["Axis"][0]["Values"],
                                                static_cast<int32_t>(x.size()));
        if (lines->Lines() > 0) map = std::make_unique<CVQRowMap>(data, lines->Lines());
    }
    const double* Line(int32_t at) { return lines ? lines->Line(at) : nullptr; }
};

struct Picture {
    int32_t columns = 0, rows = 0, samples = 1, pages = 1;
    double xFrom = 0, xTo = 0, yFrom = 0, yTo = 0;
    std::string title;
    std::vector<std::vector<uint8_t>> pages_;  // rows x columns x samples each
};

// A value that is no number (or whose scale is none) is drawn black.
uint8_t Scale(double value, double low, double range) {
    const double v = std::round((value - low) * 255.0 / range);
    return std::isnan(v) ? 0 : static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

void RenderRow(Source& d, uint8_t* out, const Picture& pic, int32_t channel, int32_t page, double y,
               double low, double range) {
    if (y < std::min(d.yl.low, d.yl.high) || y > std::max(d.yl.low, d.yl.high)) return;
    IVQRoot* root = Filer().Root();
    const int32_t k = d.kind;
    const int32_t rowIndex = root->FindNearest(d.y.data(), static_cast<int32_t>(d.y.size()), y);
    const int32_t length = static_cast<int32_t>(d.x.size());
    if (length <= 0 || rowIndex < 0) return;
    std::vector<uint8_t> colour;
    if (pic.samples == 1 && k == 3) colour.assign(static_cast<size_t>(d.columns) * 3, 0);
    for (int32_t j = 0; j < k; ++j) {
        const int32_t line = (page * k + j) * d.rows + rowIndex;
        if (!d.map || line >= d.map->Rows()) continue;
        const int32_t at = d.map->StoredRow(line);
        if (at < 0) continue;
        const double* values = d.Line(at);
        if (!values) continue;
        for (int32_t i = 0; i < pic.columns; ++i) {
            const int32_t c = d.columnMap[static_cast<size_t>(i)];
            if (c < 0 || c >= length) continue;
            const uint8_t v = Scale(values[c], low, range);
            uint8_t* target;
            if (pic.samples == 1 && k == 1) {
                target = out + i;
            } else if (pic.samples == 1) {
                if (c < d.columns) colour[static_cast<size_t>(c) * 3 + 2 - j] = v;
                continue;
            } else if (k == 1) {
                target = out + i * 3 + channel;
            } else {
                target = out + i * 3 + (2 - j);
            }
            *target = std::max(*target, v);
        }
    }
    if (!colour.empty()) {
        for (int32_t i = 0; i < pic.columns; ++i) {
            const int32_t c = d.columnMap[static_cast<size_t>(i)];
            if (c < 0 || c >= std::min(d.columns, length)) continue;
            const uint8_t* p = &colour[static_cast<size_t>(c) * 3];
            const auto grey = static_cast<uint8_t>((p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
            out[i] = std::max(out[i], grey);
        }
    }
}

// TIFF and BMP count sizes and offsets in 32 bits. The bound counts each
// page's rows as BMP pads them (at most 3 bytes a pixel and 3 of padding),
// the title and the tags: a picture past it cannot be written whole and is
// refused before its pixels are made.
bool FitsItsFile(const Picture& pic) {
    constexpr uint64_t kTagsAndLinks = 4096;
    const uint64_t page =
        (static_cast<uint64_t>(pic.columns) * 3 + 3) * static_cast<uint64_t>(pic.rows) +
        pic.title.size() + kTagsAndLinks;
    return page * static_cast<uint64_t>(pic.pages) <= 0xFFFFFFFFull;
}

// maxPages: the pages the file keeps (JPEG and BMP keep the first).
int32_t Render(const int32_t* ids, int32_t count, CVQStatus* ctx, Picture* pic, int32_t maxPages) {
    if (count < 1) return E_FAIL;
    std::vector<Source> sources;
    for (int32_t l = 0; l < count; ++l) {
        Source s;
        s.data = DataNode(ctx, ids[l]);
        s.kind = GetMatrixKind(s.data, &s.columns, &s.rows);
        s.x = NumbersOf(s.data["Matrix"]["Axis"][1]["Values"]);
        s.y = NumbersOf(s.data["Matrix"]["Axis"][2]["Values"]);
        s.OpenValues();
        s.xl = LimitsOf(s.data, 1);
        s.yl = LimitsOf(s.data, 2);
        sources.push_back(std::move(s));
    }
    if (count == 1) {
        if (sources[0].kind == 0) return E_FAIL;
        pic->samples = sources[0].kind == 3 ? 3 : 1;
    } else {
        pic->samples = 3;
    }
    for (Source& s : sources) {
        int32_t lengths[kMaxAxes] = {};
        int32_t pages = 1;
        CVQVar data = s.data;
        if (Filer().Root()->GetMatrixSize(&data, nullptr, lengths, nullptr, nullptr, &pages) > 2)
            pic->pages = std::max(pic->pages, pages);
    }
    // The reference document: the context's current one when listed.
    const int32_t current = CurrentDataID(ctx);
    size_t reference = 0;
    for (size_t l = 0; l < sources.size(); ++l)
        if (ids[l] == current) reference = l;
    Source& ref = sources[reference];
    if (ref.kind == 0) return E_FAIL;
    pic->xFrom = ref.xl.low;
    pic->xTo = ref.xl.high;
    pic->yFrom = ref.yl.low;
    pic->yTo = ref.yl.high;
    pic->columns = std::max(ref.columns, 2);
    pic->rows = std::max(ref.rows, 2);
    pic->title = kestrola::os::utf16ToCp1252(ref.data["Title"].GetWString().c_str());
    pic->pages = std::min(pic->pages, maxPages);
    if (!FitsItsFile(*pic)) return E_FAIL;

    double low = 0, high = 0;
    for (size_t l = 0; l < sources.size(); ++l) {
        const Limits v = LimitsOf(sources[l].data, 0);
        low = l == 0 ? v.low : std::min(low, v.low);
        high = l == 0 ? v.high : std::max(high, v.high);
    }
    const double range = high > low ? high - low : 1.0;

    for (Source& s : sources) {
        s.columnMap.assign(static_cast<size_t>(pic->columns), -1);
        for (int32_t i = 0; i < pic->columns; ++i) {
            const double x =
                pic->xFrom + i * (pic->xTo - pic->xFrom) / std::max(pic->columns - 1, 1);
            if (x < std::min(s.xl.low, s.xl.high) || x > std::max(s.xl.low, s.xl.high)) continue;
            s.columnMap[static_cast<size_t>(i)] =
                Filer().Root()->FindNearest(s.x.data(), static_cast<int32_t>(s.x.size()), x);
        }
    }
    const size_t rowBytes = static_cast<size_t>(pic->columns) * pic->samples;
    for (int32_t p = 0; p < pic->pages; ++p) {
        std::vector<uint8_t> pixels(rowBytes * pic->rows, 0);
        for (int32_t r = 0; r < pic->rows; ++r) {
            const double y = pic->yFrom + r * (pic->yTo - pic->yFrom) / std::max(pic->rows - 1, 1);
            for (size_t l = 0; l < sources.size(); ++l)
                RenderRow(sources[l], pixels.data() + rowBytes * r, *pic,
                          static_cast<int32_t>(l % 3), p, y, low, range);
        }
        pic->pages_.push_back(std::move(pixels));
    }
    return S_OK;
}

// Little-endian TIFF building.
struct Bytes {
    std::vector<uint8_t> b;
    void U16(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Align() {
        if (b.size() & 1) b.push_back(0);
    }
};

constexpr uint32_t kRationalOne = 0x70000000;

// A non-negative value as a rational whose denominator is never 0.
void Rational(Bytes& out, double v) {
    v = std::max(0.0, v);
    uint32_t num, den;
    if (v < 1.0) {
        num = static_cast<uint32_t>(v * kRationalOne);
        den = kRationalOne;
    } else if (v < static_cast<double>(kRationalOne)) {
        // The numerator rounded to the truncated denominator keeps the value
        // exact to the precision of the denominator.
        den = std::max<uint32_t>(static_cast<uint32_t>(kRationalOne / v), 1);
        num = static_cast<uint32_t>(std::min(std::round(v * den), 4294967295.0));
    } else {
        num = static_cast<uint32_t>(std::min(v, 4294967295.0));
        den = 1;
    }
    out.U32(num);
    out.U32(std::max<uint32_t>(den, 1));
}

enum : uint16_t { kShort = 3, kLong = 4, kAscii = 2, kRational = 5 };

struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// Short values sit in the low half of the value field; a count, type and
// size above 65,535 switch to LONG.
Entry Dimension(uint16_t tag, uint32_t value) {
    return value > 0xFFFF ? Entry{tag, kLong, 1, value} : Entry{tag, kShort, 1, value};
}

std::vector<uint8_t> Tiff(const Picture& pic) {
    Bytes out;
    out.b = {'I', 'I', 42, 0};
    out.U32(0);
    size_t link = 4;
    const bool colour = pic.samples == 3;
    for (const std::vector<uint8_t>& pixels : pic.pages_) {
        uint32_t bitsAt = 0;
        if (colour) {
            bitsAt = static_cast<uint32_t>(out.b.size());
            out.U16(8), out.U16(8), out.U16(8);
        }
        const size_t nameLength = (pic.title.size() + 4) & ~size_t{3};
        std::vector<uint8_t> name(nameLength, 0);
        std::copy(pic.title.begin(), pic.title.end(), name.begin());
        uint32_t nameAt = 0;
        if (nameLength > 4) {
            nameAt = static_cast<uint32_t>(out.b.size());
            out.b.insert(out.b.end(), name.begin(), name.end());
        } else {
            std::memcpy(&nameAt, name.data(), 4);  // four bytes or fewer sit in the entry
        }
        const auto stripAt = static_cast<uint32_t>(out.b.size());
        out.b.insert(out.b.end(), pixels.begin(), pixels.end());
        out.Align();
        const double xRange = pic.xTo - pic.xFrom, yRange = pic.yTo - pic.yFrom;
        const auto rationalsAt = static_cast<uint32_t>(out.b.size());
        Rational(out, (pic.columns - 1) * 25400.0 / (xRange != 0 ? std::fabs(xRange) : 1.0));
        Rational(out, (pic.rows - 1) * 25400.0 / (yRange != 0 ? std::fabs(yRange) : 1.0));
        Rational(out, pic.xFrom / 25400.0);
        Rational(out, pic.yFrom / 25400.0);

        std::vector<Entry> entries = {
            {255, kShort, 1, 1},
            Dimension(256, static_cast<uint32_t>(pic.columns)),
            Dimension(257, static_cast<uint32_t>(pic.rows)),
            colour ? Entry{258, kShort, 3, bitsAt} : Entry{258, kShort, 1, 8},
            {259, kShort, 1, 1},
            {262, kShort, 1, colour ? 2u : 1u},
            {269, kAscii, static_cast<uint32_t>(nameLength), nameAt},
            {273, kLong, 1, stripAt},
            {277, kShort, 1, static_cast<uint32_t>(pic.samples)},
            Dimension(278, static_cast<uint32_t>(pic.rows)),
            {279, kLong, 1, static_cast<uint32_t>(pixels.size())},
            {282, kRational, 1, rationalsAt},
            {283, kRational, 1, rationalsAt + 8},
            {284, kShort, 1, 1},
        };
        // Positions are unsigned in TIFF: a negative one is left out.
        if (pic.xFrom >= 0) entries.push_back({286, kRational, 1, rationalsAt + 16});
        if (pic.yFrom >= 0) entries.push_back({287, kRational, 1, rationalsAt + 24});

        const auto ifdAt = static_cast<uint32_t>(out.b.size());
        out.U16(static_cast<uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            out.U16(e.tag);
            out.U16(e.type);
            out.U32(e.count);
            if (e.type == kShort && e.count == 1) {
                out.U16(e.value);
                out.U16(0);
            } else {
                out.U32(e.value);
            }
        }
        out.Put32(link, ifdAt);
        link = out.b.size();
        out.U32(0);
    }
    return std::move(out.b);
}

std::vector<uint8_t> Bmp(const Picture& pic) {
    const std::vector<uint8_t>& pixels = pic.pages_.front();
    const uint32_t stride = (static_cast<uint32_t>(pic.columns) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(pic.rows);
    Bytes out;
    out.b = {'B', 'M'};
    out.U32(54 + imageSize), out.U32(0), out.U32(54);
    out.U32(40), out.U32(static_cast<uint32_t>(pic.columns)),
        out.U32(static_cast<uint32_t>(pic.rows));
    out.U16(1), out.U16(24), out.U32(0), out.U32(imageSize);
    out.U32(2835), out.U32(2835), out.U32(0), out.U32(0);
    // Bottom-up rows: the picture's last row first, so it looks as the TIFF does.
    for (int32_t r = pic.rows - 1; r >= 0; --r) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(r) * pic.columns * pic.samples;
        for (int32_t i = 0; i < pic.columns; ++i) {
            const uint8_t* p = row + static_cast<size_t>(i) * pic.samples;
            const uint8_t red = p[0], green = pic.samples == 3 ? p[1] : p[0],
                          blue = pic.samples == 3 ? p[2] : p[0];
            out.b.push_back(blue), out.b.push_back(green), out.b.push_back(red);
        }
        out.b.resize(out.b.size() + (stride - static_cast<uint32_t>(pic.columns) * 3), 0);
    }
    return std::move(out.b);
}

// libjpeg's own error handler ends the process; this one jumps back to the
// writer, which answers the failure (a full disk, a picture too big for JPEG).
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    kestrola::os::logf(kestrola::os::LogLevel::warning, "picture", "JPEG: %s", text);
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1);
}

// The compressed bytes, in memory the library allocates (freed here).
struct JpegBytes {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~JpegBytes() { std::free(data); }
};

bool WriteJpeg(const Picture& pic, JpegBytes& out) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    // Nothing below holds a destructor, so the jump skips no clean-up.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out.data, &out.size);
    info.image_width = static_cast<JDIMENSION>(pic.columns);
    info.image_height = static_cast<JDIMENSION>(pic.rows);
    info.input_components = pic.samples;
    info.in_color_space = pic.samples == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::vector<uint8_t>& pixels = pic.pages_.front();
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) +
                       static_cast<size_t>(info.next_scanline) * pic.columns * pic.samples;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

int32_t ExportPicture(int32_t format, const char16_t* fileName, const int32_t* ids, int32_t count,
                      CVQStatus* ctx) {
    const std::string name = kestrola::os::utf16ToUtf8(fileName ? fileName : u"");
    std::vector<uint8_t> bytes;
    // A picture within the bound may still want more memory than there is.
    try {
        Picture pic;
        const int32_t pages = format == kPictureTiff ? INT32_MAX : 1;
        if (!ids || FAILED(Render(ids, count, ctx, &pic, pages)) || pic.pages_.empty())
            return E_FAIL;
        if (format == kPictureJpeg) {
            JpegBytes jpeg;
            if (!WriteJpeg(pic, jpeg)) return E_FAIL;
            bytes.assign(jpeg.data, jpeg.data + jpeg.size);
        } else {
            bytes = format == kPictureTiff ? Tiff(pic) : Bmp(pic);
        }
    } catch (const std::bad_alloc&) {
        kestrola::os::logf(kestrola::os::LogLevel::warning, "picture",
                           "not enough memory for the picture");
        return E_FAIL;
    }
    // The earlier picture stays when the new one cannot be written whole.
    return kestrola::os::saveFailureCode(kestrola::os::replaceFileAtomically(
        name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}
