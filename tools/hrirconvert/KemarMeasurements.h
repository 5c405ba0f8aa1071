#pragma once

// The MIT KEMAR measurements (normal pinna) as the HRIR sets carry them:
// read from the SOFA file with libmysofa, cut to 128 taps at 44100 Hz and
// resampled band-limited to the set's rate. Build-time only: the plug-in
// never links libmysofa.

#include <cstddef>
#include <string>
#include <vector>

namespace hrirconvert {

// One rate's measurements. Directions are radians; positive azimuth is the
// listener's left and `left` holds receiver 0 (the left ear), as the
// renderer expects. Impulse responses are row-major: tap t of measurement d
// at d * taps + t.
struct KemarMeasurements {
    int sampleRate = 0;
    int taps = 0;
    std::vector<float> azimuth;
    std::vector<float> elevation;
    std::vector<float> left;
    std::vector<float> right;

    std::size_t directions() const { return azimuth.size(); }
};

// Taps kept at 44100 Hz, and the length of the raised-cosine fade-out laid
// over the last of them.
inline constexpr int kemarTapsAt44100 = 128;
inline constexpr int kemarFadeTaps = 16;

// ceil(128 * rate / 44100): 128, 140, 256, 279 and 558 at 44100, 48000,
// 88200, 96000 and 192000 Hz.
int kemarTapsAt(int sampleRate);

// Reads the SOFA file and makes the set of sampleRate. Throws
// std::runtime_error naming the file and the reason when the file is not the
// expected measurement (710 directions, two receivers, 512 taps, 44100 Hz,
// spherical positions in degrees) or libmysofa fails.
KemarMeasurements loadKemarMeasurements(const std::string& sofaPath, int sampleRate);

} // namespace hrirconvert
