/*
 * Tests VardelleAudioProcessor's block processing: unequal input and output bus layouts, empty
 * blocks, the auto-gain law and its two RMS followers, level meters, non-finite and huge input
 * samples, oversized blocks, and bypass that keeps the reported latency. Private state is reached
 * through VardelleProcessorTestAccess. Audio is pushed through render at a chosen block size. Most
 * checks compare the result with a second, identically configured processor fed a reference
 * signal, using bitIdentical.
 */
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace EngineTest;

namespace
{
// Builds a layout of exactly one input bus and one output bus, so a test can ask for mono in with
// stereo out, or stereo in with mono out.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// A constant buffer has peak and RMS both equal to value; 0.5 gives -6.0206 dB, which the level
// and follower checks below rely on.
juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

// Moves every channel later by delay samples: the first delay samples are zero, and the last delay
// input samples fall off the end. With delay 59 on 4096 samples, output[59..4095] equals
// input[0..4036].
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& input, int delay)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    output.clear();

    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        output.copyFrom (ch, delay, input, ch, 0, input.getNumSamples() - delay);

    return output;
}

// processor is declared before access, so it already exists when access is built from it. Each
// test starts from a processor prepared at 48 kHz with 512-sample blocks.
class EngineBlockTest : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access { processor };
    juce::MidiBuffer midi;
};
} // namespace

//==============================================================================
TEST (EngineBlock, OneInputTwoOutputs)
{
    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access (processor);
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    processor.prepareToPlay (48000.0, 512);

    for (const auto model : allModels)
    {
        for (const auto quality : allQualities)
        {
            configure (processor, model, quality, 100.0f);
            processor.releaseResources();

            // The host hands over whatever the second channel held; it must count as silence.
            auto buffer = constantBuffer (2, 512, 0.25f);
            // If the stray 4.0 on channel 1 counted, the input level would be +12.04 dB. Only
            // channel 0's 0.25 may count, giving 20·log10(0.25) ≈ -12.04 dB.
            buffer.setSample (1, 7, 4.0f);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            EXPECT_NEAR (processor.inputLevelDb.load(), 20.0f * std::log10 (0.25f), 1.0e-4f);
            EXPECT_EQ (access.inputRms()[1], 0.0f);
            EXPECT_GT (access.inputRms()[0], 0.0f);
            EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f) << "the model's answer to silence";
            EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f) << getName (model) << ", " << getName (quality);
        }
    }
}

// A zero-length block after real audio must reset both meters to the -100 dB floor, leave both
// followers as they were and keep every state value finite.
TEST_F (EngineBlockTest, BlockWithoutSamples)
{
    render (processor, makeSignal (2, 2048), 512);
    const auto inputFollowers = access.inputRms();
    const auto outputFollowers = access.outputRms();
    ASSERT_GT (processor.inputLevelDb.load(), -100.0f);

    // Both changes are made just before the empty block, so only that block can act on them;
    // HIGH's latency of 59 samples shows that it did.
    setQuality (processor, Quality::high);
    setParameter (processor, ParameterIds::autoGain, 1.0f);
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);

    EXPECT_EQ (processor.inputLevelDb.load(), -100.0f);
    EXPECT_EQ (processor.outputLevelDb.load(), -100.0f);
    EXPECT_EQ (access.inputRms(), inputFollowers);
    EXPECT_EQ (access.outputRms(), outputFollowers);
    EXPECT_EQ (processor.getLatencySamples(), 59) << "the QUALITY change is still acted on";

    for (auto* values : access.floatVectors())
        for (const auto value : *values)
            EXPECT_TRUE (std::isfinite (value));
}

//==============================================================================
TEST_F (EngineBlockTest, AutoGainLaw)
{
    // Smoothing pinned at 1 holds both followers at the values set here.
    access.rmsSmoothing() = 1.0f;

    struct Case
    {
        const char* what;
        float input, output;
        bool on;
        float gain;
    };

    // The cases pin down the law. The gain is the input follower over the output follower, clamped
    // to 0.1..10. It is 1 when auto gain is off or the output follower sits at the 1e-6 threshold.
    // So 0.4/0.2 gives 2, 0.5/0.01 = 50 is capped to 10, 0/0.01 is raised to 0.1, and 0.5/1e-6
    // gives 1.
    for (const auto& c : { Case { "output follower exactly at the threshold", 0.5f, 1.0e-6f, true, 1.0f },
                           Case { "silent input, live output", 0.0f, 0.01f, true, 0.1f },
                           Case { "ratio 50", 0.5f, 0.01f, true, 10.0f },
                           Case { "ratio 2", 0.4f, 0.2f, true, 2.0f },
                           Case { "equal followers", 0.3f, 0.3f, true, 1.0f },
                           Case { "auto gain off", 0.5f, 0.01f, false, 1.0f } })
    {
        access.inputRms() = { c.input, c.input };
        access.outputRms() = { c.output, c.output };

        auto buffer = makeSignal (2, 512);
        const auto original = buffer;
        access.applyAutoGain (buffer, c.on);

        // An exact comparison, not a tolerance: the gain must be one multiplication by the factor.
        // Every 37th sample on both channels is checked.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; i += 37)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i) * c.gain) << c.what;

        EXPECT_EQ (access.outputRms()[0], c.output) << c.what;
    }
}

TEST_F (EngineBlockTest, FollowersTrackWhetherAutoGainIsOnOrNot)
{
    // smoothing acts per sample: from rest, N samples of a constant 0.5 bring a follower to (1 -
    // smoothing^N)·0.5, as the next check expects for N = 512.
    const auto smoothing = access.rmsSmoothing();

    auto buffer = constantBuffer (2, 512, 0.5f);
    // With auto gain off the output follower still moves, but the samples are left untouched, so
    // 0.5 stays 0.5.
    access.applyAutoGain (buffer, false);
    EXPECT_NEAR (access.outputRms()[0], (1.0f - std::pow (smoothing, 512.0f)) * 0.5f, 1.0e-6f);
    EXPECT_EQ (buffer.getSample (0, 100), 0.5f);

    // Silence: each block shrinks the follower by the block's factor, until it drops to 0.
    access.outputRms() = { 1.0e-6f, 1.0e-6f };
    auto silence = constantBuffer (2, 512, 0.0f);
    access.applyAutoGain (silence, true);
    EXPECT_NEAR (access.outputRms()[0], 1.0e-6f * std::pow (smoothing, 512.0f), 1.0e-12f);

    int blocks = 1;

    while (access.outputRms()[0] > 0.0f && blocks < 10000)
    {
        access.applyAutoGain (silence, true);
        ++blocks;
    }

    EXPECT_EQ (access.outputRms()[0], 0.0f);
    // The follower must snap to exactly 0 around 1e-8. Plain decay over the counted blocks,
    // 1e-6·smoothing^(512·blocks), must lie between 0 and 2e-8 at that point.
    EXPECT_NEAR (std::pow (smoothing, 512.0f * (float) blocks) * 1.0e-6f, 1.0e-8f, 1.0e-8f);
}

TEST_F (EngineBlockTest, AutoGainWithIdenticalPathsIsExact)
{
    // LOW at INTENSITY 0: both followers see the same blocks, so the gain is exactly 1.
    configure (processor, Model::diode, Quality::low, 0.0f, true);
    const auto input = makeSignal (2, 8192);
    // This is 8192 samples in 16 blocks of 512. Any gain other than exactly 1, or any change by
    // LOW at intensity 0, breaks bit identity.
    EXPECT_TRUE (bitIdentical (render (processor, input, 512), input));
}

TEST_F (EngineBlockTest, AutoGainBringsTheOutputTowardsTheInputLoudness)
{
    configure (processor, Model::diode, Quality::low, 100.0f, true);
    const auto input = makeSignal (2, 48000);
    const auto output = render (processor, input, 512);

    // Compares the last 4800 samples (0.1 s) of one second, long after the followers have settled.
    // At full intensity the output RMS must be within 5% of the input RMS.
    const auto tail = input.getNumSamples() - 4800;
    EXPECT_NEAR (output.getRMSLevel (0, tail, 4800) / input.getRMSLevel (0, tail, 4800), 1.0f, 0.05f);
}

TEST (EngineAutoGain, NoBoostWhereASoundStartsAfterSilence)
{
    // At MID and HIGH the output follower hears a sound the latency later than it comes in;
    // the input follower must hear it just as late, wherever in a block the sound starts.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto window = (int) (0.02 * sampleRate);

    for (const auto quality : { Quality::mid, Quality::high })
    {
        for (const auto model : { Model::magnetic, Model::tube })
        {
            // Onsets step by 16 samples through a 512-sample block: 32 positions, each with a
            // fresh processor whose followers start from rest.
            for (int position = 0; position < blockSize; position += 16)
            {
                SCOPED_TRACE (juce::String (getName (model)) + ", " + getName (quality) + ", sound from sample " + juce::String (position));

                // Two blocks of silence, then a 220 Hz sine at -12 dBFS.
                const auto onset = 2 * blockSize + position;
                juce::AudioBuffer<float> input (2, onset + (int) (0.7 * sampleRate));
                input.clear();

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = onset; i < input.getNumSamples(); ++i)
                        input.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (i - onset) / sampleRate));

                VardelleAudioProcessor processor;
                configure (processor, model, quality, 70.0f, true);
                processor.prepareToPlay (sampleRate, blockSize);
                const auto output = render (processor, input, blockSize);

                const auto start = onset + processor.getLatencySamples();
                const auto steadyFrom = onset + (int) (0.5 * sampleRate);

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto steady = output.getMagnitude (ch, steadyFrom, output.getNumSamples() - steadyFrom);
                    // The window is 0.02 s, or 960 samples, starting from the moment the sound
                    // reaches the output. Its peak may be at most 1.5 dB (a factor of about 1.19)
                    // above the peak of the steady part, which runs from 0.5 s after the onset to
                    // the end.
                    EXPECT_LT (juce::Decibels::gainToDecibels (output.getMagnitude (ch, start, window) / steady), 1.5f) << "channel " << ch;
                }
            }
        }
    }
}

TEST_F (EngineBlockTest, FollowersKeepTheirTimeConstantAtAnyBlockSize)
{
    // A steady input with an RMS of exactly 0.5, for 0.1 s from rest: 1 - 1/e of the way.
    const auto input = constantBuffer (2, 4800, 0.5f);

    // Every block size divides 4800, and the processor is prepared for 4800, so no block exceeds
    // that size.
    for (const auto blockSize : { 1, 16, 480, 4800 })
    {
        VardelleAudioProcessor p;
        VardelleProcessorTestAccess a (p);
        configure (p, Model::tube, Quality::low, 0.0f);
        p.prepareToPlay (48000.0, 4800);
        render (p, input, blockSize);

        // 0.1 s at 48 kHz is 4800 samples, and one time constant from rest gives 0.5·(1 - 1/e) ≈
        // 0.316. Both followers reach it because at LOW with intensity 0 they hear the same audio.
        EXPECT_NEAR (a.inputRms()[0], 0.5f * (1.0f - std::exp (-1.0f)), 2.0e-4f) << "block " << blockSize;
        EXPECT_NEAR (a.outputRms()[0], 0.5f * (1.0f - std::exp (-1.0f)), 2.0e-4f) << "block " << blockSize;
    }
}

TEST_F (EngineBlockTest, PeakLevels)
{
    struct Case
    {
        float peak, expectedDb, tolerance;
    };

    // The floor is -100 dB: 1e-5 gives exactly 20·log10(1e-5) = -100, and 1.1e-5 gives -99.172.
    // Nothing caps levels above 0 dB, so 2.0 gives +6.02. A negative peak counts by its magnitude.
    for (const auto& c : { Case { 1.0e-5f, -100.0f, 0.0f },
                           Case { 1.1e-5f, -99.172f, 1.0e-3f },
                           Case { 0.5f, -6.0206f, 1.0e-4f },
                           Case { 1.0f, 0.0f, 0.0f },
                           Case { 2.0f, 6.0206f, 1.0e-4f },
                           Case { -2.0f, 6.0206f, 1.0e-4f } })
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        // The only nonzero sample is on channel 1, so every channel must be searched, not just the
        // first.
        buffer.setSample (1, 40, c.peak);
        EXPECT_NEAR (access.getPeakLevelDb (buffer), c.expectedDb, c.tolerance) << c.peak;
    }

    juce::AudioBuffer<float> cleared (2, 64);
    cleared.clear();
    EXPECT_EQ (access.getPeakLevelDb (cleared), -100.0f);

    juce::AudioBuffer<float> noChannels (0, 64);
    EXPECT_EQ (access.getPeakLevelDb (noChannels), -100.0f);

    // Through a block: the input before the model, the output after it.
    configure (processor, Model::transformer, Quality::low, 100.0f);
    auto buffer = constantBuffer (2, 512, 0.5f);
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (processor.inputLevelDb.load(), -6.0206f, 1.0e-4f);
    EXPECT_NEAR (processor.outputLevelDb.load(), 20.0f * std::log10 (buffer.getMagnitude (0, 512)), 1.0e-4f);
}

//==============================================================================
TEST (EngineBlock, NonFiniteInputLeavesNoTrace)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    auto poisoned = makeSignal (2, 4096, 48000.0, 5);
    auto screened = poisoned;

    // Four non-finite samples of three kinds are placed on both channels; the screened copy holds
    // 0 in the same places.
    for (const auto& [ch, index, value] : { std::tuple { 0, 100, nan }, std::tuple { 1, 101, inf }, std::tuple { 0, 2000, -inf }, std::tuple { 1, 3000, nan } })
    {
        poisoned.setSample (ch, index, value);
        screened.setSample (ch, index, 0.0f);
    }

    for (const auto model : allModels)
    {
        for (const auto quality : allQualities)
        {
            VardelleAudioProcessor hit, clean;
            VardelleProcessorTestAccess hitAccess (hit);

            for (auto* p : { &hit, &clean })
            {
                configure (*p, model, quality, 100.0f, true);
                p->prepareToPlay (48000.0, 512);
            }

            const auto output = render (hit, poisoned, 512);
            EXPECT_TRUE (allFinite (output)) << getName (model) << ", " << getName (quality);
            // Bit identity with the screened run means each NaN or infinity is treated exactly as
            // a 0 sample and leaves nothing behind in the processor's state.
            EXPECT_TRUE (bitIdentical (output, render (clean, screened, 512))) << getName (model) << ", " << getName (quality);

            for (auto* values : hitAccess.floatVectors())
                for (const auto value : *values)
                    EXPECT_TRUE (std::isfinite (value)) << getName (model) << ", " << getName (quality);
        }
    }
}

TEST (EngineBlock, MoreInputsThanOutputs)
{
    VardelleAudioProcessor processor;
    VardelleProcessorTestAccess access (processor);
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono())));
    processor.prepareToPlay (48000.0, 512);

    // With one output channel, every filter set holds exactly one entry, so no state is kept for
    // input channel 1.
    for (auto* filters : access.allFilterSets())
        ASSERT_EQ (filters->size(), 1u);

    const auto input = makeSignal (2, 2048);

    for (const auto model : allModels)
    {
        for (const auto quality : allQualities)
        {
            configure (processor, model, quality, 100.0f, true);
            const auto output = render (processor, input, 512);

            // The input-only channel has no state and is left as it came.
            EXPECT_EQ (std::memcmp (output.getReadPointer (1), input.getReadPointer (1), sizeof (float) * 2048), 0) << getName (model) << ", " << getName (quality);
            EXPECT_TRUE (allFinite (output));
            // Channel 0 must differ from the input, showing that the model actually ran on the one
            // output channel.
            EXPECT_NE (std::memcmp (output.getReadPointer (0), input.getReadPointer (0), sizeof (float) * 2048), 0) << getName (model) << ", " << getName (quality);
        }
    }

    juce::MidiBuffer midi;
    auto bypassed = input;
    processor.processBlockBypassed (bypassed, midi);
    EXPECT_TRUE (allFinite (bypassed));
}

TEST_F (EngineBlockTest, BlocksLongerThanPreparedAreProcessedInPieces)
{
    // Hosts should never exceed the prepared block size; if one does, nothing overflows
    // and the audio is what shorter blocks would have given.
    const auto input = makeSignal (2, 8192);

    for (const auto model : allModels)
    {
        for (const auto quality : allQualities)
        {
            VardelleAudioProcessor longBlocks, shortBlocks;

            for (auto* p : { &longBlocks, &shortBlocks })
            {
                configure (*p, model, quality, 100.0f);
                p->prepareToPlay (48000.0, 512);
            }

            // Blocks of 4096 samples are eight times the prepared 512. The two long blocks must
            // match sixteen 512-sample blocks bit for bit.
            EXPECT_TRUE (bitIdentical (render (longBlocks, input, 4096), render (shortBlocks, input, 512))) << getName (model) << ", " << getName (quality);
        }
    }
}

//==============================================================================
TEST_F (EngineBlockTest, BypassKeepsTheReportedLatency)
{
    const auto input = makeSignal (2, 4096);

    for (const auto& [quality, latency] : { std::pair { Quality::low, 0 }, std::pair { Quality::mid, 49 }, std::pair { Quality::high, 59 } })
    {
        VardelleAudioProcessor p;
        configure (p, Model::tube, quality, 100.0f);
        p.prepareToPlay (48000.0, 512);
        ASSERT_EQ (p.getLatencySamples(), latency);

        auto output = input;

        for (int start = 0; start < 4096; start += 256)
        {
            // The block points into output's own memory from start for 256 samples, so bypass
            // rewrites output in place, 16 blocks in all.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 256);
            p.processBlockBypassed (block, midi);
        }

        // Bypass must still delay by the latency. At HIGH the first 59 samples are zero, followed
        // by the unchanged input.
        EXPECT_TRUE (bitIdentical (output, delayed (input, latency))) << getName (quality);
    }
}

TEST_F (EngineBlockTest, SwitchingIntoBypassKeepsTime)
{
    // Processing at HIGH, then bypass: the bypassed audio continues the input's timeline
    // 59 samples late, with no gap and no stale audio.
    configure (processor, Model::transformer, Quality::high, 100.0f);
    processor.prepareToPlay (48000.0, 512);

    const auto input = makeSignal (2, 4096);
    auto output = input;

    for (int start = 0; start < 4096; start += 512)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, 512);

        if (start < 2048)
            processor.processBlock (block, midi);
        else
            processor.processBlockBypassed (block, midi);
    }

    const auto expected = delayed (input, 59);

    // Only the bypassed half is compared. output[2048] must equal input[1989], so the 59 samples
    // held over at the switch come from the processed blocks' input, not from silence or old data.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (output.getReadPointer (ch, 2048), expected.getReadPointer (ch, 2048), sizeof (float) * 2048), 0);
}

TEST (EngineBlock, QualityLoadedWhileBypassedReachesTheHost)
{
    // A project reopened with the plug-in bypassed: its state arrives after activation, and
    // only bypassed blocks follow. The host must hear of the stored quality's latency at once.
    const auto input = makeSignal (2, 512);

    for (const auto& [quality, latency] : { std::pair { Quality::low, 0 }, std::pair { Quality::high, 59 } })
    {
        SCOPED_TRACE (getName (quality));

        VardelleAudioProcessor stored;
        setQuality (stored, quality);
        juce::MemoryBlock state;
        stored.getStateInformation (state);

        VardelleAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        // An untouched processor reports 49 samples, MID's latency, so both stored qualities are a
        // change from it.
        ASSERT_EQ (processor.getLatencySamples(), 49);

        LatencyListener listener;
        processor.addListener (&listener);
        // The state arrives after prepareToPlay, as when a project is reopened. The single
        // bypassed block that follows must report the new latency once, and delay the audio by it.
        processor.setStateInformation (state.getData(), (int) state.getSize());

        auto buffer = input;
        juce::MidiBuffer midi;
        processor.processBlockBypassed (buffer, midi);
        processor.removeListener (&listener);

        EXPECT_EQ (processor.getLatencySamples(), latency);
        EXPECT_EQ (listener.latencyNotifications, 1);
        EXPECT_TRUE (bitIdentical (buffer, delayed (input, latency)));
    }
}

TEST (EngineBlock, BypassSilencesOutputsWithoutInput)
{
    VardelleAudioProcessor processor;
    // Mono in, stereo out: channel 1 has no input, even though the host filled it with 0.5.
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EngineTest::setQuality (processor, Quality::high);
    processor.prepareToPlay (48000.0, 512);

    auto buffer = constantBuffer (2, 512, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlockBypassed (buffer, midi);

    // Output channel 1 is silenced, and channel 0 is the input delayed by HIGH's 59 samples:
    // sample 58 is 0, and sample 59 is the first 0.5.
    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 58), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 59), 0.5f);
}

//==============================================================================
TEST (EngineBlock, AbsurdInputPeaksAreLimitedAndLeaveNoTrace)
{
    constexpr double sampleRate = 48000.0;
    constexpr int spikeAt = 2400;
    // 2400 samples before the spike, one second after it, then 9600 samples for the settling
    // check: 60000 samples in all.
    const auto signal = makeSignal (2, spikeAt + (int) sampleRate + 9600, sampleRate, 7);

    // Every peak beyond +-1e6 acts exactly as +-1e6 would.
    const std::vector<float> spikes { 1.0e7f, 6.0e37f, 1.7e38f, std::numeric_limits<float>::max() };

    for (const auto model : allModels)
    {
        for (const auto quality : allQualities)
        {
            SCOPED_TRACE (juce::String (getName (model)) + ", " + getName (quality));

            VardelleAudioProcessor clean;
            configure (clean, model, quality, 100.0f);
            clean.prepareToPlay (sampleRate, 512);
            const auto reference = render (clean, signal, 512);

            for (const auto spike : spikes)
            {
                SCOPED_TRACE (spike);

                // Both signs at once: positive on one channel, negative on the other.
                auto hit = signal;
                auto limited = signal;
                hit.setSample (0, spikeAt, spike);
                hit.setSample (1, spikeAt + 1, -spike);
                limited.setSample (0, spikeAt, 1.0e6f);
                limited.setSample (1, spikeAt + 1, -1.0e6f);

                VardelleAudioProcessor first, second;

                for (auto* p : { &first, &second })
                {
                    configure (*p, model, quality, 100.0f);
                    p->prepareToPlay (sampleRate, 512);
                }

                const auto output = render (first, hit, 512);
                // An ASSERT here ends the whole test at the first non-finite output, so the
                // remaining model, quality and spike combinations are skipped.
                ASSERT_TRUE (allFinite (output));
                EXPECT_TRUE (bitIdentical (output, render (second, limited, 512)));

                // A second after the spike the output is back to what the signal alone gives.
                const auto settledFrom = spikeAt + (int) sampleRate;
                const auto settledLength = output.getNumSamples() - settledFrom;

                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_LE (output.getMagnitude (ch, settledFrom, settledLength), 1.5f * reference.getMagnitude (ch, settledFrom, settledLength));
            }
        }
    }
}

TEST_F (EngineBlockTest, InputLevelReportsTheTruePeakBeforeLimiting)
{
    auto buffer = constantBuffer (2, 512, 0.1f);
    buffer.setSample (1, 99, -1.0e7f);
    processor.processBlock (buffer, midi);

    // The meter reads the raw peak, 20·log10(1e7) = 140 dB, not the 120 dB of the 1e6 limit, while
    // the audio itself stays finite.
    EXPECT_FLOAT_EQ (processor.inputLevelDb.load(), 140.0f);
    EXPECT_TRUE (allFinite (buffer));
}
