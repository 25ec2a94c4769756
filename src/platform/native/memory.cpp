// Movable global memory and the testable malloc of the native stand-in.
// A global handle points to a small header in front of the data, so that
// GlobalHandle can find it from the locked pointer.
#include "../win32.h"
#include "faults.h"
#include <stdlib.h>
#include <string.h>

enum { GlobalMagic = 0x474C4F42 };

struct GlobalBlock {
    unsigned Magic;
    unsigned LockCount;
    size_t Size;
    alignas(16) unsigned char Data[1];
};

// The block behind a handle, or null when it is not one of ours.
static GlobalBlock* BlockOf(HGLOBAL memory)
{
    GlobalBlock* block = (GlobalBlock*)memory;
    return block && block->Magic == GlobalMagic ? block : 0;
}

// Allocates a block, zero-filled with GMEM_ZEROINIT.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (NativeFaultDue(FaultAllocation))
        return 0;
    size_t total = offsetof(GlobalBlock, Data) + (bytes ? bytes : 1);
    GlobalBlock* block = (GlobalBlock*)((flags & GMEM_ZEROINIT) ? calloc(1, total) : malloc(total));
    if (!block)
        return 0;
    block->Magic = GlobalMagic;
    block->LockCount = 0;
    block->Size = bytes;
    return block;
}

// The block's data; counts the lock.
LPVOID GlobalLock(HGLOBAL memory)
{
    GlobalBlock* block = BlockOf(memory);
    if (!block)
        return 0;
    block->LockCount++;
    return block->Data;
}

// The handle of a locked block's data.
HGLOBAL GlobalHandle(LPCVOID pointer)
{
    if (!pointer)
        return 0;
    return BlockOf((HGLOBAL)((const unsigned char*)pointer - offsetof(GlobalBlock, Data)));
}

// Releases one lock; FALSE when none is left.
BOOL GlobalUnlock(HGLOBAL memory)
{
    GlobalBlock* block = BlockOf(memory);
    if (!block || !block->LockCount)
        return FALSE;
    return --block->LockCount != 0;
}

// Frees a block; null on success.
HGLOBAL GlobalFree(HGLOBAL memory)
{
    GlobalBlock* block = BlockOf(memory);
    if (!block)
        return memory;
    block->Magic = 0;
    free(block);
    return 0;
}

// malloc, or null at the injected failure.
void* NativeAllocate(size_t size)
{
    if (NativeFaultDue(FaultAllocation))
        return 0;
    return malloc(size);
}
