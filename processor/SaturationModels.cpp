#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float intensityBypassThreshold = 0.1f;

inline bool isBypassedByIntensity (float intensity) noexcept { return intensity < intensityBypassThreshold; }

inline float intensityFactor (float intensity) noexcept { return intensity / 100.0f; }

inline float mixWet (float wet, float k, float dry) noexcept { return wet * k + (1.0f - k) * dry; }

// Asymmetric: soft towards +1, tanh-shaped towards -2/3 for negative drive.
inline float tubeShape (float x, float k) noexcept
{
    const auto d = (k * 4.5f + 1.0f) * x;
    const auto s = d >= 0.0f ? d / (std::abs (d) + 1.0f)
                             : std::tanh (d * 1.5f) / 1.5f;
    return (s + 0.1f * s * std::abs (s)) * 1.2f;
}

inline float transformerShape (float x, float k) noexcept
{
    return std::tanh ((k * 7.5f + 1.0f) * x / 0.8f) * 0.8f;
}

// Unbounded on purpose: for large drive it keeps growing like |d|^0.9.
inline float diodeShape (float x, float k) noexcept
{
    const auto d = (k * 6.0f + 1.0f) * x;
    const auto e = d / std::pow (std::abs (d) + 1.0f, 0.7f);
    return e * e * e * 0.1f + e * 0.9f;
}

inline bool isKnownModel (int model) noexcept { return model >= 0 && model <= 3; }
} // namespace

//==============================================================================
float VardelleAudioProcessor::processModelSample (float x, int model, float intensity, int channel)
{
    // A channel without state (more inputs than outputs) passes unchanged.
    if (channel < 0 || channel >= (int) magnetisation.size())
        return x;

    switch (model)
    {
        case 0:
            return processMagnetic (x, intensity, channel);
        case 1:
            return processTube (x, intensity, channel);
        case 2:
            return processTransformer (x, intensity, channel);
        case 3:
            return processDiode (x, intensity);
        default:
            return x;
    }
}

void VardelleAudioProcessor::processModelBuffer (juce::AudioBuffer<float>& buffer, int model, float intensity)
{
    // Below the threshold, and for an unknown model, every sample and every state stays as it is.
    if (isBypassedByIntensity (intensity) || ! isKnownModel (model))
        return;

    const auto numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numStateChannels (buffer.getNumChannels()); ++ch)
        processModelChannel (buffer.getWritePointer (ch), numSamples, model, intensity, ch);
}

void VardelleAudioProcessor::processModelBlock (juce::dsp::AudioBlock<float>& block, int model, float intensity)
{
    if (isBypassedByIntensity (intensity) || ! isKnownModel (model))
        return;

    const auto numSamples = (int) block.getNumSamples();

    for (int ch = 0; ch < numStateChannels ((int) block.getNumChannels()); ++ch)
        processModelChannel (block.getChannelPointer ((std::size_t) ch), numSamples, model, intensity, ch);
}

void VardelleAudioProcessor::processModelChannel (float* samples, int numSamples, int model, float intensity, int channel)
{
    // One dispatch per channel and block; the loops themselves are model-specific.
    switch (model)
    {
        case 0:
            processMagneticChannel (samples, numSamples, intensity, channel);
            break;
        case 1:
            processTubeChannel (samples, numSamples, intensity, channel);
            break;
        case 2:
            processTransformerChannel (samples, numSamples, intensity, channel);
            break;
        case 3:
            processDiodeChannel (samples, numSamples, intensity);
            break;
        default:
            break;
    }
}

int VardelleAudioProcessor::numStateChannels (int blockChannels) const noexcept
{
    return std::min (blockChannels, (int) magnetisation.size());
}

//==============================================================================
float VardelleAudioProcessor::processTube (float x, float intensity, int channel)
{
    if (isBypassedByIntensity (intensity))
        return x;

    const auto k = intensityFactor (intensity);
    const auto w = tubePresenceFilters[(std::size_t) channel].processSample (tubeShape (x, k));
    return mixWet (w, k, x);
}

float VardelleAudioProcessor::processTransformer (float x, float intensity, int channel)
{
    if (isBypassedByIntensity (intensity))
        return x;

    const auto k = intensityFactor (intensity);
    const auto bumped = transformerBumpFilters[(std::size_t) channel].processSample (transformerShape (x, k));
    const auto w = transformerAirFilters[(std::size_t) channel].processSample (bumped);
    return mixWet (w, k, x);
}

float VardelleAudioProcessor::processDiode (float x, float intensity)
{
    if (isBypassedByIntensity (intensity))
        return x;

    const auto k = intensityFactor (intensity);
    return mixWet (diodeShape (x, k), k, x);
}

//==============================================================================
void VardelleAudioProcessor::processTubeChannel (float* samples, int numSamples, float intensity, int channel)
{
    if (isBypassedByIntensity (intensity))
        return;

    const auto k = intensityFactor (intensity);
    auto& presence = tubePresenceFilters[(std::size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        samples[i] = mixWet (presence.processSample (tubeShape (x, k)), k, x);
    }
}

void VardelleAudioProcessor::processTransformerChannel (float* samples, int numSamples, float intensity, int channel)
{
    if (isBypassedByIntensity (intensity))
        return;

    const auto k = intensityFactor (intensity);
    auto& bump = transformerBumpFilters[(std::size_t) channel];
    auto& air = transformerAirFilters[(std::size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        samples[i] = mixWet (air.processSample (bump.processSample (transformerShape (x, k))), k, x);
    }
}

void VardelleAudioProcessor::processDiodeChannel (float* samples, int numSamples, float intensity)
{
    if (isBypassedByIntensity (intensity))
        return;

    const auto k = intensityFactor (intensity);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        samples[i] = mixWet (diodeShape (x, k), k, x);
    }
}
