/*
 * Splits the host's arguments into a command, a bundle path and `--name value` options, and reads
 * bounded whole numbers from those options. It also prints escaped messages to standard error and
 * text to standard output. Failures come back as text through an `error` out-parameter, which
 * callers hand to reportError, and each failing path returns exit code 2.
 */
#include "CommandLine.h"

#include "SystemText.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include <unistd.h>

std::optional<CommandLine> CommandLine::parse (const juce::StringArray& args,
                                               const juce::StringArray& allowedOptions,
                                               juce::String& error)
{
    CommandLine result;

    if (args.size() < 2)
    {
        error = "expected a command and a bundle path";
        return {};
    }

    result.command = args[0];
    result.bundlePath = args[1];

    // Each option uses two entries, its name and the next argument, so "--block 512" advances i by
    // two.
    for (int i = 2; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            error = "unexpected argument '" + arg + "'";
            return {};
        }

        const auto name = arg.substring (2);

        if (! allowedOptions.contains (name))
        {
            error = "unknown option '" + arg + "'";
            return {};
        }

        if (i + 1 >= args.size())
        {
            error = "option '" + arg + "' needs a value";
            return {};
        }

        // A repeated option keeps its last value, and the value is taken as it is, even when it
        // begins with "--".
        result.options[name] = args[++i];
    }

    return result;
}

juce::String CommandLine::get (const juce::String& name, const juce::String& fallback) const
{
    const auto it = options.find (name);
    return it != options.end() ? it->second : fallback;
}

std::optional<int> CommandLine::getPositiveInt (const juce::String& name,
                                                int fallback,
                                                juce::String& error,
                                                int maximum,
                                                const juce::String& unit,
                                                int minimum) const
{
    if (! has (name))
        return fallback;

    const auto text = get (name).trim();
    // Leading zeros are dropped so that the length check counts only significant digits: "0007"
    // becomes "7", and "000" becomes empty and is refused below as not positive.
    const auto digits = text.trimCharactersAtStart ("0");

    // A sign, a decimal point or an inner space fails containsOnly, so "-5", "+5" and "1.5" are
    // all refused here.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || digits.isEmpty())
    {
        error = "option '--" + name + "' needs a positive whole number, not '" + get (name) + "'";
        return {};
    }

    const auto outOfRange = [&] (const juce::String& bound, int limit)
    {
        error = "option '--" + name + "' takes " + bound + " " + juce::String (limit) + (unit.isEmpty() ? "" : " " + unit) + ", not '" + get (name) + "'";
        return std::optional<int>();
    };

    // Nine digits always fit in an int; more are over any maximum.
    if (digits.length() > 9 || digits.getIntValue() > maximum)
        return outOfRange ("at most", maximum);

    // With maximum 65536 and minimum 16, "8" is refused with "takes at least 16" and "70000" with
    // "takes at most 65536".
    if (digits.getIntValue() < minimum)
        return outOfRange ("at least", minimum);

    return digits.getIntValue();
}

namespace
{
/** The text with its control characters written as escapes (a newline as a backslash and "n"), so that a path
    holding them can't break a message over lines or play tricks on a terminal; a byte that is not
    UTF-8 as the byte it is ("\xff"), so that the user can find the file it names.
*/
juce::String withControlCharactersEscaped (const juce::String& text)
{
    juce::String escaped;

    // getAndAdvance decodes one whole character at a time, so each escape below stands for a
    // character and not a single byte of its UTF-8 encoding.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (const auto byte = SystemText::byteOf (c); byte >= 0)
            escaped << "\\x" << juce::String::toHexString (byte);
        else if (c == '\n')
            escaped << "\\n";
        else if (c == '\r')
            escaped << "\\r";
        else if (c == '\t')
            escaped << "\\t";
        else if (c < 0x20 || c == 0x7f)
            escaped << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else if (c >= 0x80 && c < 0xa0)
            escaped << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            escaped << juce::String::charToString (c);
    }

    return escaped;
}
} // namespace

int reportError (const juce::String& message)
{
    std::cerr << "vardelle-host: " << withControlCharactersEscaped (message) << std::endl;
    return 2;
}

void reportWarning (const juce::String& message)
{
    std::cerr << "vardelle-host: warning: " << withControlCharactersEscaped (message) << std::endl;
}

int reportOutOfMemory()
{
    static constexpr char line[] = "vardelle-host: out of memory\n";
    // The result is ignored because, with standard error unwritable, there is nowhere left to
    // report the failure.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line, sizeof (line) - 1);
    return 2;
}

int printToStandardOutput (const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    const auto size = std::strlen (data);

    for (size_t done = 0; done < size;)
    {
        const auto written = ::write (STDOUT_FILENO, data + done, size - done);

        // A write interrupted by a signal before it wrote anything is simply tried again.
        if (written < 0 && errno == EINTR)
            continue;

        // Zero bytes written counts as a failure, so the loop cannot spin forever without making
        // progress.
        if (written <= 0)
            return reportError ("cannot write to standard output: " + juce::String (written < 0 ? std::strerror (errno) : "nothing was written"));

        // A short write moves on past the bytes already written and sends the rest.
        done += (size_t) written;
    }

    return 0;
}
