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

    /** A positive whole number, or nothing (with a reason) when the option holds something else. */
    std::optional<int> getPositiveInt (const juce::String& name, int fallback, juce::String& error) const;
};

/** Prints one line "vardelle-host: message" to standard error and returns the exit code for bad input. */
int reportError (const juce::String& message);
