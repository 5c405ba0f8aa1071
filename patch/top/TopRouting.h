#pragma once

#include "patch/binaural/PositionCollector.h"
#include "patch/top/TopChildren.h"
#include "patch/top/TopRoomGains.h"
#include "runtime/GeneratedPatcher.h"
#include "runtime/List.h"
#include "runtime/TestPeer.h"

#include <array>
#include <cstddef>

namespace VRB {

// The top level's message graph between its children: where the lists the
// stores recall go (bound once, at construction), the sphere, contour, range
// and mode calls of the stores, the store command broadcast, the crosstalk
// list, the equaliser router, and the join and gate that give the position
// stores' lists to the six source position subpatchers; the collector on the
// way back from them to the renderer is `PositionCollector`. Every delivery is
// a direct call that has run when the call that started it returns, and each
// class on the way first takes the time of its caller: the top level's
// (`top`), whose clock a store's delivery brings up to the store's. `reset`
// runs where the top level initialises (reserves); everything else runs on
// the engine's thread and allocates nothing once the lists have their
// working size.
class TopRouting {
public:
    // The values the recall and mode calls last received.
    struct Recalled {
        double sphereIndex = 0;  // "number_obj-18"
        double contourIndex = 0; // "number_obj-166"
        double rangeIndex = 0;   // "number_obj-34"
        double storeMode = 0;    // "number_obj-266"
    };

    TopRouting(PRT::GeneratedPatcherBase& top, TopChildren& children, TopRoomGains& roomGains) noexcept;

    // The join's parts [0], [0], [0], the gate open to every subpatcher, the
    // collector's inlets [0] and nothing recalled.
    void reset();

    // The recall index of the 13 sphere stores of "STORE", then of the three
    // position stores; of the contour store of "STORE", then of "c"; of the
    // six range stores of "STORE".
    void sphereRecall(double index);
    void contourRecall(double index);
    void rangeRecall(double index);
    // The mode, or the command list, of the 24 stores: "STORE"'s 20 in its
    // member order, then the three position stores and "c".
    void setStoreModes(double mode);
    void broadcastStoreCommand(const PRT::list& command);
    // The list input of the three crosstalk blocks, branch A first.
    void sendCrosstalkList(const PRT::list& values);

    // The equaliser router: every band of "OUT" gets the band list on both
    // routes, "EQ", "EQ[1]", "EQ[2]" in this order; each acts only on its
    // own band number.
    void set_eq_list(const PRT::list& values);
    // The position join: part k takes the list of the position store of
    // sources 12, 34 or 56; every part sends parts 1, 2 and 3 joined to the gate.
    void set_join_positions_in1_list(const PRT::list& values) { joinPositions(0, values); }
    void set_join_positions_in2_list(const PRT::list& values) { joinPositions(1, values); }
    void set_join_positions_in3_list(const PRT::list& values) { joinPositions(2, values); }
    // The position gate: with the target 0 every position subpatcher takes
    // the list, index 0 first.
    void set_positions_gate_list(const PRT::list& values);

    const Recalled& recalled() const noexcept { return recalled_; }

private:
    template <typename>
    friend struct PRT::TestPeer;

    void bindRoutes() noexcept;
    template <auto Deliver>
    static void bindInnerStore(ListStore& source, TopRouting& routing) noexcept;
    template <auto Child, auto Input>
    static void bindInnerStoreTo(ListStore& source, TopRouting& routing) noexcept;
    template <auto Matrix>
    static void bindCells(ListChopper& chopper, TopRouting& routing) noexcept;
    template <std::size_t Part>
    static void bindPositionStore(ListStore& source, TopRouting& routing) noexcept;
    // The top level's clock brought to "STORE"'s after "STORE" took a store's time.
    void takeStoreTime(PRT::MillisecondsTime storeTime);
    PRT::MillisecondsTime now() const noexcept { return top_.patcherClock().patcherTime; }
    // The top level's own stores in member order: the three position stores, then "c".
    std::array<ListStore*, 4> ownStores() const noexcept
    {
        return {&children_.positionsOfSources12, &children_.positionsOfSources34, &children_.positionsOfSources56,
                &children_.contourStore};
    }
    const PRT::list& storeSingle(double value);
    void joinPositions(std::size_t part, const PRT::list& values);
    // The equaliser router's bands in the order they receive a band list:
    // "EQ", "EQ[1]", "EQ[2]" (the equaliser's member order).
    static std::array<EqBandCore*, 3> equaliserRoute(PRTSubpatcher_665& eq) noexcept
    {
        return {&eq.band3, &eq.band2, &eq.band1};
    }

    PRT::GeneratedPatcherBase& top_;
    TopChildren& children_;
    TopRoomGains& roomGains_;
    Recalled recalled_;
    PRT::list storeCommand_;
    PRT::list crosstalkList_;
    std::array<PRT::list, 3> joinParts_;
    PRT::list joinOut_;
    double gateTarget_ = 0;
    PRT::list storeSingle_;
    PositionCollector positionCollector_;
};

} // namespace VRB
