#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

/** The host's command line: a command, a bundle path and `--name value` options. */
struct CommandLine
{
    juce::String command;
    juce::String bundlePath;
    std::map<juce::String, juce::String> options;

    /** Parses argv; on failure returns nothing and fills in the reason. */
    static std::optional<CommandLine> parse (const juce::StringArray& args,
                                             const juce::StringArray& allowedOptions,
                                             juce::String& error);

    bool has (const juce::String& name) const { return options.find (name) != options.end(); }
    juce::String get (const juce::String& name, const juce::String& fallback = {}) const;

    /** A whole number from `minimum` (at least 1) to `maximum`, or nothing (with a reason) when
        the option holds something else. `unit` names what is counted, for the message.
    */
    std::optional<int> getPositiveInt (const juce::String& name,
                                       int fallback,
                                       juce::String& error,
                                       int maximum = 999999999,
                                       const juce::String& unit = {},
                                       int minimum = 1) const;

    /** The largest --block the host takes. The plug-in, its VST3 wrapper and the host size their
        buffers from it (the 4x oversampler holds four times the block per channel, counted in an
        int): about 150 bytes per sample of block, so a block of 2^24 takes 2.5 GB and one of 2^27
        exhausts the machine. Real hosts stay at 8192 or below; 65536 costs about 11 MB.
    */
    static constexpr int maximumBlockSize = 65536;
};

/** Prints one line "vardelle-host: message" to standard error, its control characters escaped,
    and returns the exit code for bad input.
*/
int reportError (const juce::String& message);

/** Prints one line "vardelle-host: warning: message" to standard error, escaped the same way. */
void reportWarning (const juce::String& message);

/** reportError's line for a run that has run out of memory, printed without allocating any. */
int reportOutOfMemory();

/** Writes the text to standard output: 0 when all of it was written, else reportError's code
    after a line saying why not (a full disk, a closed standard output).
*/
int printToStandardOutput (const juce::String& text);
