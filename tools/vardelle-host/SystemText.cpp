#include "SystemText.h"

#include <vector>

namespace SystemText
{
namespace
{
    /** The length of the valid UTF-8 sequence that starts at `bytes[0]`, and its character; 0 for
    a byte that starts none (a stray continuation byte, an overlong form, a surrogate, a code
    point past U+10FFFF, a sequence cut short).
*/
    size_t decode (const unsigned char* bytes, size_t available, juce::juce_wchar& c)
    {
        const auto first = bytes[0];

        if (first < 0x80)
        {
            c = first;
            return 1;
        }

        // The lead bytes of 2, 3 and 4-byte sequences: the bits they carry, and the smallest
        // character that needs that many bytes.
        const auto length = first >= 0xc2 && first <= 0xdf ? 2u : first >= 0xe0 && first <= 0xef ? 3u
                                                              : first >= 0xf0 && first <= 0xf4   ? 4u
                                                                                                 : 0u;
        const juce::juce_wchar smallest[] { 0, 0, 0x80, 0x800, 0x10000 };

        if (length == 0 || length > available)
            return 0;

        c = first & (0x7f >> length);

        for (size_t i = 1; i < length; ++i)
        {
            if ((bytes[i] & 0xc0) != 0x80)
                return 0;

            c = (c << 6) | (bytes[i] & 0x3f);
        }

        const auto isSurrogate = c >= 0xd800 && c <= 0xdfff;
        return c >= smallest[length] && c <= 0x10ffff && ! isSurrogate ? length : 0;
    }
} // namespace

juce::String fromBytes (const std::string& bytes)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve (bytes.size() + 1);

    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());

    for (size_t i = 0; i < bytes.size();)
    {
        juce::juce_wchar c = 0;
        const auto length = decode (data + i, bytes.size() - i, c);
        characters.push_back (length > 0 ? c : (juce::juce_wchar) (0xdc00 + data[i]));
        i += juce::jmax ((size_t) 1, length);
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

std::string toBytes (const juce::String& text)
{
    std::string bytes;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (const auto byte = byteOf (c); byte >= 0)
        {
            bytes += (char) byte;
        }
        else
        {
            char encoded[8] {};
            juce::CharPointer_UTF8 (encoded).write (c);
            bytes += encoded;
        }
    }

    return bytes;
}

bool holdsBytesThatAreNotUtf8 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (byteOf (p.getAndAdvance()) >= 0)
            return true;

    return false;
}
} // namespace SystemText
