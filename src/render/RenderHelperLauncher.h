#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

/// A running render helper as its parent sees it: the pipe to its input.
class RenderHelperChild {
  public:
    virtual ~RenderHelperChild() = default;
    /// Queues one whole line for the helper's input and returns at once; `done` runs once, on a
    /// thread of the writer's, with whether every byte of it was written (false when the input
    /// was closed first).
    virtual void write(QByteArray line, std::function<void(bool written)> done) = 0;
    /// Closes the helper's input at once; lines still queued are dropped.
    virtual void closeInput() = 0;
    /// The helper's process identifier.
    virtual long long pid() const = 0;
};

/// Starts render helpers.
class RenderHelperLauncher {
  public:
    virtual ~RenderHelperLauncher() = default;
    /// Starts a helper reading a new pipe. `exited` runs once, on any thread, with the helper's
    /// exit status once it has ended and been reaped (128 + the signal when a signal ended it).
    /// None, with `error` set, when it could not be started.
    virtual std::shared_ptr<RenderHelperChild> launch(std::function<void(int status)> exited,
                                                      QString* error) = 0;
};

/// Starts `program --render-session` as a child process: its input from a pipe, its output to the
/// null device, its error inherited, no other descriptor of this process open in it. Writes go
/// through a thread of each child's own and wait for room in the pipe without blocking anybody
/// else; a thread per child waits for its end and reaps it.
class SpawnRenderHelperLauncher : public RenderHelperLauncher {
  public:
    /// Launches `program` (this application's own executable).
    explicit SpawnRenderHelperLauncher(QByteArray program);
    std::shared_ptr<RenderHelperChild> launch(std::function<void(int status)> exited,
                                              QString* error) override;

  private:
    QByteArray _program;
};
