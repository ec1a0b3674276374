#include "render/RenderHelperLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

/// Writes queued lines to a non-blocking pipe end on a thread of its own, each line whole and in
/// order, waiting in poll for room; closing wakes it at once. Owns the descriptor.
class PipeWriter {
  public:
    PipeWriter(int fd, int wake) : _fd(fd), _wake(wake) {
        _thread = std::thread([this] { run(); });
    }
    ~PipeWriter() {
        close();
        _thread.join();  // the thread has closed the pipe end
        ::close(_wake);
    }

    void write(QByteArray line, std::function<void(bool)> done) {
        std::lock_guard guard(_lock);
        if (_closed) {
            if (done) {
                done(false);
            }
            return;
        }
        _lines.push_back({std::move(line), std::move(done)});
        _changed.notify_one();
    }

    void close() {
        {
            std::lock_guard guard(_lock);
            if (_closed) {
                return;
            }
            _closed = true;
            _changed.notify_one();
        }
        const std::uint64_t one = 1;
        (void)!::write(_wake, &one, sizeof one);
    }

  private:
    struct Line {
        QByteArray bytes;
        std::function<void(bool)> done;
    };

    void run() {
        for (;;) {
            Line line;
            {
                std::unique_lock guard(_lock);
                _changed.wait(guard, [this] { return _closed || !_lines.empty(); });
                if (_closed) {
                    break;
                }
                line = std::move(_lines.front());
                _lines.pop_front();
            }
            const bool written = writeWhole(line.bytes);
            if (line.done) {
                line.done(written);
            }
            if (!written) {
                break;
            }
        }
        // What was still queued is dropped; whoever waits on it hears so.
        std::deque<Line> dropped;
        {
            std::lock_guard guard(_lock);
            _closed = true;
            dropped.swap(_lines);
        }
        for (Line& line : dropped) {
            if (line.done) {
                line.done(false);
            }
        }
        // The helper sees the end of its input now, not when this object goes.
        ::close(_fd);
        _fd = -1;
    }

    /// Writes every byte, across as many partial writes as the pipe takes: a line longer than the
    /// pipe's atomic size still arrives whole. False when closed first or the pipe failed.
    bool writeWhole(const QByteArray& bytes) {
        std::size_t sent = 0;
        while (sent < std::size_t(bytes.size())) {
            pollfd fds[2] = {{_fd, POLLOUT, 0}, {_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (fds[1].revents != 0) {
                return false;  // closed
            }
            if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
                return false;
            }
            const ssize_t n = ::write(_fd, bytes.constData() + sent, bytes.size() - sent);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return false;  // EPIPE: the helper is gone
            }
            sent += std::size_t(n);
        }
        return true;
    }

    int _fd;  ///< touched by the thread only, which closes it when it ends
    int _wake;
    std::mutex _lock;
    std::condition_variable _changed;
    std::deque<Line> _lines;
    bool _closed = false;
    std::thread _thread;
};

class SpawnedHelper : public RenderHelperChild {
  public:
    SpawnedHelper(pid_t pid, int input, int wake) : _pid(pid), _writer(input, wake) {}
    void write(QByteArray line, std::function<void(bool)> done) override {
        _writer.write(std::move(line), std::move(done));
    }
    void closeInput() override { _writer.close(); }
    long long pid() const override { return _pid; }

  private:
    pid_t _pid;
    PipeWriter _writer;
};

int ExitStatus(int wait) {
    if (WIFEXITED(wait)) {
        return WEXITSTATUS(wait);
    }
    return WIFSIGNALED(wait) ? 128 + WTERMSIG(wait) : 255;
}

}  // namespace

SpawnRenderHelperLauncher::SpawnRenderHelperLauncher(QByteArray program)
    : _program(std::move(program)) {}

std::shared_ptr<RenderHelperChild> SpawnRenderHelperLauncher::launch(
    std::function<void(int status)> exited, QString* error) {
    auto fail = [error](const char* what, int code) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(code)));
        }
        return nullptr;
    };
    int ends[2] = {-1, -1};
    // Both ends close on exec: the child gets the read end only as its input, through dup2.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail("pipe", errno);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        if (wake >= 0) {
            ::close(wake);
        }
        return fail("pipe", code);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever this process opened without close-on-exec stays out of the helper too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* const arguments[] = {const_cast<char*>(_program.constData()),
                               const_cast<char*>("--render-session"), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, _program.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        ::close(wake);
        return fail("posix_spawn", spawned);
    }
    // Reaps the helper whenever it ends; the exit status goes to whoever started it.
    std::thread([pid, exited = std::move(exited)] {
        int wait = 0;
        pid_t got;
        do {
            got = ::waitpid(pid, &wait, 0);
        } while (got < 0 && errno == EINTR);
        if (exited) {
            exited(got == pid ? ExitStatus(wait) : 255);
        }
    }).detach();
    return std::make_shared<SpawnedHelper>(pid, ends[1], wake);
}
