#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

// Defined by JUCE's Linux web view: the browser's child process runs this and nothing else.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
// Never called: its only job is to make JUCE treat this executable as an application.
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
    // The editor's web view starts its browser by running this executable again with this
    // flag, as JUCE does for applications. (A plug-in instead has JUCE write a helper that
    // dlopen()s the plug-in's library, which cannot load a test executable.)
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    // The browser under Xvfb has no GPU to composite with.
    setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv ("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

    // Processors, parameters and editors expect JUCE's message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Set after the message manager exists, so that JUCE leaves Ctrl+C alone, but before any
    // web view starts its browser: this is what makes JUCE choose the re-execution above.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
