// Preloaded (LD_PRELOAD) into a host run to make the system calls that the host's files depend on
// fail, where no real disk or file system can be made to fail on cue. Driven by the environment,
// read once at load:
//
//   VARDELLE_FAULT_LOG     a file that gets a line for every fault that fired, so that a test
//                          can tell a fault that never fired from one the host survived
//   VARDELLE_FAULT_READ    OFFSET:EIO:PATH or OFFSET:END:PATH - reads of PATH return its bytes up
//                          to OFFSET, then fail with EIO, or find the end (a file truncated while
//                          it is read)
//   VARDELLE_FAULT_RENAME  N:fail or N:SIGNAL, comma-separated - the Nth rename fails with EIO, or
//                          happens and then the process sends itself SIGNAL
//   VARDELLE_FAULT_UNLINK  TEXT - removing a path that contains TEXT fails with EACCES
//   VARDELLE_FAULT_LINK    fail - hard links fail with EPERM, as on a file system without them
//
// Everything here may run inside the host's signal handler: no allocation, no stdio.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t maximumText = 4096;
constexpr int maximumRenameFaults = 8;

struct RenameFault
{
    int call = 0;
    int signal = 0; // 0: the call fails
};

char logPath[maximumText] {};
char readPath[maximumText] {};
long long readOffset = -1;
bool readFindsTheEnd = false;
char unlinkText[maximumText] {};
bool linkFails = false;
RenameFault renameFaults[maximumRenameFaults] {};
int numRenameFaults = 0;
std::atomic<int> renameCalls { 0 };
std::atomic<bool> readLogged { false };

void copyText (char* destination, const char* source)
{
    if (source != nullptr)
        std::strncpy (destination, source, maximumText - 1);
}

__attribute__ ((constructor)) void readSettings()
{
    copyText (logPath, std::getenv ("VARDELLE_FAULT_LOG"));
    copyText (unlinkText, std::getenv ("VARDELLE_FAULT_UNLINK"));

    if (const auto* link = std::getenv ("VARDELLE_FAULT_LINK"))
        linkFails = std::strcmp (link, "fail") == 0;

    if (const auto* read = std::getenv ("VARDELLE_FAULT_READ"))
    {
        char* rest = nullptr;
        readOffset = std::strtoll (read, &rest, 10);
        readFindsTheEnd = std::strncmp (rest, ":END:", 5) == 0;

        if (std::strncmp (rest, ":EIO:", 5) == 0 || readFindsTheEnd)
            copyText (readPath, rest + 5);
        else
            readOffset = -1;
    }

    for (const auto* p = std::getenv ("VARDELLE_FAULT_RENAME"); p != nullptr && *p != 0 && numRenameFaults < maximumRenameFaults;)
    {
        char* rest = nullptr;
        auto& fault = renameFaults[numRenameFaults++];
        fault.call = (int) std::strtol (p, &rest, 10);
        fault.signal = std::strncmp (rest, ":fail", 5) == 0 ? 0 : (int) std::strtol (rest + 1, &rest, 10);
        p = std::strchr (rest, ',');
        p = p != nullptr ? p + 1 : nullptr;
    }
}

void note (const char* what, const char* path)
{
    if (logPath[0] == 0)
        return;

    const auto savedError = errno;
    const auto file = ::open (logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (file >= 0)
    {
        [[maybe_unused]] auto written = ::write (file, what, std::strlen (what));
        written = ::write (file, " ", 1);
        written = ::write (file, path, std::strlen (path));
        written = ::write (file, "\n", 1);
        ::close (file);
    }

    errno = savedError;
}

/** The real function, looked up once; without a guard, since a signal handler may be first. */
template <typename Function>
Function next (std::atomic<void*>& cache, const char* name)
{
    if (cache.load() == nullptr)
        cache = dlsym (RTLD_NEXT, name);

    return reinterpret_cast<Function> (cache.load());
}

/** Whether a descriptor is open on the file whose reads fail. */
bool isFaultyFile (int descriptor)
{
    if (readOffset < 0)
        return false;

    char link[64], target[maximumText];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);
    const auto length = ::readlink (link, target, sizeof (target) - 1);

    if (length <= 0)
        return false;

    target[length] = 0;
    return std::strcmp (target, readPath) == 0;
}

/** How many bytes a read of this descriptor may return, or -1 (with errno set) when it fails. */
ssize_t readableBytes (int descriptor, size_t wanted)
{
    if (! isFaultyFile (descriptor))
        return (ssize_t) wanted;

    const auto position = (long long) ::lseek (descriptor, 0, SEEK_CUR);

    if (position < 0 || position + (long long) wanted <= readOffset)
        return (ssize_t) wanted;

    if (position < readOffset)
        return (ssize_t) (readOffset - position);

    if (! readLogged.exchange (true))
        note (readFindsTheEnd ? "read-end" : "read-eio", readPath);

    if (readFindsTheEnd)
        return 0;

    errno = EIO;
    return -1;
}

bool mayRemove (const char* path)
{
    if (unlinkText[0] == 0 || path == nullptr || std::strstr (path, unlinkText) == nullptr)
        return true;

    note ("unlink", path);
    errno = EACCES;
    return false;
}

/** What the rename that is being made now must do: 0 go ahead, -1 fail, or a signal to send after it. */
int renameFault (const char* path)
{
    const auto call = ++renameCalls;

    for (int i = 0; i < numRenameFaults; ++i)
    {
        if (renameFaults[i].call == call)
        {
            note (renameFaults[i].signal == 0 ? "rename-fail" : "rename-signal", path);
            return renameFaults[i].signal == 0 ? -1 : renameFaults[i].signal;
        }
    }

    return 0;
}

template <typename Rename>
int renameWithFaults (const char* from, Rename&& rename)
{
    const auto fault = renameFault (from);

    if (fault < 0)
    {
        errno = EIO;
        return -1;
    }

    const auto result = rename();

    if (fault > 0)
    {
        const auto savedError = errno;
        ::kill (::getpid(), fault);
        errno = savedError;
    }

    return result;
}
} // namespace

#define VARDELLE_EXPORT extern "C" __attribute__ ((visibility ("default")))

VARDELLE_EXPORT ssize_t read (int descriptor, void* buffer, size_t size)
{
    static std::atomic<void*> real;
    const auto nextRead = next<ssize_t (*) (int, void*, size_t)> (real, "read");
    const auto readable = readableBytes (descriptor, size);
    return readable <= 0 ? readable : nextRead (descriptor, buffer, (size_t) readable);
}

VARDELLE_EXPORT ssize_t __read_chk (int descriptor, void* buffer, size_t size, size_t bufferSize)
{
    static std::atomic<void*> real;
    const auto nextRead = next<ssize_t (*) (int, void*, size_t, size_t)> (real, "__read_chk");
    const auto readable = readableBytes (descriptor, size);
    return readable <= 0 ? readable : nextRead (descriptor, buffer, (size_t) readable, bufferSize);
}

VARDELLE_EXPORT int rename (const char* from, const char* to)
{
    static std::atomic<void*> real;
    const auto nextRename = next<int (*) (const char*, const char*)> (real, "rename");
    return renameWithFaults (from, [&]
                             { return nextRename (from, to); });
}

VARDELLE_EXPORT int renameat (int fromFolder, const char* from, int toFolder, const char* to)
{
    static std::atomic<void*> real;
    const auto nextRename = next<int (*) (int, const char*, int, const char*)> (real, "renameat");
    return renameWithFaults (from, [&]
                             { return nextRename (fromFolder, from, toFolder, to); });
}

VARDELLE_EXPORT int unlink (const char* path)
{
    static std::atomic<void*> real;
    const auto nextUnlink = next<int (*) (const char*)> (real, "unlink");
    return mayRemove (path) ? nextUnlink (path) : -1;
}

VARDELLE_EXPORT int unlinkat (int folder, const char* path, int flags)
{
    static std::atomic<void*> real;
    const auto nextUnlink = next<int (*) (int, const char*, int)> (real, "unlinkat");
    return mayRemove (path) ? nextUnlink (folder, path, flags) : -1;
}

VARDELLE_EXPORT int remove (const char* path)
{
    static std::atomic<void*> real;
    const auto nextRemove = next<int (*) (const char*)> (real, "remove");
    return mayRemove (path) ? nextRemove (path) : -1;
}

VARDELLE_EXPORT int link (const char* from, const char* to)
{
    static std::atomic<void*> real;
    const auto nextLink = next<int (*) (const char*, const char*)> (real, "link");

    if (! linkFails)
        return nextLink (from, to);

    note ("link", from);
    errno = EPERM;
    return -1;
}

VARDELLE_EXPORT int linkat (int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static std::atomic<void*> real;
    const auto nextLink = next<int (*) (int, const char*, int, const char*, int)> (real, "linkat");

    if (! linkFails)
        return nextLink (fromFolder, from, toFolder, to, flags);

    note ("link", from);
    errno = EPERM;
    return -1;
}
