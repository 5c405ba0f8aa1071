#pragma once

#include "patch/delay/DelayLine.h"
#include "runtime/GeneratedSubpatcher.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstddef>

namespace VRB {

// A generated class that owns N delay lines, each on a data reference of its
// own: "buffer~", internal, no file, named from the class's name table and
// numbered from `firstIndex` in table order. `initialize` binds the
// references and makes a new view for each line, which reports its storage
// changes to the class's engine, before the skeleton's own initialisation;
// the class answers `dataRefCount`/`dataRefAt` for its
// indices, updates the view of an own index on a data-view update before it
// passes the update to its children, and makes its views allocate when the
// top level reserves the data references. The class prepares the kernels on
// its lines in `prepareObjects(forced)` when they are due
// (`prepareWhenDue`).
template <std::size_t N>
class DelayOwner : public PRT::GeneratedSubpatcher {
public:
    using Names = std::array<const char*, N>;

    DelayOwner(PRT::CheckedShape shape, const Names& names, PRT::DataRefIndex firstIndex = 2) noexcept
        : GeneratedSubpatcher(shape), names_(names), firstIndex_(firstIndex)
    {}

    void initialize() override
    {
        for (std::size_t k = 0; k < N; ++k) {
            PRT::DataRef& ref = refs_[k];
            ref.setName(names_[k]);
            ref.setInternal(true);
            ref.setFile(nullptr);
            ref.setKind("buffer~");
            ref.setIndex(static_cast<std::int64_t>(firstIndex_ + k));
            lines_[k].bind(ref, engineLink_);
        }
        GeneratedSubpatcher::initialize();
    }

    PRT::Index dataRefCount() const override { return N; }
    PRT::DataRef* dataRefAt(PRT::Index index) override
    {
        const std::size_t k = ownSlot(index);
        return k < N ? &refs_[k] : nullptr;
    }

    void onDataViewUpdate(PRT::DataRefIndex index, PRT::MillisecondsTime time) override
    {
        advanceTime(time);
        const std::size_t k = ownSlot(index);
        if (k < N)
            lines_[k].update();
        GeneratedSubpatcher::onDataViewUpdate(index, time);
    }

    // Message thread, during the top level's `initialize`; allocates.
    void reserveDataRefs() override
    {
        for (DelayLine& line : lines_)
            line.reserve();
    }

protected:
    DelayLine& line(std::size_t k) noexcept { return lines_[k]; }
    PRT::EngineInterface* engine() const noexcept { return engineLink_; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    std::size_t ownSlot(PRT::Index index) const noexcept
    {
        return index >= firstIndex_ && index - firstIndex_ < N ? static_cast<std::size_t>(index - firstIndex_) : N;
    }

    const Names& names_;
    PRT::DataRefIndex firstIndex_;
    std::array<PRT::DataRef, N> refs_;
    std::array<DelayLine, N> lines_;
};

} // namespace VRB
