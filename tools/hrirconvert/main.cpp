// hrir_convert: makes the embedded HRIR sets from the MIT KEMAR measurements.
//
//     hrir_convert <KEMAR SOFA file> <output folder> <rate>...
//
// Writes <output folder>/hrtf_music_hd_<rate>.bino for each rate: the
// measurements cut and resampled to the rate, the direction table, the
// responses scrambled with crypto (flag 1). Each set is read back with
// readbin before it is written. The bytes depend only on the SOFA file, so two
// runs give identical files. Exits with 1 and the reason on any failure.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "ferrix/hrirtools"
#include "hrirconvert/BinoWriter.h"
#include "hrirconvert/DirectionTable.h"
#include "hrirconvert/KemarMeasurements.h"

namespace {

ferrix::hrirtools<float> makeSet(const hrirconvert::KemarMeasurements& measured, const ferrix::matrix<int>& table)
{
    const std::size_t d = measured.directions();
    const auto taps = std::size_t(measured.taps);
    ferrix::hrirtools<float> set;
    set.name.clear();
    set.frequency = measured.sampleRate;
    set.azimuth = ferrix::matrix<float>(1, d);
    set.elevation = ferrix::matrix<float>(1, d);
    set.left = ferrix::matrix<float>(d, taps);
    set.right = ferrix::matrix<float>(d, taps);
    for (std::size_t m = 0; m < d; ++m) {
        set.azimuth(m) = measured.azimuth[m];
        set.elevation(m) = measured.elevation[m];
    }
    for (std::size_t k = 0; k < d * taps; ++k) {
        set.left(k) = measured.left[k];
        set.right(k) = measured.right[k];
    }
    set.table = table;
    set.scrambled = 0;
    return set;
}

void writeFile(const std::filesystem::path& path, const std::vector<char>& bytes)
{
    const std::filesystem::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <KEMAR SOFA file> <output folder> <rate>...\n", argv[0]);
        return 1;
    }
    try {
        const std::string sofa = argv[1];
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder);
        ferrix::matrix<int> table;
        for (int a = 3; a < argc; ++a) {
            const int rate = std::stoi(argv[a]);
            const hrirconvert::KemarMeasurements measured = hrirconvert::loadKemarMeasurements(sofa, rate);
            ferrix::hrirtools<float> set = makeSet(measured, ferrix::matrix<int>());
            if (table.empty())
                table = hrirconvert::nearestDirectionTable(set.azimuth, set.elevation);
            set.table = table;
            set.crypto();
            const std::vector<char> bytes = hrirconvert::binoBytes(set);

            const ferrix::hrirtools<float> check{std::span<const char>(bytes)};
            if (!check.status || check.scrambled != 0 || check.left.rows() != measured.directions() ||
                check.left.cols() != std::size_t(measured.taps))
                throw std::runtime_error("the set of " + std::to_string(rate) + " Hz does not read back");
            writeFile(folder / ("hrtf_music_hd_" + std::to_string(rate) + ".bino"), bytes);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hrir_convert: %s\n", e.what());
        return 1;
    }
    return 0;
}
