#include "HostRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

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

    /** Runs `render` from the folder, so that paths may be spelt relative to it. */
    HostRunner::Result renderHere (const juce::StringArray& options) const
    {
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName() };
        arguments.addArray (options);
        return HostRunner::run (arguments, "cd " + HostRunner::shellQuoted (folder.getFullPathName()));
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

        auto expected = contents();

        for (const auto& [name, held] : c.written)
            expected[name] = held;

        const auto result = renderHere (c.options);

        if (c.refusal.isEmpty())
            EXPECT_EQ (result.exitCode, 0) << result.output;
        else
            HostRunner::expectRefused (result, c.refusal);

        expectContents (expected);
    }
}
