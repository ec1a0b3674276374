#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

/// A labelled FIFO of closures run one at a time on a worker thread of its own.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
  public:
    /// Makes a queue; its worker starts with the first closure.
    static std::shared_ptr<SerialQueue> make(const QString& label);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    /// The label the queue was made with.
    const QString& label() const { return _label; }
    /// Queues a closure to run after every closure queued before it.
    void async(std::function<void()> work);
    /// Runs a closure on the queue and waits for it; runs it at once when called on the queue.
    void sync(const std::function<void()>& work);
    /// True when called from this queue's worker.
    bool isCurrent() const;
    /// Waits until every closure queued so far has run (for tests and shutdown).
    void drain();

  private:
    explicit SerialQueue(QString label);
    void run();

    QString _label;
    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _work;
    bool _stopping = false;
    std::thread _worker;
    std::thread::id _workerId;
};

/// Calls `done` once every closure queued so far on each of `queues` has run (at once when there
/// are none): each queue runs in order, so a marker behind them on every queue comes last.
void AfterQueuesDrain(const std::set<std::shared_ptr<SerialQueue>>& queues,
                      std::function<void()> done);
