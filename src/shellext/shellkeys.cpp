// Removal of the shell-extension registration: the eight COM classes and
// the handler entries through which Explorer would load the extension.
// Nothing is reported; a key that cannot be removed is left as it is.
#include "shellext.h"
#include "trace.h"

// Key paths and subkey names are held in buffers of this size.
enum { KeyPathSize = 512 };

// The class identifiers differ only in their eighth digit; they are
// removed in the order 4 to 7, then 0 to 3.
static const char* const ClassIds[] = {
    "{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}", "{b4c61a25-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "{b4c61a26-7d3f-4a19-8e52-3a7d90f1c8e0}", "{b4c61a27-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "{b4c61a20-7d3f-4a19-8e52-3a7d90f1c8e0}", "{b4c61a21-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "{b4c61a22-7d3f-4a19-8e52-3a7d90f1c8e0}", "{b4c61a23-7d3f-4a19-8e52-3a7d90f1c8e0}",
};

// The handler entries that point at those classes.
static const char* const HandlerKeys[] = {
    "Kestal\\shellex\\DropHandler",
    "Directory\\shellex\\DragDropHandlers\\Kestal",
    "Drive\\shellex\\DragDropHandlers\\Kestal",
    "Folder\\shellex\\DragDropHandlers\\Kestal",
    "*\\shellex\\ContextMenuHandlers\\Kestal",
    "Folder\\shellex\\ContextMenuHandlers\\Kestal",
    "Directory\\shellex\\ContextMenuHandlers\\Kestal",
    ".ZIP\\ShellEx\\{00021500-0000-0000-c000-000000000046}",
};

// Deletes the class keys, then the handler keys, each tree on its own.
BOOL RemoveShellExtensionKeys(void)
{
    char path[KeyPathSize];
    for (size_t i = 0; i < sizeof ClassIds / sizeof ClassIds[0]; i++) {
        wsprintfA(path, "CLSID\\%s", ClassIds[i]);
        LONG result = DeleteKeyTree(HKEY_CLASSES_ROOT, path);
        if (result != ERROR_SUCCESS)
            Trace("Failed to delete registry key %s (%ld)", path, result);
    }
    for (size_t i = 0; i < sizeof HandlerKeys / sizeof HandlerKeys[0]; i++)
        DeleteKeyTree(HKEY_CLASSES_ROOT, HandlerKeys[i]);
    return TRUE;
}

// Depth first: the subkey at index 0 is deleted until none is left, then
// the key itself while it is still open.
LONG DeleteKeyTree(HKEY root, const char* path)
{
    HKEY key;
    LONG result = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS)
        return result;
    size_t pathLength = lstrlenA(path);
    for (;;) {
        char name[KeyPathSize];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, 0, name, &nameLength, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        // A child whose path does not fit is not reached; deleting the
        // parent would fail on it anyway, so stop here with a plain error.
        if (pathLength + 1 + nameLength >= KeyPathSize) {
            RegCloseKey(key);
            return ERROR_FILENAME_EXCED_RANGE;
        }
        char child[KeyPathSize];
        wsprintfA(child, "%s\\%s", path, name);
        result = DeleteKeyTree(root, child);
        if (result != ERROR_SUCCESS) {
            RegCloseKey(key);
            return result;
        }
    }
    result = RegDeleteKeyA(root, path);
    RegCloseKey(key);
    return result;
}
