#include "pixels.h"
#include <string.h>

// A top-down 32-bit DIB section and a memory DC holding it.
struct DibCanvas {
    HDC Dc;
    HBITMAP Bitmap;
    HGDIOBJ Previous;
    DWORD* Bits;
};

static DibCanvas MakeCanvas(int width, int height)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    DibCanvas canvas;
    void* bits = NULL;
    canvas.Dc = CreateCompatibleDC(NULL);
    canvas.Bitmap = CreateDIBSection(canvas.Dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    canvas.Bits = (DWORD*)bits;
    canvas.Previous = SelectObject(canvas.Dc, canvas.Bitmap);
    return canvas;
}

// Copies the canvas out as COLORREFs (the DIB holds 0x00RRGGBB).
static PixelImage TakeImage(DibCanvas* canvas, int width, int height)
{
    GdiFlush();
    PixelImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize((size_t)width * height);
    for (size_t i = 0; i < image.Pixels.size(); i++) {
        DWORD p = canvas->Bits[i];
        image.Pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    SelectObject(canvas->Dc, canvas->Previous);
    DeleteObject(canvas->Bitmap);
    DeleteDC(canvas->Dc);
    return image;
}

PixelImage CaptureClient(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    DibCanvas canvas = MakeCanvas(client.right, client.bottom);
    HDC dc = GetDC(window);
    BitBlt(canvas.Dc, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    return TakeImage(&canvas, client.right, client.bottom);
}

PixelImage RenderReferenceText(int width, int height, int x, int y, const char* text)
{
    DibCanvas canvas = MakeCanvas(width, height);
    SelectObject(canvas.Dc, GetStockObject(SYSTEM_FONT));
    SetTextAlign(canvas.Dc, TA_CENTER | TA_TOP);
    SetTextColor(canvas.Dc, RGB(0, 0, 0));
    SetBkColor(canvas.Dc, RGB(255, 255, 255));
    RECT all = { 0, 0, width, height };
    ExtTextOutA(canvas.Dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &all, text, (UINT)strlen(text), NULL);
    return TakeImage(&canvas, width, height);
}

int ReferenceTextHeight()
{
    HDC dc = CreateCompatibleDC(NULL);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE extent;
    GetTextExtentPoint32A(dc, "X", 1, &extent);
    DeleteDC(dc);
    return extent.cy;
}
