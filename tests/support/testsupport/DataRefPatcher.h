#pragma once

#include "runtime/DataRef.h"
#include "testsupport/ScriptedPatcher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Named data references a test patcher offers the engine, each with its own
// copy of its name (references point at their texts, they do not own them).
class DataRefTable {
public:
    // Adds a "buffer~" reference with the given name, internal flag and
    // content type code; returns it.
    PRT::DataRef& add(const std::string& name, bool internal, std::uint32_t typeCode)
    {
        auto entry = std::make_unique<Entry>();
        entry->name = name;
        entry->ref.setName(entry->name.c_str());
        entry->ref.setKind("buffer~");
        entry->ref.setInternal(internal);
        entry->ref.setType(PRT::DataType{typeCode, 1, 48000.0});
        entries_.push_back(std::move(entry));
        return entries_.back()->ref;
    }
    PRT::Index count() const { return entries_.size(); }
    PRT::DataRef* at(PRT::Index index)
    {
        return index < entries_.size() ? &entries_[static_cast<std::size_t>(index)]->ref : nullptr;
    }

private:
    struct Entry {
        std::string name;
        PRT::DataRef ref;
    };
    std::vector<std::unique_ptr<Entry>> entries_;
};

// A scripted patcher with data references; its data-view updates are
// recorded like its other calls.
class DataRefPatcher : public ScriptedPatcher {
public:
    using ScriptedPatcher::ScriptedPatcher;

    DataRefTable refs;

    PRT::Index dataRefCount() const override { return refs.count(); }
    PRT::DataRef* dataRefAt(PRT::Index index) override { return refs.at(index); }
};

} // namespace testsupport
