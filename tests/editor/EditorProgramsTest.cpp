#include "EditorFixture.h"
#include "support/SilentBlocks.h"

#include "testsupport/TempFolder.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>

namespace editor_programs_test {

namespace {

namespace fs = std::filesystem;
using testsupport::readTextFile;
using testsupport::writeTextFile;

// While it lives, no file this process writes may grow beyond `bytes`: a
// write past that fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit before{};
    void (*previousHandler)(int) = nullptr;
};

struct EditorPrograms : testsupport::EditorFixture
{
    void SetUp() override { open(); }

    std::vector<std::string> userItems(const juce::var& list) const
    {
        std::vector<std::string> names;
        for (const auto& item : *list["categories"][1]["items"].getArray())
            names.push_back(item.toString().toStdString());
        return names;
    }
    // Every file below the programs folder, relative to it.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (fs::exists(data.programs()))
            for (const auto& entry : fs::recursive_directory_iterator(data.programs()))
                if (entry.is_regular_file())
                    names.push_back(entry.path().lexically_relative(data.programs()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EditorPrograms, ExportWritesOneFileForTheNameWithOrWithoutUserAndKeepsSubFolders)
{
    EXPECT_TRUE(call("exportPluginProgram", R"(["User/Bright"])").isObject());
    const auto list = call("exportPluginProgram", R"(["Bright"])");
    EXPECT_EQ(userItems(list), std::vector<std::string>{"User/Bright"});
    EXPECT_TRUE(call("exportPluginProgram", R"(["User/Sub/Dark"])").isObject());
    EXPECT_EQ(files(), (std::vector<std::string>{"Bright.qvp", "Sub/Dark.qvp"}));
    EXPECT_EQ(call("exportPluginProgram", "[5]"), juce::var(false));
    EXPECT_EQ(call("exportPluginProgram", R"(["User/../x"])"), juce::var(false));
}

// The patch's Decay in the state the host would save now.
double savedDecay(VRBAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto state = juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(block.getData())));
    return static_cast<double>(juce::JSON::parse(state["prt"].toString())["Decay"]["value"]);
}

// With no audio running (the processor not even prepared), as a user who
// edits and saves before pressing play: the program file and the program
// record both hold the edit.
TEST_F(EditorPrograms, SaveAsRightAfterAnEditHoldsTheEdit)
{
    call("setParamValue", "[1, 90]"); // Decay
    ASSERT_TRUE(call("exportPluginProgram", R"(["User/Edited"])").isObject());
    const auto file = juce::JSON::parse(juce::String(readTextFile(data.programs() / "Edited.qvp")));
    EXPECT_EQ(static_cast<double>(file["Decay"]), 90.0);
    // The host parameter carries the value as a 32-bit float of 0.9.
    EXPECT_NEAR(static_cast<double>(processor->getPluginData().getProgramVar()["values"]["Decay"]), 90.0, 1e-5);
    EXPECT_NEAR(savedDecay(*processor), 90.0, 1e-5);
}

// A program loaded right after an edit wins over it, in its answer and in
// the engine once audio runs.
TEST_F(EditorPrograms, AProgramLoadedRightAfterAnEditWinsOverIt)
{
    call("setParamValue", "[1, 90]");
    // The second factory program, "Small Room Front", has Decay 0.
    const auto values = call("loadPluginProgram", R"([0, 1, "Factory/Room/Small Room Front"])");
    EXPECT_EQ(static_cast<double>(values["Decay"]), 0.0);

    testsupport::playSilence(*processor);
    EXPECT_EQ(savedDecay(*processor), 0.0);
    EXPECT_EQ(processor->getParameters()[1]->getValue(), 0.0f);
}

TEST_F(EditorPrograms, DuplicateCopiesReplacesAndTellsCaseApart)
{
    fs::create_directories(data.programs());
    writeTextFile(data.programs() / "A.qvp", "{\"Decay\": 20.0}");
    writeTextFile(data.programs() / "B.qvp", "{\"Decay\": 90.0}");

    struct Case
    {
        const char* arguments;
        bool answered;
    };
    const Case cases[] = {
        {R"(["User/A", "User/a"])", true},        // two files on this system: copied
        {R"(["User/A", "User/B"])", true},        // replaces B
        {R"(["User/A", "User/A"])", true},        // the same file: nothing to do
        {R"(["User/Missing", "User/C"])", false}, // no source
        {R"(["User/A", "User/NoFolder/C"])", false}, {R"(["User/A"])", false}, {R"(["User/A", 3])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto answer = call("duplicatePluginProgram", c.arguments);
        EXPECT_EQ(answer.isObject(), c.answered);
        if (!c.answered) {
            EXPECT_EQ(answer, juce::var(false));
        }
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"A.qvp", "B.qvp", "a.qvp"}));
    EXPECT_EQ(readTextFile(data.programs() / "a.qvp"), "{\"Decay\": 20.0}");
    EXPECT_EQ(readTextFile(data.programs() / "B.qvp"), "{\"Decay\": 20.0}");

    // A hard link is the same file: nothing is copied over it.
    fs::create_hard_link(data.programs() / "A.qvp", data.programs() / "Link.qvp");
    EXPECT_TRUE(call("duplicatePluginProgram", R"(["User/A", "User/Link"])").isObject());
    EXPECT_TRUE(fs::equivalent(data.programs() / "A.qvp", data.programs() / "Link.qvp"));
}

TEST_F(EditorPrograms, ImportWritesGoodEntriesAndSkipsTheRest)
{
    fs::create_directories(data.programs());
    const auto list = call("importPluginPrograms", R"([[
        {"name": "X.qvp", "json": "{\n}"},
        {"name": "Y", "json": "{\r\n\"Decay\": 1\n}"},
        7, "text", null,
        {"name": "../x.qvp", "json": "{}"},
        {"name": "a/b.qvp", "json": "{}"},
        {"name": "..", "json": "{}"},
        {"name": "Z", "json": 5},
        {"json": "{}"}
    ]])");
    ASSERT_TRUE(list.isObject());
    EXPECT_EQ(userItems(list), (std::vector<std::string>{"User/X", "User/Y"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"X.qvp", "Y.qvp"}));
    EXPECT_EQ(readTextFile(data.programs() / "X.qvp"), "{\r\n}");
    EXPECT_EQ(readTextFile(data.programs() / "Y.qvp"), "{\r\n\"Decay\": 1\r\n}");
    EXPECT_FALSE(fs::exists(data.dataFolder / "x.qvp"));
    EXPECT_FALSE(fs::exists(data.programs() / "a"));
    EXPECT_NE(data.logText().find("refused"), std::string::npos);

    EXPECT_EQ(call("importPluginPrograms", "[[]]"), juce::var(false));
    EXPECT_EQ(call("importPluginPrograms", R"([{"name": "X", "json": "{}"}])"), juce::var(false));
    EXPECT_EQ(call("importPluginPrograms", "[]"), juce::var(false));
    EXPECT_EQ(call("importPluginPrograms", R"([[{"name": "../x.qvp", "json": "{}"}]])"), juce::var(false));
}

TEST_F(EditorPrograms, ImportNeverCreatesTheProgramsFolder)
{
    ASSERT_FALSE(fs::exists(data.programs()));
    EXPECT_EQ(call("importPluginPrograms", R"([[{"name": "X.qvp", "json": "{}"}]])"), juce::var(false));
    EXPECT_FALSE(fs::exists(data.programs()));
}

TEST_F(EditorPrograms, PresetExportWritesEveryPatchParameterByIdInIndexOrder)
{
    testsupport::TempFolder temp;
    const juce::File file(juce::String((temp.path() / "preset.json").string()));
    writeTextFile(temp.path() / "preset.json", "old");
    call("setParamValue", "[1, 25]"); // Decay

    ASSERT_TRUE(editor->writePresetExportFile(file));
    const auto preset = juce::JSON::parse(file);
    const auto& members = preset.getDynamicObject()->getProperties();
    // The patch's 28 parameters by id, in index order.
    const char* ids[] = {"Sphere_Std",
                         "Sphere_Lite",
                         "Contour_Std",
                         "Decay",
                         "Style_Std",
                         "Size_Std",
                         "Predelay_Std",
                         "Amount",
                         "Azimuth",
                         "Elevation",
                         "Width",
                         "Volume",
                         "Mod_Std",
                         "Lowcut_Std",
                         "Highcut_Std",
                         "Mid-freq_Std",
                         "Mid-gain_Std",
                         "D-room1_debug",
                         "D-room1to2_debug",
                         "D-room2_debug",
                         "D-RILK-A_debug",
                         "D-RILK-B_debug",
                         "D-RILK-C_debug",
                         "D-countour_debug",
                         "D-RILK_debug",
                         "D-Crosstalk_debug",
                         "D-Sphere_debug",
                         "Bypass"};
    ASSERT_EQ(members.size(), 28);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(members.getName(i).toString(), ids[i]);
        EXPECT_TRUE(members.getValueAt(i).getDynamicObject()->hasProperty("value"));
    }
    EXPECT_EQ(static_cast<double>(preset["Decay"]["value"]), 25.0);
    EXPECT_EQ(static_cast<double>(preset["Highcut_Std"]["value"]), 20000.0);
}

TEST_F(EditorPrograms, PresetExportThatCannotWriteAnswersFalseAndKeepsTheOldFile)
{
    testsupport::TempFolder temp;
    EXPECT_FALSE(editor->writePresetExportFile(juce::File())); // the dialog was cancelled

    fs::create_directories(temp.path() / "folder.json");
    writeTextFile(temp.path() / "folder.json" / "inside", "kept");
    EXPECT_FALSE(editor->writePresetExportFile(juce::File(juce::String((temp.path() / "folder.json").string()))));
    EXPECT_EQ(readTextFile(temp.path() / "folder.json" / "inside"), "kept");

    // A file whose folder takes no new file (even for root): no temporary
    // file can be made beside it, and the file stays as it was.
    const auto before = readTextFile("/proc/self/comm");
    EXPECT_FALSE(editor->writePresetExportFile(juce::File("/proc/self/comm")));
    EXPECT_EQ(readTextFile("/proc/self/comm"), before);
}

TEST_F(EditorPrograms, PresetExportWhoseWritingFailsAfterOpeningAnswersFalseAndKeepsTheOldFile)
{
    testsupport::TempFolder temp;
    const juce::File file(juce::String((temp.path() / "preset.json").string()));
    // The file opens, but its 28 members (over a kilobyte) do not fit, as on
    // a full disk: nothing, or only a part, can be written.
    for (const rlim_t limit : {0u, 100u, 1000u}) {
        SCOPED_TRACE(limit);
        writeTextFile(temp.path() / "preset.json", "old");
        bool written = true;
        {
            const FileSizeLimit sizeLimit(limit);
            written = editor->writePresetExportFile(file);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(readTextFile(temp.path() / "preset.json"), "old");
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path()))
            ++files;
        EXPECT_EQ(files, 1u) << "the temporary file is gone";
    }
}

} // namespace

} // namespace editor_programs_test
