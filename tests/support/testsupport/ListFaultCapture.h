#pragma once

#include "runtime/ListFaults.h"

#include <string>
#include <vector>

namespace testsupport {

// Captures list-fault messages for the life of the object and starts from a
// clear "already reported" flag, so tests do not depend on their order.
class ListFaultCapture {
public:
    ListFaultCapture()
    {
        messages().clear();
        PRT::resetListFaultFlag();
        PRT::setListFaultSink(&collect);
    }
    ~ListFaultCapture()
    {
        PRT::setListFaultSink(nullptr);
        PRT::resetListFaultFlag();
    }
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> collected;
        return collected;
    }

private:
    static void collect(const char* message) { messages().emplace_back(message); }
};

} // namespace testsupport
