#include "HostedPlugin.h"
#include "tests/hosted-editor/HostDisplay.h"
#include "tests/shared/BrowserClose.h"
#include "tests/shared/BrowserProcesses.h"
#include "tests/shared/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The built bundle's editor, opened and closed the way a DAW does it: the plug-in's own web view
// runs its browser in the helper program that JUCE writes to a folder that allows programs, which
// loads the plug-in's library again.

namespace
{
constexpr int pageTimeoutMs = 60000;
constexpr int messageTimeoutMs = 5000;

juce::File bundle()
{
    // Two levels above the folder of the bundle's binary.
    return juce::File (VARDELLE_BUNDLE_BINARY_DIR).getParentDirectory().getParentDirectory();
}

void showOnScreen (juce::AudioProcessorEditor& editor)
{
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (0);
    editor.setVisible (true);
}

std::unique_ptr<juce::AudioProcessorEditor> openEditor (HostedPlugin& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.getInstance().createEditorIfNeeded());

    if (editor != nullptr)
        showOnScreen (*editor);

    return editor;
}

// The one browser helper that this process runs, as "pid command line"; empty when none started.
juce::String waitForOneBrowser()
{
    juce::StringArray browsers;
    TestSupport::pumpUntil ([&]
                            { return (browsers = TestSupport::browserProcesses()).size() == 1; },
                            pageTimeoutMs);
    return browsers.size() == 1 ? browsers[0] : juce::String();
}

// Waits for the page to show whole in the editor's window; on failure, what the window showed
// last is kept as a PNG beside the test's working folder.
void expectThePageToShow (const juce::AudioProcessorEditor& editor)
{
    const auto area = editor.getScreenBounds();
    juce::Image shown;

    if (TestSupport::pumpUntil ([&]
                                { return showsThePage (shown = screenImage (area)); },
                                pageTimeoutMs))
        return;

    const auto file = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("hosted-editor-page", ".png");
    juce::FileOutputStream out (file);
    const auto saved = shown.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (shown, out);
    ADD_FAILURE() << "the editor does not show the page whole within " << pageTimeoutMs / 1000 << " s"
                  << (saved ? "; it showed " + file.getFullPathName() : juce::String());
}

// The plug-in's own folder in the user's cache folder, which the editor makes only for its helper.
juce::File ownCacheFolder()
{
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    return (cacheHome.isNotEmpty() ? juce::File (cacheHome) : juce::File ("~/.cache")).getChildFile ("Vardelle");
}

// Opens the editor, waits for its page, and closes it; the helper must run from helperFolder
// (any folder when it is File()) and be gone from there after the close.
void showThePageAndClose (const juce::File& helperFolder)
{
    ignoreXErrors();
    const auto ownCacheFolderExisted = ownCacheFolder().exists();

    juce::String error;
    auto plugin = HostedPlugin::load (bundle(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    auto editor = openEditor (*plugin);
    ASSERT_NE (editor, nullptr);

    const auto browser = waitForOneBrowser();
    ASSERT_TRUE (browser.isNotEmpty()) << "the plug-in's browser helper did not start";

    // "pid helper plug-in entry-point ..."
    const juce::File helper (juce::StringArray::fromTokens (browser, " ", {})[1]);
    EXPECT_TRUE (helper.getFileName().contains ("_juce_linux_subprocess")) << browser;

    if (helperFolder != juce::File())
    {
        EXPECT_EQ (helper.getParentDirectory(), helperFolder) << browser;
    }

    expectThePageToShow (*editor);

    TestSupport::closeAndExpectTheBrowserToExit (editor, TestSupport::browserProcessId (browser));
    EXPECT_TRUE (TestSupport::browserProcesses().isEmpty()) << "the helper outlived the editor";
    EXPECT_FALSE (helper.exists()) << "the helper was left behind";
    EXPECT_EQ (ownCacheFolder().exists(), ownCacheFolderExisted) << ownCacheFolder().getFullPathName();
}

bool hasDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

/** While it lives, this process can open only this many more descriptors (no limit when negative):
    the limit is set just above the lowest numbers still free.
*/
class DescriptorLimit
{
public:
    explicit DescriptorLimit (int freeDescriptors)
    {
        if (freeDescriptors < 0 || getrlimit (RLIMIT_NOFILE, &previous) != 0)
            return;

        int fd = 0;

        for (int free = 0; free <= freeDescriptors; ++fd)
            if (fcntl (fd, F_GETFD) == -1 && errno == EBADF)
                ++free;

        auto limit = previous;
        limit.rlim_cur = (rlim_t) fd - 1;
        active = setrlimit (RLIMIT_NOFILE, &limit) == 0;
    }

    ~DescriptorLimit()
    {
        if (active)
            setrlimit (RLIMIT_NOFILE, &previous);
    }

private:
    rlimit previous {};
    bool active = false;
};
} // namespace

TEST (HostedEditor, ShowsThePageAndClosesWithItsHelperExitingAtOnce)
{
    if (! hasDisplay())
        GTEST_SKIP() << "DISPLAY is not set: the hosted editor needs an X display (run it under xvfb-run -a)";

    showThePageAndClose ({});
}

//==============================================================================
// Run only by HostedEditorStart below, each in a process of its own whose folders and libraries
// that test has prepared.

TEST (HostedEditorInPreparedProcess, DISABLED_ShowsThePageWithItsHelperInTheExpectedFolder)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VARDELLE_EXPECTED_HELPER_FOLDER", {});
    ASSERT_TRUE (folder.isNotEmpty()) << "VARDELLE_EXPECTED_HELPER_FOLDER is not set";

    showThePageAndClose (juce::File (folder));
}

TEST (HostedEditorInPreparedProcess, DISABLED_SaysWhyItShowsNoPageAndKeepsWorking)
{
    ignoreXErrors();
    const auto ownCacheFolderExisted = ownCacheFolder().exists();

    juce::String error;
    auto plugin = HostedPlugin::load (bundle(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    // The limit holds while the editor starts its web view, and no longer: drawing the message
    // takes descriptors of its own (fonts, the window's images).
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    {
        const DescriptorLimit limit (juce::SystemStats::getEnvironmentVariable ("VARDELLE_FREE_DESCRIPTORS", "-1").getIntValue());
        editor.reset (plugin->getInstance().createEditorIfNeeded());
    }
    ASSERT_NE (editor, nullptr);
    showOnScreen (*editor);
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 450);

    // A blank editor shows one colour; the message's lettering many.
    const auto area = editor->getScreenBounds();
    size_t colours = 0;
    EXPECT_TRUE (TestSupport::pumpUntil ([&]
                                         { return (colours = coloursIn (screenImage (area))) > 2; },
                                         messageTimeoutMs))
        << "the editor shows " << colours << " colours: it is blank";
    EXPECT_TRUE (TestSupport::browserProcesses().isEmpty()) << TestSupport::browserProcesses().joinIntoString ("; ");

    // Audio, parameters and state go on as without the editor.
    auto* intensity = plugin->findParameter ("Intensity");
    ASSERT_NE (intensity, nullptr);
    ASSERT_TRUE (plugin->setNormalisedValue ("Intensity", 0.25f));
    plugin->processSilentBlock (512);
    const auto state = plugin->getComponentState();

    ASSERT_TRUE (plugin->setNormalisedValue ("Intensity", 0.75f));
    plugin->processSilentBlock (512);
    plugin->setComponentState (state);
    pumpMessages();
    EXPECT_NEAR (intensity->getValue(), 0.25f, 1.0e-6f);

    const auto closeStart = std::chrono::steady_clock::now();
    editor.reset();
    const auto closeTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - closeStart).count();
    EXPECT_LT (closeTime, 0.5) << "closing the editor took " << closeTime << " s";
    EXPECT_EQ (ownCacheFolder().exists(), ownCacheFolderExisted) << ownCacheFolder().getFullPathName();
}

//==============================================================================
namespace
{
// What a row's folder is, in the child's own mount namespace.
enum class Folder
{
    unchanged, // the environment as it is, nothing mounted
    allowsPrograms, // a tmpfs mounted exec
    forbidsPrograms // a tmpfs mounted noexec
};

enum class Outcome
{
    pageWithHelperInTemporaryFolder,
    pageWithHelperInRuntimeFolder,
    pageWithHelperInOwnCacheFolder,
    message
};

struct StartCase
{
    const char* name;
    Folder temporary, runtime, cache; // $TMPDIR, $XDG_RUNTIME_DIR, $XDG_CACHE_HOME
    const char* hiddenLibraries; // also refused by the RuntimeLibrariesOnly preload, or nullptr
    Outcome outcome;
    const char* message; // what the one "Vardelle:" line on standard error must say
    int freeDescriptors = -1; // how many more descriptors the process may open as the editor opens; -1: no limit
};

// Names the row in test output and in ctest's list, instead of its bytes.
void PrintTo (const StartCase& row, std::ostream* out) { *out << row.name; }

const StartCase startCases[] = {
    { "TemporaryFolderAllowsPrograms", Folder::allowsPrograms, Folder::forbidsPrograms, Folder::forbidsPrograms, nullptr, Outcome::pageWithHelperInTemporaryFolder, nullptr },
    { "RuntimeFolderWhenTheTemporaryFolderForbidsPrograms", Folder::forbidsPrograms, Folder::allowsPrograms, Folder::forbidsPrograms, nullptr, Outcome::pageWithHelperInRuntimeFolder, nullptr },
    { "OwnCacheFolderWhenOnlyItAllowsPrograms", Folder::forbidsPrograms, Folder::forbidsPrograms, Folder::allowsPrograms, nullptr, Outcome::pageWithHelperInOwnCacheFolder, nullptr },
    { "NoFolderAllowsPrograms", Folder::forbidsPrograms, Folder::forbidsPrograms, Folder::forbidsPrograms, nullptr, Outcome::message, "Set TMPDIR to a folder that allows programs" },
    { "WebKitGtkIsNotInstalled", Folder::unchanged, Folder::unchanged, Folder::unchanged, "libwebkit2gtk-4.1.so.0 libwebkit2gtk-4.0.so.37", Outcome::message, "Install Debian's package libwebkit2gtk-4.1-0" },
    // Enough to write the helper, not enough for its pipes.
    { "TheHostIsOutOfDescriptors", Folder::unchanged, Folder::unchanged, Folder::unchanged, nullptr, Outcome::message, "run out of open files", 2 },
};

// A fresh folder that is removed again with everything in it.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vardelle-folders-", {}, false);
};

struct ChildRun
{
    bool started = false;
    int exitCode = -1; // -1 when it ended by a signal
    int signal = 0;
    juce::String output; // standard output and standard error
};

// juce::ChildProcess reports a child that a signal ended as having exited with 0.
ChildRun run (const juce::StringArray& command)
{
    ChildRun result;
    int output[2];

    if (pipe2 (output, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDERR_FILENO);

    std::vector<std::string> arguments;
    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    result.started = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (output[1]);

    if (result.started)
    {
        juce::MemoryOutputStream text;
        char buffer[4096];

        for (;;)
        {
            const auto bytes = read (output[0], buffer, sizeof (buffer));

            if (bytes > 0)
                text.write (buffer, (size_t) bytes);
            else if (bytes == 0 || errno != EINTR)
                break;
        }

        result.output = text.toString();

        int status = 0;
        while (waitpid (pid, &status, 0) == -1 && errno == EINTR)
        {
        }

        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    }

    close (output[0]);
    return result;
}
} // namespace

class HostedEditorStart : public testing::TestWithParam<StartCase>
{
};

// The editor runs its helper from the first of $TMPDIR, $XDG_RUNTIME_DIR and its own folder in
// $XDG_CACHE_HOME that allows programs; with none, or without WebKitGTK, it says why at once, in
// its window and in one line on standard error. Each row runs in a child process of this one.
TEST_P (HostedEditorStart, FindsAFolderForItsHelperOrSaysWhatIsMissing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "DISPLAY is not set: the hosted editor needs an X display (run it under xvfb-run -a)";

    const auto& row = GetParam();
    const ScratchFolder scratch;

    const auto temporary = scratch.folder.getChildFile ("tmp");
    const auto runtime = scratch.folder.getChildFile ("runtime");
    const auto cache = scratch.folder.getChildFile ("cache");

    juce::StringArray command;
    juce::StringArray mounts;

    for (const auto& [folder, kind] : { std::pair (temporary, row.temporary), std::pair (runtime, row.runtime), std::pair (cache, row.cache) })
    {
        if (kind == Folder::unchanged)
            continue;

        ASSERT_TRUE (folder.createDirectory());
        mounts.addArray ({ kind == Folder::allowsPrograms ? "exec" : "noexec", folder.getFullPathName() });
    }

    if (! mounts.isEmpty())
    {
        // A runner that can't make a private mount namespace with a tmpfs in it can't run the row.
        const auto probe = scratch.folder.getChildFile ("probe");
        ASSERT_TRUE (probe.createDirectory());
        const auto probed = run ({ "unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "-o", "noexec", "vardelle-test", probe.getFullPathName() });

        if (! probed.started || probed.exitCode != 0)
            GTEST_SKIP() << "this runner can't mount a tmpfs in a private mount namespace (unshare --mount): " << probed.output;

        command.addArray ({ "unshare", "--mount", "--propagation", "private", "sh", "-c", "while [ \"$1\" != -- ]; do mount -t tmpfs -o \"$1\",mode=0700 vardelle-test \"$2\" || exit 77; shift 2; done; shift; exec \"$@\"", "sh" });
        command.addArray (mounts);
        command.add ("--");
        command.addArray ({ "env", "TMPDIR=" + temporary.getFullPathName(), "XDG_RUNTIME_DIR=" + runtime.getFullPathName(), "XDG_CACHE_HOME=" + cache.getFullPathName() });
    }
    else
    {
        command.add ("env");
    }

    if (row.freeDescriptors >= 0)
        command.add ("VARDELLE_FREE_DESCRIPTORS=" + juce::String (row.freeDescriptors));

    if (row.hiddenLibraries != nullptr)
        command.addArray ({ juce::String ("LD_PRELOAD=") + VARDELLE_RUNTIME_LIBRARIES_ONLY, juce::String ("VARDELLE_HIDDEN_LIBRARIES=") + row.hiddenLibraries });

    const auto helperFolder = [&]
    {
        switch (row.outcome)
        {
            case Outcome::pageWithHelperInTemporaryFolder:
                return temporary;
            case Outcome::pageWithHelperInRuntimeFolder:
                return runtime;
            case Outcome::pageWithHelperInOwnCacheFolder:
                return cache.getChildFile ("Vardelle");
            case Outcome::message:
                break;
        }

        return juce::File();
    }();

    if (helperFolder != juce::File())
        command.add ("VARDELLE_EXPECTED_HELPER_FOLDER=" + helperFolder.getFullPathName());

    command.addArray ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                        row.outcome == Outcome::message ? "--gtest_filter=HostedEditorInPreparedProcess.DISABLED_SaysWhyItShowsNoPageAndKeepsWorking"
                                                        : "--gtest_filter=HostedEditorInPreparedProcess.DISABLED_ShowsThePageWithItsHelperInTheExpectedFolder",
                        "--gtest_also_run_disabled_tests" });

    const auto child = run (command);
    ASSERT_TRUE (child.started) << command.joinIntoString (" ");

    if (child.exitCode == 77)
        GTEST_SKIP() << "a tmpfs could not be mounted in the private mount namespace:\n"
                     << child.output;

    EXPECT_EQ (child.signal, 0) << "the editor's process was ended by signal " << child.signal << ":\n"
                                << child.output;
    EXPECT_EQ (child.exitCode, 0) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test.")) << child.output;

    juce::StringArray messages;

    for (const auto& line : juce::StringArray::fromLines (child.output))
        if (line.startsWith ("Vardelle:"))
            messages.add (line);

    if (row.message == nullptr)
    {
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    }
    else
    {
        ASSERT_EQ (messages.size(), 1) << child.output;
        EXPECT_TRUE (messages[0].contains (row.message)) << messages[0];
        // The remedy fits the cause: only a folder that refuses programs points to TMPDIR.
        EXPECT_EQ (messages[0].contains ("TMPDIR"), juce::String (row.message).contains ("TMPDIR")) << messages[0];
    }
}

INSTANTIATE_TEST_SUITE_P (Rows,
                          HostedEditorStart,
                          testing::ValuesIn (startCases),
                          [] (const testing::TestParamInfo<StartCase>& row)
                          { return std::string (row.param.name); });

//==============================================================================
namespace
{
namespace fs = std::filesystem;

constexpr int openingsInARow = 10;

// This process's open descriptors, each with what it leads to.
std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> descriptors;
    std::error_code error;

    for (const auto& entry : fs::directory_iterator ("/proc/self/fd", error))
        descriptors[std::stoi (entry.path().filename().string())] = fs::read_symlink (entry.path(), error).string();

    return descriptors;
}

std::string describe (const std::map<int, std::string>& descriptors)
{
    std::string text;

    for (const auto& [fd, target] : descriptors)
        text += std::to_string (fd) + " -> " + target + "\n";

    return text;
}

// Whether a process holds this file open, known by its device and inode.
bool holdsOpen (pid_t process, const struct stat& file)
{
    std::error_code error;

    for (const auto& entry : fs::directory_iterator ("/proc/" + std::to_string (process) + "/fd", error))
    {
        struct stat held
        {
        };

        if (stat (entry.path().c_str(), &held) == 0 && held.st_dev == file.st_dev && held.st_ino == file.st_ino)
            return true;
    }

    return false;
}

// Every path below a folder, relative to it.
std::set<std::string> pathsBelow (const fs::path& folder)
{
    std::set<std::string> paths;
    std::error_code error;

    for (fs::recursive_directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end; it != end; it.increment (error))
        paths.insert (fs::relative (it->path(), folder, error).string());

    return paths;
}

std::string joined (const std::vector<std::string>& paths)
{
    std::string text;

    for (const auto& path : paths)
        text += (text.empty() ? "" : ", ") + path;

    return text;
}

std::vector<std::string> pathsNamedAfterTheHelper (const fs::path& folder)
{
    std::vector<std::string> named;

    for (const auto& path : pathsBelow (folder))
        if (path.find ("juce_linux_subprocess") != std::string::npos)
            named.push_back ((folder / path).string());

    return named;
}
} // namespace

// Run only by HostedEditor.OpensAndClosesOftenLeavingNothingBehind, in a process whose HOME and
// TMPDIR are fresh folders and whose XDG_* folders are unset.
TEST (HostedEditorInPreparedProcess, DISABLED_OpensAndClosesOftenLeavingNothingBehind)
{
    ignoreXErrors();

    const fs::path home (juce::SystemStats::getEnvironmentVariable ("HOME", {}).toStdString());
    const fs::path temporary (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {}).toStdString());
    ASSERT_FALSE (home.empty() || temporary.empty());

    // Held open as a DAW holds its project, without close-on-exec.
    const auto project = temporary.parent_path() / "project.daw";
    const auto projectFd = open (project.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (projectFd, 0);
    struct stat projectFile
    {
    };
    ASSERT_EQ (fstat (projectFd, &projectFile), 0);

    juce::String error;
    auto plugin = HostedPlugin::load (bundle(), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    std::map<int, std::string> afterFirstClose;
    std::set<std::string> homeAfterFirstClose;

    for (int opening = 1; opening <= openingsInARow; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        auto editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr);

        const auto browser = waitForOneBrowser();
        ASSERT_TRUE (browser.isNotEmpty()) << "the plug-in's browser helper did not start";

        const auto helper = TestSupport::browserProcessId (browser);
        EXPECT_FALSE (holdsOpen (helper, projectFile)) << "the helper holds the host's project file open";

        expectThePageToShow (*editor);
        TestSupport::closeAndExpectTheBrowserToExit (editor, helper);

        if (opening == 1)
        {
            afterFirstClose = openDescriptors();
            homeAfterFirstClose = pathsBelow (home);
        }
    }

    const auto afterLastClose = openDescriptors();
    EXPECT_EQ (afterLastClose.size(), afterFirstClose.size())
        << "open after the first close:\n"
        << describe (afterFirstClose) << "open after the last close:\n"
        << describe (afterLastClose);

    std::vector<std::string> newInHome;

    for (const auto& path : pathsBelow (home))
        if (homeAfterFirstClose.count (path) == 0)
            newInHome.push_back (path);

    EXPECT_TRUE (newInHome.empty()) << "new in HOME since the first close: " << joined (newInHome);

    for (const auto& folder : { home, temporary })
        EXPECT_TRUE (pathsNamedAfterTheHelper (folder).empty()) << joined (pathsNamedAfterTheHelper (folder));

    close (projectFd);
}

// A DAW opens and closes an editor many times in one session: each opening must give back every
// descriptor it took, hand none of the host's files to the browser's helper, and leave nothing
// in the user's home or temporary folder.
TEST (HostedEditor, OpensAndClosesOftenLeavingNothingBehind)
{
    if (! hasDisplay())
        GTEST_SKIP() << "DISPLAY is not set: the hosted editor needs an X display (run it under xvfb-run -a)";

    const ScratchFolder scratch;
    const auto home = scratch.folder.getChildFile ("home");
    const auto temporary = scratch.folder.getChildFile ("tmp");
    ASSERT_TRUE (home.createDirectory());
    ASSERT_TRUE (temporary.createDirectory());

    juce::StringArray command { "env" };

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (juce::String (*variable).startsWith ("XDG_"))
            command.addArray ({ "-u", juce::String (*variable).upToFirstOccurrenceOf ("=", false, false) });

    command.addArray ({ "HOME=" + home.getFullPathName(),
                        "TMPDIR=" + temporary.getFullPathName(),
                        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                        "--gtest_filter=HostedEditorInPreparedProcess.DISABLED_OpensAndClosesOftenLeavingNothingBehind",
                        "--gtest_also_run_disabled_tests" });

    const auto child = run (command);
    ASSERT_TRUE (child.started) << command.joinIntoString (" ");
    EXPECT_EQ (child.signal, 0) << "the editor's process was ended by signal " << child.signal << ":\n"
                                << child.output;
    EXPECT_EQ (child.exitCode, 0) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test.")) << child.output;
}
