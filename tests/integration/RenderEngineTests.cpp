/*
 * Integration tests of the audio engine: each writes a seeded synthetic stereo signal to a WAV
 * file in a per-test temporary folder, has the test host run its render command on the built
 * bundle with command-line options, and reads the rendered file back. The RenderEngine fixture
 * owns that folder and numbers every output, so repeated renders in one test never overwrite each
 * other. Tests loop over the model names and the qualities table and check length, reported
 * latency, finiteness, level, bit identity with the input or with a reference render, and
 * correlation with the input delayed by the latency.
 */
#include "HostRunner.h"
#include "processor/Definitions.h"
#include "tests/shared/AudioChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The audio engine through the built bundle, rendered by the test host the way a DAW runs it.
namespace
{
using TestSupport::allFinite;

// Each entry is used as a C string and passed unchanged to --model, so the loops cover every name
// the list holds.
const auto& models = Vardelle::modelNames;

// One row per quality: the name handed to --quality and the latency in samples the host must
// report for it.
struct Quality
{
    const char* name;
    int latency;
};

// Each latency is also the offset of the bypass check and the lag of the correlation check; at 59
// the bypassed output must hold 59 zeros before the input starts.
const Quality qualities[] { { Vardelle::getName (Vardelle::Quality::low), 0 },
                            { Vardelle::getName (Vardelle::Quality::mid), 49 },
                            { Vardelle::getName (Vardelle::Quality::high), 59 } };

// Two channels of a low sine (150 Hz on channel 0, 190 Hz on channel 1), a 1800 Hz sine at 0.2 and
// uniform noise within ±0.1, all times gain; at gain 1 no sample can exceed 0.5 + 0.2 + 0.1 = 0.8.
juce::AudioBuffer<float> makeSignal (int numSamples, double sampleRate, float gain = 1.0f)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    // The fixed seed makes the noise, and so the whole buffer, the same on every call with the
    // same arguments; one generator runs through both channels, so their noise differs.
    juce::Random random (17);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / sampleRate;
            audio.setSample (ch, i, gain * ((float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * (150.0 + 40.0 * ch) * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1800.0 * t)) + 0.1f * (random.nextFloat() * 2.0f - 1.0f)));
        }

    return audio;
}

bool sameSamples (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int numSamples)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch, aStart), b.getReadPointer (ch, bStart), sizeof (float) * (size_t) numSamples) != 0)
            return false;

    return true;
}

/** Normalised correlation of the output with the input delayed by `lag`. */
double correlation (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel, int lag)
{
    // A ratio without mean removal, xy over the square root of xx times yy, so it lies in [-1, 1]
    // and ignores any overall change of gain.
    double xy = 0.0, xx = 0.0, yy = 0.0;

    // Starting at lag keeps i - lag at zero or above; with a lag of 49, output sample 49 is paired
    // with input sample 0 and the first 49 output samples are left out.
    for (int i = lag; i < output.getNumSamples(); ++i)
    {
        const auto x = (double) input.getSample (channel, i - lag);
        const auto y = (double) output.getSample (channel, i);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }

    // The tiny term keeps a silent input or output from dividing by zero; the result is then 0,
    // which fails the 0.8 threshold.
    return xy / std::sqrt (xx * yy + 1.0e-30);
}

// Each test gets its own temporary folder, removed afterwards, so rendered files never carry over
// between tests.
class RenderEngine : public ::testing::Test
{
protected:
    // The host's result, for its exit code and printed output, next to the audio read back from
    // the output file.
    struct Rendered
    {
        HostRunner::Result result;
        juce::AudioBuffer<float> audio;
    };

    void SetUp() override
    {
        // A fresh temporary path, made into a folder here; ASSERT ends the test at once if that
        // fails.
        directory = juce::File::createTempFile ("vardelle-render");
        ASSERT_TRUE (directory.createDirectory());
    }

    void TearDown() override { directory.deleteRecursively(); }

    // Uses EXPECT because gtest's fatal assertions work only in functions returning void; the file
    // is returned even after a failed write, and the render that follows then reports it.
    juce::File writeInput (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& name = "in.wav")
    {
        auto file = directory.getChildFile (name);
        EXPECT_TRUE (writeFloatWav (file, audio, sampleRate));
        return file;
    }

    Rendered render (const juce::File& input, const juce::StringArray& options)
    {
        // The pre-incremented counter names the outputs out-1.wav, out-2.wav and so on, keeping
        // every render of a test apart.
        const auto output = directory.getChildFile ("out-" + juce::String (++renders) + ".wav");
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName(), "--in", input.getFullPathName(), "--out", output.getFullPathName() };
        arguments.addArray (options);

        // A failed exit is reported with the whole command line and the host's output, but the
        // output file is still read so the later checks can run.
        Rendered rendered { HostRunner::run (arguments), {} };
        EXPECT_EQ (rendered.result.exitCode, 0) << arguments.joinIntoString (" ") << "\n"
                                                << rendered.result.output;
        rendered.audio = HostRunner::readWav (output);
        return rendered;
    }

    juce::File directory;
    // Counts renders in this test only, since the fixture is built anew for each test.
    int renders = 0;
};
} // namespace

//==============================================================================
TEST_F (RenderEngine, EveryModelAtEveryQuality)
{
    const auto input = makeSignal (48000, 48000.0);
    const auto file = writeInput (input, 48000.0);
    // Channel 0's RMS is the reference for the level bounds below, which also measure channel 0.
    const auto inputRms = input.getRMSLevel (0, 0, input.getNumSamples());

    for (const auto& quality : qualities)
    {
        for (const auto* model : models)
        {
            // Intensity 70 for every combination of quality and model.
            const auto rendered = render (file, { "--model", model, "--quality", quality.name, "--intensity", "70" });
            const auto what = juce::String (model) + " at " + quality.name;
            const auto& output = rendered.audio;

            ASSERT_EQ (output.getNumSamples(), input.getNumSamples()) << what;
            EXPECT_EQ (HostRunner::reportedLatency (rendered.result), quality.latency) << what;
            EXPECT_TRUE (allFinite (output)) << what;

            // Saturated, not silenced and not exploded, and still the same music at the
            // reported delay.
            const auto outputRms = output.getRMSLevel (0, 0, output.getNumSamples());
            // Level bounds: between 0.3 and 3 times the input RMS, and a peak under 2.5 against an
            // input peak of at most 0.8.
            EXPECT_GT (outputRms, 0.3f * inputRms) << what;
            EXPECT_LT (outputRms, 3.0f * inputRms) << what;
            EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 2.5f) << what;
            // A bit-identical output would mean the engine left the signal untouched at intensity
            // 70.
            EXPECT_FALSE (sameSamples (output, 0, input, 0, input.getNumSamples())) << what;

            // Correlation above 0.8 at the reported latency, on both channels, shows that the
            // delay the host reports is the delay the audio has.
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_GT (correlation (input, output, ch, quality.latency), 0.8) << what << ", channel " << ch;
        }
    }
}

// At LOW quality and intensity 0 every model must hand back the input bit for bit, with the auto
// gain off and on alike.
TEST_F (RenderEngine, LowAtIntensityZeroReturnsTheInput)
{
    const auto input = makeSignal (24000, 48000.0);
    const auto file = writeInput (input, 48000.0);

    for (const auto* model : models)
    {
        for (const auto* autoGain : { "off", "on" })
        {
            const auto rendered = render (file, { "--model", model, "--quality", "LOW", "--intensity", "0", "--autogain", autoGain });
            EXPECT_TRUE (sameSamples (rendered.audio, 0, input, 0, input.getNumSamples())) << model << ", auto gain " << autoGain;
        }
    }
}

// Bypass must keep the reported latency: the first latency samples are exactly zero and the rest
// is the input delayed by that many samples.
TEST_F (RenderEngine, BypassKeepsTheReportedLatency)
{
    const auto input = makeSignal (24000, 48000.0);
    const auto file = writeInput (input, 48000.0);

    for (const auto& quality : qualities)
    {
        // A common block size and a small odd one; the delayed output must not depend on where
        // block boundaries fall.
        for (const auto* block : { "512", "37" })
        {
            const auto rendered = render (file, { "--quality", quality.name, "--bypass", "on", "--intensity", "100", "--block", block });
            const auto& output = rendered.audio;
            const auto what = juce::String (quality.name) + ", block " + block;

            EXPECT_EQ (HostRunner::reportedLatency (rendered.result), quality.latency) << what;
            ASSERT_EQ (output.getNumSamples(), input.getNumSamples()) << what;
            EXPECT_EQ (output.getMagnitude (0, quality.latency), 0.0f) << what;
            // For a latency of 59, output samples 59 to 23999 must equal input samples 0 to 23940.
            EXPECT_TRUE (sameSamples (output, quality.latency, input, 0, input.getNumSamples() - quality.latency)) << what;
        }
    }
}

// A NaN, a +infinity and a -infinity go into one copy and zeros into the other at the same places;
// the two renders must be bit-identical, so non-finite input acts exactly like silence and leaves
// nothing in later samples.
TEST_F (RenderEngine, NonFiniteInputSamplesLeaveNoTrace)
{
    auto poisoned = makeSignal (24000, 48000.0);
    // Copied before the faults go in, so the two buffers differ only at the three samples below.
    auto screened = poisoned;

    for (const auto& [ch, index, value] : { std::tuple { 0, 1000, std::numeric_limits<float>::quiet_NaN() },
                                            std::tuple { 1, 1001, std::numeric_limits<float>::infinity() },
                                            std::tuple { 0, 9000, -std::numeric_limits<float>::infinity() } })
    {
        poisoned.setSample (ch, index, value);
        screened.setSample (ch, index, 0.0f);
    }

    const auto poisonedFile = writeInput (poisoned, 48000.0, "poisoned.wav");
    const auto screenedFile = writeInput (screened, 48000.0, "screened.wav");

    for (const auto& quality : qualities)
    {
        for (const auto* model : models)
        {
            // Full intensity with auto gain on, used for both renders of each pair.
            const juce::StringArray options { "--model", model, "--quality", quality.name, "--intensity", "100", "--autogain", "on" };
            const auto hit = render (poisonedFile, options);
            const auto clean = render (screenedFile, options);
            const auto what = juce::String (model) + " at " + quality.name;

            EXPECT_TRUE (allFinite (hit.audio)) << what;
            EXPECT_TRUE (sameSamples (hit.audio, 0, clean.audio, 0, clean.audio.getNumSamples())) << what;
        }
    }
}

TEST_F (RenderEngine, AutoGainFollowsAtAnyBlockSize)
{
    // One loud second, then one 20 dB quieter: the followers settle within a few tenths of
    // a second whatever the host's block size, so the quiet part comes out as loud as it went in.
    constexpr int second = 48000;
    auto input = makeSignal (2 * second, 48000.0);
    // Samples 48000 to 95999 are scaled by 0.1, the 20 dB drop.
    input.applyGain (second, second, 0.1f);
    const auto file = writeInput (input, 48000.0);
    // The last 12000 samples, from 84000: a quarter second starting 0.75 s after the drop.
    const auto tailStart = 2 * second - 12000;
    const auto inputTail = input.getRMSLevel (0, tailStart, 12000);

    float tails[2] {};

    for (int i = 0; i < 2; ++i)
    {
        const auto rendered = render (file, { "--model", "DIODE", "--quality", "LOW", "--intensity", "100", "--autogain", "on", "--block", i == 0 ? "64" : "1024" });
        tails[i] = rendered.audio.getRMSLevel (0, tailStart, 12000);
        // Each tail must come out within 10% of the input's tail level.
        EXPECT_NEAR (tails[i] / inputTail, 1.0f, 0.1f) << "block " << (i == 0 ? 64 : 1024);
    }

    // The two block sizes must agree within 2%, tighter than each one's match with the input.
    EXPECT_NEAR (tails[0] / tails[1], 1.0f, 0.02f);
}

TEST_F (RenderEngine, LowSampleRatesStayFinite)
{
    // One second of signal at each rate; even at 8000 Hz the 1800 Hz tone stays below the 4000 Hz
    // Nyquist limit.
    for (const auto rate : { 8000.0, 16000.0, 22050.0 })
    {
        const auto file = writeInput (makeSignal ((int) rate, rate), rate);

        for (const auto* model : models)
        {
            for (const auto* quality : { "LOW", "HIGH" })
            {
                const auto rendered = render (file, { "--model", model, "--quality", quality, "--intensity", "100" });
                EXPECT_TRUE (allFinite (rendered.audio)) << model << " at " << quality << ", " << rate << " Hz";
                // A peak above 0.1 rules out silence and one below 4 rules out runaway gain,
                // against an input peak of at most 0.8.
                EXPECT_GT (rendered.audio.getMagnitude (0, rendered.audio.getNumSamples()), 0.1f) << model << " at " << quality << ", " << rate << " Hz";
                EXPECT_LT (rendered.audio.getMagnitude (0, rendered.audio.getNumSamples()), 4.0f) << model << " at " << quality << ", " << rate << " Hz";
            }
        }
    }
}
