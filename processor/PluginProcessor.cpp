/*
 * Holds the processor's fixed set-up and its answers to host queries. There is one stereo input
 * bus and one stereo output bus, and the parameter state is built from createParameterLayout. The
 * processor takes and makes no MIDI, reports no tail and has a single program that can be neither
 * switched nor renamed.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

//==============================================================================
VardelleAudioProcessor::VardelleAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
}

VardelleAudioProcessor::~VardelleAudioProcessor() = default;

//==============================================================================
const juce::String VardelleAudioProcessor::getName() const { return "Vardelle"; }

double VardelleAudioProcessor::getTailLengthSeconds() const { return 0.0; }

bool VardelleAudioProcessor::acceptsMidi() const { return false; }

bool VardelleAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VardelleAudioProcessor::createEditor()
{
    // The host takes ownership of the returned editor and deletes it when it is closed.
    return new VardelleAudioProcessorEditor (*this);
}

bool VardelleAudioProcessor::hasEditor() const { return true; }

//==============================================================================
int VardelleAudioProcessor::getNumPrograms() { return 1; }

int VardelleAudioProcessor::getCurrentProgram() { return 0; }

// With only one program there is nothing to switch to, so the index is ignored.
void VardelleAudioProcessor::setCurrentProgram (int) {}

// VST3 hosts and validators reject a program list whose only entry has no name.
const juce::String VardelleAudioProcessor::getProgramName (int) { return "Default"; }

// Renaming is ignored, so the only program always reports itself as Default.
void VardelleAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
// This creates new instances of the plug-in.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrappers call this once for each instance and take ownership of the returned
    // processor.
    return new VardelleAudioProcessor();
}
