#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace VRB {

// One file of a resource table, as the generator found it.
struct ResourceTableEntry {
    std::filesystem::path path;
    std::string fileName;
    std::string name;         // resourceNameFor(fileName)
    std::uint32_t hash = 0;   // resourceNameHash(name)
    int size = 0;             // bytes, above 0
    std::uint64_t digest = 0; // FNV-1a of the bytes
};

// Checks the files of a table, in table order, and describes them in
// `entries`. Gives an empty text when the table can be built, else the reason,
// naming the file: a file that cannot be read, is empty or holds 2 GiB or
// more; a file name outside ^[A-Za-z_][A-Za-z0-9._-]*$; two files with one
// resource name ("a-b.js" and "ab.js"); two names with one hash; a name that
// hashes to 0.
std::string planResourceTable(const std::vector<std::filesystem::path>& files,
                              std::vector<ResourceTableEntry>& entries);

// The header declaring the table's look-up and lists in namespace `ns`.
std::string resourceTableHeader(const std::string& ns);

// The source of the table: the bytes pulled in by the assembler's .incbin
// from each entry's path, the look-up as a switch on the hash that then
// compares the name, and the lists of names and file names in table order.
// Each file's size and digest are written into the text, so a compiler cache
// that does not read .incbin files still sees when their bytes change.
std::string resourceTableSource(const std::vector<ResourceTableEntry>& entries, const std::string& ns,
                                const std::string& headerName);

// The command line: <namespace> <header out> <source out> <file>...
// Writes the two outputs (each only when its text changed) and answers 0, or
// writes the reason to `errors` and answers 1.
int runResourceTableGenerator(const std::vector<std::string>& arguments, std::ostream& errors);

} // namespace VRB
