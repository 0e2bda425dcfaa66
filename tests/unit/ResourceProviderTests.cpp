/*
 * Checks the editor's resource lookup against a table of the paths it must serve. Each served path
 * must give a copy of the embedded bytes with the right MIME type and log nothing. The embedded
 * page and pictures must match the files under webui/ in the source folder. Repeated answers must
 * be separate copies. Every other spelling of a path must give nothing and exactly one log line.
 * resourceFromData must copy exactly the bytes and count it is given.
 */
#include "editor/ResourceProvider.h"
#include "tests/shared/CapturingLogger.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
using TestSupport::CapturingLogger;

// One row per path that must answer; several paths may share the same embedded data.
struct ServedFile
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
    const char* sourceFile; // under webui/, or nullptr for JUCE's own files
};

// "/" and "/index.html" both map to the same page bytes, so each row is checked on its own path
// rather than once per file.
const ServedFile servedFiles[] = {
    { "/", BinaryData::index_html, BinaryData::index_htmlSize, "text/html", "index.html" },
    { "/index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html", "index.html" },
    { "/js/juce/index.js", BinaryData::index_js, BinaryData::index_jsSize, "text/javascript", nullptr },
    { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript", nullptr },
    { "/img/paper1.jpg", BinaryData::paper1_jpg, BinaryData::paper1_jpgSize, "image/jpeg", "img/paper1.jpg" },
    { "/img/snake_archiveplate_0068.png", BinaryData::snake_archiveplate_0068_png, BinaryData::snake_archiveplate_0068_pngSize, "image/png", "img/snake_archiveplate_0068.png" },
    { "/img/snake_archiveplate_0070.png", BinaryData::snake_archiveplate_0070_png, BinaryData::snake_archiveplate_0070_pngSize, "image/png", "img/snake_archiveplate_0070.png" },
    { "/img/snake_NA_0145.png", BinaryData::snake_NA_0145_png, BinaryData::snake_NA_0145_pngSize, "image/png", "img/snake_NA_0145.png" },
    { "/img/snake_fieldatlas_0145.png", BinaryData::snake_fieldatlas_0145_png, BinaryData::snake_fieldatlas_0145_pngSize, "image/png", "img/snake_fieldatlas_0145.png" },
};

juce::File webuiFolder()
{
    // The comparison reads the real files from the folder named by VARDELLE_SOURCE_DIR, so the
    // tree must be present when the test runs.
    return juce::File (VARDELLE_SOURCE_DIR).getChildFile ("webui");
}

bool holdsBytes (const std::vector<std::byte>& data, const void* expected, size_t size)
{
    // The sizes are compared first, so a short answer fails without any read: 3 bytes against an
    // expected 4 gives false. Size 0 skips memcmp, so a possibly null data() pointer of an empty
    // vector is never passed to it.
    return data.size() == size && (size == 0 || std::memcmp (data.data(), expected, size) == 0);
}
} // namespace

TEST (ResourceProvider, EachServedPathAnswersWithItsCompiledInFileAndMimeType)
{
    for (const auto& file : servedFiles)
    {
        SCOPED_TRACE (file.path);

        CapturingLogger logger;
        const auto resource = resourceProvider (file.path);

        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, juce::String (file.mimeType));
        // Without this, an empty embedded file would pass holdsBytes trivially against an empty
        // answer.
        EXPECT_GT (file.size, 0);
        EXPECT_TRUE (holdsBytes (resource->data, file.data, (size_t) file.size)) << "size " << resource->data.size() << ", expected " << file.size;
        // Distinct addresses prove the answer owns its bytes rather than pointing into the
        // embedded array.
        EXPECT_NE (static_cast<const void*> (resource->data.data()), static_cast<const void*> (file.data));
        // The logger is created inside the loop, so it holds only the lines logged by this path's
        // lookup.
        EXPECT_TRUE (logger.lines.isEmpty()) << logger.lines.joinIntoString ("\n");

        // The build compiles in the page and pictures as they are in the repository.
        if (file.sourceFile != nullptr)
        {
            juce::MemoryBlock onDisk;
            // ASSERT ends the whole test here if a listed source file can't be read, so the next
            // rows are not checked after that failure.
            ASSERT_TRUE (webuiFolder().getChildFile (file.sourceFile).loadFileAsData (onDisk));
            EXPECT_TRUE (holdsBytes (resource->data, onDisk.getData(), onDisk.getSize()));
        }
    }
}

TEST (ResourceProvider, EveryAnswerIsAnIndependentCopy)
{
    auto first = provideResource ("/img/paper1.jpg");
    auto second = provideResource ("/img/paper1.jpg");
    ASSERT_TRUE (first.has_value() && second.has_value());
    ASSERT_FALSE (first->data.empty());

    // Every byte of the first answer is overwritten; the second answer and a third fresh lookup
    // must still hold the original bytes, so no buffer is shared between answers.
    for (auto& b : first->data)
        b = std::byte { 0x5a };

    EXPECT_TRUE (holdsBytes (second->data, BinaryData::paper1_jpg, (size_t) BinaryData::paper1_jpgSize));
    EXPECT_TRUE (holdsBytes (provideResource ("/img/paper1.jpg")->data, BinaryData::paper1_jpg, (size_t) BinaryData::paper1_jpgSize));
}

TEST (ResourceProvider, AnyOtherPathAnswersNothingAndIsLogged)
{
    // Matching is exact and case-sensitive. A different case, a missing leading slash, a trailing
    // or doubled slash, a query or fragment, percent-encoding, spaces, directory prefixes and
    // unlisted files must all be refused.
    const char* const refusedPaths[] = {
        "/INDEX.html",
        "/Index.html",
        "/img/Paper1.jpg",
        "/img/snake_na_0145.png",
        "/JS/juce/index.js",
        "index.html",
        "img/paper1.jpg",
        "js/juce/index.js",
        "/index.html/",
        "/img/paper1.jpg/",
        "//",
        "/index.html?v=1",
        "/js/juce/index.js?x",
        "/img/paper1.jpg#top",
        "/img/paper1%2Ejpg",
        " /index.html",
        "/index.html ",
        "//index.html",
        "/js/juce",
        "/js/juce/",
        "/js",
        "/js/",
        "/img",
        "/img/",
        "/js/index.js",
        "/check_native_interop.js",
        "/favicon.ico",
    };

    for (const auto* path : refusedPaths)
    {
        SCOPED_TRACE (path);

        CapturingLogger logger;
        EXPECT_FALSE (provideResource (path).has_value());
        // Exactly one line, with the requested path appended as given, including spaces or query
        // text.
        EXPECT_EQ (logger.lines, juce::StringArray (juce::String ("Resource not found: ") + path));
    }
}

TEST (ResourceProvider, ResourceFromDataCopiesExactlyTheGivenBytes)
{
    // The embedded zero byte means that a copy stopping at a terminator would hold 1 byte, not 3,
    // and fail.
    const char bytes[] = { 'a', '\0', 'b' };

    const auto resource = resourceFromData (bytes, 3, "text/plain");
    EXPECT_TRUE (holdsBytes (resource.data, bytes, 3));
    EXPECT_EQ (resource.mimeType, "text/plain");

    // A count of 0 must give empty data, whatever the pointer holds.
    EXPECT_TRUE (resourceFromData (bytes, 0, "image/png").data.empty());
}
