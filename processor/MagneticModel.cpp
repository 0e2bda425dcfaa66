#include "processor/PluginProcessor.h"

float VardelleAudioProcessor::processMagnetic (float x, float, int) { return x; }

float VardelleAudioProcessor::langevin (float z) { return z / 3.0f; }
