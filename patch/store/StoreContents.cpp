// The constant lists of the 24 list stores, slots 1 to 6 of each; an empty
// slot is an empty span. Written by tools/make_store_contents.py from the
// store tables document; the numbers are the document's decimals as written.
#include "patch/store/StoreContents.h"

namespace VRB {

namespace {
// Holds the numbers as named arrays and binds them, one span per slot, into the constant tables
// below. A span owns nothing, so the arrays sit at namespace scope, where they live as long as the
// program; a local array would leave the table pointing at dead storage. Each span takes its
// length from its array, so adding or dropping a number changes the slot's length with no other
// edit. The tables are constinit, so they are ready before any dynamic initialisation runs. The
// list layout differs from store to store, and a reader has to go by the span's size.
constexpr double k670Slot1[] = {0, 0, 1};
constexpr double k670Slot2[] = {0, 0, 1};
constexpr double k670Slot3[] = {0, 0, 1};
constexpr double k670Slot4[] = {0, 0, 1};
// Four numbers per slot. From slot to slot the second and third rise while the first and last stay
// at 0 and 0.75; k677 and k682 have the same layout and differ from this group in the third number
// alone.
constexpr double k671Slot1[] = {0, 1000, 0.251189, 0.75};
constexpr double k671Slot2[] = {0, 1500, 0.354813, 0.75};
constexpr double k671Slot3[] = {0, 3000, 0.446684, 0.75};
constexpr double k671Slot4[] = {0, 5000, 0.668344, 0.75};
// Eight numbers per slot, twice the length of the k671 lists, so the two layouts can't be
// exchanged.
constexpr double k672Slot1[] = {0, 1, 1000, 0.105925, 9, 0.15, 1000, 1};
constexpr double k672Slot2[] = {0, 1, 3000, 0.354813, 9, 0.3, 3000, 0.966051};
constexpr double k672Slot3[] = {0, 1, 9000, 0.668344, 9, 0.375, 5500, 0.891251};
constexpr double k672Slot4[] = {0, 1, 10000, 0.966051, 9, 0.45, 7000, 0.860994};
// Sixteen triples, 48 numbers: an index from 0 to 7, a row 0 or 1, then the value for that pair.
// Row 0 comes first in full, then row 1. Here 1, 0, 0.891251 gives pair (1, 0) the value 0.891251,
// and 0, 1, 0.354813 gives pair (0, 1) the value 0.354813. Zero values are written out too, so a
// slot names all sixteen pairs.
constexpr double k673Slot1[] = {0, 0, 0,        1, 0, 0.891251, 2, 0, 0,        3, 0, 0, 4, 0, 0,        5, 0, 0.354813,
                                6, 0, 0.891251, 7, 0, 0,        0, 1, 0.354813, 1, 1, 0, 2, 1, 0.891251, 3, 1, 0,
                                4, 1, 0.891251, 5, 1, 0,        6, 1, 0,        7, 1, 0};
// The line breaks and column gaps don't follow the triples here: the first line ends on the 5 of
// the triple 5, 0, 0.501187. Count in threes from the start when editing, because one number too
// many or too few shifts the meaning of all that follow.
constexpr double k673Slot2[] = {0, 0,        0, 1, 0, 0.707946, 2,        0, 0, 3, 0,        0, 4, 0, 0, 5,
                                0, 0.501187, 6, 0, 1, 7,        0,        0, 0, 1, 0.501187, 1, 1, 0, 2, 1,
                                1, 3,        1, 0, 4, 1,        0.707946, 5, 1, 0, 6,        1, 0, 7, 1, 0};
// Two pairs are non-zero: (1, 0) and (4, 1), both 1.
constexpr double k673Slot3[] = {0, 0, 0, 1, 0, 1, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0,
                                0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 1, 1, 5, 1, 0, 6, 1, 0, 7, 1, 0};
// Two pairs are non-zero: (1, 0) and (5, 1), both 0.595662. The second one has moved from index 4
// in slot 3 to index 5.
constexpr double k673Slot4[] = {0, 0, 0, 1, 0, 0.595662, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0,        6, 0, 0, 7, 0, 0,
                                0, 1, 0, 1, 1, 0,        2, 1, 0, 3, 1, 0, 4, 1, 0, 5, 1, 0.595662, 6, 1, 0, 7, 1, 0};
// Ten numbers: a leading 2, 2 and then two groups of four, here 5, 150, 0, 1 and 5, 150, 3, 1. The
// k680 and k685 lists are built the same way.
constexpr double k675Slot1[] = {2, 2, 5, 150, 0, 1, 5, 150, 3, 1};
constexpr double k675Slot2[] = {2, 2, 5, 150, 0, 1, 5, 150, 5, 1};
// Equal to slot 2, but kept as an array of its own so that one slot can change without the other.
constexpr double k675Slot3[] = {2, 2, 5, 150, 0, 1, 5, 150, 5, 1};
// The one slot of this store whose second group differs in its second number, 130 against 150 in
// the first group.
constexpr double k675Slot4[] = {2, 2, 5, 150, 0, 1, 5, 130, 7, 1};
// Three numbers, of which the first alone changes with the slot: 7, 17, 28, 35. The k681 lists
// follow the same pattern with 12, 25, 44, 50.
constexpr double k676Slot1[] = {7, 0, 1};
constexpr double k676Slot2[] = {17, 0, 1};
constexpr double k676Slot3[] = {28, 0, 1};
constexpr double k676Slot4[] = {35, 0, 1};
// Same layout as k671, with a lower third number in slots 1 to 3 and the same one, 0.668344, in
// slot 4.
constexpr double k677Slot1[] = {0, 1000, 0.177828, 0.75};
constexpr double k677Slot2[] = {0, 1500, 0.281838, 0.75};
constexpr double k677Slot3[] = {0, 3000, 0.354813, 0.75};
constexpr double k677Slot4[] = {0, 5000, 0.668344, 0.75};
// The same sixteen triples as in k673: index, row, value. The first line runs on into row 1 with
// 0, 1, 0, so the line break is not the row break.
constexpr double k678Slot1[] = {
    0, 0, 0.707946, 1, 0, 0, 2, 0, 0.251189, 3, 0, 0, 4, 0, 0.251189, 5, 0, 0,        6, 0, 0, 7, 0, 0.354813, 0, 1, 0,
    1, 1, 0.251189, 2, 1, 0, 3, 1, 0.354813, 4, 1, 0, 5, 1, 0.707946, 6, 1, 0.251189, 7, 1, 0};
constexpr double k678Slot2[] = {0, 0, 1, 1,        0, 0, 2, 0,        0, 3, 0, 0, 4, 0,        0.354813, 5,
                                0, 0, 6, 0,        0, 7, 0, 0.501187, 0, 1, 0, 1, 1, 0.354813, 2,        1,
                                0, 3, 1, 0.501187, 4, 1, 0, 5,        1, 1, 6, 1, 0, 7,        1,        0};
// Holds the same sixteen values as slot 2.
constexpr double k678Slot3[] = {0, 0, 1, 1,        0, 0, 2, 0,        0, 3, 0, 0, 4, 0,        0.354813, 5,
                                0, 0, 6, 0,        0, 7, 0, 0.501187, 0, 1, 0, 1, 1, 0.354813, 2,        1,
                                0, 3, 1, 0.501187, 4, 1, 0, 5,        1, 1, 6, 1, 0, 7,        1,        0};
// Against slot 3, pair (0, 0) drops from 1 to 0.707946, (1, 0) rises from 0 to 1, and in row 1 the
// value at index 1 gives way to a 1 at index 4.
constexpr double k678Slot4[] = {0, 0, 0.707946, 1,        0, 1, 2, 0,        0, 3,        0, 0, 4, 0, 0, 5,
                                0, 0, 6,        0,        0, 7, 0, 0.501187, 0, 1,        0, 1, 1, 0, 2, 1,
                                0, 3, 1,        0.501187, 4, 1, 1, 5,        1, 0.707946, 6, 1, 0, 7, 1, 0};
// Laid out as in k675. The fifth number is -4.984252 here and -5 in the other three slots.
constexpr double k680Slot1[] = {2, 2, 4, 500, -4.984252, 1, 4, 500, 0, 1};
constexpr double k680Slot2[] = {2, 2, 4, 500, -5, 1.5, 4, 500, 0, 1};
constexpr double k680Slot3[] = {2, 2, 4, 500, -5, 1.5, 4, 500, 0, 1.5};
constexpr double k680Slot4[] = {2, 2, 4, 500, -5, 1, 4, 500, 0, 1};
constexpr double k681Slot1[] = {12, 0, 1};
constexpr double k681Slot2[] = {25, 0, 1};
constexpr double k681Slot3[] = {44, 0, 1};
constexpr double k681Slot4[] = {50, 0, 1};
// The third number is higher than in k671 for slots 1 to 3 and meets it at 0.668344 in slot 4.
constexpr double k682Slot1[] = {0, 1000, 0.354813, 0.75};
constexpr double k682Slot2[] = {0, 1500, 0.446684, 0.75};
constexpr double k682Slot3[] = {0, 3000, 0.562341, 0.75};
constexpr double k682Slot4[] = {0, 5000, 0.668344, 0.75};
// Triples as in k673. Two pairs are non-zero, (3, 0) and (7, 1), both 0.595662.
constexpr double k683Slot1[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0.595662, 4, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0,
                                0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0,        4, 1, 0, 5, 1, 0, 6, 1, 0, 7, 1, 0.595662};
// The values of row 0 come back in row 1 four indices further on: 0.251189 at 2 and 6, 0.501187 at
// 3 and 7.
constexpr double k683Slot2[] = {0, 0, 0, 1, 0, 0, 2, 0, 0.251189, 3, 0, 0.501187, 4,        0, 0, 5,
                                0, 0, 6, 0, 0, 7, 0, 0, 0,        1, 0, 1,        1,        0, 2, 1,
                                0, 3, 1, 0, 4, 1, 0, 5, 1,        0, 6, 1,        0.251189, 7, 1, 0.501187};
constexpr double k683Slot3[] = {0, 0, 0, 1, 0, 0, 2, 0, 0.595662, 3, 0, 0.501187, 4, 0, 0, 5, 0, 0.398107,
                                6, 0, 0, 7, 0, 0, 0, 1, 0.398107, 1, 1, 0,        2, 1, 0, 3, 1, 0,
                                4, 1, 0, 5, 1, 0, 6, 1, 0.595662, 7, 1, 0.501187};
// Four values per row here, and each one of row 0 returns in row 1: those at indices 2, 3, 4 and 5
// are found again at 6, 7, 0 and 1.
constexpr double k683Slot4[] = {0, 0, 0, 1, 0, 0, 2, 0, 1, 3, 0,        0.891251, 4, 0, 0.530884, 5,
                                0, 1, 6, 0, 0, 7, 0, 0, 0, 1, 0.530884, 1,        1, 1, 2,        1,
                                0, 3, 1, 0, 4, 1, 0, 5, 1, 0, 6,        1,        1, 7, 1,        0.891251};
// Ten numbers as in k675; slots 2 to 4 are equal, and slot 1 differs in the ninth number, 10
// instead of 11.
constexpr double k685Slot1[] = {2, 2, 6, 7500, 0, 1, 6, 7500, 10, 1};
constexpr double k685Slot2[] = {2, 2, 6, 7500, 0, 1, 6, 7500, 11, 1};
constexpr double k685Slot3[] = {2, 2, 6, 7500, 0, 1, 6, 7500, 11, 1};
constexpr double k685Slot4[] = {2, 2, 6, 7500, 0, 1, 6, 7500, 11, 1};
// A list of one element with the value 1, not a length.
constexpr double k686Slot1[] = {1};
constexpr double k686Slot2[] = {1};
constexpr double k686Slot3[] = {1};
constexpr double k686Slot4[] = {1};
// From this store to k692 all six slots are filled: slots 1 to 5 hold pairs and slot 6 a single
// number, except that k688 has three numbers in slot 1.
constexpr double k687Slot1[] = {55, 0};
constexpr double k687Slot2[] = {0, 100};
constexpr double k687Slot3[] = {0, 100};
constexpr double k687Slot4[] = {0, 100};
constexpr double k687Slot5[] = {0, 42};
constexpr double k687Slot6[] = {-100};
// The one three-number list among the six-slot stores; code that reads slot 1 as a pair would miss
// 1.3.
constexpr double k688Slot1[] = {0.75, 0.15, 1.3};
constexpr double k688Slot2[] = {0, 100};
constexpr double k688Slot3[] = {23, 44};
constexpr double k688Slot4[] = {23, 44};
constexpr double k688Slot5[] = {23, 44};
constexpr double k688Slot6[] = {100};
constexpr double k689Slot1[] = {-24, 0};
constexpr double k689Slot2[] = {0, 0};
constexpr double k689Slot3[] = {0, 0};
constexpr double k689Slot4[] = {-5, 5};
constexpr double k689Slot5[] = {2, -4};
constexpr double k689Slot6[] = {0.707946};
constexpr double k690Slot1[] = {100, 15};
constexpr double k690Slot2[] = {7, 88};
constexpr double k690Slot3[] = {7, 88};
constexpr double k690Slot4[] = {7, 88};
constexpr double k690Slot5[] = {7, 88};
constexpr double k690Slot6[] = {100};
constexpr double k691Slot1[] = {9, 0};
constexpr double k691Slot2[] = {0, 0};
constexpr double k691Slot3[] = {0, 0};
constexpr double k691Slot4[] = {-10, -3};
constexpr double k691Slot5[] = {-10, -3};
constexpr double k691Slot6[] = {0.707946};
constexpr double k692Slot1[] = {100, 0};
constexpr double k692Slot2[] = {3, 97};
constexpr double k692Slot3[] = {3, 97};
constexpr double k692Slot4[] = {3, 97};
constexpr double k692Slot5[] = {3, 97};
constexpr double k692Slot6[] = {100};
// Two (azimuth, elevation) pairs, for sources 1 and 2: slot 1 puts them at (-11, -3) and (11, -3),
// mirrored left to right. The same slot of k721, k722 and k723 makes up one arrangement of six
// sources, so slot 1 joins to -11, -3, 11, -3, -20, 0, 20, 0, -30, 5, 30, 5. Keep the order of
// pairs and edit a slot in all three stores together.
constexpr double k721Slot1[] = {-11, -3, 11, -3};
constexpr double k721Slot2[] = {-15, -5, 15, -5};
constexpr double k721Slot3[] = {-25, -5, 25, -5};
constexpr double k721Slot4[] = {-35, -7, 35, -7};
constexpr double k722Slot1[] = {-20, 0, 20, 0};
constexpr double k722Slot2[] = {-35, 0, 35, 0};
constexpr double k722Slot3[] = {-52, 0, 52, 0};
constexpr double k722Slot4[] = {-95, 0, 95, 0};
constexpr double k723Slot1[] = {-30, 5, 30, 5};
constexpr double k723Slot2[] = {-65, 7, 65, 7};
constexpr double k723Slot3[] = {-115, 5, 115, 5};
constexpr double k723Slot4[] = {-135, 7, 135, 7};
} // namespace

// "s[3]" (STORE)
constinit const StoreContents kStoreContents670{{{k670Slot1, k670Slot2, k670Slot3, k670Slot4, {}, {}}}};
// "s[9]" (STORE)
constinit const StoreContents kStoreContents671{{{k671Slot1, k671Slot2, k671Slot3, k671Slot4, {}, {}}}};
// "c" (STORE)
constinit const StoreContents kStoreContents672{{{k672Slot1, k672Slot2, k672Slot3, k672Slot4, {}, {}}}};
// "s[12]" (STORE)
constinit const StoreContents kStoreContents673{{{k673Slot1, k673Slot2, k673Slot3, k673Slot4, {}, {}}}};
// "s[6]" (STORE)
constinit const StoreContents kStoreContents675{{{k675Slot1, k675Slot2, k675Slot3, k675Slot4, {}, {}}}};
// "s[2]" (STORE)
constinit const StoreContents kStoreContents676{{{k676Slot1, k676Slot2, k676Slot3, k676Slot4, {}, {}}}};
// "s[8]" (STORE)
constinit const StoreContents kStoreContents677{{{k677Slot1, k677Slot2, k677Slot3, k677Slot4, {}, {}}}};
// "s[10]" (STORE)
constinit const StoreContents kStoreContents678{{{k678Slot1, k678Slot2, k678Slot3, k678Slot4, {}, {}}}};
// "s[5]" (STORE)
constinit const StoreContents kStoreContents680{{{k680Slot1, k680Slot2, k680Slot3, k680Slot4, {}, {}}}};
// "s[1]" (STORE)
constinit const StoreContents kStoreContents681{{{k681Slot1, k681Slot2, k681Slot3, k681Slot4, {}, {}}}};
// "s[7]" (STORE)
constinit const StoreContents kStoreContents682{{{k682Slot1, k682Slot2, k682Slot3, k682Slot4, {}, {}}}};
// "s[11]" (STORE)
constinit const StoreContents kStoreContents683{{{k683Slot1, k683Slot2, k683Slot3, k683Slot4, {}, {}}}};
// "s[4]" (STORE)
constinit const StoreContents kStoreContents685{{{k685Slot1, k685Slot2, k685Slot3, k685Slot4, {}, {}}}};
// "s" (STORE)
constinit const StoreContents kStoreContents686{{{k686Slot1, k686Slot2, k686Slot3, k686Slot4, {}, {}}}};
// "t[5]" (STORE)
constinit const StoreContents kStoreContents687{{{k687Slot1, k687Slot2, k687Slot3, k687Slot4, k687Slot5, k687Slot6}}};
// "t[4]" (STORE)
constinit const StoreContents kStoreContents688{{{k688Slot1, k688Slot2, k688Slot3, k688Slot4, k688Slot5, k688Slot6}}};
// "t[1]" (STORE)
constinit const StoreContents kStoreContents689{{{k689Slot1, k689Slot2, k689Slot3, k689Slot4, k689Slot5, k689Slot6}}};
// "t[3]" (STORE)
constinit const StoreContents kStoreContents690{{{k690Slot1, k690Slot2, k690Slot3, k690Slot4, k690Slot5, k690Slot6}}};
// "t" (STORE)
constinit const StoreContents kStoreContents691{{{k691Slot1, k691Slot2, k691Slot3, k691Slot4, k691Slot5, k691Slot6}}};
// "t[2]" (STORE)
constinit const StoreContents kStoreContents692{{{k692Slot1, k692Slot2, k692Slot3, k692Slot4, k692Slot5, k692Slot6}}};
// "s[2]" (top level)
constinit const StoreContents kStoreContents721{{{k721Slot1, k721Slot2, k721Slot3, k721Slot4, {}, {}}}};
// "s[1]" (top level)
constinit const StoreContents kStoreContents722{{{k722Slot1, k722Slot2, k722Slot3, k722Slot4, {}, {}}}};
// "s" (top level)
constinit const StoreContents kStoreContents723{{{k723Slot1, k723Slot2, k723Slot3, k723Slot4, {}, {}}}};
// "c" (top level)
constinit const StoreContents kStoreContents725{{{{}, {}, {}, {}, {}, {}}}};

} // namespace VRB
