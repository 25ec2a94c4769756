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

/* The progress shot: the driver makes BOXPROBE_ARM_EVENT signalled; the
   first time the meter is set to half its range or more, the probe paints
   the progress dialog, signals BOXPROBE_HELD_EVENT and holds setup's thread
   until BOXPROBE_RESUME_EVENT. */
#define BOXPROBE_CALLWNDPROCRET_ENTRY "BoxProbeCallWndProcRet"
#define BOXPROBE_ARM_EVENT "KestalProbeArm"
#define BOXPROBE_HELD_EVENT "KestalProbeHeld"
#define BOXPROBE_RESUME_EVENT "KestalProbeResume"

/* The hand-off hold: while the arm event is signalled, the first time setup
   destroys its progress dialog (after the main program has been moved into
   place, before it is started) the probe signals the held event and holds
   setup's thread until the resume event. Each name ends in "." and setup's
   process id, so that the drivers of two setups at once keep apart. */
#define BOXPROBE_HANDOFF_ARM_EVENT "KestalProbeArmHandOff"
#define BOXPROBE_HANDOFF_HELD_EVENT "KestalProbeHeldHandOff"
#define BOXPROBE_HANDOFF_RESUME_EVENT "KestalProbeResumeHandOff"
#define BOXPROBE_EVENT_NAME_SIZE 64

/* The status hold: while the arm event is signalled, each time setup sets
   its progress dialog's status line (a text file's or a member's name, the
   moment before it goes on with that file) the probe signals the held
   event and holds setup's thread until the resume event. Named as the
   hand-off events are, with "." and setup's process id. */
#define BOXPROBE_STATUS_ARM_EVENT "KestalProbeArmStatus"
#define BOXPROBE_STATUS_HELD_EVENT "KestalProbeHeldStatus"
#define BOXPROBE_STATUS_RESUME_EVENT "KestalProbeResumeStatus"

#endif
