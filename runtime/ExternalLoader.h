#pragma once

#include "runtime/PatcherInterface.h"
#include "runtime/String.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PRT {

class ExternalLoader;

// Entry points of a separately built patcher module. The handle of the
// module's own object comes first in every call.
struct ExternalEntries {
    using Handle = void*;
    Handle (*createExternal)() = nullptr;
    void (*deleteExternal)(Handle) = nullptr;
    void (*initialize)(Handle, ExternalLoader*) = nullptr;
    Index (*getNumMidiInputPorts)(Handle) = nullptr;
    Index (*getNumMidiOutputPorts)(Handle) = nullptr;
    ParameterIndex (*getNumParameters)(Handle) = nullptr;
    ConstCharPointer (*getParameterName)(Handle, ParameterIndex) = nullptr;
    ConstCharPointer (*getParameterId)(Handle, ParameterIndex) = nullptr;
    void (*getParameterInfo)(Handle, ParameterIndex, ParameterInfoRecord*) = nullptr;
    ParameterValue (*getParameterValue)(Handle, ParameterIndex) = nullptr;
    void (*setParameterValue)(Handle, ParameterIndex, ParameterValue, MillisecondsTime) = nullptr;
    ParameterValue (*convertToNormalizedParameterValue)(Handle, ParameterIndex, ParameterValue) = nullptr;
    ParameterValue (*convertFromNormalizedParameterValue)(Handle, ParameterIndex, ParameterValue) = nullptr;
    ParameterValue (*constrainParameterValue)(Handle, ParameterIndex, ParameterValue) = nullptr;
    void (*prepareToProcess)(Handle, double, Index, bool) = nullptr;
    void (*process)(Handle, const SampleValue* const*, Index, SampleValue* const*, Index, Index) = nullptr;
    Index (*getNumInputChannels)(Handle) = nullptr;
    Index (*getNumOutputChannels)(Handle) = nullptr;
    void (*processMidiEvent)(Handle, MillisecondsTime, MidiPort, const std::uint8_t*, Index) = nullptr;
    void (*processClockEvent)(Handle, MillisecondsTime, ClockId, bool, ParameterValue) = nullptr;
};

// Maps an entry name to an entry point, or to nothing.
using ExternalEntryResolver = std::function<void*(const char* entryName)>;

// A module of external patchers, shared by every loader of the same name.
// No library is ever opened: without a resolver every entry is a stub that
// does nothing and answers zero.
class ExternalModule {
public:
    ExternalModule(const char* name, const char* directory, ExternalEntryResolver resolver = {});

    const ExternalEntries& entries() const noexcept { return entries_; }
    const String& name() const noexcept { return name_; }
    const String& directory() const noexcept { return directory_; }

private:
    ExternalEntries entries_;
    String name_;
    String directory_;
    ExternalEntryResolver resolver_;
    std::uint64_t libraryHandle_ = 0;
};

// Base of processing objects that live outside the generated patch.
class ExternalBase : public ProcessInterface {};

// Hosts a patcher from an external module through the module's entry table.
// Nothing in this system makes one; it stays as an inert extension point.
class ExternalLoader : public ExternalBase, public EngineLink, public EventTarget {
public:
    ExternalLoader(const char* moduleName, const char* directory);
    ~ExternalLoader() override;

    ParameterIndex getNumParameters() const override;
    ConstCharPointer getParameterName(ParameterIndex index) const override;
    ConstCharPointer getParameterId(ParameterIndex index) const override;
    void getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const override;
    ParameterValue getParameterValue(ParameterIndex index) override;
    void setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time) override;
    ParameterValue convertToNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue(ParameterIndex index, ParameterValue value) const override;
    ParameterValue constrainParameterValue(ParameterIndex index, ParameterValue value) const override;
    void initialize() override;
    Index getNumMidiInputPorts() const override;
    Index getNumMidiOutputPorts() const override;
    Index getNumInputChannels() const override;
    Index getNumOutputChannels() const override;
    void prepareToProcess(double sampleRate, Index maxBlockSize, bool force) override;
    // Outputs are cleared first, so a module that writes nothing yields silence.
    void process(const SampleValue* const* inputs, Index numInputs, SampleValue* const* outputs, Index numOutputs,
                 Index frameCount) override;

    EngineInterface* engineLink() override { return engine_; }
    void setEngine(EngineInterface* engine) noexcept { engine_ = engine; }

    void processMidiEvent(MillisecondsTime time, MidiPort port, const std::uint8_t* data, Index length) override;
    void processClockEvent(MillisecondsTime time, ClockId clockId, bool hasValue, ParameterValue value) override;

    const std::shared_ptr<ExternalModule>& module() const noexcept { return module_; }

private:
    std::shared_ptr<ExternalModule> module_;
    ExternalEntries::Handle handle_ = nullptr;
    EngineInterface* engine_ = nullptr;
};

// The module registry: modules by name, kept until the program ends, and the
// list of registered loader factories ("ExternalLoaderFactory").
std::shared_ptr<ExternalModule> findOrAddExternalModule(const char* name, const char* directory);
std::size_t externalModuleCount();

struct ExternalFactoryEntry {
    std::string name;
    std::function<std::unique_ptr<ExternalLoader>(const char* moduleName, const char* directory)> make;
};
const std::vector<ExternalFactoryEntry>& externalFactories();

} // namespace PRT
