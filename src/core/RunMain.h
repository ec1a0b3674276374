#pragma once

#include <functional>

/// Runs the closure on the main thread: at once when called there (or when there is no
/// application object yet), else queued behind the main thread's pending events.
void RunMain(std::function<void()> work);
