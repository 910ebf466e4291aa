/*
 * Gives window code its compile-time numbers at global scope, with small constexpr helpers that
 * pack two 16-bit halves into one message parameter and take them apart again. Nothing here holds
 * state. A number has meaning only within its group: the same value recurs as a style of one
 * control, a message to another and a flag of a call. Some groups are bits to combine with OR,
 * others are plain numbers kept in the low bits of a style, and those need a mask and an equality
 * test. On the message path, a sender packs with MAKEWPARAM or MAKELPARAM; the receiver splits
 * with LOWORD and HIWORD for ids and codes, or with the GET_ helpers where the sign matters.
 */
#pragma once
// Window styles, control messages and notifications, drawing flags and the
// other numbers the widget system, graph areas and module panels pass to the
// window layer. Values are those of the public documentation; they sit at
// global scope beside the message numbers of platform/os/win_constants.h.

#include <cstdint>

#include "platform/os/win_constants.h"
#include "platform/ui/gdi_types.h"

// Window styles and extended styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// Bit 31: a style word held in a signed 32-bit integer turns negative once this is set, so test it
// with & and compare against zero for inequality, not with > 0.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). A window with a border alone
// already gives a nonzero style & WS_CAPTION, so a caption is present only if the masked value
// equals WS_CAPTION.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
// This bit and the next are shared with WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. On a control
// inside a dialog they mean group start and tab stop; on a window with a caption they mean the two
// title bar boxes.
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
// The sum of WS_CAPTION, WS_SYSMENU, WS_THICKFRAME and the two box bits: 0xC00000 + 0x80000 +
// 0x40000 + 0x20000 + 0x10000 = 0xCF0000.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr uint32_t WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
// Extended styles live in a word of their own and reuse the bits of the ordinary one: this value
// is also WS_GROUP, and WS_EX_LAYERED is also WS_SYSMENU. Read and write them through GWL_EXSTYLE,
// never mixed with GWL_STYLE.
inline constexpr uint32_t WS_EX_STATICEDGE = 0x00020000;
inline constexpr uint32_t WS_EX_LAYERED = 0x00080000;

// RedrawWindow.
inline constexpr uint32_t RDW_INVALIDATE = 0x0001;
// Takes effect only together with RDW_INVALIDATE; alone it erases nothing.
inline constexpr uint32_t RDW_ERASE = 0x0004;
inline constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
inline constexpr uint32_t RDW_UPDATENOW = 0x0100;

// Class styles.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// Window words.
inline constexpr int32_t GWLP_WNDPROC = -4;
inline constexpr int32_t GWL_ID = -12;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWL_USERDATA = -21;
// The same slot as GWL_USERDATA, so a write under one name replaces what was stored under the
// other. A pointer kept here needs the pointer-sized accessors, since a 32-bit one cuts it in half
// on a 64-bit build.
inline constexpr int32_t GWLP_USERDATA = -21;

// SetWindowPos flags.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
// The NO flags name arguments to ignore, so passing none of them moves, resizes and restacks at
// once. SWP_NOMOVE | SWP_NOZORDER (0x0006) leaves only the size to change, though the window may
// still be activated unless SWP_NOACTIVATE is added.
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// Relations of GetWindow: the sibling just below and just above in z-order.
inline constexpr uint32_t GW_HWNDNEXT = 2;
inline constexpr uint32_t GW_HWNDPREV = 3;

// Activation states of WM_ACTIVATE and size codes of WM_SIZE.
inline constexpr uint32_t WA_INACTIVE = 0;
// The state sits in the low word of WM_ACTIVATE's wParam, and the high word tells whether the
// window is minimized. Take LOWORD before comparing.
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;
// One notch of the wheel. Fine-grained wheels send less at a time, and 40 / 120 is 0 in integer
// arithmetic, so a handler that counts notches has to carry the remainder over: three messages of
// 40 make one notch.
inline constexpr int32_t WHEEL_DELTA = 120;

// Scroll codes of track bars (scroll bars use the SB_ codes of the same numbers).
inline constexpr uint32_t TB_LINEUP = 0;
inline constexpr uint32_t TB_LINEDOWN = 1;
inline constexpr uint32_t TB_PAGEUP = 2;
inline constexpr uint32_t TB_PAGEDOWN = 3;
// With this code and TB_THUMBTRACK the high word of wParam carries the slider position. With the
// other codes it does not, and the position comes from TBM_GETPOS.
inline constexpr uint32_t TB_THUMBPOSITION = 4;
inline constexpr uint32_t TB_THUMBTRACK = 5;
inline constexpr uint32_t TB_TOP = 6;
inline constexpr uint32_t TB_BOTTOM = 7;
inline constexpr uint32_t TB_ENDTRACK = 8;

// Buttons.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
// The plain check box, radio and three-state types only report a click, and the owner changes the
// mark with BM_SETCHECK. Their AUTO counterparts change it themselves, so toggling again in the
// click handler would undo the click.
inline constexpr uint32_t BS_CHECKBOX = 0x2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_3STATE = 0x5;
inline constexpr uint32_t BS_AUTO3STATE = 0x6;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
// Button types are numbers, not bits: BS_GROUPBOX (7) and BS_OWNERDRAW (0xB) both contain
// BS_CHECKBOX (2). Mask first, then compare: 0x50010009 & 0xF is 9, BS_AUTORADIOBUTTON.
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t BS_BITMAP = 0x80;
inline constexpr uint32_t BS_PUSHLIKE = 0x1000;
inline constexpr uint32_t BS_MULTILINE = 0x2000;
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_SETSTATE = 0x00F3;
inline constexpr uint32_t BM_SETSTYLE = 0x00F4;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr uint32_t BM_GETIMAGE = 0x00F6;
inline constexpr uint32_t BM_SETIMAGE = 0x00F7;
inline constexpr uint32_t BST_UNCHECKED = 0;
inline constexpr uint32_t BST_CHECKED = 1;
inline constexpr uint32_t BST_INDETERMINATE = 2;
// A bit that BM_GETSTATE adds to the check mark in the low two bits. A checked button held down
// reads 1 | 4 = 5, so mask with 3 before comparing with BST_CHECKED.
inline constexpr uint32_t BST_PUSHED = 4;
inline constexpr uint32_t IMAGE_BITMAP = 0;

// Statics.
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_NOPREFIX = 0x80;
// A static control without this style sends its parent no STN_CLICKED or STN_DBLCLK.
inline constexpr uint32_t SS_NOTIFY = 0x100;
inline constexpr uint32_t SS_CENTERIMAGE = 0x200;
inline constexpr uint32_t STM_SETIMAGE = 0x0172;
inline constexpr uint32_t STM_GETIMAGE = 0x0173;
inline constexpr uint32_t STN_CLICKED = 0;
inline constexpr uint32_t STN_DBLCLK = 1;

// Edits.
inline constexpr uint32_t ES_LEFT = 0x0;
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_RIGHT = 0x2;
inline constexpr uint32_t ES_MULTILINE = 0x4;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x40;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t ES_NUMBER = 0x2000;
inline constexpr uint32_t EM_GETSEL = 0x00B0;
// Start 0 with end -1 selects the whole text; start -1 removes the selection.
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
// Limits what the user can type or paste, not text set by the program, which may be longer.
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;

// Combo boxes.
inline constexpr uint32_t CBS_SIMPLE = 0x1;
inline constexpr uint32_t CBS_DROPDOWN = 0x2;
// Equal to CBS_SIMPLE | CBS_DROPDOWN, so a bit test for CBS_DROPDOWN also matches a drop-down
// list. Compare style & 3 with the wanted kind.
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t CBS_OWNERDRAWFIXED = 0x10;
inline constexpr uint32_t CBS_AUTOHSCROLL = 0x40;
inline constexpr uint32_t CBS_SORT = 0x100;
inline constexpr uint32_t CBS_HASSTRINGS = 0x200;
inline constexpr uint32_t CBS_NOINTEGRALHEIGHT = 0x400;
inline constexpr uint32_t CB_GETEDITSEL = 0x0140;
inline constexpr uint32_t CB_LIMITTEXT = 0x0141;
inline constexpr uint32_t CB_SETEDITSEL = 0x0142;
inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_DELETESTRING = 0x0144;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
// Copies the text with no limit on length, so size the buffer from CB_GETLBTEXTLEN first, plus one
// character for the terminating zero.
inline constexpr uint32_t CB_GETLBTEXT = 0x0148;
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
// Matches the start of an entry, ignoring case: "ab" finds "Abacus". CB_FINDSTRINGEXACT wants the
// whole text. The search begins after the given index and wraps round, so -1 starts at the first
// entry.
inline constexpr uint32_t CB_FINDSTRING = 0x014C;
inline constexpr uint32_t CB_SELECTSTRING = 0x014D;
// Sends the parent no selection notification, so code that depends on one has to run its own
// update. Index -1 clears the selection and returns CB_ERR although nothing failed.
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
inline constexpr uint32_t CB_FINDSTRINGEXACT = 0x0158;
// Signed, because it shares the return value with indexes. Entry 0 is a valid result, so compare
// with CB_ERR instead of testing for zero; item data of -1 cannot be told from a failure.
inline constexpr int32_t CB_ERR = -1;

// List boxes.
inline constexpr uint32_t LBS_NOTIFY = 0x1;
inline constexpr uint32_t LBS_SORT = 0x2;
inline constexpr uint32_t LBS_MULTIPLESEL = 0x8;
inline constexpr uint32_t LBS_OWNERDRAWFIXED = 0x10;
inline constexpr uint32_t LBS_HASSTRINGS = 0x40;
inline constexpr uint32_t LBS_USETABSTOPS = 0x80;
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x100;
inline constexpr uint32_t LBS_EXTENDEDSEL = 0x800;
inline constexpr uint32_t LB_ADDSTRING = 0x0180;
inline constexpr uint32_t LB_INSERTSTRING = 0x0181;
inline constexpr uint32_t LB_DELETESTRING = 0x0182;
inline constexpr uint32_t LB_RESETCONTENT = 0x0184;
// For multiple-selection list boxes; LB_SETCURSEL serves the single-selection kind. The on/off
// flag goes in wParam and the index in lParam, where -1 means every entry.
inline constexpr uint32_t LB_SETSEL = 0x0185;
inline constexpr uint32_t LB_SETCURSEL = 0x0186;
inline constexpr uint32_t LB_GETSEL = 0x0187;
inline constexpr uint32_t LB_GETCURSEL = 0x0188;
inline constexpr uint32_t LB_GETTEXT = 0x0189;
inline constexpr uint32_t LB_GETTEXTLEN = 0x018A;
inline constexpr uint32_t LB_GETCOUNT = 0x018B;
inline constexpr uint32_t LB_SELECTSTRING = 0x018C;
inline constexpr uint32_t LB_GETTOPINDEX = 0x018E;
inline constexpr uint32_t LB_FINDSTRING = 0x018F;
inline constexpr uint32_t LB_GETSELCOUNT = 0x0190;
inline constexpr uint32_t LB_SETHORIZONTALEXTENT = 0x0194;
inline constexpr uint32_t LB_SETTOPINDEX = 0x0197;
inline constexpr uint32_t LB_GETITEMDATA = 0x0199;
inline constexpr uint32_t LB_SETITEMDATA = 0x019A;
inline constexpr uint32_t LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr int32_t LB_ERR = -1;

// Track bars.
inline constexpr uint32_t TBS_HORZ = 0x0;
inline constexpr uint32_t TBS_VERT = 0x2;
inline constexpr uint32_t TBS_BOTH = 0x8;
inline constexpr uint32_t TBS_NOTICKS = 0x10;
inline constexpr uint32_t TBS_FIXEDLENGTH = 0x40;
// Track bar, progress bar, tooltip, up-down and animation messages all start from 0x0400 and
// overlap: 0x0401 is TBM_GETRANGEMIN, PBM_SETRANGE and TTM_ACTIVATE. The receiving control's class
// decides the meaning, so a message sent to the wrong kind of control does something else rather
// than fail.
inline constexpr uint32_t TBM_GETPOS = 0x0400;
inline constexpr uint32_t TBM_GETRANGEMIN = 0x0401;
inline constexpr uint32_t TBM_GETRANGEMAX = 0x0402;
inline constexpr uint32_t TBM_SETPOS = 0x0405;
// Packs both ends into one lParam, minimum in the low word, so each has 16 bits: 70000 would
// arrive as 4464. TBM_SETRANGEMIN and TBM_SETRANGEMAX take full numbers.
inline constexpr uint32_t TBM_SETRANGE = 0x0406;
inline constexpr uint32_t TBM_SETRANGEMIN = 0x0407;
inline constexpr uint32_t TBM_SETRANGEMAX = 0x0408;
inline constexpr uint32_t TBM_SETPAGESIZE = 0x0415;
inline constexpr uint32_t TBM_SETLINESIZE = 0x0417;
inline constexpr uint32_t TBM_GETTHUMBRECT = 0x0419;
inline constexpr uint32_t TBM_SETTHUMBLENGTH = 0x041B;

// Progress bars.
inline constexpr uint32_t PBM_SETRANGE = 0x0401;
inline constexpr uint32_t PBM_SETPOS = 0x0402;
inline constexpr uint32_t PBM_DELTAPOS = 0x0403;
inline constexpr uint32_t PBM_SETSTEP = 0x0404;
inline constexpr uint32_t PBM_STEPIT = 0x0405;
inline constexpr uint32_t PBM_SETRANGE32 = 0x0406;
inline constexpr uint32_t PBM_GETPOS = 0x0408;

// Up-down controls.
inline constexpr uint32_t UDS_WRAP = 0x1;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x2;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x4;
inline constexpr uint32_t UDS_ARROWKEYS = 0x20;
inline constexpr uint32_t UDS_HORZ = 0x40;
inline constexpr uint32_t UDS_HOTTRACK = 0x100;
// Word order is the reverse of TBM_SETRANGE: maximum in the low word, minimum in the high one, so
// 0 to 100 is MAKELPARAM(100, 0). UDM_SETRANGE32 takes the minimum in wParam and the maximum in
// lParam.
inline constexpr uint32_t UDM_SETRANGE = 0x0465;
inline constexpr uint32_t UDM_GETRANGE = 0x0466;
inline constexpr uint32_t UDM_SETPOS = 0x0467;
inline constexpr uint32_t UDM_GETPOS = 0x0468;
inline constexpr uint32_t UDM_SETRANGE32 = 0x046F;
inline constexpr uint32_t UDM_GETRANGE32 = 0x0470;
inline constexpr uint32_t UDM_SETPOS32 = 0x0471;
inline constexpr uint32_t UDM_GETPOS32 = 0x0472;

// Tab controls (wide forms).
inline constexpr uint32_t TCM_GETIMAGELIST = 0x1302;
inline constexpr uint32_t TCM_SETIMAGELIST = 0x1303;
inline constexpr uint32_t TCM_GETITEMCOUNT = 0x1304;
inline constexpr uint32_t TCM_DELETEITEM = 0x1308;
inline constexpr uint32_t TCM_DELETEALLITEMS = 0x1309;
inline constexpr uint32_t TCM_GETITEMRECT = 0x130A;
inline constexpr uint32_t TCM_GETCURSEL = 0x130B;
// Switches the tab without TCN_SELCHANGING or TCN_SELCHANGE, so the caller has to change the
// visible page itself.
inline constexpr uint32_t TCM_SETCURSEL = 0x130C;
inline constexpr uint32_t TCM_HITTEST = 0x130D;
inline constexpr uint32_t TCM_ADJUSTRECT = 0x1328;
inline constexpr uint32_t TCM_SETITEMSIZE = 0x1329;
inline constexpr uint32_t TCS_MULTILINE = 0x200;
inline constexpr uint32_t TCS_FIXEDWIDTH = 0x400;
inline constexpr uint32_t TCM_GETITEM = 0x133C;
inline constexpr uint32_t TCM_SETITEM = 0x133D;
inline constexpr uint32_t TCM_INSERTITEM = 0x133E;
inline constexpr uint32_t TCIF_TEXT = 0x1;
inline constexpr uint32_t TCIF_IMAGE = 0x2;
inline constexpr uint32_t TCIF_PARAM = 0x8;
// Image lists.
inline constexpr uint32_t ILC_COLOR24 = 0x18;

// Tooltips.
inline constexpr uint32_t TTS_ALWAYSTIP = 0x1;
inline constexpr uint32_t TTF_IDISHWND = 0x1;
inline constexpr uint32_t TTF_SUBCLASS = 0x10;
inline constexpr uint32_t TTM_ACTIVATE = 0x0401;
inline constexpr uint32_t TTM_ADDTOOL = 0x0432;
inline constexpr uint32_t TTM_DELTOOL = 0x0433;
inline constexpr uint32_t TTM_UPDATETIPTEXT = 0x0439;

// Animation controls.
inline constexpr uint32_t ACS_CENTER = 0x1;
inline constexpr uint32_t ACS_TRANSPARENT = 0x2;
inline constexpr uint32_t ACS_AUTOPLAY = 0x4;
inline constexpr uint32_t ACM_PLAY = 0x0465;
inline constexpr uint32_t ACM_STOP = 0x0466;
inline constexpr uint32_t ACM_OPEN = 0x0467;

// Notification codes of WM_NOTIFY.
inline constexpr int32_t NM_CLICK = -2;
inline constexpr int32_t NM_DBLCLK = -3;
inline constexpr int32_t NM_RETURN = -4;
inline constexpr int32_t NM_RCLICK = -5;
inline constexpr int32_t NM_SETFOCUS = -7;
inline constexpr int32_t NM_KILLFOCUS = -8;
inline constexpr int32_t NM_CUSTOMDRAW = -12;
inline constexpr int32_t TCN_SELCHANGE = -551;
// Comes before the switch, and a nonzero answer keeps the old tab; TCN_SELCHANGE comes after it,
// when TCM_GETCURSEL already gives the new one.
inline constexpr int32_t TCN_SELCHANGING = -552;
inline constexpr int32_t UDN_DELTAPOS = -722;
inline constexpr uint32_t CDRF_DODEFAULT = 0;
inline constexpr uint32_t CDRF_SKIPDEFAULT = 4;
inline constexpr uint32_t CDDS_PREPAINT = 1;

// Owner drawing.
inline constexpr uint32_t ODT_LISTBOX = 2;
inline constexpr uint32_t ODT_COMBOBOX = 3;
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODA_DRAWENTIRE = 0x1;
inline constexpr uint32_t ODA_SELECT = 0x2;
inline constexpr uint32_t ODA_FOCUS = 0x4;
// State bits do not line up with the ODA_ action bits: 0x4 is ODA_FOCUS as an action but
// ODS_DISABLED as a state, where focus is 0x10.
inline constexpr uint32_t ODS_SELECTED = 0x1;
inline constexpr uint32_t ODS_CHECKED = 0x8;
inline constexpr uint32_t ODS_DISABLED = 0x4;
inline constexpr uint32_t ODS_FOCUS = 0x10;
inline constexpr uint32_t ODS_HOTLIGHT = 0x40;

// DrawText.
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
// Works only with DT_SINGLELINE, as does DT_BOTTOM.
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
// Measures instead of drawing: the rectangle is changed to fit the text and no pixel is touched,
// so a second call without this flag does the drawing.
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;
inline constexpr uint32_t DT_HIDEPREFIX = 0x100000;

// TextOut alignment, background modes.
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_RIGHT = 2;
// Contains the TA_RIGHT bit, as TA_BASELINE (24) contains TA_BOTTOM (8). Test with (align &
// TA_CENTER) == TA_CENTER before looking for TA_RIGHT.
inline constexpr uint32_t TA_CENTER = 6;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t TA_BASELINE = 24;
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;

// Pens, brushes, fonts, stock objects.
inline constexpr int32_t PS_SOLID = 0;
inline constexpr int32_t PS_DASH = 1;
inline constexpr int32_t PS_DOT = 2;
inline constexpr int32_t PS_DASHDOT = 3;
inline constexpr int32_t PS_DASHDOTDOT = 4;
inline constexpr int32_t PS_NULL = 5;
inline constexpr int32_t PS_INSIDEFRAME = 6;
// One pixel on, one off: a cosmetic pen's dotted line (width 1 only).
inline constexpr int32_t PS_ALTERNATE = 8;
inline constexpr int32_t HS_HORIZONTAL = 0;
inline constexpr int32_t HS_VERTICAL = 1;
inline constexpr int32_t HS_FDIAGONAL = 2;
inline constexpr int32_t HS_BDIAGONAL = 3;
inline constexpr int32_t HS_CROSS = 4;
inline constexpr int32_t HS_DIAGCROSS = 5;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr int32_t WHITE_BRUSH = 0;
inline constexpr int32_t LTGRAY_BRUSH = 1;
inline constexpr int32_t GRAY_BRUSH = 2;
inline constexpr int32_t DKGRAY_BRUSH = 3;
inline constexpr int32_t BLACK_BRUSH = 4;
inline constexpr int32_t NULL_BRUSH = 5;
inline constexpr int32_t HOLLOW_BRUSH = 5;
inline constexpr int32_t WHITE_PEN = 6;
inline constexpr int32_t BLACK_PEN = 7;
inline constexpr int32_t NULL_PEN = 8;
inline constexpr int32_t SYSTEM_FONT = 13;
inline constexpr int32_t DEFAULT_GUI_FONT = 17;

// Raster operations of BitBlt / StretchBlt.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
// The byte in bits 16 to 23 is a truth table over source 0xCC and destination 0xAA: OR gives 0xEE
// here, AND gives 0x88 in SRCAND and XOR gives 0x66 in SRCINVERT.
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t PATCOPY = 0x00F00021;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;

// Device capabilities.
inline constexpr int32_t HORZRES = 8;
inline constexpr int32_t VERTRES = 10;
inline constexpr int32_t BITSPIXEL = 12;
inline constexpr int32_t LOGPIXELSX = 88;
// Converts point sizes to pixels as points * dpi / 72: 9 points at 96 dpi make 12 pixels.
inline constexpr int32_t LOGPIXELSY = 90;

// Results of clip operations.
inline constexpr int32_t ERROR_REGION = 0;
// A success, unlike ERROR_REGION, but the clip area is empty and nothing drawn will show.
inline constexpr int32_t NULLREGION = 1;
inline constexpr int32_t SIMPLEREGION = 2;
inline constexpr int32_t COMPLEXREGION = 3;

// Clipboard formats.
inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_METAFILEPICT = 3;
inline constexpr uint32_t CF_DIB = 8;
inline constexpr uint32_t CF_UNICODETEXT = 13;

// System colours.
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t COLOR_WINDOWTEXT = 8;
inline constexpr int32_t COLOR_HIGHLIGHT = 13;
inline constexpr int32_t COLOR_BTNFACE = 15;
inline constexpr int32_t COLOR_BTNSHADOW = 16;
inline constexpr int32_t COLOR_GRAYTEXT = 17;
inline constexpr int32_t COLOR_BTNTEXT = 18;
inline constexpr int32_t COLOR_BTNHIGHLIGHT = 20;

// Word packing of message parameters.
constexpr uint16_t LOWORD(uintptr_t v) {
    // The result is unsigned: a coordinate of -3 comes out as 65533. Use GET_X_LPARAM for points.
    return static_cast<uint16_t>(v & 0xFFFF);
}
constexpr uint16_t HIWORD(uintptr_t v) {
    return static_cast<uint16_t>((v >> 16) & 0xFFFF);
}
// Each half is made unsigned and masked before the shift, so a negative low half cannot spill into
// the high one. The step through int32_t then extends the sign into a wider LPARAM: (5, -3) packs
// to 0xFFFD0005, which is -196603. Halves outside 16 bits lose their upper bits.
constexpr LPARAM MAKELPARAM(int32_t lo, int32_t hi) {
    return static_cast<LPARAM>(static_cast<int32_t>((static_cast<uint32_t>(lo) & 0xFFFF) |
                                                    ((static_cast<uint32_t>(hi) & 0xFFFF) << 16)));
}
// Stays unsigned to the end, so a wider WPARAM gets zeros above bit 31: (7, -120) gives
// 0xFF880007.
constexpr WPARAM MAKEWPARAM(int32_t lo, int32_t hi) {
    return static_cast<WPARAM>((static_cast<uint32_t>(lo) & 0xFFFF) |
                               ((static_cast<uint32_t>(hi) & 0xFFFF) << 16));
}
// Client points are signed 16-bit words.
constexpr int32_t GET_X_LPARAM(LPARAM lp) {
    return static_cast<int16_t>(lp & 0xFFFF);
}
constexpr int32_t GET_Y_LPARAM(LPARAM lp) {
    // The mask removes whatever the shift brought down from above bit 31, and the int16_t cast
    // restores the sign: 0xFFFD0005 gives y = -3, and x = 5 from the low word.
    return static_cast<int16_t>((lp >> 16) & 0xFFFF);
}
constexpr int32_t GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
    // Negative when the wheel turns toward the user: 0xFF880007 gives -120, where HIWORD would
    // give 65416.
    return static_cast<int16_t>((wp >> 16) & 0xFFFF);
}
constexpr uint32_t GET_KEYSTATE_WPARAM(WPARAM wp) {
    return static_cast<uint32_t>(wp & 0xFFFF);
}

// System metrics (GetSystemMetrics).
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_CXVSCROLL = 2;
inline constexpr int32_t SM_CYHSCROLL = 3;
inline constexpr int32_t SM_CYCAPTION = 4;
inline constexpr int32_t SM_CXFULLSCREEN = 16;
inline constexpr int32_t SM_CYFULLSCREEN = 17;
inline constexpr int32_t SM_CYVSCROLL = 20;
inline constexpr int32_t SM_CXHSCROLL = 21;
// The origin of all monitors together, negative when one stands left of the primary. With origin
// -1920 and SM_CXVIRTUALSCREEN 3840 the right edge is at 1920, so add the two rather than take the
// width as the edge.
inline constexpr int32_t SM_XVIRTUALSCREEN = 76;
inline constexpr int32_t SM_YVIRTUALSCREEN = 77;
inline constexpr int32_t SM_CXVIRTUALSCREEN = 78;
inline constexpr int32_t SM_CYVIRTUALSCREEN = 79;
inline constexpr int32_t SM_CMONITORS = 80;

// Window scroll bars (SetScrollInfo / GetScrollInfo).
inline constexpr uint32_t SIF_RANGE = 0x1;
// The page size shortens the travel: the last reachable position is maximum - page + 1, so a range
// of 0 to 99 with a page of 10 stops at 90.
inline constexpr uint32_t SIF_PAGE = 0x2;
inline constexpr uint32_t SIF_POS = 0x4;
inline constexpr uint32_t SIF_DISABLENOSCROLL = 0x8;
inline constexpr uint32_t SIF_TRACKPOS = 0x10;
// Equals 0x17 and leaves out SIF_DISABLENOSCROLL (0x8), which has to be added by name to keep an
// unneeded bar visible but disabled.
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// Icons of WM_SETICON.
inline constexpr uint32_t ICON_SMALL = 0;
inline constexpr uint32_t ICON_BIG = 1;

// Window placement flags and layered-window attributes.
inline constexpr uint32_t WPF_SETMINPOSITION = 0x1;
inline constexpr uint32_t WPF_RESTORETOMAXIMIZED = 0x2;
inline constexpr uint32_t LWA_COLORKEY = 0x1;
// Selects which argument counts: the alpha value with this bit, the transparent colour with
// LWA_COLORKEY, or both when combined. The window needs WS_EX_LAYERED first.
inline constexpr uint32_t LWA_ALPHA = 0x2;

// Cursor resources of LoadCursorW and the hit-test code of WM_SETCURSOR.
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_HAND = 32649;
inline constexpr uint32_t IDC_HELP = 32651;
// Found in the low word of WM_SETCURSOR's lParam; other codes mean borders or the caption, where
// the default handling picks the sizing cursors.
inline constexpr int32_t HTCLIENT = 1;

// Font creation: output precision and character set of a logical font.
inline constexpr uint8_t OUT_TT_ONLY_PRECIS = 7;
inline constexpr uint8_t DEFAULT_CHARSET = 1;

// DrawFrameControl state flags of push buttons.
inline constexpr uint32_t DFCS_BUTTONPUSH = 0x0010;
inline constexpr uint32_t DFCS_INACTIVE = 0x0100;
inline constexpr uint32_t DFCS_PUSHED = 0x0200;
inline constexpr uint32_t DFCS_HOT = 0x1000;
