#pragma once
// A stand-in for a running Mivra inside the test process: it holds the
// bridge mailslot "Torvane.ODBpp.<this process>", takes each request, and
// answers the request's reply slot with the texts the test gives, '|'
// between messages ("received|imported: 3 items, 3 layers"; an empty text
// answers nothing).

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mailslot.h"

namespace mivra::test {

class AnsweringMivra {
public:
    explicit AnsweringMivra(std::string answers) : answers_(std::move(answers)) {
        name_ = "Torvane.ODBpp." + std::to_string(getpid());
        open_ = slot_.Create(name_, 32767);
        if (open_) reader_ = std::thread([this] { Serve(); });
    }
    ~AnsweringMivra() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
    }
    AnsweringMivra(const AnsweringMivra&) = delete;
    AnsweringMivra& operator=(const AnsweringMivra&) = delete;

    bool Open() const { return open_; }
    const std::string& MailslotName() const { return name_; }
    void SetAnswers(const std::string& answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_ = answers;
    }
    // The requests taken so far, each without its reply word.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            auto message = slot_.Read(50);
            if (!message) continue;
            std::string request(message->begin(), message->end());
            std::string reply;
            const size_t word = request.rfind(" -reply:");
            if (word != std::string::npos) {
                reply = request.substr(word + 8);
                request.resize(word);
            }
            std::string answers;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
                answers = answers_;
            }
            for (size_t at = 0; !reply.empty() && at < answers.size();) {
                size_t end = answers.find('|', at);
                if (end == std::string::npos) end = answers.size();
                mivra::platform::MailslotWrite(reply, answers.data() + at, end - at);
                at = end + 1;
            }
        }
    }

    mivra::platform::MailslotServer slot_;
    std::string name_;
    bool open_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string answers_;
    std::vector<std::string> requests_;
    std::thread reader_;
};

}  // namespace mivra::test
