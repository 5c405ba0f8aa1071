/*
 * Forwards calls on an external object to a table of function pointers held by a shared module. A
 * process-wide registry keeps one module per name, and loaders with the same name share it while
 * each holds its own handle. The table is filled once, when the module is built, and an entry that
 * cannot be resolved gets a stub, so forwarders call through it without a null check. A loader
 * fetches its module, creates its handle from it, passes that handle as the first argument of
 * later calls and gives it back on destruction.
 */
#include "runtime/ExternalLoader.h"

#include "runtime/TagHash.h"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <unordered_map>

namespace PRT {

namespace {

template <typename F>
struct StubEntry;

// Splits a function pointer type into result and arguments, so that each table entry gets a stub
// of exactly its own signature.
template <typename R, typename... Args>
struct StubEntry<R (*)(Args...)> {
    static R call(Args...)
    {
        // A void entry does nothing; the others return a value-initialised result, which is 0 for
        // a number and null for a pointer.
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

template <typename F>
void resolveEntry(F& entry, const char* name, const ExternalEntryResolver& resolver)
{
    // A resolver that tests false is not called, and every entry then becomes a stub.
    void* found = resolver ? resolver(name) : nullptr;
    // The cast checks nothing: the resolver must return a function whose signature is exactly F,
    // or the later call is undefined.
    entry = found != nullptr ? reinterpret_cast<F>(found) : &StubEntry<F>::call;
}

struct StringTagHash {
    std::size_t operator()(const std::string& s) const noexcept { return tagHash(s); }
};

struct Registry {
    // Guards modules only. The factories are filled in the constructor and not changed afterwards,
    // so they are read without it.
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<ExternalModule>, StringTagHash> modules{8};
    std::vector<ExternalFactoryEntry> factories;

    Registry()
    {
        modules.max_load_factor(1.0f);
        factories.push_back({"ExternalLoaderFactory", [](const char* name, const char* directory) {
                                 return std::make_unique<ExternalLoader>(name, directory);
                             }});
    }
};

Registry& registry()
{
    // Built on first use, so it is ready even when another static initialiser asks for it first;
    // the language makes this thread-safe.
    static Registry r;
    return r;
}

// The registry is built when the library is loaded.
[[maybe_unused]] const bool registryBuiltAtLoad = (registry(), true);

} // namespace

// The lookups below use the member resolver_, because the parameter has already been moved from.
// Each string is the exact name the resolver is asked for.
ExternalModule::ExternalModule(const char* name, const char* directory, ExternalEntryResolver resolver)
    : name_(name), directory_(directory), resolver_(std::move(resolver))
{
    // The module path would be directory + "/" + name; no library is opened.
    resolveEntry(entries_.createExternal, "createExternal", resolver_);
    resolveEntry(entries_.deleteExternal, "deleteExternal", resolver_);
    resolveEntry(entries_.initialize, "initialize", resolver_);
    resolveEntry(entries_.getNumMidiInputPorts, "getNumMidiInputPorts", resolver_);
    resolveEntry(entries_.getNumMidiOutputPorts, "getNumMidiOutputPorts", resolver_);
    resolveEntry(entries_.getNumParameters, "getNumParameters", resolver_);
    resolveEntry(entries_.getParameterName, "getParameterName", resolver_);
    resolveEntry(entries_.getParameterId, "getParameterId", resolver_);
    resolveEntry(entries_.getParameterInfo, "getParameterInfo", resolver_);
    resolveEntry(entries_.getParameterValue, "getParameterValue", resolver_);
    resolveEntry(entries_.setParameterValue, "setParameterValue", resolver_);
    resolveEntry(entries_.convertToNormalizedParameterValue, "convertToNormalizedParameterValue", resolver_);
    resolveEntry(entries_.convertFromNormalizedParameterValue, "convertFromNormalizedParameterValue", resolver_);
    resolveEntry(entries_.constrainParameterValue, "constrainParameterValue", resolver_);
    resolveEntry(entries_.prepareToProcess, "prepareToProcess", resolver_);
    resolveEntry(entries_.process, "process", resolver_);
    resolveEntry(entries_.getNumInputChannels, "getNumInputChannels", resolver_);
    resolveEntry(entries_.getNumOutputChannels, "getNumOutputChannels", resolver_);
    resolveEntry(entries_.processMidiEvent, "processMidiEvent", resolver_);
    resolveEntry(entries_.processClockEvent, "processClockEvent", resolver_);
}

std::shared_ptr<ExternalModule> findOrAddExternalModule(const char* name, const char* directory)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The name alone is the key. Asking for "a" in "/x" and then for "a" in "/y" returns the first
    // module, which keeps "/x".
    auto& slot = r.modules[name != nullptr ? name : ""];
    if (!slot)
        slot = std::make_shared<ExternalModule>(name, directory);
    return slot;
}

// Counts the names requested so far; destroying a loader does not lower it, as entries are not
// erased.
std::size_t externalModuleCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.modules.size();
}

const std::vector<ExternalFactoryEntry>& externalFactories() { return registry().factories; }

// The handle is created through module_, so the class must declare module_ before handle_.
ExternalLoader::ExternalLoader(const char* moduleName, const char* directory)
    : module_(findOrAddExternalModule(moduleName, directory)), handle_(module_->entries().createExternal())
{}

// Runs before the members are destroyed, so the module's table is still there for this call.
ExternalLoader::~ExternalLoader() { module_->entries().deleteExternal(handle_); }

ParameterIndex ExternalLoader::getNumParameters() const { return module_->entries().getNumParameters(handle_); }
ConstCharPointer ExternalLoader::getParameterName(ParameterIndex index) const
{
    const char* name = module_->entries().getParameterName(handle_, index);
    // The stub returns null here; callers get an empty string instead.
    return name != nullptr ? name : "";
}
ConstCharPointer ExternalLoader::getParameterId(ParameterIndex index) const
{
    const char* id = module_->entries().getParameterId(handle_, index);
    return id != nullptr ? id : "";
}
// With a stubbed entry the record is left untouched, so its earlier contents remain.
void ExternalLoader::getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const
{
    module_->entries().getParameterInfo(handle_, index, info);
}
ParameterValue ExternalLoader::getParameterValue(ParameterIndex index)
{
    return module_->entries().getParameterValue(handle_, index);
}
void ExternalLoader::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time)
{
    module_->entries().setParameterValue(handle_, index, value, time);
}
// A stubbed conversion returns 0 whatever the input, so 0.7 gives 0.
ParameterValue ExternalLoader::convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return module_->entries().convertToNormalizedParameterValue(handle_, index, value);
}
ParameterValue ExternalLoader::convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue value) const
{
    return module_->entries().convertFromNormalizedParameterValue(handle_, index, value);
}
ParameterValue ExternalLoader::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return module_->entries().constrainParameterValue(handle_, index, value);
}
// Passes the loader itself along with the handle. The constructor does not do this step, so the
// loader's owner has to call it.
void ExternalLoader::initialize() { module_->entries().initialize(handle_, this); }
Index ExternalLoader::getNumMidiInputPorts() const { return module_->entries().getNumMidiInputPorts(handle_); }
Index ExternalLoader::getNumMidiOutputPorts() const { return module_->entries().getNumMidiOutputPorts(handle_); }
Index ExternalLoader::getNumInputChannels() const { return module_->entries().getNumInputChannels(handle_); }
Index ExternalLoader::getNumOutputChannels() const { return module_->entries().getNumOutputChannels(handle_); }
void ExternalLoader::prepareToProcess(double sampleRate, Index maxBlockSize, bool force)
{
    module_->entries().prepareToProcess(handle_, sampleRate, maxBlockSize, force);
}
void ExternalLoader::process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs,
                             Index numOutputs, Index frameCount)
{
    // Clearing first makes a stubbed process yield silence. With two outputs, the second null, and
    // 64 frames, 64 zeros go to the first and both pointers are still passed on. An output must
    // not share memory with an input, since the input would be zeroed before it is read.
    for (Index c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::fill_n(outputs[c], frameCount, 0.0);
    module_->entries().process(handle_, inputs, numInputs, outputs, numOutputs, frameCount);
}
void ExternalLoader::processMidiEvent(MillisecondsTime time, MidiPort port, const std::uint8_t* data, Index length)
{
    module_->entries().processMidiEvent(handle_, time, port, data, length);
}
void ExternalLoader::processClockEvent(MillisecondsTime time, ClockId clockId, bool hasValue, ParameterValue value)
{
    module_->entries().processClockEvent(handle_, time, clockId, hasValue, value);
}

} // namespace PRT
