#include "editor/ResourceProvider.h"

#include <BinaryData.h>

#include <array>

namespace
{
struct ResourceEntry
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
};

// Tested in this order; the page answers both to the root and to its own name. Built on
// first use rather than at static initialisation, so it never sees an unset BinaryData pointer.
const auto& resourceTable()
{
    static const std::array<ResourceEntry, 9> table { {
        { "/", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
        { "/index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
        { "/js/juce/index.js", BinaryData::index_js, BinaryData::index_jsSize, "text/javascript" },
        { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
        { "/img/paper1.jpg", BinaryData::paper1_jpg, BinaryData::paper1_jpgSize, "image/jpeg" },
        { "/img/snake_archiveplate_0068.png", BinaryData::snake_archiveplate_0068_png, BinaryData::snake_archiveplate_0068_pngSize, "image/png" },
        { "/img/snake_archiveplate_0070.png", BinaryData::snake_archiveplate_0070_png, BinaryData::snake_archiveplate_0070_pngSize, "image/png" },
        { "/img/snake_NA_0145.png", BinaryData::snake_NA_0145_png, BinaryData::snake_NA_0145_pngSize, "image/png" },
        { "/img/snake_fieldatlas_0145.png", BinaryData::snake_fieldatlas_0145_png, BinaryData::snake_fieldatlas_0145_pngSize, "image/png" },
    } };

    return table;
}
} // namespace

std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path)
{
    // Whole, case-sensitive matches only: no decoding, trimming or dropping of a query.
    for (const auto& entry : resourceTable())
        if (path == entry.path)
            return resourceFromData (entry.data, entry.size, entry.mimeType);

    juce::Logger::writeToLog ("Resource not found: " + path);
    return std::nullopt;
}

juce::WebBrowserComponent::Resource resourceFromData (const void* data, int size, const char* mimeType)
{
    const auto* first = static_cast<const std::byte*> (data);
    return { std::vector<std::byte> (first, first + size), juce::String (mimeType) };
}

std::optional<juce::WebBrowserComponent::Resource> resourceProvider (const juce::String& path)
{
    return provideResource (path);
}
