/*
 * Unit tests for the processor's lifecycle: its state before the first prepareToPlay, latency per
 * quality and when the host is told of it, what a quality change resets, what release and a second
 * prepare keep, and how very low or invalid sample rates are handled. Each test builds its own
 * processors and reads internal state through the test-access wrapper. In these tests a quality
 * change takes effect when a block is processed or the processor is prepared, so setQuality is
 * mostly followed by processSilence or render before anything is checked. Two helpers run one
 * block of silence and test an IIR filter's coefficients for stability.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EngineTest;

namespace
{
// Runs one cleared block with an empty MIDI buffer; a size of 0 is used to show that an empty
// block still applies a pending quality change.
void processSilence (VardelleAudioProcessor& processor, int numSamples = 256, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

bool isStable (const juce::dsp::IIR::Filter<float>& filter)
{
    // JUCE keeps normalised biquad coefficients as b0, b1, b2, a1, a2, so indices 3 and 4 are the
    // feedback terms.
    const auto* c = filter.coefficients->getRawCoefficients();
    const auto a1 = c[3], a2 = c[4];

    // Any non-finite coefficient fails the check at once.
    for (int i = 0; i < filter.coefficients->coefficients.size(); ++i)
        if (! std::isfinite (c[i]))
            return false;

    // The second-order stability triangle: both poles lie inside the unit circle exactly when |a2|
    // < 1 and |a1| < 1 + a2.
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}
} // namespace

//==============================================================================
TEST (EnginePreparation, UnpreparedProcessorHasNoAudioState)
{
    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access (processor);

    // Release before any prepare must leave the unprepared state described by the checks below.
    processor.releaseResources(); // harmless before the first activation

    EXPECT_EQ (processor.getLatencySamples(), 0);
    // MID is the quality before any prepare, with no oversamplers built and both meters at -100
    // dB.
    EXPECT_EQ (access.currentQuality(), toIndex (Quality::mid));
    EXPECT_EQ (access.oversampler2x(), nullptr);
    EXPECT_EQ (access.oversampler4x(), nullptr);
    EXPECT_EQ (processor.inputLevelDb.load(), -100.0f);
    EXPECT_EQ (processor.outputLevelDb.load(), -100.0f);

    // Per-channel filter sets and float vectors are sized only at prepare, so here all are empty.
    for (auto* filters : access.allFilterSets())
        EXPECT_TRUE (filters->empty());

    for (auto* values : access.floatVectors())
        EXPECT_TRUE (values->empty());
}

TEST (EnginePreparation, LatencyDependsOnQualityOnly)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto blockSize : { 32, 512, 4096 })
        {
            // Latency is 0 at LOW, 49 at MID and 59 at HIGH, for every rate and block size tried.
            for (const auto& [quality, latency] : { std::pair { Quality::low, 0 }, std::pair { Quality::mid, 49 }, std::pair { Quality::high, 59 } })
            {
                VardelleAudioProcessor processor;
                setQuality (processor, quality);
                processor.prepareToPlay (rate, blockSize);
                EXPECT_EQ (processor.getLatencySamples(), latency) << rate << " Hz, block " << blockSize << ", " << getName (quality);

                // The same latency again after a QUALITY change during processing.
                setQuality (processor, allQualities[(std::size_t) (toIndex (quality) + 1) % allQualities.size()]);
                processSilence (processor, blockSize);
                setQuality (processor, quality);
                processSilence (processor, blockSize);
                EXPECT_EQ (processor.getLatencySamples(), latency) << rate << " Hz, block " << blockSize << ", " << getName (quality);
            }
        }
    }
}

TEST (EnginePreparation, HostHearsOnlyOfLatencyChanges)
{
    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access (processor);
    // Counts how often the host is told of a latency change.
    LatencyListener listener;
    processor.addListener (&listener);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int latency, notifications;
    };

    // The steps run in order on one processor. A repeated activation or a block at unchanged
    // latency adds no notification; a quality change counts once its block runs; HIGH then LOW
    // with no block in between adds nothing; HIGH chosen while released is reported by the next
    // prepareToPlay; a 0-sample block still applies MID.
    const std::vector<Step> steps {
        { "first activation at MID", [&]
          { processor.prepareToPlay (48000.0, 512); },
          49,
          1 },
        { "second activation at MID", [&]
          { processor.prepareToPlay (48000.0, 512); },
          49,
          1 },
        { "a block at MID", [&]
          { processSilence (processor); },
          49,
          1 },
        { "MID to HIGH", [&]
          { setQuality (processor, Quality::high); processSilence (processor); },
          59,
          2 },
        { "another block at HIGH", [&]
          { processSilence (processor); },
          59,
          2 },
        { "HIGH to LOW", [&]
          { setQuality (processor, Quality::low); processSilence (processor); },
          0,
          3 },
        { "LOW to MID", [&]
          { setQuality (processor, Quality::mid); processSilence (processor); },
          49,
          4 },
        { "MID back to LOW", [&]
          { setQuality (processor, Quality::low); processSilence (processor); },
          0,
          5 },
        { "activation at LOW", [&]
          { processor.prepareToPlay (44100.0, 64); },
          0,
          5 },
        { "HIGH and back to LOW unprocessed", [&]
          { setQuality (processor, Quality::high); setQuality (processor, Quality::low); processSilence (processor); },
          0,
          5 },
        { "HIGH chosen while inactive", [&]
          { processor.releaseResources(); setQuality (processor, Quality::high); processor.prepareToPlay (44100.0, 64); },
          59,
          6 },
        { "first block after it", [&]
          { processSilence (processor, 64); },
          59,
          6 },
        { "a block without samples at MID", [&]
          { setQuality (processor, Quality::mid); processSilence (processor, 0); },
          49,
          7 },
    };

    for (const auto& step : steps)
    {
        step.action();
        EXPECT_EQ (processor.getLatencySamples(), step.latency) << step.what;
        EXPECT_EQ (listener.latencyNotifications, step.notifications) << step.what;
        // After every step, the quality the engine uses must match the raw parameter value.
        EXPECT_EQ (access.currentQuality(), (int) processor.parameters.getRawParameterValue (ParameterIds::quality)->load()) << step.what;
    }

    // Detached here because the listener, declared after the processor, is destroyed before it.
    processor.removeListener (&listener);
}

TEST (EnginePreparation, QualityChangeResetsTheOversamplersAndNothingElse)
{
    // Different seeds give a 4096-sample history and a different 512-sample next block.
    const auto history = makeSignal (2, 4096, 48000.0, 7);
    const auto next = makeSignal (2, 512, 48000.0, 8);

    // Two processors with the same history at MID; one then moves to HIGH for a block
    // at INTENSITY 0, so the models themselves stay idle.
    VardelleAudioProcessor stays, moves, fresh;
    VardelleProcessorTestAccess staysAccess (stays), movesAccess (moves);

    for (auto* p : { &stays, &moves })
    {
        configure (*p, Model::magnetic, Quality::mid, 70.0f);
        p->prepareToPlay (48000.0, 512);
        render (*p, history, 512);
        // Intensity 0 from here on, so the models stay idle during the compared block.
        configure (*p, Model::magnetic, Quality::mid, 0.0f);
    }

    // Only moves changes quality; its next render applies the change.
    setQuality (moves, Quality::high);
    render (stays, next, 512);
    const auto movedOutput = render (moves, next, 512);

    // The moved block starts from cleared oversampling filters, like a fresh HIGH processor.
    configure (fresh, Model::magnetic, Quality::high, 0.0f);
    fresh.prepareToPlay (48000.0, 512);
    // After the switch, moves must sound exactly like a fresh HIGH processor, which shows that its
    // oversampling filters started cleared.
    EXPECT_TRUE (bitIdentical (movedOutput, render (fresh, next, 512)));

    // Model state passes through the quality change untouched.
    EXPECT_EQ (staysAccess.magnetisation(), movesAccess.magnetisation());
    EXPECT_EQ (staysAccess.previousDrive(), movesAccess.previousDrive());

    // The input followers carry on too; they differ only by the window each measured, since
    // the input is measured as late as the latency, 49 samples at MID and 59 at HIGH.
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (movesAccess.inputRms()[ch], staysAccess.inputRms()[ch], 0.01f * staysAccess.inputRms()[ch]) << ch;

    // Every tone filter carries on: the same state gives the same response.
    auto staysFilters = staysAccess.allFilterSets();
    auto movesFilters = movesAccess.allFilterSets();

    // Zeros fed to a filter give only the response of its stored state, so equal outputs over
    // three samples show equal state in every set and channel.
    for (size_t set = 0; set < staysFilters.size(); ++set)
        for (size_t ch = 0; ch < 2; ++ch)
            for (const auto x : { 0.0f, 0.0f, 0.0f })
                EXPECT_EQ ((*staysFilters[set])[ch].processSample (x), (*movesFilters[set])[ch].processSample (x)) << "set " << set << ", channel " << ch;
}

TEST (EnginePreparation, QualityChangeAndBackWhileUnprocessedIsNoChange)
{
    const auto first = makeSignal (2, 2048, 48000.0, 3);
    const auto second = makeSignal (2, 2048, 48000.0, 4);

    VardelleAudioProcessor plain, toggled;
    LatencyListener listener;
    toggled.addListener (&listener);

    for (auto* p : { &plain, &toggled })
    {
        configure (*p, Model::tube, Quality::high, 60.0f);
        p->prepareToPlay (48000.0, 512);
        render (*p, first, 512);
    }

    // Notifications so far; toggling to MID and back to HIGH with no block in between must add
    // none.
    const auto before = listener.latencyNotifications;
    setQuality (toggled, Quality::mid);
    setQuality (toggled, Quality::high);

    // Both processors must render the next signal identically, as if the toggle had not happened.
    EXPECT_TRUE (bitIdentical (render (plain, second, 512), render (toggled, second, 512)));
    EXPECT_EQ (listener.latencyNotifications, before);
    toggled.removeListener (&listener);
}

//==============================================================================
TEST (EnginePreparation, ReleaseThenPrepareStartsFromZero)
{
    const auto input = makeSignal (2, 4096);

    for (const auto model : allModels)
    {
        VardelleAudioProcessor used, fresh;
        VardelleProcessorTestAccess access (used);

        for (auto* p : { &used, &fresh })
        {
            // Both processors use HIGH quality, intensity 80 and auto gain on, so that the
            // compared renders take the same path.
            configure (*p, model, Quality::high, 80.0f, true);
            p->prepareToPlay (48000.0, 512);
        }

        render (used, input, 512);
        const auto quality = access.currentQuality();
        const auto smoothing = access.rmsSmoothing();
        const auto outputLevel = used.outputLevelDb.load();

        // Release must zero every float vector while keeping the latency, the quality, the
        // smoothing coefficient and the output meter that the host and editor read.
        used.releaseResources();

        for (auto* values : access.floatVectors())
            for (const auto value : *values)
                EXPECT_EQ (value, 0.0f) << getName (model);

        // Release keeps what the host and the editor see.
        EXPECT_EQ (used.getLatencySamples(), 59);
        EXPECT_EQ (access.currentQuality(), quality);
        EXPECT_EQ (access.rmsSmoothing(), smoothing);
        EXPECT_EQ (used.outputLevelDb.load(), outputLevel);

        used.prepareToPlay (48000.0, 512);
        // After a new prepare, the used processor must match one that never ran, bit for bit.
        EXPECT_TRUE (bitIdentical (render (used, input, 512), render (fresh, input, 512))) << getName (model);
    }
}

TEST (EnginePreparation, PrepareTwiceKeepsTheFloatVectors)
{
    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access (processor);
    configure (processor, Model::magnetic, Quality::mid, 90.0f);
    processor.prepareToPlay (48000.0, 512);
    render (processor, makeSignal (2, 4096), 512);

    std::vector<std::vector<float>> before;

    for (auto* values : access.floatVectors())
        before.push_back (*values);

    // Vectors 0 and 2 hold values the render made nonzero, so a reset by the next prepare would
    // show in the comparison below.
    ASSERT_NE (before[0][0], 0.0f);
    ASSERT_NE (before[2][0], 0.0f);

    const auto* oldOversampler = access.oversampler2x();
    // A second prepare at a new rate and block size rebuilds the 2x oversampler and the smoothing
    // coefficient but must leave the float vectors as they were.
    processor.prepareToPlay (96000.0, 256);

    auto vectors = access.floatVectors();

    for (size_t i = 0; i < vectors.size(); ++i)
        EXPECT_EQ (*vectors[i], before[i]) << "vector " << i;

    EXPECT_NE (access.oversampler2x(), oldOversampler);
    // 96000 × 0.1 = 9600, the same time-constant formula as at 44.1 and 48 kHz.
    EXPECT_NEAR (access.rmsSmoothing(), std::exp (-1.0f / 9600.0f), 1.0e-7f);

    // Fewer output channels at the next activation: one entry left, and it keeps its value.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // With one channel in and one out, the next prepare must shrink every per-channel filter set
    // to one entry and every vector to its first value.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    processor.prepareToPlay (96000.0, 256);

    for (auto* filters : access.allFilterSets())
        EXPECT_EQ (filters->size(), 1u);

    for (size_t i = 0; i < vectors.size(); ++i)
        EXPECT_EQ (*vectors[i], std::vector<float> { before[i][0] }) << "vector " << i;
}

//==============================================================================
TEST (EnginePreparation, LowSampleRatesKeepEveryFilterStable)
{
    // Very low rates as well as 44.1 and 192 kHz; at each rate, every prepared filter must have
    // finite coefficients inside the stability triangle.
    for (const auto rate : { 4000.0, 6000.0, 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 44100.0, 192000.0 })
    {
        VardelleAudioProcessor processor;
        VardelleProcessorTestAccess access (processor);
        processor.prepareToPlay (rate, 256);

        for (auto* filters : access.allFilterSets())
            for (const auto& filter : *filters)
                EXPECT_TRUE (isStable (filter)) << rate << " Hz";

        // One second of signal at the rate under test.
        const auto input = makeSignal (2, (int) rate, rate); // one second

        for (const auto model : allModels)
        {
            for (const auto quality : allQualities)
            {
                configure (processor, model, quality, 100.0f);
                const auto output = render (processor, input, 256);
                EXPECT_TRUE (allFinite (output)) << rate << " Hz, " << getName (model) << ", " << getName (quality);
                // Every model and quality at full intensity must give finite output with a
                // left-channel peak under 4.
                EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 4.0f) << rate << " Hz, " << getName (model) << ", " << getName (quality);
            }
        }
    }
}

TEST (EnginePreparation, NonPositiveSetUpFallsBackToDefaults)
{
    VardelleAudioProcessor reference;
    VardelleProcessorTestAccess referenceAccess (reference);
    // Reference prepared at 44100 Hz, the set-up the invalid cases are expected to fall back to.
    reference.prepareToPlay (44100.0, 512);

    // Zero, negative and NaN rates, paired with zero, negative or normal block sizes.
    for (const auto& [rate, blockSize] : { std::pair { 0.0, 0 }, std::pair { -48000.0, -1 }, std::pair { std::nan (""), 512 } })
    {
        VardelleAudioProcessor processor;
        VardelleProcessorTestAccess access (processor);
        processor.prepareToPlay (rate, blockSize);

        // Smoothing must equal the 44.1 kHz reference exactly, and latency must be 49, the MID
        // value.
        EXPECT_EQ (access.rmsSmoothing(), referenceAccess.rmsSmoothing()) << rate;
        EXPECT_EQ (processor.getLatencySamples(), 49) << rate;

        configure (processor, Model::transformer, Quality::high, 50.0f);
        const auto output = render (processor, makeSignal (2, 2048), 512);
        EXPECT_TRUE (allFinite (output)) << rate;
        // The fallback set-up still processes: finite output with a left-channel peak above 0.1.
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.1f) << rate;
    }
}
