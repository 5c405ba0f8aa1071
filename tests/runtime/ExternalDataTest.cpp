/*
 * Lends caller-owned memory to an engine and follows it until the release callback hands it back.
 * The lending tests install a patcher, call prepareToProcess, queue data with a Lender's callback
 * and run a block, which is when queued data reaches the patcher's reference. The Lender and the
 * lent arrays are declared outside the engine's scope, because the engine's destruction can still
 * give blocks back. Blocks are told apart by address, so counting returns per address reveals both
 * a lost block and one returned twice.
 */
#include "runtime/Engine.h"
#include "runtime/Logger.h"
#include "testsupport/AudioBlock.h"
#include "testsupport/DataRefPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace external_data_test {

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::DataRefPatcher;

namespace {

// Collects the blocks given back through release callbacks, from any thread.
class Lender {
public:
    // The callback holds a plain pointer to this Lender, so the Lender must outlive every engine
    // that was given one. The name is copied into a string, while the data pointer is stored as it
    // is, for comparison by address.
    DataRefReleaseCallback callback()
    {
        return [this](const char* name, char* data) {
            std::lock_guard<std::mutex> lock(mutex_);
            returned_.emplace_back(name, data);
        };
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads still give
    // blocks back.
    std::vector<std::pair<std::string, char*>> returned() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return returned_;
    }
    // How often each block came back.
    std::map<char*, int> counts() const
    {
        // No lock is taken here: returned() takes it, and locking the same non-recursive mutex
        // around that call would deadlock.
        std::map<char*, int> result;
        for (const auto& [name, data] : returned())
            ++result[data];
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, char*>> returned_;
};

// The offered references of the patchers below: "int_a" internal, "ext_f32"
// holding 32-bit audio, one without a name, "ext_f64" holding 64-bit audio,
// "ext_raw" untyped.
DataRefPatcher* makePatcher(const std::vector<std::string>& names = {"int_a", "ext_f32", "", "ext_f64", "ext_raw"})
{
    // Callers wrap the pointer in a unique_ptr when they install it. A test that keeps the raw
    // pointer may use it only while the engine holds that patcher.
    auto* patcher = new DataRefPatcher();
    for (const auto& name : names) {
        const bool internal = name.rfind("int_", 0) == 0;
        // Names other than these two, such as "int_a" or "ext_new", get 64-bit audio.
        const std::uint32_t code = name == "ext_f32"   ? DataType::Float32AudioBuffer
                                   : name == "ext_raw" ? DataType::Untyped
                                                       : DataType::Float64AudioBuffer;
        DataRef& ref = patcher->refs.add(name, internal, code);
        // The unnamed reference gets a null name, not an empty string, so code comparing names has
        // to check for null first.
        if (name.empty())
            ref.setName(nullptr);
    }
    return patcher;
}

// At 48000 Hz the default 480 frames last 10 ms, so successive calls start at 0, 10 and 20, the
// times seen in the expected updates.
void block(Engine& engine, Index frames = 480)
{
    AudioBlock out(2, frames);
    engine.process(nullptr, 0, out.outputs(), 2, frames);
}

// Keeps only the data notifications, so other calls the patcher logs while processing do not
// disturb the comparison.
std::vector<std::string> updates(const DataRefPatcher& patcher)
{
    std::vector<std::string> kept;
    for (const auto& c : patcher.calls)
        if (c.rfind("onDataViewUpdate", 0) == 0)
            kept.push_back(c);
    return kept;
}

// Channels and rate are fixed, so the tests vary the type only by its code. The rate differs from
// the engine's 48000, and the reference is expected to report it as queued.
DataType typeWith(std::uint32_t code) { return DataType{code, 2, 44100.0}; }

// Keeps refused-data log lines out of the test output.
struct QuietLog {
    // The console is shared, so the callback stays in place until the destructor clears it; the
    // object has to live as long as the messages should be hidden.
    QuietLog()
    {
        console().setOutputCallback([](LogLevel, const char*) {});
    }
    ~QuietLog() { console().setOutputCallback(nullptr); }
};

} // namespace

// Offered indexes are not reference indexes: "ext_f32" is offered as 0 but is reference 1, and
// "ext_f64" is offered as 1 but is reference 3. Indexes outside the offered range, here -1 and 3,
// give an empty id.
TEST(ExternalData, OnlyNamedReferencesThatAreNotInternalAreOfferedInTheirOrder)
{
    Engine engine;
    EXPECT_EQ(engine.getNumExternalDataRefs(), 0u);
    engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher()));
    ASSERT_EQ(engine.getNumExternalDataRefs(), 3u);
    EXPECT_EQ(engine.getExternalDataId(0), "ext_f32");
    EXPECT_EQ(engine.getExternalDataId(1), "ext_f64");
    EXPECT_EQ(engine.getExternalDataId(2), "ext_raw");
    EXPECT_EQ(engine.getExternalDataId(-1), "");
    EXPECT_EQ(engine.getExternalDataId(3), "");
}

// In an expected update such as "onDataViewUpdate 3 10" the first number is the index among all
// references, not among the offered ones, and the second is the block's start time.
struct QueueCase {
    const char* name;
    std::uint32_t code;
    bool accepted;
    const char* update; // what the patcher hears at the next block
};

class ExternalDataQueue : public ::testing::TestWithParam<QueueCase> {};

TEST_P(ExternalDataQueue, OnlyAKnownNameOfTheSameTypeIsAcceptedAndArrivesAtTheNextBlock)
{
    const QueueCase c = GetParam();
    QuietLog quiet;
    Lender lender;
    char bytes[64] = {};
    {
        Engine engine;
        auto* patcher = makePatcher();
        engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
        ASSERT_TRUE(engine.prepareToProcess(48000, 480));
        block(engine); // time 0 -> 10 ms
        EXPECT_EQ(engine.queueExternalData(c.name, bytes, sizeof bytes, typeWith(c.code), lender.callback()),
                  c.accepted);
        // Queuing alone must not touch the patcher, even for accepted data; the next block does
        // that.
        EXPECT_TRUE(updates(*patcher).empty());
        block(engine);
        if (c.accepted) {
            EXPECT_EQ(updates(*patcher), (std::vector<std::string>{c.update}));
            // Looks the reference up by name, skipping null names, since building a std::string
            // from a null pointer is undefined.
            DataRef* ref = nullptr;
            for (Index i = 0; i < patcher->dataRefCount(); ++i)
                if (patcher->dataRefAt(i)->getName() != nullptr &&
                    std::string(patcher->dataRefAt(i)->getName()) == c.name)
                    ref = patcher->dataRefAt(i);
            ASSERT_NE(ref, nullptr);
            // The same address and a reference that is not owned show that the memory is borrowed,
            // not copied.
            EXPECT_EQ(ref->getData(), bytes);
            EXPECT_EQ(ref->getSize(), sizeof bytes);
            EXPECT_FALSE(ref->isOwned());
            EXPECT_EQ(ref->getType(), typeWith(c.code));
        } else {
            EXPECT_TRUE(updates(*patcher).empty());
        }
        EXPECT_TRUE(lender.returned().empty());
    }
    // The engine gives an accepted block back once when it goes; a refused
    // callback is dropped without being called.
    if (c.accepted)
        EXPECT_EQ(lender.returned(), (std::vector<std::pair<std::string, char*>>{{c.name, bytes}}));
    else
        EXPECT_TRUE(lender.returned().empty());
}

// The refused rows each fail for one reason: a different type, an internal reference or a name
// that matches nothing. "ext_raw" is refused although its untyped code equals the reference's own.
INSTANTIATE_TEST_SUITE_P(
    Table, ExternalDataQueue,
    ::testing::Values(QueueCase{"ext_f32", DataType::Float32AudioBuffer, true, "onDataViewUpdate 1 10"},
                      QueueCase{"ext_f64", DataType::Float64AudioBuffer, true, "onDataViewUpdate 3 10"},
                      QueueCase{"ext_f32", DataType::Float64AudioBuffer, false, ""},
                      QueueCase{"ext_f64", DataType::TypedArray, false, ""},
                      QueueCase{"ext_raw", DataType::Untyped, false, ""},
                      QueueCase{"int_a", DataType::Float64AudioBuffer, false, ""},
                      QueueCase{"unknown", DataType::Float64AudioBuffer, false, ""},
                      QueueCase{"", DataType::Float64AudioBuffer, false, ""}));

// Queuing the second block returns nothing; the first comes back only in the process call that
// puts the second in its place, because until then the patcher may still read it.
TEST(ExternalData, NewDataGivesThePreviousBlockBackOnceAtTheBlockThatAppliesIt)
{
    Lender lender;
    char first[16] = {};
    char second[16] = {};
    {
        Engine engine;
        auto* patcher = makePatcher();
        engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
        ASSERT_TRUE(engine.prepareToProcess(48000, 480));
        ASSERT_TRUE(engine.queueExternalData("ext_f64", first, 16, typeWith(2), lender.callback()));
        block(engine);
        ASSERT_TRUE(engine.queueExternalData("ext_f64", second, 16, typeWith(2), lender.callback()));
        EXPECT_TRUE(lender.returned().empty());
        block(engine);
        EXPECT_EQ(lender.returned(), (std::vector<std::pair<std::string, char*>>{{"ext_f64", first}}));
        // The same block again is not given back.
        ASSERT_TRUE(engine.queueExternalData("ext_f64", second, 16, typeWith(2), lender.callback()));
        block(engine);
        EXPECT_EQ(lender.returned().size(), 1u);
        EXPECT_EQ(updates(*patcher),
                  (std::vector<std::string>{"onDataViewUpdate 3 0", "onDataViewUpdate 3 10", "onDataViewUpdate 3 20"}));
    }
    // The second block was queued twice, each time with a callback, yet it comes back once, when
    // the engine goes.
    EXPECT_EQ(lender.counts(), (std::map<char*, int>{{first, 1}, {second, 1}}));
}

TEST(ExternalData, ReplacingThePatcherGivesEveryLentBlockBackExactlyOnce)
{
    // Compared again after the engine is gone, to show that the block the second patcher allocated
    // for itself was freed.
    const auto blocksBefore = liveHeapBlocks();
    Lender lender;
    char f32[16] = {};
    char f64[16] = {};
    {
        Engine engine;
        engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher()));
        ASSERT_TRUE(engine.prepareToProcess(48000, 480));
        ASSERT_TRUE(engine.queueExternalData("ext_f32", f32, 16, typeWith(1), lender.callback()));
        ASSERT_TRUE(engine.queueExternalData("ext_f64", f64, 16, typeWith(2), lender.callback()));
        block(engine);
        EXPECT_TRUE(lender.returned().empty());

        // "ext_f32" disappears; "ext_f64" stays under another index with a
        // block of its own, so the lent one goes back too.
        auto* second = makePatcher({"ext_new", "ext_f64"});
        // The size has to be requested before allocate(), which then gives "ext_f64" 32 bytes of
        // its own.
        second->refs.at(1)->setRequestedSize(32);
        second->refs.at(1)->allocate();
        engine.installPatcher(std::unique_ptr<PatcherInterface>(second));
        // No block runs between the installation and this check: data already applied to the old
        // patcher comes back during installPatcher itself.
        EXPECT_EQ(lender.counts(), (std::map<char*, int>{{f32, 1}, {f64, 1}}));
        ASSERT_EQ(engine.getNumExternalDataRefs(), 2u);
        EXPECT_EQ(engine.getExternalDataId(0), "ext_new");
        EXPECT_EQ(engine.getExternalDataId(1), "ext_f64");
        block(engine);

        // Later replacements and the engine's end find nothing more to give
        // back, and never the references' own blocks.
        engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher({"ext_f64"})));
        block(engine);
        engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher({"ext_f32", "ext_f64"})));
    }
    EXPECT_EQ(lender.counts(), (std::map<char*, int>{{f32, 1}, {f64, 1}}));
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);
}

// Both blocks are accepted against the first patcher but applied under the second, so name and
// type have to be checked again when the block runs. "ext_f64" still fits and lands at its new
// index 0; "ext_f32" no longer does.
TEST(ExternalData, DataForANameThatWentAwayBeforeItsBlockGoesBackAtThatBlock)
{
    Lender lender;
    char kept[16] = {};
    char lost[16] = {};
    char never[16] = {};
    {
        Engine engine;
        engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher()));
        ASSERT_TRUE(engine.prepareToProcess(48000, 480));
        ASSERT_TRUE(engine.queueExternalData("ext_f64", kept, 16, typeWith(2), lender.callback()));
        ASSERT_TRUE(engine.queueExternalData("ext_f32", lost, 16, typeWith(1), lender.callback()));
        // "ext_f32" becomes 64-bit audio: data of the old type must not reach it.
        auto* second = makePatcher({"ext_f64"});
        second->refs.add("ext_f32", false, DataType::Float64AudioBuffer);
        engine.installPatcher(std::unique_ptr<PatcherInterface>(second));
        // Unlike applied data, data still in the queue survives the installation and is settled by
        // the next block.
        EXPECT_TRUE(lender.returned().empty());
        block(engine);
        EXPECT_EQ(lender.returned(), (std::vector<std::pair<std::string, char*>>{{"ext_f32", lost}}));
        EXPECT_EQ(second->refs.at(0)->getData(), kept);
        EXPECT_EQ(second->refs.at(1)->getData(), nullptr);
        EXPECT_EQ(updates(*second), (std::vector<std::string>{"onDataViewUpdate 0 0"}));
        // Data still queued when the engine goes is given back as well.
        ASSERT_TRUE(engine.queueExternalData("ext_f64", never, 16, typeWith(2), lender.callback()));
    }
    // The three blocks end in different ways: "lost" was turned away at a block, "kept" was in use
    // at the end and "never" was still queued.
    EXPECT_EQ(lender.counts(), (std::map<char*, int>{{kept, 1}, {lost, 1}, {never, 1}}));
}

TEST(ExternalData, ABlockThePatcherReplacedByItsOwnIsStillGivenBackOnce)
{
    const auto blocksBefore = liveHeapBlocks();
    Lender lender;
    char lent[16] = {};
    {
        Engine engine;
        auto* patcher = makePatcher({"ext_f64"});
        engine.installPatcher(std::unique_ptr<PatcherInterface>(patcher));
        ASSERT_TRUE(engine.prepareToProcess(48000, 480));
        ASSERT_TRUE(engine.queueExternalData("ext_f64", lent, 16, typeWith(2), lender.callback()));
        block(engine);
        // The patcher grows its reference: a block of its own replaces the
        // borrowed one.
        DataRef& ref = *patcher->refs.at(0);
        ref.setRequestedSize(64);
        ref.allocate();
        ASSERT_TRUE(ref.isOwned());
        // The reference no longer points at the lent block, but the engine has not given it back
        // yet. It has to remember the loan apart from the reference's current pointer, or the
        // block would be lost.
        EXPECT_TRUE(lender.returned().empty());
    }
    EXPECT_EQ(lender.returned(), (std::vector<std::pair<std::string, char*>>{{"ext_f64", lent}}));
    EXPECT_EQ(liveHeapBlocks(), blocksBefore);
}

// Queuing, installing and processing overlap here, so a block can be queued, waiting or in use
// when its patcher is replaced. Whichever it is, it must come back exactly once.
TEST(ExternalData, LoaderInstallerAndBlocksOnThreeThreadsGiveEveryBlockBackOnce)
{
    constexpr int kBlocks = 300;
    // One byte per lent block is enough, because only the 300 distinct addresses matter.
    std::vector<char> pool(kBlocks);
    Lender lender;
    // Needs no atomic: only the loader thread writes it, and it is read after that thread was
    // joined.
    int accepted = 0;
    {
        Engine engine;
        engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher({"ext_f64"})));
        ASSERT_TRUE(engine.prepareToProcess(48000, 64));
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            AudioBlock out(2, 64);
            while (!stop.load())
                engine.process(nullptr, 0, out.outputs(), 2, 64);
        });
        std::thread loader([&] {
            for (int i = 0; i < kBlocks; ++i)
                if (engine.queueExternalData("ext_f64", &pool[static_cast<std::size_t>(i)], 1, typeWith(2),
                                             lender.callback()))
                    ++accepted;
        });
        // Each replacement offers the same name with the same type, so no swap gives the engine a
        // reason to refuse data, and all 300 blocks must be accepted.
        for (int i = 0; i < 10; ++i) {
            engine.installPatcher(std::unique_ptr<PatcherInterface>(makePatcher({"ext_f64"})));
            EXPECT_EQ(engine.getNumExternalDataRefs(), 1u);
        }
        // The loader is joined first, so blocks keep being processed while it queues. The audio
        // thread must then be joined before the scope ends, since it uses the engine until it sees
        // the stop flag.
        loader.join();
        stop = true;
        audio.join();
    }
    EXPECT_EQ(accepted, kBlocks);
    // Read after the engine is gone, when blocks still queued or in use have come back too. 300
    // addresses with a count of 1 each rule out both losses and double returns.
    const auto counts = lender.counts();
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(kBlocks));
    for (const auto& [data, count] : counts)
        EXPECT_EQ(count, 1);
}

} // namespace external_data_test
