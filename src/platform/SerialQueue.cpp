#include "platform/SerialQueue.h"

#include <future>

std::shared_ptr<SerialQueue> SerialQueue::make(const QString& label) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(label));
}

SerialQueue::SerialQueue(QString label) : _label(std::move(label)) {
    _worker = std::thread([this] { run(); });
    _workerId = _worker.get_id();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    if (_worker.get_id() == std::this_thread::get_id()) {
        // The last owner let go from inside a closure of this queue.
        _worker.detach();
    } else if (_worker.joinable()) {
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

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == _workerId; }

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
    }
}
