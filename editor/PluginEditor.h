#pragma once

#include "processor/PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The plug-in's editor window. */
class VardelleAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VardelleAudioProcessorEditor (VardelleAudioProcessor&);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    VardelleAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardelleAudioProcessorEditor)
};
