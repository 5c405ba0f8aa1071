// Factory and user programs of the plug-in with its real patch, in a
// temporary data folder: the list, loading, saving, the program file's
// bytes, deleting, revealing, importing, and names that try to leave the
// programs folder.

#include "plugin/VRBAudioProcessor.h"
#include "plugin/core/state/PluginState.h"
#include "support/DataFolderFixture.h"
#include "support/SilentBlocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace programs_test {

using testsupport::readTextFile;
using testsupport::snapshotTree;
using testsupport::TestDataFolder;
using testsupport::writeTextFile;

namespace {

// Runs the program library of a real processor against files in a temporary data folder and checks
// both its answers and the bytes left on disk. The fixture builds the processor inside the
// folder's scope and swaps the process launcher for one that records its arguments, so revealing a
// file starts nothing. Tests put program files in place or set parameters, call the library, then
// read the patch values, the stored program record, the folder tree or the log. A successful call
// answers with an object of values or a program list, while a refused one converts to false. A
// test that exports after setting values must run blocks first, since saving reads values that
// arrive only with processing.
class ProgramsTest : public ::testing::Test
{
protected:
    ProgramsTest()
    {
        const auto scope = folder.scope();
        processor.reset(dynamic_cast<VRBAudioProcessor*>(createPluginFilter()));
        processor->getProgramLibrary().setProcessLauncher([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        });
    }

    // A parameter's value in the patch's current state.
    double value(const char* name)
    {
        // A name that is not there fails the test without stopping it, and the caller goes on with
        // -1.0.
        const juce::var values = processor->getCurrentPresetValues(true);
        EXPECT_TRUE(values.hasProperty(name)) << name;
        return values.getProperty(name, -1.0);
    }

    // Runs a few blocks so that the parameter values the patch reports
    // reach the core object's values (which saving reads).
    void play() { testsupport::playSilence(*processor); }

    // The current patch state with one parameter's value replaced.
    void setValue(const char* name, double v)
    {
        // The new state starts from the current one, so the other parameters keep their values,
        // and the filter that accepts every name lets the override through. The last comparison is
        // exact, so v has to be a number the patch gives back unchanged. A failed ASSERT leaves
        // only this helper, and the calling test runs on.
        const auto current = processor->getCoreObject().getPreset();
        auto state = std::make_unique<PRT::PatcherState>();
        QV::applyProgramValues(*current, {{name, v}}, *state, [](std::string_view) { return true; });
        ASSERT_TRUE(processor->getCoreObject().applyPreset(std::move(state)));
        ASSERT_EQ(value(name), v);
    }

    // Category 0 holds the factory programs and 1 the user programs. The list must have a
    // categories array that reaches this index; only an absent items array is turned into an empty
    // result.
    static std::vector<juce::String> items(const juce::var& list, int category)
    {
        std::vector<juce::String> names;
        const auto* array = list["categories"][category]["items"].getArray();
        if (array != nullptr)
            for (const auto& item : *array)
                names.push_back(item.toString());
        return names;
    }

    // Members are built in this order and destroyed in reverse, so JUCE's GUI set-up and the data
    // folder exist before the processor and outlive it.
    juce::ScopedJuceInitialiser_GUI juce;
    // The true turns the log on; the tests of failed loads and of long names count rows in it.
    TestDataFolder folder{true};
    std::unique_ptr<VRBAudioProcessor> processor;
    // One entry per launch, each a full argument list with the program to run at its front.
    std::vector<std::vector<std::string>> launched;
};

TEST_F(ProgramsTest, ConstructionKeepsTheFirstFactoryProgramWithoutPreservedValues)
{
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    // Building the string from a bare pointer stops at the NUL that ends the saved block, so the
    // parser sees only the JSON text.
    const auto state = nlohmann::json::parse(std::string(static_cast<const char*>(block.getData())));
    const auto& program = state.at("program");
    EXPECT_EQ(program.at("type"), 0);
    EXPECT_EQ(program.at("index"), 0);
    EXPECT_EQ(program.at("name"), "Factory/Default");
    const auto& values = program.at("values");
    // Preserved parameters stay out of the values recorded for a factory program, whereas a loaded
    // user program does report them.
    EXPECT_FALSE(values.contains("Amount"));
    EXPECT_FALSE(values.contains("Volume"));
    for (const char* name : {"Sphere", "Decay", "Azimuth", "Elevation", "Width", "Bypass"})
        EXPECT_TRUE(values.contains(name)) << name;
    EXPECT_FALSE(values.contains("Size")); // hidden category
    EXPECT_EQ(values.at("Decay"), 50.0);
}

TEST_F(ProgramsTest, ListHasTheFactoryNamesAndTheSortedUserFiles)
{
    // Dark is written before Bright, so the expected order cannot come from the order of creation.
    // The .txt file must not show up in the list.
    writeTextFile(folder.programs() / "Sub" / "Dark.qvp", "{}");
    writeTextFile(folder.programs() / "Bright.qvp", "{}");
    writeTextFile(folder.programs() / "notes.txt", "{}");

    const juce::var list = processor->getProgramLibrary().getPluginPrograms();
    const auto factory = items(list, 0);
    ASSERT_EQ(factory.size(), 38u);
    EXPECT_EQ(factory.front(), "Factory/Default");
    // The list and the host's program names have to agree index by index, as a factory program is
    // loaded by its number.
    for (int i = 0; i < 38; ++i)
        EXPECT_EQ(factory[static_cast<std::size_t>(i)], processor->getProgramName(i));
    EXPECT_EQ(list["categories"][0]["name"].toString(), "factory");
    EXPECT_EQ(list["categories"][1]["name"].toString(), "user");
    EXPECT_EQ(items(list, 1), (std::vector<juce::String>{"User/Bright", "User/Sub/Dark"}));
    EXPECT_EQ(list["current"]["name"].toString(), "Factory/Default");
    EXPECT_EQ(processor->getProgramName(-1), "inital");
}

TEST_F(ProgramsTest, UserProgramAppliesFloatValuesAndTheInitialProgramElsewhere)
{
    writeTextFile(folder.programs() / "Sub" / "Dark.qvp", "{\"Decay\": 50.0, \"Width\": 20}");
    // Both values are moved away from what the load should give, so a load that changed nothing
    // fails: Width has to go from 30 to 100.
    setValue("Decay", 10.0);
    setValue("Width", 30.0);
    const int factoryProgram = processor->getCurrentProgram();

    // A user program is found by its name, with -1 as its index; a factory program is found by
    // index, with an empty name.
    const juce::var values = processor->getProgramLibrary().loadPluginProgram(1, -1, "User/Sub/Dark");
    ASSERT_TRUE(values.isObject());
    EXPECT_EQ(value("Decay"), 50.0);
    EXPECT_EQ(value("Width"), 100.0);          // 20 is not a float: the initial program's value
    EXPECT_TRUE(values.hasProperty("Amount")); // user programs show the preserved values too
    const juce::var current = processor->getPluginData().getProgramVar();
    EXPECT_EQ(static_cast<int>(current["type"]), 1);
    EXPECT_EQ(static_cast<int>(current["index"]), -1);
    EXPECT_EQ(current["name"].toString(), "User/Sub/Dark");
    EXPECT_EQ(processor->getCurrentProgram(), factoryProgram); // user programs leave the factory number
}

TEST_F(ProgramsTest, FailedLoadsAnswerFalseAndLeaveTheRecord)
{
    writeTextFile(folder.programs() / "Broken.qvp", "this is not JSON");
    writeTextFile(folder.programs() / "List.qvp", "[1.5]");
    // 10 differs from the initial program's 50, so a failed load that still applied the initial
    // values would be noticed.
    setValue("Decay", 10.0);
    const juce::String before = juce::JSON::toString(processor->getPluginData().getProgramVar());
    // In turn: text that does not parse, an array where an object is needed, no such file, a
    // prefix with no name after it, and a factory name asked for as a user program.
    for (const auto& name : {"User/Broken", "User/List", "User/Missing", "User", "Factory/Default"})
        EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().loadPluginProgram(1, -1, name))) << name;
    // The 38 factory programs have indices 0 to 37, so 38 is the first one past the end.
    for (const int index : {38, 1000, -2})
        EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().loadPluginProgram(0, index, ""))) << index;
    EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().loadPluginProgram(2, 0, "User/Broken")));
    EXPECT_EQ(juce::JSON::toString(processor->getPluginData().getProgramVar()), before);
    EXPECT_EQ(value("Decay"), 10.0);
    // Each refused load logs one row in this style: five names, three indices and one unknown type
    // make nine.
    EXPECT_EQ(testsupport::countOccurrences(folder.logText(), "color: rgb(255, 0, 0); font-weight: bold;"), 9);
}

TEST_F(ProgramsTest, FactoryProgramByIndex)
{
    const juce::var values = processor->getProgramLibrary().loadPluginProgram(0, 5, "");
    ASSERT_TRUE(values.isObject());
    EXPECT_FALSE(values.hasProperty("Amount"));
    EXPECT_EQ(processor->getCurrentProgram(), 5);
    // The call passed no name, so the name in the record has to come from the index.
    const juce::var current = processor->getPluginData().getProgramVar();
    EXPECT_EQ(static_cast<int>(current["index"]), 5);
    EXPECT_EQ(current["name"].toString(), processor->getProgramName(5));
}

// The bytes JUCE 7.0.5's writer gives the numbers of a program file, and
// that each of them reads back as a value (a float form, never a bare "0").
TEST_F(ProgramsTest, ProgramFileNumbersAreWrittenInAFormThatReloads)
{
    const struct
    {
        double value;
        const char* written;
    } cases[] = {
        {0.0, "0.0"},       {20.0, "20.0"},
        {-18.0, "-18.0"},   {static_cast<double>(0.3f), "0.300000011920929"},
        {2550.0, "2550.0"}, {20000.0, "20000.0"},
        {1.0e7, "1.0e7"},   {static_cast<double>(1.5e-6f), "1.500000053056283e-6"},
    };
    for (const auto& c : cases) {
        // The var made from this pointer takes shared ownership through JUCE's reference count, so
        // nothing deletes the object by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty("Decay", c.value);
        // The false asks for the multi-line form, which gives the line breaks and indent expected
        // below, and 15 is the limit on decimal places.
        const juce::String text = juce::JSON::toString(juce::var(object), false, 15);
        EXPECT_EQ(text.toStdString(), std::string("{\r\n  \"Decay\": ") + c.written + "\r\n}") << c.value;
        std::string error;
        const auto values = QV::parseProgramValues(text.toStdString(), error);
        ASSERT_TRUE(values.has_value()) << error;
        ASSERT_EQ(values->size(), 1u) << c.written;
        // 15 significant digits: the same 32-bit float comes back.
        EXPECT_EQ(static_cast<float>(values->front().second), static_cast<float>(c.value)) << c.written;
    }
}

TEST_F(ProgramsTest, ExportWritesEveryHostParameterAndReloads)
{
    // 0.3 has no exact 32-bit form, so the widened float is used: it passes setValue's exact
    // comparison and appears in the file as 0.300000011920929.
    setValue("Decay", static_cast<double>(0.3f));
    setValue("Azimuth", 0.0);
    setValue("Elevation", -45.0);
    play();
    const juce::var list = processor->getProgramLibrary().exportPluginProgram("User/Mine");
    ASSERT_TRUE(list.isObject());
    EXPECT_EQ(items(list, 1), (std::vector<juce::String>{"User/Mine"}));

    const std::string text = readTextFile(folder.programs() / "Mine.qvp");
    // A reverse search starting at position 0 can match only there, so this tests how the file
    // begins.
    EXPECT_EQ(text.rfind("{\r\n  \"Sphere\": 0.0,\r\n  \"Decay\": 0.300000011920929,\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"Azimuth\": 0.0,\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Volume\": 0.0,\r\n"), std::string::npos);
    // The closing brace straight after the value shows that Bypass is written last.
    EXPECT_NE(text.find("\"Bypass\": 0.0\r\n}"), std::string::npos);
    // The first LF must sit directly after the first CR, so a bare LF earlier in the text fails.
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1);

    // Moving the values after the export means that only the file can bring 0.3 and -45 back.
    setValue("Decay", 80.0);
    setValue("Elevation", 10.0);
    ASSERT_TRUE(processor->getProgramLibrary().loadPluginProgram(1, -1, "User/Mine").isObject());
    EXPECT_EQ(static_cast<float>(value("Decay")), 0.3f);
    EXPECT_EQ(value("Elevation"), -45.0);
    EXPECT_EQ(value("Azimuth"), 0.0);
}

TEST_F(ProgramsTest, DeleteRevealDuplicateAndImport)
{
    writeTextFile(folder.programs() / "Sub" / "Dark.qvp", "{\"Decay\": 20.0}");

    EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().deletePluginProgram("Factory/Default")));
    EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().deletePluginProgram("User/Sub/Missing")));

    // A well-formed name without a file still answers true but launches nothing; a refused name
    // answers false, as the traversal test checks.
    EXPECT_TRUE(processor->getProgramLibrary().revealPluginProgram("User/Sub/Missing"));
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(processor->getProgramLibrary().revealPluginProgram("User/Sub/Dark"));
    // This must stop the test on failure, because the next line reads the first entry.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].front(), "xdg-open");

    EXPECT_TRUE(processor->getProgramLibrary().duplicatePluginProgram("User/Sub/Dark", "User/Sub/Copy").isObject());
    EXPECT_EQ(readTextFile(folder.programs() / "Sub" / "Copy.qvp"), "{\"Decay\": 20.0}");

    auto* entry = new juce::DynamicObject();
    entry->setProperty("name", "Imported");
    // The text has bare LF line ends, and the imported file is expected to have CR LF. The name
    // carries no "User/" prefix, yet is listed with one.
    entry->setProperty("json", "{\n\"Decay\": 70.0\n}");
    juce::Array<juce::var> batch;
    batch.add(juce::var(entry));
    const juce::var list = processor->getProgramLibrary().importPluginPrograms(batch);
    EXPECT_EQ(items(list, 1), (std::vector<juce::String>{"User/Imported", "User/Sub/Copy", "User/Sub/Dark"}));
    EXPECT_EQ(readTextFile(folder.programs() / "Imported.qvp"), "{\r\n\"Decay\": 70.0\r\n}");

    const juce::var afterDelete = processor->getProgramLibrary().deletePluginProgram("User/Sub/Copy");
    EXPECT_EQ(items(afterDelete, 1), (std::vector<juce::String>{"User/Imported", "User/Sub/Dark"}));
}

// A name whose file, or the temporary file it is written through, would
// pass the file system's 255 bytes for a name: the save answers false (the
// page then says so), writes nothing and logs why.
TEST_F(ProgramsTest, NamesPastTheNameLimitAreNotSavedAndTheReasonIsLogged)
{
    // Two bytes for one character, which separates a limit in bytes from one in characters.
    const std::string eAcute = "\xC3\xA9";
    std::string accented243 = "a";
    std::string accented244;
    // One "a" and 121 accents make 1 + 242 = 243 bytes; 122 accents make 244 bytes in only 122
    // characters and must be refused. With ".qvp" that is 248 bytes, still under 255, so it is the
    // temporary file's longer name that sets the limit.
    for (int i = 0; i < 122; ++i) {
        accented244 += eAcute;
        if (i < 121)
            accented243 += eAcute;
    }
    const struct
    {
        std::string name;
        bool saved;
    } cases[] = {
        {std::string(243, 'a'), true}, {std::string(244, 'b'), false}, {std::string(300, 'c'), false},
        {accented243, true},           {accented244, false},
    };
    const std::string reason = "a program name takes at most 243 bytes";
    std::filesystem::create_directories(folder.programs());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
        const auto before = snapshotTree(folder.programs());
        const int logged = testsupport::countOccurrences(folder.logText(), reason);
        const juce::var list = processor->getProgramLibrary().exportPluginProgram("User/" + c.name);
        EXPECT_EQ(list.isObject(), c.saved);
        const auto fileName = c.name + ".qvp";
        std::error_code error; // a name too long for the file system is an error, not a missing file
        EXPECT_EQ(std::filesystem::exists(folder.programs() / fileName, error), c.saved);
        EXPECT_EQ(testsupport::countOccurrences(folder.logText(), reason), logged + (c.saved ? 0 : 1));
        // Removing the saved file lets the same comparison with the earlier snapshot serve both
        // outcomes.
        if (c.saved)
            std::filesystem::remove(folder.programs() / fileName);
        EXPECT_EQ(snapshotTree(folder.programs()), before);
    }
}

// Names that try to leave the programs folder: every program function
// answers false and no file anywhere below the temporary root changes.
TEST_F(ProgramsTest, TraversalNamesAnswerFalseAndTouchNothing)
{
    // Keep is a valid source for the duplicate calls, so their refusal comes from the target name.
    // The files outside the programs folder are there to be changed if a name gets out.
    writeTextFile(folder.programs() / "Keep.qvp", "{\"Decay\": 20.0}");
    writeTextFile(folder.dataFolder / "x.qvp", "{\"Decay\": 30.0}");
    writeTextFile(folder.root.path() / "x.qvp", "{\"Decay\": 40.0}");
    writeTextFile(folder.root.path() / "outside" / "b.qvp", "{}");
    // "link/b" has no dots or leading slash and looks like a plain subfolder name, but it leads
    // through this link to outside/b.qvp.
    std::filesystem::create_symlink(folder.root.path() / "outside", folder.programs() / "link");
    // The log's own file grows with the refusals; everything else must stay.
    const auto tree = [this] {
        auto snapshot = snapshotTree(folder.root.path());
        snapshot.erase(QV::getLogFile(folder.dataFolder).lexically_relative(folder.root.path()).string());
        return snapshot;
    };
    const auto before = tree();

    // The explicit length 5 keeps the NUL inside the name; built from the bare literal, the string
    // would end at "na".
    const std::vector<std::string> corpus = {
        "../x", "/tmp/x", "~/x",    "a/../../x", "a\\b",        "",    "..", std::string("na\0me", 5),
        "./x",  "a//b",   "link/b", "../../x",   "Sub/../../x", "x\n", "~",
    };
    for (const auto& raw : corpus) {
        // Each text is tried bare and behind the "User/" prefix, so the 15 entries give 30 names.
        for (const std::string& name : {raw, "User/" + raw}) {
            const std::string& text = name;
            SCOPED_TRACE(testing::PrintToString(name));
            EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().loadPluginProgram(1, -1, text)));
            EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().deletePluginProgram(text)));
            EXPECT_FALSE(processor->getProgramLibrary().revealPluginProgram(text));
            EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().exportPluginProgram(text)));
            EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().duplicatePluginProgram("User/Keep", text)));
            // Here the refused name is the source and the target is valid, the reverse of the call
            // before.
            EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().duplicatePluginProgram(text, "User/Fresh")));

            // A text inside a juce::var cannot hold a NUL byte.
            if (name.find('\0') != std::string::npos)
                continue;
            auto* entry = new juce::DynamicObject();
            entry->setProperty("name", juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
            entry->setProperty("json", "{\"Decay\": 1.0}");
            juce::Array<juce::var> batch;
            batch.add(juce::var(entry));
            EXPECT_FALSE(static_cast<bool>(processor->getProgramLibrary().importPluginPrograms(batch)));
        }
    }
    EXPECT_TRUE(launched.empty());
    EXPECT_EQ(tree(), before);
}

} // namespace

} // namespace programs_test
