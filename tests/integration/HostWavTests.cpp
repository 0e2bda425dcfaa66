/*
 * Builds WAV files byte by byte, with headers that can lie about sizes, channel counts and rates,
 * writes each into a per-test temp folder and has the host render it through the plug-in. The
 * helpers nest: Bytes writes fields, chunk wraps a body, fmt, fmtExtensible and data build
 * particular chunks, and riff or rf64 wraps the chunks with an outer size computed last. Readable
 * files must render to their own channel count, frame count and rate, and only the data chunk may
 * be read as audio. Damaged files and out-of-range option values must be refused with one line,
 * leaving no output file.
 */
#include "HostRunner.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// The WAV files that `render` is handed, down to the bytes of their headers.
namespace
{
using juce::uint16;
using juce::uint32;

/** Little-endian header fields and chunks, written byte by byte so that any of them can lie. */
struct Bytes
{
    // Every chained call appends to this stream. JUCE's writeShort, writeInt and writeInt64 write
    // little-endian, the byte order WAV headers use.
    juce::MemoryOutputStream out;

    Bytes& id (const char* fourCharacters)
    {
        out.write (fourCharacters, 4);
        return *this;
    }

    Bytes& u16 (uint32 value)
    {
        // Only the low 16 bits are written: the uint16 cast keeps values such as 0xfffe or 65535
        // intact, and the short cast just reinterprets them.
        out.writeShort ((short) (uint16) value);
        return *this;
    }

    Bytes& u32 (uint32 value)
    {
        // The int cast keeps the bit pattern, so 0xffffffff goes out as four ff bytes.
        out.writeInt ((int) value);
        return *this;
    }

    Bytes& u64 (juce::uint64 value)
    {
        out.writeInt64 ((juce::int64) value);
        return *this;
    }

    Bytes& append (const juce::MemoryBlock& block)
    {
        out << block;
        return *this;
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
};

/** A chunk whose size field says `declaredSize`, or the truth; odd bodies get their pad byte. */
juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, std::optional<uint32> declaredSize = {})
{
    Bytes bytes;
    // Writes the ID, then the size field, then the body. A declaredSize other than the body length
    // makes the header lie about the chunk.
    bytes.id (id).u32 (declaredSize.value_or ((uint32) body.getSize())).append (body);

    // Chunks start on even offsets, so an honest odd body gets a zero pad byte that its size does
    // not count. A chunk with a declared size gets no pad byte, which lets a file end right after
    // an odd body.
    if (body.getSize() % 2 != 0 && ! declaredSize)
        bytes.out.writeByte (0);

    return bytes.block();
}

juce::MemoryBlock fmt (uint32 tag, uint32 channels, uint32 bits, uint32 rate = 48000)
{
    // Bytes per frame. For stereo 16-bit this is 2 * 16 / 8 = 4, and the byte-rate field below
    // becomes 48000 * 4 = 192000.
    const auto blockAlign = channels * bits / 8;
    // Sixteen bytes: tag, channels, rate, byte rate, block align and bits, with no extension-size
    // field after them.
    return chunk ("fmt ", Bytes().u16 (tag).u16 (channels).u32 (rate).u32 (rate * blockAlign).u16 (blockAlign).u16 (bits).block());
}

juce::MemoryBlock fmtExtensible (uint32 subFormat, uint32 channels, uint32 bits, uint32 size = 40)
{
    const auto blockAlign = channels * bits / 8;
    Bytes body;
    // The same sixteen bytes as the plain layout, with tag 0xfffe and the rate fixed at 48000.
    body.u16 (0xfffe).u16 (channels).u32 (48000).u32 (48000 * blockAlign).u16 (blockAlign).u16 (bits);
    // The extension follows: size 22, valid bits equal to bits, a channel mask of 4 for mono and 3
    // otherwise, then a 16-byte GUID. subFormat fills its first four bytes, followed by two 16-bit
    // words and the eight fixed bytes below.
    body.u16 (22).u16 (bits).u32 (channels == 1 ? 4 : 3).u32 (subFormat).u16 (0).u16 (0x10);
    body.out.write ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);

    auto bytes = body.block();
    // The full body is 16 + 24 = 40 bytes. setSize cuts it or pads it with zeros, so a size of 18
    // keeps only the base fields and the extension-size word.
    bytes.setSize (size, true);
    return chunk ("fmt ", bytes);
}

/** Distinct bytes, so that audio read from the wrong place shows. */
juce::MemoryBlock pattern (size_t size)
{
    juce::MemoryBlock block (size);

    // Byte i is (i * 37 + 11) mod 256, giving 11, 48, 85 and so on. 37 is odd, so the values don't
    // repeat within 256 bytes, and audio read from a shifted offset differs.
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (i * 37 + 11);

    return block;
}

// The declaredSize lets the header claim more or fewer bytes than follow.
juce::MemoryBlock data (size_t size, std::optional<uint32> declaredSize = {}) { return chunk ("data", pattern (size), declaredSize); }

juce::MemoryBlock riff (std::initializer_list<juce::MemoryBlock> chunks, const char* type = "WAVE")
{
    Bytes body;
    body.id (type);

    for (const auto& c : chunks)
        body.append (c);

    // The RIFF size counts the form type and every chunk after it, but not the first eight bytes.
    // A mono 16-bit fmt chunk (24 bytes) and data (960) (968 bytes) give 4 + 24 + 968 = 996.
    return Bytes().id ("RIFF").u32 ((uint32) body.out.getDataSize()).append (body.block()).block();
}

/** The 64-bit form: sizes in a "ds64" chunk, 0xffffffff in the 32-bit fields. */
juce::MemoryBlock rf64 (const juce::MemoryBlock& format, size_t dataSize)
{
    Bytes body;
    body.id ("WAVE");
    // A 28-byte ds64 body: RIFF size, data size, sample count 0 and table length 0. The RIFF size
    // counts "WAVE", the 36-byte ds64 chunk, the fmt chunk, the 8-byte data header and the
    // samples.
    body.id ("ds64").u32 (28).u64 (4 + 36 + format.getSize() + 8 + dataSize).u64 (dataSize).u64 (0).u32 (0);
    // The data header's 32-bit size is 0xffffffff, so the real length can only come from ds64.
    body.append (format).append (chunk ("data", pattern (dataSize), 0xffffffff));

    return Bytes().id ("RF64").u32 (0xffffffff).append (body.block()).block();
}

// The bytes of s without its terminating zero.
juce::MemoryBlock text (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); }

class HostWavInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so createDirectory makes it this test's own
        // folder, and TearDown removes it with everything inside.
        directory = juce::File::createTempFile ("vardelle-wav");
        ASSERT_TRUE (directory.createDirectory());
    }

    void TearDown() override { directory.deleteRecursively(); }

    juce::File write (const juce::MemoryBlock& bytes)
    {
        // The counter gives every write its own name (in-1.wav, in-2.wav and so on), so a case
        // never picks up an earlier input.
        auto file = directory.getChildFile ("in-" + juce::String (++files) + ".wav");
        // replaceWithData deletes the file when given no bytes.
        EXPECT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    HostRunner::Result render (const juce::File& input, const juce::File& output, const juce::StringArray& options = {})
    {
        // Options go last, after the input and output paths.
        juce::StringArray arguments { "render", HostRunner::bundle().getFullPathName(), "--in", input.getFullPathName(), "--out", output.getFullPathName() };
        arguments.addArray (options);
        return HostRunner::run (arguments);
    }

    juce::File directory;
    int files = 0;
};
} // namespace

//==============================================================================
TEST_F (HostWavInput, ReadableFilesRenderToTheirFullLength)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        int channels;
        int frames;
        double sampleRate = 48000.0;
    };

    // Data bytes are frames × channels × bytes per sample. For example, 480 stereo 24-bit frames
    // take 480 * 2 * 3 = 2880 bytes, and 1764 bytes at 44.1 kHz stereo 16-bit make 441 frames. The
    // odd case's 961 bytes hold 480 mono frames plus one stray byte.
    const Case cases[] {
        { "mono 16-bit", riff ({ fmt (1, 1, 16), data (960) }), 1, 480 },
        { "stereo 16-bit", riff ({ fmt (1, 2, 16), data (1920) }), 2, 480 },
        { "mono 8-bit", riff ({ fmt (1, 1, 8), data (480) }), 1, 480 },
        { "stereo 24-bit", riff ({ fmt (1, 2, 24), data (2880) }), 2, 480 },
        { "stereo 32-bit", riff ({ fmt (1, 2, 32), data (3840) }), 2, 480 },
        { "stereo float", riff ({ fmt (3, 2, 32), data (3840) }), 2, 480 },
        { "extensible 24-bit", riff ({ fmtExtensible (1, 2, 24), data (2880) }), 2, 480 },
        { "extensible float", riff ({ fmtExtensible (3, 1, 32), data (1920) }), 1, 480 },
        { "44.1 kHz", riff ({ fmt (1, 2, 16, 44100), data (1764) }), 2, 441, 44100.0 },
        { "8 kHz, the lowest rate", riff ({ fmt (1, 2, 16, 8000), data (1920) }), 2, 480, 8000.0 },
        { "768 kHz, the highest rate", riff ({ fmt (1, 2, 16, 768000), data (1920) }), 2, 480, 768000.0 },
        { "chunks around the data", riff ({ chunk ("JUNK", pattern (28)), fmt (1, 2, 16), chunk ("LIST", pattern (9)), data (1920), chunk ("iXML", text ("<?xml?><a><?x?>b</a>")) }), 2, 480 },
        { "odd length with no pad byte at the end", riff ({ fmt (1, 1, 16), data (961, 961) }), 1, 480 },
        { "RF64", rf64 (fmt (1, 2, 16), 1920), 2, 480 },
        { "no frames", riff ({ fmt (1, 2, 16), data (0) }), 2, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto output = directory.getChildFile ("out.wav");
        // All cases share one output path, and it is deleted after each case. A case that writes
        // nothing then can't pass on the previous case's file.
        const auto result = render (write (c.bytes), output);

        EXPECT_EQ (result.exitCode, 0) << result.output;
        double sampleRate = 0.0;
        // readWav returns an empty buffer and leaves sampleRate at 0.0 when the output is missing,
        // so the checks below report that case.
        const auto audio = HostRunner::readWav (output, &sampleRate);
        EXPECT_EQ (audio.getNumChannels(), c.channels);
        EXPECT_EQ (audio.getNumSamples(), c.frames);
        EXPECT_EQ (sampleRate, c.sampleRate);

        output.deleteFile();
    }
}

TEST_F (HostWavInput, OnlyTheDataChunkIsReadAsAudio)
{
    // At LOW and INTENSITY 0 the plug-in returns its input, so the output shows what was read.
    constexpr int frames = 480;
    // 480 stereo 16-bit frames at 4 bytes each. The same buffer is written as the data chunk and
    // later decoded as the expected samples.
    const auto samples = pattern (frames * 4);
    const auto input = write (riff ({ chunk ("LIST", pattern (100)), fmt (1, 2, 16), chunk ("data", samples), chunk ("cue ", pattern (24)) }));
    const auto output = directory.getChildFile ("out.wav");

    const auto result = render (input, output, { "--quality", "LOW", "--intensity", "0" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto audio = HostRunner::readWav (output);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ (audio.getNumSamples(), frames);

    const auto* bytes = static_cast<const juce::uint8*> (samples.getData());

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            // Each frame takes 4 bytes and each channel 2, so this points at frame i, channel ch.
            const auto* p = bytes + 4 * i + 2 * ch;
            // Builds the expected float from the raw little-endian signed 16-bit value divided by
            // 32768. Bytes 11 and 48 make 0x300b = 12299, and 12299 / 32768 ≈ 0.3753. ASSERT_EQ
            // compares exactly and stops at the first wrong sample.
            const auto expected = (float) (juce::int16) (p[0] | (p[1] << 8)) / 32768.0f;
            ASSERT_EQ (audio.getSample (ch, i), expected) << "frame " << i << ", channel " << ch;
        }
}

TEST_F (HostWavInput, DamagedFilesAreRefusedWithOneLine)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::StringArray words;
    };

    // 9500 stereo 16-bit frames: a 38 KB file whose data chunk claims 4 GB.
    const auto truncatedTo38k = riff ({ fmt (1, 2, 16), data (38000, 0xffffffff) });

    // Each row gives phrases the one-line refusal must hold. The "header cut short" bytes are 11:
    // the RIFF ID, a size, and a form type cut after three letters.
    const Case cases[] {
        { "empty file", {}, { "is empty, not a RIFF/WAVE file" } },
        { "text", text ("not a wav file"), { "not a RIFF/WAVE file" } },
        { "RIFF of another type", riff ({ fmt (1, 2, 16), data (1920) }, "AVI "), { "not a RIFF/WAVE file" } },
        { "header cut short", juce::MemoryBlock ("RIFF\x10\0\0\0WAV", 11), { "ends inside its RIFF header, after 11 bytes" } },
        { "0 channels", riff ({ fmt (1, 0, 16), data (1920) }), { "0 channels" } },
        { "3 channels", riff ({ fmt (1, 3, 16), data (1920) }), { "3 channels" } },
        { "1441 channels", riff ({ fmt (3, 1441, 32), data (38000) }), { "1441 channels" } },
        { "32768 channels", riff ({ fmt (1, 32768, 16), data (38000) }), { "32768 channels" } },
        { "65535 channels", riff ({ fmt (1, 65535, 16), data (38000) }), { "65535 channels" } },
        { "data size 0xFFFFFFFF", truncatedTo38k, { "data chunk", "4294967295", "38000" } },
        { "truncated", riff ({ fmt (1, 2, 16), data (1000, 4000) }), { "data chunk", "4000", "1000" } },
        { "no fmt chunk", riff ({ data (1920) }), { "no fmt chunk" } },
        { "no data chunk", riff ({ fmt (1, 2, 16), chunk ("LIST", pattern (20)) }), { "no data chunk" } },
        { "data before fmt", riff ({ data (1920), fmt (1, 2, 16) }), { "data chunk before its fmt chunk" } },
        { "two data chunks", riff ({ fmt (1, 2, 16), data (1920), data (1920) }), { "more than one data chunk" } },
        { "fmt too short", riff ({ chunk ("fmt ", pattern (12)), data (1920) }), { "fmt chunk of 12 bytes", "too short" } },
        { "extensible fmt too short", riff ({ fmtExtensible (1, 2, 16, 18), data (1920) }), { "fmt chunk of 18 bytes", "too short" } },
        { "extensible of unknown kind", riff ({ fmtExtensible (2, 2, 16), data (1920) }), { "format fffe" } },
        { "ADPCM", riff ({ fmt (2, 2, 4), data (1920) }), { "4-bit samples of format 2" } },
        { "64-bit float", riff ({ fmt (3, 2, 64), data (1920) }), { "64-bit samples of format 3" } },
        { "12-bit PCM", riff ({ fmt (1, 2, 12), data (1920) }), { "12-bit samples of format 1" } },
        { "sample rate 0", riff ({ fmt (1, 2, 16, 0), data (1920) }), { "sample rate of 0 Hz" } },
        { "sample rate 1 Hz", riff ({ fmt (1, 2, 16, 1), data (1920) }), { "sample rate of 1 Hz", "from 8000 to 768000 Hz" } },
        { "sample rate just under 8 kHz", riff ({ fmt (1, 2, 16, 7999), data (1920) }), { "sample rate of 7999 Hz" } },
        { "sample rate just over 768 kHz", riff ({ fmt (1, 2, 16, 768001), data (1920) }), { "sample rate of 768001 Hz" } },
        { "sample rate 3.072 MHz", riff ({ fmt (1, 2, 16, 3072000), data (1920) }), { "sample rate of 3072000 Hz" } },
        { "chunk longer than the file", riff ({ fmt (1, 2, 16), chunk ("LIST", pattern (20), 100000), data (1920) }), { "'LIST' chunk", "100000" } },
        { "RF64 without ds64", Bytes().id ("RF64").u32 (0xffffffff).id ("WAVE").append (fmt (1, 2, 16)).block(), { "ds64" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = write (c.bytes);
        const auto output = directory.getChildFile ("never.wav");

        auto words = c.words;
        // The input's full path is added to each row's phrases, so every refusal must name the
        // file it refused.
        words.add (input.getFullPathName());
        HostRunner::expectRefused (render (input, output), words);
        // Beyond expectRefused's exit code 2 and single line, not even a partial output file may
        // be left behind.
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (HostWavInput, NumbersAreWholeWithinTheirRange)
{
    const auto input = write (riff ({ fmt (1, 2, 16), data (1920) }));
    const auto output = directory.getChildFile ("out.wav");

    // The option always comes right after the bundle path. render also gets the one prepared input
    // and the shared output, while info gets nothing more.
    const auto run = [&] (const char* command, const char* option, const char* value)
    {
        juce::StringArray arguments { command, HostRunner::bundle().getFullPathName(), juce::String ("--") + option, value };

        if (juce::String (command) == "render")
            arguments.addArray ({ "--in", input.getFullPathName(), "--out", output.getFullPathName() });

        return HostRunner::run (arguments);
    };

    struct Accepted
    {
        const char* command;
        const char* option;
        const char* value;
    };

    // The edges of each range must pass: a block of 65536, rates of exactly 8000 and 768000 Hz,
    // and an intensity written with a leading or trailing point.
    const Accepted accepted[] {
        { "render", "block", "65536" },
        { "render", "intensity", "64.2" },
        { "render", "intensity", ".5" },
        { "render", "intensity", "5." },
        { "info", "rate", "8000" },
        { "info", "rate", "768000" },
    };

    for (const auto& c : accepted)
    {
        SCOPED_TRACE (juce::String (c.command) + " --" + c.option + " " + c.value);
        const auto result = run (c.command, c.option, c.value);
        EXPECT_EQ (result.exitCode, 0) << result.output;

        if (juce::String (c.command) == "render")
        {
            // Every accepted render must still cover all 480 input frames, including with a block
            // of 65536, far longer than the file.
            EXPECT_EQ (HostRunner::readWav (output).getNumSamples(), 480);
        }
    }

    // words holds one phrase, checked as a single substring of the refusal.
    struct Refused
    {
        const char* command;
        const char* option;
        const char* value;
        const char* words;
    };

    // getDoubleValue and getIntValue read as far as they can: "1.2.3" would pass as 1.2 or 1.
    const Refused refused[] {
        { "render", "block", "65537", "option '--block' takes at most 65536 samples, not '65537'" },
        { "render", "block", "1000000000000", "takes at most 65536 samples" },
        { "info", "block", "999999999", "takes at most 65536 samples" },
        { "render", "block", "0", "needs a positive whole number" },
        { "info", "block", "-5", "needs a positive whole number" },
        { "render", "block", "1.2.3", "option '--block' needs a positive whole number, not '1.2.3'" },
        { "render", "block", "512.0", "option '--block' needs a positive whole number" },
        { "render", "intensity", "1.2.3", "option '--intensity' takes a number from 0 to 100, not '1.2.3'" },
        { "render", "intensity", ".", "option '--intensity' takes a number from 0 to 100, not '.'" },
        { "render", "intensity", "7..5", "option '--intensity' takes a number from 0 to 100, not '7..5'" },
        { "render", "intensity", "", "option '--intensity' takes a number from 0 to 100, not ''" },
        { "render", "intensity", "5%", "option '--intensity'" },
        { "render", "intensity", "100.5", "option '--intensity'" },
        { "info", "rate", "1.2.3", "option '--rate' needs a positive whole number, not '1.2.3'" },
        { "info", "rate", ".", "option '--rate' needs a positive whole number" },
        { "info", "rate", "48000.5", "option '--rate' needs a positive whole number" },
        { "info", "rate", "7999", "option '--rate' takes at least 8000 Hz, not '7999'" },
        { "info", "rate", "768001", "option '--rate' takes at most 768000 Hz, not '768001'" },
    };

    // Removes the file left by the accepted renders, so the check below can only find one written
    // by a refused run.
    output.deleteFile();

    for (const auto& c : refused)
    {
        SCOPED_TRACE (juce::String (c.command) + " --" + c.option + " '" + c.value + "'");
        HostRunner::expectRefused (run (c.command, c.option, c.value), { c.words });
        EXPECT_FALSE (output.exists());
    }
}
