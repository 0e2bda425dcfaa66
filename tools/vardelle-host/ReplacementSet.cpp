#include "ReplacementSet.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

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

#ifdef SIGHUP
const std::array<int, 3> interruptions { SIGINT, SIGTERM, SIGHUP };
#else
const std::array<int, 2> interruptions { SIGINT, SIGTERM };
#endif

using Handler = void (*) (int);
std::array<Handler, interruptions.size()> previousHandlers {};

/** Puts a target back as it was and removes what stood beside it, with calls that a signal
    handler may make. False when an old version could not be put back; it then stays kept.
*/
bool undo (const Undo& change)
{
    if (change.replaced)
        return change.kept.empty() ? std::remove (change.target.c_str()) == 0
                                   : std::rename (change.kept.c_str(), change.target.c_str()) == 0;

    std::remove (change.temporary.c_str());

    if (! change.kept.empty())
        std::remove (change.kept.c_str());

    return true;
}

[[noreturn]] void waitForTheEnd()
{
    // Another thread is undoing the files after a signal, and ends the process when it is done.
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

void endAfterUndoing (int signal)
{
    for (size_t i = 0; i < numUndos; ++i)
        undo (undos[i]);

    std::signal (signal, SIG_DFL);
    std::raise (signal); // in a handler, it lands as soon as the handler returns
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
        waitForTheEnd();
    }
}

/** Keeps a second name for the target's old version: a hard link, or a copy where the file
    system has none.
*/
bool keep (const fs::path& target, const fs::path& kept)
{
    std::error_code error;
    fs::create_hard_link (target, kept, error);

    if (! error)
        return true;

    error.clear();

    if (fs::copy_file (target, kept, error))
        return true;

    if (error != std::errc::file_exists)
        fs::remove (kept, error);

    return false;
}
} // namespace

ReplacementSet::ReplacementSet()
{
    jassert (numUndos == 0 && phase == idle);

    for (size_t i = 0; i < interruptions.size(); ++i)
    {
        previousHandlers[i] = std::signal (interruptions[i], onInterruption);

        // A run started to ignore a signal (in the background of a script) goes on ignoring it.
        if (previousHandlers[i] == SIG_IGN)
            std::signal (interruptions[i], SIG_IGN);
    }
}

ReplacementSet::~ReplacementSet()
{
    startChanging();

    for (size_t i = 0; i < numUndos; ++i)
        undo (undos[i]);

    numUndos = 0;
    replacements.clear();

    for (size_t i = 0; i < interruptions.size(); ++i)
        if (previousHandlers[i] != SIG_ERR)
            std::signal (interruptions[i], previousHandlers[i]);

    stopChanging();
}

FileReplacement& ReplacementSet::add (const juce::File& target, const juce::String& name)
{
    jassert (replacements.size() < maximumFiles);

    startChanging();
    replacements.push_back (std::make_unique<FileReplacement> (target));
    undos[numUndos++] = { replacements.back()->getTemporaryFile().getFullPathName().toStdString(), target.getFullPathName().toStdString(), {}, false };
    stopChanging();

    names.add (name);
    return *replacements.back();
}

bool ReplacementSet::replaceAll (juce::String& error)
{
    for (size_t i = 0; i < replacements.size(); ++i)
    {
        if (! replacements[i]->finish())
        {
            error = "cannot write " + names[(int) i];
            return false;
        }
    }

    startChanging();

    // Every old version is kept before any target is replaced, so that each can be put back.
    auto failed = replacements.size();

    for (size_t i = 0; i < replacements.size() && failed == replacements.size(); ++i)
    {
        const auto& target = replacements[i]->getTargetFile();
        std::error_code statusError;

        if (! fs::exists (fs::symlink_status (SystemPaths::toPath (target), statusError)))
            continue;

        const auto kept = hiddenFileBeside (target, ".old");

        if (! keep (SystemPaths::toPath (target), SystemPaths::toPath (kept)))
            failed = i;
        else
            undos[i].kept = kept.getFullPathName().toStdString();
    }

    for (size_t i = 0; i < replacements.size() && failed == replacements.size(); ++i)
    {
        std::error_code renameError;
        fs::rename (SystemPaths::toPath (replacements[i]->getTemporaryFile()), SystemPaths::toPath (replacements[i]->getTargetFile()), renameError);

        if (renameError)
            failed = i;
        else
            undos[i].replaced = true;
    }

    if (failed < replacements.size())
    {
        error = "cannot write " + names[(int) failed];

        for (size_t i = 0; i < numUndos; ++i)
            if (! undo (undos[i]))
                error << "; the old version of " << names[(int) i] << " could not be put back and is kept as " << juce::String (undos[i].kept);

        numUndos = 0;
    }

    stopChanging();

    if (failed < replacements.size())
        return false;

    // Every target is in place: the run is done, and its old versions go.
    startChanging();

    for (size_t i = 0; i < numUndos; ++i)
        if (! undos[i].kept.empty())
            std::remove (undos[i].kept.c_str());

    numUndos = 0;
    stopChanging();
    return true;
}
