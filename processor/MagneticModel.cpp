#include "processor/ModelKernels.h"
#include "processor/PluginProcessor.h"

float VardelleAudioProcessor::langevin (float z) { return ModelKernels::langevin (z); }

float VardelleAudioProcessor::processMagnetic (float x, float intensity, int channel)
{
    if (ModelKernels::isBypassedByIntensity (intensity))
        return x;

    auto lane = magneticLane (ModelKernels::intensityFactor (intensity), channel);
    const auto y = lane (x);
    lane.finish();
    return y;
}

ModelKernels::MagneticLane VardelleAudioProcessor::magneticLane (float k, int channel)
{
    const auto c = (std::size_t) channel;
    const auto quality = juce::jlimit (0, (int) magneticDcCoefficients.size() - 1, currentQuality);

    return { k,
             magneticDcCoefficients[(std::size_t) quality],
             { magnetisation[c], previousDrive[c], magneticDcInput[c], magneticDcOutput[c], magneticBumpFilters[c], magneticLowPassFilters[c] } };
}
