#pragma once

#include "FileReplacement.h"

#include <memory>
#include <vector>

/** Replaces a run's output files together, so that a run that fails changes none of them.

    Each new version is written beside its target first (a FileReplacement). Only once every one
    is complete are the targets replaced, each old version kept under a hidden name beside its
    target until all of them are in place. When replacing one fails, the targets already replaced
    get their old versions back, and one that did not exist before is removed again.

    While a set exists, SIGINT, SIGTERM and SIGHUP (Ctrl-C, kill, a closed terminal) undo it the
    same way, removing its temporary and kept files, and then end the process as the signal would
    have. A signal that arrives while targets are being swapped is acted on once the swap is over,
    so it finds every target either old or new. Only one set may exist at a time.
*/
class ReplacementSet final
{
public:
    static constexpr size_t maximumFiles = 2;

    ReplacementSet();
    ~ReplacementSet();

    /** Starts the new version of a target, creating its temporary file. `name` says which file it
        is in messages ("the state file /a/b.bin").
    */
    FileReplacement& add (const juce::File& target, const juce::String& name);

    /** Replaces every target with its finished new version, or none of them: false, with one line
        saying which file could not be written, when any new version is incomplete or any target
        can't be replaced.
    */
    bool replaceAll (juce::String& error);

private:
    std::vector<std::unique_ptr<FileReplacement>> replacements;
    juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE (ReplacementSet)
};
