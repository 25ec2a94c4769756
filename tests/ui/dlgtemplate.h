// Reads a DIALOG resource (the classic DLGTEMPLATE form that the resource
// compiler writes) into plain records, so tests can compare a template
// item by item with what the dialog is meant to be.
#ifndef KESTAL_TEST_DLGTEMPLATE_H
#define KESTAL_TEST_DLGTEMPLATE_H

#include <windows.h>
#include <string>
#include <vector>

struct DialogItem {
    WORD Id;
    std::string Class;  // predefined classes by name: "BUTTON", "EDIT", "STATIC", ...
    std::string Text;
    DWORD Style;
    DWORD ExStyle;
    short X, Y, Width, Height;
};

struct DialogTemplate {
    DWORD Style;
    DWORD ExStyle;
    short X, Y, Width, Height;
    std::string Menu;   // empty, a name, or "#n" for an ordinal
    std::string Class;
    std::string Title;
    WORD PointSize;     // only with DS_SETFONT
    std::string Font;
    std::vector<DialogItem> Items;
};

// Parses size bytes at data; false with a reason when they do not hold a
// complete template.
bool ParseDialogTemplate(const void* data, DWORD size, DialogTemplate* dialog, std::string* error);

// Finds dialog resource id in the module and parses it.
bool LoadDialogTemplate(HMODULE module, int id, DialogTemplate* dialog, std::string* error);

#endif
