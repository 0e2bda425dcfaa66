#include "processor/PluginProcessor.h"

float VardelleAudioProcessor::processModelSample (float x, int, float, int) { return x; }

void VardelleAudioProcessor::processModelBuffer (juce::AudioBuffer<float>&, int, float) {}

void VardelleAudioProcessor::processModelBlock (juce::dsp::AudioBlock<float>&, int, float) {}

float VardelleAudioProcessor::processTube (float x, float, int) { return x; }

float VardelleAudioProcessor::processTransformer (float x, float, int) { return x; }

float VardelleAudioProcessor::processDiode (float x, float) { return x; }
