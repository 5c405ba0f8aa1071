#pragma once

#include <cstdint>

namespace PRT {

class ParameterEventInterfaceImpl;

// Adds a parameter interface to the engine's list, or removes it, at the start
// of the engine's next block, so client threads never touch that list.
struct ServiceNotification {
    enum Kind : std::int32_t { AddInterface = 1, RemoveInterface = 2 };

    std::int32_t kind = 0;
    ParameterEventInterfaceImpl* interface = nullptr; // not owned
};

} // namespace PRT
