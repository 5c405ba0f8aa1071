// The top level's message graph: where the stores' recalled lists go, the
// Sphere, Contour, range and mode calls of the stores, the equaliser router,
// the position join and gate, and the position collector behind the six
// source position subpatchers. Every delivery is a direct call that has run
// when the call that started it returns; every class on the way takes the
// caller's time first.
#include "patch/prtmain.h"

#include <cmath>

namespace VRB {

namespace {

using Time = PRT::MillisecondsTime;

} // namespace

// A store inside "STORE" whose list leaves the container for a sibling of
// "STORE": the container takes the store's time, the top level the
// container's, and the delivery brings the destination to the top level's.
// The number outlet sends [value] down the same route.
template <auto Deliver>
void prtmain::bindInnerStore(ListStore& source, prtmain& top) noexcept
{
    source.listout.bind(&top, [](void* self, Time time, const PRT::list& values) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        Deliver(t, values);
    });
    source.listoutNumber.bind(&top, [](void* self, Time time, double value) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        Deliver(t, t.storeSingle(value));
    });
}

void prtmain::takeStoreTime(Time storeTime)
{
    store.advanceTime(storeTime);
    advanceTime(store.currentPatcherTime());
}

const PRT::list& prtmain::storeSingle(double value)
{
    storeSingle_.clear();
    storeSingle_.push(value);
    return storeSingle_;
}

void prtmain::bindRoutes() noexcept
{
    // Branch diffusers: settings from "s[3]", "s[2]", "s[1]"; the source
    // choice from "s", to pre-A, pre-B and pre-C in this order.
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        t.preA.advanceTime(t.clock_.patcherTime);
        t.preA.set_diffuser_list(v);
    }>(store.s3, *this);
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        t.preB.advanceTime(t.clock_.patcherTime);
        t.preB.set_diffuser_list(v);
    }>(store.s2, *this);
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        t.preC.advanceTime(t.clock_.patcherTime);
        t.preC.set_diffuser_list(v);
    }>(store.s1, *this);
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        for (BranchDiffuser* block : {static_cast<BranchDiffuser*>(&t.preA), static_cast<BranchDiffuser*>(&t.preB),
                                      static_cast<BranchDiffuser*>(&t.preC)}) {
            block->advanceTime(t.clock_.patcherTime);
            block->set_source_list(v);
        }
    }>(store.s, *this);

    // Crosstalk settings: "s[7]" to p_obj-47, "s[8]" to p_obj-65, "s[9]" to p_obj-73.
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        t.crosstalkC.advanceTime(t.clock_.patcherTime);
        t.crosstalkC.set_in1_list(v);
    }>(store.s7, *this);
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        t.crosstalkB.advanceTime(t.clock_.patcherTime);
        t.crosstalkB.set_in1_list(v);
    }>(store.s8, *this);
    bindInnerStore<[](prtmain& t, const PRT::list& v) {
        t.crosstalkA.advanceTime(t.clock_.patcherTime);
        t.crosstalkA.set_in1_list(v);
    }>(store.s9, *this);

    // Externalisation: "c" of "STORE" to EXT of the output stage; a single
    // value becomes EXT's first setting through the output stage.
    store.c.listout.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        t.out.advanceTime(t.clock_.patcherTime);
        t.out.ext.advanceTime(t.out.currentPatcherTime());
        t.out.ext.set_ext_list(values);
    });
    store.c.listoutNumber.bind(this, [](void* self, Time time, double value) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        t.out.advanceTime(t.clock_.patcherTime);
        t.out.set_out_ext_value(value);
    });

    // Matrix cells: every group a chopper cuts goes to its matrix.
    store.iter2.cellOut.bind(this, [](void* self, Time time, const PRT::list& group) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        t.matrixA.advanceTime(t.clock_.patcherTime);
        t.matrixA.set_cell_list(group);
    });
    store.iter1.cellOut.bind(this, [](void* self, Time time, const PRT::list& group) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        t.matrixB.advanceTime(t.clock_.patcherTime);
        t.matrixB.set_cell_list(group);
    });
    store.iter.cellOut.bind(this, [](void* self, Time time, const PRT::list& group) {
        auto& t = *static_cast<prtmain*>(self);
        t.takeStoreTime(time);
        t.matrixC.advanceTime(t.clock_.patcherTime);
        t.matrixC.set_cell_list(group);
    });

    // The container's own outputs: limiter settings, first gain stage and
    // the equaliser band lists.
    store.limiterSettings.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.out.advanceTime(t.clock_.patcherTime);
        t.out.set_lim_list(values);
    });
    store.firstGain.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.out.advanceTime(t.clock_.patcherTime);
        t.out.set_gain1_list(values);
    });
    store.eqList.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.set_eq_list(values);
    });

    // The Style branches' deliveries: the room-2 Style gain of the top level,
    // the output stage's second gain stage and its Style chain input.
    store.roomGain.bind(this, [](void* self, Time time, double gain) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.room2TrimLeft = t.room2TrimRight = t.room2TrimHeld = gain;
    });
    store.outputGain.bind(this, [](void* self, Time time, double gain) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.out.advanceTime(t.clock_.patcherTime);
        t.out.set_gain2(gain);
    });
    store.styleChain.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.out.advanceTime(t.clock_.patcherTime);
        t.out.set_style_input_list(values);
    });

    // The top-level position stores into the three parts of the join; the
    // outlet of the top-level "c" leads nowhere.
    positionStore2.listout.bind(this, [](void* self, Time time, const PRT::list& values) {
        static_cast<prtmain*>(self)->advanceTime(time);
        static_cast<prtmain*>(self)->set_join_positions_in1_list(values);
    });
    positionStore1.listout.bind(this, [](void* self, Time time, const PRT::list& values) {
        static_cast<prtmain*>(self)->advanceTime(time);
        static_cast<prtmain*>(self)->set_join_positions_in2_list(values);
    });
    positionStore.listout.bind(this, [](void* self, Time time, const PRT::list& values) {
        static_cast<prtmain*>(self)->advanceTime(time);
        static_cast<prtmain*>(self)->set_join_positions_in3_list(values);
    });
    positionStore2.listoutNumber.bind(this, [](void* self, Time time, double value) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.set_join_positions_in1_list(t.storeSingle(value));
    });
    positionStore1.listoutNumber.bind(this, [](void* self, Time time, double value) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.set_join_positions_in2_list(t.storeSingle(value));
    });
    positionStore.listoutNumber.bind(this, [](void* self, Time time, double value) {
        auto& t = *static_cast<prtmain*>(self);
        t.advanceTime(time);
        t.set_join_positions_in3_list(t.storeSingle(value));
    });

    // The six position subpatchers report to the collector and the instance mute.
    for (PRTSubpatcher_720& p : positions) {
        p.routePositions.bind(this, [](void* self, Time time, const PRT::list& triple) {
            static_cast<prtmain*>(self)->route_positions(time, triple);
        });
        p.instanceMute.bind(this, [](void* self, Time time, const PRT::list& nm) {
            static_cast<prtmain*>(self)->set_instance_mute(time, nm);
        });
    }
}

void prtmain::resetGraph()
{
    for (PRT::list& part : joinParts_) {
        part.clear();
        part.reserve(8);
        part.push(0);
    }
    joinOut_.clear();
    joinOut_.reserve(16);
    gateTarget_ = 0;
    collector_.reset();
    storeSingle_.clear();
    storeSingle_.reserve(1);
}

// Each store inside "STORE" is called after "STORE" and then the store took
// the top level's time; a top-level store after it took the time itself.
void prtmain::sphereRecall(double index)
{
    held_.sphereIndex = index;
    store.recallSpheres(clock_.patcherTime, index);
    for (ListStore* s : {static_cast<ListStore*>(&positionStore2), static_cast<ListStore*>(&positionStore1),
                         static_cast<ListStore*>(&positionStore)}) {
        s->advanceTime(clock_.patcherTime);
        s->set_recall_number(index);
    }
}

void prtmain::contourRecall(double index)
{
    held_.contourIndex = index;
    store.recallContour(clock_.patcherTime, index);
    contourStore.advanceTime(clock_.patcherTime);
    contourStore.set_recall_number(index);
}

void prtmain::rangeRecall(double index)
{
    held_.rangeIndex = index;
    store.recallRanges(clock_.patcherTime, index);
}

void prtmain::setStoreModes(double mode)
{
    held_.storeMode = mode;
    store.setStoreModes(clock_.patcherTime, mode);
    for (ListStore* s : {static_cast<ListStore*>(&positionStore2), static_cast<ListStore*>(&positionStore1),
                         static_cast<ListStore*>(&positionStore), static_cast<ListStore*>(&contourStore)}) {
        s->advanceTime(clock_.patcherTime);
        s->set_mode_number(mode);
    }
}

void prtmain::broadcastStoreCommand(const PRT::list& command)
{
    storeCommand_ = command;
    store.sendStoreCommand(clock_.patcherTime, storeCommand_);
    for (ListStore* s : {static_cast<ListStore*>(&positionStore2), static_cast<ListStore*>(&positionStore1),
                         static_cast<ListStore*>(&positionStore), static_cast<ListStore*>(&contourStore)}) {
        s->advanceTime(clock_.patcherTime);
        s->set_mode_list(storeCommand_);
    }
}

void prtmain::sendCrosstalkList(const PRT::list& values)
{
    crosstalkList_ = values;
    for (CrosstalkBlock* block : {static_cast<CrosstalkBlock*>(&crosstalkA), static_cast<CrosstalkBlock*>(&crosstalkB),
                                  static_cast<CrosstalkBlock*>(&crosstalkC)}) {
        block->advanceTime(clock_.patcherTime);
        block->set_in1_list(crosstalkList_);
    }
}

void prtmain::set_eq_list(const PRT::list& values)
{
    out.advanceTime(clock_.patcherTime);
    PRTSubpatcher_665& eq = out.equaliser;
    for (EqBandCore* band : equaliserRoute(eq)) {
        eq.advanceTime(out.currentPatcherTime());
        band->advanceTime(eq.currentPatcherTime());
        band->set_routeA_list(values);
        band->advanceTime(eq.currentPatcherTime());
        band->set_routeB_list(values);
    }
}

void prtmain::joinPositions(std::size_t part, const PRT::list& values)
{
    joinParts_[part] = values;
    joinOut_.clear();
    for (const PRT::list& p : joinParts_)
        for (std::uint64_t i = 0; i < p.size(); ++i)
            joinOut_.push(p.at(i));
    if (!joinOut_.empty())
        set_positions_gate_list(joinOut_);
}

void prtmain::set_positions_gate_list(const PRT::list& values)
{
    const auto targeted = [this](std::size_t k) { return gateTarget_ == static_cast<double>(k) || gateTarget_ == 0; };
    for (std::size_t k = 1; k <= kPositionCount; ++k)
        if (targeted(k))
            positions[k - 1].advanceTime(clock_.patcherTime);
    for (std::size_t k = 1; k <= kPositionCount; ++k)
        if (targeted(k))
            positions[k - 1].set_position_list(values);
}

void prtmain::route_positions(MillisecondsTime time, const PRT::list& triple)
{
    advanceTime(time);
    collector_.route_positions(clock_.patcherTime, triple);
}

void prtmain::set_instance_mute(MillisecondsTime time, const PRT::list& nm)
{
    advanceTime(time);
    PositionCollector::set_instance_mute(nm, positions);
}

} // namespace VRB
