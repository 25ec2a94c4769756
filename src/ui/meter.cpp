// The "Meter" percentage bar: a range and a position in the window's extra
// bytes, painted as a bar split in two colours with the percentage centred
// across it, the text in the opposite colours on either side of the split.
#include "meter.h"
#include <string.h>

// Offsets of the two 32-bit values in the window extra bytes.
enum { MeterRangeOffset = 0, MeterPosOffset = 4, MeterExtraBytes = 8 };

// Stores a value and repaints before the sender goes on: the paint happens
// inside this send, whatever the sender does next.
static LRESULT StoreAndRepaint(HWND meter, int offset, WPARAM value)
{
    SetWindowLongA(meter, offset, (LONG)value);
    InvalidateRect(meter, NULL, FALSE);
    UpdateWindow(meter);
    return 0;
}

// Reads back the low 16 bits of a stored value, unsigned.
static LRESULT ReadLowWord(HWND meter, int offset)
{
    return (LRESULT)LOWORD((DWORD)GetWindowLongA(meter, offset));
}

// Paints the whole client area: the filled part in the highlight colours,
// the rest in the swapped colours, the same text drawn across both.
static void PaintMeter(HWND meter, HDC dc)
{
    int range = (int)SendMessageA(meter, METER_GETRANGE, 0, 0);
    int pos = (int)SendMessageA(meter, METER_GETPOS, 0, 0);
    if (range == 0) {
        range = 1;
        pos = 0;
    }
    char text[16];
    int length = wsprintfA(text, "%d%%", pos * 100 / range);

    SetTextAlign(dc, TA_CENTER | TA_TOP);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));

    RECT client;
    GetClientRect(meter, &client);
    int width = client.right, height = client.bottom;
    RECT filled = { 0, 0, pos * width / range, height };
    SIZE extent;
    GetTextExtentPoint32A(dc, "X", 1, &extent);
    int x = width / 2, y = (height - extent.cy) / 2;
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &filled, text, (UINT)length, NULL);

    RECT empty = { filled.right, 0, width, height };
    COLORREF previousText = SetTextColor(dc, GetBkColor(dc));
    SetBkColor(dc, previousText);
    ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &empty, text, (UINT)length, NULL);
}

// WM_PAINT: the two opaque draws cover the client area, so nothing is
// erased first (the class has no background brush).
static LRESULT OnMeterPaint(HWND meter)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(meter, &paint);
    PaintMeter(meter, dc);
    EndPaint(meter, &paint);
    return 0;
}

// WM_CREATE: a new meter shows 50% until its owner sets other values.
static LRESULT OnMeterCreate(HWND meter)
{
    SendMessageA(meter, METER_SETRANGE, 100, 0);
    SendMessageA(meter, METER_SETPOS, 50, 0);
    return 0;
}

// The window procedure of the class: dispatch only.
static LRESULT CALLBACK MeterWndProc(HWND meter, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnMeterCreate(meter);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_PAINT: return OnMeterPaint(meter);
    case METER_SETRANGE: return StoreAndRepaint(meter, MeterRangeOffset, wParam);
    case METER_GETRANGE: return ReadLowWord(meter, MeterRangeOffset);
    case METER_SETPOS: return StoreAndRepaint(meter, MeterPosOffset, wParam);
    case METER_GETPOS: return ReadLowWord(meter, MeterPosOffset);
    }
    return DefWindowProcA(meter, message, wParam, lParam);
}

// Registers the class "Meter" for the module; a second registration fails
// harmlessly, so the result is not looked at.
void RegisterMeterClass(HINSTANCE instance)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MeterWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = MeterExtraBytes;
    windowClass.hInstance = instance;
    windowClass.hIcon = NULL;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = NULL;
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = "Meter";
    RegisterClassA(&windowClass);
}
