#pragma once

#include "tests/shared/ChildEndings.h"
#include "tests/shared/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace TestSupport
{
/** Closes an editor the way a host does, by deleting it, and checks that its browser process
    exited with status 0, not by a signal, and that the close returned within half a second: a
    host's message thread waits for the whole of it.
*/
template <typename Editor>
void closeAndExpectTheBrowserToExit (std::unique_ptr<Editor>& editor, pid_t browser)
{
    const ChildEndings endings;

    const auto closeStart = std::chrono::steady_clock::now();
    editor.reset();
    const auto closeTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - closeStart).count();

    // The child's SIGCHLD may reach this process a moment after the close has reaped it.
    std::optional<ChildEndings::Ending> ending;
    pumpUntil ([&]
               { return (ending = endings.find (browser)).has_value(); },
               15000);

    ASSERT_TRUE (ending.has_value()) << "no SIGCHLD arrived for the browser process " << browser;
    EXPECT_TRUE (ending->code == CLD_EXITED && ending->status == 0)
        << "the browser " << (ending->code == CLD_EXITED ? "exited with status " : "was ended by signal ") << ending->status;
    EXPECT_LT (closeTime, 0.5) << "closing the editor took " << closeTime << " s";
}
} // namespace TestSupport
