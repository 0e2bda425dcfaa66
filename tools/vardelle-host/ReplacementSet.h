#pragma once

#include "FileReplacement.h"

#include <memory>
#include <vector>

/** Replaces a run's output files together, so that a run that fails changes none of them.

    Each new version is written beside its target first (a FileReplacement). Only once every one
    is complete are the targets replaced, each old version kept under a hidden name beside its
    target until all of them are in place. When replacing one fails, the targets already replaced
    get their old versions back, and one that did not exist before is removed again.

    Once handleInterruptions has run, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (Ctrl-C, kill,
    a closed terminal, Ctrl-\, a closed pipe) undo a set that exists the same way, removing its
    temporary and kept files, and then end the process as the signal would have (by exit status
    128 + the signal where the signal can't end it, as for PID 1). A signal that arrives while
    targets are being swapped is acted on once the swap is over, so it finds every target either
    old or new. An exception that leaves any of its functions leaves the set to be undone by its
    destructor. Only one set may exist at a time.
*/
class ReplacementSet final
{
public:
    static constexpr size_t maximumFiles = 2;

    /** Makes the interruptions end the process, undoing a set that exists first; for the whole
        run, so that a signal ends it at any point, also as PID 1, where the kernel drops a signal
        left at its default. A signal that the process was started ignoring stays ignored.
    */
    static void handleInterruptions();

    ReplacementSet();
    ~ReplacementSet();

    /** Starts the new version of a target, creating its temporary file. `name` says which file it
        is in messages ("the state file /a/b.bin").
    */
    FileReplacement& add (const juce::File& target, const juce::String& name);

    /** Replaces every target with its finished new version, or none of them: false, with one line
        saying which file could not be written or kept, and naming every file that could not be
        put back or removed, when any new version is incomplete or any target can't be replaced.
        When every target is in place but an old version can't be removed, `warnings` gets a line
        naming it.
    */
    bool replaceAll (juce::String& error, juce::StringArray& warnings);

    /** Undoes what the set has done so far. Returns "; could not undo everything: ..." naming each
        file left changed or behind, or nothing when every file is as it was.
    */
    juce::String undoAll();

private:
    /** undoAll, for a caller that is changing files already. */
    juce::String undoChanges();

    /** Keeps the old version of every target that exists, then renames every new version over
        its target; a signal that lands meanwhile is acted on once this is over, so that it finds
        every target either old or new. When a step fails, undoes every change and returns false
        with one line saying which file could not be kept or written and what could not be undone.
    */
    bool swapTargets (juce::String& error);

    std::vector<std::unique_ptr<FileReplacement>> replacements;
    juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE (ReplacementSet)
};
