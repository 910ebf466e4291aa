// The particle table on report pages: one page of the grid per "PrintTable"
// request, the pages beyond the first for "GetPrintExtra", and the print
// command that prints one report per particle spectrum.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "particler.h"
#include "sdk/vq_value_lines.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_block.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

std::vector<float> TableOf(const CVQVar& P, bool* ok) {
    return FloatsOf(P["PartTable"], ok);
}

// The cells' texts are drawn as wide texts (the label flags 0x80808 hold
// VQDL_WIDE): the translations in any script and the check mark U+221A.
std::u16string Wide(const char* narrow) {
    return kestrola::os::cp1252ToUtf16(narrow);
}

std::u16string Translated(IVQRoot* root, const char* english, CVQStatus* ctx) {
    char16_t buffer[256] = {};
    if (root && root->RootCall(VQR_TRANSLATE, ctx, 256, 0, const_cast<char*>(english), buffer, nullptr, nullptr) && buffer[0]) {
        buffer[255] = 0;
        return buffer;
    }
    return Wide(english);
}

bool Left(const CVQVar& P, int32_t b) {
    return ((static_cast<int32_t>(P["SelMode"][b / 32]) | static_cast<int32_t>(P["ClassMode"][b / 32])) >> (b % 32)) & 1;
}

// The colour of the "ID" cell: in grey mode its luminance in all three bytes.
int32_t PrintedColour(int32_t colour, bool grey) {
    if (!grey) return colour;
    const int32_t g = (11 * (colour & 0xFF) + 59 * ((colour >> 8) & 0xFF) + 30 * ((colour >> 16) & 0xFF)) / 100;
    return g | g << 8 | g << 16;
}

// The result table's image and spectrum cells: the areas of its first row.
const char* const kImageCellArea = "SpectrumPar1000";
const char* const kSpectrumCellArea = "SpectrumPar0";

}  // namespace

int32_t ParticlerPrintExtra(CVQManager& m, int32_t* extra, CVQStatus* ctx) {
    const int32_t c = std::clamp(m.LocalsOf(ctx)["PrintsSize"].Get(16), 1, 64);
    const bool onlyIncluded = (static_cast<int32_t>(m.Settings(ctx)["Mode"]) & 0x20) != 0;
    const int32_t count = onlyIncluded ? m.m_nSelectedCount.load() : m.m_nParticleCount.load();
    if (extra) *extra = std::clamp((count - 1) / c, 0, 64);
    return 0;
}

int32_t ParticlerPrintPage(CVQManager& m, const RECT* rect, int32_t mode, IVQDrawer* drawer, int32_t* next,
                           int32_t page, CVQStatus* ctx) {
    if (!drawer || !rect) return E_FAIL;
    page = std::max(page, 0);
    // Far beyond any paper, so that the sums of coordinates below stay in range.
    const auto far = [](int32_t v) { return std::clamp<int32_t>(v, -(1 << 28), 1 << 28); };
    const RECT within{far(rect->left), far(rect->top), far(rect->right), far(rect->bottom)};
    rect = &within;
    const CVQVar S = m.Settings(ctx), L = m.LocalsOf(ctx);
    const CVQVar P = m.ParticleData(ctx);
    bool ok = false;
    const std::vector<float> table = TableOf(P, &ok);
    if (!ok) return E_FAIL;
    CVQVar penStyle = S["Pen"], penColour = S["Color"], fontStyle = S["Font"], textColour = S["TextColor"];
    void* penSaved = nullptr;
    void* fontSaved = nullptr;
    const HGDIOBJ pen = drawer->SelectStyle(&penColour, &penStyle, 0x010101, 1, 0, 0, &penSaved);
    const HGDIOBJ font = drawer->SelectStyle(&textColour, &fontStyle, 0x010101, 8, 0, 2, &fontSaved);
    SIZE size{0, 0};
    drawer->TextExtent("A", &size, 0);
    const int32_t h = std::max<int32_t>(size.cy, 1), margin = h / 4;
    // Products in 64 bits: a page number from the caller cannot overflow them.
    const int64_t width = int64_t{rect->right} - rect->left,
                  height = int64_t{rect->bottom} - rect->top;
    int32_t c;
    if (mode & 1) {
        c = L["PrintsSize"].Get(16);
    } else {
        const int32_t fit = std::clamp(static_cast<int32_t>(height / (1.5 * h)), 8, 64);
        c = static_cast<int32_t>((fit - 7) * 0.5);
    }
    c = std::clamp(c, 1, 64);
    L["PrintsSize"] = c;
    const int32_t N = static_cast<int32_t>(table.size()) / kColumns;
    const int64_t pageFirst = int64_t{c} * page;  // display position of the page's first row
    if (next && pageFirst + c < N) *next = 1;
    const std::vector<int32_t> order = m.Order();
    std::vector<int32_t> copy;
    {
        std::lock_guard lock(m.m_Lock);
        copy = m.m_RowOrderCopy;
    }
    const bool onlyIncluded = (static_cast<int32_t>(S["Mode"]) & 0x20) != 0;
    std::vector<int32_t> shown;  // display positions of the included particles, when only those print
    if (onlyIncluded)
        for (int32_t n = 0; n < N; ++n) {
            const int32_t b = n < static_cast<int32_t>(copy.size()) ? copy[static_cast<size_t>(n)] : 0;
            if (!Left(P, b)) shown.push_back(n);
        }
    // Class colours of this page's rows by display position (of every
    // position when only the included particles print, as they skip some).
    const int32_t firstColour =
        onlyIncluded || pageFirst >= N ? 0 : static_cast<int32_t>(pageFirst);
    const int32_t colourRows = onlyIncluded ? N : c;
    std::vector<int32_t> colours(static_cast<size_t>(std::max(colourRows, 1)), 0);
    if (m.ComputeParticleColors(P, colourRows, firstColour, colours.data(), colourRows, N, ctx) != 0)
        std::fill(colours.begin(), colours.end(), 0);
    const bool grey = (mode & 2) != 0;
    const uint32_t paintFlags = grey ? 0x22 : 2;
    const CVQVar cur = *ctx->m_pCurrVars;
    const auto paintInto = [&](const CVQVar& area, RECT box) {
        CVQVar path = area;
        m.m_pRoot->PaintArea(&path, drawer->m_hDC, drawer->m_hAttribDC, &box, ctx, paintFlags, 1.0, nullptr);
    };
    static const char* const headers[16] = {"Include", "Class", "Index", "X pos", "Y pos", "Area", "Diameter",
                                            "Perimeter", "Major axis", "Minor Axis", "Ellipse ratio", "Circularity",
                                            "Brightness", "Image", "Raman", "ID"};
    static const char* const labels[6] = {"Use filtering", "Filter limits(min)", "Filter limits(max)", "Mean", "Stdev", "Median"};
    const std::u16string mark = u"\u221A";  // the square root sign
    const int32_t units = 2 * c + 7;
    const uint32_t filter = static_cast<uint32_t>(static_cast<int32_t>(S["Filter"]));
    double lo[kColumns], hi[kColumns];
    for (int32_t j = 0; j < kColumns; ++j) {
        lo[j] = S["Limits"][0][j];
        hi[j] = S["Limits"][1][j];
    }
    int32_t unit = 0;
    for (int32_t row = 0; row < c + 7; ++row) {
        const int32_t v = (row >= 4 && row < c + 4) ? 2 : 1;
        const auto y0 = static_cast<int32_t>(rect->top + (height * unit) / units);
        const auto rowEnd = static_cast<int32_t>(rect->top + (height * (unit + v)) / units);
        unit += v;
        for (int32_t col = 0; col < 16; ++col) {
            const auto x0 = static_cast<int32_t>(rect->left + (width * col) / 16);
            auto x1 = static_cast<int32_t>(rect->left + (width * (col + 1)) / 16);
            int32_t y1 = rowEnd;
            std::u16string text;
            uint32_t align = 0;
            bool frame = true;
            int32_t fill = 0, shownAt = 0;  // the picture cells 13 to 15 of a particle row
            const bool filterRows = row >= 1 && row <= 3, statRows = row >= c + 4;
            if (row == 0) {
                text = Translated(m.m_pRoot, headers[col], ctx);
                align = 1;
            } else if (filterRows || statRows) {
                const int32_t k = filterRows ? row - 1 : row - c - 4;
                if (col == 0) {
                    text = Translated(m.m_pRoot, labels[filterRows ? k : 3 + k], ctx);
                    x1 = static_cast<int32_t>(rect->left + (width * 3) / 16);
                } else if (col <= 2) {
                    frame = false;
                } else if (col <= 12) {
                    const int32_t j = col - 3;
                    char value[64] = "";
                    if (filterRows && k == 0) {
                        if (filter & (1u << j)) text = mark;
                        align = 1;
                    } else {
                        std::snprintf(value, sizeof value, "%g",
                                      filterRows ? S["Limits"][k - 1][j].Get(0.0) : L["Temp"]["Stat"][k][j].Get(0.0));
                        text = Wide(value);
                        align = 0x100;
                    }
                } else {
                    // One empty frame over columns 13 to 15 and the group's three rows.
                    frame = col == 13 && k == 0;
                    if (frame) {
                        x1 = rect->right;
                        const int32_t groupEnd = filterRows ? 4 : units;
                        y1 = static_cast<int32_t>(rect->top + (height * groupEnd) / units);
                    }
                }
            } else {
                const int32_t r = row - 4;
                const int64_t at = pageFirst + r;
                int32_t n = at < N ? static_cast<int32_t>(at) : N;
                if (onlyIncluded) n = n < static_cast<int32_t>(shown.size()) ? shown[static_cast<size_t>(n)] : N;
                if (n < N) {
                    shownAt = n;
                    const int32_t i = std::clamp(n < static_cast<int32_t>(order.size()) ? order[static_cast<size_t>(n)] : n, 0, N - 1);
                    const int32_t b = n < static_cast<int32_t>(copy.size()) ? copy[static_cast<size_t>(n)] : 0;
                    const float* rec = &table[static_cast<size_t>(i) * kColumns];
                    char value[64] = "";
                    if (col == 0) {
                        if (!Left(P, b)) text = mark;
                        align = 1;
                    } else if (col == 1) {
                        std::string classes;
                        PassesFilters(rec, filter, lo, hi, &classes);
                        text = Wide(classes.c_str());
                    } else if (col == 2) {
                        std::snprintf(value, sizeof value, "%i", n + 1);
                        text = Wide(value);
                    } else if (col <= 12) {
                        std::snprintf(value, sizeof value, "%g", rec[col - 3]);
                        text = Wide(value);
                        align = 0x100;
                    } else {
                        fill = col;
                    }
                }
            }
            if (!frame) continue;
            RECT inner{x0 + margin, y0 + margin, x1 - margin, y1 - margin};
            if (fill == 13) {
                const CVQVar areaV = L["Temp"]["AreaV"];
                areaV.CopyFrom(cur["Areas"][kImageCellArea]);
                m.ShowParticle(areaV, shownAt, true, ctx);
                paintInto(areaV, inner);
            } else if (fill == 14 && m.RowHasSpectrum(shownAt, true, ctx)) {
                const CVQVar areaS = L["Temp"]["AreaS"];
                if (!areaS.Exists()) areaS.CopyFrom(cur["Areas"][kSpectrumCellArea]);
                m.ParticleSpectrum(areaS, shownAt, N, true, ctx);
                paintInto(areaS, inner);
            } else if (fill == 15) {
                const int32_t index = onlyIncluded ? shownAt : row - 4;
                const int32_t colour = index >= 0 && index < static_cast<int32_t>(colours.size())
                                           ? colours[static_cast<size_t>(index)]
                                           : 0;
                // 0 is no class colour; a dark one may still print as black in grey.
                if (colour != 0) {
                    CVQDrawScope brush(drawer, VQST_BRUSH, nullptr, nullptr, PrintedColour(colour, grey));
                    drawer->DrawBox(inner.left, inner.top, inner.right, inner.bottom, VQDB_FILL | VQDB_PIXELS);
                }
            }
            if (!text.empty())
                drawer->DrawLabel(align & 1 ? (x0 + x1) / 2 : x0 + margin, (y0 + y1) / 2,
                                  reinterpret_cast<const char*>(text.c_str()), align | 0x80808, nullptr, 0.0, &inner);
            drawer->DrawBox(x0, y0, x1, y1, 0x10003);
        }
    }
    drawer->RestoreStyle(2, font, fontSaved);
    drawer->RestoreStyle(0, pen, penSaved);
    return 0;
}

// One report per particle spectrum: each spectrum of the spectra image in
// turn goes into the particle-spectrum data (the one "ProbeP" shows) and the
// report module prints. The spectra are read line by line through the line
// access (a paged map stays paged; "Mask", "Real" and "LookUp" are honoured),
// and only spectrum 0 of the particle-spectrum data is written, the smaller
// of the two lengths. The particle-spectrum data is put back on every way out.
int32_t ParticlerPrintSpectra(CVQManager& m, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar S = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)];
    const CVQVar P = cur["Datas"][m.m_nParticleSpectrum.load()];
    const auto floats = [](const CVQVar& node, std::vector<float>& out) {
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t n = node.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
        const bool ok = block && (kind & VQ_KIND_MASK) == VQ_FLOAT && n > 0;
        if (ok) out.assign(static_cast<float*>(block), static_cast<float*>(block) + n);
        if (block) node.Release(block, VQT_GET_BLOCK);
        return ok;
    };
    const int32_t points = S["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    CVQValueLines reader(S, points);
    if (!reader.IsOpen()) return E_FAIL;
    const int32_t U = reader.Lines();
    const CVQVar values = P["Matrix"]["Axis"][0]["Values"];
    std::vector<float> saved;
    const bool kept = floats(values, saved);
    const auto restore = [&] {
        if (!kept) return;
        void* block = nullptr;
        const int32_t n = static_cast<int32_t>(saved.size());
        if (values.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) == n && block)
            std::memcpy(block, saved.data(), saved.size() * sizeof(float));
        if (block) values.Release(block, VQT_NEW_BLOCK);
    };
    std::vector<float> pAxis;
    if (!kept || !floats(P["Matrix"]["Axis"][1]["Values"], pAxis)) {
        restore();
        return E_FAIL;
    }
    // Spectrum 0 of the particle-spectrum data: its axis' length, within its values.
    const size_t row0 = std::min(saved.size(), pAxis.size());
    for (int32_t k = 0; k < U && S.Exists(); ++k) {
        const float* spectrum = reader.Line(k);
        if (!spectrum) break;
        std::vector<float> line = saved;
        std::copy(spectrum, spectrum + std::min(row0, static_cast<size_t>(points)), line.begin());
        void* block = nullptr;
        const int32_t n = static_cast<int32_t>(line.size());
        if (values.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) {
            if (block) values.Release(block, VQT_NEW_BLOCK);
            restore();
            return E_FAIL;
        }
        std::memcpy(block, line.data(), line.size() * sizeof(float));
        values.Release(block, VQT_NEW_BLOCK);
        CVQParList list("Full", CVQPar(U), "Offset", CVQPar(k), "AreaID",
                        CVQPar(static_cast<int32_t>(GetHash("ProbeP"))));
        m.CallOther("VQReport", "Print", &list, ctx);
        if (ctx->IsStopped()) break;
    }
    restore();
    return 0;
}
