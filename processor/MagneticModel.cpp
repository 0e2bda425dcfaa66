#include "processor/ModelKernels.h"
#include "processor/PluginProcessor.h"

float VardelleAudioProcessor::langevin (float z) { return ModelKernels::langevin (z); }

float VardelleAudioProcessor::processMagnetic (float x, float intensity, int channel)
{
    if (ModelKernels::isBypassedByIntensity (intensity))
        return x;

    const auto c = (std::size_t) channel;
    ModelKernels::MagneticLane lane (ModelKernels::intensityFactor (intensity), magnetisation[c], previousDrive[c], magneticBumpFilters[c], magneticLowPassFilters[c]);
    const auto y = lane (x);
    lane.finish();
    return y;
}
