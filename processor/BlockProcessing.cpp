#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace Vardelle;

namespace
{
// No real signal comes anywhere near +120 dBFS; beyond it the models' drive and the
// oversamplers' filters could overflow to infinity and stay non-finite.
constexpr float largestInputMagnitude = 1.0e6f;

inline std::uint32_t magnitudeBits (float sample) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits & 0x7fffffffu;
}

// For non-negative floats the bit patterns order like the values; NaN and infinity lie above
// every finite one, so a single comparison finds everything that needs screening.
const std::uint32_t largestInputBits = magnitudeBits (largestInputMagnitude);

inline bool needsScreening (float sample) noexcept { return magnitudeBits (sample) > largestInputBits; }

bool containsSamplesToScreen (const float* samples, int numSamples) noexcept
{
    // Branch-free so that it vectorises; the fix-up below is the rare case.
    std::uint32_t found = 0;

    for (int i = 0; i < numSamples; ++i)
        found |= needsScreening (samples[i]) ? 1u : 0u;

    return found != 0;
}
} // namespace

void VardelleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto intensity = parameters.getRawParameterValue (ParameterIds::intensity)->load();
    const auto model = (int) parameters.getRawParameterValue (ParameterIds::model)->load();
    const auto quality = (int) parameters.getRawParameterValue (ParameterIds::quality)->load();
    const auto autoGainOn = parameters.getRawParameterValue (ParameterIds::autoGain)->load() > 0.5f;

    followQuality (quality);

    inputLevelDb.store (getPeakLevelDb (buffer), std::memory_order_relaxed);

    // The level above still reports what came in; from here on a NaN or an infinity is
    // silence and an absurd peak is limited, so no filter, follower or oversampler state
    // can be left non-finite.
    const auto stateChannels = numStateChannels (buffer.getNumChannels());
    screenInput (buffer, stateChannels);

    // The input follower reads the bypass line, so it measures before the block joins it.
    measureInputRms (buffer);

    // The bypass line follows the input while processing, so bypass can take over seamlessly.
    bypassDelay.push (buffer, stateChannels);

    if (quality == toIndex (Quality::low))
    {
        processModelBuffer (buffer, model, intensity);
    }
    else
    {
        auto* oversampler = quality == toIndex (Quality::mid) ? oversampler2x.get() : oversampler4x.get();

        if (oversampler != nullptr)
            processOversampled (*oversampler, buffer, model, intensity);
    }

    applyAutoGain (buffer, autoGainOn);

    outputLevelDb.store (getPeakLevelDb (buffer), std::memory_order_relaxed);
}

void VardelleAudioProcessor::followQuality (int quality)
{
    if (quality == currentQuality)
        return;

    currentQuality = quality;
    setLatencySamples (latencyForQuality (quality));

    if (oversampler2x != nullptr)
        oversampler2x->reset();

    if (oversampler4x != nullptr)
        oversampler4x->reset();
}

void VardelleAudioProcessor::processOversampled (juce::dsp::Oversampling<float>& oversampler,
                                                 juce::AudioBuffer<float>& buffer,
                                                 int model,
                                                 float intensity)
{
    const auto numSamples = buffer.getNumSamples();

    // The oversampler serves the prepared output channels only, and holds at most
    // preparedBlockSize host samples; a longer block goes through in pieces.
    auto wholeBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (std::size_t) numStateChannels (buffer.getNumChannels()));

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = std::min (preparedBlockSize, numSamples - start);
        auto hostBlock = wholeBlock.getSubBlock ((std::size_t) start, (std::size_t) length);

        // The up-sampled block spans every channel of the oversampler; only the host's are live.
        auto upsampled = oversampler.processSamplesUp (hostBlock);
        upsampled = upsampled.getSubsetChannelBlock (0, std::min (upsampled.getNumChannels(), hostBlock.getNumChannels()));
        processModelBlock (upsampled, model, intensity);
        oversampler.processSamplesDown (hostBlock);
    }
}

void VardelleAudioProcessor::screenInput (juce::AudioBuffer<float>& buffer, int numChannels)
{
    const auto numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (! containsSamplesToScreen (buffer.getReadPointer (ch), numSamples))
            continue;

        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            if (! needsScreening (samples[i]))
                continue;

            if (std::isnan (samples[i]) || std::isinf (samples[i]))
                samples[i] = 0.0f;
            else
                samples[i] = std::copysign (largestInputMagnitude, samples[i]);
        }
    }
}

void VardelleAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    // The host hears of a QUALITY change while bypassed too, and compensates the new latency.
    followQuality ((int) parameters.getRawParameterValue (ParameterIds::quality)->load());

    // At LOW nothing is reported and the input passes as it is. Otherwise the host keeps
    // compensating the reported latency, so the dry signal must be just as late.
    const auto latency = getLatencySamples();

    if (latency > 0)
    {
        const auto channels = std::min ({ buffer.getNumChannels(), getTotalNumInputChannels(), getTotalNumOutputChannels() });
        bypassDelay.process (buffer, channels, latency);
    }
}
