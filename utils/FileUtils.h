// ZOLTUtils::FileUtils: the file and folder operations of the platform utilities, as one
// static class: folder locations, path strings, volumes, file and folder operations, the
// link rule and protected folders, listing and file content, bundle and library versions,
// disk images, desktop and file attributes, copy and move, folder tokens.
//
// Error contract: most operations return bool (true for success) and deliver results through
// reference parameters, which they leave untouched on failure unless a comment says
// otherwise. Many take a `void* logger`: a zolt::AbstractLogger that may be null; messages
// go out by the rule of utils/ZOLTUtils.h with the component "FileUtils".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/AnchoredPath.h"
#include "utils/PackageVersion.h"

namespace ZOLTUtils {

class FileUtils {
public:
    // ---- Folder locations ----
    // The well-known folders of the system and of the maker. The values 1, 4 to 8, 12 and 15
    // name no folder on this platform; their enumerators are placeholders (PATH_TYPE_NONE_n).
    // The fixed underlying type makes every int a caller passes a value of the type, so the
    // ones outside 0 to 47 are refused rather than undefined.
    enum PathType : int {
        PATH_TYPE_APPLICATIONS = 0,
        PATH_TYPE_NONE_1 = 1,
        PATH_TYPE_APPLICATION_SUPPORT = 2,
        PATH_TYPE_APPLICATION_SUPPORT_2 = 3,
        PATH_TYPE_NONE_4 = 4,
        PATH_TYPE_NONE_5 = 5,
        PATH_TYPE_NONE_6 = 6,
        PATH_TYPE_NONE_7 = 7,
        PATH_TYPE_NONE_8 = 8,
        PATH_TYPE_USER_HOME = 9,
        PATH_TYPE_CONSOLE_USER_HOME = 10,
        PATH_TYPE_USER_DOCUMENTS = 11,
        PATH_TYPE_NONE_12 = 12,
        PATH_TYPE_USER_APPLICATION_SUPPORT = 13,
        PATH_TYPE_USERS_SHARED = 14,
        PATH_TYPE_NONE_15 = 15,
        PATH_TYPE_UTILITIES = 16,
        PATH_TYPE_LAUNCH_AGENTS = 17,
        PATH_TYPE_TEMP = 18,
        PATH_TYPE_RUNNING_PROGRAM = 19,
        PATH_TYPE_RUNNING_PROGRAM_FOLDER = 20,
        PATH_TYPE_ORVEK_APPLICATION_SUPPORT = 21,
        PATH_TYPE_ORVEK_APPLICATION_SUPPORT_2 = 22,
        PATH_TYPE_ORVEK_APPLICATION_SUPPORT_3 = 23,
        PATH_TYPE_USER_ORVEK = 24,
        PATH_TYPE_SHARED_ORVEK = 25,
        PATH_TYPE_ORVEK_ZOLT = 26,
        PATH_TYPE_USER_ORVEK_ZOLT = 27,
        PATH_TYPE_SHARED_ORVEK_ZOLT = 28,
        PATH_TYPE_ORVEK_DEPLOY_DESK_UTILITIES = 29,
        PATH_TYPE_ORVEK_BRELK = 30,
        PATH_TYPE_USER_ORVEK_BRELK = 31,
        PATH_TYPE_ORVEK_QDD_REFS = 32,
        PATH_TYPE_ORVEK_QSB_REFS = 33,
        PATH_TYPE_ORVEK_QSB_REFS_2 = 34,
        PATH_TYPE_ORVEK_SHARED_BASE = 35,
        PATH_TYPE_ORVEK_SHARED_BASE_2 = 36,
        PATH_TYPE_ORVEK_CORVANE_UTILITIES = 37,
        PATH_TYPE_ORVEK_CORVANE_UTILITIES_2 = 38,
        PATH_TYPE_LIBRARY_PREFERENCES = 39,
        PATH_TYPE_USER_PREFERENCES = 40,
        PATH_TYPE_USER_LOGS = 41,
        PATH_TYPE_LIBRARY = 42,
        PATH_TYPE_USER_LIBRARY = 43,
        PATH_TYPE_USER_DESKTOP = 44,
        PATH_TYPE_USER_DOWNLOADS = 45,
        PATH_TYPE_ORVEK_QEX = 46,
        PATH_TYPE_ORVEK_QEX_2 = 47
    };

    // Resolves a value to its folder. `out` is never cleared first: a look-up that succeeds
    // replaces it, one that fails leaves it, and the appended parts of the value are added to
    // whatever it holds. False (out untouched) for values without a folder and for the look-up
    // values 0, 2, 3, 39, 42 whose look-up failed; value 41 also fails when its folders cannot
    // be made. Per-user values are looked up as the console user (SwitchToLoginUser).
    static bool GetDirectoryPath(PathType type, std::string& out, void* logger = nullptr);
    // Resolves the value and creates its folder when missing (nothing changes on an existing
    // one). True when the folder exists afterwards; false, with nothing made, also when a
    // look-up of the value failed (out then holds what GetDirectoryPath left in it).
    static bool CreateDirectoryAtPath(PathType type, std::string& out, bool setPermissions);
    // The login user's home folder, looked up under a SwitchToLoginUser guard. Left untouched
    // when the platform knows no home for the user.
    static void GetLoginUserHomeDirectory(std::string& out);

    // ---- Path strings ----
    // Pure text functions ('/' separator); only getAbsoluteFilePath and ConvertPathToOSPath
    // look at the file system. None logs; the logger arguments are not used.

    // Joins part onto base with one '/' at the seam (all leading '/' of part skipped).
    // False, base unchanged, when either text is empty.
    static bool AppendPath(std::string& base, std::string const& part, void* logger = nullptr);
    // Removes every trailing '/'. False, path unchanged, when it is empty.
    static bool RemoveSeparatorAtEnd(std::string& path);
    // Backslashes become '/', then the platform's standardized form (tilde, "//", ".", and
    // ".." of absolute paths). Always true.
    static bool ConvertPathToOSPath(std::string& path);
    // realpath(); on failure the out text is a copy of the path and the result false.
    static bool getAbsoluteFilePath(std::string const& path, std::string& absolutePath);
    // dirname() of the path. False, path unchanged, when it is empty.
    static bool GetParentDirectory(std::string& path);
    // The text after the last '/'; without a '/' the name is left as it was. Always true.
    static bool GetFileNameFromPath(std::string const& path, std::string& name,
                                    void* logger = nullptr);
    // Cuts at the last '.' anywhere in the text and appends the extension as given.
    static std::string RenameExtension(std::string const& path, std::string const& extension);
    // The rest of path below base (case-insensitive, '/' and '\\' alike), or empty.
    static std::string GetRelativePath(std::string const& base, std::string const& path);

    // ---- Volumes ----
    // Questions about the mounted file system that holds a path. Nothing logs; on false the
    // out argument is not written.

    // The mount point of the volume holding an absolute path; a missing path climbs to its
    // nearest existing ancestor.
    static bool GetVolumePath(std::string const& path, std::string& mountPoint);
    // True when the path is, byte for byte, its volume's mount point.
    static bool IsVolumeRoot(std::string const& path, void* logger = nullptr);
    // The display name of the volume holding the path; false when it has none (a volume
    // without a label mounted at "/").
    static bool GetVolumeNameOfPath(std::string const& path, std::string& name,
                                    void* logger = nullptr);
    // True when the platform answered; the flag tells whether names are case-sensitive.
    static bool isDriveCaseSensitive(std::string const& path, bool& caseSensitive);
    // True for an existing path on a volume of a network client's type (NFS, SMB, AFP, sshfs,
    // 9p, AFS, Ceph...); local file systems, with or without a device, are not network drives.
    static bool isPathANetworkDrive(std::string const& path);

    // ---- File and folder operations ----
    // Existence follows symbolic links. Messages use the component "FileUtils".
    static bool PathExists(std::string const& path, void* logger = nullptr);
    // As above; isFolder is true only when something exists there and it is a folder.
    static bool PathExists(std::string const& path, bool& isFolder, void* logger = nullptr);
    // True for a folder without entries or with ".DS_Store" as its only entry.
    static bool isDirectoryEmpty(std::string const& path);
    // The first free path among folder/name, folder/stem(1).ext, folder/stem(2).ext...
    static std::string GetUniquifiedFileInDirectory(std::string const& folder,
                                                    std::string const& fileName);
    // CreateDirectoryAtPathEx with the same arguments (flag and logger change places).
    static bool CreateDirectoryAtPath(std::string const& path, bool shouldSetPermission,
                                      void* logger = nullptr);
    // Creates the folder with its missing parents; with shouldSetPermission every folder made
    // gets mode 0775 and the owner and group of the nearest existing ancestor. True when the
    // folder exists afterwards.
    static bool CreateDirectoryAtPathEx(std::string const& path, void* logger = nullptr,
                                        bool shouldSetPermission = false);
    // The nearest existing item at or above the path (the last text tried when none exists).
    static std::string GetExistentParentDirectory(std::string path);
    // Removes a file, a symbolic link itself or an empty folder. True when nothing is left.
    static bool DeleteFileAtPath(std::string const& path, bool notRead = false,
                                 void* logger = nullptr);
    // The permission bits of the item itself (a link is not followed), in decimal.
    static bool GetPermissionsOfFileAtPath(std::string const& path, std::string& permissions);
    // Does nothing; always true.
    static bool FlushFileBuffers(std::string const& path);

    // ---- Link rule and protected folders ----
    // The link test run before a file is written. Results: 0 nothing link-like (also when
    // nothing exists at the path), 1 the path itself is a symbolic link, 2 a parent folder is
    // a symbolic link (only with walkParents; the walk stops at "/", at "." and at the mapped
    // "/var", which is never tested), 3 the entry has more than one hard link (only with
    // testHardLinks; a link gives 1 first). Nothing is resolved or followed; never logs.
    static int CheckFileType(std::string const& path, bool walkParents, bool testHardLinks);
    // The link rule, the one step every writer of the module runs right before it creates,
    // opens or replaces the file at path: CheckFileType with the parent walk; on 1 the link
    // itself is removed (never its target). True: the writer may write. False: it must refuse
    // (2, 3, or a link that could not be removed) and report the refusal itself. With
    // linksAllowed the test is skipped and the result is true. Writers and their settings:
    // log file open, log clean-up, summary file: testHardLinks true, linksAllowed false;
    // copyContentOfFileToFile: testHardLinks true, linksAllowed from its caller;
    // CreateFileWithContentAtPath, XMLParser1::writeXMLToFilePathInUTF8: testHardLinks false,
    // linksAllowed from the caller. Never logs, so the logging framework may call it.
    static bool ApplyLinkRule(std::string const& path, bool testHardLinks,
                              bool linksAllowed = false);
    // The link rule made one with the write that follows it, so that it cannot be raced: the
    // folders on the path are opened one at a time without following links (a linked one is
    // result 2; the walk starts at the mapped "/var" for a path below it), the folder that
    // holds the file stays open in anchor, and the link test and a link's removal act on the
    // name relative to it. The writer then opens, creates, truncates or renames only relative
    // to anchor.folder (platform::openVerified, platform::writeFileAtomically on the anchor), so
    // a folder swapped for a link after the walk is never entered. False: the writer refuses
    // (2, 3, a link that could not be removed, or a folder on the way that cannot be opened).
    static bool ApplyLinkRule(std::string const& path, bool testHardLinks,
                              platform::AnchoredPath& anchor);
    // Appends the 14 protected folders (mapped into the machine root, the login user's home
    // last; without a machine root the /Users entry is the folder holding the passwd homes)
    // to list without clearing it. Always true.
    static bool GetOrvekSpecialPaths(std::vector<std::string>& list);
    // True, with a WARN message, when the path is a volume root or names a protected folder:
    // equal byte for byte, or after resolution (linked folders, ".", "..", trailing and
    // doubled separators), or the same folder by device and inode (a bind mount), so every
    // spelling of one is refused. A symbolic link as the last component is the link itself,
    // which is no protected folder. A folder that may be a volume root for all that can be
    // told counts as one. No case folding.
    static bool IsOSSpecialPath(std::string const& path, void* logger = nullptr);
    static bool IsOrvekSpecialPath(std::string const& path, void* logger = nullptr);
    // Removes a folder with everything in it. Refuses an empty path; with checkSpecialPaths a
    // volume root or protected folder; without recursive a folder that has any entry. The
    // list and notRead arguments are not used. True when the folder was removed.
    static bool DeleteDirectoryAtPath(std::string const& path, std::vector<std::string>& list,
                                      bool recursive, bool notRead, void* logger,
                                      bool logSuccess, bool checkSpecialPaths);
    static bool DeleteDirectoryAtPath(std::string const& path, bool recursive, bool notRead,
                                      void* logger, bool logSuccess, bool checkSpecialPaths);

    // ---- Listing and file content ----
    // Listings walk the folder depth-first, a folder before its content, siblings in byte order
    // of their names; entries are full paths appended to the list. A missing or unreadable
    // folder adds nothing. All three always return true; the logger is not used.
    // Not recursive: the first level's files (folders are neither listed nor entered).
    // Recursive: every entry at every depth, folders and files alike.
    static bool GetFilePathsAtPath(std::string const& folder, std::vector<std::string>& list,
                                   bool recursive, void* logger = nullptr);
    // The first level's folders.
    static bool GetDirectoryPathsAtPath(std::string const& folder, std::vector<std::string>& list,
                                        void* logger = nullptr);
    // Entries whose path relative to the folder is longer than "." + extension (a leading "."
    // is not doubled) and ends with it, case-sensitively.
    static bool GetFilePathsWithExtensionAtPath(std::string const& folder,
                                                std::string const& extension,
                                                std::vector<std::string>& list, bool recursive,
                                                void* logger = nullptr);
    // Deletes every entry of the recursive extension listing unless its path occurs inside
    // the exclusion text; each outcome is logged at INFO, nothing is returned.
    static void DeleteFilesWithExtension(std::string folder, std::string extension,
                                         std::string exclusionText, void* logger = nullptr);
    // Writes all bytes of content atomically (temporary file in the same folder, then rename).
    // Unless links are allowed, the link rule runs first (no hard-link test). The logger is
    // not used.
    static bool CreateFileWithContentAtPath(std::string const& path, std::string const& content,
                                            void* logger = nullptr, bool linksAllowed = false);
    // The whole file as UTF-8 text; text in another encoding is converted when recognised.
    // False, text untouched, when the file is missing or cannot be read as text.
    static bool LoadContentOfFileAtPath(std::string const& path, std::string& text,
                                        void* logger = nullptr);
    // The file's bytes (emptied first). True when the file could be opened.
    static bool LoadContentOfFileAtPath(std::string const& path, std::vector<char>& bytes,
                                        void* logger = nullptr);
    // As above, at most limit bytes.
    static bool LoadContentOfFileAtPath(std::string const& path, unsigned long limit,
                                        std::vector<char>& bytes, void* logger = nullptr);
    // The size of the item itself (a symbolic link is not followed); 0 and false on failure.
    static bool GetFileSize(std::string const& path, unsigned long long& size);

    // ---- Bundle and library versions ----
    // The bundle version ("CFBundleVersion" of the property list embedded in the __TEXT,
    // __info_plist section) of a 64-bit Mach-O library; a universal file is handed to
    // GetUniversalDynamicLibraryVersion. Only the fields the version text has are written,
    // and only on success, so initialise the record first. Every read stays inside the file.
    static bool GetDynamicLibraryVersion(std::string const& path,
                                         StringUtils::PackageVersion& version,
                                         void* logger = nullptr);
    // The same for a universal file, reading the slice of its first architecture entry.
    static bool GetUniversalDynamicLibraryVersion(std::string const& path,
                                                  StringUtils::PackageVersion& version,
                                                  void* logger = nullptr);
    // "CFBundleShortVersionString" of the bundle's Contents/Info.plist. Does not log.
    static bool getApplicationVersion(std::string bundlePath, std::string& version);
    // The full path of the bundle's executable (Contents/MacOS/ + CFBundleExecutable). False,
    // out untouched, when the path is no bundle or the bundle names no executable. Does not
    // log.
    static bool GetBundleExecutablePath(std::string const& bundlePath, std::string& path);


    // ---- Disk images and translocation ----
    // The disk-image tool is the mapped "/usr/bin/hdiutil", started without a shell. Only the
    // mount and unmount operations take a logger; the others report through the hooks.

    // "hdiutil detach <mountPath> -quiet"; true on exit status 0.
    static bool UnmountDmgAtPath(std::string const& mountPath, void* logger = nullptr);
    // Attaches the image read-only at mountPoint. mountedAt receives where the image is
    // mounted (emptied once the attach fails); mountedByThisCall tells whether this call did
    // it or found the image already attached. True when mountedAt is not empty.
    static bool MountDmgAtPath(std::string const& imagePath, std::string& mountPoint,
                               std::string& mountedAt, bool notRead, bool& mountedByThisCall,
                               void* logger = nullptr);
    // The image file behind a mount point or a device entry (compared exactly).
    static bool GetDmgPathFromMountPath(std::string const& mountPath, std::string& imagePath);
    // Where a translocated application really lies. Linux has no translocation: false.
    static bool GetMountPathForTranslocatedApp(std::string const& path,
                                               std::string& originalPath);
    // The image from which the running application (or sourceFolder + its bundle name) was
    // started, and the volume it is mounted on. imagePath is emptied on every failure.
    static bool GetSelfDmgPath(std::string const& sourceFolder, std::string& imagePath,
                               std::string& volumePath);
    // The XML property list that the image's trailer points to, up to its first NUL byte.
    // False, data untouched, when the region is not inside the file or is 2 GiB or more.
    static bool GetEmbeddedDataFromDMG(std::string const& imagePath, std::string& data);

    // ---- Desktop and file attributes ----
    // chmod(); true when it succeeds.
    static bool SetMode(std::string const& path, int mode);
    // Set or clear the hidden flag of an existing folder. This platform has no such flag: the
    // change is not made, yet an existing folder gives true, as a call whose flag change is
    // ignored does.
    static bool HideDirectoryAtPath(std::string const& path, void* logger = nullptr);
    static bool UnHideDirectoryAtPath(std::string const& path, void* logger = nullptr);
    // Opens an existing folder in the desktop's file viewer; true once asked.
    static bool OpenDirectoryAtPath(std::string const& path, void* logger = nullptr);
    // Reveals an existing file or folder in the desktop's file viewer; true once asked.
    static bool LocateFile(std::string const& path, void* logger = nullptr);
    // chdir(); true when it succeeds. Changes the working folder of the whole process.
    static bool SetWorkingDirectory(std::string const& path);
    // Runs "diskutil info <path>" (diskutil found on PATH); solidState is true when a
    // "Solid State:" line says "Yes". True when the tool could be started.
    static bool IsDriveSSD(std::string& path, bool& solidState);

    // ---- Copy, rename and move ----
    // rename(); a failure is logged at ERROR with the error number and text.
    static bool RenamePathToPath(std::string const& from, std::string const& to,
                                 bool notRead = false, void* logger = nullptr);
    static bool RenamePathToPath(std::string const& from, std::string const& to,
                                 std::multimap<std::string, std::string>& notRead,
                                 bool notRead2 = false, void* logger = nullptr);
    // Rename; else clear the destination and rename again; else, when copying is allowed and
    // nothing is left at the destination, copy and remove the source. The old destination is
    // set aside and removed (guarded folder delete) only once the source stands in its place,
    // else put back; a destination inside the source or holding it, and a protected folder,
    // are left alone. A destination parent this call made is removed again when everything
    // failed. True when the source stands at the destination.
    static bool MovePathToPath(std::string const& source, std::string const& destination,
                               bool notRead, bool copyingAllowed, void* logger = nullptr);
    // Copies a file or a folder tree; refuses an existing destination unless overwrite is set
    // and the source is a file (then the destination is deleted first, unless it is the very
    // entry the source leads to, which is kept and refused; another hard link is deleted).
    static bool CopyFileFromSourceToDestination(std::string const& source,
                                                std::string const& destination, bool overwrite,
                                                bool notRead1 = false, bool notRead2 = false,
                                                void* logger = nullptr);
    // The copy above to folder + the source's own name; false when either is empty.
    static bool CopyFileToDirectory(std::string const& source, std::string const& folder,
                                    bool overwrite, bool flag1 = false, bool flag2 = false,
                                    void* logger = nullptr);
    // The mapped "/usr/bin/ditto --noqtn <source> <destination>"; true on exit status 0.
    static bool utilCopySrcFolderToDstFolder(std::string const& sourceFolder,
                                             std::string const& destination,
                                             bool notRead1 = false, bool notRead2 = false);

    // ---- Folder tokens ----
    // Expands "[Name]" tokens with a fresh ZOLTUtils::TokenResolver; true when out is not
    // empty.
    static bool ResolveToken(std::string const& text, std::string& out, bool flag = false);
};

} // namespace ZOLTUtils
