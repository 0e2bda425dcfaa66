#pragma once

#include "tools/vardelle-host/WavOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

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

/** `text` in single quotes, as one word for /bin/sh. */
inline juce::String shellQuoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

/** Runs `vardelle-host` with these arguments and waits for it (at most a minute; after that
        it is killed and the exit code stays -1). Given `shellCommands` (a `cd`, a `ulimit` ...),
        `/bin/sh` runs them first and then becomes the host. ChildProcess drops empty arguments,
        so a command line holding one goes through the shell too.
    */
inline Result run (const juce::StringArray& arguments, const juce::String& shellCommands = {})
{
    juce::StringArray commandLine { hostExecutable().getFullPathName() };
    commandLine.addArray (arguments);

    if (shellCommands.isNotEmpty() || arguments.contains ({}))
    {
        auto script = (shellCommands.isNotEmpty() ? shellCommands : ":") + "\nexec";

        for (const auto& argument : commandLine)
            script << " " << shellQuoted (argument);

        commandLine = { "/bin/sh", "-c", script };
    }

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

/** Expects the host to have refused its input: exit code 2 and one line "vardelle-host: ..."
        holding each of `words`.
    */
inline void expectRefused (const Result& result, const juce::StringArray& words)
{
    EXPECT_EQ (result.exitCode, 2) << result.output;
    EXPECT_TRUE (result.output.startsWith ("vardelle-host: ")) << result.output;
    EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.output;

    for (const auto& word : words)
        EXPECT_TRUE (result.output.contains (word)) << "'" << word << "' in: " << result.output;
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
