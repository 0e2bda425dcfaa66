// Preloaded (LD_PRELOAD) into a host run to make the system calls that the host's files depend on
// fail, where no real disk or file system can be made to fail on cue. Driven by the environment,
// read once at load:
//
//   VARDELLE_FAULT_LOG     a file that gets a line for every fault that fired, so that a test
//                          can tell a fault that never fired from one the host survived
//   VARDELLE_FAULT_READ    OFFSET:EIO:PATH, OFFSET:END:PATH or OFFSET:SIGNAL:PATH - reads of PATH
//                          return its bytes up to OFFSET, then fail with EIO, or find the end (a
//                          file truncated while it is read), or go on after the process has sent
//                          itself SIGNAL (a number)
//   VARDELLE_FAULT_RENAME  N:fail or N:SIGNAL, comma-separated - the Nth rename fails with EIO, or
//                          happens and then the process sends itself SIGNAL
//   VARDELLE_FAULT_UNLINK  TEXT - removing a path that contains TEXT fails with EACCES
//   VARDELLE_FAULT_LINK    fail - hard links fail with EPERM, as on a file system without them
//   VARDELLE_FAULT_OPEN    ERRNO:TEXT - opening a path that contains TEXT fails with ERRNO (EACCES,
//                          EROFS, ENOSPC or EIO)
//   VARDELLE_FAULT_WRITE   OFFSET:ERRNO:TEXT - writes to a file whose path contains TEXT go up to
//                          OFFSET bytes (a write across it is cut short there), then fail with ERRNO
//   VARDELLE_FAULT_NEW     N:TEXT - once a path that contains TEXT has been opened, the Nth
//                          operator new on the main thread and every one after it there throw
//                          std::bad_alloc, as when memory has run out
//
// Everything but operator new may run inside the host's signal handler: no allocation, no stdio,
// and the log is written with plain system calls, past this library's own functions.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr size_t maximumText = 4096;
constexpr int maximumRenameFaults = 8;

struct RenameFault
{
    int call = 0;
    int signal = 0; // 0: the call fails
};

/** A file whose reads or writes fail once they reach an offset. */
struct OffsetFault
{
    char path[maximumText] {}; // the whole path for reads, a part of it for writes
    long long offset = -1; // -1: no fault
    int error = 0; // the errno it fails with; 0 for a read that finds the end
    int signal = 0; // a signal sent instead of failing
    std::atomic<bool> logged { false };
};

char logPath[maximumText] {};
OffsetFault readFault, writeFault;
char unlinkText[maximumText] {};
bool linkFails = false;
char openText[maximumText] {};
int openError = 0;
char allocationText[maximumText] {};
long allocationsBeforeFailing = -1;
std::atomic<bool> allocationsCounted { false };
std::atomic<long> allocationsLeft { 0 };
RenameFault renameFaults[maximumRenameFaults] {};
int numRenameFaults = 0;
std::atomic<int> renameCalls { 0 };

void copyText (char* destination, const char* source)
{
    if (source != nullptr)
        std::strncpy (destination, source, maximumText - 1);
}

/** The errno that a name stands for; 0 for a name this library does not know. */
int errorNamed (const char* text, const char** rest)
{
    struct Named
    {
        const char* name;
        int error;
    };

    for (const auto& named : { Named { "EACCES", EACCES }, Named { "EROFS", EROFS }, Named { "ENOSPC", ENOSPC }, Named { "EIO", EIO } })
    {
        const auto length = std::strlen (named.name);

        if (std::strncmp (text, named.name, length) == 0 && text[length] == ':')
        {
            *rest = text + length + 1;
            return named.error;
        }
    }

    return 0;
}

void readReadFault (const char* text)
{
    char* rest = nullptr;
    const auto offset = std::strtoll (text, &rest, 10);
    const char* path = nullptr;

    if (std::strncmp (rest, ":END:", 5) == 0)
    {
        path = rest + 5;
    }
    else if (std::strncmp (rest, ":EIO:", 5) == 0)
    {
        readFault.error = EIO;
        path = rest + 5;
    }
    else if (*rest == ':')
    {
        readFault.signal = (int) std::strtol (rest + 1, &rest, 10);
        path = readFault.signal > 0 && *rest == ':' ? rest + 1 : nullptr;
    }

    if (path != nullptr)
    {
        readFault.offset = offset;
        copyText (readFault.path, path);
    }
}

void readWriteFault (const char* text)
{
    char* rest = nullptr;
    const auto offset = std::strtoll (text, &rest, 10);
    const char* part = nullptr;

    if (*rest == ':' && (writeFault.error = errorNamed (rest + 1, &part)) != 0)
    {
        writeFault.offset = offset;
        copyText (writeFault.path, part);
    }
}

__attribute__ ((constructor)) void readSettings()
{
    copyText (logPath, std::getenv ("VARDELLE_FAULT_LOG"));
    copyText (unlinkText, std::getenv ("VARDELLE_FAULT_UNLINK"));

    if (const auto* link = std::getenv ("VARDELLE_FAULT_LINK"))
        linkFails = std::strcmp (link, "fail") == 0;

    if (const auto* read = std::getenv ("VARDELLE_FAULT_READ"))
        readReadFault (read);

    if (const auto* write = std::getenv ("VARDELLE_FAULT_WRITE"))
        readWriteFault (write);

    if (const auto* open = std::getenv ("VARDELLE_FAULT_OPEN"))
    {
        const char* text = nullptr;

        if ((openError = errorNamed (open, &text)) != 0)
            copyText (openText, text);
    }

    if (const auto* allocations = std::getenv ("VARDELLE_FAULT_NEW"))
    {
        char* rest = nullptr;
        const auto count = std::strtol (allocations, &rest, 10);

        if (count > 0 && *rest == ':')
        {
            allocationsBeforeFailing = count - 1;
            copyText (allocationText, rest + 1);
        }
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

void writeAll (int file, const char* text) { [[maybe_unused]] auto written = ::syscall (SYS_write, file, text, std::strlen (text)); }

void note (const char* what, const char* path)
{
    if (logPath[0] == 0)
        return;

    const auto savedError = errno;
    const auto file = (int) ::syscall (SYS_openat, AT_FDCWD, logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    if (file >= 0)
    {
        writeAll (file, what);
        writeAll (file, " ");
        writeAll (file, path);
        writeAll (file, "\n");
        ::syscall (SYS_close, file);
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

/** Whether a descriptor is open on the file that a fault names: by its whole path, or by a part. */
bool isFaultyFile (int descriptor, const OffsetFault& fault, bool wholePath)
{
    if (fault.offset < 0)
        return false;

    char link[64], target[maximumText];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);
    const auto length = ::readlink (link, target, sizeof (target) - 1);

    if (length <= 0)
        return false;

    target[length] = 0;
    return wholePath ? std::strcmp (target, fault.path) == 0 : std::strstr (target, fault.path) != nullptr;
}

/** How many bytes a read or write of this descriptor may move, or -1 (with errno set) when it
    fails; 0 for a read that finds the end.
*/
ssize_t movableBytes (int descriptor, size_t wanted, OffsetFault& fault, bool wholePath, const char* what)
{
    if (! isFaultyFile (descriptor, fault, wholePath))
        return (ssize_t) wanted;

    const auto position = (long long) ::lseek (descriptor, 0, SEEK_CUR);

    if (position < 0 || position + (long long) wanted <= fault.offset)
        return (ssize_t) wanted;

    if (position < fault.offset)
        return (ssize_t) (fault.offset - position);

    if (! fault.logged.exchange (true))
    {
        note (what, fault.path);

        if (fault.signal != 0)
            ::kill (::getpid(), fault.signal);
    }

    if (fault.signal != 0)
        return (ssize_t) wanted;

    if (fault.error == 0)
        return 0;

    errno = fault.error;
    return -1;
}

const char* readFaultName() { return readFault.signal != 0 ? "read-signal" : readFault.error == 0 ? "read-end"
                                                                                                  : "read-eio"; }

bool mayRemove (const char* path)
{
    if (unlinkText[0] == 0 || path == nullptr || std::strstr (path, unlinkText) == nullptr)
        return true;

    note ("unlink", path);
    errno = EACCES;
    return false;
}

/** False (with errno set) for a path that may not be opened; notes a path that starts the
    allocation failures.
*/
bool mayOpen (const char* path)
{
    if (path == nullptr)
        return true;

    if (allocationText[0] != 0 && std::strstr (path, allocationText) != nullptr && ! allocationsCounted.exchange (true))
    {
        note ("allocations-counted", path);
        allocationsLeft = allocationsBeforeFailing;
    }

    if (openText[0] == 0 || std::strstr (path, openText) == nullptr)
        return true;

    note ("open", path);
    errno = openError;
    return false;
}

bool isMainThread() { return ::gettid() == ::getpid(); }

/** Whether this allocation must fail: on the main thread, once the count has run out. */
bool allocationFails()
{
    if (! allocationsCounted.load() || ! isMainThread() || allocationsLeft.fetch_sub (1) > 0)
        return false;

    static std::atomic<bool> logged { false };

    if (! logged.exchange (true))
        note ("new-fail", allocationText);

    return true;
}

void* allocate (size_t size)
{
    if (allocationFails())
        throw std::bad_alloc();

    if (auto* memory = std::malloc (size != 0 ? size : 1))
        return memory;

    throw std::bad_alloc();
}

void* allocate (size_t size, std::align_val_t alignment)
{
    if (allocationFails())
        throw std::bad_alloc();

    const auto align = std::max ((size_t) alignment, sizeof (void*));
    void* memory = nullptr;

    if (::posix_memalign (&memory, align, size != 0 ? size : 1) == 0)
        return memory;

    throw std::bad_alloc();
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

/** The mode argument of open, which is there only when a file may be created. */
mode_t modeOf (int flags, va_list arguments) { return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (arguments, int) : 0; }
} // namespace

#define VARDELLE_EXPORT extern "C" __attribute__ ((visibility ("default")))

VARDELLE_EXPORT ssize_t read (int descriptor, void* buffer, size_t size)
{
    static std::atomic<void*> real;
    const auto nextRead = next<ssize_t (*) (int, void*, size_t)> (real, "read");
    const auto readable = movableBytes (descriptor, size, readFault, true, readFaultName());
    return readable <= 0 ? readable : nextRead (descriptor, buffer, (size_t) readable);
}

VARDELLE_EXPORT ssize_t __read_chk (int descriptor, void* buffer, size_t size, size_t bufferSize)
{
    static std::atomic<void*> real;
    const auto nextRead = next<ssize_t (*) (int, void*, size_t, size_t)> (real, "__read_chk");
    const auto readable = movableBytes (descriptor, size, readFault, true, readFaultName());
    return readable <= 0 ? readable : nextRead (descriptor, buffer, (size_t) readable, bufferSize);
}

VARDELLE_EXPORT ssize_t write (int descriptor, const void* buffer, size_t size)
{
    static std::atomic<void*> real;
    const auto nextWrite = next<ssize_t (*) (int, const void*, size_t)> (real, "write");
    const auto writable = size == 0 ? 0 : movableBytes (descriptor, size, writeFault, false, "write");
    return writable < 0 ? writable : nextWrite (descriptor, buffer, (size_t) writable);
}

VARDELLE_EXPORT int open (const char* path, int flags, ...)
{
    static std::atomic<void*> real;
    const auto nextOpen = next<int (*) (const char*, int, ...)> (real, "open");
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return mayOpen (path) ? nextOpen (path, flags, mode) : -1;
}

VARDELLE_EXPORT int open64 (const char* path, int flags, ...)
{
    static std::atomic<void*> real;
    const auto nextOpen = next<int (*) (const char*, int, ...)> (real, "open64");
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return mayOpen (path) ? nextOpen (path, flags, mode) : -1;
}

VARDELLE_EXPORT int openat (int folder, const char* path, int flags, ...)
{
    static std::atomic<void*> real;
    const auto nextOpen = next<int (*) (int, const char*, int, ...)> (real, "openat");
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return mayOpen (path) ? nextOpen (folder, path, flags, mode) : -1;
}

VARDELLE_EXPORT int openat64 (int folder, const char* path, int flags, ...)
{
    static std::atomic<void*> real;
    const auto nextOpen = next<int (*) (int, const char*, int, ...)> (real, "openat64");
    va_list arguments;
    va_start (arguments, flags);
    const auto mode = modeOf (flags, arguments);
    va_end (arguments);
    return mayOpen (path) ? nextOpen (folder, path, flags, mode) : -1;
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

// The process's allocations, which fail on cue on the main thread (VARDELLE_FAULT_NEW).
void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, std::align_val_t alignment) { return allocate (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocate (size, alignment); }

void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[] (size_t size, const std::nothrow_t& nothrow) noexcept { return operator new (size, nothrow); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
