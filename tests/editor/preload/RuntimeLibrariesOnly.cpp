// Preloaded (LD_PRELOAD) into an editor test run to make this machine look like a user's: the
// unversioned library names that only the development packages install can't be opened, while
// the versioned names that the runtime packages install still can. The browser's child process
// inherits the environment, and so the hiding.
//
// VARDELLE_HIDDEN_LIBRARIES names more libraries to refuse (space-separated names, versioned ones
// too), for a machine that lacks a runtime package as well.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
bool isHidden (const char* file)
{
    if (file == nullptr)
        return false;

    const auto* slash = std::strrchr (file, '/');
    const auto* name = slash != nullptr ? slash + 1 : file;

    if (const auto* more = std::getenv ("VARDELLE_HIDDEN_LIBRARIES"); more != nullptr && *name != '\0')
    {
        const auto length = std::strlen (name);

        for (const auto* at = std::strstr (more, name); at != nullptr; at = std::strstr (at + 1, name))
            if ((at == more || at[-1] == ' ') && (at[length] == '\0' || at[length] == ' '))
                return true;
    }

    for (const auto* hidden : { "libgtk-3.so",
                                "libglib-2.0.so",
                                "libwebkit2gtk-4.1.so",
                                "libjavascriptcoregtk-4.1.so",
                                "libsoup-3.0.so",
                                "libwebkit2gtk-4.0.so",
                                "libjavascriptcoregtk-4.0.so",
                                "libsoup-2.4.so" })
        if (std::strcmp (name, hidden) == 0)
            return true;

    return false;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void* dlopen (const char* file, int mode)
{
    using Open = void* (*) (const char*, int);
    static const auto nextOpen = reinterpret_cast<Open> (dlsym (RTLD_NEXT, "dlopen"));

    if (isHidden (file) || nextOpen == nullptr)
        return nullptr;

    return nextOpen (file, mode);
}
