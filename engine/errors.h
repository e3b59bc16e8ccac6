// How the engine reports what it cannot do. It never ends the process: a caller gets
// an exception whose message is the line the programs print for the same fault.
#pragma once

#include <stdexcept>
#include <string>

// A parameter or a metacommunity outside what the model can simulate.
class ParameterError : public std::invalid_argument {
public:
    explicit ParameterError(const std::string& message) : std::invalid_argument(message) {}
};

// A job stopped by its poll hook (see observers.h).
class JobCancelled : public std::runtime_error {
public:
    JobCancelled() : std::runtime_error("the job was cancelled") {}
};
