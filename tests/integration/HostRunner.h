#pragma once

#include "tools/vardelle-host/WavOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

/** Runs the test host on the built bundle and handles the WAV files it reads and writes. */
namespace HostRunner
{
struct Result
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

inline juce::File hostExecutable() { return juce::File (VARDELLE_HOST_PATH); }
/** The built Vardelle.vst3 folder: two levels above the folder of its binary. */
inline juce::File bundle() { return juce::File (VARDELLE_BUNDLE_BINARY_DIR).getParentDirectory().getParentDirectory(); }

/** Runs `vardelle-host` with these arguments and waits for it (at most a minute; after that
        it is killed and the exit code stays -1).
    */
inline Result run (const juce::StringArray& arguments)
{
    juce::StringArray commandLine { hostExecutable().getFullPathName() };
    commandLine.addArray (arguments);

    juce::ChildProcess process;
    Result result;

    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // A hung host keeps its output open, and reading it would never end.
    juce::WaitableEvent outputClosed;
    std::atomic<bool> killed { false };
    const auto killIfHung = [&]
    {
        if (! outputClosed.wait (60000))
        {
            killed = true;
            process.kill();
        }
    };

    std::thread watchdog (killIfHung);

    result.output = process.readAllProcessOutput();
    outputClosed.signal();
    watchdog.join();

    if (! killed && process.waitForProcessToFinish (60000))
        result.exitCode = (int) process.getExitCode();
    else
        process.kill();

    return result;
}

/** The number after "latency: " in a render's output, or -1. */
inline int reportedLatency (const Result& result)
{
    const auto line = result.output.fromLastOccurrenceOf ("latency: ", false, false);
    return line.isNotEmpty() ? line.getIntValue() : -1;
}

/** Reads a whole WAV file; an empty buffer when it can't. */
inline juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (auto stream = file.createInputStream())
        reader.reset (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return audio;
}
} // namespace HostRunner
