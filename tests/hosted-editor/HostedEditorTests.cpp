#include "HostedPlugin.h"
#include "tests/hosted-editor/HostDisplay.h"
#include "tests/shared/BrowserClose.h"
#include "tests/shared/BrowserProcesses.h"
#include "tests/shared/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

// The built bundle's editor, opened and closed the way a DAW does it: the plug-in's own web view
// runs its browser in the helper program that JUCE writes to the temporary folder, which loads the
// plug-in's library again.

namespace
{
constexpr int pageTimeoutMs = 60000;

juce::File bundle()
{
    // Two levels above the folder of the bundle's binary.
    return juce::File (VARDELLE_BUNDLE_BINARY_DIR).getParentDirectory().getParentDirectory();
}

} // namespace

TEST (HostedEditor, ShowsThePageAndClosesWithItsHelperExitingAtOnce)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "DISPLAY is not set: the hosted editor needs an X display (run it under xvfb-run -a)";

    ignoreXErrors();

    juce::String error;
    auto plugin = HostedPlugin::load (bundle(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->getInstance().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    juce::StringArray browsers;
    ASSERT_TRUE (TestSupport::pumpUntil ([&]
                                         { return (browsers = TestSupport::browserProcesses()).size() == 1; },
                                         pageTimeoutMs))
        << "the plug-in's browser helper did not start";
    EXPECT_TRUE (browsers[0].contains ("_juce_linux_subprocess")) << browsers[0];

    const auto area = editor->getScreenBounds();
    size_t colours = 0;
    EXPECT_TRUE (TestSupport::pumpUntil ([&]
                                         { return (colours = coloursOnScreen (area)) > 500; },
                                         pageTimeoutMs))
        << "the editor shows " << colours << " colours, not the page";

    TestSupport::closeAndExpectTheBrowserToExit (editor, TestSupport::browserProcessId (browsers[0]));
    EXPECT_TRUE (TestSupport::browserProcesses().isEmpty()) << "the helper outlived the editor";
}
