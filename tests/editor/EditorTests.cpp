/*
 * Tests the plugin editor in a real desktop window and the browser process that its web view
 * starts. The EditorWindow fixture gets the editor from the processor and puts it on the desktop,
 * and the processor outlives it. evaluate runs a script in the page and pumps the message loop
 * until the answer arrives. pageSatisfies and waitForPageValue poll through evaluate. Tests that
 * talk to the page first call waitForPage, which stores JUCE's frontend module in
 * window.vardelleJuce for the later scripts. Covered are layout and the level timer, the order of
 * teardown, browser lifetime (including a crashed host, simulated by a child run of this
 * executable), parameter sync both ways and level events.
 */
#include "editor/PluginEditor.h"
#include "tests/shared/BrowserClose.h"
#include "tests/shared/BrowserProcesses.h"
#include "tests/shared/MessageLoop.h"
#include "tests/shared/ParameterChanges.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <signal.h>

// Reaches the editor's web view and its timer, which the tests need but the editor does not
// expose.
struct VardelleEditorTestAccess
{
    // Dereferences the editor's web view pointer, so the editor must be fully constructed.
    static juce::WebBrowserComponent& webView (VardelleAudioProcessorEditor& editor) { return *editor.webView; }
    // The editor converts to juce::Timer&, so the level timer is the editor object itself.
    static juce::Timer& timer (VardelleAudioProcessorEditor& editor) { return editor; }
};

namespace
{
// Time limits in milliseconds: 60 s for the first page load, 15 s for each script answer and each
// later wait.
constexpr int pageTimeoutMs = 60000;
constexpr int answerTimeoutMs = 15000;

// True only for a numeric answer within 1e-4 of expected, so 72.50001 matches 72.5; a missing
// answer, a bool or a string never matches.
bool isNear (const std::optional<juce::var>& value, double expected)
{
    return value.has_value() && (value->isDouble() || value->isInt() || value->isInt64()) && std::abs ((double) *value - expected) < 1.0e-4;
}

// Used in failure messages: the answer as one-line JSON, or "no answer" when the script threw or
// timed out.
juce::String describe (const std::optional<juce::var>& value)
{
    return value.has_value() ? juce::JSON::toString (*value, true) : juce::String ("no answer");
}
} // namespace

//==============================================================================
// The editor in a real window, the way a host opens it: created by the processor, on the
// desktop, closed before the processor goes.
class EditorWindow : public testing::Test
{
protected:
    // GTEST_SKIP in SetUp skips the test body too, so no test below runs without a display.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "DISPLAY is not set: the editor tests need an X display (run them under xvfb-run -a)";

        // dynamic_cast yields null if the processor made some other editor type, and the assertion
        // then stops the test.
        editor.reset (dynamic_cast<VardelleAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        editor->setTopLeftPosition (0, 0);
        // The editor gets its own native window, as a host would open it.
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
    }

    // Destroys the editor explicitly, before the processor member goes away.
    void TearDown() override { editor.reset(); }

    juce::WebBrowserComponent& webView() { return VardelleEditorTestAccess::webView (*editor); }

    // The value of a script run in the page, or nothing when it threw or did not answer.
    std::optional<juce::var> evaluate (const juce::String& script)
    {
        // The state is shared_ptr-owned because the callback can still fire after a timeout has
        // made evaluate return; captured locals would dangle then.
        auto answer = std::make_shared<std::optional<juce::var>>();
        auto answered = std::make_shared<bool> (false);
        auto error = std::make_shared<juce::String>();

        webView().evaluateJavascript (script, [answer, answered, error] (juce::WebBrowserComponent::EvaluationResult result)
                                      {
            // A result holds either a value or an error. On error the answer stays empty and only
            // the message is kept.
            if (const auto* value = result.getResult())
                *answer = *value;
            else if (const auto* failure = result.getError())
                *error = failure->message;

            *answered = true; });

        // Pumps the message loop so the callback can run. After answerTimeoutMs it gives up and
        // evaluate returns nothing.
        TestSupport::pumpUntil ([&]
                                { return *answered; },
                                answerTimeoutMs);
        // lastError holds only the most recent script's error, and is empty if that script
        // succeeded or never answered.
        lastError = *error;
        return *answer;
    }

    // Re-runs the condition until it yields a real boolean true. A truthy non-boolean such as 1 or
    // "yes" does not count.
    bool pageSatisfies (const juce::String& condition, int timeoutMs)
    {
        return TestSupport::pumpUntil ([&]
                                       {
            const auto value = evaluate (condition);
            return value.has_value() && value->isBool() && (bool) *value; },
                                       timeoutMs);
    }

    // Waits for the page from the resource provider and for the attachments' first answers.
    void waitForPage()
    {
        // Requires the page to come from the backend address with its picture decoded
        // (naturalWidth > 0), not just any document to be complete.
        ASSERT_TRUE (pageSatisfies ("document.readyState === 'complete' && location.href === 'juce://juce.backend/' "
                                    "&& document.getElementById('snakeImage').naturalWidth > 0",
                                    pageTimeoutMs))
            << "the page and its first picture did not load from the resource provider within "
            << pageTimeoutMs / 1000 << " s (last script error: " << lastError << ")";

        // The page keeps its state objects in its module; importing the library again from the
        // same address yields the very same module and so the same state objects.
        evaluate ("import('juce://juce.backend/js/juce/index.js').then(m => { window.vardelleJuce = m; }); true");
        // The import is asynchronous and the script answers true at once, so this polls until the
        // module has actually been stored.
        ASSERT_TRUE (pageSatisfies ("typeof window.vardelleJuce === 'object'", answerTimeoutMs))
            << "JUCE's frontend library could not be imported in the page (last script error: " << lastError << ")";

        // A state object's name stays empty until its attachment sends the first update, so this
        // waits for all three sliders and the toggle.
        ASSERT_TRUE (pageSatisfies ("['INTENSITY', 'MODEL', 'QUALITY'].every(n => vardelleJuce.getSliderState(n).properties.name !== '') "
                                    "&& vardelleJuce.getToggleState('AUTOGAIN').properties.name !== ''",
                                    answerTimeoutMs))
            << "the page's state objects got no initial update from the attachments";
    }

    // Returns the last answer even when it never matched, so the caller's failure message can show
    // what the page really held.
    std::optional<juce::var> waitForPageValue (const juce::String& expression, double expected)
    {
        std::optional<juce::var> last;
        TestSupport::pumpUntil ([&]
                                {
            last = evaluate (expression);
            return isNear (last, expected); },
                                answerTimeoutMs);
        return last;
    }

    // Declared before editor, so it is destroyed after it, which matches the order a host uses.
    VardelleAudioProcessor processor;
    std::unique_ptr<VardelleAudioProcessorEditor> editor;
    juce::String lastError;
};

// Expects a 600x450 editor whose only child is the web view, covering it exactly. The 33 ms timer
// gives about 30 ticks a second. Both a larger and a smaller size must still give the web view the
// full bounds.
TEST_F (EditorWindow, TheWebViewFillsTheEditorAndTheLevelTimerRuns)
{
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 450);

    ASSERT_EQ (editor->getNumChildComponents(), 1);
    EXPECT_EQ (editor->getChildComponent (0), &webView());
    EXPECT_TRUE (webView().isVisible());
    EXPECT_EQ (webView().getBounds(), juce::Rectangle<int> (0, 0, 600, 450));

    const auto& timer = VardelleEditorTestAccess::timer (*editor);
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 33);

    for (const auto& size : { juce::Point<int> (800, 520), juce::Point<int> (320, 200) })
    {
        editor->setSize (size.x, size.y);
        EXPECT_EQ (webView().getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
    }
}

// A listener on the web view records, at the moment the web view is deleted, whether the editor's
// timer was still running. After the reset no browser process may remain.
TEST_F (EditorWindow, ClosingStopsTheTimerBeforeTheWebViewGoesAndEndsTheBrowser)
{
    ASSERT_NO_FATAL_FAILURE (waitForPage());
    EXPECT_EQ (TestSupport::browserProcesses().size(), 1) << "the browser should run in one child process";

    struct DeletionWatcher final : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component&) override
        {
            deleted = true;
            timerRanThen = timer->isTimerRunning();
        }

        const juce::Timer* timer = nullptr;
        bool deleted = false;
        // Starts true so the check fails unless the deletion callback actually ran and saw the
        // timer stopped.
        bool timerRanThen = true;
    };

    DeletionWatcher watcher;
    watcher.timer = &VardelleEditorTestAccess::timer (*editor);
    webView().addComponentListener (&watcher);

    // Runs the editor's destructor, the order under test.
    editor.reset();

    EXPECT_TRUE (watcher.deleted);
    EXPECT_FALSE (watcher.timerRanThen) << "the level timer was still running when the web view was destroyed";
    EXPECT_TRUE (TestSupport::browserProcesses().isEmpty()) << "the browser outlived the editor: " << TestSupport::browserProcesses().joinIntoString ("; ");
}

TEST_F (EditorWindow, ClosingEndsTheBrowserWithExitStatusZeroAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (waitForPage());

    const auto browsers = TestSupport::browserProcesses();
    ASSERT_EQ (browsers.size(), 1) << "the browser should run in one child process";
    // Passes the single browser's process id so the helper can check how that process exits once
    // the editor closes.
    TestSupport::closeAndExpectTheBrowserToExit (editor, TestSupport::browserProcessId (browsers[0]));
}

TEST_F (EditorWindow, ABrowserThatDiesLeavesTheHostRunningAndTheEditorClosingAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (waitForPage());

    const auto browsers = TestSupport::browserProcesses();
    ASSERT_EQ (browsers.size(), 1) << "the browser should run in one child process";

    // As when WebKit crashes: the editor's level timer goes on sending to a browser that is gone.
    ASSERT_EQ (kill (TestSupport::browserProcessId (browsers[0]), SIGKILL), 0);
    // The predicate never holds, so this just runs the message loop for 500 ms, letting the timer
    // send to the dead browser.
    TestSupport::pumpUntil ([]
                            { return false; },
                            500);

    const auto closeStart = std::chrono::steady_clock::now();
    editor.reset();
    // Wall-clock seconds spent in the editor's destructor, which must stay below half a second.
    const auto closeTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - closeStart).count();

    EXPECT_LT (closeTime, 0.5) << "closing the editor took " << closeTime << " s";
}

// Run only by ABrowserWhoseHostDiesEndsToo, in a process of its own that it then kills.
TEST_F (EditorWindow, DISABLED_StaysOpenUntilItsProcessIsKilled)
{
    // Run as a child by the test below, which reads the printed browser id and then kills this
    // process.
    ASSERT_NO_FATAL_FAILURE (waitForPage());

    const auto browsers = TestSupport::browserProcesses();
    ASSERT_EQ (browsers.size(), 1) << "the browser should run in one child process";

    // endl flushes, so the parent reads the id before this process blocks in the pump.
    std::cout << "browser " << TestSupport::browserProcessId (browsers[0]) << std::endl;
    // Keeps the window and browser open until the parent kills this process, or for at most
    // pageTimeoutMs.
    TestSupport::pumpUntil ([]
                            { return false; },
                            pageTimeoutMs);
}

TEST (EditorHost, ABrowserWhoseHostDiesEndsToo)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "DISPLAY is not set: the editor tests need an X display (run them under xvfb-run -a)";

    // A host that crashes with the editor open: this test executable, opening the editor above.
    juce::ChildProcess host;
    // Restarts this executable with only the disabled test selected, and enables disabled tests so
    // that it runs.
    ASSERT_TRUE (host.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                 "--gtest_filter=EditorWindow.DISABLED_StaysOpenUntilItsProcessIsKilled",
                                                 "--gtest_also_run_disabled_tests" },
                             juce::ChildProcess::wantStdOut));

    juce::String output;
    pid_t browser = 0;

    // Reads until a browser id is parsed, or until the output ends because the child finished or
    // failed.
    while (browser == 0)
    {
        // One byte at a time: a larger read waits until it is full.
        char byte = 0;

        if (host.readProcessOutput (&byte, 1) != 1)
            break;

        output += juce::String::charToString (byte);

        // The id follows a line break because gtest prints its own lines first. For "...\nbrowser
        // 4321\n" this gives 4321; before that line arrives the text is empty, getIntValue gives 0
        // and the loop goes on.
        if (byte == '\n')
            browser = (pid_t) output.fromFirstOccurrenceOf ("\nbrowser ", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
    }

    ASSERT_NE (browser, 0) << "the editor's process showed no browser:\n"
                           << output;
    // Killing the host abruptly stands in for a host crash with the editor open.
    ASSERT_TRUE (host.kill());

    const auto browserStatus = juce::File ("/proc/" + juce::String (browser) + "/status");
    const auto browserHasEnded = [&]
    {
        const auto status = browserStatus.loadFileAsString();
        // The browser counts as ended when its status file is gone or empty, or when its state is
        // Z (exited but not yet reaped).
        return status.isEmpty() || status.fromFirstOccurrenceOf ("State:", false, false).trim().startsWith ("Z");
    };

    EXPECT_TRUE (TestSupport::pumpUntil (browserHasEnded, answerTimeoutMs)) << "the browser outlived its host";

    // Kills a surviving browser so that it does not outlive the test run.
    if (! browserHasEnded())
        kill (browser, SIGKILL);
}

// Sets each parameter from the host side and polls the matching page expression. The toggle's
// boolean is turned into 1 or 0 so it can be compared as a number.
TEST_F (EditorWindow, HostChangesReachThePageStateObjects)
{
    ASSERT_NO_FATAL_FAILURE (waitForPage());

    const struct
    {
        const char* parameterId;
        float value;
        const char* pageValue;
    } cases[] = {
        { Vardelle::ParameterIds::model, 2.0f, "vardelleJuce.getSliderState('MODEL').getScaledValue()" },
        { Vardelle::ParameterIds::intensity, 72.5f, "vardelleJuce.getSliderState('INTENSITY').getScaledValue()" },
        { Vardelle::ParameterIds::quality, 0.0f, "vardelleJuce.getSliderState('QUALITY').getScaledValue()" },
        { Vardelle::ParameterIds::autoGain, 1.0f, "vardelleJuce.getToggleState('AUTOGAIN').getValue() ? 1 : 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterId);

        TestSupport::setParameter (processor, c.parameterId, c.value);

        const auto seen = waitForPageValue (c.pageValue, c.value);
        EXPECT_TRUE (isNear (seen, c.value)) << "the page holds " << describe (seen) << ", expected " << c.value;
    }
}

TEST_F (EditorWindow, PageChangesReachTheParameters)
{
    ASSERT_NO_FATAL_FAILURE (waitForPage());

    // What the host sees of one parameter while it is watched: values and gesture brackets.
    struct HostView final : juce::AudioProcessorParameter::Listener
    {
        // Registers in the constructor and unregisters in the destructor, so events are recorded
        // only while the object lives.
        explicit HostView (juce::AudioProcessorParameter& p)
            : parameter (p)
        {
            parameter.addListener (this);
        }
        ~HostView() override { parameter.removeListener (this); }

        // Events are kept in arrival order, so the joined string also checks the order of begin,
        // value and end.
        void parameterValueChanged (int, float) override { events.add ("value"); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

        juce::AudioProcessorParameter& parameter;
        juce::StringArray events;
    };

    // The page sends no drag start or end, so slider changes come without a gesture; the toggle
    // attachment makes each change a complete gesture of its own.
    const struct
    {
        const char* script;
        const char* parameterId;
        float expected;
        const char* hostEvents;
    } cases[] = {
        { "vardelleJuce.getSliderState('INTENSITY').setNormalisedValue(0.25)", Vardelle::ParameterIds::intensity, 25.0f, "value" },
        { "vardelleJuce.getSliderState('MODEL').setNormalisedValue(1)", Vardelle::ParameterIds::model, 3.0f, "value" },
        { "vardelleJuce.getSliderState('QUALITY').setNormalisedValue(1)", Vardelle::ParameterIds::quality, 2.0f, "value" },
        { "vardelleJuce.getToggleState('AUTOGAIN').setValue(true)", Vardelle::ParameterIds::autoGain, 1.0f, "begin value end" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameterId);

        // A new listener for each case, made before the script runs, so earlier cases' events are
        // not counted.
        HostView host (*processor.parameters.getParameter (c.parameterId));

        // Appending "; true" makes the script answer with a value whatever the setter returns; no
        // answer means it threw or timed out.
        ASSERT_TRUE (evaluate (juce::String (c.script) + "; true").has_value()) << lastError;

        // The test expects 0.25 on intensity to land on 25, and 1 to land on the top of model's
        // and quality's ranges (3 and 2).
        const auto* value = processor.parameters.getRawParameterValue (c.parameterId);
        EXPECT_TRUE (TestSupport::pumpUntil ([&]
                                             { return std::abs (value->load() - c.expected) < 1.0e-4f; },
                                             answerTimeoutMs))
            << "the parameter holds " << value->load() << ", expected " << c.expected;

        // The result of this wait is ignored so that the check below reports the actual event
        // sequence on a mismatch.
        TestSupport::pumpUntil ([&]
                                { return host.events.joinIntoString (" ") == c.hostEvents; },
                                answerTimeoutMs);
        EXPECT_EQ (host.events.joinIntoString (" "), c.hostEvents);
    }
}

TEST_F (EditorWindow, LevelEventsCarryTheProcessorsLevelsAsNumbers)
{
    ASSERT_NO_FATAL_FAILURE (waitForPage());

    // Stores each level event's payload in the page. Only input events increment count, which
    // measures how often levels are sent.
    evaluate ("window.vardelleLevels = { count: 0 };"
              "window.__JUCE__.backend.addEventListener('inputLevel', v => { vardelleLevels.input = v; ++vardelleLevels.count; });"
              "window.__JUCE__.backend.addEventListener('outputLevel', v => { vardelleLevels.output = v; });"
              "true");

    // Nothing processed yet: both meters get the floor, again and again.
    for (const auto* expression : { "vardelleLevels.input", "vardelleLevels.output" })
    {
        const auto seen = waitForPageValue (expression, -100.0);
        EXPECT_TRUE (isNear (seen, -100.0)) << expression << " is " << describe (seen);
    }

    const auto countBefore = evaluate ("vardelleLevels.count");
    ASSERT_TRUE (countBefore.has_value());
    // Capping count at before+3 lets the value reach the target exactly. For example, from 10 it
    // waits for min(count, 13) == 13, which proves unchanged levels keep arriving.
    const auto seenCount = waitForPageValue ("Math.min(vardelleLevels.count, " + juce::String ((int) *countBefore + 3) + ")", (int) *countBefore + 3);
    EXPECT_TRUE (isNear (seenCount, (int) *countBefore + 3)) << "unchanged levels were not sent again";

    // The float levels reach the page widened to double, without rounding, also off the meter's scale.
    processor.inputLevelDb = -7.3f;
    processor.outputLevelDb = 4.25f;

    // -7.3f widened to double is not -7.3 in its later digits, so the exact EXPECT_EQ below would
    // fail if the value were rounded on the way.
    const auto input = waitForPageValue ("vardelleLevels.input", (double) -7.3f);
    const auto output = waitForPageValue ("vardelleLevels.output", 4.25);
    ASSERT_TRUE (input.has_value() && output.has_value());
    EXPECT_EQ ((double) *input, (double) -7.3f) << describe (input);
    EXPECT_EQ ((double) *output, 4.25) << describe (output);
}

//==============================================================================
// The run under RuntimeLibrariesOnly (see tests/CMakeLists.txt) must hide the development
// packages' library names, or it would test nothing a user's machine lacks.
TEST (RuntimeLibraries, OnlyTheVersionedNamesOpenWhereTheDevelopmentNamesAreHidden)
{
    // Only meaningful when LD_PRELOAD names the RuntimeLibrariesOnly library; every other run
    // skips.
    if (! juce::SystemStats::getEnvironmentVariable ("LD_PRELOAD", {}).contains ("RuntimeLibrariesOnly"))
        GTEST_SKIP() << "the development names are not hidden in this run";

    const struct
    {
        const char* unversioned;
        const char* versioned;
    } libraries[] = {
        { "libgtk-3.so", "libgtk-3.so.0" },
        { "libglib-2.0.so", "libglib-2.0.so.0" },
        { "libwebkit2gtk-4.1.so", "libwebkit2gtk-4.1.so.0" },
        { "libjavascriptcoregtk-4.1.so", "libjavascriptcoregtk-4.1.so.0" },
        { "libsoup-3.0.so", "libsoup-3.0.so.0" },
    };

    // For each library, the unversioned development name must fail to open and the versioned
    // runtime name must open.
    for (const auto& library : libraries)
    {
        SCOPED_TRACE (library.unversioned);
        EXPECT_EQ (dlopen (library.unversioned, RTLD_LAZY), nullptr);
        // Left loaded: WebKit may have started threads of its own that unloading would pull the
        // code from under.
        EXPECT_NE (dlopen (library.versioned, RTLD_LAZY), nullptr);
    }
}
