#include "processor/PluginProcessor.h"

void VardelleAudioProcessor::measureInputRms (const juce::AudioBuffer<float>&) {}

void VardelleAudioProcessor::applyAutoGain (juce::AudioBuffer<float>&, bool) {}

float VardelleAudioProcessor::getPeakLevelDb (const juce::AudioBuffer<float>&) { return levelFloorDb; }
