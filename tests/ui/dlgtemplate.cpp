#include "dlgtemplate.h"

// A bounded reader over the resource bytes.
struct TemplateReader {
    const BYTE* Start;
    DWORD Size;
    DWORD Offset;
    bool Failed;
};

static WORD ReadWord(TemplateReader* reader)
{
    if (reader->Offset + 2 > reader->Size) {
        reader->Failed = true;
        return 0;
    }
    WORD value = (WORD)(reader->Start[reader->Offset] | reader->Start[reader->Offset + 1] << 8);
    reader->Offset += 2;
    return value;
}

static DWORD ReadDword(TemplateReader* reader)
{
    DWORD low = ReadWord(reader);
    return low | (DWORD)ReadWord(reader) << 16;
}

// A zero-terminated UTF-16 string; the templates hold ASCII only.
static std::string ReadString(TemplateReader* reader)
{
    std::string text;
    for (;;) {
        WORD c = ReadWord(reader);
        if (reader->Failed || c == 0)
            return text;
        text += c < 0x80 ? (char)c : '?';
    }
}

// The documented ordinals of the predefined control classes.
static std::string ClassOrdinalName(WORD ordinal)
{
    switch (ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    }
    return "#" + std::to_string(ordinal);
}

// A name-or-ordinal field: 0 for none, 0xFFFF and an ordinal, or a string.
static std::string ReadNameOrOrdinal(TemplateReader* reader, bool isClass)
{
    if (reader->Offset + 2 > reader->Size) {
        reader->Failed = true;
        return "";
    }
    WORD first = (WORD)(reader->Start[reader->Offset] | reader->Start[reader->Offset + 1] << 8);
    if (first == 0xFFFF) {
        reader->Offset += 2;
        WORD ordinal = ReadWord(reader);
        return isClass ? ClassOrdinalName(ordinal) : "#" + std::to_string(ordinal);
    }
    return ReadString(reader);
}

static void AlignToDword(TemplateReader* reader) { reader->Offset = (reader->Offset + 3) & ~3u; }

bool ParseDialogTemplate(const void* data, DWORD size, DialogTemplate* dialog, std::string* error)
{
    TemplateReader reader = { (const BYTE*)data, size, 0, false };
    dialog->Style = ReadDword(&reader);
    dialog->ExStyle = ReadDword(&reader);
    WORD count = ReadWord(&reader);
    dialog->X = (short)ReadWord(&reader);
    dialog->Y = (short)ReadWord(&reader);
    dialog->Width = (short)ReadWord(&reader);
    dialog->Height = (short)ReadWord(&reader);
    if (HIWORD(dialog->Style) == 0xFFFF) {
        *error = "an extended (DIALOGEX) template";
        return false;
    }
    dialog->Menu = ReadNameOrOrdinal(&reader, false);
    dialog->Class = ReadNameOrOrdinal(&reader, false);
    dialog->Title = ReadString(&reader);
    dialog->PointSize = 0;
    dialog->Font.clear();
    if (dialog->Style & DS_SETFONT) {
        dialog->PointSize = ReadWord(&reader);
        dialog->Font = ReadString(&reader);
    }
    dialog->Items.clear();
    for (WORD i = 0; i < count && !reader.Failed; i++) {
        AlignToDword(&reader);
        DialogItem item;
        item.Style = ReadDword(&reader);
        item.ExStyle = ReadDword(&reader);
        item.X = (short)ReadWord(&reader);
        item.Y = (short)ReadWord(&reader);
        item.Width = (short)ReadWord(&reader);
        item.Height = (short)ReadWord(&reader);
        item.Id = ReadWord(&reader);
        item.Class = ReadNameOrOrdinal(&reader, true);
        item.Text = ReadNameOrOrdinal(&reader, false);
        WORD extra = ReadWord(&reader);
        reader.Offset += extra;
        dialog->Items.push_back(item);
    }
    if (reader.Failed || reader.Offset > size) {
        *error = "template cut short";
        return false;
    }
    return true;
}

bool LoadDialogTemplate(HMODULE module, int id, DialogTemplate* dialog, std::string* error)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG);
    if (!found) {
        *error = "no dialog resource " + std::to_string(id);
        return false;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : NULL;
    if (!data) {
        *error = "dialog resource does not load";
        return false;
    }
    return ParseDialogTemplate(data, SizeofResource(module, found), dialog, error);
}
