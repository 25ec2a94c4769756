// Fault injection for tests: the chosen allocation, read or write of the
// stand-in fails, so that every failure path of the portable code can be
// reached without a full disk or a lack of memory.
#include "../win32.h"
#include "faults.h"

static NativeFaults Faults;
static NativeCallCounts Counts;

void NativeInjectFaults(const NativeFaults* faults)
{
    Faults = faults ? *faults : NativeFaults{ 0, 0, 0 };
    Counts = NativeCallCounts{ 0, 0, 0 };
}

NativeCallCounts NativeGetCallCounts(void)
{
    return Counts;
}

bool NativeFaultDue(NativeFaultKind kind)
{
    switch (kind) {
    case FaultAllocation:
        return ++Counts.Allocations == Faults.FailAllocation;
    case FaultRead:
        return ++Counts.Reads == Faults.ShortRead;
    case FaultWrite:
        return ++Counts.Writes == Faults.ShortWrite;
    }
    return false;
}
