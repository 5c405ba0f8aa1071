#pragma once

// The binaural engine's sizes and sources, and the renderer's engine.

#include <cstddef>
#include <cstdint>

#include "rilk/Binauralizer.h"
#include "rilk/RendererShell.h"

template <>
struct PRT::TestPeer<rilk::binauralizer> {
    static std::uint32_t fftSize(const rilk::binauralizer& e) { return e.fftsize; }
    static std::uint32_t blockSize(const rilk::binauralizer& e) { return e.blocksize; }
    // Bins of the output spectra, which hold real and imaginary parts apart.
    static std::size_t outputSpectrumBins(const rilk::binauralizer& e) { return e.outspectra.cols() / 2; }
    // Rows of the output spectra: R rows for each hop whose spectra wait.
    static std::size_t outputSpectrumRows(const rilk::binauralizer& e) { return e.outspectra.rows(); }
    static std::size_t partitions(const rilk::binauralizer& e) { return e.plan_.partitions; }
    static std::size_t outputRows(const rilk::binauralizer& e) { return e.outframes.rows(); }
    static std::size_t loadedSets(const rilk::binauralizer& e) { return e.sets.size(); }
    static std::size_t sourceCount(const rilk::binauralizer& e) { return e.sources.azimuth.numel(); }
    static std::size_t group(const rilk::binauralizer& e, std::size_t i) { return e.sources.group(i); }
    // The engine's own (negated) azimuth of source i, in radians.
    static float azimuth(const rilk::binauralizer& e, std::size_t i) { return e.sources.azimuth(i); }
};

template <>
struct PRT::TestPeer<VRB::PRTSubpatcher_RILK> {
    static const rilk::binauralizer& engine(const VRB::PRTSubpatcher_RILK& r) { return r.engine_; }
};
