#include "latest_work.h"

latest_work::latest_work(wxEvtHandler* owner) : owner_(owner), thread_([this] { run(); }) {}

latest_work::~latest_work()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        waiting_ = nullptr;
    }
    wake_.notify_one();
    thread_.join();
}

void latest_work::queue(job next)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ = std::move(next);
        ++latest_;
    }
    wake_.notify_one();
}

void latest_work::cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = nullptr;
    ++latest_;
    delivered_ = latest_;
}

bool latest_work::busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_ != latest_;
}

void latest_work::run()
{
    for (;;) {
        job next;
        unsigned long number = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_)
                return;
            next = std::move(waiting_);
            waiting_ = nullptr;
            number = latest_;
        }
        auto still_latest = [this, number] {
            std::lock_guard<std::mutex> lock(mutex_);
            return !stopping_ && number == latest_;
        };
        // The result goes through the owner's event queue; the owner waits
        // for this thread before it goes, so it is there to take it.
        auto deliver = [this, number](std::function<void()> done) {
            owner_->CallAfter([this, number, done] {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (number != latest_)
                        return;  // overtaken while on its way
                    delivered_ = number;
                }
                done();
            });
        };
        next(still_latest, deliver);
    }
}
