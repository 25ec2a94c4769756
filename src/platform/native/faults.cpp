// Fault injection for tests: the chosen allocation, read or write of the
// stand-in fails, so that every failure path of the portable code can be
// reached without a full disk or a lack of memory.
#include "../win32.h"
#include "faults.h"

static NativeFaults Faults;
static NativeCallCounts Counts;

// Arms the chosen faults and restarts the call counts.
void NativeInjectFaults(const NativeFaults* faults)
{
    Faults = faults ? *faults : NativeFaults{ 0, 0, 0 };
    Counts = NativeCallCounts{ 0, 0, 0 };
}

// The calls counted since the last injection.
NativeCallCounts NativeGetCallCounts(void)
{
    return Counts;
}

// Counts a call of the kind; true when it is the one chosen to fail.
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
