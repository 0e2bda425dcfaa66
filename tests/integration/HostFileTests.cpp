#include "HostRunner.h"
#include "tools/vardelle-host/SystemText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// What `render` does with the paths it is given: which it refuses, what it replaces and how.
namespace
{
namespace fs = std::filesystem;

fs::path pathOf (const juce::File& file) { return fs::path (file.getFullPathName().toStdString()); }

/** What a path is now, symbolic links not followed. */
fs::file_type typeOf (const juce::String& path)
{
    std::error_code error;
    return fs::symlink_status (path.toStdString(), error).type();
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Makes a file immutable for as long as it lives, where the file system and the user's rights
    allow it: then not even root can rename over it or link to it.
*/
class ImmutableFile
{
public:
    explicit ImmutableFile (const juce::File& fileToHold)
        : descriptor (open (fileToHold.getFullPathName().toRawUTF8(), O_RDONLY))
    {
        int flags = 0;

        if (descriptor >= 0 && ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            immutable = ioctl (descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }

    ~ImmutableFile()
    {
        int flags = 0;

        if (immutable && ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl (descriptor, FS_IOC_SETFLAGS, &flags);
        }

        if (descriptor >= 0)
            close (descriptor);
    }

    bool isImmutable() const { return immutable; }

private:
    int descriptor;
    bool immutable = false;
};

class HostFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vardelle-files");
        ASSERT_TRUE (folder.createDirectory());

        // Long enough that its render (about 375 KiB) outgrows the size limits below.
        juce::AudioBuffer<float> audio (2, 48000);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i * (ch + 2))));

        ASSERT_TRUE (writeFloatWav (input(), audio, 48000.0));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File input() const { return file ("in.wav"); }

    void writeFile (const juce::String& name, const juce::String& text) const { ASSERT_TRUE (file (name).replaceWithText (text)); }

    void link (const juce::String& name, const juce::String& target) const { fs::create_symlink (target.toStdString(), pathOf (file (name))); }

    /** Every name in the folder, hidden ones too, so that a temporary file left behind shows. */
    juce::StringArray listing() const
    {
        juce::StringArray names;

        for (const auto& entry : fs::recursive_directory_iterator (pathOf (folder)))
            names.add (entry.path().lexically_relative (pathOf (folder)).string());

        names.sort (false);
        return names;
    }

    void expectListing (juce::StringArray expected) const
    {
        expected.sort (false);
        EXPECT_EQ (listing().joinIntoString (" | "), expected.joinIntoString (" | "));
    }

    /** Renders `in` to `out`, and the state to `stateOut` when given, through `sh -c` with
        `shellCommands` first when given.
    */
    HostRunner::Result render (const juce::String& in, const juce::String& out, std::optional<juce::String> stateOut = {}, const juce::String& shellCommands = {}) const
    {
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName(), "--in", in, "--out", out };

        if (stateOut)
            arguments.addArray ({ "--state-out", *stateOut });

        return HostRunner::run (arguments, shellCommands);
    }

    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    /** Every entry in the folder, hidden ones too, with what it holds: a file its bytes, a
        symbolic link the path it holds (so that a link replaced by a file shows), a folder nothing.
    */
    std::map<juce::String, juce::MemoryBlock> contents() const
    {
        std::map<juce::String, juce::MemoryBlock> entries;

        for (const auto& entry : fs::recursive_directory_iterator (pathOf (folder)))
        {
            auto& held = entries[entry.path().lexically_relative (pathOf (folder)).string()];

            if (entry.is_symlink())
            {
                const auto target = "link to " + fs::read_symlink (entry.path()).string();
                held.append (target.data(), target.size());
            }
            else if (entry.is_regular_file())
            {
                held = bytesOf (juce::File (entry.path().string()));
            }
        }

        return entries;
    }

    /** Expects the folder to hold these entries and no others, each holding what is given. */
    void expectContents (const std::map<juce::String, juce::MemoryBlock>& expected) const
    {
        const auto actual = contents();

        const auto namesIn = [] (const std::map<juce::String, juce::MemoryBlock>& entries)
        {
            juce::StringArray names;

            for (const auto& entry : entries)
                names.add (entry.first);

            return names.joinIntoString (" | ");
        };

        EXPECT_EQ (namesIn (actual), namesIn (expected));

        for (const auto& [name, held] : expected)
        {
            const auto found = actual.find (name);
            EXPECT_TRUE (found == actual.end() || found->second == held) << name << " holds other bytes";
        }
    }

    /** Runs `render` from the folder, so that paths may be spelt relative to it, after
        `shellCommands` when given.
    */
    HostRunner::Result renderHere (const juce::StringArray& options, const juce::String& shellCommands = {}) const
    {
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName() };
        arguments.addArray (options);
        return HostRunner::run (arguments, "cd " + HostRunner::shellQuoted (folder.getFullPathName()) + "\n" + shellCommands);
    }

    /** Runs `render` from the folder, and expects it to be refused with one line holding the words
        of `refusal` (or to succeed, where there are none), and the folder to hold what it held
        before, with the files in `written` holding those bytes.
    */
    void expectRenderHere (const juce::StringArray& options,
                           const juce::StringArray& refusal,
                           const std::map<juce::String, juce::MemoryBlock>& written,
                           const juce::String& shellCommands = {}) const
    {
        auto expected = contents();

        for (const auto& [name, held] : written)
            expected[name] = held;

        const auto result = renderHere (options, shellCommands);

        if (refusal.isEmpty())
            EXPECT_EQ (result.exitCode, 0) << result.output;
        else
            HostRunner::expectRefused (result, refusal);

        expectContents (expected);
    }

    /** Empties the folder and gives it these files. */
    void refill (const std::map<juce::String, juce::MemoryBlock>& files) const
    {
        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory());

        // Not through getChildFile, which would read "~/a.wav" as a file in the home folder.
        for (const auto& [name, bytes] : files)
        {
            const auto target = juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/" + name);
            ASSERT_TRUE (target.getParentDirectory().createDirectory() && target.replaceWithData (bytes.getData(), bytes.getSize()));
        }
    }

    juce::File folder;
};
} // namespace

//==============================================================================
TEST_F (HostFiles, OutputsThatAreNotFilesAreRefusedBeforeTheRender)
{
    ASSERT_TRUE (file ("directory").createDirectory());
    ASSERT_TRUE (file ("empty working directory").createDirectory());
    ASSERT_EQ (mkfifo (path ("fifo").toRawUTF8(), 0600), 0);

    // Run as root, a faulty host would replace /dev/null itself; root can make a device node of
    // the test's own instead. Only root without that right has no device it may safely try.
    const auto ownDevice = mknod (path ("device").toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0;
    const auto device = ownDevice ? path ("device") : juce::String ("/dev/null");
    const auto mayTryDevice = ownDevice || geteuid() != 0;

    const auto socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (socket, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path ("socket").copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    ASSERT_EQ (bind (socket, (const sockaddr*) &address, sizeof (address)), 0);

    struct Case
    {
        const char* what;
        juce::String path;
    };

    const Case cases[] {
        { "a directory", path ("directory") },
        { "the empty path", "" },
        { "a FIFO", path ("fifo") },
        { "a device", device },
        { "a socket", path ("socket") },
        { "a file in a missing folder", path ("missing/out.wav") },
        { "a symbolic link to a directory", path ("link to directory") },
        { "a loop of symbolic links", path ("loop") },
    };

    link ("link to directory", "directory");
    link ("loop", "loop back");
    link ("loop back", "loop");
    const auto before = listing();

    for (const auto& c : cases)
    {
        if (c.path == device && ! mayTryDevice)
            continue;

        for (const auto* option : { "out", "state-out" })
        {
            SCOPED_TRACE (juce::String (c.what) + " as --" + option);
            const auto typeBefore = typeOf (c.path);

            // The other output is a good path, and stays unwritten. The empty path would name the
            // working directory, so the host runs in an empty one.
            const auto isOut = juce::String (option) == "out";
            const auto result = render (input().getFullPathName(),
                                        isOut ? c.path : path ("out.wav"),
                                        isOut ? path ("state.bin") : c.path,
                                        "cd " + HostRunner::shellQuoted (path ("empty working directory")));

            HostRunner::expectRefused (result, { "'--" + juce::String (option) + "'", c.path.isEmpty() ? "''" : c.path });
            EXPECT_EQ (typeOf (c.path), typeBefore);
            expectListing (before);
        }
    }

    close (socket);
}

TEST_F (HostFiles, InputsThatAreNotFilesAreRefusedWithoutBeingOpened)
{
    ASSERT_TRUE (file ("directory").createDirectory());
    // Opened for reading, a FIFO with no writer would keep the host waiting.
    ASSERT_EQ (mkfifo (path ("fifo").toRawUTF8(), 0600), 0);

    juce::MemoryBlock atLimit (1024 * 1024, true), overLimit (1024 * 1024 + 1, true);
    ASSERT_TRUE (file ("largest.bin").replaceWithData (atLimit.getData(), atLimit.getSize()));
    ASSERT_TRUE (file ("large.bin").replaceWithData (overLimit.getData(), overLimit.getSize()));

    // The largest state file taken; the plug-in keeps its defaults for bytes it can't read.
    const auto largest = HostRunner::run ({ "render", HostRunner::bundle().getFullPathName(), "--in", input().getFullPathName(), "--out", path ("largest.wav"), "--state-in", path ("largest.bin") });
    EXPECT_EQ (largest.exitCode, 0) << largest.output;
    ASSERT_TRUE (file ("largest.wav").deleteFile());

    struct Case
    {
        const char* option;
        juce::String path;
        const char* words;
    };

    const Case cases[] {
        { "in", path ("fifo"), "names a FIFO" },
        { "in", "/dev/zero", "names a device" },
        { "in", path ("directory"), "names a directory" },
        { "in", path ("missing.wav"), "names a file that does not exist" },
        { "in", "", "needs a file name" },
        { "state-in", path ("fifo"), "names a FIFO" },
        { "state-in", "/dev/zero", "names a device" },
        { "state-in", path ("directory"), "names a directory" },
        { "state-in", path ("missing.bin"), "names a file that does not exist" },
        { "state-in", path ("large.bin"), "names a file of more than 1048576 bytes" },
    };

    const auto before = listing();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("--") + c.option + " " + c.path);
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName(), "--out", path ("out.wav") };
        arguments.addArray ({ "--in", juce::String (c.option) == "in" ? c.path : input().getFullPathName() });

        if (juce::String (c.option) == "state-in")
            arguments.addArray ({ "--state-in", c.path });

        HostRunner::expectRefused (HostRunner::run (arguments), { "'--" + juce::String (c.option) + "'", c.path, c.words });
        expectListing (before);
    }
}

TEST_F (HostFiles, ExistingFilesAreReplacedWhole)
{
    // What each render must leave at its targets.
    ASSERT_EQ (render (input().getFullPathName(), path ("expected.wav"), path ("expected.bin")).exitCode, 0);
    const auto expectedAudio = bytesOf (file ("expected.wav"));
    const auto expectedState = bytesOf (file ("expected.bin"));

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        const char *in, *out, *stateOut;
        const char *audioTarget, *stateTarget;
    };

    const Case cases[] {
        { "existing files", [&]
          { writeFile ("old.wav", "old audio"); writeFile ("old.bin", "old state"); },
          "in.wav",
          "old.wav",
          "old.bin",
          "old.wav",
          "old.bin" },
        { "symbolic links to files", [&]
          { writeFile ("linked.wav", "old audio"); writeFile ("linked.bin", "old state"); link ("link.wav", "linked.wav"); link ("link.bin", "linked.bin"); },
          "in.wav",
          "link.wav",
          "link.bin",
          "linked.wav",
          "linked.bin" },
        { "symbolic links to nothing yet", [&]
          { link ("new link.wav", "new.wav"); link ("new link.bin", "new.bin"); },
          "in.wav",
          "new link.wav",
          "new link.bin",
          "new.wav",
          "new.bin" },
        { "the input as the output", [&]
          { input().copyFileTo (file ("take.wav")); },
          "take.wav",
          "take.wav",
          "take.bin",
          "take.wav",
          "take.bin" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        const auto linksBefore = listing();

        const auto result = render (path (c.in), path (c.out), path (c.stateOut));
        ASSERT_EQ (result.exitCode, 0) << result.output;

        EXPECT_EQ (bytesOf (file (c.audioTarget)), expectedAudio);
        EXPECT_EQ (bytesOf (file (c.stateTarget)), expectedState);

        // The links stay links, and nothing else is left behind.
        EXPECT_EQ (typeOf (path (c.out)), juce::String (c.out) == c.audioTarget ? fs::file_type::regular : fs::file_type::symlink);
        EXPECT_EQ (typeOf (path (c.stateOut)), juce::String (c.stateOut) == c.stateTarget ? fs::file_type::regular : fs::file_type::symlink);

        auto expectedListing = linksBefore;
        expectedListing.addIfNotAlreadyThere (c.audioTarget);
        expectedListing.addIfNotAlreadyThere (c.stateTarget);
        expectListing (expectedListing);
    }
}

TEST_F (HostFiles, AWriteThatFailsPartWayLeavesTheTargetAsItWas)
{
    // A file-size limit makes write() fail part-way, as a full disk would. With SIGXFSZ ignored
    // (which stays so across exec) the write fails with EFBIG instead of the host being killed.
    const auto limitTo = [] (int blocksOf512Bytes)
    { return "ulimit -f " + juce::String (blocksOf512Bytes) + "; trap '' XFSZ"; };

    writeFile ("old.wav", "old audio");
    writeFile ("old.bin", "old state");
    ASSERT_TRUE (input().copyFileTo (file ("take.wav")));
    writeFile ("linked.wav", "old audio");
    link ("link.wav", "linked.wav");

    struct Case
    {
        const char* what;
        const char *in, *out, *stateOut;
        juce::String shellCommands;
    };

    const Case cases[] {
        { "the render over a file, 50 KiB in", "in.wav", "old.wav", "old.bin", limitTo (100) },
        { "the render over its own input", "take.wav", "take.wav", nullptr, limitTo (100) },
        { "the render through a symbolic link", "in.wav", "link.wav", nullptr, limitTo (100) },
        { "the render and the state with no room at all", "in.wav", "old.wav", "old.bin", limitTo (0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = listing();
        const auto audioBefore = bytesOf (file (c.out));
        const auto stateBefore = c.stateOut != nullptr ? bytesOf (file (c.stateOut)) : juce::MemoryBlock();

        const auto result = render (path (c.in), path (c.out), c.stateOut != nullptr ? std::optional (path (c.stateOut)) : std::nullopt, c.shellCommands);

        // A host killed by the signal would also read as exit code 0 here.
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains ("vardelle-host: cannot write ")) << result.output;
        EXPECT_EQ (bytesOf (file (c.out)), audioBefore);

        if (c.stateOut != nullptr)
        {
            EXPECT_EQ (bytesOf (file (c.stateOut)), stateBefore);
        }

        EXPECT_EQ (typeOf (path ("link.wav")), fs::file_type::symlink);
        expectListing (before);
    }
}

TEST_F (HostFiles, PathsEndingAtOneFileAreRefusedUnlessAnOutputReplacesItsOwnInput)
{
    // A saved state to load, and what the allowed renders must leave.
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "saved.wav", "--model", "TUBE", "--state-out", "saved.bin" }).exitCode, 0);
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "plain.wav" }).exitCode, 0);
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "changed.wav", "--state-in", "saved.bin", "--model", "DIODE", "--state-out", "changed.bin" }).exitCode, 0);

    const auto take = bytesOf (input()), savedState = bytesOf (file ("saved.bin"));
    const auto plainRender = bytesOf (file ("plain.wav")), changedRender = bytesOf (file ("changed.wav"));
    const auto changedState = bytesOf (file ("changed.bin"));
    ASSERT_FALSE (changedState == savedState);

    // Every case starts from a take, a saved state, a symbolic link and a hard link to the take,
    // and a subfolder to spell a path through.
    const auto prepareFolder = [&]
    {
        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory());
        ASSERT_TRUE (file ("take.wav").replaceWithData (take.getData(), take.getSize()));
        ASSERT_TRUE (file ("state.bin").replaceWithData (savedState.getData(), savedState.getSize()));
        link ("take link.wav", "take.wav");
        fs::create_hard_link (pathOf (file ("take.wav")), pathOf (file ("take copy.wav")));
        ASSERT_TRUE (file ("sub").createDirectory());
    };

    struct Case
    {
        const char* what;
        juce::StringArray options;
        juce::StringArray refusal; // the two options a refusal names; none for an allowed render
        std::map<juce::String, juce::MemoryBlock> written; // what an allowed render leaves
    };

    const Case cases[] {
        { "--out and --state-out at one new file", { "--in", "take.wav", "--out", "x.wav", "--state-out", "x.wav" }, { "'--out'", "'--state-out'" }, {} },
        { "--out and --state-out at one new file, through '..'", { "--in", "take.wav", "--out", "./x.wav", "--state-out", "sub/../x.wav" }, { "'--out'", "'--state-out'" }, {} },
        { "--out at the --state-in file", { "--in", "take.wav", "--state-in", "state.bin", "--out", "state.bin" }, { "'--state-in'", "'--out'" }, {} },
        { "--state-out at the --in file", { "--in", "take.wav", "--out", "x.wav", "--state-out", "take.wav" }, { "'--in'", "'--state-out'" }, {} },
        { "--state-out at the --in file through a symbolic link", { "--in", "take.wav", "--out", "x.wav", "--state-out", "take link.wav" }, { "'--in'", "'--state-out'" }, {} },
        { "--state-out at the --in file through a hard link", { "--in", "take.wav", "--out", "x.wav", "--state-out", "take copy.wav" }, { "'--in'", "'--state-out'" }, {} },
        { "--out over the --in file", { "--in", "take.wav", "--out", "take.wav" }, {}, { { "take.wav", plainRender } } },
        { "--state-out over the --state-in file, with a parameter changed",
          { "--in", "take.wav", "--out", "x.wav", "--state-in", "state.bin", "--model", "DIODE", "--state-out", "state.bin" },
          {},
          { { "x.wav", changedRender }, { "state.bin", changedState } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (prepareFolder());
        expectRenderHere (c.options, c.refusal, c.written);
    }
}

TEST_F (HostFiles, PathsMeanWhatTheSystemMakesOfThem)
{
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "plain.wav" }).exitCode, 0);
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "tube.wav", "--model", "TUBE", "--state-out", "saved.bin" }).exitCode, 0);
    const auto take = bytesOf (input()), plainRender = bytesOf (file ("plain.wav")), savedState = bytesOf (file ("saved.bin"));

    const auto textOf = [] (const char* text)
    { return juce::MemoryBlock (text, strlen (text)); };

    // "L/.." is "d" to the system, where "./" is the folder's own spelling of "L/..". A folder named
    // "~" stands beside the run's home folder.
    const auto prepareFolder = [&]
    {
        ASSERT_NO_FATAL_FAILURE (refill ({ { "in.wav", take },
                                           { "a.wav", textOf ("unrelated") },
                                           { "x.wav", textOf ("old x") },
                                           { "d/a.wav", take },
                                           { "d/s", savedState },
                                           { "d/sub/.keep", {} },
                                           { "~/a.wav", take },
                                           { "home/a.wav", textOf ("in the home folder") } }));
        link ("L", "d/sub");
    };

    // With the working folder gone, a faulty host reads a relative path from "/": this one then
    // names a file in the test's folder.
    const auto fromTheRoot = folder.getFullPathName().substring (1) + "/victim.wav";
    const juce::String longestName = juce::String::repeatedString ("n", 251) + ".wav";

    struct Case
    {
        const char* what;
        juce::StringArray options;
        juce::StringArray refusal; // words the one-line refusal holds; none for a render that runs
        std::map<juce::String, juce::MemoryBlock> written = {}; // what a render that runs leaves
        juce::String shellCommands = {};
    };

    const Case cases[] {
        { "--state-out at the --in file, read through L/..", { "--in", "L/../a.wav", "--out", "o.wav", "--state-out", "d/a.wav" }, { "'--in'", "'--state-out'", "same file" } },
        { "--out at the --state-in file, read through L/..", { "--in", "in.wav", "--state-in", "L/../s", "--out", "d/s" }, { "'--state-in'", "'--out'", "same file" } },
        { "--out over its own --in, written through L/..", { "--in", "d/a.wav", "--out", "L/../a.wav" }, {}, { { "d/a.wav", plainRender } } },
        { "a missing folder and back", { "--in", "in.wav", "--out", "missing/../x.wav" }, { "'--out'", "missing/../x.wav", "folder that does not exist" } },
        { "a file as a folder and back", { "--in", "in.wav", "--out", "in.wav/../x.wav" }, { "'--out'", "in.wav/../x.wav", "folder that does not exist" } },
        { "a leading ~ is a folder's name", { "--in", "./~/a.wav", "--out", "o.wav", "--state-out", "~/a.wav" }, { "'--in'", "'--state-out'", "same file" } },
        { "a name that starts with ~", { "--in", "in.wav", "--out", "~x.wav" }, {}, { { "~x.wav", plainRender } } },
        { "--out ending in '/' at a file", { "--in", "in.wav", "--out", "x.wav/" }, { "'--out'", "x.wav/", "ends in '/'" } },
        { "--out ending in '/' at nothing", { "--in", "in.wav", "--out", "newdir/" }, { "'--out'", "newdir/", "ends in '/'" } },
        { "--in ending in '/'", { "--in", "in.wav/", "--out", "o.wav" }, { "'--in'", "in.wav/", "ends in '/'" } },
        { "a relative path with the working folder removed",
          { "--in", input().getFullPathName(), "--out", fromTheRoot },
          { "'--out'", fromTheRoot, "working folder can't be found" },
          {},
          "mkdir gone && cd gone && rmdir ../gone" },
        { "--out at a pipe", { "--in", "in.wav", "--out", "/dev/stdout" }, { "'--out'", "/dev/stdout", "names a FIFO" } },
        { "a newline in a path", { "--in", "in.wav", "--out", "new\nline/x.wav" }, { "'--out'", "new\\nline/x.wav" } },
        { "the longest name a file can have", { "--in", "in.wav", "--out", longestName }, {}, { { longestName, plainRender } } },
    };

    // Without a display: on one, JUCE asks gsettings for the display's scale, and a query that it
    // gives up on under load goes on and writes dconf's cache into this home folder later.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (prepareFolder());
        expectRenderHere (c.options, c.refusal, c.written, "export HOME=" + HostRunner::shellQuoted (path ("home")) + "\nunset DISPLAY\n" + c.shellCommands);
    }
}

TEST_F (HostFiles, ARunThatCannotReplaceItsSecondOutputPutsTheFirstBack)
{
    // The render replaces its own input first; then the state can't replace an immutable file.
    writeFile ("state.bin", "old state");
    const ImmutableFile immutable (file ("state.bin"));

    if (! immutable.isImmutable())
        GTEST_SKIP() << "this file system or user can't make a file immutable";

    const auto before = contents();
    const auto result = renderHere ({ "--in", "in.wav", "--out", "in.wav", "--state-out", "state.bin" });

    HostRunner::expectRefused (result, { "vardelle-host: cannot write the state file " + path ("state.bin") + ": Operation not permitted" });
    expectContents (before);
}

TEST_F (HostFiles, AnInterruptedWriteLeavesEveryFileAsItWas)
{
    // A long take, whose render (46 MB) takes a while to write.
    juce::AudioBuffer<float> audio (2, 48000 * 120);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i * (ch + 2))));

    ASSERT_TRUE (writeFloatWav (file ("long.wav"), audio, 48000.0));
    writeFile ("old.wav", "old audio");
    writeFile ("old.bin", "old state");
    const auto before = contents();

    const auto hiddenFileExists = [&]
    {
        for (const auto& entry : fs::directory_iterator (pathOf (folder)))
            if (entry.path().filename().string()[0] == '.')
                return true;

        return false;
    };

    const juce::StringArray arguments { HostRunner::hostExecutable().getFullPathName(), "render", HostRunner::bundle().getFullPathName(), "--in", path ("long.wav"), "--out", path ("old.wav"), "--state-out", path ("old.bin"), "--quality", "LOW" };
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signal));

        // The host starts with every one of these signals at its default, as from a terminal.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults;
        sigemptyset (&defaults);
        sigaddset (&defaults, signal);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        // Stop the host as soon as its first temporary file appears, then interrupt it there. On
        // a busy machine it may finish writing before it is stopped: then it runs again.
        auto interrupted = false;

        for (int attempt = 0; attempt < 5 && ! interrupted; ++attempt)
        {
            pid_t pid = 0;
            ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ), 0);

            int status = 0;

            while (! hiddenFileExists() && waitpid (pid, &status, WNOHANG) == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (100));

            kill (pid, SIGSTOP);
            interrupted = hiddenFileExists();

            if (interrupted)
                kill (pid, signal);

            kill (pid, SIGCONT);
            waitpid (pid, &status, 0);

            if (interrupted)
                EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << "status " << status;
            else
                ASSERT_NO_FATAL_FAILURE (refill ({ { "long.wav", bytesOf (file ("long.wav")) }, { "old.wav", before.at ("old.wav") }, { "old.bin", before.at ("old.bin") } }));
        }

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        EXPECT_TRUE (interrupted) << "the host never stood still while it wrote";
        expectContents (before);
    }
}

namespace
{
/** How a run ended, as the kernel reports it. */
struct Ending
{
    int exitCode = -1; // -1 when a signal ended it or it hung
    int signal = 0;
    bool hung = false;
    juce::String output; // standard output and standard error together
};

/** Runs `/bin/sh -c script` in a process group of its own, with `environment` added to this
    process's and the interruptions at their defaults, as from a terminal. The script's bytes are
    those that SystemText reads it from, so that it can name a file whose name is not UTF-8. Its output comes
    through a pipe, which no file-size limit reaches. A run still going after 30 seconds has hung:
    its group is killed.
*/
Ending runScript (const juce::String& script, const std::map<juce::String, juce::String>& environment)
{
    std::vector<std::string> variables;

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (environment.count (juce::String (*variable).upToFirstOccurrenceOf ("=", false, false)) == 0)
            variables.push_back (*variable);

    for (const auto& [name, value] : environment)
        variables.push_back ((name + "=" + value).toStdString());

    std::vector<char*> envp, argv;

    for (auto& variable : variables)
        envp.push_back (variable.data());

    envp.push_back (nullptr);
    std::string shell = "/bin/sh", option = "-c", text = SystemText::toBytes (script);
    argv = { shell.data(), option.data(), text.data(), nullptr };

    int pipeEnds[2];

    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults, none;
    sigemptyset (&defaults);
    sigemptyset (&none);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE })
        sigaddset (&defaults, signal);

    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    Ending ending;
    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
    close (pipeEnds[1]);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (! spawned)
    {
        close (pipeEnds[0]);
        return ending;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    juce::MemoryOutputStream output;

    for (;;)
    {
        if (! ending.hung && std::chrono::steady_clock::now() > deadline)
        {
            ending.hung = true;
            kill (-pid, SIGKILL);
        }

        pollfd readable { pipeEnds[0], POLLIN, 0 };

        if (poll (&readable, 1, 100) <= 0)
            continue;

        char buffer[4096];
        const auto n = read (pipeEnds[0], buffer, sizeof (buffer));

        if (n <= 0)
            break;

        output.write (buffer, (size_t) n);
    }

    close (pipeEnds[0]);
    int status = 0;
    waitpid (pid, &status, 0);

    ending.output = output.toUTF8();

    if (! ending.hung && WIFEXITED (status))
        ending.exitCode = WEXITSTATUS (status);
    else if (! ending.hung && WIFSIGNALED (status))
        ending.signal = WTERMSIG (status);

    return ending;
}

/** A WAV header alone: a fmt chunk as given and a data chunk that declares `dataLength` bytes. */
juce::MemoryBlock wavHeader (int tag, int channels, int bits, int blockAlign, juce::uint32 dataLength)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataLength));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) tag);
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataLength);
    return out.getMemoryBlock();
}

bool mayCreatePidNamespaces() { return std::system ("unshare --pid --fork --kill-child true >/dev/null 2>&1") == 0; }

bool mayMountPrivately() { return std::system ("unshare --mount sh -c 'mount --bind -o ro / /' >/dev/null 2>&1") == 0; }

/** How a row's host is started. */
enum class Start
{
    plainly,
    asPid1, // as the first process of a new PID namespace (a container without an init)
    inAReadOnlyFolder // with the folder mounted read-only, in a mount namespace of its own
};
} // namespace

TEST_F (HostFiles, FaultsAroundARunEndItInOneLineAndNameEveryFileTheyLeave)
{
    // What the folder starts with, and what a plain render and its state are.
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "plain.wav", "--state-out", "plain.bin" }).exitCode, 0);
    ASSERT_EQ (renderHere ({ "--in", "in.wav", "--out", "tube.wav", "--model", "TUBE", "--state-out", "tube.bin" }).exitCode, 0);
    const auto take = bytesOf (input()), plainRender = bytesOf (file ("plain.wav")), plainState = bytesOf (file ("plain.bin"));
    const auto savedState = bytesOf (file ("tube.bin"));

    const auto textOf = [] (const char* text)
    { return juce::MemoryBlock (text, strlen (text)); };

    // 24-bit stereo takes 6 bytes a frame; this header says 8, over 100 frames of 8 bytes.
    auto wideFrames = wavHeader (1, 2, 24, 8, 800);
    wideFrames.append (juce::MemoryBlock (800, true).getData(), 800);

    // Beside the folder, so that what the folder holds stays as it was: the faults' log, and a
    // large but legal input, sparse on disk, whose 400 million frames need 3.2 GB as floats, over
    // the 2 GiB of address space that its row allows.
    const auto aside = juce::File::createTempFile ("vardelle-faults");
    ASSERT_TRUE (aside.createDirectory());

    struct RemovedAtTheEnd
    {
        juce::File folder;
        ~RemovedAtTheEnd() { folder.deleteRecursively(); }
    };

    const RemovedAtTheEnd removeAside { aside };
    const auto faultLog = aside.getChildFile ("log");
    const auto huge = juce::File (fs::canonical (pathOf (aside)).string()).getChildFile ("huge.wav");
    const auto hugeHeader = wavHeader (1, 2, 16, 4, 1600000000);
    ASSERT_TRUE (huge.replaceWithData (hugeHeader.getData(), hugeHeader.getSize()));
    fs::resize_file (pathOf (huge), hugeHeader.getSize() + 1600000000);

    const auto folderPath = juce::String (fs::canonical (pathOf (folder)).string());
    const auto takeSize = juce::String ((juce::int64) take.getSize());

    struct Case
    {
        const char* what;
        juce::StringArray options; // paths relative to the folder
        std::map<juce::String, juce::String> faults = {}; // what the fault injector is told
        const char* fired = nullptr; // what its log must show, for a row that injects
        juce::String shellCommands = {}; // run in the folder before the host
        juce::StringArray words = {}; // what the host's lines must hold
        int messageLines = 1; // its lines besides the latency
        int exitCode = 2, signal = 0;
        std::map<juce::String, juce::MemoryBlock> written = {}; // files that then hold new bytes
        int leftBehind = 0; // hidden files that stay, each of which the host must name
        Start start = Start::plainly;
        const char* command = "render"; // run on the bundle with the options
    };

    const Case cases[] {
        { "a read of the input that fails part-way, in place",
          { "--in", "take.wav", "--out", "take.wav" },
          { { "VARDELLE_FAULT_READ", "100000:EIO:" + folderPath + "/take.wav" } },
          "read-eio",
          {},
          { "cannot read " + folderPath + "/take.wav: Input/output error" } },
        { "a read of the input that ends early, in place",
          { "--in", "take.wav", "--out", "take.wav" },
          { { "VARDELLE_FAULT_READ", "100000:END:" + folderPath + "/take.wav" } },
          "read-end",
          {},
          { folderPath + "/take.wav ended after 100000 of " + takeSize + " bytes" } },
        { "a read of the state that fails, in place",
          { "--in", "take.wav", "--out", "new.wav", "--state-in", "state.bin", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_READ", "10:EIO:" + folderPath + "/state.bin" } },
          "read-eio",
          {},
          { "cannot read the state file " + folderPath + "/state.bin: Input/output error" } },
        { "a file-size limit of 0", { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" }, {}, nullptr, "ulimit -f 0", { "cannot write " + folderPath + "/old.wav" } },
        { "a file-size limit that stops the copy keeping an old version, with no hard links",
          { "--in", "take.wav", "--out", "big.wav" },
          { { "VARDELLE_FAULT_LINK", "fail" } },
          "link",
          "ulimit -f 1000",
          { "cannot keep the old version of " + folderPath + "/big.wav" } },
        { "too little memory for a large input",
          { "--in", huge.getFullPathName(), "--out", "new.wav" },
          {},
          nullptr,
          "ulimit -v 2097152",
          { "the 400000000 frames of " + huge.getFullPathName() + " do not fit in memory" } },
        { "Ctrl-\\ at the swap",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_RENAME", "1:" + juce::String (SIGQUIT) } },
          "rename-signal",
          {},
          {},
          0,
          -1,
          SIGQUIT },
        { "SIGTERM at the swap, as PID 1",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_RENAME", "1:" + juce::String (SIGTERM) } },
          "rename-signal",
          {},
          {},
          0,
          128 + SIGTERM,
          0,
          {},
          0,
          Start::asPid1 },
        { "a folder deleted while open, its namesake beside it",
          { "--in", "take.wav", "--out", "/proc/self/fd/9/new.wav" },
          {},
          nullptr,
          "mkdir dd && exec 9<dd && rmdir dd",
          { "'--out'", "/proc/self/fd/9/new.wav", "deleted" } },
        { "a file deleted while open, its namesake beside it",
          { "--in", "/proc/self/fd/8", "--out", "new.wav" },
          {},
          nullptr,
          "cp take.wav gone.wav && exec 8<gone.wav && rm gone.wav",
          { "'--in'", "/proc/self/fd/8", "deleted" } },
        { "a fmt block align other than channels x bytes per sample", { "--in", "wide.wav", "--out", "new.wav" }, {}, nullptr, {}, { folderPath + "/wide.wav", "frames of 8 bytes" } },
        { "an undo that can remove neither the new output nor the temporary and kept files",
          { "--in", "take.wav", "--out", "new.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_RENAME", "2:fail" }, { "VARDELLE_FAULT_UNLINK", folderPath } },
          "unlink",
          {},
          { "cannot write the state file " + folderPath + "/state.bin", folderPath + "/new.wav did not exist before and now holds the new version" },
          1,
          2,
          0,
          { { "new.wav", plainRender } },
          2 },
        { "an undo that can't put an old version back",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_RENAME", "2:fail,3:fail" } },
          "rename-fail",
          {},
          { "cannot write the state file " + folderPath + "/state.bin", folderPath + "/old.wav holds the new version, and its old version is kept as " },
          1,
          2,
          0,
          { { "old.wav", plainRender } },
          1 },
        { "a good run that can't remove the old versions it kept",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_UNLINK", ".old" } },
          "unlink",
          {},
          { "vardelle-host: warning: could not remove " },
          2,
          0,
          0,
          { { "old.wav", plainRender }, { "state.bin", plainState } },
          2 },
        { "a full disk while the render is written",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_WRITE", "100000:ENOSPC:" + folderPath + "/.vardelle-" } },
          "write",
          {},
          { "cannot write " + folderPath + "/old.wav: No space left on device" } },
        { "an input that the host may not open",
          { "--in", "take.wav", "--out", "new.wav" },
          { { "VARDELLE_FAULT_OPEN", "EACCES:" + folderPath + "/take.wav" } },
          "open",
          {},
          { "cannot read a WAV file from " + folderPath + "/take.wav: Permission denied" } },
        { "a read-only folder, where the temporary file can't be made",
          { "--in", "take.wav", "--out", "new.wav" },
          {},
          nullptr,
          {},
          { "cannot write " + folderPath + "/new.wav: Read-only file system" },
          1,
          2,
          0,
          {},
          0,
          Start::inAReadOnlyFolder },
        { "memory that runs out once the first temporary file exists",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_NEW", "1:" + folderPath + "/.vardelle-" } },
          "new-fail",
          {},
          { "vardelle-host: out of memory" } },
        { "info with standard output on a full disk",
          {},
          {},
          nullptr,
          "exec >/dev/full",
          { "cannot write to standard output: No space left on device" },
          1,
          2,
          0,
          {},
          0,
          Start::plainly,
          "info" },
        { "SIGPIPE at the swap",
          { "--in", "take.wav", "--out", "old.wav", "--state-out", "state.bin" },
          { { "VARDELLE_FAULT_RENAME", "1:" + juce::String (SIGPIPE) } },
          "rename-signal",
          {},
          {},
          0,
          -1,
          SIGPIPE },
        { "SIGTERM while the input is read, as PID 1",
          { "--in", "take.wav", "--out", "old.wav" },
          { { "VARDELLE_FAULT_READ", "100000:" + juce::String (SIGTERM) + ":" + folderPath + "/take.wav" } },
          "read-signal",
          {},
          {},
          0,
          128 + SIGTERM,
          0,
          {},
          0,
          Start::asPid1 },
        { "a name whose bytes are not UTF-8",
          { "--in", SystemText::fromBytes ("miss\xff\xfe\xe2\x82.wav"), "--out", "new.wav" },
          {},
          nullptr,
          {},
          { "'--in' names a file that does not exist: " + folderPath + "/miss\\xff\\xfe\\xe2\\x82.wav" } },
    };

    const auto pidNamespaces = mayCreatePidNamespaces(), privateMounts = mayMountPrivately();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if ((c.start == Start::asPid1 && ! pidNamespaces) || (c.start == Start::inAReadOnlyFolder && ! privateMounts))
        {
            std::cout << "skipped, since this runner may not create " << (c.start == Start::asPid1 ? "PID namespaces" : "mount namespaces") << ": " << c.what << std::endl;
            continue;
        }

        ASSERT_NO_FATAL_FAILURE (refill ({ { "take.wav", take },
                                           { "old.wav", textOf ("old audio") },
                                           { "state.bin", savedState },
                                           { "big.wav", juce::MemoryBlock (1 << 20, true) },
                                           { "wide.wav", wideFrames },
                                           { "dd (deleted)/keep", textOf ("kept") },
                                           { "gone.wav (deleted)", take } }));
        faultLog.deleteFile();

        auto expected = contents();

        for (const auto& [name, held] : c.written)
            expected[name] = held;

        auto environment = c.faults;

        if (! environment.empty())
        {
            environment["LD_PRELOAD"] = VARDELLE_FAULT_INJECTOR_PATH;
            environment["VARDELLE_FAULT_LOG"] = faultLog.getFullPathName();
        }

        auto script = "ulimit -c 0\ncd " + HostRunner::shellQuoted (folder.getFullPathName()) + "\n" + c.shellCommands + "\nexec";

        if (c.start == Start::asPid1)
            script << " unshare --pid --fork --kill-child";

        // The mount is the namespace's own, and goes with it.
        if (c.start == Start::inAReadOnlyFolder)
            script << " unshare --mount sh -c 'mount --bind -o ro \"$PWD\" \"$PWD\" && cd \"$PWD\" && exec \"$0\" \"$@\"'";

        script << " " << HostRunner::shellQuoted (HostRunner::hostExecutable().getFullPathName()) << " " << c.command << " " << HostRunner::shellQuoted (HostRunner::bundle().getFullPathName());

        for (const auto& option : c.options)
            script << " " << HostRunner::shellQuoted (option);

        const auto ending = runScript (script, environment);

        EXPECT_FALSE (ending.hung) << ending.output;
        EXPECT_EQ (ending.exitCode, c.exitCode) << ending.output;
        EXPECT_EQ (ending.signal, c.signal) << ending.output;

        if (c.fired != nullptr)
        {
            EXPECT_TRUE (faultLog.loadFileAsString().contains (c.fired)) << "the fault never fired: " << faultLog.loadFileAsString();
        }

        // Its own lines, one each; a run that fails says so in them alone, one that succeeds
        // also prints the render's latency.
        auto lines = juce::StringArray::fromLines (ending.output.trimEnd());
        lines.removeEmptyStrings();

        for (int i = lines.size(); --i >= 0;)
            if (ending.exitCode == 0 && lines[i].startsWith ("latency: "))
                lines.remove (i);

        EXPECT_EQ (lines.size(), c.messageLines) << ending.output;

        for (const auto& line : lines)
            EXPECT_TRUE (line.startsWith ("vardelle-host: ")) << line;

        for (const auto& word : c.words)
            EXPECT_TRUE (ending.output.contains (word)) << "'" << word << "' in: " << ending.output;

        // Every file is as it was, or holds its new bytes; each hidden file left is named.
        auto actual = contents();
        int hidden = 0;

        for (auto it = actual.begin(); it != actual.end();)
        {
            if (it->first.startsWith (".vardelle-"))
            {
                ++hidden;
                EXPECT_TRUE (ending.output.contains (folderPath + "/" + it->first)) << it->first << " is left unnamed: " << ending.output;
                it = actual.erase (it);
            }
            else
            {
                ++it;
            }
        }

        EXPECT_EQ (hidden, c.leftBehind);

        // And each hidden file that it names is there.
        for (auto named = ending.output.indexOf (folderPath + "/.vardelle-"); named >= 0; named = ending.output.indexOf (named + 1, folderPath + "/.vardelle-"))
        {
            const auto name = ending.output.substring (named + folderPath.length() + 1).initialSectionNotContaining ("; ,\n");
            EXPECT_TRUE (fs::exists (fs::symlink_status (pathOf (file (name))))) << name << " is named but not there: " << ending.output;
        }
        EXPECT_EQ (actual.size(), expected.size());

        for (const auto& [name, held] : expected)
        {
            const auto found = actual.find (name);
            EXPECT_TRUE (found != actual.end() && found->second == held) << name << " is missing or holds other bytes";
        }
    }
}
