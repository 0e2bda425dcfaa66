#include "InfoCommand.h"
#include "RenderCommand.h"
#include "ReplacementSet.h"
#include "SystemText.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace
{
const char* usage = R"(usage:
  vardelle-host info BUNDLE [--rate R] [--block N]
  vardelle-host render BUNDLE --in IN.wav --out OUT.wav [--block N] [--intensity X]
                [--model MAGNETIC|TUBE|TRANSFORMER|DIODE] [--quality LOW|MID|HIGH]
                [--autogain on|off] [--bypass on|off] [--state-in FILE] [--state-out FILE]
)";

/** Gives each standard descriptor that the host was started without (`>&-`) a stand-in that
    fails every write, so that its output fails as it should instead of landing in whichever file
    the host opens next, which would get that number.
*/
void keepStandardDescriptorsTaken()
{
    for (const auto descriptor : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;

        // The lowest free number is this one.
        const auto standIn = ::open ("/dev/null", O_RDONLY);

        if (standIn != descriptor && standIn >= 0)
            ::close (standIn);
    }
}

int runCommand (const juce::StringArray& args)
{
    // Plug-ins are created and driven on the message thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::String error;
    const auto& command = args[0];

    if (command == "info")
    {
        if (auto parsed = CommandLine::parse (args, { "rate", "block" }, error))
            return runInfoCommand (*parsed);

        return reportError (error);
    }

    if (command == "render")
    {
        if (auto parsed = CommandLine::parse (args,
                                              { "in", "out", "block", "intensity", "model", "quality", "autogain", "bypass", "state-in", "state-out" },
                                              error))
            return runRenderCommand (*parsed);

        return reportError (error);
    }

    return reportError ("unknown command '" + command + "'");
}
} // namespace

int main (int argc, char* argv[])
{
    keepStandardDescriptorsTaken();

    // A write past a file-size limit then fails like one to a full disk, and is reported, instead
    // of killing the host with its temporary files left behind.
    std::signal (SIGXFSZ, SIG_IGN);

    // From the start, so that an interruption at any point ends the run, also as PID 1, where
    // the kernel drops every signal left at its default.
    ReplacementSet::handleInterruptions();

    try
    {
        juce::StringArray args;

        for (int i = 1; i < argc; ++i)
            args.add (SystemText::fromBytes (argv[i]));

        if (args.isEmpty())
        {
            std::cerr << usage;
            return 2;
        }

        if (args[0] == "--help" || args[0] == "-h")
            return printToStandardOutput (usage);

        // Whatever is thrown has already undone the files it was changing, on its way here.
        return runCommand (args);
    }
    catch (const std::bad_alloc&)
    {
        return reportOutOfMemory();
    }
    catch (const std::exception& e)
    {
        return reportError (juce::String ("unexpected failure: ") + e.what());
    }
    catch (...)
    {
        return reportError ("unexpected failure");
    }
}
