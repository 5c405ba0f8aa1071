// The top level's message graph: where the stores' recalled lists go, the
// Sphere, Contour, range and mode calls of the stores, the equaliser router
// and the join and gate in front of the six source position subpatchers.
#include "patch/top/TopRouting.h"

#include <span>

namespace VRB {

namespace {

using Time = PRT::MillisecondsTime;

} // namespace

TopRouting::TopRouting(PRT::GeneratedPatcherBase& top, TopChildren& children, TopRoomGains& roomGains) noexcept
    : top_(top), children_(children), roomGains_(roomGains), positionCollector_(children.rilk)
{
    bindRoutes();
    positionCollector_.listenTo(children.positions, top);
}

void TopRouting::reset()
{
    recalled_ = Recalled{};
    for (PRT::list* l : {&storeCommand_, &crosstalkList_}) {
        l->clear();
        l->reserve(4); // one-element lists keep their storage: no allocation while the patch runs
    }
    for (PRT::list& part : joinParts_) {
        part.clear();
        part.reserve(8);
        part.push(0);
    }
    joinOut_.clear();
    joinOut_.reserve(16);
    gateTarget_ = 0;
    positionCollector_.reset();
    storeSingle_.clear();
    storeSingle_.reserve(1);
}

// A store inside "STORE" whose list leaves the container for a sibling of
// "STORE": the container takes the store's time, the top level the
// container's, and the delivery brings the destination to the top level's.
// The number outlet sends [value] down the same route.
template <auto Deliver>
void TopRouting::bindInnerStore(ListStore& source, TopRouting& routing) noexcept
{
    source.listout.bind(&routing, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.takeStoreTime(time);
        Deliver(r, values);
    });
    source.listoutNumber.bind(&routing, [](void* self, Time time, double value) {
        auto& r = *static_cast<TopRouting*>(self);
        r.takeStoreTime(time);
        Deliver(r, r.storeSingle(value));
    });
}

// The same, into one list input of one child.
template <auto Child, auto Input>
void TopRouting::bindInnerStoreTo(ListStore& source, TopRouting& routing) noexcept
{
    bindInnerStore<[](TopRouting& r, const PRT::list& v) {
        auto& child = r.children_.*Child;
        child.advanceTime(r.now());
        (child.*Input)(v);
    }>(source, routing);
}

// A chopper of "STORE" whose groups go to a matrix beside "STORE".
template <auto Matrix>
void TopRouting::bindCells(ListChopper& chopper, TopRouting& routing) noexcept
{
    chopper.cellOut.bind(&routing, [](void* self, Time time, const PRT::list& group) {
        auto& r = *static_cast<TopRouting*>(self);
        r.takeStoreTime(time);
        auto& matrix = r.children_.*Matrix;
        matrix.advanceTime(r.now());
        matrix.set_cell_list(group);
    });
}

// A top-level position store into its part of the join, at the store's time;
// the number outlet sends [value] the same way.
template <std::size_t Part>
void TopRouting::bindPositionStore(ListStore& source, TopRouting& routing) noexcept
{
    source.listout.bind(&routing, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.joinPositions(Part, values);
    });
    source.listoutNumber.bind(&routing, [](void* self, Time time, double value) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.joinPositions(Part, r.storeSingle(value));
    });
}

void TopRouting::takeStoreTime(Time storeTime)
{
    children_.store.advanceTime(storeTime);
    top_.advanceTime(children_.store.currentPatcherTime());
}

const PRT::list& TopRouting::storeSingle(double value)
{
    storeSingle_.clear();
    storeSingle_.push(value);
    return storeSingle_;
}

void TopRouting::bindRoutes() noexcept
{
    StoreContainer& store = children_.store;

    // Branch diffusers: settings from "s[3]", "s[2]", "s[1]"; the source
    // choice from "s", to pre-A, pre-B and pre-C in this order.
    bindInnerStoreTo<&TopChildren::preA, &BranchDiffuser::set_diffuser_list>(store.s3, *this);
    bindInnerStoreTo<&TopChildren::preB, &BranchDiffuser::set_diffuser_list>(store.s2, *this);
    bindInnerStoreTo<&TopChildren::preC, &BranchDiffuser::set_diffuser_list>(store.s1, *this);
    bindInnerStore<[](TopRouting& r, const PRT::list& v) {
        TopChildren& c = r.children_;
        for (BranchDiffuser* block : {static_cast<BranchDiffuser*>(&c.preA), static_cast<BranchDiffuser*>(&c.preB),
                                      static_cast<BranchDiffuser*>(&c.preC)}) {
            block->advanceTime(r.now());
            block->set_source_list(v);
        }
    }>(store.s, *this);

    // Crosstalk settings: "s[7]" to p_obj-47, "s[8]" to p_obj-65, "s[9]" to p_obj-73.
    bindInnerStoreTo<&TopChildren::crosstalkC, &CrosstalkBlock::set_in1_list>(store.s7, *this);
    bindInnerStoreTo<&TopChildren::crosstalkB, &CrosstalkBlock::set_in1_list>(store.s8, *this);
    bindInnerStoreTo<&TopChildren::crosstalkA, &CrosstalkBlock::set_in1_list>(store.s9, *this);

    // Externalisation: "c" of "STORE" to EXT of the output stage; a single
    // value becomes EXT's first setting through the output stage.
    store.c.listout.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.takeStoreTime(time);
        r.children_.out.advanceTime(r.now());
        r.children_.out.ext.advanceTime(r.children_.out.currentPatcherTime());
        r.children_.out.ext.set_ext_list(values);
    });
    store.c.listoutNumber.bind(this, [](void* self, Time time, double value) {
        auto& r = *static_cast<TopRouting*>(self);
        r.takeStoreTime(time);
        r.children_.out.advanceTime(r.now());
        r.children_.out.set_out_ext_value(value);
    });

    // Matrix cells: every group a chopper cuts goes to its matrix.
    bindCells<&TopChildren::matrixA>(store.iter2, *this);
    bindCells<&TopChildren::matrixB>(store.iter1, *this);
    bindCells<&TopChildren::matrixC>(store.iter, *this);

    // The container's own outputs: limiter settings, first gain stage and
    // the equaliser band lists.
    store.limiterSettings.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.children_.out.advanceTime(r.now());
        r.children_.out.set_lim_list(values);
    });
    store.firstGain.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.children_.out.advanceTime(r.now());
        r.children_.out.set_gain1_list(values);
    });
    store.eqList.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.set_eq_list(values);
    });

    // The Style branches' deliveries: the room-2 Style trim of the top level,
    // the output stage's second gain stage and its Style chain input.
    store.roomGain.bind(this, [](void* self, Time time, double gain) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        TopRoomGains& g = r.roomGains_;
        g.room2TrimLeft = g.room2TrimRight = g.room2TrimHeld = gain;
    });
    store.outputGain.bind(this, [](void* self, Time time, double gain) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.children_.out.advanceTime(r.now());
        r.children_.out.set_gain2(gain);
    });
    store.styleChain.bind(this, [](void* self, Time time, const PRT::list& values) {
        auto& r = *static_cast<TopRouting*>(self);
        r.top_.advanceTime(time);
        r.children_.out.advanceTime(r.now());
        r.children_.out.set_style_input_list(values);
    });

    // The top-level position stores into the three parts of the join; the
    // outlet of the top-level "c" leads nowhere.
    bindPositionStore<0>(children_.positionsOfSources12, *this);
    bindPositionStore<1>(children_.positionsOfSources34, *this);
    bindPositionStore<2>(children_.positionsOfSources56, *this);
}

// Each store inside "STORE" is called after "STORE" and then the store took
// the top level's time; a top-level store after it took the time itself.
void TopRouting::sphereRecall(double index)
{
    recalled_.sphereIndex = index;
    children_.store.recallSpheres(now(), index);
    const auto stores = ownStores();
    for (ListStore* s : std::span(stores).first<3>()) { // the position stores
        s->advanceTime(now());
        s->set_recall_number(index);
    }
}

void TopRouting::contourRecall(double index)
{
    recalled_.contourIndex = index;
    children_.store.recallContour(now(), index);
    children_.contourStore.advanceTime(now());
    children_.contourStore.set_recall_number(index);
}

void TopRouting::rangeRecall(double index)
{
    recalled_.rangeIndex = index;
    children_.store.recallRanges(now(), index);
}

void TopRouting::setStoreModes(double mode)
{
    recalled_.storeMode = mode;
    children_.store.setStoreModes(now(), mode);
    for (ListStore* s : ownStores()) {
        s->advanceTime(now());
        s->set_mode_number(mode);
    }
}

void TopRouting::broadcastStoreCommand(const PRT::list& command)
{
    storeCommand_ = command;
    children_.store.sendStoreCommand(now(), storeCommand_);
    for (ListStore* s : ownStores()) {
        s->advanceTime(now());
        s->set_mode_list(storeCommand_);
    }
}

void TopRouting::sendCrosstalkList(const PRT::list& values)
{
    crosstalkList_ = values;
    for (CrosstalkBlock* block :
         {static_cast<CrosstalkBlock*>(&children_.crosstalkA), static_cast<CrosstalkBlock*>(&children_.crosstalkB),
          static_cast<CrosstalkBlock*>(&children_.crosstalkC)}) {
        block->advanceTime(now());
        block->set_in1_list(crosstalkList_);
    }
}

void TopRouting::set_eq_list(const PRT::list& values)
{
    PRTSubpatcher_709& out = children_.out;
    out.advanceTime(now());
    PRTSubpatcher_665& eq = out.equaliser;
    for (EqBandCore* band : equaliserRoute(eq)) {
        eq.advanceTime(out.currentPatcherTime());
        band->advanceTime(eq.currentPatcherTime());
        band->set_routeA_list(values);
        band->advanceTime(eq.currentPatcherTime());
        band->set_routeB_list(values);
    }
}

void TopRouting::joinPositions(std::size_t part, const PRT::list& values)
{
    joinParts_[part] = values;
    joinOut_.clear();
    for (const PRT::list& p : joinParts_)
        for (std::uint64_t i = 0; i < p.size(); ++i)
            joinOut_.push(p.at(i));
    if (!joinOut_.empty())
        set_positions_gate_list(joinOut_);
}

void TopRouting::set_positions_gate_list(const PRT::list& values)
{
    const auto targeted = [this](std::size_t k) { return gateTarget_ == static_cast<double>(k) || gateTarget_ == 0; };
    for (std::size_t k = 1; k <= TopChildren::kPositionCount; ++k)
        if (targeted(k))
            children_.positions[k - 1].advanceTime(now());
    for (std::size_t k = 1; k <= TopChildren::kPositionCount; ++k)
        if (targeted(k))
            children_.positions[k - 1].set_position_list(values);
}

} // namespace VRB
