#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Text from the system (the command line, file names) as a juce::String that keeps every byte.

    To the system a path is bytes, which need not be UTF-8. juce::String reads a byte that does
    not belong to valid UTF-8 as some other character, so that a message would name another file.
    Here each such byte becomes a character of its own that valid UTF-8 never holds (U+DC80 to
    U+DCFF, a lone low surrogate, as Python's "surrogateescape" does), and turns back into that
    byte for the system and in messages.
*/
namespace SystemText
{
juce::String fromBytes (const std::string& bytes);

/** The bytes that fromBytes read the text from. */
std::string toBytes (const juce::String& text);

/** The byte that a character of fromBytes stands for; -1 for a character that is itself. */
inline int byteOf (juce::juce_wchar c) { return c >= 0xdc80 && c <= 0xdcff ? (int) (c - 0xdc00) : -1; }

/** Whether the text holds bytes that are not UTF-8. */
bool holdsBytesThatAreNotUtf8 (const juce::String& text);
} // namespace SystemText
