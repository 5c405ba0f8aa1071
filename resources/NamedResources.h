#pragma once

// Files compiled into the plug-in, found by resource name: the file name with
// "." turned into "_" ("hrtf_music_hd_48000.bino" is "hrtf_music_hd_48000_bino").
// Holds the five HRIR sets, one per supported sample rate.

// The bytes of the resource called name, 16-byte aligned, read-only and alive
// for the whole process, with their count in size. A null or empty name, or a
// name that is not exactly one of the resources, gives null and size 0. Any
// thread may call it; it allocates nothing.
const char* getNamedResource(const char* name, int& size);
