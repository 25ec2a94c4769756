// The shell-extension registry cleanup against the prefix's real registry.
// These tests share HKEY_CLASSES_ROOT, so ctest runs them one at a time
// (resource lock kestal_shellext_registry).
#include "shellext.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include <vector>

static const char* const ClassKeys[] = {
    "CLSID\\{b4c61a24-7d3f-4a19-8e52-3a7d90f1c8e0}", "CLSID\\{b4c61a25-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "CLSID\\{b4c61a26-7d3f-4a19-8e52-3a7d90f1c8e0}", "CLSID\\{b4c61a27-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "CLSID\\{b4c61a20-7d3f-4a19-8e52-3a7d90f1c8e0}", "CLSID\\{b4c61a21-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "CLSID\\{b4c61a22-7d3f-4a19-8e52-3a7d90f1c8e0}", "CLSID\\{b4c61a23-7d3f-4a19-8e52-3a7d90f1c8e0}",
};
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
// Neighbours that must survive: a ninth class, a sibling handler, the
// parents of the handler keys.
static const char* const Neighbours[] = {
    "CLSID\\{b4c61a28-7d3f-4a19-8e52-3a7d90f1c8e0}",
    "Directory\\shellex\\DragDropHandlers\\KestalTestSibling",
    "Folder\\shellex\\ContextMenuHandlers",
    ".ZIP\\ShellEx",
};

static bool KeyExists(const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A key with a value and, below it, a two-level tree of subkeys.
static void MakeTree(const std::string& path)
{
    const char* below[] = {"", "\\InProcServer32", "\\InProcServer32\\Deeper",
                           "\\DefaultIcon", "\\shellex\\a\\b\\c"};
    for (const char* part : below) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (path + part).c_str(), &key), ERROR_SUCCESS)
            << path << part;
        RegSetValueExA(key, NULL, 0, REG_SZ, (const BYTE*)"x", 2);
        RegCloseKey(key);
    }
}

// Owner SYSTEM and a DACL without DELETE: the key can be read and its DACL
// rewritten, but not opened for all access nor deleted.
static void SetKeySecurity(const std::string& path, const char* sddl)
{
    PSECURITY_DESCRIPTOR sd = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, NULL));
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, WRITE_DAC | WRITE_OWNER, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd),
              ERROR_SUCCESS);
    RegCloseKey(key);
    LocalFree(sd);
}
static void LockKey(const std::string& path) { SetKeySecurity(path, "O:SYD:P(A;;KRWD;;;WD)"); }
static void UnlockKey(const std::string& path)
{
    PSECURITY_DESCRIPTOR sd = NULL;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                     &sd, NULL));
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    RegCloseKey(key);
    LocalFree(sd);
}

static void DeleteQuietly(const std::string& path)
{
    DeleteKeyTree(HKEY_CLASSES_ROOT, path.c_str());
}

class ShellKeys : public ::testing::Test {
protected:
    void TearDown() override
    {
        DeleteQuietly(Neighbours[0]);
        DeleteQuietly(Neighbours[1]);
        for (const char* key : ClassKeys)
            DeleteQuietly(key);
        for (const char* key : HandlerKeys)
            DeleteQuietly(key);
        DeleteQuietly("Kestal");
    }
};

TEST_F(ShellKeys, AllSixteenTreesRemovedWithTheirSubkeys)
{
    for (const char* key : ClassKeys)
        MakeTree(key);
    for (const char* key : HandlerKeys)
        MakeTree(key);
    for (const char* key : Neighbours)
        MakeTree(key);
    EXPECT_TRUE(RemoveShellExtensionKeys());
    for (const char* key : ClassKeys)
        EXPECT_FALSE(KeyExists(key)) << key;
    for (const char* key : HandlerKeys)
        EXPECT_FALSE(KeyExists(key)) << key;
    for (const char* key : Neighbours)
        EXPECT_TRUE(KeyExists(key)) << key;
    EXPECT_TRUE(KeyExists("Kestal\\shellex")) << "only the handler key itself goes";
}

TEST_F(ShellKeys, AbsentKeysAreHarmless)
{
    MakeTree(Neighbours[0]);
    MakeTree(Neighbours[1]);
    EXPECT_TRUE(RemoveShellExtensionKeys());
    EXPECT_TRUE(RemoveShellExtensionKeys());
    EXPECT_TRUE(KeyExists(Neighbours[0]));
    EXPECT_TRUE(KeyExists(Neighbours[1]));
    EXPECT_TRUE(KeyExists("Directory\\shellex\\DragDropHandlers"));
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeys[0]), ERROR_FILE_NOT_FOUND);
}

// Class keys that cannot be deleted do not keep the handler keys.
TEST_F(ShellKeys, HandlerKeysGoEvenWhenClassKeysStay)
{
    for (const char* key : ClassKeys)
        MakeTree(key);
    for (const char* key : HandlerKeys)
        MakeTree(key);
    for (const char* key : ClassKeys)
        LockKey(key);
    EXPECT_TRUE(RemoveShellExtensionKeys());
    for (const char* key : ClassKeys)
        EXPECT_TRUE(KeyExists(key)) << key;
    for (const char* key : HandlerKeys)
        EXPECT_FALSE(KeyExists(key)) << key;
    for (const char* key : ClassKeys)
        UnlockKey(key);
}

// A subkey that cannot be deleted stops its own tree with the error: the
// subkeys deleted before it are gone, it and its parents stay.
TEST_F(ShellKeys, UndeletableSubkeyStopsItsTree)
{
    std::string root = ClassKeys[0];
    MakeTree(root);
    LockKey(root + "\\InProcServer32\\Deeper");
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, root.c_str()), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(KeyExists(root + "\\InProcServer32\\Deeper"));
    EXPECT_TRUE(KeyExists(root));
    UnlockKey(root + "\\InProcServer32\\Deeper");
    EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, root.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(root));
}

// Key paths are held in 512 characters: a child whose path would take 512
// (no room for the terminator) stops the tree with
// ERROR_FILENAME_EXCED_RANGE before its path is formed; one of 511 is
// formed and tried. The parent's path is 259 characters, the longest that
// the ANSI registry calls take under Wine, so that the parent opens and its
// child's name (a component of 251 or 252) decides; Wine then refuses to
// open the 511-character child itself (ERROR_MORE_DATA), so the tree stays.
TEST_F(ShellKeys, ChildKeyPathOf512CharactersStopsItsTree)
{
    std::string root = ClassKeys[0];
    std::string parent = root + "\\" + std::string(200, 'a');
    parent += "\\" + std::string(259 - parent.size() - 1, 'b');
    ASSERT_EQ(259u, parent.size());
    for (size_t length : {511u, 512u}) {
        SCOPED_TRACE(length);
        std::string name(length - parent.size() - 1, 'c');
        HKEY parentKey, child;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, parent.c_str(), &parentKey), ERROR_SUCCESS);
        ASSERT_EQ(RegCreateKeyA(parentKey, name.c_str(), &child), ERROR_SUCCESS);
        RegCloseKey(child);
        LONG result = DeleteKeyTree(HKEY_CLASSES_ROOT, root.c_str());
        if (length == 512) {
            EXPECT_EQ(result, ERROR_FILENAME_EXCED_RANGE);
            EXPECT_EQ(RegOpenKeyExA(parentKey, name.c_str(), 0, KEY_READ, &child), ERROR_SUCCESS)
                << "the child was deleted";
            RegCloseKey(child);
        } else {
            EXPECT_NE(result, ERROR_FILENAME_EXCED_RANGE);
        }
        RegDeleteKeyA(parentKey, name.c_str());
        RegCloseKey(parentKey);
        EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, root.c_str()), ERROR_SUCCESS);
    }
}
