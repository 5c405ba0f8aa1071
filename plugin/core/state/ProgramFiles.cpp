/*
 * Turns program names into paths confined to one folder, and lists, reads, writes, copies, deletes
 * and reveals the files found there. A name first passes text checks for encoding, length,
 * components and extension; the path it gives is then resolved through links and compared with the
 * canonical folder. Reading, deleting and revealing go through findTarget, while writing repeats
 * the confinement check in stages because folders may be created on the way. ProgramFolder stores
 * just the folder path, so each operation resolves it afresh and sees the disk as it is at that
 * moment.
 */
#include "plugin/core/state/ProgramFiles.h"

#include "plugin/core/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QV {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int codePoint = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Two-byte forms start at 0xC2 because 0xC0 and 0xC1 could only encode values below 0x80,
        // which one byte already holds. The mask keeps the payload bits of the lead byte.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, so the loop below never reads
        // past it.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends
            // as 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
        // 0xD800 (a surrogate) and F4 90 80 80 to 0x110000 (too large).
        if ((length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
            (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// Whether `path` lies strictly below `root`, comparing whole components.
bool isBelow(const fs::path& root, const fs::path& path)
{
    auto r = root.begin();
    auto p = path.begin();
    // Comparing components rather than characters keeps "/a/bc" from counting as below "/a/b". The
    // end of `path` is tested before it is dereferenced, since `path` may be the shorter one.
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p)
            return false;
    }
    // Something must remain after the root's components; equal paths are therefore not "below".
    return p != path.end();
}

// Used for parent folders: a file directly in the programs folder has the root itself as its
// parent, which isBelow would refuse.
bool isAtOrBelow(const fs::path& root, const fs::path& path) { return path == root || isBelow(root, path); }

// The folder with every link resolved, when it exists as a folder.
std::optional<fs::path> canonicalFolderOf(const fs::path& folder)
{
    if (folder.empty())
        return std::nullopt;
    std::error_code ec;
    // canonical fails for a missing folder, so success also proves existence. The error_code
    // overloads report failure without throwing a filesystem_error.
    fs::path root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec) || ec)
        return std::nullopt;
    return root;
}

// `root` / fileName with every link resolved, when that lies strictly below
// `root` (a canonical folder).
std::optional<fs::path> resolveBelow(const fs::path& root, std::string_view fileName)
{
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and appends the rest normalised,
    // which is why a file that is yet to be written still gets a path. The comparison below holds
    // only if `root` is already canonical, because the result has its links resolved.
    fs::path resolved = fs::weakly_canonical(root / fs::path(std::string(fileName)), ec);
    if (ec || !isBelow(root, resolved))
        return std::nullopt;
    return resolved;
}

bool writeAll(int fd, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop continues from what was accepted; a
        // call interrupted by a signal before writing anything is repeated.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` to a new temporary file in `directory` and moves it over
// `target` (same folder, so the move is one rename). The temporary file's
// name is temporaryFileNameExtraBytes longer than the target's.
bool replaceFileContent(const fs::path& directory, const fs::path& target, std::string_view bytes)
{
    // Built by appending: GCC 12 at -O3 reports a false overlap (-Wrestrict)
    // for a literal + std::string&& here.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    static_assert(temporaryFileNameExtraBytes == std::string_view(".").size() + std::string_view(".XXXXXX").size());
    std::string pattern = (directory / name).string();
    // mkostemp replaces the X characters inside `pattern` itself, so from here on `pattern` holds
    // the real name that rename and unlink need. It creates the file exclusively, so an existing
    // file is not reused.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes);
    // mkostemp creates the file readable by its owner only; fchmod sets the final mode regardless
    // of the umask. In these lines the call stands left of `&& ok`, so it runs even after an
    // earlier failure and the descriptor is closed on every path.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    // The data is flushed before the rename, so that the target's name is not moved to content
    // that has yet to reach the disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(pattern.c_str(), target.c_str()) == 0;
    // Until rename succeeds the target is untouched, so a failure only has to remove the temporary
    // file.
    if (!ok)
        ::unlink(pattern.c_str());
    return ok;
}

} // namespace

std::string getProgramFileName(std::string_view programPath)
{
    std::string name(programPath);
    name += programExtension;
    // One prefix is removed at most: "User/User/A" gives "User/A.qvp". A bare "User/" gives
    // ".qvp", which isSafeProgramFileName later refuses for its empty stem.
    if (startsWith(name, userProgramPrefix))
        name.erase(0, userProgramPrefix.size());
    return name;
}

bool isSafeRelativeFileName(std::string_view fileName)
{
    if (fileName.empty() || fileName.size() > maxProgramFileNameBytes || !isValidUtf8(fileName))
        return false;
    for (const char ch : fileName) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '\\')
            return false;
    }
    int folders = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = fileName.find('/', start);
        const std::string_view component =
            fileName.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty component covers a doubled slash and a trailing one: in "a/" the second round
        // starts at the end of the text and finds nothing.
        if (component.empty() || component == "." || component == ".." || component == "~")
            return false;
        if (end == std::string_view::npos)
            return true;
        // Each slash closes one folder, so 16 slashes pass and the 17th is refused.
        // listUserPrograms stops its walk at the same depth.
        if (++folders > maxProgramFolderDepth)
            return false;
        start = end + 1;
    }
}

bool isSafeProgramFileName(std::string_view fileName)
{
    if (!isSafeRelativeFileName(fileName))
        return false;
    // The program's own name (the file name without ".qvp") obeys the same
    // rule as every component, so "User/.." is refused rather than read as
    // "...qvp".
    const std::size_t slash = fileName.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    if (!endsWith(last, programExtension))
        return false;
    const std::string_view stem = last.substr(0, last.size() - programExtension.size());
    return !(stem.empty() || stem == "." || stem == ".." || stem == "~");
}

std::string findFileNameOverLimit(std::string_view fileName, std::size_t nameLimit)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = fileName.find('/', start);
        if (end == std::string_view::npos)
            break;
        // Folders are created under their own names, without a temporary file, so they may use the
        // whole limit.
        if (end - start > nameLimit)
            return "a folder name has " + std::to_string(end - start) + " bytes, over the file system's limit of " +
                   std::to_string(nameLimit) + " bytes for a name";
        start = end + 1;
    }
    const std::size_t length = fileName.size() - start;
    // With a limit of 255, a last part of 247 bytes just fits (247 + 8 = 255) and one of 248 does
    // not.
    if (length + temporaryFileNameExtraBytes <= nameLimit)
        return {};
    std::string reason = "the file name has " + std::to_string(length) + " bytes and the temporary file it is " +
                         "written through " + std::to_string(temporaryFileNameExtraBytes) +
                         " more, over the file system's limit of " + std::to_string(nameLimit) + " bytes for a name";
    // The second condition keeps the subtraction below from wrapping when the limit is under 12
    // bytes. For 255 the text names 255 - 8 - 4 = 243 bytes.
    if (endsWith(fileName, programExtension) && nameLimit >= temporaryFileNameExtraBytes + programExtension.size())
        reason += ": a program name takes at most " +
                  std::to_string(nameLimit - temporaryFileNameExtraBytes - programExtension.size()) + " bytes";
    return reason;
}

std::optional<fs::path> findFileInsideFolder(const fs::path& folder, std::string_view fileName)
{
    if (!isSafeRelativeFileName(fileName))
        return std::nullopt;
    const auto root = canonicalFolderOf(folder);
    if (!root)
        return std::nullopt;
    return resolveBelow(*root, fileName);
}

std::string toCrLfLineEnds(std::string_view text)
{
    std::string result;
    // The extra sixteenth is only a guess at the number of added CRs; the string grows by itself
    // when there are more.
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The preceding byte is looked up in the input, not in the result, so a CR added here is
        // never mistaken for one that was there. "a\nb\r\n" becomes "a\r\nb\r\n"; a lone CR is
        // kept as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }
    return result;
}

std::string getImportFileName(std::string_view name)
{
    std::string fileName(name);
    if (!endsWith(fileName, programExtension))
        fileName += programExtension;
    return fileName;
}

std::optional<fs::path> ProgramFolder::canonicalFolder() const { return canonicalFolderOf(folder); }

std::optional<ProgramFolder::Target> ProgramFolder::findTarget(std::string_view fileName) const
{
    if (!isSafeProgramFileName(fileName))
        return std::nullopt;
    const auto root = canonicalFolder();
    if (!root)
        return std::nullopt;
    auto resolved = resolveBelow(*root, fileName);
    if (!resolved)
        return std::nullopt;
    // Both paths are kept because they serve different steps: content is read through the resolved
    // one, while deletion needs the lexical one to reach a link itself. The lexical path starts at
    // the canonical root, so any unresolved link lies below the folder.
    return Target{*root / fs::path(std::string(fileName)), std::move(*resolved)};
}

std::optional<ProgramFolder::Target> ProgramFolder::findExistingRegularFile(std::string_view fileName) const
{
    auto target = findTarget(fileName);
    if (!target)
        return std::nullopt;
    std::error_code ec;
    // findTarget accepts names of files that do not exist; this is where missing files, folders
    // and devices drop out.
    if (!fs::is_regular_file(fs::status(target->resolved, ec)) || ec)
        return std::nullopt;
    return target;
}

std::optional<std::string> ProgramFolder::userFileName(std::string_view pageName) const
{
    // The prefix is required here, unlike in getProgramFileName, which would turn a factory name
    // into an ordinary relative path.
    if (!startsWith(pageName, userProgramPrefix))
        return std::nullopt;
    return getProgramFileName(pageName);
}

std::optional<fs::path> ProgramFolder::getProgramFile(std::string_view fileName) const
{
    const auto target = findTarget(fileName);
    if (!target)
        return std::nullopt;
    return target->resolved;
}

std::vector<std::string> ProgramFolder::listUserPrograms() const
{
    std::vector<std::string> names;
    const auto root = canonicalFolder();
    if (!root)
        return names;

    const std::string rootText = root->string();
    std::error_code ec;
    // Folder links are not entered (no follow_directory_symlink), so a link
    // cycle cannot make the walk endless.
    fs::recursive_directory_iterator it(*root, fs::directory_options::skip_permission_denied, ec);
    std::size_t visited = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Visited entries are counted apart from the names found, so a tree full of folders or
        // other files also ends the walk. Reaching either limit, or an iteration error, still
        // returns the names gathered so far.
        if (++visited > maxVisitedListingEntries || names.size() >= maxListedPrograms)
            break;
        const fs::directory_entry& entry = *it;
        std::error_code entryError;
        // symlink_status describes the link rather than its target, so a link to a folder is not
        // taken for a folder below; it reaches the link branch and is left out there.
        const fs::file_status own = entry.symlink_status(entryError);
        if (entryError)
            continue;
        if (fs::is_directory(own)) {
            // Entries directly in the root have depth 0. A folder at depth 15 is the 16th level
            // and is still entered; one at depth 16 is not, as names below it would have too many
            // folders.
            if (it.depth() + 1 > maxProgramFolderDepth)
                it.disable_recursion_pending();
            continue;
        }
        if (fs::is_symlink(own)) {
            // canonical fails for a dangling link or a cycle, and the entry is then skipped.
            const fs::path linked = fs::canonical(entry.path(), entryError);
            if (entryError || !isBelow(*root, linked) || !fs::is_regular_file(fs::status(linked, entryError)))
                continue;
        } else if (!fs::is_regular_file(own)) {
            continue;
        }

        const std::string full = entry.path().string();
        if (full.size() <= rootText.size() + 1 || full.compare(0, rootText.size(), rootText) != 0)
            continue;
        // Cuts off the root and the separator: with root "/p", "/p/Sub/Dark.qvp" leaves
        // "Sub/Dark.qvp", listed as "User/Sub/Dark". userFileName turns that back into the same
        // relative name.
        const std::string relative = full.substr(rootText.size() + 1);
        if (!isSafeProgramFileName(relative))
            continue;
        names.push_back(std::string(userProgramPrefix) + relative.substr(0, relative.size() - programExtension.size()));
    }
    // Byte order of UTF-8 texts is the order of their code points.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ProgramFolder::readFile(std::string_view fileName) const
{
    const auto target = findTarget(fileName);
    if (!target)
        return std::nullopt;

    // The resolved path holds no link, so O_NOFOLLOW only refuses a link put
    // there since. A file that grew past the limit while being read is
    // refused too.
    auto read = readRegularFile(target->resolved.c_str(), maxProgramFileBytes, O_NOFOLLOW);
    if (read.outcome != BoundedRead::Outcome::read)
        return std::nullopt;
    return std::move(read.bytes);
}

std::optional<std::string> ProgramFolder::readUserProgram(std::string_view pageName) const
{
    const auto fileName = userFileName(pageName);
    if (!fileName)
        return std::nullopt;
    return readFile(*fileName);
}

std::string ProgramFolder::findNameOverLimit(std::string_view fileName) const
{
    // The limit of the file system the file would be written to: that of
    // its folder, or of the nearest folder above it while it is missing.
    std::size_t limit = maxFileNameBytes;
    std::error_code ec;
    fs::path existing = (folder / fs::path(std::string(fileName))).parent_path();
    // has_relative_path ends the climb at "/", whose parent is itself and would otherwise be tried
    // forever. A relative path may run out instead; it is then empty and the default limit stays.
    while (!existing.empty() && !fs::exists(existing, ec) && existing.has_relative_path())
        existing = existing.parent_path();
    if (!existing.empty()) {
        // pathconf gives -1 on an error or when there is no fixed limit; the default then stands.
        // A larger answer does not raise it either.
        const long own = ::pathconf(existing.c_str(), _PC_NAME_MAX);
        if (own > 0)
            limit = std::min(limit, static_cast<std::size_t>(own));
    }
    return findFileNameOverLimit(fileName, limit);
}

bool ProgramFolder::writeFile(std::string_view fileName, std::string_view bytes, bool createFolders) const
{
    // The name check comes before findNameOverLimit, which joins the name to the folder and looks
    // at the disk without checking it.
    if (bytes.size() > maxProgramFileBytes || !isSafeProgramFileName(fileName) || folder.empty() ||
        !findNameOverLimit(fileName).empty())
        return false;

    std::error_code ec;
    if (createFolders && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return false;
    }
    const auto root = canonicalFolder();
    if (!root)
        return false;

    const fs::path lexical = *root / fs::path(std::string(fileName));
    const fs::path lexicalParent = lexical.parent_path();

    // The folders that already exist must resolve inside the folder before
    // anything is created below them.
    const fs::path parentBefore = fs::weakly_canonical(lexicalParent, ec);
    // Equality is allowed because a file without folders in its name has the root as its parent.
    if (ec || !isAtOrBelow(*root, parentBefore))
        return false;
    if (!fs::exists(parentBefore, ec)) {
        if (!createFolders)
            return false;
        // The folders are created along the resolved path that was just checked, not along the
        // lexical one.
        fs::create_directories(parentBefore, ec);
        if (ec)
            return false;
    }
    // Resolved again now that the parent exists, because the tree may have changed since the first
    // check. The steps below build on this result.
    const fs::path parent = fs::canonical(lexicalParent, ec);
    if (ec || !isAtOrBelow(*root, parent) || !fs::is_directory(parent, ec))
        return false;

    // Only the parent is resolved; the last component is kept as written so that symlink_status
    // can tell whether it is a link.
    fs::path target = parent / lexical.filename();
    const fs::file_status own = fs::symlink_status(target, ec);
    if (fs::is_symlink(own)) {
        // A link inside the folder is written through to the regular file it
        // names, as long as that file is inside the folder.
        // A dangling link or a link cycle is refused rather than replaced.
        target = fs::weakly_canonical(target, ec);
        if (ec || !isBelow(*root, target))
            return false;
        struct stat linked
        {};
        if (::stat(target.c_str(), &linked) != 0 || !S_ISREG(linked.st_mode))
            return false;
    } else if (fs::exists(own) && !fs::is_regular_file(own)) {
        return false;
    }
    // The directory is taken from the final target: for a link, the temporary file lies beside the
    // file it names, so the rename replaces that file and the link survives.
    return replaceFileContent(target.parent_path(), target, bytes);
}

bool ProgramFolder::saveProgram(std::string_view name, std::string_view text) const
{
    // The line ends are converted first, so the size limit in writeFile applies to the longer text
    // with its added CRs.
    return writeFile(getProgramFileName(name), toCrLfLineEnds(text), true);
}

bool ProgramFolder::importProgram(std::string_view name, std::string_view text) const
{
    // An imported file lands directly in the programs folder.
    if (name.find('/') != std::string_view::npos)
        return false;
    return writeFile(getImportFileName(name), toCrLfLineEnds(text), false);
}

bool ProgramFolder::duplicateProgram(std::string_view sourceName, std::string_view newName) const
{
    const std::string sourceFile = getProgramFileName(sourceName);
    const std::string newFile = getProgramFileName(newName);
    const auto source = findExistingRegularFile(sourceFile);
    const auto destination = findTarget(newFile);
    if (!source || !destination)
        return false;
    // The same file is what the file system says it is (names that differ
    // only in case are two files here; a hard link is one).
    std::error_code ec;
    // For a destination that does not exist yet, equivalent reports an error and gives false, so
    // the copy goes ahead.
    if (source->resolved == destination->resolved || fs::equivalent(source->resolved, destination->resolved, ec))
        return true;
    const auto content = readFile(sourceFile);
    // The bytes are copied as read, with no line end conversion, unlike when saving or importing.
    return content && writeFile(newFile, *content, false);
}

bool ProgramFolder::deleteUserProgram(std::string_view pageName) const
{
    const auto fileName = userFileName(pageName);
    if (!fileName)
        return false;
    const auto target = findExistingRegularFile(*fileName);
    if (!target)
        return false;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(target->lexical, ec);
    if (ec || !(fs::is_regular_file(own) || fs::is_symlink(own)))
        return false;
    // remove does not follow a link, so given the lexical path it deletes the link and leaves the
    // file it names.
    fs::remove(target->lexical, ec);
    return true;
}

bool ProgramFolder::revealUserProgram(std::string_view pageName, const ProcessLauncher& launcher) const
{
    const auto fileName = userFileName(pageName);
    // Calling an empty std::function would throw, so it is refused first.
    if (!fileName || !launcher)
        return false;
    const auto target = findExistingRegularFile(*fileName);
    if (!target)
        return false;
    // The parent is taken from the resolved path, so for a link the folder of the real file is
    // shown. It goes as one separate argument, so spaces in it need no quoting.
    return launcher({fileManagerProgram, target->resolved.parent_path().string()});
}

} // namespace QV
