#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** One instance of a VST3 bundle, loaded through JUCE's VST3 hosting. */
class HostedPlugin final
{
public:
    /** Loads the bundle's first plug-in class; on failure returns null and fills in the reason. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle,
                                               double sampleRate,
                                               int blockSize,
                                               juce::String& error);

    juce::AudioPluginInstance& getInstance() { return *instance; }
    const juce::PluginDescription& getDescription() const { return description; }

    /** The hosted parameter with this display name ("Intensity", "Bypass" ...), or null. */
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    /** Sets a normalised value the way a host automates: it reaches the plug-in with the next block. */
    bool setNormalisedValue (const juce::String& parameterName, float value);

    /** The bytes that a VST3 host stores for the component (IComponent::getState). */
    juce::MemoryBlock getComponentState();

    /** Hands stored component bytes to the component and to its edit controller, as a host does. */
    void setComponentState (const juce::MemoryBlock& state);

    /** Hands stored component bytes to IComponent::setState alone; true when the component accepts them. */
    bool setComponentStateOnly (const juce::MemoryBlock& state);

    void prepare (double sampleRate, int blockSize);
    void processSilentBlock (int numSamples);

    /** The latency after the message loop has delivered any pending change. */
    int getReportedLatency();

    ~HostedPlugin();

private:
    HostedPlugin() = default;

    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** Lets queued messages (latency changes, parameter echoes) reach their listeners. */
void pumpMessages (int milliseconds = 50);
