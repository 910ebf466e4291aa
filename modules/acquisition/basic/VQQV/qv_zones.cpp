// The read-out zones of VQQV: the zone settings of the selected instance
// turned into the component's acquisition format and areas, the split of
// horizontal binning and cropping between the component and the module's
// copy, the zone limits kept in order, and the acquisition panel with its
// zone editor.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "modules/acquisition/basic/VQQV/qv_detector.h"
#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "modules/acquisition/basic/VQQV/zone_limits.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace vqqv {

namespace {

// The zones last defined (any instance): multi-zone mode and the change
// stamps of "Zonesd" and "MultiZone".
struct ZoneCache {
    // SetZones works out modes from -1 to 3, so -2 matches none of them and the first call always
    // defines the zones.
    int32_t mode = -2, zonesStamp = 0, multiStamp = 0;
};
// Guards the cache only. The component calls in SetZones run after the lock is released.
std::mutex g_ZoneCacheLock;
ZoneCache g_ZoneCache;

constexpr const char* kArrange = "&CVQDetector::Arrange,GetParam_(count),GetParam_(size)";
// SetZones treats a zero "RTD" or "Acc" as no multi-zone read-out, which fits the first entry.
constexpr const char* kShowModes[4] = {"Single spectrum", "Multiple spectra", "Profile of spectra",
                                       "Average spectrum"};

}  // namespace

// Works in stages: choose the multi-zone mode, return early if nothing changed, split the columns
// between component and copy, choose the rows, then define the format and its areas. A setting
// that cannot be used as multiple zones is reported and falls back to one area, while a refused
// component call returns E_FAIL.
HRESULT CVQDetector::SetZones(CVQStatus* ctx, bool force) {
    const int32_t index = InstanceIndex(ctx);
    if (index < 0) return S_OK;
    const CVQVar par = Par(ctx, index), z = par["Zonesd"], mz = par["MultiZone"];
    if (!m_qvCCD) return E_FAIL;
    // Without a zone of its own the component keeps the areas it was given last.
    if (!z.Exists()) return S_OK;
    // In order: first and last column, first and last row, column binning, row binning. Rows and
    // columns count from 1 and the last one is included.
    int32_t zv[6] = {};
    for (int32_t i = 0; i < 6; ++i) zv[i] = z[i];
    const int32_t zs = z.GetStamp();
    // Two or more frames rule out multiple zones and, unless the EM case below applies, use the
    // full chip height.
    const bool fast = m_nFrames >= 2;
    int32_t m = 0, k = 0;
    if (fast) {
        m = -1;
    } else {
        // Bit 0 of "Mode" allows multiple zones and bit 1 has the chip divided evenly. k is the
        // "Use" bit that a manual zone needs: 1 when "RTD" applies, 2 when "Acc" applies. If
        // neither applies, m returns to 0 and the single zone is used.
        m = static_cast<int32_t>(mz["Mode"]) & 3;
        if ((m & 1) == 0)
            m = 0;
        else if ((m_nAcqMode & 0x14) == 0x10 && static_cast<int32_t>(mz["RTD"]) != 0)
            k = 1;
        else if ((m_nAcqMode & 0x94) == 0 && static_cast<int32_t>(mz["Acc"]) != 0)
            k = 2;
        else
            m = 0;
    }
    // The stamp counts only while multiple zones apply, so editing the zone table in another mode
    // does not cause a new definition.
    const int32_t ms = k ? mz.GetStamp() : 0;
    {
        // Stored before any component call, so an unforced call does not retry a failure.
        std::lock_guard lock(g_ZoneCacheLock);
        if (!force && m == g_ZoneCache.mode && zs == g_ZoneCache.zonesStamp &&
            (m <= 0 || ms == g_ZoneCache.multiStamp))
            return S_OK;
        g_ZoneCache = {m, zs, ms};
    }
    CVQDebugEntry trace(m_nTrace, "SetZone", m);
    int32_t x1 = zv[0];
    int32_t xb = zv[4];
    // The binning is a divisor below, so zero and negative values become 1.
    if (xb <= 0) xb = 1;
    int32_t e = par["EMCCD"];
    const bool emFast = (e & 5) == 5 && fast;
    // Spans worked out in 64 bits: zone numbers from the tree may lie anywhere
    // in the integers.
    const auto int32Of = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // Counts whole binned points and drops the remainder: columns 1 to 1000 with a binning of 3
    // give 333 points.
    int64_t limit = (int64_t{zv[1]} - x1 + 1) / xb;
    int32_t dx = 0;
    int32_t firstPixel = 0;
    int32_t extraElements = 0;  // extra pixels before the zone, when the component bins them
    if (e & 0x20) {
        // The component reads the full width; the copy cuts the zone out.
        dx = m_nChipWidth;
        // A zone that already covers the full width needs no cutting. For any other, 0x10 also
        // moves the column binning to the module, since the component must deliver unbinned
        // columns. Columns 101 to 200 of 1024 with a binning of 2 give firstPixel 100, x1 1, dx
        // 1024 and limit 50.
        if (!(x1 == 1 && limit * xb == m_nChipWidth)) {
            e |= 0x10;
            firstPixel = x1 - 1;
            x1 = 1;
        }
    } else {
        // Widens the area to the left by whole bins, at most m_nExtraPixels of them and never past
        // column 1. With columns 101 to 200, a binning of 4 and 10 extra pixels, h is 40: the area
        // starts at 61, limit grows from 25 to 35 and dx is 140, so it still ends at column 200.
        const int32_t h = x1 <= xb ? 0 : xb * std::min(m_nExtraPixels, x1 / xb - 1);
        firstPixel = h;
        extraElements = h / xb;
        x1 -= h;
        limit += h / xb;
        dx = int32Of(xb * limit);
    }
    int32_t binning = 1;
    // One area over the full height, binned to a single row, unless the branches below change it.
    int32_t y1 = 1, dy = m_nChipHeight, yb = m_nChipHeight;
    int32_t n = 1;
    if (fast && !emFast) {
        // The component delivers unbinned columns here and the module bins them afterwards.
        binning = xb;
        xb = 1;
        m = -1;
    } else {
        y1 = zv[2];
        dy = int32Of(int64_t{zv[3]} - y1 + 1);
        yb = zv[5];
        // The cropped read-out starts at row 1 and bins everything up to the zone's last row into
        // one: rows 11 to 40 become y1 1 with dy and yb both 40.
        if (emFast) {
            dy = zv[3];
            y1 = 1;
            yb = zv[3];
        }
        if (m > 0) {
            n = mz["Count"];
            // Even division of the chip. One zone or fewer means the full height as a single area,
            // and more zones than rows is reported and falls back to the zone in "Zonesd".
            if (m & 2) {
                if (n <= 1) {
                    y1 = 1;
                    dy = yb = m_nChipHeight;
                    m = 0;
                } else if (m_nChipHeight / n >= 1) {
                    m_nZones = n;
                } else {
                    Report(kSource, n, "too many zones", ctx, m_nChipHeight);
                    m = 0;
                }
            } else {
                // Counts the manual zones and checks their order. Zones without the current use
                // bit are skipped, so they may overlap others. After 10 to 20, a zone from 15 is
                // refused because 15 is not above 20.
                m_nZones = 0;
                int32_t last = 0;
                for (int32_t i = 0; i < n; ++i) {
                    if ((mz["Use"][i].Get(3) & k) == 0) continue;
                    const int32_t from = mz["From"][i], to = mz["To"][i];
                    if (from > last && to >= from && to <= m_nChipHeight) {
                        ++m_nZones;
                        last = to;
                        continue;
                    }
                    Report(kSource, i, "wrong multi zone limits", ctx, from, to);
                    m = 0;
                    y1 = zv[2];
                    dy = int32Of(int64_t{zv[3]} - zv[2] + 1);
                    break;
                }
                // Fewer than two usable zones are read as one ordinary area.
                if (m_nZones < 2) m = 0;
            }
        }
        // No row binning given means the whole zone height in one row. This has to follow the
        // branches above, which may still change dy.
        if (yb <= 0) yb = dy;
        // A chip with a single row has nothing to select vertically, and its columns are binned by
        // the module.
        if (m_nChipHeight <= 1) {
            binning = xb;
            y1 = 1;
            xb = 1;
        } else if (e & 0x10) {
            binning = xb;
            xb = 1;
        }
    }
    m_nBinning = binning;
    // Rows the component bins hold binned elements: extra pixels count as such.
    m_nFirstPixel = binning == 1 && extraElements ? extraElements : firstPixel;
    m_nPointLimit = int32Of(limit);
    HRESULT hr = S_OK;
    if (m <= 0) {
        // A row binning smaller than the zone height leaves several rows, which needs the image
        // format. Otherwise the result is one row, read by crop or scan.
        const qvCCDDataType format = yb != dy ? QVMCD_ACQ_FORMAT_IMAGE
                                     : emFast ? QVMCD_ACQ_FORMAT_CROP
                                              : QVMCD_ACQ_FORMAT_SCAN;
        if (FAILED(hr = m_qvCCD->DefineAcquisitionFormat(format, 1))) {
            Report(kSource, static_cast<int32_t>(hr),
                   "m_qvCCD->DefineAcquisitionFormat( format, 1)", ctx, 1525);
            return E_FAIL;
        }
        if (FAILED(hr = m_qvCCD->DefineArea(1, x1, y1, dx, dy, xb, yb))) {
            Report(kSource, static_cast<int32_t>(hr), "m_qvCCD->DefineArea(1,x1,y1,dx,dy,xb,yb)",
                   ctx, 1526);
            return E_FAIL;
        }
        trace.Write("X from,size", x1, dx);
        trace.Write("Y from,size", y1, dy);
        trace.Write("binning x,y", xb, yb);
        m_nZones = 1;
        m_nMultiZoneShow = 0;
    } else {
        // The format takes the number of areas before they are defined, so m_nZones must already
        // hold the count from the checks above.
        if (FAILED(hr = m_qvCCD->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, m_nZones))) {
            Report(kSource, static_cast<int32_t>(hr),
                   "m_qvCCD->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN,m_Zones)", ctx, 1538);
            return E_FAIL;
        }
        const int32_t zh = m_nChipHeight / n;
        trace.Write("Y count,XB", m_nZones, xb);
        trace.Write("X from,size", x1, dx);
        // Counted again from zero, because the running value serves as the area number in
        // DefineArea.
        m_nZones = 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t y = 0, height = 0;
            if (m & 2) {
                // Spreads the start rows evenly while each zone keeps the rounded-down height. For
                // 100 rows and 3 zones the starts are 1, 34 and 68 with 33 rows each, so row 67
                // belongs to no zone.
                y = static_cast<int32_t>(
                        std::trunc(static_cast<double>(m_nChipHeight) * i / n + 0.49)) +
                    1;
                height = zh;
            } else {
                if ((mz["Use"][i].Get(3) & k) == 0) continue;
                y = mz["From"][i];
                height = static_cast<int32_t>(mz["To"][i]) - y + 1;
            }
            // The height is passed as the row binning too, so each zone yields one spectrum.
            if (FAILED(hr = m_qvCCD->DefineArea(++m_nZones, x1, y, dx, height, xb, height))) {
                Report(kSource, static_cast<int32_t>(hr),
                       "m_qvCCD->DefineArea(++m_Zones,x1,y1,dx,dy,xb,dy)", ctx, 1552);
                return E_FAIL;
            }
            trace.Write("Y", y, height);
        }
        if (m_nZones < 1) m_nZones = 1;
        m_nMultiZoneShow =
            k == 1 ? static_cast<int32_t>(mz["RTD"]) : static_cast<int32_t>(mz["Acc"]);
    }
    int32_t size = 0;
    m_qvCCD->get_DataSize(&size);
    return S_OK;
}

// Takes From and To of the zones as one flat list, has ArrangeLimits put it in order for the given
// row limit, and writes it back. The stored limits change only if that succeeds.
HRESULT CVQDetector::Arrange(int32_t count, int32_t size, CVQStatus* ctx) {
    if (count < 1 || count > 100 || size < 2) return E_FAIL;
    const int32_t index = InstanceIndex(ctx);
    if (index < 0) return E_FAIL;
    const CVQVar mz = Par(ctx, index)["MultiZone"];
    std::vector<int32_t> v;
    for (int32_t i = 0; i < count; ++i) {
        v.push_back(mz["From"][i]);
        v.push_back(mz["To"][i]);
    }
    if (!ArrangeLimits(v, size)) return E_FAIL;
    for (int32_t i = 0; i < count; ++i) {
        mz["From"][i] = v[static_cast<size_t>(2 * i)];
        mz["To"][i] = v[static_cast<size_t>(2 * i + 1)];
    }
    return S_OK;
}

namespace {

// Plain function for the panel's edit cells. The cast is unchecked, so object must be a
// CVQDetector.
int32_t ArrangeCommand(void* object, int32_t count, int32_t size, CVQStatus* ctx) {
    return static_cast<CVQDetector*>(object)->Arrange(count, size, ctx);
}

// A list bound to node, its entries the texts list / i for i below count.
void ListCombo(CVQPanelWriter& p, const CVQVar& node, const CVQVar& list, int32_t count,
               uint32_t flags = 0) {
    p.Add(VQW_KIND_COMBO, nullptr, &node, flags, 0);
    p.NoCommand();
    p.Open();
    for (int32_t i = 0; i < count; ++i) {
        const std::string text = list[i].GetString().c_str();
        p.Add(VQW_KIND_MENU_ENTRY, text.c_str());
        p.NoCommand();
    }
    p.Close();
}

// A list of fixed items, wide enough for the longest of them (a narrow
// column otherwise cuts the chosen item).
void FixedCombo(CVQPanelWriter& p, const CVQVar& node, const char* const* items, int32_t count) {
    p.Add(VQW_KIND_COMBO, nullptr, &node, 0, 0);
    size_t longest = 0;
    for (int32_t i = 0; i < count; ++i) longest = std::max(longest, std::strlen(items[i]));
    // Two characters more than the longest item, but at least 12: "Profile of spectra" gives 20,
    // and the Default/Custom list gives 12.
    p.Size(static_cast<double>(std::max<size_t>(longest + 2, 12)));
    p.NoCommand();
    p.Open();
    for (int32_t i = 0; i < count; ++i) {
        p.Add(VQW_KIND_MENU_ENTRY, items[i]);
        p.NoCommand();
    }
    p.Close();
}

// The editor of the manual zones: number, From, To and the two use bits per
// zone; limits out of order are shown in red, with a note below.
void ZoneTable(CVQPanelWriter& p, CVQDetector& d, const CVQVar& mz, int32_t count, int32_t rows) {
    p.Grid(1976, 0, 5);
    for (const char* heading : {"Zone", "From", "To", "RTD", "Acc"})
        p.Add(VQW_KIND_SMALL_LABEL, heading);
    bool wrong = false;
    // The last row of the zone before, 0 ahead of the first zone. Each From has to lie above it.
    int32_t t0 = 0;
    for (int32_t i = 0; i < count; ++i) {
        p.Label(std::to_string(i + 1).c_str());
        const CVQVar from = mz["From"][i], to = mz["To"][i], use = mz["Use"][i];
        // A stored To at the end of the integers has no row after it.
        from.SetDefault(t0 < INT32_MAX ? t0 + 1 : INT32_MAX);
        // A new zone starts as the single row right after the zone before it.
        to.SetDefault(static_cast<int32_t>(from));
        const int32_t f = from, t = to;
        p.Add(VQW_KIND_EDIT, nullptr, &from, 0, 4);
        p.Bind(ArrangeCommand, count, rows, kArrange);
        // Limits are only marked here, not changed. With zones 10 to 20 and 15 to 30, the second
        // From is red, and so is the first To, because 20 is not below 15.
        if (f <= t0) {
            p.Property(VQWP_COLOURS, 255, 0);
            wrong = true;
        }
        // The last zone ends below the row limit, as the arranged limits do.
        const int32_t next = i + 1 < count ? static_cast<int32_t>(mz["From"][i + 1]) : rows;
        p.Add(VQW_KIND_EDIT, nullptr, &to, 0, 4);
        p.Bind(ArrangeCommand, count, rows, kArrange);
        if (t < f || t >= next) {
            p.Property(VQWP_COLOURS, 255, 0);
            wrong = true;
        }
        // Both bits set, so a new zone takes part in RTD and Acc until a box is cleared. The two
        // boxes share this one value, and SetZones tests the same bits.
        use.SetDefault(int32_t{3});
        p.Add(VQW_KIND_CHECK, "", &use, 0, 1);
        p.NoCommand();
        p.Add(VQW_KIND_CHECK, "", &use, 0, 2);
        p.NoCommand();
        t0 = t;
    }
    p.Close();
    static_cast<void>(d);
    if (!wrong) return;
    p.Identity(1999);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    p.Property(VQWP_COLOURS, 0, 200 | (220 << 8) | (240 << 16));
    p.Open();
    p.Add(VQW_KIND_LABEL, "Wrong zones definition values", nullptr, 0, 0, 0, nullptr,
          "Zones must be in increasing order and not overlapped");
    p.Property(VQWP_COLOURS, 255 | (36 << 8) | (36 << 16), 200 | (220 << 8) | (240 << 16));
    p.Close();
}

}  // namespace

// Draws the panel for one of the instances 0 to 4 from its stored parameters. Drawing also
// corrects some of them, namely the ADC entry and the number of zones, and supplies defaults. The
// result is 0 on every path.
int32_t CVQDetector::AcquisitionPanel(IVQWidger* widger, int32_t index, CVQStatus* ctx) {
    if (index < 0 || index > 4 || !widger) return 0;
    CVQPanelWriter p(widger, ctx, g_Module.Key(), this);
    const CVQVar par = Par(ctx, index), dev = Dev(ctx, index);
    p.Grid(1905, 0, 2);
    p.Label("Settings", 0x200000);
    const char* const custom[2] = {"Default", "Custom"};
    FixedCombo(p, par["Custom"], custom, 2);
    if (static_cast<int32_t>(par["Custom"]) != 0) {
        p.Label("Gain");
        ListCombo(p, par["Gain"], par["GainName"], par["Gains"]);
        p.Label("ADC");
        par["ADC"].SetDefault(int32_t{0});
        ListCombo(p, par["ADC"], par["ADCName"], par["ADCs"]);
        // A choice of vertical speed is offered only when there is more than one.
        if (static_cast<int32_t>(par["VSpeeds"]) > 1) {
            p.Label("VSpeed");
            ListCombo(p, par["VSpeed"], par["VSpeedName"], par["VSpeeds"]);
        }
    }
    const CVQVar em = par["EMCCD"];
    // Bit 0 of "EMCCD" brings up the EM controls, and bit 1 is the state of the check box.
    if (static_cast<int32_t>(em) & 1) {
        p.Add(VQW_KIND_CHECK, "EM Gain", &em, 0, 2);
        p.NoCommand();
        const uint32_t off = (static_cast<int32_t>(em) & 2) ? 0 : 0x100;
        p.Grid(1945, 1073741825u, 100);
        const CVQVar gain = par["EmGain"];
        p.Add(VQW_KIND_EDIT, nullptr, &gain, off, 4);
        p.NoCommand();
        p.Add(VQW_KIND_SLIDER, nullptr, &gain, off, 0, 1000000);
        p.NoCommand();
        p.Close();
        const int32_t amplifier = static_cast<int32_t>(em) & 3, adc = par["ADC"];
        // Entries 0 to 2 of the ADC list belong to the normal amplifier and those from 3 to the EM
        // one. Switching EM on moves entry 1 to 4, and switching it off moves it back. The
        // comparisons with 3 keep repeated drawing from shifting it again.
        if (amplifier == 3 && adc < 3) par["ADC"] = adc + 3;
        if (amplifier == 1 && adc >= 3) par["ADC"] = adc - 3;
    }
    p.Close();
    const CVQVar mz = par["MultiZone"];
    // The same bit that SetZones requires for multiple zones. Without it the panel ends after the
    // settings.
    if ((static_cast<int32_t>(mz["Mode"]) & 1) == 0) return 0;
    const char* const title = "Multiple readout zones";
    const CVQVar word = p.WidgetState(title);
    int32_t initial = 0x80400;
    if (Root() &&
        (Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 2))
        initial |= 0x100;
    word.SetDefault(initial);
    p.Add(VQW_KIND_FRAME, title, &word, static_cast<uint32_t>(static_cast<int32_t>(word)), 1);
    p.Open();
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    p.Add(VQW_KIND_COLLAPSE, nullptr, &word, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    p.Close();
    p.Open();
    p.Grid(1963, 0, 2);
    p.Label("RTD mode");
    FixedCombo(p, mz["RTD"], kShowModes, 4);
    p.Label("Acc. mode");
    FixedCombo(p, mz["Acc"], kShowModes, 4);
    p.Close();
    p.Label("Number of zones");
    mz["Count"].SetDefault(int32_t{1});
    const CVQVar count = mz["Count"];
    // The corrected number is stored, not just shown. Arrange refuses counts outside 1 to 100, and
    // the table's edit cells pass this one to it.
    if (static_cast<int32_t>(count) < 1) count = 1;
    if (static_cast<int32_t>(count) > 100) count = 100;
    p.Grid(1967, 1073741825u, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &count, 0, 4);
    p.NoCommand();
    p.Add(VQW_KIND_SPINNER, nullptr, &count, 0, 1, 100);
    p.NoCommand();
    p.Close();
    const CVQVar mode = mz["Mode"];
    p.Add(VQW_KIND_CHECK, "Auto selection", &mode, 0, 2);
    p.NoCommand();
    // With auto selection SetZones divides the chip itself and ignores the manual limits, so the
    // table is left out.
    if ((static_cast<int32_t>(mode) & 2) == 0) {
        // Without a usable chip height, the row limit comes from the instance's device settings,
        // which lets the table be edited with no component present.
        const int32_t rows =
            m_nChipHeight > 1 ? m_nChipHeight : static_cast<int32_t>(dev["Zonesd"][1]);
        ZoneTable(p, *this, mz, count, rows);
    }
    p.Close();
    return 0;
}

}  // namespace vqqv
