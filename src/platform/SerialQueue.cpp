#include "platform/SerialQueue.h"

#include <atomic>
#include <future>

namespace {
// Work left behind by a queue whose last owner let go inside one of its own closures; the worker
// finishes it without touching the destroyed queue again.
thread_local std::unique_ptr<std::deque<std::function<void()>>> tOrphanedWork;
}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::make(const QString& label) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(label));
}

SerialQueue::SerialQueue(QString label) : _label(std::move(label)) {
    _worker = std::thread([this] { run(); });
    _workerId = _worker.get_id();
}

SerialQueue::~SerialQueue() {
    if (_worker.get_id() == std::this_thread::get_id()) {
        // The last owner let go from inside a closure of this queue: its worker carries on with
        // what is left once that closure returns, then ends.
        tOrphanedWork = std::make_unique<std::deque<std::function<void()>>>(std::move(_work));
        _worker.detach();
        return;
    }
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) {
        _worker.join();
    }
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard guard(_lock);
        _work.push_back(std::move(work));
    }
    _wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == _workerId;
}

void SerialQueue::drain() {
    if (isCurrent()) {
        return;
    }
    sync([] {});
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock guard(_lock);
            _wake.wait(guard, [this] { return _stopping || !_work.empty(); });
            if (_work.empty()) {
                return;  // stopping and nothing left
            }
            next = std::move(_work.front());
            _work.pop_front();
        }
        next();
        next = nullptr;  // may release the queue's last owner
        if (tOrphanedWork) {
            auto left = std::move(tOrphanedWork);
            for (; !left->empty(); left->pop_front()) {
                left->front()();
            }
            return;
        }
    }
}

void AfterQueuesDrain(const std::set<std::shared_ptr<SerialQueue>>& queues,
                      std::function<void()> done) {
    if (queues.empty()) {
        if (done) {
            done();
        }
        return;
    }
    auto left = std::make_shared<std::atomic<int>>(int(queues.size()));
    for (const auto& queue : queues) {
        queue->async([left, done] {
            if (--*left == 0 && done) {
                done();
            }
        });
    }
}
