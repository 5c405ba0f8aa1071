#pragma once

#include "plugin/core/state/ProcessLauncher.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QV {

// User programs are files "<path>.qvp" below the programs folder; the page
// names them "User/<path>". Every name that arrives from the page or from an
// imported file becomes a path only through the checks here: a name that
// could leave the folder is refused before anything is touched.

inline constexpr std::string_view programExtension = ".qvp";
inline constexpr std::string_view userProgramPrefix = "User/";
inline constexpr std::string_view factoryProgramPrefix = "Factory/";

// Limits for names and files from outside.
inline constexpr std::size_t maxProgramFileNameBytes = 1024;
inline constexpr int maxProgramFolderDepth = 16; // folders below the programs folder
inline constexpr std::size_t maxProgramFileBytes = 1u << 20;
inline constexpr std::size_t maxListedPrograms = 10000;
inline constexpr std::size_t maxVisitedListingEntries = 100000;

// The longest name of one file or folder that Linux file systems take
// (NAME_MAX). A file is written through a temporary file beside it named
// "." + its name + ".XXXXXX", 8 bytes longer, so the longest program name
// (the last part of a page's name, without ".qvp") that can be saved is
// 243 bytes; the page's name field takes no more. Longer names already on
// disk are still listed, read and deleted.
inline constexpr std::size_t maxFileNameBytes = 255;
inline constexpr std::size_t temporaryFileNameExtraBytes = 8;
inline constexpr std::size_t maxSavedProgramNameBytes =
    maxFileNameBytes - temporaryFileNameExtraBytes - programExtension.size();

// The file name (relative to the programs folder) of a program path: ".qvp"
// appended, then a leading "User/" removed. "User/Sub/Dark" gives
// "Sub/Dark.qvp"; "Dark" gives "Dark.qvp". No check is made here.
std::string getProgramFileName(std::string_view programPath);

// Whether a relative file name may name a file below a folder: not empty, at
// most maxProgramFileNameBytes bytes, well-formed UTF-8, "/" the only
// separator, no empty, ".", ".." or "~" component, no "\\", no control
// character or NUL, and at most maxProgramFolderDepth folders. An absolute
// name fails (its first component is empty).
bool isSafeRelativeFileName(std::string_view fileName);

// Whether a relative file name may name a program file: isSafeRelativeFileName
// and a last component that ends in ".qvp" after a name that is itself none of
// "", ".", ".." and "~".
bool isSafeProgramFileName(std::string_view fileName);

// Why a relative file name cannot be written where a file or folder name
// takes at most `nameLimit` bytes: a folder of it whose name is longer, or
// a last part whose temporary file's name would be (see
// temporaryFileNameExtraBytes). The text says which part, its length and
// the limit; empty when the name fits.
std::string findFileNameOverLimit(std::string_view fileName, std::size_t nameLimit = maxFileNameBytes);

// The one confining check for names from outside that become paths (program
// files, the audio files of data references): the file `fileName` names below
// `folder`, with every symbolic link resolved, when the name passes
// isSafeRelativeFileName, the folder exists and the resolved path lies
// strictly inside it. The file itself need not exist. Any thread; never throws.
std::optional<std::filesystem::path> findFileInsideFolder(const std::filesystem::path& folder,
                                                          std::string_view fileName);

// A text with every lone LF turned into CR LF (an existing CR LF stays).
std::string toCrLfLineEnds(std::string_view text);

// The file name an imported program is written under: the given name, with
// ".qvp" appended unless it already ends with it.
std::string getImportFileName(std::string_view name);

// The programs folder and the file operations on it. All operations are for
// the message thread; none throws. A name that fails isSafeProgramFileName,
// or whose path with every symbolic link resolved lies outside the folder,
// answers false (or nothing) and touches no file.
class ProgramFolder
{
public:
    explicit ProgramFolder(std::filesystem::path programsFolder) : folder(std::move(programsFolder)) {}

    const std::filesystem::path& getFolder() const noexcept { return folder; }

    // The file of a program file name, with symbolic links resolved, when the
    // name is safe, the folder exists and the resolved path lies inside it.
    // The file itself need not exist.
    std::optional<std::filesystem::path> getProgramFile(std::string_view fileName) const;

    // The page's names of the user programs: "User/" followed by the path of
    // every program file below the folder without ".qvp", "/" as separator,
    // in ascending code-point order. Regular files only (a symbolic link to a
    // regular file inside the folder counts, linked folders are not entered),
    // names that isSafeProgramFileName refuses or that are not UTF-8 are left
    // out, at most maxProgramFolderDepth folders deep and maxListedPrograms
    // names. Empty when the folder does not exist.
    std::vector<std::string> listUserPrograms() const;

    // The content of a program file: a regular file inside the folder of at
    // most maxProgramFileBytes bytes; nothing otherwise.
    std::optional<std::string> readFile(std::string_view fileName) const;

    // The content of the page's user program "User/<path>"; nothing for any
    // other name (factory names included) or when readFile gives nothing.
    std::optional<std::string> readUserProgram(std::string_view pageName) const;

    // Replaces a program file's content with `bytes` (at most
    // maxProgramFileBytes): writes a temporary file beside the target and
    // moves it over the target, so the target holds either the old or the
    // whole new content. With createFolders the programs folder and the
    // file's folders below it are created when missing; without, they must
    // exist. A target that exists as anything but a regular file (a folder,
    // a device) is refused, and so is a name that findNameOverLimit refuses,
    // before anything is touched. Gives whether the new content is in place:
    // false whenever a step of the write failed.
    bool writeFile(std::string_view fileName, std::string_view bytes, bool createFolders) const;

    // Why a program file name cannot be written in this folder:
    // findFileNameOverLimit with the name limit of the file system that
    // holds the folder (or the nearest folder above it that exists), at
    // most maxFileNameBytes. Empty when the name fits.
    std::string findNameOverLimit(std::string_view fileName) const;

    // Saves a program the page names "name" ("User/" prefix optional): the
    // text with CR LF line ends into getProgramFileName(name), folders
    // created as needed.
    bool saveProgram(std::string_view name, std::string_view text) const;

    // Writes one imported program: the text with CR LF line ends into
    // getImportFileName(name), directly in the programs folder (a name with
    // a "/" is refused). The folder must exist.
    bool importProgram(std::string_view name, std::string_view text) const;

    // Copies the program file of one name to that of another (both through
    // getProgramFileName), replacing an existing copy. When both names give
    // the same file (the same path, or two paths the file system reports as
    // one file) nothing is copied and the answer is true. The source must
    // be a readable program file; the target's folder must exist.
    bool duplicateProgram(std::string_view sourceName, std::string_view newName) const;

    // Deletes the page's user program "User/<path>" when it names a regular
    // file inside the folder (a symbolic link is removed, never what it
    // points to). Factory names and any other name give false. Gives true
    // when the name named such a file, whatever the deletion's outcome.
    bool deleteUserProgram(std::string_view pageName) const;

    // Shows the folder holding the page's user program "User/<path>" in the
    // file manager: launcher({"xdg-open", folder}) when the name names a
    // regular file inside the folder. Gives whether the launcher was called
    // and succeeded.
    bool revealUserProgram(std::string_view pageName, const ProcessLauncher& launcher) const;

private:
    struct Target
    {
        std::filesystem::path lexical;  // folder / file name, links unresolved
        std::filesystem::path resolved; // every link resolved; inside the folder
    };

    std::optional<std::filesystem::path> canonicalFolder() const;
    std::optional<Target> findTarget(std::string_view fileName) const;
    std::optional<Target> findExistingRegularFile(std::string_view fileName) const;
    std::optional<std::string> userFileName(std::string_view pageName) const;

    std::filesystem::path folder;
};

} // namespace QV
