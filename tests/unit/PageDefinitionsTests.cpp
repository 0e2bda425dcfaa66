#include "processor/Definitions.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// The page is written in another language and keeps its own copies of the parameter IDs, the
// choice names and the version; these tests hold them to the plug-in's definitions.
namespace
{
juce::String page() { return juce::String::fromUTF8 (BinaryData::index_html, BinaryData::index_htmlSize); }

/** The texts of the page's buttons of one class, in document order. */
juce::StringArray buttonTexts (const juce::String& className)
{
    juce::StringArray texts;
    const auto text = page();
    const auto opening = "<button class=\"" + className;

    for (auto at = text.indexOf (opening); at >= 0; at = text.indexOf (at + 1, opening))
        texts.add (text.substring (text.indexOf (at, ">") + 1, text.indexOf (at, "</button>")));

    return texts;
}

juce::StringArray asStringArray (const char* const* names, size_t count)
{
    juce::StringArray result;

    for (size_t i = 0; i < count; ++i)
        result.add (names[i]);

    return result;
}
} // namespace

TEST (PageDefinitions, RelaysAreNamedAfterTheParameterIds)
{
    const auto text = page();

    for (const auto& [function, id] : { std::pair { "getSliderState", Vardelle::ParameterIds::intensity },
                                        std::pair { "getSliderState", Vardelle::ParameterIds::model },
                                        std::pair { "getSliderState", Vardelle::ParameterIds::quality },
                                        std::pair { "getToggleState", Vardelle::ParameterIds::autoGain } })
        EXPECT_TRUE (text.contains (juce::String (function) + "(\"" + id + "\")")) << function << " " << id;
}

TEST (PageDefinitions, ButtonsListTheChoicesInTheirOrder)
{
    EXPECT_EQ (buttonTexts ("model-button"), asStringArray (Vardelle::modelNames.data(), Vardelle::modelNames.size()));
    EXPECT_EQ (buttonTexts ("quality-button"), asStringArray (Vardelle::qualityNames.data(), Vardelle::qualityNames.size()));
}

TEST (PageDefinitions, PageAndPackageCarryTheBuildsVersion)
{
    EXPECT_TRUE (page().contains (juce::String ("<div class=\"version-label\">v") + VARDELLE_VERSION + "</div>"));

    const auto package = juce::JSON::parse (juce::File (VARDELLE_SOURCE_DIR).getChildFile ("package.json"));
    EXPECT_EQ (package["version"].toString(), VARDELLE_VERSION);
}
