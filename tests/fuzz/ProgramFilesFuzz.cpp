// Program files and program names: the input's first line is a name as the
// page sends it, the rest the text of a program file. The text goes to the
// program reader (QV::parseProgramValues); the name to the path checks and
// the read-only file operations of QV::ProgramFolder, in a temporary
// programs folder that holds two programs, a link that leads out of it and a
// program beside it. Whatever name is accepted must resolve inside the
// folder, and nothing outside the folder may change.

#include "FuzzCheck.h"

#include "plugin/core/state/PluginState.h"
#include "plugin/core/state/ProgramFiles.h"

#include "testsupport/TempFolder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string programText = "{\r\n  \"Decay\": 80.0,\r\n  \"Amount\": 35.0\r\n}";

struct Programs {
    Programs()
    {
        testsupport::writeTextFile(root / "Dark.qvp", programText);
        testsupport::writeTextFile(root / "Sub" / "Deep.qvp", programText);
        testsupport::writeTextFile(outside, programText);
        std::filesystem::create_symlink(temp.path(), root / "up");
        rootPrefix = std::filesystem::canonical(root).string() + "/";
    }

    // A deletion of an accepted name may remove a program: put it back.
    void restorePrograms() const
    {
        for (const auto& file : {root / "Dark.qvp", root / "Sub" / "Deep.qvp"})
            if (!std::filesystem::exists(file))
                testsupport::writeTextFile(file, programText);
    }

    testsupport::TempFolder temp;
    std::filesystem::path root = temp.path() / "programs";
    std::filesystem::path outside = temp.path() / "outside.qvp";
    std::string rootPrefix;
    QV::ProgramFolder folder{root};
};

Programs& programs()
{
    static Programs p;
    return p;
}

void checkValues(std::string_view text)
{
    std::string error;
    const auto values = QV::parseProgramValues(text, error);
    fuzzsupport::check(values.has_value() || !error.empty(), "a refused program gives no reason");
    if (values)
        for (const auto& [name, value] : *values)
            fuzzsupport::check(std::isfinite(value), "a program value that is not finite: " + name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    programs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    const std::string name(input.substr(0, lineEnd));
    const std::string_view text = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    checkValues(text);

    Programs& p = programs();
    const auto file = p.folder.getProgramFile(QV::getProgramFileName(name));
    if (file)
        fuzzsupport::check(file->string().compare(0, p.rootPrefix.size(), p.rootPrefix) == 0,
                           "a program name resolves outside the folder: " + file->string());
    if (const auto content = p.folder.readUserProgram(name))
        checkValues(*content);
    static_cast<void>(p.folder.revealUserProgram(name, [](const std::vector<std::string>&) { return true; }));
    static_cast<void>(QV::isSafeProgramFileName(QV::getImportFileName(name)));

    // Deleting is tried only for names whose path stayed inside above, so a
    // faulty check cannot remove files beyond the temporary folder.
    if (file && p.folder.deleteUserProgram(name))
        p.restorePrograms();
    fuzzsupport::check(std::filesystem::exists(p.outside), "a program beside the folder was removed");
    return 0;
}
