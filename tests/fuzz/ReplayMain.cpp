// The main of a fuzz harness outside libFuzzer: runs the harness's
// LLVMFuzzerTestOneInput once on every file given, or on every regular file
// below every folder given, in name order, and adds no input of its own. A
// harness that crashes, or a sanitizer that reports, ends the run with the
// failing file's name printed last; otherwise the count of inputs is printed
// and the exit status is 0 (1 when no input was found, or one could not be
// read).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional in a harness, as under libFuzzer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

// Under AddressSanitizer, as under tools/fuzz.sh (-malloc_limit_mb=200): one
// allocation of more than 200 MB for an input of a few kilobytes is a
// finding, reported and fatal. An ASAN_OPTIONS that names the flag wins.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=200"; }

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& argument, std::error_code& error)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    if (!fs::is_directory(argument, error)) {
        files.push_back(argument);
        return files;
    }
    for (auto it = fs::recursive_directory_iterator(argument, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        const auto files = inputsOf(argv[i], error);
        if (error) {
            std::fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
                return 1;
            }
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
            // A copy of exactly the file's size, so that a read past its end
            // is a read past the allocation, as under libFuzzer.
            std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
            LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
            ++count;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs ran\n", count);
    return count > 0 ? 0 : 1;
}
