#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr double fallbackSampleRate = 44100.0;
constexpr int fallbackBlockSize = 512;
constexpr float rmsTimeConstantSeconds = 0.1f;
constexpr double magneticDcCornerHz = 5.0;

// The designers need a frequency below half the rate; at low host rates the fixed tone
// frequencies would reach it, so there they stop just short of it.
float toneFrequency (float frequency, double sampleRate)
{
    if ((double) frequency >= sampleRate * 0.5)
        return (float) (sampleRate * 0.499);

    return frequency;
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int numChannels, std::size_t numStages, int maximumBlockSize)
{
    // An oversampler needs at least one channel; with no outputs nothing is ever run through it.
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> ((std::size_t) std::max (1, numChannels),
                                                                         numStages,
                                                                         juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                                         true,
                                                                         false);
    oversampler->initProcessing ((std::size_t) maximumBlockSize);
    return oversampler;
}
} // namespace

void VardelleAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Some hosts activate before they have sent a processing set-up.
    if (! (sampleRate > 0.0))
        sampleRate = fallbackSampleRate;

    if (maximumExpectedSamplesPerBlock <= 0)
        maximumExpectedSamplesPerBlock = fallbackBlockSize;

    const auto numChannels = std::max (0, getTotalNumOutputChannels());
    const auto n = (std::size_t) numChannels;

    oversampler2x = makeOversampler (numChannels, 1, maximumExpectedSamplesPerBlock);
    oversampler4x = makeOversampler (numChannels, 2, maximumExpectedSamplesPerBlock);
    preparedBlockSize = maximumExpectedSamplesPerBlock;
    modelScratch.assign (2 * (std::size_t) maximumExpectedSamplesPerBlock * oversampler4x->getOversamplingFactor(), 0.0f);

    transformerBumpFilters.resize (n);
    transformerAirFilters.resize (n);
    {
        const auto bump = Coefficients::makePeakFilter (sampleRate, toneFrequency (60.0f, sampleRate), 0.7f, juce::Decibels::decibelsToGain (2.0f));
        const auto air = Coefficients::makeHighShelf (sampleRate, toneFrequency (8000.0f, sampleRate), 0.7f, juce::Decibels::decibelsToGain (1.0f));

        for (std::size_t i = 0; i < n; ++i)
        {
            *transformerBumpFilters[i].coefficients = *bump;
            *transformerAirFilters[i].coefficients = *air;
            transformerBumpFilters[i].reset();
            transformerAirFilters[i].reset();
        }
    }

    tubePresenceFilters.resize (n);
    {
        const auto presence = Coefficients::makePeakFilter (sampleRate, toneFrequency (3000.0f, sampleRate), 0.7f, juce::Decibels::decibelsToGain (1.5f));

        for (std::size_t i = 0; i < n; ++i)
        {
            *tubePresenceFilters[i].coefficients = *presence;
            tubePresenceFilters[i].reset();
        }
    }

    magneticBumpFilters.resize (n);
    magneticLowPassFilters.resize (n);
    magnetisation.resize (n, 0.0f);
    previousDrive.resize (n, 0.0f);
    magneticDcInput.assign (n, 0.0f);
    magneticDcOutput.assign (n, 0.0f);

    for (std::size_t quality = 0; quality < magneticDcCoefficients.size(); ++quality)
    {
        const auto modelRate = sampleRate * (double) (1 << quality);
        magneticDcCoefficients[quality] = (float) std::exp (-juce::MathConstants<double>::twoPi * magneticDcCornerHz / modelRate);
    }
    {
        const auto bump = Coefficients::makePeakFilter (sampleRate, toneFrequency (80.0f, sampleRate), 0.7f, juce::Decibels::decibelsToGain (2.5f));
        const auto lowPass = Coefficients::makeLowPass (sampleRate, toneFrequency (12000.0f, sampleRate), 0.707f);

        for (std::size_t i = 0; i < n; ++i)
        {
            *magneticBumpFilters[i].coefficients = *bump;
            *magneticLowPassFilters[i].coefficients = *lowPass;
            magneticBumpFilters[i].reset();
            magneticLowPassFilters[i].reset();
        }
    }

    inputRms.resize (n, 0.0f);
    outputRms.resize (n, 0.0f);

    rmsSmoothing = std::exp (-1.0f / ((float) sampleRate * rmsTimeConstantSeconds));

    currentQuality = (int) parameters.getRawParameterValue ("QUALITY")->load();
    setLatencySamples (latencyForQuality (currentQuality));

    bypassDelay.prepare (numChannels, std::max (latencyForQuality (1), latencyForQuality (2)));
}

void VardelleAudioProcessor::releaseResources()
{
    if (oversampler2x != nullptr)
        oversampler2x->reset();

    if (oversampler4x != nullptr)
        oversampler4x->reset();

    for (auto* filters : { &transformerBumpFilters, &transformerAirFilters, &tubePresenceFilters })
        for (auto& filter : *filters)
            filter.reset();

    std::fill (magnetisation.begin(), magnetisation.end(), 0.0f);
    std::fill (previousDrive.begin(), previousDrive.end(), 0.0f);

    for (auto* filters : { &magneticBumpFilters, &magneticLowPassFilters })
        for (auto& filter : *filters)
            filter.reset();

    std::fill (magneticDcInput.begin(), magneticDcInput.end(), 0.0f);
    std::fill (magneticDcOutput.begin(), magneticDcOutput.end(), 0.0f);

    std::fill (inputRms.begin(), inputRms.end(), 0.0f);
    std::fill (outputRms.begin(), outputRms.end(), 0.0f);

    bypassDelay.clear();
}

int VardelleAudioProcessor::latencyForQuality (int quality) const
{
    if (quality == 1 && oversampler2x != nullptr)
        return (int) oversampler2x->getLatencyInSamples();

    if (quality == 2 && oversampler4x != nullptr)
        return (int) oversampler4x->getLatencyInSamples();

    return 0;
}
