/*
 * Keeps one helper process at a time supplied with the latest window list, as a state machine
 * whose fields belong to one serial queue. A new list is stored and marked pending, then written
 * once a helper with open input exists and no write is under way; until then the mark stays, and a
 * finished write, a helper's exit or a retry timer tries again. Callbacks from the clock, the pipe
 * and the exit watch hop to that queue and hold the session weakly. Each helper has a launch
 * number, by which late callbacks about an earlier one are recognised and dropped.
 */
#include "render/OVRenderSession.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <iostream>

namespace {
// Seconds an empty list must last; a list that fills again sooner keeps the running helper.
constexpr double kIdleClose = 0.35;
constexpr double kFirstRetry = 0.25;
constexpr double kLongestRetry = 8.0;
constexpr double kSteadyRun = 5.0;  ///< a helper that ran longer starts the back-off afresh
}  // namespace

// An empty list becomes "[]" and a line feed, which tells the helper to release every window it
// holds.
QByteArray EncodeRenderTargets(const std::vector<WindowID>& ids) {
    QByteArray line("[");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += QByteArray::number(qulonglong(ids[i]));
    }
    line += "]\n";
    return line;
}

std::shared_ptr<OVRenderSession> OVRenderSession::make(
    std::shared_ptr<RenderHelperLauncher> launcher, Clock& clock, std::function<bool()> permitted) {
    // The constructor is private, so make_shared cannot reach it; the shared owner is what makes
    // weak_from_this usable later.
    return std::shared_ptr<OVRenderSession>(
        new OVRenderSession(std::move(launcher), clock, std::move(permitted)));
}

OVRenderSession::OVRenderSession(std::shared_ptr<RenderHelperLauncher> launcher, Clock& clock,
                                 std::function<bool()> permitted)
    : _launcher(std::move(launcher)),
      _clock(clock),
      _permitted(std::move(permitted)),
      _queue(SerialQueue::make(QStringLiteral("Overpane.render-notifications"))) {}

OVRenderSession::~OVRenderSession() {
    if (_helper) {
        _helper->closeInput();  // the helper restores its windows and exits; its reaper stays
    }
}

void OVRenderSession::later(double seconds, std::function<void(OVRenderSession&)> work) {
    std::weak_ptr<OVRenderSession> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = _queue;
    _clock.after(seconds, [weak, queue, work = std::move(work)] {
        if (auto q = queue.lock()) {
            // The clock's callback only queues the work, so it runs in turn with the session's
            // other operations.
            q->async([weak, work] {
                if (auto self = weak.lock()) {
                    work(*self);
                }
            });
        }
    });
}

void OVRenderSession::applyTargets(std::vector<WindowID> targets) {
    if (_finished) {
        return;
    }
    const bool wasEmpty = listEmpty();
    _targets = std::move(targets);
    _pending = true;
    // Counts changes between empty and non-empty, so that a timer from an earlier empty spell
    // finds itself stale. Empty at 0 s, filled at 0.2 s and empty again at 0.3 s: the timer at
    // 0.35 s does nothing and the one at 0.65 s closes.
    if (wasEmpty != listEmpty()) {
        ++_idleRevision;
    }
    if (listEmpty() && _inputOpen) {
        const unsigned long long revision = _idleRevision;
        later(kIdleClose, [revision](OVRenderSession& self) {
            if (!self._finished && self._idleRevision == revision && self.listEmpty()) {
                self._idleClose = true;
                self.closeInput();
            }
        });
    }
    writeIfNeeded();
}

void OVRenderSession::writeIfNeeded() {
    if (_finished || !_pending || _writing) {
        return;
    }
    if (!_helper) {
        // Leaving here keeps _pending set. A refused permission schedules no retry; it is asked
        // again at the next call that gets this far.
        if (listEmpty() || _retryScheduled || (_permitted && !_permitted())) {
            return;
        }
        if (!startHelper()) {
            retryLater();
            return;
        }
    }
    // A helper whose input was closed stays in _helper until its exit is reported. The list waits
    // for that, so no second helper runs beside it.
    if (!_inputOpen) {
        return;
    }
    _writing = true;
    // Cleared before the write, so that a list arriving meanwhile sets it again; several such
    // lists collapse into the last one.
    _pending = false;
    std::weak_ptr<OVRenderSession> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = _queue;
    const unsigned long long launch = _launch;
    _helper->write(EncodeRenderTargets(_targets.value_or(std::vector<WindowID>())),
                   [weak, queue, launch](bool ok) {
                       if (auto q = queue.lock()) {
                           q->async([weak, launch, ok] {
                               if (auto self = weak.lock()) {
                                   self->written(launch, ok);
                               }
                           });
                       }
                   });
}

void OVRenderSession::written(unsigned long long launch, bool ok) {
    // A late result from an earlier helper would otherwise clear the mark of the current helper's
    // write.
    if (!_helper || launch != _launch) {
        return;
    }
    _writing = false;
    if (ok) {
        writeIfNeeded();  // a change that came during the write goes next
    } else {
        closeInput();  // the helper's exit that follows restarts it
    }
}

bool OVRenderSession::startHelper() {
    // The exit callback needs the number before the launch, but _launch takes it only on success.
    // Even an exit reported at once waits its turn on the queue, after the fields below are set.
    const unsigned long long launch = _launch + 1;
    std::weak_ptr<OVRenderSession> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = _queue;
    QString error;
    std::shared_ptr<RenderHelperChild> child = _launcher->launch(
        [weak, queue, launch](int status) {
            if (auto q = queue.lock()) {
                q->async([weak, launch, status] {
                    if (auto self = weak.lock()) {
                        self->helperExited(launch, status);
                    }
                });
            }
        },
        &error);
    if (!child) {
        if (!_launchErrorSaid) {  // once, not at every retry
            std::cerr << "overpane: the render helper could not start: " << error.toStdString()
                      << "\n";
            _launchErrorSaid = true;
        }
        return false;
    }
    _launchErrorSaid = false;
    _launch = launch;
    _helper = std::move(child);
    _inputOpen = true;
    _idleClose = false;
    _launchedAt = _clock.uptime();
    return true;
}

void OVRenderSession::helperExited(unsigned long long launch, int status) {
    if (launch != _launch || !_helper) {
        return;
    }
    const long long pid = _helper->pid();
    closeInput();
    _helper.reset();
    _writing = false;
    _lastExitStatus = status;
    if (helperEnded) {
        helperEnded(pid, status);
    }
    // A new helper knows nothing of earlier lists, so even one that was delivered must go out
    // again.
    if (!listEmpty()) {
        _pending = true;
    }
    if (listEmpty() || _finished) {
        return;
    }
    // This exit was asked for and the list has filled since, so the restart comes without a delay.
    if (_idleClose) {
        _backoff = 0;
        writeIfNeeded();
        return;
    }
    if (_clock.uptime() - _launchedAt > kSteadyRun) {
        _backoff = 0;
    }
    retryLater();
}

void OVRenderSession::retryLater() {
    if (_finished || listEmpty() || _retryScheduled) {
        return;
    }
    _retryScheduled = true;
    // Zero marks a fresh series: the delays run 0.25, 0.5, 1, 2, 4 and 8 seconds, then stay at 8.
    _backoff = _backoff == 0 ? kFirstRetry : std::min(_backoff * 2, kLongestRetry);
    later(_backoff, [](OVRenderSession& self) {
        self._retryScheduled = false;
        self.writeIfNeeded();
    });
}

void OVRenderSession::closeInput() {
    if (_helper) {
        _helper->closeInput();
    }
    _inputOpen = false;
}

void OVRenderSession::finish() {
    // _helper stays set, so its exit is still reported through helperEnded, but nothing is started
    // after it.
    _finished = true;
    _targets.reset();
    _pending = false;
    closeInput();
}

OVRenderSession::State OVRenderSession::state() const {
    State s;
    s.helperRunning = _helper != nullptr;
    s.helperPid = _helper ? _helper->pid() : 0;
    s.inputOpen = _inputOpen;
    s.targets = _targets;
    s.writing = _writing;
    s.pending = _pending;
    s.finished = _finished;
    s.idleClose = _idleClose;
    s.retryScheduled = _retryScheduled;
    s.backoff = _backoff;
    s.launches = _launch;
    s.lastExitStatus = _lastExitStatus;
    return s;
}

OVRenderSession::State OVRenderSession::stateNow() {
    State s;
    // The block fills a local, which relies on sync returning only after it has run.
    _queue->sync([&] { s = state(); });
    return s;
}
