// The "Meter" control under Wine: its class, its messages, and what it
// paints, read back pixel by pixel from its window right after each send.
#include "meter.h"
#include "pixels.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

enum { MeterWidth = 300, MeterHeight = 24 };

class MeterControl : public testing::Test {
protected:
    HWND Host = NULL;
    HWND Meter = NULL;

    void SetUp() override
    {
        RegisterMeterClass(GetModuleHandleA(NULL));
        // Pixels are read back from the window's own surface, so nothing may
        // cover it: other test programs run at the same time and show
        // windows of their own. Topmost keeps theirs below; the ctest lock
        // keeps the pixel tests from covering one another.
        Host = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "STATIC", "meter host",
                               WS_POPUP | WS_VISIBLE, 0, 0, MeterWidth, MeterHeight, NULL, NULL,
                               GetModuleHandleA(NULL), NULL);
        // The template names the class in lower case; class names match
        // without regard to case.
        Meter = CreateWindowA("meter", "", WS_CHILD | WS_VISIBLE, 0, 0, MeterWidth, MeterHeight,
                              Host, (HMENU)100, GetModuleHandleA(NULL), NULL);
        ASSERT_TRUE(Meter != NULL);
        UpdateWindow(Meter);
    }
    void TearDown() override { DestroyWindow(Host); }
};

TEST_F(MeterControl, ClassIsRegisteredAsDescribed)
{
    WNDCLASSA info;
    ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(NULL), "Meter", &info));
    EXPECT_EQ((UINT)(CS_HREDRAW | CS_VREDRAW), info.style);
    EXPECT_EQ(0, info.cbClsExtra);
    EXPECT_EQ(8, info.cbWndExtra);
    EXPECT_TRUE(info.hIcon == NULL);
    EXPECT_TRUE(info.hCursor == LoadCursorA(NULL, IDC_ARROW));
    EXPECT_TRUE(info.hbrBackground == NULL);
    EXPECT_TRUE(info.lpszMenuName == NULL);
}

// Set messages keep the whole 32 bits; get messages read back 16.
TEST_F(MeterControl, MessagesStoreAndReadBack)
{
    EXPECT_EQ(100, SendMessageA(Meter, METER_GETRANGE, 0, 0));
    EXPECT_EQ(50, SendMessageA(Meter, METER_GETPOS, 0, 0));
    struct Case {
        UINT Set, Get;
        WPARAM Value;
        LRESULT ReadBack;
    } cases[] = {
        { METER_SETRANGE, METER_GETRANGE, 65535, 65535 },
        { METER_SETRANGE, METER_GETRANGE, 65536, 0 },
        { METER_SETRANGE, METER_GETRANGE, 0xFFFFFFFF, 65535 },
        { METER_SETPOS, METER_GETPOS, 70000, 4464 },
        { METER_SETPOS, METER_GETPOS, 7, 7 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, SendMessageA(Meter, c.Set, c.Value, 0));
        EXPECT_EQ(c.ReadBack, SendMessageA(Meter, c.Get, 0, 0)) << c.Value;
        EXPECT_EQ((LONG)(DWORD)c.Value, GetWindowLongA(Meter, c.Set == METER_SETRANGE ? 0 : 4));
    }
    EXPECT_EQ(DLGC_STATIC, SendMessageA(Meter, WM_GETDLGCODE, 0, 0));
}

// The messages a set causes, recorded by a subclass: the paint happens
// inside the send, reads both values and erases nothing.
static WNDPROC MeterProc;
static std::vector<UINT> Received;

static LRESULT CALLBACK RecordingProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Received.push_back(message);
    return CallWindowProcA(MeterProc, wnd, message, wParam, lParam);
}

TEST_F(MeterControl, SetPaintsBeforeTheSendReturns)
{
    MeterProc = (WNDPROC)SetWindowLongPtrA(Meter, GWLP_WNDPROC, (LONG_PTR)RecordingProc);
    const UINT expected[] = { METER_SETPOS, WM_PAINT, METER_GETRANGE, METER_GETPOS };
    Received.clear();
    SendMessageA(Meter, METER_SETPOS, 20, 0);
    EXPECT_EQ(std::vector<UINT>(expected, expected + 4), Received);
    Received.clear();
    SendMessageA(Meter, METER_SETRANGE, 40, 0);
    const UINT afterRange[] = { METER_SETRANGE, WM_PAINT, METER_GETRANGE, METER_GETPOS };
    EXPECT_EQ(std::vector<UINT>(afterRange, afterRange + 4), Received);
    SetWindowLongPtrA(Meter, GWLP_WNDPROC, (LONG_PTR)MeterProc);
}

// Where the picture went wrong, for the failure message: the box around
// the wrong pixels and the first one's colours.
static void ReportWrongPixels(const PixelImage& shot, const PixelImage& reference, int split,
                              const char* label)
{
    int left = MeterWidth, top = MeterHeight, right = -1, bottom = -1;
    COLORREF firstGot = 0, firstWant = 0;
    for (int y = 0; y < MeterHeight; y++)
        for (int x = 0; x < MeterWidth; x++) {
            bool filled = x < split;
            bool text = reference.At(x, y) != RGB(255, 255, 255);
            COLORREF want = filled != text ? GetSysColor(COLOR_HIGHLIGHT)
                                           : GetSysColor(COLOR_HIGHLIGHTTEXT);
            if (shot.At(x, y) == want || (text && reference.At(x, y) != RGB(0, 0, 0)))
                continue;
            if (right < 0) {
                firstGot = shot.At(x, y);
                firstWant = want;
            }
            left = x < left ? x : left;
            top = y < top ? y : top;
            right = x > right ? x : right;
            bottom = y > bottom ? y : bottom;
        }
    ADD_FAILURE() << label << ": wrong pixels in " << left << "," << top << " to " << right << ","
                  << bottom << ", first " << std::hex << firstGot << " instead of " << firstWant;
}

// What a painted meter must look like: split at the given column, the text
// centred across the whole bar, each side in the opposite colours.
static void ExpectPainted(HWND meter, const char* text, int split, const char* label)
{
    PixelImage shot = CaptureClient(meter);
    ASSERT_EQ(MeterWidth, shot.Width);
    ASSERT_EQ(MeterHeight, shot.Height);
    PixelImage reference = RenderReferenceText(MeterWidth, MeterHeight, MeterWidth / 2,
                                               (MeterHeight - ReferenceTextHeight()) / 2, text);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    COLORREF highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    int wrongBackground = 0, wrongText = 0, textPixels = 0;
    for (int y = 0; y < MeterHeight; y++)
        for (int x = 0; x < MeterWidth; x++) {
            bool filled = x < split;
            COLORREF background = filled ? highlight : highlightText;
            COLORREF ink = filled ? highlightText : highlight;
            COLORREF want = reference.At(x, y);
            COLORREF got = shot.At(x, y);
            if (want == RGB(255, 255, 255)) {
                wrongBackground += got != background;
            } else {
                textPixels++;
                if (want == RGB(0, 0, 0))
                    wrongText += got != ink;
                else
                    wrongText += got == background;  // a blended edge, never background
            }
        }
    EXPECT_GT(textPixels, 10) << label;
    EXPECT_EQ(0, wrongBackground) << label << ": pixels off the bar's colours";
    if (wrongBackground || wrongText)
        ReportWrongPixels(shot, reference, split, label);
    EXPECT_EQ(0, wrongText) << label << ": text pixels that are not \"" << text << "\"";
}

TEST_F(MeterControl, FreshMeterPaintsFiftyPercent)
{
    ExpectPainted(Meter, "50%", MeterWidth / 2, "fresh");
}

TEST_F(MeterControl, PaintsPercentageAndSplit)
{
    struct Case {
        const char* Label;
        WPARAM Range, Pos;
        const char* Text;
        int Split;
    } cases[] = {
        { "empty", 100, 0, "0%", 0 },
        { "range 0", 0, 5, "0%", 0 },
        { "a third", 3, 1, "33%", MeterWidth / 3 },
        { "full", 250, 250, "100%", MeterWidth },
        { "beyond the range", 100, 150, "150%", MeterWidth * 3 / 2 },
        { "range 65536", 65536, 10, "0%", 0 },
        { "position 70000", 10000, 70000, "44%", 4464 * MeterWidth / 10000 },
        { "just under full", 1000, 999, "99%", 999 * MeterWidth / 1000 },
    };
    for (const Case& c : cases) {
        SendMessageA(Meter, METER_SETPOS, 0, 0);
        SendMessageA(Meter, METER_SETRANGE, c.Range, 0);
        SendMessageA(Meter, METER_SETPOS, c.Pos, 0);
        ExpectPainted(Meter, c.Text, c.Split, c.Label);
    }
}

// The two opaque draws cover the client area: stale pixels never show.
TEST_F(MeterControl, RepaintCoversOldContent)
{
    HDC dc = GetDC(Meter);
    RECT all = { 0, 0, MeterWidth, MeterHeight };
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(Meter, dc);
    SendMessageA(Meter, METER_SETRANGE, 4, 0);
    SendMessageA(Meter, METER_SETPOS, 3, 0);
    ExpectPainted(Meter, "75%", MeterWidth * 3 / 4, "over red");
}
