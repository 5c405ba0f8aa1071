#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace VRB {

// The constant lists of one list store: slots 1 to 6, an empty span for an
// empty slot. The tables are static data; a store copies them into its own
// slots at every set-up, so nothing writes them.
struct StoreContents {
    static constexpr std::size_t kSlotCount = 6;
    std::array<std::span<const double>, kSlotCount> slots;
};

// One table per store class (StoreContents.cpp).
extern const StoreContents kStoreContents670; // "STORE/s[3]"
extern const StoreContents kStoreContents671; // "STORE/s[9]"
extern const StoreContents kStoreContents672; // "STORE/c"
extern const StoreContents kStoreContents673; // "STORE/s[12]"
extern const StoreContents kStoreContents675; // "STORE/s[6]"
extern const StoreContents kStoreContents676; // "STORE/s[2]"
extern const StoreContents kStoreContents677; // "STORE/s[8]"
extern const StoreContents kStoreContents678; // "STORE/s[10]"
extern const StoreContents kStoreContents680; // "STORE/s[5]"
extern const StoreContents kStoreContents681; // "STORE/s[1]"
extern const StoreContents kStoreContents682; // "STORE/s[7]"
extern const StoreContents kStoreContents683; // "STORE/s[11]"
extern const StoreContents kStoreContents685; // "STORE/s[4]"
extern const StoreContents kStoreContents686; // "STORE/s"
extern const StoreContents kStoreContents687; // "STORE/t[5]"
extern const StoreContents kStoreContents688; // "STORE/t[4]"
extern const StoreContents kStoreContents689; // "STORE/t[1]"
extern const StoreContents kStoreContents690; // "STORE/t[3]"
extern const StoreContents kStoreContents691; // "STORE/t"
extern const StoreContents kStoreContents692; // "STORE/t[2]"
extern const StoreContents kStoreContents721; // "s[2]"
extern const StoreContents kStoreContents722; // "s[1]"
extern const StoreContents kStoreContents723; // "s"
extern const StoreContents kStoreContents725; // "c"

} // namespace VRB
