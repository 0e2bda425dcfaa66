#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace
{
const juce::Identifier idAttribute ("id");
const juce::Identifier valueAttribute ("value");
const juce::Identifier parameterElementType ("PARAM");

/** The last child of the state whose id is this parameter's: the one the parameter state binds to. */
juce::ValueTree findParameterTree (const juce::ValueTree& state, const juce::String& parameterId)
{
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).getProperty (idAttribute).toString() == parameterId)
            return state.getChild (i);

    return {};
}

/** The XML parser trusts its text too far:
    - it steps over a multi-byte UTF-8 character by its lead byte alone, and over the character
      after a numeric reference such as "&#x41" even when the text ends there, so a text cut at the
      wrong place is read past its end;
    - it recurses once per element it enters, and expands entities declared in a DTD with no limit
      on their depth (a self-referencing one never ends), so a crafted text overflows the stack;
    - inside an element, a processing instruction ("<?...?>") followed by text makes it loop forever;
    - it and the value tree look for a repeated attribute one by one, so an element with many
      attributes takes time that grows with the square of their count.
    This processor writes a few hundred bytes of valid UTF-8, complete references, a handful of
    elements, and no DTD or processing instruction past the declaration; a text that breaks any of
    these is not one of our states and is left unparsed.
*/
constexpr int maximumMarkupCount = 512; // '<' characters: a bound on the parser's recursion
constexpr int maximumTextLength = 64 * 1024; // bytes: a bound on the parser's and the tree's work

bool startsWith (const char* text, int size, const char* prefix)
{
    const auto prefixLength = (int) std::strlen (prefix);
    return size >= prefixLength && std::memcmp (text, prefix, (size_t) prefixLength) == 0;
}

/** Every multi-byte character complete, with each of its following bytes of the form 10xxxxxx.
    JUCE's own check looks at the values only, and lets through a lead byte followed by plain
    characters, which the parser then steps over and counts differently in different places.
*/
bool isStrictUtf8 (const char* text, int size)
{
    for (int i = 0; i < size;)
    {
        const auto lead = (uint8_t) text[i];
        const auto following = lead < 0x80                    ? 0
                               : lead >= 0xc2 && lead <= 0xdf ? 1
                               : lead >= 0xe0 && lead <= 0xef ? 2
                               : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                              : -1;

        if (following < 0 || i + following >= size)
            return false;

        for (int k = 1; k <= following; ++k)
            if (((uint8_t) text[i + k] & 0xc0) != 0x80)
                return false;

        i += following + 1;
    }

    // Overlong forms and surrogates.
    return juce::CharPointer_UTF8::isValidString (text, size);
}

/** True when the text at "&#" is a complete reference to a Unicode character, ";" included. */
bool isCompleteCharacterReference (const char* text, int size)
{
    int i = 2;
    const auto hex = i < size && (text[i] == 'x' || text[i] == 'X');
    i += hex ? 1 : 0;

    const auto firstDigit = i;
    int64_t code = 0;

    for (; i < size && i - firstDigit < 8; ++i)
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) text[i])
                               : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);

        if (digit < 0)
            break;

        code = code * (hex ? 16 : 10) + digit;
    }

    return i > firstDigit && i < size && text[i] == ';'
           && code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
}

/** Scans the text that the block's header counts, as far as the parser will see it (to its first
    0 byte): false when it holds anything that the parser mishandles (see above).
*/
bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // the block's own tests reject it before anything is parsed

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return true;

    const auto* text = bytes + 8;
    const auto available = juce::jmin (sizeInBytes - 8, length);
    const auto size = (int) (std::find (text, text + available, '\0') - text);

    if (size > maximumTextLength || ! isStrictUtf8 (text, size))
        return false;

    for (int i = 0; i < size; ++i)
        if (text[i] == '&' && i + 1 < size && text[i + 1] == '#' && ! isCompleteCharacterReference (text + i, size - i))
            return false;

    int markupCount = 0;
    bool rootStarted = false;

    for (int i = 0; i < size; ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = i + 1 < size ? text[i + 1] : 0;

        if (startsWith (text + i, size - i, "<!DOCTYPE") || (next == '?' && rootStarted) || ++markupCount > maximumMarkupCount)
            return false;

        rootStarted = rootStarted || (next != '?' && next != '!');
    }

    return true;
}

/** Keeps only the first of repeated attributes. The XML parser lets an element repeat one; the tree
    then holds both, a read finds the first and a save writes the last, so a reload would differ.
*/
void keepFirstOfRepeatedProperties (juce::ValueTree& tree)
{
    std::set<juce::Identifier> seen;
    juce::NamedValueSet firstOnes;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (seen.insert (name).second)
            firstOnes.set (name, tree.getProperty (name));
    }

    if ((int) seen.size() == tree.getNumProperties())
        return;

    tree.removeAllProperties (nullptr);

    for (const auto& property : firstOnes)
        tree.setProperty (property.name, property.value, nullptr);
}

/** A loaded value as a number, read as the framework reads it. The framework's reader gathers an
    exponent's digits in an int, which overflows beyond nine significant digits; such an exponent
    means infinity or zero, and so does nine nines, so longer ones are cut to that first.
*/
double readNumber (const juce::var& value)
{
    if (! value.isString())
        return (double) value;

    auto text = value.toString().toStdString();

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        auto start = i + 1;

        if (start < text.size() && (text[start] == '+' || text[start] == '-'))
            ++start;

        while (start < text.size() && text[start] == '0')
            ++start;

        auto end = start;

        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;

        if (end - start > 9)
            text.replace (start, end - start, "999999999");

        i = start;
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size()).getDoubleValue();
}

/** Writes into a parameter's element the value that the parameter is about to take from it. */
void settleValue (juce::ValueTree& element, juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    auto value = element.hasProperty (valueAttribute) ? readNumber (element.getProperty (valueAttribute))
                                                      : std::numeric_limits<double>::quiet_NaN();

    if (std::isnan (value))
        value = (double) parameter.convertFrom0to1 (parameter.getDefaultValue());

    // Limited in double first: converting a double beyond float's range to float is undefined.
    const auto limited = juce::jlimit ((double) range.start, (double) range.end, value);
    element.setProperty (valueAttribute, (double) parameter.convertFrom0to1 (parameter.convertTo0to1 ((float) limited)), nullptr);
}

/** Settles every parameter's value in a loaded tree before the parameter state takes it over.

    The parameter state limits a loaded value to its parameter's range and grid, and sends a
    parameter without an element or a value to its default; but it writes the result back into
    the tree only when the parameter actually moves. A value that lands where the parameter
    already was would be saved again as it came (out of range, or not there at all), and a NaN
    would pass the range check untouched and reach the host and the audio thread. So every
    element that names a parameter (a repeated one too: each is applied in turn) gets its settled
    value here; NaN counts as no value, and missing elements are appended in ID order, as the
    parameter state would append them.
*/
void settleParameterValues (juce::ValueTree& loaded, const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
{
    std::vector<juce::RangedAudioParameter*> ranged;

    for (auto* parameter : processorParameters)
        if (auto* withRange = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged.push_back (withRange);

    std::sort (ranged.begin(), ranged.end(), [] (auto* a, auto* b)
               { return a->paramID.compare (b->paramID) < 0; });

    for (auto child : loaded)
    {
        keepFirstOfRepeatedProperties (child);
        const auto id = child.getProperty (idAttribute).toString();

        for (auto* parameter : ranged)
            if (parameter->paramID == id)
                settleValue (child, *parameter);
    }

    for (auto* parameter : ranged)
    {
        if (findParameterTree (loaded, parameter->paramID).isValid())
            continue;

        juce::ValueTree element (parameterElementType);
        element.setProperty (idAttribute, parameter->paramID, nullptr);
        settleValue (element, *parameter);
        loaded.appendChild (element, nullptr);
    }
}
} // namespace

void VardelleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VardelleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Compared without regard to case, as XmlElement::hasTagName does, but without its debug
    // assertion, which would break into a debugger and log for a root that differs only in case.
    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto loaded = juce::ValueTree::fromXml (*xml);
    settleParameterValues (loaded, getParameters());
    parameters.replaceState (loaded);
}
