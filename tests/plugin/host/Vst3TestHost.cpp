// A small VST3 host for the command line, on JUCE's own VST3 hosting: it
// loads a .vst3 bundle through its real entry points, lists the parameters,
// prepares an instance, runs audio through it (a built-in test signal or a
// WAV file) and on with silence through the reverb's tail when asked, writes
// the stereo result as a WAV file and can save the state and restore it into
// a fresh instance. Every check it is asked for that fails
// makes it exit with status 1.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The command line after parsing. A check that was not asked for keeps its default, -1 or an empty
// string or list, and run() skips it; this is why 0 can be a real expectation for the parameter
// count, the latency and the decay.
struct Options
{
    juce::String bundle;
    juce::String inputWav;
    juce::String outputWav;
    // Applies to the generated signals only: with an input file, the file's own rate is used
    // throughout.
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 3.0;
    bool tail = false;
    double tailMaxSeconds = 30.0;
    bool stateRoundTrip = false;
    juce::String expectName;
    juce::String expectVendor;
    juce::String expectVersion;
    int expectParameters = -1;
    juce::StringArray expectParameterNames;
    juce::StringArray expectParameterLabels;
    juce::StringArray expectSteppedParameters;
    // An empty list is a meaningful expectation here, namely that no parameter is stepped, so
    // whether the option was given needs a flag of its own.
    bool expectSteppedParametersGiven = false;
    int expectLatency = -1;
    bool expectSound = false;
    bool impulse = false;
    double expectDecayDb = -1.0;
    // Any value below 0 counts as not asked for.
    double expectEarCorrelationBelow = -1.0;
};

void printUsage()
{
    // One string from adjacent literals. The defaults quoted in it repeat those in Options and the
    // option names repeat the branches of parse(), so a change there has to be made here too.
    std::cout << "usage: vst3_test_host <bundle.vst3> [options]\n"
                 "  --input FILE.wav        process this file instead of the built-in test signal\n"
                 "  --output FILE.wav       write the processed stereo audio here (32-bit float)\n"
                 "  --rate HZ               sample rate for the test signal (default 48000)\n"
                 "  --block N               host block size (default 512)\n"
                 "  --seconds S             length of the test signal (default 3)\n"
                 "  --tail                  after the input, go on with silence until the output has stayed below\n"
                 "                          -90 dBFS for half a second (the reverb's tail), and end the output where\n"
                 "                          it last reached -90 dBFS\n"
                 "  --tail-max S            the longest tail --tail renders, in seconds (default 30)\n"
                 "  --state-roundtrip       save the state and restore it into a fresh instance\n"
                 "  --expect-name NAME      fail unless the plug-in has this name\n"
                 "  --expect-vendor NAME    fail unless the plug-in's vendor is this name\n"
                 "  --expect-version TEXT   fail unless the plug-in's version is this text\n"
                 "  --expect-parameters N   fail unless the plug-in shows N parameters\n"
                 "  --expect-parameter-names A,B,...  fail unless the parameters have these names, in order\n"
                 "  --expect-parameter-labels A,B,... fail unless the parameters have these unit labels (UTF-8), in\n"
                 "                          order; an empty item is an empty label\n"
                 "  --expect-stepped-parameters A,B,...  fail unless exactly these parameters (by name) are stepped\n"
                 "                          (discrete in the VST3 parameter information)\n"
                 "  --expect-latency N      fail unless the plug-in reports N samples of latency once prepared\n"
                 "  --expect-sound          fail when every output sample is zero\n"
                 "  --impulse               use a one-sample impulse (1.0 at sample 0, both channels) as the input\n"
                 "  --expect-decay DB       fail unless the 250 ms RMS windows fall from the loudest one on (down\n"
                 "                          to -150 dBFS, below which they count as silence) and the last\n"
                 "                          is at least DB below the loudest\n"
                 "  --expect-ears-differ C  fail unless the lag-0 correlation of left and right is below C\n";
}

// Fills o from the arguments and returns false when the usage text should be shown: for an unknown
// option, an option without its value, a second bundle or a number out of range.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const juce::String arg(argv[i]);
        // Consumes the following argument by advancing i. When there is none, the branch's
        // condition is false and the chain runs on: a trailing "--rate" matches nothing further,
        // is no bundle because of its dashes, and ends in the final return false.
        auto next = [&](juce::String& into) {
            if (i + 1 >= argc)
                return false;
            // Read as UTF-8, so that names and unit labels beyond ASCII compare equal to the
            // plug-in's.
            into = juce::String(juce::CharPointer_UTF8(argv[++i]));
            return true;
        };
        juce::String value;
        if (arg == "--input" && next(value))
            o.inputWav = value;
        else if (arg == "--output" && next(value))
            o.outputWav = value;
        else if (arg == "--rate" && next(value))
            o.sampleRate = value.getDoubleValue();
        else if (arg == "--block" && next(value))
            o.blockSize = value.getIntValue();
        else if (arg == "--seconds" && next(value))
            o.seconds = value.getDoubleValue();
        else if (arg == "--tail")
            o.tail = true;
        else if (arg == "--tail-max" && next(value))
            o.tailMaxSeconds = value.getDoubleValue();
        else if (arg == "--expect-name" && next(value))
            o.expectName = value;
        else if (arg == "--expect-vendor" && next(value))
            o.expectVendor = value;
        else if (arg == "--expect-version" && next(value))
            o.expectVersion = value;
        else if (arg == "--expect-parameters" && next(value))
            o.expectParameters = value.getIntValue();
        else if (arg == "--expect-parameter-names" && next(value))
            o.expectParameterNames = juce::StringArray::fromTokens(value, ",", "");
        else if (arg == "--expect-parameter-labels" && next(value))
            o.expectParameterLabels = juce::StringArray::fromTokens(value, ",", "");
        else if (arg == "--expect-stepped-parameters" && next(value)) {
            // Empty items are dropped, so "" gives an empty list and asks for no stepped parameter
            // at all. The names and labels above keep theirs, because "dB,,%" has to mean an empty
            // label in the middle.
            o.expectSteppedParameters = juce::StringArray::fromTokens(value, ",", "");
            o.expectSteppedParameters.removeEmptyStrings();
            o.expectSteppedParametersGiven = true;
        } else if (arg == "--expect-latency" && next(value))
            o.expectLatency = value.getIntValue();
        else if (arg == "--expect-sound")
            o.expectSound = true;
        else if (arg == "--impulse")
            o.impulse = true;
        else if (arg == "--expect-decay" && next(value))
            o.expectDecayDb = value.getDoubleValue();
        else if (arg == "--expect-ears-differ" && next(value))
            o.expectEarCorrelationBelow = value.getDoubleValue();
        else if (arg == "--state-roundtrip")
            o.stateRoundTrip = true;
        else if (!arg.startsWith("--") && o.bundle.isEmpty())
            o.bundle = juce::String(juce::CharPointer_UTF8(argv[i]));
        else
            return false;
    }
    // Text that is no number reads as 0, so "--rate abc" is refused here together with real zeros
    // and negative values. A longest tail of 0 is allowed.
    return o.bundle.isNotEmpty() && o.sampleRate > 0.0 && o.blockSize > 0 && o.seconds > 0.0 && o.tailMaxSeconds >= 0.0;
}

// The built-in test signal: half-second tone bursts once a second, 440 Hz on
// the left and 660 Hz on the right at -12 dBFS with 10 ms fades, so that a
// reverb's tail shows between the bursts.
juce::AudioBuffer<float> testSignal(double rate, double seconds)
{
    // For example 48000 Hz for 3 s gives 144000 samples.
    const int length = static_cast<int>(std::lround(rate * seconds));
    juce::AudioBuffer<float> buffer(2, length);
    // 10^(-0.6), about 0.251.
    const double amplitude = std::pow(10.0, -12.0 / 20.0);
    // At 48000 Hz the fade takes 480 samples and the burst 24000.
    const double fade = 0.010 * rate;
    const double burst = 0.5 * rate;
    for (int ch = 0; ch < 2; ++ch) {
        const double frequency = ch == 0 ? 440.0 : 660.0;
        for (int i = 0; i < length; ++i) {
            // The position within the current second, which is what makes the burst repeat.
            const double inSecond = std::fmod(static_cast<double>(i), rate);
            double gain = 0.0;
            // The smallest of the three is the envelope. At 48000 Hz, sample 240 has 240 / 480 =
            // 0.5 on the way up, sample 23760 has (24000 - 23760) / 480 = 0.5 on the way down, and
            // between 480 and 23520 the gain is 1. From 24000 on it stays 0.
            if (inSecond < burst)
                gain = std::min({1.0, inSecond / fade, (burst - inSecond) / fade});
            // The sine's phase counts from the start of the buffer and not of the burst; the fade
            // from zero keeps a burst from starting with a step.
            buffer.setSample(
                ch, i,
                static_cast<float>(amplitude * gain *
                                   std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate)));
        }
    }
    return buffer;
}

juce::AudioBuffer<float> impulseSignal(double rate, double seconds)
{
    juce::AudioBuffer<float> buffer(2, static_cast<int>(std::lround(rate * seconds)));
    // A new AudioBuffer's samples are not initialised, so everything but the impulse has to be set
    // to zero here.
    buffer.clear();
    // A very short length can round to no samples: 0.00001 s at 48000 Hz is 0.48 and becomes 0.
    if (buffer.getNumSamples() > 0)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample(ch, 0, 1.0f);
    return buffer;
}

// The level of consecutive windows of both channels together, in dB (RMS).
std::vector<double> windowLevels(const juce::AudioBuffer<float>& audio, int window)
{
    // Only full windows count: 30000 samples with a window of 12000 give two levels, and the last
    // 6000 samples are left out. The window has to be at least 1, since the loop advances by it.
    std::vector<double> levels;
    for (int start = 0; start + window <= audio.getNumSamples(); start += window) {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + window; ++i)
                sum += double(audio.getSample(ch, i)) * double(audio.getSample(ch, i));
        // The mean square over both channels, hence 2 * window; 10 log10 of it equals 20 log10 of
        // the RMS. The tiny addend keeps the logarithm finite, so digital silence comes out as
        // -3000 dB and can still be compared.
        levels.push_back(10.0 * std::log10(sum / (2.0 * window) + 1e-300));
    }
    return levels;
}

// sum(l r) / sqrt(sum(l^2) sum(r^2)); 1 when either channel is silent.
double earCorrelation(const juce::AudioBuffer<float>& audio)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i) {
        const double l = audio.getSample(0, i), r = audio.getSample(1, i);
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    // Besides avoiding a division by zero, the 1 makes a dead channel fail the check for differing
    // ears for any threshold up to 1.
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 1.0;
}

// The first sample of either channel above 1/1000 of the peak (-60 dB), or -1.
int onsetSample(const juce::AudioBuffer<float>& audio)
{
    // The peak is taken over both channels, so one threshold serves both: a peak of 0.5 gives
    // 0.0005. A silent buffer gives 0 and ends in -1.
    const float threshold = 0.001f * audio.getMagnitude(0, audio.getNumSamples());
    // Samples in the outer loop and channels in the inner one, so the result is the earliest
    // arrival in either channel.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (std::fabs(audio.getSample(ch, i)) > threshold && threshold > 0.0f)
                return i;
    return -1;
}

// A WAV (or AIFF) file's first two channels as the input's left and right
// (a mono file feeds both), its rate and how many channels it has.
bool readWav(const juce::File& file, juce::AudioBuffer<float>& into, double& rate, int& channels)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Null when none of the registered formats recognises the file, or when it cannot be opened.
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return false;
    const auto length = static_cast<int>(reader->lengthInSamples);
    into.setSize(2, length);
    reader->read(&into, 0, length, 0, true, true); // a mono file fills both channels
    if (reader->numChannels == 1)
        into.copyFrom(1, 0, into, 0, 0, length);
    // Replaces the rate the caller passed in; nothing is resampled, so the plug-in is later
    // prepared at the file's rate.
    rate = reader->sampleRate;
    // The file's own count, even when only two channels were read, so that the caller can say what
    // was left out.
    channels = static_cast<int>(reader->numChannels);
    return true;
}

// The rates the plug-in has an HRIR set for; at any other rate its wet signal
// is silent.
constexpr int hrirRates[] = {VRB_HRTF_RATES_LIST};

// One line on each thing about a user's file that the render does not show:
// a file without samples, channels left out, a rate without an HRIR set.
void noteWhatTheFileGives(const juce::String& name, int samples, double rate, int channels)
{
    if (samples == 0)
        std::cout << "note: " << name << " holds no samples: the plug-in renders only silence\n";
    if (channels > 2)
        std::cout << "note: " << name << " has " << channels << " channels: channels 1 and 2 are rendered as left and "
                  << "right, channels 3 to " << channels << " are left out\n";
    // The first comparison guards the cast: 44100.5 would be cut to 44100 and could wrongly match
    // a rate in the list.
    const bool hasSet = rate == std::round(rate) && std::find(std::begin(hrirRates), std::end(hrirRates),
                                                              static_cast<int>(rate)) != std::end(hrirRates);
    if (!hasSet) {
        juce::StringArray rates;
        for (int r : hrirRates)
            rates.add(juce::String(r));
        std::cout << "note: " << name << " is at " << rate
                  << " Hz, a rate without an HRIR set (the plug-in has them at " << rates.joinIntoString(", ")
                  << " Hz): the wet signal is silent, and at the default Amount (100 %) "
                  << "so is the whole output\n";
    }
}

// Returns false when the file cannot be opened, the format refuses the settings or the samples
// cannot be written.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // JUCE's file output stream goes on at the end of an existing file, so an old one has to go
    // first or the new WAV data would follow it.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream(file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created. On failure the unique_ptr still
    // owns it and closes it. 32 bits make JUCE write floating point samples, which keeps peaks
    // above full scale.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// Runs the message loop for 50 ms, because a console program has no loop of its own to deliver
// what JUCE and the plug-in post to it. Needs the JUCE initialiser in main() to be alive.
void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(50); }

// Returns null after printing the reason. The first instance and the one for the state check both
// come from here with the same rate and block size.
std::unique_ptr<juce::AudioPluginInstance>
createInstance(juce::AudioPluginFormat& format, const juce::PluginDescription& description, double rate, int block)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription(description, rate, block, error);
    if (instance == nullptr)
        std::cerr << "error: cannot create an instance: " << error << "\n";
    return instance;
}

// Brings an instance to stereo in, stereo out and ready to process. The bus layout has to be
// settled before prepareToPlay, since JUCE does not expect it to change while an instance is
// prepared.
bool prepare(juce::AudioPluginInstance& instance, double rate, int block)
{
    auto layout = instance.getBusesLayout();
    // Only the main bus of each direction is changed. A plug-in without an input bus skips this,
    // and further buses keep their layout.
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (!instance.setBusesLayout(layout)) {
        std::cerr << "error: the plug-in refuses stereo in, stereo out\n";
        return false;
    }
    instance.enableAllBuses();
    instance.setRateAndBufferSizeDetails(rate, block);
    instance.prepareToPlay(rate, block);
    // Lets messages posted during the preparation be handled before the caller reads the latency
    // or sends audio.
    pumpMessages();
    return true;
}

// Where a reverb's tail counts as ended: the output below -90 dBFS.
constexpr float tailEndLevel = 3.16227766e-5f; // 10^(-90 / 20)

// How far process() may go on after the input. The defaults stand for no tail at all.
struct Tail
{
    int maxSamples = 0;   // 0: the output is as long as the input
    int quietSamples = 0; // how long the output must stay below tailEndLevel
};

// processedSamples can exceed the length of audio, because the quiet stretch that proves the end
// of the tail is rendered and then cut off.
struct Render
{
    juce::AudioBuffer<float> audio;
    int processedSamples = 0;
    bool tailEnded = false; // the output fell below tailEndLevel within the tail's limit
};

// Runs `input` through the instance in host blocks of `block` samples. With
// a tail, goes on with silent blocks until the output has stayed below
// tailEndLevel for tail.quietSamples or the tail reached tail.maxSamples, and
// ends the output after its last sample at or above that level (never before
// the input's end).
Render process(juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, int block, Tail tail = {})
{
    const int length = input.getNumSamples();
    const int end = length + tail.maxSamples;
    // processBlock uses one buffer for input and output, so it needs the larger of the two counts,
    // and at least 2 because the input is copied into two channels and the output read from two.
    const int channels = std::max({instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels(), 2});
    juce::AudioBuffer<float> buffer(channels, block);
    Render render;
    // Sized once for the longest possible result and trimmed at the end, so nothing has to grow
    // while rendering.
    render.audio.setSize(2, end);
    juce::MidiBuffer midi;
    int loudUntil = 0; // one past the last output sample at or above tailEndLevel
    int done = 0;
    // The first half carries the input through to its end however quiet the output is. The second
    // half renders the tail. An output that was already quiet for the last tail.quietSamples of
    // the input gets no tail blocks; without a tail, end equals length and the second half is
    // never true.
    while (done < length || (done < end && done - loudUntil < tail.quietSamples)) {
        // The last block of the input is cut at its end, so the tail starts on a block of its own:
        // 1000 samples in blocks of 512 run as 512 and 488.
        const int n = std::min(block, (done < length ? length : end) - done);
        // The final true keeps the allocated memory when a block is shorter than the one before.
        buffer.setSize(channels, n, false, false, true);
        // The buffer still holds the previous block's output, which would otherwise be fed back
        // in. During the tail this cleared buffer is the silent input.
        buffer.clear();
        if (done < length)
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, input, ch, done, n);
        // The plug-in may have left events of its own in the buffer during the last block.
        midi.clear();
        instance.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            render.audio.copyFrom(ch, done, buffer, ch, 0, n);
        for (int i = 0; i < n; ++i)
            if (std::fabs(buffer.getSample(0, i)) >= tailEndLevel || std::fabs(buffer.getSample(1, i)) >= tailEndLevel)
                loudUntil = done + i + 1;
        done += n;
    }
    render.processedSamples = done;
    // False when the limit came first, even if the output had just become quiet but not for long
    // enough.
    render.tailEnded = tail.maxSamples > 0 && done - loudUntil >= tail.quietSamples;
    // With an input of 48000 samples and the last loud one at 59999, loudUntil is 60000 and so is
    // the length of the result. Had the output gone quiet at 30000, it would still be 48000. The
    // last argument keeps the samples already rendered.
    render.audio.setSize(2, tail.maxSamples > 0 ? std::max(length, loudUntil) : length, true);
    return render;
}

void listParameters(juce::AudioPluginInstance& instance)
{
    const auto& parameters = instance.getParameters();
    std::cout << "parameters: " << parameters.size() << "\n";
    for (auto* p : parameters) {
        juce::String id;
        // Only hosted parameters have an ID; for any other the field is printed empty.
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            id = hosted->getParameterID();
        std::cout << "  [" << p->getParameterIndex() << "] " << p->getName(64) << "  id " << id << "  value "
                  << p->getValue() << " (" << p->getCurrentValueAsText() << " " << p->getLabel() << ")  default "
                  << p->getDefaultValue() << "  steps " << p->getNumSteps() << (p->isDiscrete() ? " (stepped)" : "")
                  << "\n";
    }
}

// Does the whole job and returns the exit status. What makes going on pointless, such as a missing
// bundle or a refused layout, returns 1 at once. A failed check is only counted, so one run
// reports them all.
int run(const Options& o)
{
    // An absolute path is taken as it is; a relative one starts from the working directory.
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(o.bundle);
    if (!bundle.exists()) {
        std::cerr << "error: no such bundle: " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty()) {
        std::cerr << "error: no VST3 plug-in found in " << bundle.getFullPathName() << "\n";
        return 1;
    }
    // Only the first plug-in found in the bundle is tested.
    const auto description = *types[0];
    std::cout << "loaded " << bundle.getFullPathName() << "\n"
              << "  name \"" << description.name << "\", vendor \"" << description.manufacturerName << "\", version "
              << description.version << ", category " << description.category << ", id "
              << description.createIdentifierString() << "\n";

    int failures = 0;
    // Prints every result, passed or failed, and counts the failures that decide the exit status
    // at the end.
    auto check = [&](bool ok, const juce::String& what) {
        std::cout << (ok ? "  ok: " : "  FAILED: ") << what << "\n";
        if (!ok)
            ++failures;
    };
    if (o.expectName.isNotEmpty())
        check(description.name == o.expectName, "name is \"" + o.expectName + "\"");
    if (o.expectVendor.isNotEmpty())
        check(description.manufacturerName == o.expectVendor, "vendor is \"" + o.expectVendor + "\"");
    if (o.expectVersion.isNotEmpty())
        check(description.version == o.expectVersion, "version is " + o.expectVersion);

    // The audio to process.
    juce::AudioBuffer<float> input;
    // Starts as the option's value, and readWav replaces it with the file's. Everything below uses
    // this variable and not o.sampleRate. An input file also takes precedence over --impulse.
    double rate = o.sampleRate;
    if (o.inputWav.isNotEmpty()) {
        int channels = 0;
        if (!readWav(juce::File::getCurrentWorkingDirectory().getChildFile(o.inputWav), input, rate, channels)) {
            std::cerr << "error: cannot read " << o.inputWav << "\n";
            return 1;
        }
        std::cout << "input " << o.inputWav << ": " << input.getNumSamples() << " samples at " << rate << " Hz, "
                  << channels << (channels == 1 ? " channel" : " channels") << "\n";
        noteWhatTheFileGives(o.inputWav, input.getNumSamples(), rate, channels);
    } else if (o.impulse) {
        input = impulseSignal(rate, o.seconds);
        std::cout << "input: a one-sample impulse, " << o.seconds << " s at " << rate << " Hz\n";
    } else {
        input = testSignal(rate, o.seconds);
        std::cout << "input: built-in test signal, " << o.seconds << " s at " << rate
                  << " Hz: 0.5 s tone bursts once a second, 440 Hz left and 660 Hz right at -12 dBFS\n";
    }

    // Created only now, because the rate is not settled until the input has been read.
    auto instance = createInstance(format, description, rate, o.blockSize);
    if (instance == nullptr)
        return 1;
    listParameters(*instance);
    if (o.expectParameters >= 0)
        check(instance->getParameters().size() == o.expectParameters,
              "shows " + juce::String(o.expectParameters) + " parameters");

    // The lists have to match in number, order and spelling. The 64 is a length limit on the name
    // and is the same one as in the printed listing.
    if (o.expectParameterNames.size() > 0) {
        juce::StringArray names;
        for (auto* p : instance->getParameters())
            names.add(p->getName(64));
        check(names == o.expectParameterNames, "parameter names are " + o.expectParameterNames.joinIntoString(", "));
    }
    if (o.expectParameterLabels.size() > 0) {
        juce::StringArray labels;
        for (auto* p : instance->getParameters())
            labels.add(p->getLabel());
        check(labels == o.expectParameterLabels,
              "parameter labels are \"" + o.expectParameterLabels.joinIntoString("\", \"") + "\"");
    }
    if (o.expectSteppedParametersGiven) {
        juce::StringArray stepped;
        // Collected in the order of the parameters, so the expected names have to be given in that
        // order too.
        for (auto* p : instance->getParameters())
            if (p->isDiscrete())
                stepped.add(p->getName(64));
        check(stepped == o.expectSteppedParameters,
              "stepped parameters are " + o.expectSteppedParameters.joinIntoString(", "));
    }

    if (!prepare(*instance, rate, o.blockSize))
        return 1;
    // Latency and tail length are asked for after preparing, since a plug-in may work them out
    // from the rate and block size.
    std::cout << "prepared at " << rate << " Hz with " << o.blockSize << "-sample blocks; latency "
              << instance->getLatencySamples() << " samples; reported tail " << instance->getTailLengthSeconds()
              << " s\n";
    if (o.expectLatency >= 0)
        check(instance->getLatencySamples() == o.expectLatency,
              "reports a latency of " + juce::String(o.expectLatency) + " samples");

    Tail tail;
    if (o.tail) {
        // With the default 30 s at 48000 Hz the tail may take 1440000 samples, and 24000 quiet
        // ones end it.
        tail.maxSamples = static_cast<int>(std::lround(o.tailMaxSeconds * rate));
        tail.quietSamples = static_cast<int>(std::lround(0.5 * rate));
    }
    const auto render = process(*instance, input, o.blockSize, tail);
    const auto& output = render.audio;
    if (o.tail) {
        // Not negative, as process() with a tail never returns less than the input's length.
        const int tailSamples = output.getNumSamples() - input.getNumSamples();
        std::cout << "tail: " << tailSamples << " samples (" << tailSamples / rate << " s) after the input, "
                  << (render.tailEnded ? "until the output stayed below -90 dBFS"
                                       : "cut at the limit of " + juce::String(o.tailMaxSeconds) +
                                             " s before the output fell below -90 dBFS")
                  << "\n";
    }
    bool finite = true;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            finite = finite && std::isfinite(output.getSample(ch, i));
    // The block count is rounded up: 1000 samples in blocks of 512 give (1000 + 511) / 512 = 2.
    std::cout << "processed " << render.processedSamples << " samples in "
              << (render.processedSamples + o.blockSize - 1) / o.blockSize << " blocks; output peak "
              << output.getMagnitude(0, output.getNumSamples()) << ", RMS left "
              << output.getRMSLevel(0, 0, output.getNumSamples()) << ", right "
              << output.getRMSLevel(1, 0, output.getNumSamples()) << "\n";
    check(finite, "output is finite");
    // A render with no sample above zero is never reported as fine: it fails
    // when sound is expected and is named plainly otherwise.
    const bool silent = output.getMagnitude(0, output.getNumSamples()) == 0.0f;
    if (o.expectSound)
        check(!silent, "output is not silent");
    else if (silent)
        std::cout << "  SILENT: every output sample is zero\n";

    const int onset = onsetSample(output);
    // Printed for comparison with the reported latency, not checked. An onset of -1 means the
    // output is silent, and its time is then shown as 0 ms.
    std::cout << "first arrival (above -60 dB of the peak): sample " << onset << " ("
              << (onset < 0 ? 0.0 : 1000.0 * onset / rate) << " ms); reported latency " << instance->getLatencySamples()
              << " samples\n";
    if (o.expectDecayDb >= 0.0) {
        // 12000 samples at 48000 Hz.
        const auto levels = windowLevels(output, static_cast<int>(std::lround(0.25 * rate)));
        const auto loudest = std::max_element(levels.begin(), levels.end());
        // Without a single full window, max_element returns the end. falls is then false from the
        // start, which keeps the loop and the check below from dereferencing it.
        bool falls = loudest != levels.end();
        std::cout << "250 ms window levels (dB):";
        for (double level : levels)
            std::cout << " " << juce::String(level, 1);
        std::cout << "\n";
        // The reverb's modulation is seeded from the clock, so far down the
        // tail a window may come out a fraction of a dB above the one before.
        // A window below the floor of 24-bit audio counts as silence: it may
        // rise over the one before as long as it stays there.
        constexpr double kSilenceDb = -150.0;
        // Windows before the loudest are ignored. After it, -12, -30, -29.5 fails at the last
        // step, while -12, -160, -155 passes because both late windows lie under the silence
        // floor. A signal with repeated bursts can raise the level again, so the impulse suits
        // this check best.
        for (auto it = loudest; falls && it + 1 < levels.end(); ++it)
            falls = *(it + 1) <= *it || *(it + 1) <= kSilenceDb;
        // With 40 asked for and the loudest window at -12 dB, the last one has to be at -52 dB or
        // lower. The test for an empty list has to stand before levels.back().
        check(falls && !levels.empty() && levels.back() <= *loudest - o.expectDecayDb,
              "the tail decays: windows fall from the loudest, the last " + juce::String(o.expectDecayDb) +
                  " dB or more below it");
    }
    if (o.expectEarCorrelationBelow >= 0.0) {
        // Identical ears give 1, unrelated ones a value near 0.
        const double correlation = earCorrelation(output);
        std::cout << "lag-0 correlation of the ears: " << correlation << "\n";
        check(correlation < o.expectEarCorrelationBelow,
              "the ears differ: correlation below " + juce::String(o.expectEarCorrelationBelow));
    }

    if (o.outputWav.isNotEmpty()) {
        // Written at the rate it was processed at. A failure to write counts as a failed check, so
        // the state check below still runs.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(o.outputWav);
        const bool written = writeWav(file, output, rate);
        check(written, "wrote " + file.getFullPathName() + " (stereo, 32-bit float)");
    }

    if (o.stateRoundTrip) {
        juce::MemoryBlock saved;
        // Taken after the render, so this is the state of an instance that has been in use.
        instance->getStateInformation(saved);
        std::cout << "state: " << saved.getSize() << " bytes\n";

        // A second instance rather than the first one again: restoring into the first would prove
        // nothing, as it holds these values already.
        auto fresh = createInstance(format, description, rate, o.blockSize);
        if (fresh == nullptr)
            return 1;
        if (!prepare(*fresh, rate, o.blockSize))
            return 1;
        // Restored only after prepare(), as when a host loads a preset into a running plug-in.
        fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        // A host keeps processing: the plug-in reports restored values after
        // its next block.
        process(*fresh, testSignal(rate, 0.1), o.blockSize);
        // Gives changes that the block above reported through messages the time to arrive before
        // the state and the values are read back.
        pumpMessages();

        juce::MemoryBlock restored;
        fresh->getStateInformation(restored);
        // A comparison byte by byte, so the plug-in has to write equal settings in the same form
        // each time.
        check(restored == saved, "a fresh instance restored from the state saves the same state");

        const auto& a = instance->getParameters();
        const auto& b = fresh->getParameters();
        // The counts are compared first, and the loop stops at the first difference, so b is not
        // indexed past its end. The values have to be exactly equal, with no tolerance.
        bool same = a.size() == b.size();
        for (int i = 0; same && i < a.size(); ++i)
            same = a[i]->getValue() == b[i]->getValue();
        check(same, "the fresh instance has the same parameter values");
        fresh->releaseResources();
    }

    instance->releaseResources();
    // Destroyed before the last round of messages, so that anything its destruction posts is
    // handled while the format and JUCE are still alive.
    instance.reset();
    pumpMessages();

    if (failures > 0)
        std::cout << failures << " check(s) failed\n";
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // Bad arguments end here with status 2, before JUCE is started, so a caller can tell them from
    // a failed check or a failed load, which give 1.
    if (!parse(argc, argv, options)) {
        printUsage();
        return 2;
    }
    // Sets up JUCE's message manager and takes it down at the end of main(), so it has to outlive
    // everything that run() creates.
    juce::ScopedJuceInitialiser_GUI juce;
    return run(options);
}
