#pragma once
// The numbers of the drawing service that modules pass and read: the flag
// words of IVQDrawer's operations, the item and paint flags of a paint call,
// and the bits of an area's "Style" and axis style that the drawer reads.
// Modules are compiled against these values: never renumber them.

#include <cstdint>

// Style kinds: the low four bits of the selection flags (SelectStyle, CVQDrawScope).
inline constexpr uint32_t VQST_PEN = 0;
inline constexpr uint32_t VQST_BRUSH = 1;
inline constexpr uint32_t VQST_FONT = 2;
inline constexpr uint32_t VQST_TEXT_COLOUR = 3;
inline constexpr uint32_t VQST_KIND_MASK = 0xF;
inline constexpr uint32_t VQST_DOTTED = 0x1000;              // pen: dotted
inline constexpr uint32_t VQST_NO_SELECT = 0x2000;           // scope: select nothing
inline constexpr uint32_t VQST_DOTTED_UNLESS_HOT = 0x10000;  // pen: dotted unless hovered
// Default colours: bit 31 asks for a colour contrasting with the background
// unless the node's colour has bit 30.
inline constexpr uint32_t VQ_COLOUR_CONTRAST = 0x80000000u;
inline constexpr uint32_t VQ_COLOUR_FIXED = 0x40000000u;

// DrawBox kinds (low byte of the flags) and flags.
inline constexpr uint32_t VQDB_LINE = 0;
inline constexpr uint32_t VQDB_MOVE = 1;     // starts a path at (x1, y1)
inline constexpr uint32_t VQDB_LINE_TO = 2;  // continues the path to (x1, y1)
inline constexpr uint32_t VQDB_OUTLINE = 3;  // closed outline through the four corners
inline constexpr uint32_t VQDB_ELLIPSE = 4;
inline constexpr uint32_t VQDB_MARK = 5;   // 7 x 7 hollow circle around (x1, y1)
inline constexpr uint32_t VQDB_TRACK = 6;  // hover tracking only
inline constexpr uint32_t VQDB_HOLLOW_ELLIPSE = 7;
inline constexpr uint32_t VQDB_FILL = 8;  // opaque fill with the last brush colour
inline constexpr uint32_t VQDB_KIND_MASK = 0xFF;
// An item that offers a spectral or an intensity unit: the graph popup over
// the hovered item offers its units (the bits are copied to the hover word).
inline constexpr uint32_t VQDB_ITEM_SPECTRAL_UNIT = 0x1000;
inline constexpr uint32_t VQDB_ITEM_INTENSITY_UNIT = 0x2000;
inline constexpr uint32_t VQDB_PIXELS = 0x10000;         // the numbers are pixels
inline constexpr uint32_t VQDB_HALF_SIZES = 0x20000;     // (x2, y2) are half sizes around (x1, y1)
inline constexpr uint32_t VQDB_CORNER_MARKS = 0x40000;   // marks on the four corners
inline constexpr uint32_t VQDB_NO_HOT_SPOT = 0x80000;  // not tracked while the hot-spot state is 16

// DrawCurve flags.
inline constexpr uint32_t VQDC_PIXELS = 0x1;  // the points are pixels (pieces are honoured)

// DrawShape kinds (low 16 bits) and flags; the result is 1 on a hit.
inline constexpr int32_t VQDS_ANY = 0;
inline constexpr int32_t VQDS_POINT = 1;
inline constexpr int32_t VQDS_EDGE = 2;
inline constexpr int32_t VQDS_BOX_MOVE = 3;
inline constexpr int32_t VQDS_BOX = 4;
inline constexpr int32_t VQDS_PIXELS = 0x10000;

// DrawLabel and TextExtent flags.
inline constexpr uint32_t VQDL_CENTRE = 0x1;
inline constexpr uint32_t VQDL_NO_OVERLAP = 0x2;  // skipped when it touches an earlier label
inline constexpr uint32_t VQDL_MIDDLE = 0x8;      // centred vertically
inline constexpr uint32_t VQDL_VERTICAL = 0x10;   // turned by 90 degrees
inline constexpr uint32_t VQDL_BOTTOM = 0x20;
inline constexpr uint32_t VQDL_RIGHT = 0x100;
inline constexpr uint32_t VQDL_FOCUS = 0x200;     // focus rectangle around the label
inline constexpr uint32_t VQDL_UNIT = 0x400;      // "cm-" + 0xB9 drawn with a raised minus
inline constexpr uint32_t VQDL_WIDE = 0x800;      // the text is char16_t
inline constexpr uint32_t VQDL_INSIDE = 0x10000;  // kept inside the full rectangle
inline constexpr uint32_t VQDL_EMPTY_WHEN_SKIPPED = 0x20000;
inline constexpr uint32_t VQDL_LINE_ELLIPSIS = 0x80000;  // one line in the rectangle, ellipsis
inline constexpr uint32_t VQDL_WRAP = 0x100000;          // wrapped and centred in the rectangle
inline constexpr uint32_t VQDL_FIT = 0x200000;           // wrapped, font shrunk to fit

// BuildPalette modes and the palette kinds (bits 0x700 of the drawer's style).
inline constexpr int32_t VQPM_RAW = 0x1;         // no range limit, no background entry
inline constexpr int32_t VQPM_FROM_BLACK = 0x2;  // the plain kind always ramps from black
inline constexpr uint32_t VQ_PALETTE_MASK = 0x700;
inline constexpr uint32_t VQ_PALETTE_COLOUR = 0x000;
inline constexpr uint32_t VQ_PALETTE_CUBE = 0x100;
inline constexpr uint32_t VQ_PALETTE_HEAT = 0x200;
inline constexpr uint32_t VQ_PALETTE_HUE = 0x300;
inline constexpr uint32_t VQ_PALETTE_GREY = 0x400;
inline constexpr uint32_t VQ_PALETTE_JET = 0x500;
inline constexpr uint32_t VQ_PALETTE_COPPER = 0x600;
inline constexpr uint32_t VQ_PALETTE_FIRE = 0x700;
inline constexpr int32_t VQ_PALETTE_BYTES = 768;  // 256 entries of blue, green, red

// Project3D state codes and projection mode bits.
inline constexpr int32_t VQ3D_GET_LIMITS = 12345;  // six doubles into the depth argument
inline constexpr int32_t VQ3D_ENTER_BOX = 12346;   // inputs refer to the unadjusted limits
inline constexpr int32_t VQ3D_LEAVE_BOX = 12347;
inline constexpr int32_t VQ3D_SET_ROTATION = 12348;  // centre (x, y), angle z
inline constexpr int32_t VQ3D_ROTATE_POINT = 12350;  // rotates (*px, *py) about (x, y) by z
inline constexpr int32_t VQ3D_NEARER = 0x1;          // perspective factor + 0.05
inline constexpr int32_t VQ3D_NORMALISE = 0x2;       // data values are normalised first
inline constexpr int32_t VQ3D_DOUBLES = 0x10;        // px and py receive doubles

// Item flags of a paint call (the drawer's m_nItem).
inline constexpr uint32_t VQIF_ACTIVE_DATA = 0x1;
inline constexpr uint32_t VQIF_FIRST = 0x2;
inline constexpr uint32_t VQIF_LAST = 0x4;
inline constexpr uint32_t VQIF_ACTIVE_AREA = 0x8;
inline constexpr uint32_t VQIF_FULL_PASS = 0x10;

// Paint flags (the drawer's m_nPaint; argument of PaintArea).
inline constexpr uint32_t VQPF_PRINT_MARGINS = 0x1;
inline constexpr uint32_t VQPF_OTHER_DEVICE = 0x2;  // no SaveDC/RestoreDC; printer pens
inline constexpr uint32_t VQPF_COMPACT = 0x4;       // no outer margins
inline constexpr uint32_t VQPF_MONO = 0x20;         // black-and-white output
inline constexpr uint32_t VQPF_FIT_3D = 0x40;
inline constexpr uint32_t VQPF_LAYOUT_ONLY = 0x80;
inline constexpr uint32_t VQPF_NO_BACKGROUND = 0x200;
inline constexpr uint32_t VQPF_BACK_COLOUR = 0x400;
inline constexpr uint32_t VQPF_ANY_SIZE = 0x800;  // paint even below 10 pixels
inline constexpr uint32_t VQPF_NO_MARGINS = 0x2000;
inline constexpr uint32_t VQPF_STALE = 0x8000;  // set by the drawer: the picture is abandoned
inline constexpr uint32_t VQPF_COLOUR_RAMP = 0x10000;
inline constexpr uint32_t VQPF_ZOOM_PENS = 0x100000;

// Area "Style" bits as the drawer reads them.
inline constexpr uint32_t VQAS_KIND_MASK = 0x3;  // 0 curves, 1 and 2 raster kinds
inline constexpr uint32_t VQAS_RASTER = 0x1;
inline constexpr uint32_t VQAS_3D = 0x2;
inline constexpr uint32_t VQAS_SEVERAL = 0x10;
inline constexpr uint32_t VQAS_OWN_SCALE = 0x20;
inline constexpr uint32_t VQAS_TILES = 0x40;
inline constexpr uint32_t VQAS_NO_MARGINS = 0x2000;
inline constexpr uint32_t VQAS_NO_FRAME = 0xF000;  // all four: no frame strips
inline constexpr uint32_t VQAS_STATIC = 0x8000;
inline constexpr uint32_t VQAS_LEGEND = 0x10000;  // the legend is shown
inline constexpr uint32_t VQAS_ONE_DIM = 0x100000;
inline constexpr uint32_t VQAS_CURVES = 0x200000;
inline constexpr uint32_t VQAS_PALETTE_VARIANT = 0x400000;
inline constexpr uint32_t VQAS_RECEIVES_OVERLAYS = 0x2000000;
inline constexpr uint32_t VQAS_EQUAL_SCALE = 0x4000000;
inline constexpr uint32_t VQAS_KEEP_OVERLAY_SUM = 0x10000000;
inline constexpr uint32_t VQAS_MAP_COLOURS = 0x20000000;

// Axis style bits (the drawer's m_nAxisStyle). For screen axis a (0 bottom,
// 1 left, 2 left of 3-D images, 3 colour scale): bit a the axis, bit 4 + a
// its numbers, bit 8 + a its label.
inline constexpr uint32_t VQAX_LOG_X = 0x40000;
inline constexpr uint32_t VQAX_TITLE = 0x2000000;
inline constexpr uint32_t VQAX_LOG_Y = 0x80000000u;  // and the colour map
