#pragma once

#include "patch/binaural/SourcePosition.h"
#include "rilk/RendererShell.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace VRB {

// The position collector of the top level: a route by source number and a
// join of six inlets. Each source's [k, azimuth, elevation] replaces inlet k,
// and the joined inlets [az1, el1, ..., az6, el6] become the renderer's
// position box, so the next block renders the new directions. `listenTo`
// takes the six source position subpatchers' outlets: each of their calls
// first brings the owner's clock (the top level's) up to the sender's time,
// and the renderer's clock is brought up to it before the box is written.
// Lists keep their storage, so the routing allocates nothing once the inlets
// have their working size.
class PositionCollector {
public:
    static constexpr std::size_t kSourceCount = 6;
    using Sources = std::array<PRTSubpatcher_720, kSourceCount>;

    explicit PositionCollector(PRTSubpatcher_700& renderer) noexcept : renderer_(renderer) {}

    // Binds the six subpatchers' results (`routePositions`) and start-up
    // reports (`instanceMute`) to the collector, on behalf of `owner`.
    void listenTo(Sources& sources, PRT::GeneratedPatcherBase& owner) noexcept
    {
        for (PRTSubpatcher_720& p : sources) {
            p.routePositions.bind(this, [](void* self, PRT::MillisecondsTime time, const PRT::list& triple) {
                auto& c = *static_cast<PositionCollector*>(self);
                c.owner_->advanceTime(time);
                c.route_positions(c.owner_->patcherClock().patcherTime, triple);
            });
            p.instanceMute.bind(this, [](void* self, PRT::MillisecondsTime time, const PRT::list& nm) {
                auto& c = *static_cast<PositionCollector*>(self);
                c.owner_->advanceTime(time);
                set_instance_mute(nm, *c.sources_);
            });
        }
        sources_ = &sources;
        owner_ = &owner;
    }

    // Every inlet becomes the one-value list [0]; the selectors are 1 to 6.
    void reset()
    {
        for (std::size_t k = 0; k < kSourceCount; ++k) {
            selectors_[k] = static_cast<double>(k + 1);
            inlets_[k].clear();
            inlets_[k].reserve(4);
            inlets_[k].push(0);
        }
        rest_.clear();
        rest_.reserve(4);
        joined_.clear();
        joined_.reserve(16);
    }

    // [s, values...]: the values go to inlet s when s is exactly one of the
    // selectors (none: a bang of the join; one: its number form; more: its
    // list form); any other s, and an empty list, are dropped.
    void route_positions(PRT::MillisecondsTime time, const PRT::list& triple)
    {
        if (triple.empty())
            return;
        const double s = triple.at(0);
        rest_.clear();
        for (std::uint64_t i = 1; i < triple.size(); ++i)
            rest_.push(triple.at(i));
        for (std::size_t j = kSourceCount; j >= 1; --j) {
            if (!(s == selectors_[j - 1]))
                continue;
            if (rest_.empty())
                join_positions_bang(time);
            else if (rest_.size() == 1)
                joinNumber(j, time, rest_.at(0));
            else
                joinList(j, time, rest_);
        }
    }

    // Sends the joined inlets again without storing anything.
    void join_positions_bang(PRT::MillisecondsTime time)
    {
        joined_.clear();
        for (const PRT::list& inlet : inlets_)
            for (std::uint64_t i = 0; i < inlet.size(); ++i)
                joined_.push(inlet.at(i));
        if (joined_.empty())
            return;
        renderer_.advanceTime(time);
        renderer_.setPositionBox(joined_);
    }

    // [n, m] from a position subpatcher: n and m truncated toward zero; n = 0
    // sets the mute flag of all six to (m != 0), n = 1..6 that of instance n;
    // any other n (negative, too large, not a number) changes nothing.
    static void set_instance_mute(const PRT::list& nm, Sources& instances)
    {
        const double n = std::trunc(nm[0]);
        const double m = std::trunc(nm[1]);
        if (!(n >= 0 && n <= static_cast<double>(kSourceCount)) || std::isnan(m))
            return;
        const bool mute = m != 0;
        if (n == 0) {
            for (PRTSubpatcher_720& p : instances)
                p.setMuted(mute);
        } else {
            instances[static_cast<std::size_t>(n) - 1].setMuted(mute);
        }
    }

private:
    template <typename>
    friend struct PRT::TestPeer;

    // The join's inlet k (1..6): the list form stores the list, the number
    // form [x]; each sends the joined inlets on.
    void joinList(std::size_t k, PRT::MillisecondsTime time, const PRT::list& values)
    {
        inlets_[k - 1] = values;
        join_positions_bang(time);
    }
    void joinNumber(std::size_t k, PRT::MillisecondsTime time, double x)
    {
        inlets_[k - 1].clear();
        inlets_[k - 1].push(x);
        join_positions_bang(time);
    }

    PRTSubpatcher_700& renderer_;
    Sources* sources_ = nullptr;
    PRT::GeneratedPatcherBase* owner_ = nullptr;
    std::array<double, kSourceCount> selectors_{1, 2, 3, 4, 5, 6};
    std::array<PRT::list, kSourceCount> inlets_;
    PRT::list rest_;
    PRT::list joined_;
};

} // namespace VRB
