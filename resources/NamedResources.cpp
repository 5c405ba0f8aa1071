/*
 * Embeds the HRIR files through the assembler and hands them out by name. Each macro use emits one
 * block of bytes and declares its two labels, the table pairs those labels with a name, and a
 * linear search compares names exactly. Callers get pointers straight into read-only data, so
 * nothing is copied or freed.
 */
#include "resources/NamedResources.h"

#include <cstring>
#include <iterator>

// The five HRIR sets are made by tools/hrirconvert at build time into
// VRB_HRTF_DIR and assembled into read-only data here, each 16-byte aligned
// between a begin and an end label.
#define VRB_EMBED_HRTF(rate)                                                                                           \
    asm(".pushsection .rodata,\"a\"\n"                                                                                 \
        ".balign 16\n"                                                                                                 \
        ".globl vrb_hrtf_" #rate "_begin\n"                                                                            \
        ".hidden vrb_hrtf_" #rate "_begin\n"                                                                           \
        "vrb_hrtf_" #rate "_begin:\n"                                                                                  \
        ".incbin \"" VRB_HRTF_DIR "/hrtf_music_hd_" #rate ".bino\"\n"                                                  \
        ".globl vrb_hrtf_" #rate "_end\n"                                                                              \
        ".hidden vrb_hrtf_" #rate "_end\n"                                                                             \
        "vrb_hrtf_" #rate "_end:\n"                                                                                    \
        ".popsection\n");                                                                                              \
    extern "C" const char vrb_hrtf_##rate##_begin[];                                                                   \
    extern "C" const char vrb_hrtf_##rate##_end[];

// The rate has to be a bare number: its digits are pasted into the labels, the C++ declarations
// and the name of the included file alike.
VRB_EMBED_HRTF(44100)
VRB_EMBED_HRTF(48000)
VRB_EMBED_HRTF(88200)
VRB_EMBED_HRTF(96000)
VRB_EMBED_HRTF(192000)

namespace {

// The bytes run from begin up to but not including end.
struct NamedResource {
    const char* name;
    const char* begin;
    const char* end;
};

// A new rate needs both a macro use above and a row here; without the row its bytes are embedded
// but cannot be found.
const NamedResource resources[] = {
    {"hrtf_music_hd_44100_bino", vrb_hrtf_44100_begin, vrb_hrtf_44100_end},
    {"hrtf_music_hd_48000_bino", vrb_hrtf_48000_begin, vrb_hrtf_48000_end},
    {"hrtf_music_hd_88200_bino", vrb_hrtf_88200_begin, vrb_hrtf_88200_end},
    {"hrtf_music_hd_96000_bino", vrb_hrtf_96000_begin, vrb_hrtf_96000_end},
    {"hrtf_music_hd_192000_bino", vrb_hrtf_192000_begin, vrb_hrtf_192000_end},
};

} // namespace

const char* getNamedResource(const char* name, int& size)
{
    // Cleared before any return, so both null results leave the caller with size 0.
    size = 0;
    if (name == nullptr)
        return nullptr;
    for (const NamedResource& resource : resources) {
        if (std::strcmp(name, resource.name) == 0) {
            // The labels enclose the included bytes directly, so their distance is the byte count.
            // The int result limits a resource to below 2 GiB.
            size = int(resource.end - resource.begin);
            return resource.begin;
        }
    }
    return nullptr;
}
