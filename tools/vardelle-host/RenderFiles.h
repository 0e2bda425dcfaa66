#pragma once

#include "CommandLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** The files a render reads and writes, the outputs past any symbolic links. */
struct RenderFiles
{
    juce::File in, out;
    std::optional<juce::File> stateIn, stateOut;

    /** The largest state file the host reads. The plug-in's own states are under 300 bytes, and
        it ignores texts over 64 KiB anyway.
    */
    static constexpr size_t maximumStateSize = 1 << 20;

    /** Checks every path of the command line before anything is read or written: the inputs
        must be regular files, the outputs regular files or nothing yet in an existing folder,
        and no output may end at another path's file but its own input's (--out at --in,
        --state-out at --state-in).
        On bad input returns nothing and fills in the reason.
    */
    static std::optional<RenderFiles> find (const CommandLine& commandLine, juce::String& error);

    /** The whole of the state file, which must be no larger than maximumStateSize; nothing
        (with a reason) when it can't be read, a read fails or ends before the file's size, or it
        is too large.
    */
    std::optional<juce::MemoryBlock> readState (juce::String& error) const;

    /** Writes the render and the state each beside its target, and renames them over their
        targets only once both are complete: when writing or replacing either fails, or the
        process is interrupted meanwhile, both targets stay as they were and no temporary file
        stays behind. Where the system keeps a file from being put back or removed, the error (or,
        after a run that succeeded, a line in `warnings`) names it.
    */
    bool writeOutputs (const juce::AudioBuffer<float>& audio,
                       double sampleRate,
                       const juce::MemoryBlock& state,
                       juce::String& error,
                       juce::StringArray& warnings) const;

private:
    /** False, with one line naming both options, when --out and --state-out end at one file,
        --out at the --state-in file, or --state-out at the --in file.
    */
    bool checkNoOutputEndsAtAnotherFile (juce::String& error) const;
};
