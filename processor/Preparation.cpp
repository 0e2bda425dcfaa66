#include "processor/PluginProcessor.h"

void VardelleAudioProcessor::prepareToPlay (double, int)
{
    currentQuality = (int) parameters.getRawParameterValue ("QUALITY")->load();
    setLatencySamples (latencyForQuality (currentQuality));
}

void VardelleAudioProcessor::releaseResources() {}

int VardelleAudioProcessor::latencyForQuality (int quality) const
{
    if (quality == 1 && oversampler2x != nullptr)
        return (int) oversampler2x->getLatencyInSamples();

    if (quality == 2 && oversampler4x != nullptr)
        return (int) oversampler4x->getLatencyInSamples();

    return 0;
}
