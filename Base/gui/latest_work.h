// Work that would stall a window (reading a large file, decoding a
// picture) done on a thread of its own, one piece at a time. Only the
// latest piece asked for matters: one asked for while another waits takes
// its place, and the result of one overtaken by a newer request is dropped.
// Results reach `done` on the windows' thread, through the owner's events.
#pragma once

#include <wx/event.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class latest_work {
public:
    explicit latest_work(wxEvtHandler* owner);
    // Waits for the piece running now; the waiting one is dropped.
    ~latest_work();
    latest_work(const latest_work&) = delete;
    latest_work& operator=(const latest_work&) = delete;

    // Runs `work` away from the windows, then `done` with its result on
    // their thread, unless a newer request came meanwhile.
    template <typename Result>
    void start(std::function<Result()> work, std::function<void(Result&)> done)
    {
        queue([work = std::move(work), done = std::move(done)](const std::function<bool()>& still_latest,
                                                                 const std::function<void(std::function<void()>)>& deliver) {
            if (!still_latest())
                return;
            auto result = std::make_shared<Result>(work());
            deliver([result, done] { done(*result); });
        });
    }
    // Drops whatever is waiting or running: no result of it arrives.
    void cancel();
    // Whether a result is still to come.
    bool busy() const;

private:
    using job = std::function<void(const std::function<bool()>&, const std::function<void(std::function<void()>)>&)>;
    void queue(job next);
    void run();

    wxEvtHandler* owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    job waiting_;
    unsigned long latest_ = 0;     // the number of the newest request
    unsigned long delivered_ = 0;  // of the last one whose result arrived or was dropped
    bool stopping_ = false;
    std::thread thread_;
};
