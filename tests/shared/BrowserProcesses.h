#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace TestSupport
{
// The running processes that JUCE started from this one to host the browser, as "pid command line".
// (JUCE may leave other children behind as zombies, such as a settings query that it gave up on.)
inline juce::StringArray browserProcesses()
{
    const auto self = juce::String (getpid());
    juce::StringArray browsers;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        const auto status = juce::StringArray::fromLines (folder.getChildFile ("status").loadFileAsString());

        const auto field = [&status] (const char* name)
        {
            for (const auto& line : status)
                if (line.startsWith (name))
                    return line.fromFirstOccurrenceOf (":", false, false).trim();

            return juce::String();
        };

        if (field ("PPid:") != self || field ("State:").startsWith ("Z"))
            continue;

        // Arguments are separated by NULs; files under /proc report no size, so read to the end.
        std::ifstream cmdline (folder.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        std::string arguments { std::istreambuf_iterator<char> (cmdline), std::istreambuf_iterator<char>() };
        std::replace (arguments.begin(), arguments.end(), '\0', ' ');
        const auto commandLine = juce::String (arguments).trim();

        if (commandLine.contains ("--juce-gtkwebkitfork-child"))
            browsers.add (folder.getFileName() + " " + commandLine);
    }

    return browsers;
}

/** The process id at the start of one of browserProcesses()' lines. */
inline pid_t browserProcessId (const juce::String& line) { return (pid_t) line.upToFirstOccurrenceOf (" ", false, false).getIntValue(); }
} // namespace TestSupport
