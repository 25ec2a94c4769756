// Reading DLL images held in memory: the scan of the embedded stub for its
// fixed version record, and the walk of a file's PE headers and resource
// tree to its version resource. Every read of either is bounded by the
// image's size: an installed file is outside input (a bad disk, an update
// cut short), and the version services trust the resource table blindly.
#include "shellext.h"
#include "littleendian.h"
#include <string.h>

// PE layout: offsets of the fields that the walk reads.
enum {
    DosHeaderSize = 0x40, DosNtHeaderOffset = 0x3C,
    NtSignatureSize = 4, FileHeaderSize = 20,
    FileHeaderSectionCount = 2, FileHeaderOptionalSize = 16,
    OptionalMagic32 = 0x10B, OptionalMagic64 = 0x20B,
    DirectoryCount32 = 92, DirectoryCount64 = 108,
    Directories32 = 96, Directories64 = 112,
    ResourceDirectoryIndex = 2, DataDirectorySize = 8,
    SectionHeaderSize = 40, SectionVirtualAddress = 12, SectionRawSize = 16, SectionRawPointer = 20,
    ResourceDirectorySize = 16, ResourceNamedCount = 12, ResourceIdCount = 14,
    ResourceEntrySize = 8, ResourceDataEntrySize = 16,
    VersionResourceType = 16,
    // The version data: its length, then the key "VS_VERSION_INFO" in
    // UTF-16 and the fixed record, 4-aligned, at this offset.
    VersionInfoFixedOffset = 40
};

// An entry's offset with this bit set names a subdirectory, else a data entry.
#define RESOURCE_SUBDIRECTORY 0x80000000u

// TRUE when neither 16-bit half of value exceeds bound.
static BOOL PartsWithin(DWORD value, WORD bound)
{
    return HIWORD(value) <= bound && LOWORD(value) <= bound;
}

// Scans the raw image for the fixed version record rather than parsing
// the PE resources: the signature alone can occur by chance (in code or
// data), so a record counts only when its version parts look like ours.
BOOL FindVersionRecord(const BYTE* image, DWORD size, WORD bound, VS_FIXEDFILEINFO* record)
{
    if (!image || size < FIXED_VERSION_SIZE)
        return FALSE;
    for (DWORD offset = 0; offset <= size - FIXED_VERSION_SIZE; offset++) {
        const BYTE* p = image + offset;
        if (ReadLittleEndian32(p) != FIXED_VERSION_SIGNATURE)
            continue;
        VS_FIXEDFILEINFO found;
        memcpy(&found, p, FIXED_VERSION_SIZE);
        if (PartsWithin(found.dwFileVersionMS, bound) && PartsWithin(found.dwFileVersionLS, bound)
            && PartsWithin(found.dwProductVersionMS, bound)
            && PartsWithin(found.dwProductVersionLS, bound)) {
            memcpy(record, &found, FIXED_VERSION_SIZE);
            return TRUE;
        }
    }
    return FALSE;
}

// The image as the walk sees it: the bytes, their count, and where the
// section table is.
typedef struct {
    const BYTE* Bytes;
    DWORD Size;
    DWORD Sections;       // file offset of the section table
    DWORD SectionCount;
} PeImage;

// TRUE when length bytes from offset lie inside the image; 64-bit sums,
// so that no field value can wrap the test.
static BOOL Inside(const PeImage* pe, DWORD offset, DWORD length)
{
    return (unsigned long long)offset + length <= pe->Size;
}

// The header of the section whose raw data holds rva; NULL when none does.
static const BYTE* SectionOf(const PeImage* pe, DWORD rva)
{
    for (DWORD i = 0; i < pe->SectionCount; i++) {
        const BYTE* section = pe->Bytes + pe->Sections + i * SectionHeaderSize;
        DWORD start = ReadLittleEndian32(section + SectionVirtualAddress);
        if (rva >= start && rva - start < ReadLittleEndian32(section + SectionRawSize))
            return section;
    }
    return NULL;
}

// The file offset of length bytes at rva, all inside one section's raw data
// and inside the file; FALSE when they are not.
static BOOL RvaToOffset(const PeImage* pe, DWORD rva, DWORD length, DWORD* offset)
{
    const BYTE* section = SectionOf(pe, rva);
    if (!section)
        return FALSE;
    DWORD within = rva - ReadLittleEndian32(section + SectionVirtualAddress);
    DWORD rawSize = ReadLittleEndian32(section + SectionRawSize);
    DWORD rawPointer = ReadLittleEndian32(section + SectionRawPointer);
    if ((unsigned long long)within + length > rawSize || !Inside(pe, rawPointer, rawSize))
        return FALSE;
    *offset = rawPointer + within;
    return TRUE;
}

// Reads the headers: the NT signature, the section table and the resource
// directory's RVA. FALSE for anything that is not a PE image or that runs
// past the end of the file.
static BOOL ReadPeHeaders(PeImage* pe, DWORD* resourceRva)
{
    if (pe->Size < DosHeaderSize || pe->Bytes[0] != 'M' || pe->Bytes[1] != 'Z')
        return FALSE;
    DWORD nt = ReadLittleEndian32(pe->Bytes + DosNtHeaderOffset);
    if (!Inside(pe, nt, NtSignatureSize + FileHeaderSize)
        || memcmp(pe->Bytes + nt, "PE\0\0", NtSignatureSize) != 0)
        return FALSE;
    const BYTE* fileHeader = pe->Bytes + nt + NtSignatureSize;
    DWORD optional = nt + NtSignatureSize + FileHeaderSize;
    DWORD optionalSize = ReadLittleEndian16(fileHeader + FileHeaderOptionalSize);
    if (!Inside(pe, optional, optionalSize) || optionalSize < 2)
        return FALSE;
    WORD magic = ReadLittleEndian16(pe->Bytes + optional);
    DWORD countField = magic == OptionalMagic32 ? DirectoryCount32 : DirectoryCount64;
    DWORD directories = magic == OptionalMagic32 ? Directories32 : Directories64;
    DWORD resourceEntry = directories + ResourceDirectoryIndex * DataDirectorySize;
    if ((magic != OptionalMagic32 && magic != OptionalMagic64)
        || resourceEntry + DataDirectorySize > optionalSize
        || ReadLittleEndian32(pe->Bytes + optional + countField) <= ResourceDirectoryIndex)
        return FALSE;
    pe->Sections = optional + optionalSize;
    pe->SectionCount = ReadLittleEndian16(fileHeader + FileHeaderSectionCount);
    if (!Inside(pe, pe->Sections, pe->SectionCount * SectionHeaderSize))
        return FALSE;
    *resourceRva = ReadLittleEndian32(pe->Bytes + optional + resourceEntry);
    return *resourceRva != 0;
}

// The resource tree: every offset in it counts from its root, and every
// directory, entry and data entry must lie in the root's section.
typedef struct {
    const PeImage* Pe;
    DWORD Root;  // file offset of the root directory
    DWORD End;   // file offset where the root's section ends
} ResourceTree;

// File offset of the directory at tree offset at, with its entry count;
// FALSE when the directory or its entries leave the section.
static BOOL ReadDirectory(const ResourceTree* tree, DWORD at, DWORD* offset, DWORD* entries)
{
    if (at >= tree->End - tree->Root || tree->End - tree->Root - at < ResourceDirectorySize)
        return FALSE;
    *offset = tree->Root + at;
    const BYTE* p = tree->Pe->Bytes + *offset;
    *entries = (DWORD)ReadLittleEndian16(p + ResourceNamedCount)
               + ReadLittleEndian16(p + ResourceIdCount);
    return (unsigned long long)*offset + ResourceDirectorySize + *entries * ResourceEntrySize
           <= tree->End;
}

// The version data that a data entry names lies inside the file, holds the
// fixed record, and is no shorter than the length that it gives itself: the
// services take that length from the data as they find it, to walk and to
// convert into the block they copy it to. The first such entry of the tree
// is recorded in place, and the smallest size.
static BOOL CheckDataEntry(const ResourceTree* tree, DWORD at, VersionResourcePlace* place)
{
    if (at >= tree->End - tree->Root || tree->End - tree->Root - at < ResourceDataEntrySize)
        return FALSE;
    DWORD entry = tree->Root + at;
    const BYTE* p = tree->Pe->Bytes + entry;
    DWORD rva = ReadLittleEndian32(p), size = ReadLittleEndian32(p + 4), data;
    if (size < VersionInfoFixedOffset + FIXED_VERSION_SIZE
        || !RvaToOffset(tree->Pe, rva, size, &data))
        return FALSE;
    DWORD length = ReadLittleEndian16(tree->Pe->Bytes + data);
    if (length < VersionInfoFixedOffset + FIXED_VERSION_SIZE || length > size)
        return FALSE;
    if (place->DataEntryOffset == 0) {
        place->DataEntryOffset = entry;
        place->DataOffset = data;
        place->DataSize = size;
    }
    if (place->SmallestDataSize == 0 || size < place->SmallestDataSize)
        place->SmallestDataSize = size;
    return TRUE;
}

// Walks the name and language levels below the version type's directory:
// every name is a directory of languages, every language a data entry.
static BOOL CheckVersionEntries(const ResourceTree* tree, DWORD at, VersionResourcePlace* place)
{
    DWORD names, nameCount;
    if (!ReadDirectory(tree, at, &names, &nameCount) || nameCount == 0)
        return FALSE;
    for (DWORD n = 0; n < nameCount; n++) {
        DWORD nameTarget = ReadLittleEndian32(tree->Pe->Bytes + names + ResourceDirectorySize
                                              + n * ResourceEntrySize + 4);
        DWORD languages, languageCount;
        if (!(nameTarget & RESOURCE_SUBDIRECTORY)
            || !ReadDirectory(tree, nameTarget & ~RESOURCE_SUBDIRECTORY, &languages, &languageCount)
            || languageCount == 0)
            return FALSE;
        for (DWORD l = 0; l < languageCount; l++) {
            DWORD target = ReadLittleEndian32(tree->Pe->Bytes + languages + ResourceDirectorySize
                                              + l * ResourceEntrySize + 4);
            if ((target & RESOURCE_SUBDIRECTORY) || !CheckDataEntry(tree, target, place))
                return FALSE;
        }
    }
    return TRUE;
}

// Walks the image to its version resource, bounding every offset by the
// image's size; see the header.
BOOL LocateVersionResource(const BYTE* image, DWORD size, VersionResourcePlace* place)
{
    memset(place, 0, sizeof *place);
    PeImage pe = {image, size, 0, 0};
    DWORD rootRva, root;
    if (!image || !ReadPeHeaders(&pe, &rootRva)
        || !RvaToOffset(&pe, rootRva, ResourceDirectorySize, &root))
        return FALSE;
    // The section that holds the root bounds the whole tree.
    const BYTE* section = SectionOf(&pe, rootRva);
    ResourceTree tree = {&pe, root,
                         ReadLittleEndian32(section + SectionRawPointer)
                             + ReadLittleEndian32(section + SectionRawSize)};
    DWORD types, typeCount;
    if (!ReadDirectory(&tree, 0, &types, &typeCount))
        return FALSE;
    // The services search the type among the numbered entries only, and by
    // halves, so that a repeated version type may be met at any of its
    // places: every entry that carries it, named or numbered, must be sound.
    for (DWORD t = 0; t < typeCount; t++) {
        DWORD entry = types + ResourceDirectorySize + t * ResourceEntrySize;
        if (ReadLittleEndian32(image + entry) != VersionResourceType)
            continue;
        if (place->TypeEntryOffset == 0)
            place->TypeEntryOffset = entry;
        DWORD target = ReadLittleEndian32(image + entry + 4);
        if (!(target & RESOURCE_SUBDIRECTORY)
            || !CheckVersionEntries(&tree, target & ~RESOURCE_SUBDIRECTORY, place))
            return FALSE;
    }
    return place->TypeEntryOffset != 0;
}
