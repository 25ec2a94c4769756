// The tests' one folder removal under Wine: a folder and everything below
// it, read-only files too. Windows only.
#ifndef KESTAL_FOLDERTREE_H
#define KESTAL_FOLDERTREE_H

#include <string>

// Deletes folder (with or without a trailing backslash) and its contents;
// what cannot be deleted stays, silently: tests check what they need.
void RemoveTree(const std::string& folder);

#endif
