/*
 * Wraps one JUCE-hosted VST3 instance. load scans the bundle with a format manager holding only
 * the VST3 format, keeps the first description found and creates the instance from it, reporting
 * each failure through the error string. Parameters are found by display name and set inside a
 * change gesture, as host automation would set them. Component state is read and written directly
 * on the VST3 IComponent reached through JUCE's extensions visitor, while setComponentState goes
 * through setStateInformation inside JUCE's own XML wrapper.
 */
#include "HostedPlugin.h"

// The SDK's interfaces, declared only: their code is part of JUCE's hosting module.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace
{
// Name of the child element in JUCE's VST3 state wrapper that carries the component's bytes as
// Base64; setComponentState builds that wrapper with it.
const juce::String componentStateTag ("IComponent");

/** The VST3 component behind a hosted instance, as a DAW holds it. */
Steinberg::Vst::IComponent* findComponent (juce::AudioPluginInstance& instance)
{
    // Only the VST3 callback is overridden, so for any other kind of client the component stays
    // null, which callers treat as having no component.
    struct Visitor final : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}
} // namespace

// Runs the JUCE message loop for up to the given milliseconds, so notifications the plug-in posted
// asynchronously are delivered before the caller reads the values they change.
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle,
                                                  double sampleRate,
                                                  int blockSize,
                                                  juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return {};
    }

    // Built through the private constructor, so load is the only way to get one; each early return
    // frees the partly built object through the unique_ptr.
    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    // The manager owns the format, and it is the only one added, so index 0 below is this VST3
    // format.
    hosted->formatManager.addFormat (new juce::VST3PluginFormat());

    auto& format = *hosted->formatManager.getFormat (0);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "cannot load a VST3 plug-in from " + bundle.getFullPathName();
        return {};
    }

    // A bundle may hold several plug-in classes; only the first one found is used.
    hosted->description = *found.getFirst();
    juce::String message;
    // message receives JUCE's reason on failure, and it is appended to error only when it is not
    // empty.
    hosted->instance = format.createInstanceFromDescription (hosted->description, sampleRate, blockSize, message);

    if (hosted->instance == nullptr)
    {
        error = "cannot create the plug-in from " + bundle.getFullPathName() + (message.isNotEmpty() ? ": " + message : juce::String());
        return {};
    }

    return hosted;
}

HostedPlugin::~HostedPlugin()
{
    // load's failure paths destroy a HostedPlugin whose instance is still null, so this check is
    // needed.
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance.reset();
    }
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& name) const
{
    // Linear search by the name truncated to 256 characters: the first match wins when names
    // repeat, and an unknown name gives null. Requires a loaded instance.
    for (auto* parameter : instance->getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

bool HostedPlugin::setNormalisedValue (const juce::String& parameterName, float value)
{
    auto* parameter = findParameter (parameterName);

    if (parameter == nullptr)
        return false;

    // The begin and end gestures around the set make the change look like a single host automation
    // edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
    return true;
}

juce::MemoryBlock HostedPlugin::getComponentState()
{
    // The component's own bytes, as a DAW stores them: ask the VST3 component directly.
    juce::MemoryBlock bytes;

    // A missing component leaves bytes empty, and so does a getState that does not return
    // kResultTrue; callers can't tell either case from an empty state.
    if (auto* component = findComponent (*instance))
    {
        Steinberg::MemoryStream stream;

        if (component->getState (&stream) == Steinberg::kResultTrue)
            bytes.append (stream.getData(), (size_t) stream.getSize());
    }

    return bytes;
}

bool HostedPlugin::setComponentStateOnly (const juce::MemoryBlock& state)
{
    auto* component = findComponent (*instance);

    if (component == nullptr)
        return false;

    // Wraps the bytes without copying them; the component only reads.
    Steinberg::MemoryStream stream (const_cast<void*> (state.getData()), (Steinberg::TSize) state.getSize());
    // True only for kResultTrue; kResultFalse or any error code gives false.
    return component->setState (&stream) == Steinberg::kResultTrue;
}

void HostedPlugin::setComponentState (const juce::MemoryBlock& state)
{
    // JUCE's VST3 host restores from its own wrapper, which holds the component's bytes: it passes
    // them to IComponent::setState and to the controller's setComponentState, then re-reads the
    // controller's parameter values.
    juce::XmlElement wrapper ("VST3PluginState");
    // Only the component child is written, holding the bytes as Base64 text under
    // componentStateTag.
    wrapper.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock wrapped;
    // copyXmlToBinary produces the framed binary form that setStateInformation reads back, the
    // same form getStateInformation produces.
    juce::AudioProcessor::copyXmlToBinary (wrapper, wrapped);
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

void HostedPlugin::prepare (double sampleRate, int blockSize)
{
    // Rate and block size are set before prepareToPlay, as a host does. prepare may be called
    // again after releaseResources, as the info command does.
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::processSilentBlock (int numSamples)
{
    // processBlock works in place on one buffer, so the buffer needs the larger of the input and
    // output channel counts; the MIDI buffer stays empty.
    const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
}

int HostedPlugin::getReportedLatency()
{
    // Pumps for the default 50 ms first, so a latency change the plug-in posted asynchronously has
    // been handled before the value is read.
    pumpMessages();
    return instance->getLatencySamples();
}
