#include "RenderCommand.h"

#include "FileChecks.h"
#include "HostedPlugin.h"
#include "processor/Definitions.h"
#include "RenderFiles.h"
#include "WavHeaderCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <iostream>
#include <new>

namespace
{
struct ParameterSetting
{
    juce::String parameterName;
    float normalisedValue;
};

/** Maps the render options to normalised parameter values; fills in the reason on bad input. */
std::optional<std::vector<ParameterSetting>> settingsFrom (const CommandLine& commandLine, juce::String& error)
{
    std::vector<ParameterSetting> settings;

    const auto choice = [&] (const juce::String& option, const juce::String& parameterName, const juce::StringArray& choices)
    {
        if (! commandLine.has (option))
            return true;

        const auto index = choices.indexOf (commandLine.get (option));

        if (index < 0)
        {
            error = "option '--" + option + "' takes one of " + choices.joinIntoString ("|") + ", not '" + commandLine.get (option) + "'";
            return false;
        }

        settings.push_back ({ parameterName, (float) index / (float) (choices.size() - 1) });
        return true;
    };

    if (commandLine.has ("intensity"))
    {
        const auto text = commandLine.get ("intensity").trim();
        const auto value = text.getDoubleValue();

        // Digits with at most one point among them: getDoubleValue alone reads "1.2.3" as 1.2.
        const auto isDecimal = text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789")
                               && text.indexOfChar ('.') == text.lastIndexOfChar ('.');

        if (! isDecimal || value < 0.0 || value > 100.0)
        {
            error = "option '--intensity' takes a number from 0 to 100, not '" + commandLine.get ("intensity") + "'";
            return {};
        }

        settings.push_back ({ "Intensity", (float) (value / 100.0) });
    }

    if (! choice ("model", "Model", juce::StringArray (Vardelle::modelNames.data(), Vardelle::numModels))
        || ! choice ("quality", "Quality", juce::StringArray (Vardelle::qualityNames.data(), Vardelle::numQualities))
        || ! choice ("autogain", "Auto Gain", { "off", "on" })
        || ! choice ("bypass", "Bypass", { "off", "on" }))
        return {};

    return settings;
}

/** JUCE's reader trusts the file's headers, so they are checked first, and it is shown only
    the format and the audio. On bad input returns null and fills in the reason; `stream` is left
    pointing at the stream the reader reads, which notes how reading the file failed.
*/
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file, const PlainWavStream*& stream, juce::String& error)
{
    auto fileStream = std::make_unique<juce::FileInputStream> (file);

    if (fileStream->failedToOpen())
    {
        error = "cannot read a WAV file from " + file.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage();
        return {};
    }

    const auto header = readWavHeader (*fileStream, file.getFullPathName(), error);

    if (! header)
        return {};

    auto plainStream = std::make_unique<PlainWavStream> (std::move (fileStream), *header, file.getFullPathName());
    stream = plainStream.get();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (plainStream.release(), true));

    if (reader == nullptr)
        error = "cannot read a WAV file from " + file.getFullPathName();

    return reader;
}

/** A buffer for the whole input; nothing (with a reason) when it does not fit in memory. */
std::unique_ptr<juce::AudioBuffer<float>> allocateAudio (int numChannels, int numSamples, const juce::File& file, juce::String& error)
{
    try
    {
        return std::make_unique<juce::AudioBuffer<float>> (numChannels, numSamples);
    }
    catch (const std::bad_alloc&)
    {
        error = "the " + juce::String (numSamples) + " frames of " + file.getFullPathName() + " do not fit in memory";
        return {};
    }
}
} // namespace

int runRenderCommand (const CommandLine& commandLine)
{
    juce::String error;

    if (! commandLine.has ("in") || ! commandLine.has ("out"))
        return reportError ("render needs --in and --out");

    const auto block = commandLine.getPositiveInt ("block", 512, error, CommandLine::maximumBlockSize, "samples");

    if (! block)
        return reportError (error);

    const auto settings = settingsFrom (commandLine, error);

    if (! settings)
        return reportError (error);

    const auto files = RenderFiles::find (commandLine, error);

    if (! files)
        return reportError (error);

    const auto stateIn = files->readState (error);

    if (! stateIn)
        return reportError (error);

    const PlainWavStream* inStream = nullptr;
    auto reader = openWav (files->in, inStream, error);

    if (reader == nullptr)
        return reportError (error);

    if (reader->numChannels == 0 || reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0)
        return reportError ("unsupported WAV file " + files->in.getFullPathName());

    const auto sampleRate = reader->sampleRate;
    const auto numSamples = (int) reader->lengthInSamples;
    const auto fileChannels = (int) reader->numChannels;

    // The input is read whole before anything is written, so --out may name the input file.
    const auto allocated = allocateAudio (fileChannels, numSamples, files->in, error);

    if (allocated == nullptr)
        return reportError (error);

    auto& audio = *allocated;

    if (! reader->read (&audio, 0, numSamples, 0, true, true) || inStream->getReadFailure().isNotEmpty())
        return reportError (inStream->getReadFailure().isNotEmpty() ? inStream->getReadFailure() : "cannot read the audio of " + files->in.getFullPathName());

    reader.reset();

    const auto bundle = findBundle (commandLine.bundlePath, error);

    if (! bundle)
        return reportError (error);

    auto hosted = HostedPlugin::load (*bundle, sampleRate, *block, error);

    if (hosted == nullptr)
        return reportError (error);

    auto& instance = hosted->getInstance();

    if (files->stateIn)
        hosted->setComponentState (*stateIn);

    for (const auto& setting : *settings)
        if (! hosted->setNormalisedValue (setting.parameterName, setting.normalisedValue))
            return reportError ("the plug-in has no parameter '" + setting.parameterName + "'");

    hosted->prepare (sampleRate, *block);

    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    if (fileChannels > instance.getTotalNumOutputChannels())
        return reportError ("the plug-in has " + juce::String (instance.getTotalNumOutputChannels()) + " output channels, the file " + juce::String (fileChannels));

    juce::AudioBuffer<float> work (channels, *block);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += *block)
    {
        const auto length = juce::jmin (*block, numSamples - start);
        work.setSize (channels, length, false, false, true);
        work.clear();

        for (int ch = 0; ch < fileChannels; ++ch)
            work.copyFrom (ch, 0, audio, ch, start, length);

        instance.processBlock (work, midi);
        midi.clear();

        for (int ch = 0; ch < fileChannels; ++ch)
            audio.copyFrom (ch, start, work, ch, 0, length);
    }

    const auto latency = hosted->getReportedLatency();
    const auto stateOut = files->stateOut ? hosted->getComponentState() : juce::MemoryBlock();
    instance.releaseResources();

    juce::StringArray warnings;
    auto written = false;

    try
    {
        written = files->writeOutputs (audio, sampleRate, stateOut, error, warnings);
    }
    catch (const std::bad_alloc&)
    {
        // The outputs are as they were again: writeOutputs undoes them on the way here. Tearing
        // the plug-in down takes memory as well, and JUCE's code would end the process with
        // std::terminate where it can't have it, so the run ends here.
        std::_Exit (reportOutOfMemory());
    }

    if (! written)
        return reportError (error);

    // Only a run whose outputs are in place has a latency to tell: a failed one prints one line.
    std::cerr << "latency: " << latency << std::endl;

    for (const auto& warning : warnings)
        reportWarning (warning);

    return 0;
}
