// mkdist: the vendor's distribution builder. From a product folder and the
// seven text files it writes a distribution folder that SETUP.EXE installs:
//
//   mkdist [options] SETUP_EXE PRODUCT_FOLDER TEXT_FOLDER OUTPUT_FOLDER
//     -e       encrypt every member with the build's default password
//     -x HEX   encrypt every member with this password, given as hex bytes
//              (for a SETUP_EXE built with it as its KESTAL_DEFAULT_PASSWORD)
//     -0       store every member (no compression)
//     -z       deflate with zlib at its best level instead of libdeflate
//
// OUTPUT_FOLDER receives SETUP.EXE, the product archive "setup.td" and the
// seven text files, which carry SETUP.EXE's last-write time (setup refuses
// text files from another distribution by that stamp); so does setup.td,
// and members are taken in name order whatever order the folder lists them
// in, so that the same inputs give the same distribution. With
// SOURCE_DATE_EPOCH set (a reproducible release), -e and -x derive each
// encryption header from the password and the member instead of drawing it
// at random, so that an encrypted archive is reproducible too.
//
// Every file of PRODUCT_FOLDER, subfolders included, becomes a member under
// its base name: setup extracts base names only, so two files with one base
// name are refused, as are an output folder inside PRODUCT_FOLDER (its files
// would become members of the next run) and a folder link back up. Members are
// deflated with libdeflate at its highest level (12), or with zlib at its
// best level when asked (-z) or when the build has no libdeflate, and
// stored when that is not smaller; sizes and CRC-32 stand in every local
// header, because the engine reads them there and never looks at a data
// descriptor.
//
// Setup opens setup.td with the one password it was built with and takes
// none from anywhere else, so when encrypting mkdist first makes sure that
// SETUP_EXE holds the password (its bytes and the NUL after them, as the
// engine keeps it): an archive under another password would be written and
// verified here, and then fail to install. The new archive is run through
// the engine itself, in test mode with CRC checking and with that password,
// so that a distribution that setup cannot install is never left behind; a
// refused run removes the output folder when it made it and left it empty.
// Exit status 0 only when the distribution was written and verified; 1 for a
// usage error; 2 for any other failure, with the reason on standard error.
#include "devicename.h"
#include "hexpassword.h"
#include "hostfiles.h"
#include "unzip.h"
#include "win32.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <zlib.h>
#ifdef KESTAL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef KESTAL_DEFAULT_PASSWORD_HEX
#error "the build passes KESTAL_DEFAULT_PASSWORD_HEX, the engine's password setting"
#endif

#ifdef _WIN32
#include "consolebox.h"
#else
#include "ansipath.h"
#endif

// The seven text files that setup requires beside SETUP.EXE.
static const char* const TextFiles[] = { "README.TXT", "KESTAL.TXT", "LICENSE.TXT", "VENDOR.TXT",
                                         "WHATSNEW.TXT", "FILE_ID.DIZ", "ORDER.TXT" };

// Longest member name accepted: with the install folder in front, the
// engine's output path must fit MAX_PATH (260).
enum { MaxMemberName = 200 };
// The engine's buffers and fields are 32-bit and it knows no ZIP64.
static const unsigned long long MaxMemberSize = 0xFFFFFFFFull;
// The end record counts members in 16 bits.
static const size_t MaxMembers = 0xFFFF;

struct Member {
    std::string Name;  // base name, as stored
    std::string Path;  // host path of the source
    std::vector<unsigned char> Data;
    unsigned long Crc;
    unsigned DosTime, DosDate;
};

struct Options {
    bool Encrypt = false;
    bool StoreOnly = false;
    bool Zlib = false;  // from -z: zlib's output instead of libdeflate's
    std::string Password;  // bytes of the password when Encrypt
    bool OwnPassword = false;  // from -x: the request passes it to the engine
    // SOURCE_DATE_EPOCH is set: a reproducible build, whose encryption
    // headers come from the password and the members instead of chance.
    bool DerivedHeaders = false;
};

// The compressor of this build, chosen when it is compiled: libdeflate
// where the build has it (natively), zlib otherwise. The Windows build
// links the mingw zlib package and nothing else (libdeflate has no mingw
// package), so it always deflates with zlib and -z changes nothing there.
#if defined(_WIN32)
static const char CompressorName[] = "zlib at its best level (9), mkdist.exe's only compressor";
#elif defined(KESTAL_HAVE_LIBDEFLATE)
static const char CompressorName[] = "libdeflate at its highest level (12); -z: zlib at its best "
                                     "level (9)";
#else
static const char CompressorName[] = "zlib at its best level (9)";
#endif

// Reports the reason for a failure; the exit status for it.
static int Fail(const std::string& message)
{
    fprintf(stderr, "mkdist: %s\n", message.c_str());
    return 2;
}

// The usage text and the compressor of this build; the exit status of a
// usage error.
static int Usage()
{
    fprintf(stderr, "usage: mkdist [-e] [-x HEX] [-0 | -z] SETUP_EXE PRODUCT_FOLDER TEXT_FOLDER "
                    "OUTPUT_FOLDER\n");
    fprintf(stderr, "-e encrypts with the build's password, -x with HEX (hex bytes); either "
                    "must be the password SETUP_EXE was built with, the only one setup uses\n");
    fprintf(stderr, "members are deflated with %s\n", CompressorName);
    fprintf(stderr, "with SOURCE_DATE_EPOCH set (seconds, 0 to 4294967295; empty is unset), "
                    "encryption headers come from the password and the members (the same inputs "
                    "give the same archive), else at random\n");
    return 1;
}

// The text of the last C library error.
static std::string ErrnoText()
{
    return strerror(errno);
}

// Hex bytes to a password (the tools' one decoder): false when they are
// none, or hold a zero byte, which would end the engine's text early.
static bool ParseHexPassword(const char* hex, std::string* password)
{
    char* decoded = DecodeHexPassword(hex);
    if (!decoded)
        return false;
    *password = decoded;
    free(decoded);
    return true;
}

// The refusal of a file too large for a member.
static std::string TooLargeText(const std::string& path)
{
    return path + " is larger than 4 GB, which a ZIP archive without ZIP64 cannot hold";
}

// Reads a whole input file; members must fit a 32-bit size. The size is
// checked before the first byte is read, so that a huge file is refused at
// once instead of after gigabytes of reading, and room for all of it is
// taken at once (a 32-bit mkdist.exe then runs out of memory at the start).
static bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* data,
                          std::string* error)
{
    unsigned long long size;
    if (!HostFileSize(path, &size, error))
        return false;
    if (size > MaxMemberSize) {
        *error = TooLargeText(path);
        return false;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + ErrnoText();
        return false;
    }
    data->clear();
    bool room = size <= data->max_size();
    if (room) {
        try {
            data->reserve((size_t)size);
        } catch (const std::bad_alloc&) {
            room = false;
        }
    }
    if (!room) {
        fclose(file);
        *error = "not enough memory to read " + path + " (" + std::to_string(size) + " bytes)";
        return false;
    }
    unsigned char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, file)) > 0) {
        data->insert(data->end(), block, block + n);
        if (data->size() > MaxMemberSize) {
            fclose(file);
            *error = TooLargeText(path);
            return false;
        }
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) {
        *error = "cannot read " + path + ": read error";
        return false;
    }
    return true;
}

// Writes a whole output file, every failure reported with its path.
static bool WriteWholeFile(const std::string& path, const unsigned char* data, size_t size,
                           std::string* error)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + path + ": " + ErrnoText();
        return false;
    }
    bool ok = fwrite(data, 1, size, file) == size;
    ok = fclose(file) == 0 && ok;
    if (!ok)
        *error = "cannot write " + path + ": " + ErrnoText();
    return ok;
}

// The device a name opens, as the message shows it: in upper case ("NUL
// .txt" is NUL, "conout$.log" is CONOUT$); "" when it opens none.
static std::string DeviceOf(const std::string& name)
{
    std::string device = name.substr(0, DeviceNameLength(name.c_str(), name.size()));
    for (char& c : device)
        c = (char)toupper((unsigned char)c);
    return device;
}

// A name that the engine or Windows would refuse, or would take for
// something else, gives the reason; an acceptable one gives "". Device
// names are the engine's own rule, so that every name setup refuses is
// refused here first; they come before the character test, which would
// otherwise refuse mkdist.exe's "COM\xB9" (COM superscript one) without
// naming the device.
static std::string RefusedName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "is not a file name";
    if (name.size() > MaxMemberName)
        return "is longer than " + std::to_string(MaxMemberName) + " characters";
    std::string device = DeviceOf(name);
    if (!device.empty())
        return "names the Windows device " + device;
    for (unsigned char c : name) {
        if (c < 32 || c > 126)
            return "holds a character outside printable ASCII (member names are OEM text)";
        if (strchr("\\/:*?\"<>|", c))
            return std::string("holds '") + (char)c + "', which Windows file names cannot";
    }
    if (name.back() == '.' || name.back() == ' ')
        return "ends in a dot or a blank, which Windows drops";
    return "";
}

// What a walk of the product folder must not enter: the output folder
// (its files would become members of the next distribution) and the
// folders it is in (a link back to one of them is a loop).
struct Walk {
    std::string Output;
    std::vector<std::string> Folders;  // the product folder down to the current one
};

// Why the walk must not enter the subfolder path, or "".
static std::string RefusedFolder(const std::string& path, const Walk& walk)
{
    if (HostSameFile(path, walk.Output))
        return "the output folder " + walk.Output + " is inside the product folder (as " + path +
               "), where its files would become members";
    for (const std::string& folder : walk.Folders)
        if (HostSameFile(path, folder))
            return "the folder " + path + " is " + folder + " again (a link loop)";
    return "";
}

// Why a path that the listing of its folder named cannot be found: gone
// since, or (mkdist.exe) too long for the ANSI calls.
static std::string MissingText(const std::string& path)
{
#ifdef _WIN32
    if (path.size() >= MAX_PATH)
        return "the path is longer than the " + std::to_string(MAX_PATH - 1) +
               " characters that Windows takes";
#endif
    (void)path;
    return "no file or folder by that name";
}

// Every regular file below folder; subfolders are walked, links followed.
static bool CollectMembers(const std::string& folder, Walk* walk, std::vector<Member>* members,
                           std::string* error)
{
    std::vector<std::string> names;
    if (!HostListFolder(folder, &names, error))
        return false;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = HostJoin(folder, name);
        HostKind kind = HostKindOf(path);
        // The name first: on Windows "NUL.TXT" opens the device and
        // "CONOUT$" the console, which would hide why the file is refused
        // behind "not a regular file" or "no file by that name".
        if (kind != HostFolder) {
            std::string refused = RefusedName(name);
            if (!refused.empty()) {
                *error = "the member name \"" + name + "\" (" + path + ") " + refused;
                return false;
            }
        }
        if (kind == HostMissing) {
            *error = "cannot read " + path + ": " + MissingText(path);
            return false;
        }
        if (kind == HostFolder) {
            *error = RefusedFolder(path, *walk);
            if (!error->empty())
                return false;
            walk->Folders.push_back(path);
            bool collected = CollectMembers(path, walk, members, error);
            walk->Folders.pop_back();
            if (!collected)
                return false;
            continue;
        }
        if (kind != HostFile) {
            *error = path + " is not a regular file";
            return false;
        }
        Member member;
        member.Name = name;
        member.Path = path;
        HostStamp written;
        if (!HostLastWrite(path, &written, error))
            return false;
        if (!HostDosTime(written, &member.DosTime, &member.DosDate)) {
            *error = path + " has a time that MS-DOS dates cannot hold (1980 to 2107)";
            return false;
        }
        if (!ReadWholeFile(path, &member.Data, error))
            return false;
        member.Crc = crc32(0L, member.Data.data(), (uInt)member.Data.size());
        members->push_back(member);
    }
    return true;
}

// Setup extracts base names only: two members of one name (in any case,
// as Windows sees it) would overwrite each other. Members end up in name
// order; the check sorts a second list without regard to case, so that
// equal names meet as neighbours (a product of many thousand files).
static bool CheckUniqueNames(std::vector<Member>* members, std::string* error)
{
    std::sort(members->begin(), members->end(),
              [](const Member& a, const Member& b) { return a.Name < b.Name; });
    std::vector<const Member*> byName;
    for (const Member& member : *members)
        byName.push_back(&member);
    std::sort(byName.begin(), byName.end(), [](const Member* a, const Member* b) {
        return strcasecmp(a->Name.c_str(), b->Name.c_str()) < 0;
    });
    for (size_t i = 1; i < byName.size(); i++)
        if (strcasecmp(byName[i - 1]->Name.c_str(), byName[i]->Name.c_str()) == 0) {
            const Member* first = std::min(byName[i - 1], byName[i]);
            const Member* second = std::max(byName[i - 1], byName[i]);
            *error = "two files have the base name " + first->Name + ": " + first->Path +
                     " and " + second->Path;
            return false;
        }
    if (members->size() > MaxMembers) {
        *error = "the product folder holds " + std::to_string(members->size()) +
                 " files; a ZIP archive without ZIP64 counts at most " +
                 std::to_string(MaxMembers);
        return false;
    }
    return true;
}

// Raw DEFLATE at zlib's best level; false when zlib fails.
static bool DeflateWithZlib(const std::vector<unsigned char>& data,
                            std::vector<unsigned char>* out)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&stream, (uLong)data.size()) + 16);
    stream.next_in = (Bytef*)data.data();
    stream.avail_in = (uInt)data.size();
    stream.next_out = out->data();
    stream.avail_out = (uInt)out->size();
    int status = deflate(&stream, Z_FINISH);
    out->resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END;
}

#ifdef KESTAL_HAVE_LIBDEFLATE
// Raw DEFLATE at libdeflate's highest level, which searches much harder
// than zlib and makes every user's download smaller; false when it fails.
static bool DeflateLibdeflate(const std::vector<unsigned char>& data,
                              std::vector<unsigned char>* out)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    if (!compressor)
        return false;
    out->resize(libdeflate_deflate_compress_bound(compressor, data.size()));
    size_t n = libdeflate_deflate_compress(compressor, data.data(), data.size(), out->data(),
                                           out->size());
    libdeflate_free_compressor(compressor);
    out->resize(n);
    return n != 0;
}
#endif

// The one place that chooses the compressor: libdeflate where the build has
// it, unless the vendor asks for zlib; zlib otherwise.
static bool Deflate(const std::vector<unsigned char>& data, const Options& options,
                    std::vector<unsigned char>* out)
{
#ifdef KESTAL_HAVE_LIBDEFLATE
    if (!options.Zlib)
        return DeflateLibdeflate(data, out);
#endif
    (void)options;
    return DeflateWithZlib(data, out);
}

// Moves the engine's cipher keys on by bytes of plain text (their
// encrypted form is not needed).
static void DriveKeys(const unsigned char* plain, size_t length)
{
    unsigned char chunk[4096];
    while (length) {
        size_t part = length < sizeof chunk ? length : sizeof chunk;
        memcpy(chunk, plain, part);
        EncryptBuffer(chunk, part);
        plain += part;
        length -= part;
    }
}

// The 11 leading header bytes of a reproducible archive: the keys driven by
// the password, then by the member's name, sizes, CRC and every byte of its
// data, and their key stream taken as the header. The same inputs give the
// same header; a member that differs anywhere gives another one, so that
// two members never share the key stream over a common start (as one
// header for every member would). The price, in the README: equal members
// under one password have equal encrypted bytes in every archive.
static void DeriveHeader(const Member& member, const std::string& password,
                         unsigned char* header)
{
    InitKeys(password.c_str());
    DriveKeys((const unsigned char*)member.Name.data(), member.Name.size());
    unsigned long numbers[2] = { (unsigned long)member.Data.size(), member.Crc };
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++)
        bytes[i] = (unsigned char)(numbers[i / 4] >> (i % 4 * 8));
    DriveKeys(bytes, sizeof bytes);
    DriveKeys(member.Data.data(), member.Data.size());
    // Zeros encrypted are the key stream itself.
    memset(header, 0, 11);
    EncryptBuffer(header, 11);
}

// The 12-byte header (random, or derived from the password and the member
// for a reproducible archive; its last byte the CRC's high byte, which the
// engine checks because no data descriptor is written) and the data,
// encrypted by the engine's own cipher.
static std::vector<unsigned char> Encrypt(const std::vector<unsigned char>& data,
                                          const Member& member, const Options& options)
{
    std::vector<unsigned char> out(12);
    if (options.DerivedHeaders)
        DeriveHeader(member, options.Password, out.data());
    else
        HostRandomBytes(out.data(), 11);
    out[11] = (unsigned char)(member.Crc >> 24);
    out.reserve(data.size() + 12);
    out.insert(out.end(), data.begin(), data.end());
    InitKeys(options.Password.c_str());
    EncryptBuffer(out.data(), out.size());
    return out;
}

// Little-endian 16-bit field.
static void Put16(std::vector<unsigned char>* out, unsigned long value)
{
    out->push_back((unsigned char)(value & 0xFF));
    out->push_back((unsigned char)((value >> 8) & 0xFF));
}

// Little-endian 32-bit field.
static void Put32(std::vector<unsigned char>* out, unsigned long value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, (value >> 16) & 0xFFFF);
}

// The whole archive: local headers with their data, the central directory
// and its end record. No data descriptors, no extra fields.
static bool BuildArchive(const std::vector<Member>& members, const Options& options,
                         std::vector<unsigned char>* archive, std::string* error)
{
    std::vector<unsigned char> central;
    archive->clear();
    for (const Member& member : members) {
        std::vector<unsigned char> deflated;
        unsigned method = 0;
        const std::vector<unsigned char>* body = &member.Data;
        if (!options.StoreOnly && !member.Data.empty()) {
            if (!Deflate(member.Data, options, &deflated)) {
                *error = "could not compress " + member.Path;
                return false;
            }
            if (deflated.size() < member.Data.size()) {
                method = 8;
                body = &deflated;
            }
        }
        std::vector<unsigned char> encrypted;
        if (options.Encrypt) {
            encrypted = Encrypt(*body, member, options);
            body = &encrypted;
        }
        if (body->size() > MaxMemberSize || archive->size() > MaxMemberSize) {
            *error = "the archive would grow beyond 4 GB, which needs ZIP64";
            return false;
        }
        unsigned long offset = (unsigned long)archive->size();
        unsigned flags = options.Encrypt ? 1 : 0;
        Put32(archive, 0x04034B50UL);
        Put16(archive, 20);
        Put16(archive, flags);
        Put16(archive, method);
        Put16(archive, member.DosTime);
        Put16(archive, member.DosDate);
        Put32(archive, member.Crc);
        Put32(archive, (unsigned long)body->size());
        Put32(archive, (unsigned long)member.Data.size());
        Put16(archive, member.Name.size());
        Put16(archive, 0);
        archive->insert(archive->end(), member.Name.begin(), member.Name.end());
        archive->insert(archive->end(), body->begin(), body->end());

        Put32(&central, 0x02014B50UL);
        Put16(&central, 20);  // made by MS-DOS, version 2.0
        Put16(&central, 20);
        Put16(&central, flags);
        Put16(&central, method);
        Put16(&central, member.DosTime);
        Put16(&central, member.DosDate);
        Put32(&central, member.Crc);
        Put32(&central, (unsigned long)body->size());
        Put32(&central, (unsigned long)member.Data.size());
        Put16(&central, member.Name.size());
        Put16(&central, 0);     // extra field
        Put16(&central, 0);     // comment
        Put16(&central, 0);     // disk
        Put16(&central, 0);     // internal attributes
        Put32(&central, 0x20);  // archive attribute
        Put32(&central, offset);
        central.insert(central.end(), member.Name.begin(), member.Name.end());
    }
    // Each offset was checked as it was taken; the directory's offset and
    // the whole archive must fit 32 bits too.
    if (archive->size() + central.size() + 22 > MaxMemberSize) {
        *error = "the archive would grow beyond 4 GB, which needs ZIP64";
        return false;
    }
    unsigned long centralOffset = (unsigned long)archive->size();
    archive->insert(archive->end(), central.begin(), central.end());
    Put32(archive, 0x06054B50UL);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, members.size());
    Put16(archive, members.size());
    Put32(archive, (unsigned long)central.size());
    Put32(archive, centralOffset);
    Put16(archive, 0);
    return true;
}

// The engine's boxes become the reason for a failed verification.
static std::string EngineMessage;

// Keeps the first text of the engine's boxes.
static void KeepEngineMessage(const char* text)
{
    if (EngineMessage.empty())
        EngineMessage = text ? text : "";
}

#ifdef _WIN32
// Starts reading the engine's boxes: each is closed with OK as it opens.
static void StartEngineMessages()
{
    StartConsoleBoxes(KeepEngineMessage);
}

// Ends reading the engine's boxes.
static void StopEngineMessages()
{
    StopConsoleBoxes();
}
#else
// The engine's message box hook: keeps the text, answers OK.
static int CollectEngineMessage(HWND, LPCSTR text, LPCSTR, UINT)
{
    KeepEngineMessage(text);
    return IDOK;
}

static NativeMessageBoxHook PreviousBoxHook;

// Starts taking the engine's boxes through the stand-in's hook.
static void StartEngineMessages()
{
    PreviousBoxHook = NativeSetMessageBoxHook(CollectEngineMessage);
}

// Gives the hook back.
static void StopEngineMessages()
{
    NativeSetMessageBoxHook(PreviousBoxHook);
}
#endif

// The path of the new archive as the engine takes it: mkdist.exe has ANSI
// paths already; natively the command line's paths are UTF-8 and the
// stand-in takes ANSI. False, with the reason, when it cannot be.
static bool EnginePath(const std::string& path, std::string* enginePath, std::string* error)
{
#ifdef _WIN32
    *enginePath = path;
    (void)error;
    return true;
#else
    std::vector<char> converted(path.size() + 1);
    AnsiPathResult result = Utf8PathToAnsi(path.c_str(), converted.data());
    if (result != AnsiPathConverted) {
        *error = "the path " + path + " " + AnsiPathProblem(result) +
                 ", so the engine cannot verify the archive there";
        return false;
    }
    *enginePath = converted.data();
    return true;
#endif
}

// The engine that setup runs, in test mode with CRC checking, with the
// password that setup will use (its built-in one unless -x gave another,
// which SETUP_EXE was found to hold). path is the archive's engine path.
static bool VerifyArchive(const std::string& path, const Options& options, std::string* error)
{
    ExtractRequest request;
    memset(&request, 0, sizeof request);
    request.CrcCheck = 1;
    request.ArchivePath = path.c_str();
    request.OutputFolder = NULL;
    if (options.OwnPassword) {
        request.HasPassword = 1;
        request.Password = options.Password.c_str();
    }
    EngineMessage.clear();
    StartEngineMessages();
    int ran = ExtractArchive(&request);
    StopEngineMessages();
    if (ran && request.Result == 0 && EngineMessage.empty())
        return true;
    *error = "the engine refused the new archive " + path + ": " +
             (EngineMessage.empty() ? "result " + std::to_string(request.Result) : EngineMessage);
    return false;
}

// Whether the setup program's image holds the password as the engine keeps
// it: the bytes followed by a NUL.
static bool HoldsPassword(const std::vector<unsigned char>& image, const std::string& password)
{
    std::vector<unsigned char> kept(password.begin(), password.end());
    kept.push_back(0);
    return std::search(image.begin(), image.end(), kept.begin(), kept.end()) != image.end();
}

// An encrypted archive must open with the password that the setup program
// was built with, the only one it tries; false, with the reason, otherwise.
static bool CheckSetupPassword(const std::string& setupExe, const Options& options,
                               std::string* error)
{
    std::vector<unsigned char> image;
    if (!ReadWholeFile(setupExe, &image, error))
        return false;
    if (HoldsPassword(image, options.Password))
        return true;
    *error = "the setup program " + setupExe + " was built with another password than " +
             (options.OwnPassword ? "the one -x gave" : "this build's (KESTAL_DEFAULT_PASSWORD)") +
             ": setup opens setup.td with its own password only, and could not install it";
    return false;
}

// Copies source to target and gives it the time stamp.
static bool CopyStamped(const std::string& source, const std::string& target,
                        const HostStamp& stamp, std::string* error)
{
    std::vector<unsigned char> data;
    return ReadWholeFile(source, &data, error) &&
           WriteWholeFile(target, data.data(), data.size(), error) &&
           HostSetLastWrite(target, stamp, error);
}

// -e, -x HEX, -0 and -z, then exactly four paths; false for a usage error.
// SOURCE_DATE_EPOCH by the build's own rule: unset or empty is no epoch;
// else decimal digits only, at most 4294967295 (what a PE time stamp
// holds). Anything else is refused, so that a value the build would not
// take cannot quietly make a distribution of another kind.
static bool ReadSourceDateEpoch(bool* isSet)
{
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    *isSet = false;
    if (!epoch || !*epoch)
        return true;
    unsigned long long value = 0;
    for (const char* digit = epoch; *digit; digit++) {
        if (*digit >= '0' && *digit <= '9')
            value = value * 10 + (unsigned)(*digit - '0');
        if (*digit < '0' || *digit > '9' || value > 4294967295ULL) {
            fprintf(stderr, "mkdist: SOURCE_DATE_EPOCH '%.40s' is not a count of seconds since "
                            "1970 from 0 to 4294967295\n", epoch);
            return false;
        }
    }
    *isSet = true;
    return true;
}

static bool ParseOptions(int argc, char** argv, Options* options, int* first)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (strcmp(argv[i], "-e") == 0) {
            options->Encrypt = true;
            if (!options->OwnPassword &&
                !ParseHexPassword(KESTAL_DEFAULT_PASSWORD_HEX, &options->Password))
                return false;
        } else if (strcmp(argv[i], "-x") == 0 && i + 1 < argc) {
            if (!ParseHexPassword(argv[++i], &options->Password)) {
                fprintf(stderr, "mkdist: -x wants hex bytes, none of them 00\n");
                return false;
            }
            options->Encrypt = true;
            options->OwnPassword = true;
        } else if (strcmp(argv[i], "-0") == 0) {
            options->StoreOnly = true;
        } else if (strcmp(argv[i], "-z") == 0) {
            options->Zlib = true;
        } else {
            return false;
        }
    }
    *first = i;
    if (!ReadSourceDateEpoch(&options->DerivedHeaders))
        return false;
    return argc - i == 4;
}

// The four paths of the command line, the archive's path as the engine
// takes it and the setup program's stamp.
struct Paths {
    std::string SetupExe, Product, Texts, Output;
    std::string EngineArchive;
    HostStamp Stamp;
};

static int WriteDistribution(const Options& options, const Paths& paths);

// Checks the inputs that need no output folder, makes that folder, then
// writes the distribution into it; a refused run takes away the folder it
// made (only while empty: what a failed copy left stays to be seen).
static int MakeDistribution(int argc, char** argv)
{
    Options options;
    int first;
    if (!ParseOptions(argc, argv, &options, &first))
        return Usage();
    Paths paths;
    paths.SetupExe = argv[first];
    paths.Product = argv[first + 1];
    paths.Texts = argv[first + 2];
    paths.Output = argv[first + 3];
    const std::string &setupExe = paths.SetupExe, &product = paths.Product,
                      &texts = paths.Texts, &output = paths.Output;
    std::string error;

    if (HostKindOf(setupExe) != HostFile || !HostLastWrite(setupExe, &paths.Stamp, &error))
        return Fail("cannot read the setup program " + setupExe);
    if (options.Encrypt && !CheckSetupPassword(setupExe, options, &error))
        return Fail(error);
    if (!EnginePath(HostJoin(output, "setup.td"), &paths.EngineArchive, &error))
        return Fail(error);
    if (HostKindOf(product) != HostFolder)
        return Fail("the product folder " + product + " does not exist");
    for (const char* name : TextFiles) {
        std::string path = HostJoin(texts, name);
        if (!HostCanRead(path))
            return Fail("missing text file " + path + " (setup requires all seven: README.TXT, "
                        "KESTAL.TXT, LICENSE.TXT, VENDOR.TXT, WHATSNEW.TXT, FILE_ID.DIZ, "
                        "ORDER.TXT)");
    }
    bool made = false;
    if (HostKindOf(output) != HostFolder) {
        if (!HostMakeFolder(output, &error))
            return Fail(error);
        made = true;
    }
    int status = WriteDistribution(options, paths);
    if (status != 0 && made)
        HostRemoveEmptyFolder(output);
    return status;
}

// Collects and checks the members, writes and verifies the archive, then
// copies the setup program and the text files with its stamp.
static int WriteDistribution(const Options& options, const Paths& paths)
{
    const std::string &setupExe = paths.SetupExe, &product = paths.Product,
                      &texts = paths.Texts, &output = paths.Output;
    const HostStamp& stamp = paths.Stamp;
    std::string error;
    if (HostSameFile(output, product) || HostSameFile(output, texts))
        return Fail("the output folder must differ from the product and text folders");

    std::vector<Member> members;
    Walk walk;
    walk.Output = output;
    walk.Folders.push_back(product);
    if (!CollectMembers(product, &walk, &members, &error) || !CheckUniqueNames(&members, &error))
        return Fail(error);
    if (members.empty())
        return Fail("the product folder " + product + " holds no files");
    bool hasMainProgram = false;
    for (const Member& member : members)
        hasMainProgram = hasMainProgram || strcasecmp(member.Name.c_str(), "KESTAL32.EX_") == 0;
    if (!hasMainProgram)
        fprintf(stderr, "mkdist: note: no KESTAL32.EX_ in the product; setup will not be able "
                        "to start the main program\n");

    std::vector<unsigned char> archive;
    if (!BuildArchive(members, options, &archive, &error))
        return Fail(error);
    std::string archivePath = HostJoin(output, "setup.td");
    if (!WriteWholeFile(archivePath, archive.data(), archive.size(), &error))
        return Fail(error);
    if (!VerifyArchive(paths.EngineArchive, options, &error)) {
        remove(archivePath.c_str());
        return Fail(error);
    }
    // Like the text files, the archive carries SETUP.EXE's stamp rather
    // than the moment it was written: the same inputs give the same
    // distribution, its file times included.
    if (!HostSetLastWrite(archivePath, stamp, &error))
        return Fail(error);

    if (!CopyStamped(setupExe, HostJoin(output, "SETUP.EXE"), stamp, &error))
        return Fail(error);
    for (const char* name : TextFiles)
        if (!CopyStamped(HostJoin(texts, name), HostJoin(output, name), stamp, &error))
            return Fail(error);
    printf("mkdist: %s: SETUP.EXE, setup.td (%zu members, %zu bytes%s), 7 text files\n",
           output.c_str(), members.size(), archive.size(),
           options.Encrypt ? ", encrypted" : "");
    return 0;
}

// A product too large for memory (all members are held at once, and
// mkdist.exe has a 32-bit address space) is a failure like any other.
int main(int argc, char** argv)
{
    try {
        return MakeDistribution(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory for the product's files and the archive");
    } catch (const std::length_error&) {
        return Fail("not enough memory for the product's files and the archive");
    }
}
