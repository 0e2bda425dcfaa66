#include "InfoCommand.h"
#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <new>

namespace
{
const char* usage = R"(usage:
  vardelle-host info BUNDLE [--rate R] [--block N]
  vardelle-host render BUNDLE --in IN.wav --out OUT.wav [--block N] [--intensity X]
                [--model MAGNETIC|TUBE|TRANSFORMER|DIODE] [--quality LOW|MID|HIGH]
                [--autogain on|off] [--bypass on|off] [--state-in FILE] [--state-out FILE]
)";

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
    // A write past a file-size limit then fails like one to a full disk, and is reported, instead
    // of killing the host with its temporary files left behind.
    std::signal (SIGXFSZ, SIG_IGN);

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::cerr << usage;
        return 2;
    }

    if (args[0] == "--help" || args[0] == "-h")
    {
        std::cout << usage;
        return 0;
    }

    // Whatever is thrown has already undone the files it was changing, on its way here.
    try
    {
        return runCommand (args);
    }
    catch (const std::bad_alloc&)
    {
        return reportError ("out of memory");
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
