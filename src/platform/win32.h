// The one include through which portable code (message texts, decoder,
// engine, tools) reaches the Win32 API. The Windows build gets the real
// platform; the native build gets our own small stand-in, which declares
// only what the portable code calls and behaves as Win32 does.
#ifndef KESTAL_WIN32_H
#define KESTAL_WIN32_H

#ifdef _WIN32
#include <windows.h>
#else
#include "native/nativewin.h"
#endif

#endif
