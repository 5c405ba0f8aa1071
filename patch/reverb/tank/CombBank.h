#pragma once

#include "patch/delay/DelayFilters.h"
#include "patch/delay/DelayOwner.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace VRB {

// The taps of one comb output bank: comb k reads audio input k at a delay of
// size x tap scale x `constants[k]` ms; outputs 0, 1 and 2 are 0.355 x the
// combs 0, 1 and 3, output 3 is -0.355 x the sum of the other four, added in
// `sumOrder`.
struct CombBankTable {
    std::array<const char*, 14> names; // feedForward, feedBack of each comb in id order
    std::array<double, 7> constants;
    std::array<std::uint8_t, 4> sumOrder;
};

namespace tank_shapes {
inline constexpr PRT::SubpatcherShape kCombTaps{
    .inputChannels = 7, .outputChannels = 4, .signalInParams = 2, .signalBuffers = 3};
} // namespace tank_shapes

// "CombL~" and "CombR~": seven comb~ filters (a 0.5, b 0.99, c 0.5) on
// the tank's tap signals. Inputs 0..6 audio, 7 the size signal, 8 the tap
// scale; the data references 24 to 37 are the combs' lines in id order,
// feedForward before feedBack. A new rate (NaN counts as new), a new block
// size or a forced prepare empties the lines. `process` runs on the audio
// thread and allocates nothing.
class CombBank : public DelayOwner<14> {
public:
    static constexpr double kOutputGain = 0.355;
    static constexpr PRT::DataRefIndex kFirstDataRef = 24;

    explicit CombBank(const CombBankTable& table) noexcept;

    void initialize() override;
    // The combs' first size requests.
    void setUpObjects() override;

protected:
    void prepareObjects(bool forced) override;
    void run(const PRT::SampleValue* const* in, PRT::SampleValue* const* out, PRT::Index n) override;

private:
    enum Signal { kProduct, kSum, kCombOut };

    // One comb over a block into `y`, or added onto `y` when `accumulate`
    // (through `scratch`, which takes the comb's output first). With `steady`
    // the size x tap-scale product is `product` at every sample of the
    // block, so the comb runs at one delay; otherwise its delay follows the
    // product block sample by sample.
    void runComb(std::size_t k, bool steady, double product, const double* x, double* y, double* scratch, PRT::Index n,
                 bool accumulate) noexcept;

    const CombBankTable& table_;
    std::array<CombFilter, 7> combs_;
    bool combsSetUp_ = false;
};

inline constexpr CombBankTable kCombLTable{
    {"comb_tilde_01_feedForward_bufferobj", "comb_tilde_01_feedBack_bufferobj", "comb_tilde_02_feedForward_bufferobj",
     "comb_tilde_02_feedBack_bufferobj", "comb_tilde_03_feedForward_bufferobj", "comb_tilde_03_feedBack_bufferobj",
     "comb_tilde_04_feedForward_bufferobj", "comb_tilde_04_feedBack_bufferobj", "comb_tilde_05_feedForward_bufferobj",
     "comb_tilde_05_feedBack_bufferobj", "comb_tilde_06_feedForward_bufferobj", "comb_tilde_06_feedBack_bufferobj",
     "comb_tilde_07_feedForward_bufferobj", "comb_tilde_07_feedBack_bufferobj"},
    {110, 160, 50, 25, 69, 80, 75},
    {2, 4, 5, 6}};
inline constexpr CombBankTable kCombRTable{
    {"comb_tilde_08_feedForward_bufferobj", "comb_tilde_08_feedBack_bufferobj", "comb_tilde_09_feedForward_bufferobj",
     "comb_tilde_09_feedBack_bufferobj", "comb_tilde_10_feedForward_bufferobj", "comb_tilde_10_feedBack_bufferobj",
     "comb_tilde_11_feedForward_bufferobj", "comb_tilde_11_feedBack_bufferobj", "comb_tilde_12_feedForward_bufferobj",
     "comb_tilde_12_feedBack_bufferobj", "comb_tilde_13_feedForward_bufferobj", "comb_tilde_13_feedBack_bufferobj",
     "comb_tilde_14_feedForward_bufferobj", "comb_tilde_14_feedBack_bufferobj"},
    {110, 135, 55, 3, 35, 27, 52},
    {6, 5, 4, 2}};

struct PRTSubpatcher_637 : CombBank { // "CombL~"
    PRTSubpatcher_637() noexcept : CombBank(kCombLTable) {}
};
struct PRTSubpatcher_638 : CombBank { // "CombR~"
    PRTSubpatcher_638() noexcept : CombBank(kCombRTable) {}
};

} // namespace VRB
