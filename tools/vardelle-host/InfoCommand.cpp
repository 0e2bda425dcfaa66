/*
 * Implements the info command. After checking block size and sample rate and finding the bundle,
 * it loads the plug-in and gathers its description, buses, MIDI flags, tail, programs and
 * parameters into one JSON object printed on standard output. It then drives the instance through
 * each quality value in turn and records the latency reported after a fresh activation. Every
 * failure before printing returns through reportError with the reason collected in error.
 */
#include "InfoCommand.h"

#include "FileChecks.h"
#include "HostedPlugin.h"
#include "processor/Definitions.h"
#include "SampleRates.h"

namespace
{
// Lists each bus of one direction as a name and a channel count; a processor with no buses in that
// direction gives an empty array.
juce::var describeBuses (juce::AudioProcessor& processor, bool isInput)
{
    juce::Array<juce::var> buses;

    for (int i = 0; i < processor.getBusCount (isInput); ++i)
    {
        auto* bus = processor.getBus (isInput, i);
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", bus->getName());
        object->setProperty ("channels", bus->getNumberOfChannels());
        buses.add (juce::var (object));
    }

    return buses;
}

juce::var describeParameter (juce::AudioProcessorParameter& parameter)
{
    auto* object = new juce::DynamicObject();
    const auto defaultValue = parameter.getDefaultValue();
    const auto numSteps = parameter.getNumSteps();

    // Only parameters that carry a parameter ID get an id property; the others omit it.
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        object->setProperty ("id", withId->getParameterID());

    object->setProperty ("name", parameter.getName (256));
    object->setProperty ("label", parameter.getLabel());
    object->setProperty ("default", defaultValue);
    // numSteps is kept as JUCE reports it, and the next property converts it back: a VST3 step
    // count of 2 arrives as 3 and is written as stepCount 2, while a continuous parameter,
    // reported with JUCE's default count, gets 0.
    object->setProperty ("numSteps", numSteps);
    // JUCE reports a VST3 step count n as n + 1 steps, and a continuous parameter with its default.
    object->setProperty ("stepCount", numSteps == juce::AudioProcessor::getDefaultNumParameterSteps() ? 0 : numSteps - 1);
    object->setProperty ("discrete", parameter.isDiscrete());
    object->setProperty ("boolean", parameter.isBoolean());
    // The text shown is that of the default value, not of the current one.
    object->setProperty ("text", parameter.getText (defaultValue, 256));
    return juce::var (object);
}
} // namespace

int runInfoCommand (const CommandLine& commandLine)
{
    juce::String error;
    // Each getPositiveInt gives an empty optional on bad input; both are read before either is
    // checked.
    const auto block = commandLine.getPositiveInt ("block", 512, error, CommandLine::maximumBlockSize, "samples");
    const auto rate = commandLine.getPositiveInt ("rate", 48000, error, SampleRates::maximum, "Hz", SampleRates::minimum);

    if (! block || ! rate)
        return reportError (error);

    const auto bundle = findBundle (commandLine.bundlePath, error);

    if (! bundle)
        return reportError (error);

    // The plug-in is created at the requested rate and block size. hosted owns the instance, so
    // the reference taken below is valid only while hosted lives.
    auto hosted = HostedPlugin::load (*bundle, *rate, *block, error);

    if (hosted == nullptr)
        return reportError (error);

    auto& instance = hosted->getInstance();
    const auto& description = hosted->getDescription();

    auto* info = new juce::DynamicObject();
    info->setProperty ("name", description.name);
    info->setProperty ("vendor", description.manufacturerName);
    info->setProperty ("version", description.version);
    info->setProperty ("inputs", describeBuses (instance, true));
    info->setProperty ("outputs", describeBuses (instance, false));
    info->setProperty ("acceptsMidi", instance.acceptsMidi());
    info->setProperty ("producesMidi", instance.producesMidi());
    info->setProperty ("tailSeconds", instance.getTailLengthSeconds());
    info->setProperty ("supportsDoublePrecision", instance.supportsDoublePrecisionProcessing());

    juce::Array<juce::var> programs;

    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add (instance.getProgramName (i));

    info->setProperty ("programs", programs);

    juce::Array<juce::var> parameters;

    for (auto* parameter : instance.getParameters())
        parameters.add (describeParameter (*parameter));

    info->setProperty ("parameters", parameters);

    // The latency of each quality: the new value reaches the plug-in with a block, then a fresh
    // activation reports it, as a host that reactivates after a change would see it.
    auto* latency = new juce::DynamicObject();
    // The quality names come from the processor's definitions, numQualities of them, and they
    // become the keys of the latency object.
    const juce::StringArray qualities (Vardelle::qualityNames.data(), Vardelle::numQualities);

    for (int i = 0; i < qualities.size(); ++i)
    {
        hosted->prepare (*rate, *block);
        // Dividing by 2 gives 0, 0.5 and 1 for indices 0 to 2, the spread of three qualities over
        // the normalised range.
        hosted->setNormalisedValue ("Quality", (float) i / 2.0f);
        // A silent block delivers the new value to the plug-in; releaseResources and a second
        // prepare then give the fresh activation whose latency is read.
        hosted->processSilentBlock (*block);
        instance.releaseResources();
        hosted->prepare (*rate, *block);
        latency->setProperty (qualities[i], hosted->getReportedLatency());
        // Released again so the next pass starts from an inactive instance, and so the instance is
        // inactive when the command ends.
        instance.releaseResources();
    }

    info->setProperty ("latency", juce::var (latency));

    // The result of printToStandardOutput becomes the command's exit code.
    return printToStandardOutput (juce::JSON::toString (juce::var (info), juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::multiLine)) + "\n");
}
