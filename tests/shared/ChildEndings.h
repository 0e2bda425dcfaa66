#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <signal.h>
#include <sys/types.h>

/** One child's ending, written by a signal handler. */
struct ChildEndingRecord
{
    std::atomic<pid_t> pid { 0 };
    std::atomic<int> code { 0 }, status { 0 };
};

/** Records how each child process of this one ends, as the kernel reports it with SIGCHLD,
    however the code that waits for the child treats it. One at a time; the previous SIGCHLD
    handling comes back when it goes.
*/
class ChildEndings final
{
public:
    struct Ending
    {
        int code = 0; // CLD_EXITED, CLD_KILLED or CLD_DUMPED
        int status = 0; // the exit status, or the signal that ended it
    };

    ChildEndings()
    {
        for (auto& r : records)
            r.pid = 0;

        count = 0;

        struct sigaction action = {};
        action.sa_sigaction = &record;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        sigemptyset (&action.sa_mask);
        sigaction (SIGCHLD, &action, &previous);
    }

    ~ChildEndings() { sigaction (SIGCHLD, &previous, nullptr); }

    /** How the child ended, once its SIGCHLD has arrived. */
    std::optional<Ending> find (pid_t pid) const
    {
        const auto recorded = std::min (count.load(), (int) records.size());

        for (int i = 0; i < recorded; ++i)
            if (records[(size_t) i].pid.load() == pid)
                return Ending { records[(size_t) i].code.load(), records[(size_t) i].status.load() };

        return std::nullopt;
    }

private:
    // Runs in the signal handler: lock-free atomics only.
    static void record (int, siginfo_t* info, void*)
    {
        const auto index = count.fetch_add (1);

        if (index < (int) records.size())
        {
            auto& r = records[(size_t) index];
            r.code = info->si_code;
            r.status = info->si_status;
            r.pid = info->si_pid;
        }
    }

    static inline std::array<ChildEndingRecord, 64> records;
    static inline std::atomic<int> count { 0 };

    struct sigaction previous = {};

    ChildEndings (const ChildEndings&) = delete;
    ChildEndings& operator= (const ChildEndings&) = delete;
};
