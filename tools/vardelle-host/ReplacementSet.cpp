#include "ReplacementSet.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

/** What undoing one replacement takes, kept where a signal handler can read it without
    allocating. The main thread writes it only while it changes files (phase `changing`), when no
    handler reads it.
*/
struct Undo
{
    std::string temporary, target, kept; // kept is empty while the target's old version is not kept
    bool replaced = false;
};

std::array<Undo, ReplacementSet::maximumFiles> undos;
size_t numUndos = 0;

/** Who may touch the files: the main thread while `changing`; a signal handler that finds them
    `idle` takes them, and the process ends with it (`ending`).
*/
enum Phase : int
{
    idle,
    changing,
    ending
};

std::atomic<int> phase { idle };
std::atomic<int> pendingSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "used in signal handlers");

const std::array<int, 5> interruptions { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

/** What undoing one replacement could not do, as flags. */
enum Leftover : int
{
    nothingLeft = 0,
    targetChanged = 1, // the target holds the new version
    temporaryLeft = 2,
    keptLeft = 4
};

/** Whether something has this name, as far as the system tells. */
bool exists (const std::string& path)
{
    struct stat info;
    return ::lstat (path.c_str(), &info) == 0 || errno != ENOENT;
}

/** Whether nothing has this name now: removed here, or never there. On a read-only file system,
    removing a name fails even where there is nothing to remove.
*/
bool removed (const std::string& path) { return ::unlink (path.c_str()) == 0 || errno == ENOENT || ! exists (path); }

/** Puts a target back as it was and removes what stood beside it, with calls that a signal
    handler may make. Returns what stays changed or behind.
*/
int undo (const Undo& change)
{
    if (change.replaced)
    {
        if (change.kept.empty())
            return removed (change.target) ? nothingLeft : targetChanged;

        if (::rename (change.kept.c_str(), change.target.c_str()) == 0)
            return nothingLeft;

        return exists (change.kept) ? targetChanged | keptLeft : targetChanged;
    }

    int left = removed (change.temporary) ? nothingLeft : temporaryLeft;

    if (! change.kept.empty() && ! removed (change.kept))
        left |= keptLeft;

    return left;
}

[[noreturn]] void waitForTheEnd()
{
    // Another thread is undoing the files after a signal, and ends the process when it is done.
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

[[noreturn]] void endAfterUndoing (int signal)
{
    for (size_t i = 0; i < numUndos; ++i)
        undo (undos[i]);

    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    sigaction (signal, &byDefault, nullptr);

    // In a handler the signal is blocked, and lands once it is unblocked.
    std::raise (signal);
    sigset_t raised;
    sigemptyset (&raised);
    sigaddset (&raised, signal);
    sigprocmask (SIG_UNBLOCK, &raised, nullptr);

    // The kernel drops a default-action signal that PID 1 (a container without an init) sends
    // itself; end as a shell reports a process that the signal ended.
    _exit (128 + signal);
}

void onInterruption (int signal)
{
    pendingSignal = signal;
    auto expected = (int) idle;

    // Otherwise the main thread is changing files, and acts on the signal once it is done.
    if (phase.compare_exchange_strong (expected, ending))
        endAfterUndoing (signal);
}

void startChanging()
{
    auto expected = (int) idle;

    if (! phase.compare_exchange_strong (expected, changing))
        waitForTheEnd();
}

void stopChanging()
{
    phase = idle;

    if (const auto signal = pendingSignal.load(); signal != 0)
    {
        auto expected = (int) idle;

        if (! phase.compare_exchange_strong (expected, ending))
            waitForTheEnd();

        endAfterUndoing (signal);
    }
}

/** The main thread's hold on the files while it changes them: a signal that lands meanwhile waits
    until it lets go, also when an exception leaves on the way.
*/
struct ScopedChange
{
    ScopedChange() { startChanging(); }
    ~ScopedChange() { stopChanging(); }

    JUCE_DECLARE_NON_COPYABLE (ScopedChange)
};

/** Keeps a second name for the target's old version: a hard link, or a copy where the file
    system has none. Returns the system's error when it can't.
*/
std::error_code keep (const fs::path& target, const fs::path& kept)
{
    std::error_code error;
    fs::create_hard_link (target, kept, error);

    if (! error)
        return {};

    error.clear();

    if (fs::copy_file (target, kept, error))
        return {};

    if (error != std::errc::file_exists)
    {
        std::error_code removeError;
        fs::remove (kept, removeError);
    }

    return error ? error : std::make_error_code (std::errc::io_error);
}

/** ": reason" for a message, or nothing where there is no reason to give. */
juce::String because (const juce::String& reason) { return reason.isEmpty() ? juce::String() : ": " + reason; }

juce::String because (const std::error_code& error) { return because (juce::String (error.message())); }
} // namespace

void ReplacementSet::handleInterruptions()
{
    struct sigaction action = {};
    action.sa_handler = onInterruption;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (const auto signal : interruptions)
        sigaddset (&action.sa_mask, signal);

    for (const auto signal : interruptions)
    {
        // A run started to ignore a signal (nohup, a script's `trap ''`) goes on ignoring it: the
        // handler never replaces SIG_IGN, not even for a moment.
        struct sigaction previous = {};

        if (sigaction (signal, nullptr, &previous) == 0 && ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_IGN))
            sigaction (signal, &action, nullptr);
    }
}

ReplacementSet::ReplacementSet()
{
    jassert (numUndos == 0 && phase == idle);

    // So that adding a file never allocates here once its temporary file exists.
    replacements.reserve (maximumFiles);
}

ReplacementSet::~ReplacementSet()
{
    const ScopedChange change;

    for (size_t i = 0; i < numUndos; ++i)
        undo (undos[i]);

    numUndos = 0;
    replacements.clear();
}

FileReplacement& ReplacementSet::add (const juce::File& target, const juce::String& name)
{
    jassert (replacements.size() < maximumFiles);

    // Until the temporary file is noted for undoing, a signal waits; an exception on the way
    // takes the file with it (a FileReplacement removes its temporary file).
    const ScopedChange change;
    auto replacement = std::make_unique<FileReplacement> (target);
    undos[numUndos] = { replacement->getTemporaryFile().getFullPathName().toStdString(), target.getFullPathName().toStdString(), {}, false };
    replacements.push_back (std::move (replacement));
    ++numUndos;
    names.add (name);
    return *replacements.back();
}

juce::String ReplacementSet::undoAll()
{
    const ScopedChange change;
    return undoChanges();
}

juce::String ReplacementSet::undoChanges()
{
    juce::StringArray left;

    for (size_t i = 0; i < numUndos; ++i)
    {
        const auto& change = undos[i];
        const auto leftover = undo (change);
        const auto& name = names[(int) i];

        if ((leftover & targetChanged) != 0)
            left.add (change.kept.empty() ? name + " did not exist before and now holds the new version"
                                          : name + " holds the new version, and its old version is kept as " + juce::String (change.kept));
        else if ((leftover & keptLeft) != 0)
            left.add ("the kept old version of " + name + " is left as " + juce::String (change.kept));

        if ((leftover & temporaryLeft) != 0)
            left.add ("the temporary file for " + name + " is left as " + juce::String (change.temporary));
    }

    numUndos = 0;
    return left.isEmpty() ? juce::String() : "; could not undo everything: " + left.joinIntoString ("; ");
}

bool ReplacementSet::replaceAll (juce::String& error, juce::StringArray& warnings)
{
    for (size_t i = 0; i < replacements.size(); ++i)
    {
        if (! replacements[i]->finish())
        {
            error = "cannot write " + names[(int) i] + because (replacements[i]->getFailure()) + undoAll();
            return false;
        }
    }

    if (! swapTargets (error))
        return false;

    // Every target is in place: the run is done, and its old versions go.
    const ScopedChange change;

    for (size_t i = 0; i < numUndos; ++i)
        if (! undos[i].kept.empty() && ! removed (undos[i].kept))
            warnings.add ("could not remove " + juce::String (undos[i].kept) + ", the old version of " + names[(int) i]);

    numUndos = 0;
    return true;
}

bool ReplacementSet::swapTargets (juce::String& error)
{
    const ScopedChange change;

    // Every old version is kept before any target is replaced, so that each can be put back.
    for (size_t i = 0; i < replacements.size(); ++i)
    {
        const auto& target = replacements[i]->getTargetFile();
        std::error_code statusError;

        if (! fs::exists (fs::symlink_status (SystemPaths::toPath (target), statusError)))
            continue;

        // Noted before it exists, so that nothing can come between keeping it and noting it.
        undos[i].kept = hiddenFileBeside (target, ".old").getFullPathName().toStdString();

        if (const auto keepError = keep (SystemPaths::toPath (target), undos[i].kept))
        {
            undos[i].kept.clear();
            error = "cannot keep the old version of " + names[(int) i] + because (keepError) + undoChanges();
            return false;
        }
    }

    for (size_t i = 0; i < replacements.size(); ++i)
    {
        std::error_code renameError;
        fs::rename (SystemPaths::toPath (replacements[i]->getTemporaryFile()), SystemPaths::toPath (replacements[i]->getTargetFile()), renameError);

        if (renameError)
        {
            error = "cannot write " + names[(int) i] + because (renameError) + undoChanges();
            return false;
        }

        undos[i].replaced = true;
    }

    return true;
}
