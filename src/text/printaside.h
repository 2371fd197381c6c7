#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Rows printed on a second thread while the first reads on: a month of a record's
// minutes is a million and a half rows, and reading them takes about as long as
// printing them. Rows go over in batches, a few batches at most in flight.
template <typename Row> class PrintAside {
public:
    explicit PrintAside(std::function<void(const Row&)> print)
        : print_(std::move(print)), thread_([this] { run(); })
    {
    }
    ~PrintAside() { finish(); }

    void add(const Row& row)
    {
        batch_.push_back(row);
        if (batch_.size() == BatchRows)
            send();
    }
    // Every row printed.
    void finish()
    {
        if (!thread_.joinable())
            return;
        send();
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }

private:
    static constexpr std::size_t BatchRows = 4096;
    static constexpr std::size_t MostBatches = 4;

    void send()
    {
        if (batch_.empty())
            return;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return sent_.size() < MostBatches; });
        sent_.push_back(std::move(batch_));
        lock.unlock();
        ready_.notify_one();
        batch_ = {};
        batch_.reserve(BatchRows);
    }
    void run()
    {
        for (;;) {
            std::vector<Row> batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !sent_.empty() || done_; });
                if (sent_.empty())
                    return;
                batch = std::move(sent_.front());
                sent_.pop_front();
            }
            room_.notify_one();
            for (const Row& row : batch)
                print_(row);
        }
    }

    std::function<void(const Row&)> print_;
    std::vector<Row> batch_;
    std::deque<std::vector<Row>> sent_;
    bool done_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::thread thread_; // last: started when all else is there
};
