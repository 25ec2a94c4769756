#include "boxes.h"
#include <gtest/gtest.h>

#ifdef _WIN32
#include "mbrecorder.h"

// Windows and Wine title a box without a caption of its own "Error".
const char* const DefaultBoxCaption = "Error";

void StartBoxes(const std::vector<int>& answers) { StartBoxRecorder(answers); }

std::vector<SeenBox> StopBoxes()
{
    StopBoxRecorder();
    std::vector<SeenBox> seen;
    for (const RecordedBox& box : RecordedBoxes())
        seen.push_back({ box.Owner, box.Caption, box.Text, box.Style });
    return seen;
}

#else

// The native layer passes a null caption on; recorded under this name.
const char* const DefaultBoxCaption = "(no caption)";

static std::vector<int> Answers;
static size_t NextAnswer;
static std::vector<SeenBox> Seen;

static int RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    Seen.push_back({ owner, caption ? caption : DefaultBoxCaption, text ? text : "", style });
    if (NextAnswer < Answers.size())
        return Answers[NextAnswer++];
    ADD_FAILURE() << "unexpected message box: \"" << (text ? text : "") << "\"";
    return IDOK;
}

void StartBoxes(const std::vector<int>& answers)
{
    Answers = answers;
    NextAnswer = 0;
    Seen.clear();
    NativeSetMessageBoxHook(RecordBox);
}

std::vector<SeenBox> StopBoxes()
{
    NativeSetMessageBoxHook(NULL);
    return Seen;
}

#endif
