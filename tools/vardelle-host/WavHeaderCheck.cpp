/*
 * Checks a WAV file's header and serves its samples behind a plain header. readWavHeader walks the
 * RIFF or RF64 chunks no further than both the RIFF size and the file size allow. It parses the
 * single fmt chunk through parseFormat, notes where the single data chunk lies, and returns a
 * WavHeader or an error that starts with the file's name. PlainWavStream then presents a rebuilt
 * minimal header followed by the source's data bytes, read on demand, so a reader sees a packed
 * file without the source's other chunks. A failed data read is remembered in `failure` rather
 * than signalled by read's return.
 */
#include "WavHeaderCheck.h"

#include "SampleRates.h"

#include <cstring>

namespace
{
using juce::uint16;
using juce::uint32;
using juce::uint64;
using juce::uint8;

// Each chunk starts with a 4-byte id and a 4-byte little-endian body length.
constexpr uint64 chunkHeaderSize = 8;
// The plain fmt body holds tag, channels, rate, byte rate, block align and bits: 2+2+4+4+2+2 = 16
// bytes.
constexpr uint32 minimumFmtSize = 16;
// The sub-format GUID is read at body offset 24 and runs 16 bytes, ending at 40.
constexpr uint32 extensibleFmtSize = 40;

constexpr uint16 formatPcm = 1;
constexpr uint16 formatFloat = 3;
constexpr uint16 formatExtensible = 0xfffe;

// The last 12 bytes of a WAVE_FORMAT_EXTENSIBLE sub-format GUID whose first 4 bytes are the
// format tag (1 for PCM, 3 for float); JUCE's reader also takes ambisonic B-format as PCM.
constexpr uint8 standardGuidTail[12] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
constexpr uint8 ambisonicGuidTail[12] { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

// RIFF stores every number little-endian, whatever the machine's byte order, so values are built
// byte by byte.
uint16 readLittleEndian16 (const uint8* p) { return (uint16) (p[0] | (p[1] << 8)); }

uint32 readLittleEndian32 (const uint8* p)
{
    return (uint32) p[0] | ((uint32) p[1] << 8) | ((uint32) p[2] << 16) | ((uint32) p[3] << 24);
}

// The low 32 bits come first, as ds64 stores its 64-bit sizes.
uint64 readLittleEndian64 (const uint8* p) { return (uint64) readLittleEndian32 (p) | ((uint64) readLittleEndian32 (p + 4) << 32); }

// Writes the lowest numBytes bytes of value, least significant first; any higher bytes are
// dropped.
void writeLittleEndian (juce::MemoryOutputStream& out, uint64 value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.writeByte ((char) (uint8) (value >> (8 * i)));
}

// Compares exactly four bytes, so p must point at four readable bytes.
bool isId (const uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

/** Whether the `available` bytes at p (all four, where there are as many) start the id. */
bool isIdStart (const uint8* p, int available, const char* id) { return std::memcmp (p, id, (size_t) juce::jlimit (0, 4, available)) == 0; }

/** A chunk id as text for a message, with bytes that don't print shown as '?'. */
juce::String idText (const uint8* p)
{
    juce::String text;

    for (int i = 0; i < 4; ++i)
        text += (p[i] >= 0x20 && p[i] < 0x7f) ? (juce::juce_wchar) p[i] : (juce::juce_wchar) '?';

    return text;
}

// False on a failed seek or on any short read, so a caller never uses a partly filled buffer.
bool readAt (juce::InputStream& stream, uint64 position, uint8* dest, int numBytes)
{
    return stream.setPosition ((juce::int64) position) && stream.read (dest, numBytes) == numBytes;
}

/** The system's error for a file stream whose read failed; empty when there was none. */
juce::String systemErrorOf (juce::InputStream& stream)
{
    // Only a FileInputStream carries a system status; any other stream gives an empty text.
    const auto* file = dynamic_cast<juce::FileInputStream*> (&stream);
    return file != nullptr && file->getStatus().failed() ? file->getStatus().getErrorMessage() : juce::String();
}

/** Fills in the format of a "fmt " chunk body; false (with a reason) when the host can't use it. */
bool parseFormat (const uint8* body, uint32 bodySize, WavHeader& header, juce::String& reason)
{
    if (bodySize < minimumFmtSize)
    {
        reason = " has a fmt chunk of " + juce::String (bodySize) + " bytes, too short for a format (" + juce::String (minimumFmtSize) + ")";
        return false;
    }

    // Not const: an extensible format is replaced by its sub-format below, so the checks after it
    // see a plain tag.
    auto tag = readLittleEndian16 (body);
    const auto channels = readLittleEndian16 (body + 2);
    const auto rate = readLittleEndian32 (body + 4);
    const auto bits = readLittleEndian16 (body + 14);

    if (tag == formatExtensible)
    {
        if (bodySize < extensibleFmtSize)
        {
            reason = " has a WAVE_FORMAT_EXTENSIBLE fmt chunk of " + juce::String (bodySize) + " bytes, too short (" + juce::String (extensibleFmtSize) + ")";
            return false;
        }

        const auto* guid = body + 24;
        const auto subFormat = readLittleEndian32 (guid);

        // A GUID that matches neither tail leaves the tag as formatExtensible, which the PCM and
        // float checks below reject.
        if (std::memcmp (guid + 4, standardGuidTail, sizeof (standardGuidTail)) == 0 && (subFormat == formatPcm || subFormat == formatFloat))
            tag = (uint16) subFormat;
        else if (std::memcmp (guid + 4, ambisonicGuidTail, sizeof (ambisonicGuidTail)) == 0 && subFormat == formatPcm)
            tag = formatPcm;
    }

    if (channels != 1 && channels != 2)
    {
        reason = " has " + juce::String (channels) + " channels; the host reads mono or stereo files";
        return false;
    }

    // For example, tag 3 with 24 bits is neither, and is refused.
    const auto isPcm = tag == formatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const auto isFloat = tag == formatFloat && bits == 32;

    if (! isPcm && ! isFloat)
    {
        reason = " holds " + juce::String (bits) + "-bit samples of format " + juce::String::toHexString ((int) tag)
                 + "; the host reads 8/16/24/32-bit PCM and 32-bit float";
        return false;
    }

    if (rate < (uint32) SampleRates::minimum || rate > (uint32) SampleRates::maximum)
    {
        reason = " has a sample rate of " + juce::String (rate) + " Hz; the host renders from "
                 + juce::String (SampleRates::minimum) + " to " + juce::String (SampleRates::maximum) + " Hz";
        return false;
    }

    // The host reads packed frames; JUCE's reader would step through other ones at the wrong size.
    if (const auto blockAlign = readLittleEndian16 (body + 12); blockAlign != channels * bits / 8)
    {
        // For example, stereo 24-bit samples pack into 2 * 24 / 8 = 6 bytes; a block align of 8 is
        // refused.
        reason = " declares frames of " + juce::String (blockAlign) + " bytes, but " + juce::String (channels) + " channels of "
                 + juce::String (bits) + "-bit samples take " + juce::String (channels * bits / 8) + "; the host reads only such packed frames";
        return false;
    }

    // The header is filled only after every check passes, so a refused chunk leaves it untouched.
    header.numChannels = channels;
    header.bitsPerSample = bits;
    header.isFloat = isFloat;
    header.sampleRate = rate;
    return true;
}

} // namespace

std::optional<WavHeader> readWavHeader (juce::InputStream& stream, const juce::String& name, juce::String& error)
{
    // Every error starts with the file's name, so each reason continues that sentence.
    const auto fail = [&] (const juce::String& reason) -> std::optional<WavHeader>
    {
        error = name + reason;
        return {};
    };

    // A stream whose length is unknown (negative) counts as empty.
    const auto fileSize = (uint64) juce::jmax ((juce::int64) 0, stream.getTotalLength());
    uint8 riff[12];

    const auto couldNotBeRead = [&]
    {
        const auto systemError = systemErrorOf (stream);
        return fail (" could not be read" + (systemError.isEmpty() ? juce::String() : ": " + systemError));
    };

    const auto endsAfter = [&] (const juce::String& where)
    {
        return fail (" ends inside " + where + ", after " + juce::String (fileSize) + " bytes");
    };

    if (fileSize == 0)
        return fail (" is empty, not a RIFF/WAVE file");

    // A file shorter than 12 bytes is read as far as it goes, so a cut-off header is told apart
    // from a file that is not WAV.
    const auto riffBytes = (int) juce::jmin (fileSize, (uint64) sizeof (riff));

    if (! readAt (stream, 0, riff, riffBytes))
        return systemErrorOf (stream).isNotEmpty() ? couldNotBeRead() : fail (" is not a RIFF/WAVE file");

    // "RIFF" or "RF64", 4 bytes of size, "WAVE", or as much of that as the file holds.
    if (! ((isIdStart (riff, riffBytes, "RIFF") || isIdStart (riff, riffBytes, "RF64")) && isIdStart (riff + 8, riffBytes - 8, "WAVE")))
        return fail (" is not a RIFF/WAVE file");

    // For example, a 6-byte file holding "RIFF" and two size bytes gets here: the "WAVE" check
    // compares zero bytes.
    if (riffBytes < (int) sizeof (riff))
        return endsAfter ("its RIFF header");

    const auto isRF64 = isId (riff, "RF64");
    // For RF64, this 32-bit size is replaced by the 64-bit one from ds64.
    uint64 riffSize = readLittleEndian32 (riff + 4);
    uint64 rf64DataLength = 0;
    uint64 position = sizeof (riff);

    if (isRF64)
    {
        // An RF64 file keeps its 64-bit RIFF and data sizes in a "ds64" chunk that comes first.
        uint8 ds64[chunkHeaderSize + 16] {};
        // Reading only when all 24 bytes are there leaves ds64 zeroed otherwise, so its id check
        // fails. The subtraction below then never runs on a file too short for it.
        const auto ds64Size = fileSize >= position + sizeof (ds64) && readAt (stream, position, ds64, (int) sizeof (ds64))
                                  ? (uint64) readLittleEndian32 (ds64 + 4)
                                  : 0;

        // The body must hold at least 28 bytes, as many as PlainWavStream writes, and fit in what
        // follows its header.
        if (! isId (ds64, "ds64") || ds64Size < 28 || ds64Size > fileSize - position - chunkHeaderSize)
        {
            // A partial "ds64" id in the few bytes left means the file was cut short, not
            // malformed.
            const auto available = (int) (fileSize - position);

            if (available < (int) sizeof (ds64) && readAt (stream, position, ds64, available) && isIdStart (ds64, available, "ds64"))
                return endsAfter ("its ds64 chunk");

            return fail (" is an RF64 file without a complete ds64 chunk");
        }

        riffSize = readLittleEndian64 (ds64 + 8);
        rf64DataLength = readLittleEndian64 (ds64 + 16);
        // Bodies are padded to an even length; for example, a 29-byte ds64 moves position 8 + 29 +
        // 1 = 38 bytes on.
        position += chunkHeaderSize + ds64Size + (ds64Size & 1);
    }

    // Like JUCE's reader, look no further than the RIFF chunk says it reaches, nor past the file.
    const auto walkEnd = juce::jmin (fileSize, riffSize > fileSize ? fileSize : riffSize + chunkHeaderSize);

    WavHeader header;
    bool hasFormat = false, hasData = false, dataBeforeFormat = false;

    // The first test guards the unsigned subtraction after padding steps one byte past walkEnd.
    while (position <= walkEnd && walkEnd - position >= chunkHeaderSize)
    {
        uint8 chunk[chunkHeaderSize];

        if (! readAt (stream, position, chunk, (int) sizeof (chunk)))
            return couldNotBeRead();

        const auto bodyStart = position + chunkHeaderSize;
        // Cannot wrap, because the loop keeps bodyStart within walkEnd, which never passes the
        // file's size.
        const auto available = fileSize - bodyStart;
        const auto isData = isId (chunk, "data");
        const auto length32 = readLittleEndian32 (chunk + 4);
        // In RF64, a data chunk whose 32-bit length is all ones takes its true length from ds64.
        const auto length = isData && isRF64 && length32 == 0xffffffff ? rf64DataLength : (uint64) length32;

        // Checked against the file, not walkEnd, so a chunk that runs past the RIFF size but fits
        // the file is accepted.
        if (length > available)
            return fail (": its " + juce::String (isData ? "data" : "'" + idText (chunk) + "'") + " chunk declares " + juce::String (length)
                         + " bytes, but the file holds only " + juce::String (available) + " after that chunk's header");

        if (isId (chunk, "fmt "))
        {
            if (hasFormat)
                return fail (" has more than one fmt chunk");

            // A body shorter than 40 bytes leaves the rest zeroed; parseFormat's size checks keep
            // those bytes unused.
            uint8 body[extensibleFmtSize] {};
            const auto bodySize = (uint32) length;
            juce::String reason;

            if (! readAt (stream, bodyStart, body, (int) juce::jmin (bodySize, extensibleFmtSize)))
                return couldNotBeRead();

            if (! parseFormat (body, bodySize, header, reason))
                return fail (reason);

            hasFormat = true;
        }
        else if (isData)
        {
            if (hasData)
                return fail (" has more than one data chunk");

            // Noted rather than failed at once, so that a missing fmt chunk is reported first.
            dataBeforeFormat = ! hasFormat;
            header.dataStart = bodyStart;
            header.dataLength = length;
            hasData = true;
        }

        // Skipping the pad byte may land one past walkEnd, which ends the loop.
        position = bodyStart + length + (length & 1);
    }

    // A file that ends before its RIFF chunk says it does, with a chunk still to come.
    if ((! hasFormat || ! hasData) && riffSize + chunkHeaderSize > fileSize)
    {
        // Fewer than 8 bytes were left, too few for a chunk header.
        if (position < fileSize)
            return endsAfter ("a chunk header");

        return endsAfter ("its header, before its " + juce::String (hasFormat ? "data" : "fmt") + " chunk");
    }

    if (! hasFormat)
        return fail (" has no fmt chunk");

    if (! hasData)
        return fail (" has no data chunk");

    // JUCE's reader would find no frames in such data; a file that means them is damaged.
    if (dataBeforeFormat)
        return fail (" has its data chunk before its fmt chunk");

    return header;
}

// Builds RIFF with a 16-byte fmt body, or RF64 with a ds64 chunk first when the sizes need 64
// bits.
PlainWavStream::PlainWavStream (std::unique_ptr<juce::FileInputStream> fileIn, const WavHeader& header, const juce::String& nameIn)
    : file (std::move (fileIn))
    , name (nameIn)
    , dataStart (header.dataStart)
    , dataLength (header.dataLength)
{
    const auto bytesPerFrame = (uint64) header.numChannels * (uint64) header.bitsPerSample / 8;
    // The RIFF size is 36 + dataLength: "WAVE", the 24-byte fmt chunk and the data header. Data
    // longer than 0xffffffff - 36 bytes would overflow its 32-bit field.
    const auto needsRF64 = header.dataLength > 0xffffffff - 36;
    const uint64 fmtChunkSize = chunkHeaderSize + minimumFmtSize;
    const uint64 ds64ChunkSize = chunkHeaderSize + 28;
    // For example, 1000 data bytes give 4 + 24 + 8 + 1000 = 1036.
    const auto riffSize = 4 + (needsRF64 ? ds64ChunkSize : 0) + fmtChunkSize + chunkHeaderSize + header.dataLength;

    juce::MemoryOutputStream out;
    out.write (needsRF64 ? "RF64" : "RIFF", 4);
    writeLittleEndian (out, needsRF64 ? 0xffffffff : riffSize, 4);
    out.write ("WAVE", 4);

    if (needsRF64)
    {
        out.write ("ds64", 4);
        writeLittleEndian (out, 28, 4);
        writeLittleEndian (out, riffSize, 8);
        writeLittleEndian (out, header.dataLength, 8);
        // The frame count; the test keeps a zero-size frame from dividing by zero.
        writeLittleEndian (out, bytesPerFrame > 0 ? header.dataLength / bytesPerFrame : 0, 8);
        writeLittleEndian (out, 0, 4);
    }

    out.write ("fmt ", 4);
    writeLittleEndian (out, minimumFmtSize, 4);
    // Only plain tags are written, so an extensible source is served as plain PCM or float.
    writeLittleEndian (out, header.isFloat ? formatFloat : formatPcm, 2);
    writeLittleEndian (out, (uint64) header.numChannels, 2);
    writeLittleEndian (out, header.sampleRate, 4);
    // The byte rate; for example, 48000 Hz stereo 16-bit gives 48000 * 4 = 192000.
    writeLittleEndian (out, (uint64) header.sampleRate * bytesPerFrame, 4);
    writeLittleEndian (out, bytesPerFrame, 2);
    writeLittleEndian (out, (uint64) header.bitsPerSample, 2);

    out.write ("data", 4);
    writeLittleEndian (out, needsRF64 ? 0xffffffff : header.dataLength, 4);

    plainHeader = out.getMemoryBlock();
    totalLength = (juce::int64) (plainHeader.getSize() + dataLength);
}

bool PlainWavStream::setPosition (juce::int64 newPosition)
{
    // Never fails: a position outside the stream is clamped to it.
    position = juce::jlimit ((juce::int64) 0, totalLength, newPosition);
    return true;
}

int PlainWavStream::read (void* dest, int maxBytesToRead)
{
    auto* out = static_cast<char*> (dest);
    // Capped at what remains, so a read at totalLength returns 0 without touching the file.
    auto wanted = (juce::int64) juce::jmax (0, maxBytesToRead);
    wanted = juce::jmin (wanted, totalLength - position);
    int done = 0;

    const auto headerSize = (juce::int64) plainHeader.getSize();

    // A read may straddle the header and the data; the header part is copied first.
    if (position < headerSize && wanted > 0)
    {
        const auto n = (int) juce::jmin (wanted, headerSize - position);
        std::memcpy (out, static_cast<const char*> (plainHeader.getData()) + position, (size_t) n);
        done += n;
        position += n;
        wanted -= n;
    }

    // Once failure is set, data is never read again, so its first reason stays.
    if (wanted <= 0 || failure.isNotEmpty())
        return done;

    // For example, with a 44-byte RIFF header and dataStart 100, stream byte 50 is file byte 106.
    const auto filePosition = (juce::int64) dataStart + (position - headerSize);

    if (! file->setPosition (filePosition))
    {
        noteFailure (filePosition);
        return done;
    }

    // A read may return less than asked for without having met the end; only one that returns
    // nothing has.
    while (wanted > 0)
    {
        const auto n = file->read (out + done, (int) wanted);

        if (n <= 0)
        {
            noteFailure (file->getPosition());
            break;
        }

        done += n;
        position += n;
        wanted -= n;
    }

    return done;
}

void PlainWavStream::noteFailure (juce::int64 filePosition)
{
    // Without a system error, the file is shorter than its header claimed.
    failure = file->getStatus().failed() ? "cannot read " + name + ": " + file->getStatus().getErrorMessage()
                                         : name + " ended after " + juce::String (filePosition) + " of " + juce::String (dataStart + dataLength) + " bytes";
}
