/*
 * Turns a web view's failure to start its browser into two sentences for the user: what is
 * missing, then what mends it. On Linux and BSD it reads the view's start failure, chooses the
 * text by its reason and, when a helper program could not start, by the errno it reports. The
 * failure's detail goes into the wording, and a missing library's name is looked up for a Debian
 * package to suggest. On any other platform the result is always an empty problem.
 */
#include "editor/WebViewProblem.h"

#include <cerrno>

namespace
{
#if JUCE_LINUX || JUCE_BSD
// Debian's package for each library that the web view opens, by the name the view reports.
juce::String packageProviding (const juce::String& library)
{
    // Matched against the whole reported name; a library not listed gives an empty string, and the
    // caller then suggests no package by name.
    static const std::pair<const char*, const char*> packages[] {
        { "libgtk-3.so.0", "libgtk-3-0" },
        { "libglib-2.0.so.0", "libglib2.0-0" },
        { "libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.1-0" },
        { "libjavascriptcoregtk-4.1.so.0", "libjavascriptcoregtk-4.1-0" },
        { "libsoup-3.0.so.0", "libsoup-3.0-0" },
    };

    for (const auto& [name, package] : packages)
        if (library == name)
            return package;

    return {};
}
#endif
} // namespace

WebViewProblem findWebViewProblem ([[maybe_unused]] const juce::WebBrowserComponent& webView)
{
#if JUCE_LINUX || JUCE_BSD
    using Reason = juce::WebBrowserComponent::StartFailure::Reason;
    const auto failure = webView.getStartFailure();
    // Shared by a missing program-capable folder and by a helper refused with EACCES or EPERM,
    // since both call for a different TMPDIR.
    const juce::String folderRemedy ("Set TMPDIR to a folder that allows programs where the host is started, then open the editor again.");
    const juce::String resourceRemedy ("Close other programs, or restart the host, then open the editor again.");

    switch (failure.reason)
    {
        case Reason::none:
            return {};

        case Reason::librariesMissing:
        {
            // An empty detail names no single library, so the message asks for WebKitGTK 4.1 as a
            // whole.
            if (failure.detail.isEmpty())
                return { "The editor's page needs WebKitGTK 4.1, which could not be loaded.",
                         "Install Debian's package libwebkit2gtk-4.1-0 (or your system's WebKitGTK 4.1), then open the editor again." };

            const auto package = packageProviding (failure.detail);
            return { "The editor's page needs the library " + failure.detail + ", which is not installed.",
                     package.isNotEmpty() ? "Install Debian's package " + package + " (or your system's package that holds it), then open the editor again."
                                          : "Install your system's package that holds it, then open the editor again." };
        }

        case Reason::noFolderAllowsPrograms:
            return { "The editor's page needs a helper program, and no folder it can use allows programs (" + failure.detail + ").",
                     folderRemedy };

        case Reason::helperCouldNotStart:
        {
            const auto whatIsMissing = "The editor's page needs a helper program, which could not be started (" + failure.detail + ").";

            // The errno chooses the remedy: running out of files, memory or processes calls for
            // freeing resources, while any other error only points to the host's messages.
            switch (failure.error)
            {
                case EMFILE:
                case ENFILE:
                    return { "The editor's page needs a helper program, and the host has run out of open files (" + failure.detail + ").",
                             resourceRemedy };

                case ENOMEM:
                case EAGAIN:
                    return { "The editor's page needs a helper program, and the system has run out of memory or processes (" + failure.detail + ").",
                             resourceRemedy };

                case EACCES:
                case EPERM:
                    return { whatIsMissing, folderRemedy };

                default:
                    return { whatIsMissing, "Start the host from a terminal to see its messages." };
            }
        }

        case Reason::helperEnded:
            return { "The editor's helper program ended as it started.",
                     "Start the host from a terminal to see its messages." };
    }
#endif

    // Reached on every platform other than Linux and BSD, and for any reason the switch does not
    // list.
    return {};
}
