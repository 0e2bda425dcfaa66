#include "processor/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout VardelleAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "INTENSITY", 1 },
                                                             "Intensity",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
                                                             50.0f,
                                                             "%"));

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "MODEL", 1 },
                                                              "Model",
                                                              juce::StringArray { "MAGNETIC", "TUBE", "TRANSFORMER", "DIODE" },
                                                              0));

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "QUALITY", 1 },
                                                              "Quality",
                                                              juce::StringArray { "LOW", "MID", "HIGH" },
                                                              1));

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "AUTOGAIN", 1 },
                                                            "Auto Gain",
                                                            false));

    return layout;
}
