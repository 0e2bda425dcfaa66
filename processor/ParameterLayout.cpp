/*
 * Builds the four host parameters that the processor's value tree state is created with, each
 * under its ParameterIds name at version 1.
 */
#include "processor/PluginProcessor.h"

using namespace Vardelle;

juce::AudioProcessorValueTreeState::ParameterLayout VardelleAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Linear from 0 to 100 % in steps of 0.1, with a default of 50. The lowest value, 0, is below
    // the bypass threshold of 0.1 in ModelKernels, so there the signal stays dry.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::intensity, 1 },
                                                             "Intensity",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
                                                             50.0f,
                                                             "%"));

    // The choices come from modelNames in order, so a choice index equals the Model value that
    // toIndex gives. The default is MAGNETIC.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::model, 1 },
                                                              "Model",
                                                              juce::StringArray (modelNames.data(), numModels),
                                                              toIndex (Model::magnetic)));

    // The default is MID, index 1, which runs the models at 2 times the host rate according to
    // oversamplingFactors.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::quality, 1 },
                                                              "Quality",
                                                              juce::StringArray (qualityNames.data(), numQualities),
                                                              toIndex (Quality::mid)));

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::autoGain, 1 },
                                                            "Auto Gain",
                                                            false));

    return layout;
}
