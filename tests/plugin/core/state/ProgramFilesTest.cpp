/*
 * Checks, against real temporary folders, how a program name becomes a file below one programs
 * folder and which names and files are turned away. The first tests exercise the pure name
 * functions: mapping a name to a file name, judging that file name, measuring it against the file
 * system's limit. The fixture tests then drive a ProgramFolder through listing, saving, importing,
 * duplicating, reading, deleting and revealing, and compare the return values with what is on disk
 * afterwards. Many refusals are proved twice, by a false result and by an unchanged tree. The last
 * tests start real processes to show that arguments reach the program without a shell.
 */
#include "plugin/core/state/ProgramFiles.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

namespace program_files_test {

namespace {

namespace fs = std::filesystem;
using testsupport::readTextFile;
using testsupport::snapshotTree;
using testsupport::writeTextFile;

TEST(ProgramFileName, AppendsTheExtensionAndDropsTheUserPrefix)
{
    // Only a leading "User/" with its slash counts as the prefix: "User" and "UserX/a" keep all
    // their text. The mapping itself refuses nothing, so "User/" and "" both become ".qvp", a name
    // that isSafeProgramFileName turns down in the next test.
    const struct
    {
        const char* path;
        const char* fileName;
    } cases[] = {
        {"User/Sub/Dark", "Sub/Dark.qvp"},
        {"Dark", "Dark.qvp"},
        {"Factory/Default", "Factory/Default.qvp"},
        {"User/", ".qvp"},
        {"User", "User.qvp"},
        {"UserX/a", "UserX/a.qvp"},
        {"", ".qvp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::getProgramFileName(c.path), c.fileName) << c.path;
}

TEST(ProgramFileName, SafeNamesStayBelowTheFolder)
{
    // A file below exactly maxProgramFolderDepth folders is the deepest accepted name. The refused
    // list puts one more "d/" in front of the same string, so the two lists meet at the limit.
    const std::string deepest = [] {
        std::string name;
        for (int i = 0; i < QV::maxProgramFolderDepth; ++i)
            name += "d/";
        return name + "x.qvp";
    }();
    // Dots, tildes and spaces are fine inside a component: "..x.qvp" is an ordinary name, as is
    // "x~/y.qvp". Only whole components of dots and a leading "~" as in "~/x.qvp" mean something
    // else to a file system or shell.
    const std::string accepted[] = {
        "Dark.qvp", "Sub/Dark.qvp",        "Sub/Deeper/Dark.qvp",  "a b.qvp",     "..x.qvp", "~x.qvp",
        "x~/y.qvp", "Dunkel \xC3\x84.qvp", "\xF0\x9F\x8E\xB5.qvp", "Dark.v2.qvp", deepest,
    };
    for (const std::string& name : accepted)
        EXPECT_TRUE(QV::isSafeProgramFileName(name)) << name;

    // Covers names without a stem, a missing or differently cased extension, absolute and climbing
    // paths, empty or "." components, backslashes, control characters and bytes that are not
    // well-formed UTF-8. The string with a NUL needs its explicit length of 7, as a plain literal
    // would end at the NUL. "a\x7f" is split from "b.qvp" because the hex escape would otherwise
    // swallow the "b". The last entry has max - 3 + 4 bytes, one over the limit.
    const std::string refused[] = {
        "",
        ".qvp",
        "..qvp",
        "...qvp",
        "~.qvp",
        "Sub/.qvp",
        "Dark",
        "Dark.QVP",
        "Dark.qvp/",
        "../x.qvp",
        "/tmp/x.qvp",
        "~/x.qvp",
        "a/../../x.qvp",
        "a\\b.qvp",
        "..",
        ".",
        "a//b.qvp",
        "a/./b.qvp",
        "./a.qvp",
        std::string("a\0b.qvp", 7),
        "a\nb.qvp",
        "a\tb.qvp",
        "a\x7f"
        "b.qvp",
        "\xFF.qvp",
        "\xC0\xAF.qvp",
        "\xED\xA0\x80.qvp",
        "\xE2\x82.qvp",
        "d/" + deepest,
        std::string(QV::maxProgramFileNameBytes - 3, 'a') + ".qvp",
    };
    for (const std::string& name : refused)
        EXPECT_FALSE(QV::isSafeProgramFileName(name)) << name;
}

// Names measured in bytes: "\xC3\xA9" (e acute) is one character of two.
std::string repeated(std::string_view part, std::size_t times)
{
    // The result has part.size() * times bytes and is empty for zero times.
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// With two bytes a character, 122 of these make 244 bytes, and 243 is reached only by adding a
// one-byte letter to 121 of them. A limit that counted characters would let both through.
const std::string eAcute = "\xC3\xA9";

// A file is written through a temporary file whose name is 8 bytes longer
// (".<name>.XXXXXX"), so at Linux's 255 bytes for a name a program name
// takes at most 243 bytes; a folder name takes the full 255.
TEST(ProgramFileName, WritableNamesAndTheirTemporaryFilesFitTheNameLimit)
{
    // 243 bytes of name, 4 of ".qvp" and 8 of the temporary file's additions make exactly 255.
    EXPECT_EQ(QV::maxSavedProgramNameBytes, 243u);
    // The limit is a parameter, so a smaller one can be tried on any file system: 143 - 4 - 8 =
    // 131. Each folder component is measured on its own and against the full limit, which is why
    // 255 "d" pass and 256 fail whether or not "Sub/" stands before them.
    const struct
    {
        std::string fileName;
        std::size_t limit;
        const char* reason; // a part of the reason given, or empty when it fits
    } cases[] = {
        {std::string(243, 'a') + ".qvp", 255, ""},
        {std::string(244, 'a') + ".qvp", 255, "the file name has 248 bytes"},
        {std::string(300, 'a') + ".qvp", 255, "a program name takes at most 243 bytes"},
        {"a" + repeated(eAcute, 121) + ".qvp", 255, ""},                              // 243 bytes
        {repeated(eAcute, 122) + ".qvp", 255, "over the file system's limit of 255"}, // 244 bytes
        {"Sub/" + std::string(243, 'a') + ".qvp", 255, ""},
        {std::string(255, 'd') + "/Dark.qvp", 255, ""},
        {std::string(256, 'd') + "/Dark.qvp", 255, "a folder name has 256 bytes"},
        {"Sub/" + std::string(256, 'd') + "/Dark.qvp", 255, "a folder name has 256 bytes"},
        {std::string(131, 'a') + ".qvp", 143, ""},
        {std::string(132, 'a') + ".qvp", 143, "a program name takes at most 131 bytes"},
    };
    for (const auto& c : cases) {
        const std::string reason = QV::findFileNameOverLimit(c.fileName, c.limit);
        // The empty reason needs a comparison of its own: find("") succeeds in any string, so the
        // substring check would accept an unexpected complaint.
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "") << c.fileName.size() << " bytes: " << c.fileName;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos)
                << c.fileName.size() << " bytes: \"" << reason << "\" lacks \"" << c.reason << "\"";
    }
}

TEST(ProgramFileName, LineEndsAndImportNames)
{
    // Only an "\n" without an "\r" before it gains one. Existing "\r\n" pairs are not doubled and
    // a lone "\r" stays as it is.
    EXPECT_EQ(QV::toCrLfLineEnds("a\nb\r\nc\rd\n"), "a\r\nb\r\nc\rd\r\n");
    EXPECT_EQ(QV::toCrLfLineEnds("\n\n"), "\r\n\r\n");
    EXPECT_EQ(QV::getImportFileName("Dark.qvp"), "Dark.qvp");
    EXPECT_EQ(QV::getImportFileName("Dark"), "Dark.qvp");
    // A foreign extension is kept and ".qvp" added after it, so whatever is imported ends up as a
    // program file.
    EXPECT_EQ(QV::getImportFileName("evil.sh"), "evil.sh.qvp");
}

// Gives each test its own temporary tree with the programs folder at data/programs and a sibling
// folder outside it. The constructor does not make the programs folder, so a test that needs it
// creates it, directly or by writing a file into it.
class ProgramFolderTest : public ::testing::Test
{
protected:
    ProgramFolderTest() : root(temp.path() / "data" / "programs"), outside(temp.path() / "outside"), programs(root)
    {
        // A real file to escape to: without it, a read through a link or "../" would fail merely
        // because nothing is there.
        writeTextFile(outside / "secret.qvp", "outside");
    }

    // The order of these members matters. They are initialised as declared: root and outside are
    // built from temp, and programs from root.
    testsupport::TempFolder temp;
    fs::path root;
    fs::path outside;
    QV::ProgramFolder programs;
};

TEST_F(ProgramFolderTest, ListingIsSortedRegularProgramFilesOnly)
{
    EXPECT_TRUE(programs.listUserPrograms().empty()); // no folder yet

    writeTextFile(root / "Sub" / "Dark.qvp", "{}");
    writeTextFile(root / "B.qvp", "{}");
    writeTextFile(root / "a.qvp", "{}");
    writeTextFile(root / "Z.qvp", "{}");
    writeTextFile(root / "\xC3\x84.qvp", "{}");
    writeTextFile(root / "notes.txt", "{}");
    writeTextFile(root / ".Dark.qvp.Ab12Cd", "{}"); // a temporary file
    writeTextFile(root / "bad\\name.qvp", "{}");
    fs::create_directories(root / "Empty");
    // A directory and, further down, a FIFO carry the right extension, so the listing has to go by
    // the kind of file and not by its name alone.
    fs::create_directories(root / "Folder.qvp");
    fs::create_symlink("..", root / "Sub" / "loop");              // a cycle
    fs::create_symlink(root / "Sub", root / "linked");            // folder links are not entered
    fs::create_symlink(outside / "secret.qvp", root / "out.qvp"); // leaves the folder
    fs::create_symlink("B.qvp", root / "in.qvp");                 // stays inside
    fs::create_symlink("missing.qvp", root / "dangling.qvp");
    ASSERT_EQ(::mkfifo((root / "fifo.qvp").c_str(), 0600), 0);

    // The order is that of the bytes, taken as unsigned: "B" before "Sub", capitals before "a" and
    // "in", and the name that starts with \xC3 last. A sort that ignored case or used a locale
    // would fail here.
    const std::vector<std::string> expected = {"User/B", "User/Sub/Dark", "User/Z",
                                               "User/a", "User/in",       "User/\xC3\x84"};
    EXPECT_EQ(programs.listUserPrograms(), expected);
}

TEST_F(ProgramFolderTest, ListingStopsAtTheDepthLimit)
{
    fs::path folder = root;
    // Builds one folder more than the limit, each with an x.qvp, so the file in the innermost
    // folder is the only one that must be missing.
    for (int i = 0; i < QV::maxProgramFolderDepth + 1; ++i) {
        folder /= "d";
        writeTextFile(folder / "x.qvp", "{}");
    }
    const auto names = programs.listUserPrograms();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(QV::maxProgramFolderDepth));
    std::string deepest = "User";
    for (int i = 0; i < QV::maxProgramFolderDepth; ++i)
        deepest += "/d";
    // The deepest name comes first because "d" sorts before "x" at the place where a shallower
    // name already ends.
    EXPECT_EQ(names.front(), deepest + "/x");
}

TEST_F(ProgramFolderTest, SaveCreatesFoldersWritesCrLfAndLeavesNoTemporaryFile)
{
    // Sub does not exist yet, nor does the programs folder: a save makes the folders it needs.
    ASSERT_TRUE(programs.saveProgram("User/Sub/New", "{\n  \"Decay\": 50.0\n}"));
    EXPECT_EQ(readTextFile(root / "Sub" / "New.qvp"), "{\r\n  \"Decay\": 50.0\r\n}");
    EXPECT_EQ(programs.readUserProgram("User/Sub/New"), "{\r\n  \"Decay\": 50.0\r\n}");

    // Saving a shorter text over the longer one shows that the file is replaced and no end of the
    // old text survives.
    ASSERT_TRUE(programs.saveProgram("User/Sub/New", "{}"));
    EXPECT_EQ(readTextFile(root / "Sub" / "New.qvp"), "{}");
    const auto tree = snapshotTree(root);
    // The whole tree is compared, so a leftover temporary file would show up as an extra entry.
    const std::map<std::string, std::string> expected = {{"Sub", "folder"}, {"Sub/New.qvp", "file:{}"}};
    EXPECT_EQ(tree, expected);
    // The mode must be 0644, also after the second save has replaced the file.
    EXPECT_EQ(fs::status(root / "Sub" / "New.qvp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ProgramFolderTest, WritesRefuseFoldersOversizedTextAndMissingFolders)
{
    // A folder already holds the name Taken.qvp, and a save must not replace it.
    fs::create_directories(root / "Taken.qvp");
    EXPECT_FALSE(programs.saveProgram("Taken", "{}"));
    EXPECT_FALSE(programs.saveProgram("Big", std::string(QV::maxProgramFileBytes + 1, ' ')));
    EXPECT_FALSE(fs::exists(root / "Big.qvp"));
    // The text is spaces only, so the line end conversion adds no bytes and the size on disk is
    // the size given here.
    EXPECT_TRUE(programs.saveProgram("Exact", std::string(QV::maxProgramFileBytes - 1, ' ')));

    // Imports never create folders.
    EXPECT_FALSE(programs.importProgram("Missing/Dark.qvp", "{}"));
    EXPECT_FALSE(fs::exists(root / "Missing"));
    // The same rule for the programs folder itself: an import into a missing root fails and leaves
    // it missing, while a save creates it.
    QV::ProgramFolder absent(temp.path() / "none");
    EXPECT_FALSE(absent.importProgram("Dark.qvp", "{}"));
    EXPECT_FALSE(fs::exists(temp.path() / "none"));
    EXPECT_TRUE(absent.saveProgram("Dark", "{}"));
    EXPECT_TRUE(fs::is_regular_file(temp.path() / "none" / "Dark.qvp"));
    // The braces are needed: with parentheses this line would declare a function named unnamed.
    QV::ProgramFolder unnamed{fs::path()};
    EXPECT_FALSE(unnamed.saveProgram("Dark", "{}"));
}

// Names of 243, 244 and 300 bytes and multi-byte names about the limit,
// through every write: only those that fit are written, the others touch
// nothing (no folder made, no temporary file left).
TEST_F(ProgramFolderTest, NamesPastTheNameLimitAreNotWritten)
{
    writeTextFile(root / "Dark.qvp", "dark");
    const struct
    {
        std::string name;
        bool written;
    } cases[] = {
        {std::string(243, 'a'), true},           {std::string(244, 'b'), false},
        {std::string(300, 'c'), false},          {"d" + repeated(eAcute, 121), true}, // 243 bytes
        {repeated(eAcute, 122), false},                                               // 244 bytes
        {"Sub/" + std::string(244, 'e'), false}, {std::string(256, 'f') + "/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes: " + c.name);
        const std::string fileName = QV::getProgramFileName(c.name);
        // The query a caller can make beforehand has to agree with what the writes below really
        // do.
        EXPECT_EQ(programs.findNameOverLimit(fileName).empty(), c.written);
        // Taken anew in each round and over the whole temporary folder, so folders made on the way
        // to a refused file count as changes too.
        const auto before = snapshotTree(temp.path());
        EXPECT_EQ(programs.saveProgram("User/" + c.name, "{}"), c.written);
        EXPECT_EQ(programs.duplicateProgram("User/Dark", "User/" + c.name), c.written);
        // An import takes no name with a folder in it, so for "Sub/..." it would fail for a reason
        // that has nothing to do with length.
        if (c.name.find('/') == std::string::npos) {
            EXPECT_EQ(programs.importProgram(c.name, "{}"), c.written);
        }
        if (c.written) {
            // The import ran last: the save wrote "{}", the duplicate replaced it with "dark", and
            // the import put "{}" back. Changing the order of the three calls changes the text
            // expected here.
            EXPECT_EQ(readTextFile(root / fileName), "{}");
            // Dark and the new program: three writes under one name left one file.
            EXPECT_EQ(programs.listUserPrograms().size(), 2u);
            // Removing the file lets the comparison with the earlier snapshot hold for written
            // names as well.
            fs::remove(root / fileName);
        }
        EXPECT_EQ(snapshotTree(temp.path()), before);
    }
}

// A file whose name is too long to be written again (made by another
// program, or by a file system that takes longer names) is still listed,
// read and deleted; a save over it fails and leaves it as it was.
TEST_F(ProgramFolderTest, LongNamesAlreadyOnDiskStayListedAndReadable)
{
    // 244 is the first length past the writable 243. 251 is the longest that can exist at all, as
    // with ".qvp" it fills the 255 bytes.
    for (const std::size_t length : {244u, 251u}) {
        const std::string name(length, 'L');
        writeTextFile(root / (name + ".qvp"), "long");
        ASSERT_EQ(programs.listUserPrograms(), std::vector<std::string>{"User/" + name});
        EXPECT_EQ(programs.readUserProgram("User/" + name), "long");
        EXPECT_FALSE(programs.saveProgram("User/" + name, "{}"));
        EXPECT_EQ(readTextFile(root / (name + ".qvp")), "long");
        // The length limit concerns the target of a copy, so duplicating under a short name is the
        // way to rescue such a program.
        EXPECT_TRUE(programs.duplicateProgram("User/" + name, "User/Short"));
        EXPECT_EQ(readTextFile(root / "Short.qvp"), "long");
        EXPECT_TRUE(programs.deleteUserProgram("User/" + name));
        EXPECT_TRUE(programs.deleteUserProgram("User/Short"));
        EXPECT_TRUE(programs.listUserPrograms().empty());
    }
}

TEST_F(ProgramFolderTest, ImportWritesOnlyDirectlyIntoTheFolder)
{
    // The subfolder exists, so the refusal below comes from the name having a folder in it and not
    // from a missing one.
    fs::create_directories(root / "Sub");
    EXPECT_FALSE(programs.importProgram("Sub/Dark.qvp", "{}"));
    EXPECT_FALSE(fs::exists(root / "Sub" / "Dark.qvp"));
    EXPECT_TRUE(programs.importProgram("Dark.qvp", "{}"));
}

TEST_F(ProgramFolderTest, DuplicateOntoAHardLinkOfTheSourceCopiesNothing)
{
    fs::create_directories(root);
    writeTextFile(root / "Dark.qvp", "{}");
    // Two names for one file. The duplicate reports success without writing; a copy put in place
    // through a temporary file would give Same.qvp a file of its own, and the equivalence below
    // would be lost.
    fs::create_hard_link(root / "Dark.qvp", root / "Same.qvp");
    EXPECT_TRUE(programs.duplicateProgram("User/Dark", "User/Same"));
    EXPECT_TRUE(fs::equivalent(root / "Dark.qvp", root / "Same.qvp"));
}

TEST_F(ProgramFolderTest, ImportAppendsTheExtensionAndConvertsLineEnds)
{
    // Imports do not create the programs folder, so it has to be there first.
    fs::create_directories(root);
    EXPECT_TRUE(programs.importProgram("Dark.qvp", "{\n}"));
    EXPECT_TRUE(programs.importProgram("Light", "{}"));
    EXPECT_TRUE(programs.importProgram("evil.sh", "{}"));
    EXPECT_EQ(readTextFile(root / "Dark.qvp"), "{\r\n}");
    EXPECT_TRUE(fs::exists(root / "Light.qvp"));
    EXPECT_TRUE(fs::exists(root / "evil.sh.qvp"));
    EXPECT_FALSE(fs::exists(root / "evil.sh"));
}

TEST_F(ProgramFolderTest, ReadsOnlyBoundedRegularFiles)
{
    // The limit is inclusive: exactly maxProgramFileBytes is read, and one byte more is refused.
    writeTextFile(root / "Fits.qvp", std::string(QV::maxProgramFileBytes, 'x'));
    writeTextFile(root / "Large.qvp", std::string(QV::maxProgramFileBytes + 1, 'x'));
    writeTextFile(root / "Sub" / "Dark.qvp", "dark");
    fs::create_directories(root / "Folder.qvp");
    // A relative link is resolved from its own folder and leads to a file inside, so it is
    // followed; the next one leads out and is refused.
    fs::create_symlink("Sub/Dark.qvp", root / "Alias.qvp");
    fs::create_symlink(outside / "secret.qvp", root / "Out.qvp");
    ASSERT_EQ(::mkfifo((root / "Fifo.qvp").c_str(), 0600), 0);

    EXPECT_EQ(programs.readUserProgram("User/Fits")->size(), QV::maxProgramFileBytes);
    EXPECT_FALSE(programs.readUserProgram("User/Large"));
    EXPECT_EQ(programs.readUserProgram("User/Sub/Dark"), "dark");
    EXPECT_EQ(programs.readUserProgram("User/Alias"), "dark");
    EXPECT_FALSE(programs.readUserProgram("User/Folder"));
    EXPECT_FALSE(programs.readUserProgram("User/Out"));
    EXPECT_FALSE(programs.readUserProgram("User/Fifo")); // and does not wait for a writer
    EXPECT_FALSE(programs.readUserProgram("User/Missing"));
    EXPECT_FALSE(programs.readUserProgram("Sub/Dark")); // not a user name
    EXPECT_FALSE(programs.readUserProgram("User"));     // too short to name a file
    // readFile takes a file name with its extension and without the "User/" that readUserProgram
    // insists on.
    EXPECT_EQ(programs.readFile("Sub/Dark.qvp"), "dark");
}

TEST_F(ProgramFolderTest, DeleteRemovesUserFilesOnly)
{
    writeTextFile(root / "Dark.qvp", "dark");
    // This is a user's file, listed as "User/Factory/Default". "Factory/Default" maps to the same
    // file name, so a delete has to look at the prefix of the program name before mapping it, or
    // it would remove this file.
    writeTextFile(root / "Factory" / "Default.qvp", "factory-named user file");
    writeTextFile(root / "B.qvp", "b");
    fs::create_symlink("B.qvp", root / "Alias.qvp");
    fs::create_symlink(outside / "secret.qvp", root / "Out.qvp");

    EXPECT_FALSE(programs.deleteUserProgram("Factory/Default"));
    EXPECT_TRUE(fs::exists(root / "Factory" / "Default.qvp"));
    EXPECT_FALSE(programs.deleteUserProgram("User/Missing"));
    EXPECT_FALSE(programs.deleteUserProgram("User/Out"));
    // Asks about the link itself, which has to survive the refusal just as its target does.
    EXPECT_TRUE(fs::is_symlink(root / "Out.qvp"));
    EXPECT_EQ(readTextFile(outside / "secret.qvp"), "outside");

    EXPECT_TRUE(programs.deleteUserProgram("User/Dark"));
    EXPECT_FALSE(fs::exists(root / "Dark.qvp"));
    EXPECT_TRUE(programs.deleteUserProgram("User/Alias")); // the link goes, its file stays
    EXPECT_FALSE(fs::is_symlink(root / "Alias.qvp"));
    EXPECT_EQ(readTextFile(root / "B.qvp"), "b");
}

TEST_F(ProgramFolderTest, DuplicateCopiesWithinTheFolder)
{
    writeTextFile(root / "Dark.qvp", "dark\r\n");
    writeTextFile(root / "Old.qvp", "old");
    fs::create_directories(root / "Sub");

    EXPECT_TRUE(programs.duplicateProgram("User/Dark", "User/Sub/Copy"));
    EXPECT_EQ(readTextFile(root / "Sub" / "Copy.qvp"), "dark\r\n");
    // The target may come with or without "User/": both forms name the same file.
    EXPECT_TRUE(programs.duplicateProgram("User/Dark", "Old")); // replaces
    EXPECT_EQ(readTextFile(root / "Old.qvp"), "dark\r\n");
    EXPECT_TRUE(programs.duplicateProgram("User/Dark", "Dark")); // the same file: nothing copied
    EXPECT_EQ(readTextFile(root / "Dark.qvp"), "dark\r\n");
    // With the content checked and not the number of files, this holds whether or not the file
    // system tells the two names apart.
    EXPECT_TRUE(programs.duplicateProgram("User/Dark", "User/dark")); // names differ in case only
    EXPECT_EQ(readTextFile(root / "dark.qvp"), "dark\r\n");

    EXPECT_FALSE(programs.duplicateProgram("User/Missing", "User/Other"));
    // Unlike a save, a duplicate does not create the target's folder.
    EXPECT_FALSE(programs.duplicateProgram("User/Dark", "User/NoFolder/Copy"));
    EXPECT_FALSE(fs::exists(root / "Other.qvp"));
    EXPECT_FALSE(fs::exists(root / "NoFolder"));
}

TEST_F(ProgramFolderTest, RevealStartsTheFileManagerWithTheFolderAsOneArgument)
{
    // A folder name that a shell would split at the spaces and the semicolon and whose $(...) it
    // would run.
    writeTextFile(root / "Sub Folder; $(rm -rf x)" / "Dark.qvp", "dark");
    std::vector<std::vector<std::string>> calls;
    // Stands in for the real launcher: it records the arguments and starts nothing, so the test
    // needs no desktop.
    const QV::ProcessLauncher launcher = [&calls](const std::vector<std::string>& arguments) {
        calls.push_back(arguments);
        return true;
    };

    EXPECT_TRUE(programs.revealUserProgram("User/Sub Folder; $(rm -rf x)/Dark", launcher));
    ASSERT_EQ(calls.size(), 1u);
    // The argument is the folder that holds the program, not the program file. The root is made
    // canonical because the path handed over has its links resolved, and the temporary folder may
    // itself lie behind one.
    const std::vector<std::string> expected = {"xdg-open", (fs::canonical(root) / "Sub Folder; $(rm -rf x)").string()};
    EXPECT_EQ(calls.front(), expected);

    EXPECT_FALSE(programs.revealUserProgram("User/Missing", launcher));
    EXPECT_FALSE(programs.revealUserProgram("Factory/Default", launcher));
    EXPECT_FALSE(programs.revealUserProgram("User/../secret", launcher));
    // The refusals come before the launcher is called, so the count has not moved.
    EXPECT_EQ(calls.size(), 1u);
}

// Names that would leave the programs folder: every operation refuses them
// and no file anywhere changes.
TEST_F(ProgramFolderTest, TraversalCorpusTouchesNothing)
{
    writeTextFile(root / "Dark.qvp", "dark");
    // Makes "a/./keep" and "a//keep" point at a file that exists, so that they can only be refused
    // for the way they are written.
    writeTextFile(root / "a" / "keep.qvp", "keep");
    fs::create_symlink(outside, root / "out");
    fs::create_symlink(outside / "secret.qvp", root / "outlink.qvp");
    fs::create_symlink("loop.qvp", root / "loop.qvp");
    // Taken after the setup and over both the programs folder and its sibling, so a write to
    // either shows.
    const auto before = snapshotTree(temp.path());

    const std::string corpus[] = {
        "../x",
        "/tmp/x",
        "~/x",
        "a/../../x",
        "a\\b",
        "",
        "..",
        std::string("a\0b", 3),
        "out/x",
        "out/secret",
        "outlink",
        "loop",
        "../outside/secret",
        "a/./keep",
        "a//keep",
        "\x01x",
        "User/../x",
        "x\n",
        "/" + (temp.path() / "outside" / "secret").string(),
    };
    int launches = 0;
    const QV::ProcessLauncher launcher = [&launches](const std::vector<std::string>&) {
        ++launches;
        return true;
    };
    for (const std::string& name : corpus) {
        // With the prefix removed again, the raw name is left for the check. The empty name thus
        // becomes ".qvp".
        const std::string page = "User/" + name;
        EXPECT_FALSE(programs.readUserProgram(page)) << name;
        EXPECT_FALSE(programs.saveProgram(name, "{}")) << name;
        EXPECT_FALSE(programs.saveProgram(page, "{}")) << name;
        EXPECT_FALSE(programs.importProgram(name, "{}")) << name;
        // Tried with the extension too, since an import adds it only when it is missing.
        EXPECT_FALSE(programs.importProgram(name + ".qvp", "{}")) << name;
        // The bad name is tried first as the target and then as the source. The other side is
        // valid in both calls, so that a refusal can only come from the bad one.
        EXPECT_FALSE(programs.duplicateProgram("User/Dark", page)) << name;
        EXPECT_FALSE(programs.duplicateProgram(page, "User/Copy")) << name;
        EXPECT_FALSE(programs.deleteUserProgram(page)) << name;
        EXPECT_FALSE(programs.revealUserProgram(page, launcher)) << name;
        EXPECT_FALSE(programs.getProgramFile(QV::getProgramFileName(page))) << name;
    }
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(snapshotTree(temp.path()), before);
    EXPECT_EQ(readTextFile(outside / "secret.qvp"), "outside");
}

// The confining check every name from outside passes before it becomes a
// path, whatever the file's extension: names stay below the folder with every
// link resolved.
TEST_F(ProgramFolderTest, AnyFileNameIsConfinedToItsFolder)
{
    writeTextFile(root / "tone.wav", "inside");
    writeTextFile(root / "sub" / "tone.wav", "inside");
    writeTextFile(outside / "tone.wav", "outside");
    fs::create_symlink(root / "tone.wav", root / "alias.wav");
    fs::create_symlink(outside / "tone.wav", root / "escape.wav");
    fs::create_symlink(outside, root / "outdir");
    fs::create_symlink(root / "sub", root / "subalias");

    // An accepted name returns the path with links resolved: "subalias/tone.wav" gives
    // root/sub/tone.wav. The file need not exist, as "missing.wav" shows. "sub/../tone.wav" would
    // stay inside but is refused all the same, because a ".." component is not allowed anywhere.
    const struct
    {
        std::string name;
        std::optional<fs::path> expected;
    } cases[] = {
        {"tone.wav", root / "tone.wav"},
        {"sub/tone.wav", root / "sub" / "tone.wav"},
        {"missing.wav", root / "missing.wav"},
        {"alias.wav", root / "tone.wav"},
        {"subalias/tone.wav", root / "sub" / "tone.wav"},
        {"tone", root / "tone"},
        {"../outside/tone.wav", std::nullopt},
        {"sub/../../outside/tone.wav", std::nullopt},
        {"sub/../tone.wav", std::nullopt},
        {(outside / "tone.wav").string(), std::nullopt},
        {"/tone.wav", std::nullopt},
        {"escape.wav", std::nullopt},
        {"outdir/tone.wav", std::nullopt},
        {"~/tone.wav", std::nullopt},
        {"sub\\tone.wav", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {std::string("tone\0.wav", 9), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QV::findFileInsideFolder(root, c.name), c.expected) << c.name;

    // There is nothing to be confined to when the folder is missing or its path is empty, so no
    // path is returned.
    EXPECT_FALSE(QV::findFileInsideFolder(temp.path() / "no-such-folder", "tone.wav"));
    EXPECT_FALSE(QV::findFileInsideFolder({}, "tone.wav"));
}

TEST(ProcessLauncher, PassesEachArgumentUnchangedWithoutAShell)
{
    testsupport::TempFolder temp;
    // Passed through a shell, this name would be cut at the semicolon, and "touch injected" would
    // run as a command of its own.
    const fs::path file = temp.path() / "a b; touch injected $(echo x) 'q'.txt";
    // True means the program was started, not that it has finished, hence the wait below.
    ASSERT_TRUE(QV::launchDetachedProcess({"touch", file.string()}));
    // The program runs detached: wait until it has done its work. A minute,
    // which only a program that never runs reaches (on two loaded cores the
    // detached touch once took more than 5 s).
    for (int i = 0; i < 6000 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(temp.path() / "injected"));
    // A relative path, checked in the test's working directory, where a shell's touch would have
    // left the file.
    EXPECT_FALSE(fs::exists("injected"));
}

TEST(ProcessLauncher, RefusesWhatItCannotStart)
{
    // Each of these must be known to have failed by the time the call returns, although the
    // program would run detached. The last has a NUL in an argument: handed over as a C string it
    // would arrive as "a", so it is refused and not cut short.
    EXPECT_FALSE(QV::launchDetachedProcess({}));
    EXPECT_FALSE(QV::launchDetachedProcess({""}));
    EXPECT_FALSE(QV::launchDetachedProcess({"vrb-no-such-program-here"}));
    EXPECT_FALSE(QV::launchDetachedProcess({"/nonexistent/folder/program"}));
    EXPECT_FALSE(QV::launchDetachedProcess({"touch", std::string("a\0b", 3)}));
}

} // namespace

} // namespace program_files_test
