#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes. Tests that touch files work only in here.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vrb-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        path_ = std::filesystem::canonical(pattern);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes a file (creating its folders) with exactly these bytes.
inline void writeTextFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole content of a file, or "<missing>".
inline std::string readTextFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything below a folder, links not followed: relative path -> kind and
// content (files), link target (links) or nothing (folders). Two equal
// snapshots mean nothing was created, removed, renamed or rewritten.
inline std::map<std::string, std::string> snapshotTree(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[relative.string()] = "link:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            tree[relative.string()] = "folder";
        else if (fs::is_regular_file(status))
            tree[relative.string()] = "file:" + readTextFile(it->path());
        else
            tree[relative.string()] = "other";
    }
    return tree;
}

} // namespace testsupport
