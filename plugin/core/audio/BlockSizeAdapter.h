#pragma once

#include "plugin/core/audio/AudioFifo.h"

#include <algorithm>
#include <atomic>

namespace QV {

// What the block adapter runs at the internal block size. The processor
// implements it on the runtime's core object; tests use their own.
class BlockProcessor
{
public:
    virtual ~BlockProcessor() = default;

    // Message thread, while no block runs: get ready for blocks of exactly
    // blockSize samples at sampleRate.
    virtual void prepareBlockProcessing(double sampleRate, int blockSize) = 0;

    // Audio thread (and the message thread during the warm-up): process
    // numFrames samples. Inputs and outputs may be the same channels.
    virtual void processBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                              int numFrames) noexcept = 0;
};

// The smallest internal block: the binaural renderer convolves in halves of
// a block, so a block of one sample would leave it silent.
inline constexpr int kSmallestInternalBlock = 2;

// The internal block size for a host's announced maximum block: the smallest
// power of two not below it and not below kSmallestInternalBlock; 0 for 0 or
// less.
int internalBlockSizeFor(int hostBlockSize) noexcept;

// The delay of the patch the adapter runs, in samples, as its product gives
// it: perHostSample × B + perHertz × fs + offset, rounded to the nearest whole
// number with halves going away from zero, plus addedSamples, plus
// rateCorrection when fs truncated to whole hertz equals correctedRate.
struct PatchLatency
{
    double perHostSample = 0.0;
    double perHertz = 0.0;
    double offset = 0.0;
    int addedSamples = 0;
    int correctedRate = 0;
    int rateCorrection = 0;
};

// The latency the plug-in reports for a prepare at sampleRate with host block
// size hostBlockSize and internal block size internalBlockSize: the patch's
// own delay at that rate plus the adapter's delay, outputPrimingFor(B, P)
// (0 when the two block sizes are equal).
int latencySamplesFor(const PatchLatency& patch, double sampleRate, int hostBlockSize, int internalBlockSize) noexcept;

// The silence the output FIFO starts with when host blocks of hostBlockSize
// feed internal blocks of internalBlockSize: P - gcd(B, P), the smallest
// constant delay at which every output sample can be served (0 when B = P).
int outputPrimingFor(int hostBlockSize, int internalBlockSize) noexcept;

// Serves host blocks of any length through a patch that always runs blocks
// of the internal size P. A host block of exactly P samples that arrives while
// nothing is buffered goes straight through; any other block is collected in
// a 2-channel input FIFO of P samples, the patch runs whenever that FIFO is
// full, and output is read back from a 4-channel output FIFO of P samples.
//
// Output samples the adapter cannot serve (the priming delay after prepare,
// and host blocks shorter than announced for which the output FIFO runs dry
// before the input FIFO fills) are silence, never the unprocessed input.
//
// prepare and setBlockProcessor run on the message thread while no block
// runs; the processing calls on the audio thread take no lock and allocate
// nothing.
class BlockSizeAdapter
{
public:
    static constexpr int inputChannels = 2;
    static constexpr int outputChannels = 4;

    // Links the adapter to what it runs (nullptr unlinks). Not owned.
    void setBlockProcessor(BlockProcessor* processor) noexcept { blockProcessor = processor; }

    // The adapter's part of the host's prepare call. The prepare counts as
    // changed when the host block size or the sample rate differ from the
    // last prepare, or the FIFOs are not sized yet. When changed: the
    // internal block size is picked, the FIFOs are sized, the linked
    // processor is prepared for it and about one second of silence is run
    // through the whole chain (when the rate and block size are positive),
    // then the input FIFO is emptied and the output FIFO starts with
    // outputPrimingFor(B, P) zeros, so blocks of the announced size are served
    // at a constant delay without gaps. The block counter always restarts at 0.
    // Gives whether the prepare counted as changed.
    bool prepare(double sampleRate, int hostBlockSize);

    // One host block: processSamples over the whole block, then the block
    // counter grows by 1. A block of 0 frames (or fewer) touches nothing and
    // is not counted. Always gives true.
    bool processHostBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                          int numFrames) noexcept;

    // One host block of numFrames samples that the caller moves through
    // `channels`, a working buffer that holds the prepared host block size
    // and is processed in place (its first numInputs channels in, its first
    // numOutputs channels out). The adapter alone splits a block longer than
    // that size: the block is taken in pieces of at most that size, each as
    // processSamples would take it, and for each piece in turn
    // `load(offset, length)` fills `channels` with the piece's input, the
    // piece runs through the patch, and `unload(offset, length)` takes its
    // output. The block counter grows by 1 for the whole block. A block of 0
    // frames (or fewer) touches nothing and is not counted. Audio thread;
    // allocates nothing.
    template <typename Load, typename Unload>
    void processHostBlockInPieces(float* const* channels, int numInputs, int numOutputs, int numFrames, Load&& load,
                                  Unload&& unload) noexcept
    {
        if (numFrames <= 0)
            return;
        forEachPiece(numFrames, [&](int offset, int length) {
            load(offset, length);
            processSamples(channels, numInputs, channels, numOutputs, length);
            unload(offset, length);
        });
        blockCount.fetch_add(1, std::memory_order_relaxed);
    }

    // Runs numFrames samples through the patch (direct or buffered). Blocks
    // longer than the prepared host block size are taken in pieces of that
    // size. Without a linked processor nothing happens; linked but not yet
    // prepared, the output is silence.
    void processSamples(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                        int numFrames) noexcept;

    int getHostBlockSize() const noexcept { return hostBlockSize; }
    int getInternalBlockSize() const noexcept { return internalBlockSize; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Host blocks handled since the last prepare; any thread may read it.
    int getBlockCount() const noexcept { return blockCount.load(std::memory_order_relaxed); }

    const AudioFifo& getInputFifo() const noexcept { return inputFifo; }
    const AudioFifo& getOutputFifo() const noexcept { return outputFifo; }

private:
    // Calls piece(offset, length) over numFrames samples in pieces of at most
    // the prepared host block size (one piece while nothing is prepared).
    template <typename Piece>
    void forEachPiece(int numFrames, Piece&& piece) const noexcept
    {
        const int longest = hostBlockSize > 0 ? hostBlockSize : numFrames;
        for (int offset = 0; offset < numFrames; offset += longest)
            piece(offset, std::min(longest, numFrames - offset));
    }

    void processPiece(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numFrames) noexcept;

    BlockProcessor* blockProcessor = nullptr;
    AudioFifo inputFifo;
    AudioFifo outputFifo;
    int hostBlockSize = 0;
    int internalBlockSize = 0;
    double sampleRate = 0.0;
    std::atomic<int> blockCount{0};
};

} // namespace QV
