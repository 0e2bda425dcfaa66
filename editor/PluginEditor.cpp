#include "editor/PluginEditor.h"

VardelleAudioProcessorEditor::VardelleAudioProcessorEditor (VardelleAudioProcessor& p)
    : AudioProcessorEditor (p)
    , processorRef (p)
{
    setSize (600, 450);
}

void VardelleAudioProcessorEditor::paint (juce::Graphics&) {}

void VardelleAudioProcessorEditor::resized() {}
