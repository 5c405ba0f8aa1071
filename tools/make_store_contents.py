#!/usr/bin/env python3
"""Writes patch/store/StoreContents.cpp from the store tables document.

Run by hand when the tables change:

    python3 tools/make_store_contents.py TABLES.md > patch/store/StoreContents.cpp
    bash tools/check-format.sh --fix

TABLES.md is the document that describes the contents of the 24 list stores
(its section "Store contents" with one table per store group). The numbers
are copied as written, never recomputed: every slot list keeps its decimal
text, so the compiled double is the one the document names. The matrix grids
(input rows, one column per slot and output) are written out as 48-value lists
of [input, output, gain] triples, inputs 0..7 to output 0, then to output 1.
"""

import re
import sys

SECTION_START = "Store contents"
SECTION_END = "Recall routing"

# Store key of each group, as the tables name it, to its class number.
CONTAINER_CLASSES = {
    '"s[3]"': 670, '"s[9]"': 671, '"c"': 672, '"s[12]"': 673, '"s[6]"': 675, '"s[2]"': 676, '"s[8]"': 677,
    '"s[10]"': 678, '"s[5]"': 680, '"s[1]"': 681, '"s[7]"': 682, '"s[11]"': 683, '"s[4]"': 685, '"s"': 686,
    '"t[5]"': 687, '"t[4]"': 688, '"t[1]"': 689, '"t[3]"': 690, '"t"': 691, '"t[2]"': 692,
}
TOP_LEVEL_CLASSES = {'"s[2]"': 721, '"s[1]"': 722, '"s"': 723}
TOP_LEVEL_CONTOUR = 725
KEYS = {v: k for k, v in CONTAINER_CLASSES.items()}
KEYS.update({v: k for k, v in TOP_LEVEL_CLASSES.items()})
KEYS[TOP_LEVEL_CONTOUR] = '"c"'
ORDER = [670, 671, 672, 673, 675, 676, 677, 678, 680, 681, 682, 683, 685, 686, 687, 688, 689, 690, 691, 692, 721,
         722, 723, 725]
NUMBER = re.compile(r"^-?\d+(\.\d+)?$")


def section(text):
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("# ") and l.rstrip().endswith(SECTION_START))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("# ") and SECTION_END in lines[i])
    return lines[start:end]


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def parse_list(cell):
    inner = cell.strip()[1:-1].strip()
    values = [v.strip() for v in inner.split(",")] if inner else []
    for v in values:
        if not NUMBER.match(v):
            raise ValueError(f"not a number: {v!r} in {cell!r}")
    return values


def table_rows(lines):
    for line in lines:
        if line.startswith("|") and not re.match(r"^\|[-| ]+\|$", line.strip()):
            yield cells(line)


def groups(lines):
    """Splits the section at its italic group headings."""
    current, body = None, []
    for line in lines:
        m = re.match(r"^\*([^*]+)\*", line)
        if m:
            if current:
                yield current, body
            current, body = m.group(1), []
        elif current:
            body.append(line)
    if current:
        yield current, body


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = section(f.read())
    contents = {number: [[] for _ in range(6)] for number in ORDER}

    def put(number, slot_lists):
        for k, values in enumerate(slot_lists):
            contents[number][k] = values

    for title, body in groups(lines):
        rows = [r for r in table_rows(body) if r[0].startswith('"') or re.match(r"^\d", r[0])]
        if title.startswith("Matrix stores"):
            current = None
            grid = []
            for line in body:
                m = re.match(r'^Store ("s\[\d+\]"), delivered', line)
                if m:
                    if current:
                        put(CONTAINER_CLASSES[current], matrix_lists(grid))
                    current, grid = m.group(1), []
                elif line.startswith("|") and current and re.match(r"^\d$", cells(line)[0]):
                    grid.append(cells(line))
            put(CONTAINER_CLASSES[current], matrix_lists(grid))
        elif title.startswith("Output stage store"):
            slot_lists = [parse_list(r[1]) for r in rows]
            put(CONTAINER_CLASSES['"c"'], slot_lists)
        elif title.startswith("Source position stores"):
            for r in rows:
                put(TOP_LEVEL_CLASSES[r[0]], [parse_list(c) for c in r[1:]])
        elif title.startswith("Pre-diffuser") or title.startswith("Equaliser") or title.startswith("Crosstalk") \
                or title.startswith("Style range"):
            for r in rows:
                put(CONTAINER_CLASSES[r[0]], [parse_list(c) for c in r[2:]])
    write(contents)


def matrix_lists(grid):
    if len(grid) != 8 or any(len(r) != 9 for r in grid):
        raise ValueError("a matrix grid has 8 input rows of 4 slots x 2 outputs")
    lists = []
    for slot in range(4):
        values = []
        for out in range(2):
            for row in grid:
                values += [row[0], str(out), row[1 + 2 * slot + out]]
        lists.append(values)
    return lists


def write(contents):
    print("// The constant lists of the 24 list stores, slots 1 to 6 of each; an empty")
    print("// slot is an empty span. Written by tools/make_store_contents.py from the")
    print("// store tables document; the numbers are the document's decimals as written.")
    print('#include "patch/store/StoreContents.h"')
    print()
    print("namespace VRB {")
    print()
    print("namespace {")
    for number in ORDER:
        for k, values in enumerate(contents[number]):
            if values:
                print(f"constexpr double k{number}Slot{k + 1}[] = {{{', '.join(values)}}};")
    print("} // namespace")
    print()
    for number in ORDER:
        where = "top level" if number >= 721 else "STORE"
        spans = [f"k{number}Slot{k + 1}" if values else "{}" for k, values in enumerate(contents[number])]
        print(f"// {KEYS[number]} ({where})")
        print(f"constinit const StoreContents kStoreContents{number}{{{{{{{', '.join(spans)}}}}}}};")
    print()
    print("} // namespace VRB")


if __name__ == "__main__":
    main()
