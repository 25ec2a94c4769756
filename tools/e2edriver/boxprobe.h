/* Shared between the end-to-end driver and its probe DLL. */
#ifndef KESTAL_BOXPROBE_H
#define KESTAL_BOXPROBE_H

/* The window property on each message box that holds what the probe read:
   the icon style and MB_TASKMODAL, with BOXPROBE_VALID set. */
#define BOXPROBE_PROPERTY "KestalBoxProbe"
#define BOXPROBE_VALID 0x40000000u
#define BOXPROBE_DLL "boxprobe.dll"
#define BOXPROBE_CBT_ENTRY "BoxProbeCbtProc"
#define BOXPROBE_GETMESSAGE_ENTRY "BoxProbeGetMessageProc"
/* Posted by the driver to a box: probe it now. */
#define BOXPROBE_MESSAGE "KestalBoxProbeRequest"

#endif
