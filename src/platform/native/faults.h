// Private to the native stand-in: the counters behind NativeInjectFaults.
#ifndef KESTAL_NATIVE_FAULTS_H
#define KESTAL_NATIVE_FAULTS_H

enum NativeFaultKind { FaultAllocation, FaultRead, FaultWrite };

// Counts one call of the kind; true when it is the call chosen to fail.
bool NativeFaultDue(NativeFaultKind kind);

#endif
