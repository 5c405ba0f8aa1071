// The bundle's module as the dynamic loader sees it: no thread-local storage
// that the C library hands out through __tls_get_addr. A host opens the
// module with dlopen, and a thread_local of the module in the default
// (general- or local-dynamic) model lives in a block of the module's own that
// glibc allocates on each thread's first access: on an audio thread, a heap
// call in its first block that touches it. Thread-local storage in the
// initial-exec model lives in the static block every thread gets when it
// starts; the module then says so (STATIC_TLS) and glibc places it there.
//
// The bundle comes from the environment variable VRB_VST3_BUNDLE.

#include <gtest/gtest.h>

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace module_thread_storage_test {
namespace {

// "Name.vst3/Contents/x86_64-linux/Name.so", whatever the path's form.
std::filesystem::path moduleOf(const std::filesystem::path& given)
{
    auto bundle = std::filesystem::absolute(given).lexically_normal();
    if (bundle.filename().empty())
        bundle = bundle.parent_path();
    return bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
}

// What of thread-local storage a 64-bit ELF shared object asks of the
// dynamic loader.
struct ThreadStorage
{
    bool readable = false;
    bool hasSegment = false;                  // a PT_TLS segment
    bool staticMarked = false;                // DF_STATIC_TLS in DT_FLAGS
    std::vector<std::string> dynamicAccesses; // relocations and imports of the dynamic models
};

template <typename T>
const T* at(const std::vector<char>& bytes, std::size_t offset, std::size_t count = 1)
{
    if (offset > bytes.size() || count > (bytes.size() - offset) / sizeof(T))
        return nullptr;
    return reinterpret_cast<const T*>(bytes.data() + offset);
}

ThreadStorage readThreadStorage(const std::vector<char>& bytes)
{
    ThreadStorage found;
    const auto* header = at<Elf64_Ehdr>(bytes, 0);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_machine != EM_X86_64)
        return found;
    const auto* segments = at<Elf64_Phdr>(bytes, header->e_phoff, header->e_phnum);
    const auto* sections = at<Elf64_Shdr>(bytes, header->e_shoff, header->e_shnum);
    if (segments == nullptr || sections == nullptr)
        return found;
    found.readable = true;
    for (int i = 0; i < header->e_phnum; ++i)
        found.hasSegment = found.hasSegment || segments[i].p_type == PT_TLS;

    // The dynamic symbols and their names, for the relocations' symbols.
    const Elf64_Sym* symbols = nullptr;
    std::size_t symbolCount = 0;
    const char* names = nullptr;
    std::size_t namesSize = 0;
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& s = sections[i];
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= header->e_shnum)
            continue;
        symbolCount = s.sh_size / sizeof(Elf64_Sym);
        symbols = at<Elf64_Sym>(bytes, s.sh_offset, symbolCount);
        const Elf64_Shdr& strings = sections[s.sh_link];
        names = at<char>(bytes, strings.sh_offset, strings.sh_size);
        namesSize = strings.sh_size;
    }
    const auto nameOf = [&](std::size_t symbol) -> std::string {
        if (symbols == nullptr || names == nullptr || symbol >= symbolCount || symbols[symbol].st_name >= namesSize)
            return "?";
        return names + symbols[symbol].st_name;
    };
    for (std::size_t i = 0; i < symbolCount && symbols != nullptr; ++i)
        if (symbols[i].st_shndx == SHN_UNDEF && nameOf(i) == "__tls_get_addr")
            found.dynamicAccesses.push_back("imports __tls_get_addr");

    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& s = sections[i];
        if (s.sh_type == SHT_RELA) {
            const std::size_t count = s.sh_size / sizeof(Elf64_Rela);
            const auto* relocations = at<Elf64_Rela>(bytes, s.sh_offset, count);
            for (std::size_t r = 0; relocations != nullptr && r < count; ++r) {
                const auto type = ELF64_R_TYPE(relocations[r].r_info);
                if (type == R_X86_64_DTPMOD64 || type == R_X86_64_DTPOFF64 || type == R_X86_64_TLSDESC)
                    found.dynamicAccesses.push_back("relocation of type " + std::to_string(type) + " for " +
                                                    (ELF64_R_SYM(relocations[r].r_info) == 0
                                                         ? std::string("a local of the module")
                                                         : nameOf(ELF64_R_SYM(relocations[r].r_info))));
            }
        }
        if (s.sh_type == SHT_DYNAMIC) {
            const std::size_t count = s.sh_size / sizeof(Elf64_Dyn);
            const auto* entries = at<Elf64_Dyn>(bytes, s.sh_offset, count);
            for (std::size_t e = 0; entries != nullptr && e < count; ++e)
                if (entries[e].d_tag == DT_FLAGS)
                    found.staticMarked = (entries[e].d_un.d_val & DF_STATIC_TLS) != 0;
        }
    }
    return found;
}

TEST(BundleModule, HasNoThreadLocalStorageThatGlibcAllocatesOnAThreadsFirstUse)
{
    const char* bundle = std::getenv("VRB_VST3_BUNDLE");
    ASSERT_NE(bundle, nullptr) << "VRB_VST3_BUNDLE names no bundle";
    const auto module = moduleOf(bundle);
    std::ifstream file(module, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << module;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const ThreadStorage storage = readThreadStorage(bytes);
    ASSERT_TRUE(storage.readable) << module << " is no 64-bit x86 ELF object with its headers";

    std::string accesses;
    for (const auto& access : storage.dynamicAccesses)
        accesses += "\n  " + access;
    EXPECT_TRUE(storage.dynamicAccesses.empty()) << "dynamic thread-local storage in " << module << ":" << accesses;
    if (storage.hasSegment) {
        EXPECT_TRUE(storage.staticMarked) << "thread-local storage without STATIC_TLS in " << module;
    }
}

} // namespace
} // namespace module_thread_storage_test
