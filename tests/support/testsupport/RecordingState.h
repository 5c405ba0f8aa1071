#pragma once

#include "runtime/PatcherState.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A preset state that records, in call order, the path of every sub-state
// asked for ("__sps/OUT/__sps/LIM"), so tests can check the order in which a
// patcher writes its sub-states (the state's own map has no order).
class RecordingState : public PRT::PatcherState {
public:
    RecordingState() : log_(std::make_shared<std::vector<std::string>>()) {}

    const std::vector<std::string>& paths() const { return *log_; }

    PRT::PatcherStateInterface* getSubState(const char* key) override
    {
        const std::string path = prefix_ + key;
        log_->push_back(path);
        for (auto& child : children_)
            if (child->path_ == path)
                return child.get();
        PRT::PatcherState::getSubState(key); // keep the real tree's shape too
        children_.push_back(std::unique_ptr<RecordingState>(new RecordingState(log_, path)));
        return children_.back().get();
    }
    using PRT::PatcherState::getSubState;

private:
    RecordingState(std::shared_ptr<std::vector<std::string>> log, std::string path)
        : log_(std::move(log)), path_(path), prefix_(path + "/")
    {}

    std::shared_ptr<std::vector<std::string>> log_;
    std::string path_;
    std::string prefix_;
    std::deque<std::unique_ptr<RecordingState>> children_;
};

} // namespace testsupport
