/*
 * Gives the engine tests a way into the processor's private members, plus helpers that drive it
 * from outside. VardelleProcessorTestAccess holds a reference to a processor and forwards to its
 * private DSP steps, oversamplers, filter sets and per-channel state vectors, handing back
 * references so that tests can read or change them in place. It must not outlive the processor it
 * wraps. The EngineTest namespace sets model, quality, intensity and auto gain, makes repeatable
 * test material, runs it through processBlock block by block, and counts latency notifications.
 */
#pragma once

#include "processor/PluginProcessor.h"
#include "tests/shared/AudioChecks.h"
#include "tests/shared/ParameterChanges.h"

#include <cmath>
#include <vector>

/** The tests' way into the processor's private state. */
struct VardelleProcessorTestAccess
{
    using Filters = std::vector<juce::dsp::IIR::Filter<float>>;

    explicit VardelleProcessorTestAccess (VardelleAudioProcessor& p)
        : processor (p)
    {
    }

    // Forwards to the private per-sample step, taking the model as a plain index.
    float processModelSample (float x, int model, float intensity, int channel) { return processor.processModelSample (x, model, intensity, channel); }

    void measureInputRms (const juce::AudioBuffer<float>& buffer) { processor.measureInputRms (buffer); }
    void applyAutoGain (juce::AudioBuffer<float>& buffer, bool on) { processor.applyAutoGain (buffer, on); }
    float getPeakLevelDb (const juce::AudioBuffer<float>& buffer) { return processor.getPeakLevelDb (buffer); }

    // Raw pointers to oversamplers the processor owns; the caller must not delete them.
    juce::dsp::Oversampling<float>* oversampler2x() { return processor.oversampler2x.get(); }
    juce::dsp::Oversampling<float>* oversampler4x() { return processor.oversampler4x.get(); }
    int currentQuality() const { return processor.currentQuality; }

    Filters& transformerBumpFilters() { return processor.transformerBumpFilters; }
    Filters& transformerAirFilters() { return processor.transformerAirFilters; }
    Filters& tubePresenceFilters() { return processor.tubePresenceFilters; }
    Filters& magneticBumpFilters() { return processor.magneticBumpFilters; }
    Filters& magneticLowPassFilters() { return processor.magneticLowPassFilters; }

    // Collects the five filter vectors so that a test can check every set at once; the pointers
    // are valid only while the processor lives.
    std::vector<Filters*> allFilterSets()
    {
        return { &transformerBumpFilters(), &transformerAirFilters(), &tubePresenceFilters(), &magneticBumpFilters(), &magneticLowPassFilters() };
    }

    std::vector<float>& magnetisation() { return processor.magnetisation; }
    std::vector<float>& previousDrive() { return processor.previousDrive; }
    std::vector<float>& inputRms() { return processor.inputRms; }
    std::vector<float>& outputRms() { return processor.outputRms; }
    float& rmsSmoothing() { return processor.rmsSmoothing; }

    // The same for the four per-channel float vectors, so that their sizes or contents can be
    // checked together.
    std::vector<std::vector<float>*> floatVectors() { return { &magnetisation(), &previousDrive(), &inputRms(), &outputRms() }; }

    // A reference, so the access object sees every later change to the processor.
    VardelleAudioProcessor& processor;
};

//==============================================================================
/** Small helpers shared by the engine's tests. */
namespace EngineTest
{
using namespace Vardelle;
using TestSupport::allFinite;
using TestSupport::bitIdentical;
using TestSupport::setParameter;

inline void setQuality (VardelleAudioProcessor& processor, Quality quality)
{
    // The quality parameter takes the choice index as its raw value, from LOW at 0 to HIGH at 2.
    setParameter (processor, ParameterIds::quality, (float) toIndex (quality));
}

// Sets model, quality, intensity and auto gain in that fixed order; auto gain goes in as raw 0 or
// 1.
inline void configure (VardelleAudioProcessor& processor, Model model, Quality quality, float intensity, bool autoGain = false)
{
    setParameter (processor, ParameterIds::model, (float) toIndex (model));
    setQuality (processor, quality);
    setParameter (processor, ParameterIds::intensity, intensity);
    setParameter (processor, ParameterIds::autoGain, autoGain ? 1.0f : 0.0f);
}

/** Deterministic programme-like material: two sines and some noise, peak about 0.8. */
inline juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate = 48000.0, int seed = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // A fixed seed makes the noise, and so the whole signal, the same on every call with the same
    // arguments.
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / sampleRate;
            // Channel ch's low sine is at 110 + 20 ch Hz, so 110 Hz on channel 0 and 130 Hz on
            // channel 1. Amplitudes 0.5 and 0.2 plus noise of at most 0.1 cap the peak at 0.8.
            samples[i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + 20.0 * ch) * t)
                                  + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 2500.0 * t))
                         + 0.1f * (random.nextFloat() * 2.0f - 1.0f);
        }
    }

    return buffer;
}

/** Runs a whole signal through processBlock in blocks of blockSize; returns the output. */
inline juce::AudioBuffer<float> render (VardelleAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    // Copying the input gives the output its size and channel count; every sample is overwritten
    // below.
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // The last block can be shorter than blockSize: 1000 samples in blocks of 512 give 512,
        // then 488.
        const auto length = std::min (blockSize, input.getNumSamples() - start);
        // avoidReallocating is set, so shrinking for a short final block reuses the block's
        // storage.
        block.setSize (input.getNumChannels(), length, false, false, true);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, length);

        processor.processBlock (block, midi);

        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }

    return output;
}

/** Counts the latency notifications that reach the host. */
struct LatencyListener final : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    // Only changes flagged as latency changes are counted; other processor changes are ignored.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyNotifications;
    }

    int latencyNotifications = 0;
};
} // namespace EngineTest
