// Reading back what a window painted: its client area copied into a
// 32-bit DIB, and a reference rendering of a text in the same font, so a
// test can tell which pixels belong to the text.
#ifndef KESTAL_TEST_PIXELS_H
#define KESTAL_TEST_PIXELS_H

#include <windows.h>
#include <vector>

struct PixelImage {
    int Width = 0, Height = 0;
    std::vector<COLORREF> Pixels;  // rows top to bottom
    COLORREF At(int x, int y) const { return Pixels[(size_t)y * Width + x]; }
};

// The client area as the window's surface holds it now.
PixelImage CaptureClient(HWND window);

// text drawn black on white, width by height, centred at the top-centre
// reference point (x, y), in the font a fresh device context carries.
PixelImage RenderReferenceText(int width, int height, int x, int y, const char* text);

// Height of "X" in that font.
int ReferenceTextHeight();

#endif
