// Preloaded (LD_PRELOAD) into an editor test run to make this machine look like a user's: the
// unversioned library names that only the development packages install can't be opened, while
// the versioned names that the runtime packages install still can. The browser's child process
// inherits the environment, and so the hiding.

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>

namespace
{
bool isDevelopmentName (const char* file)
{
    if (file == nullptr)
        return false;

    const auto* slash = std::strrchr (file, '/');
    const auto* name = slash != nullptr ? slash + 1 : file;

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

    if (isDevelopmentName (file) || nextOpen == nullptr)
        return nullptr;

    return nextOpen (file, mode);
}
