/*
 * Binds the processor's MAGNETIC members to MagneticModel: a sample goes through processSample
 * with the state view built by modelState(), and langevin forwards to the model's own function.
 */
#include "processor/PluginProcessor.h"

using namespace Vardelle;

float VardelleAudioProcessor::langevin (float z) { return MagneticModel::langevin (z); }

float VardelleAudioProcessor::processMagnetic (float x, float intensity, int channel)
{
    return ModelKernels::processSample<MagneticModel> (modelState (MagneticModel {}), (std::size_t) channel, x, intensity, currentQuality);
}

MagneticModel::State VardelleAudioProcessor::modelState (MagneticModel)
{
    return { magnetisation, previousDrive, magneticDcInput, magneticDcOutput, magneticDcCoefficients, magneticBumpFilters, magneticLowPassFilters };
}
