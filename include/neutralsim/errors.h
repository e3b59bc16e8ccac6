// How the library reports what it cannot do. It never prints and never ends the
// process: every fault is an exception of one family, neutralsim::Error, whose message
// is one line and which says what it concerns, so each face of the library (the
// programs, the R package, a C++ caller) translates it in one place.
//
//   ParameterError  a parameter outside what the model or analysis accepts
//   DataError       input data that cannot be used (abundances, a metacommunity, a table)
//   FileError       a file that cannot be opened, read or written
//   ResourceError   work or memory beyond what the library will take on
//   Cancelled       a job stopped by its poll hook
//
// Like the standard library's own exceptions they are values: copy them, rethrow them.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace neutralsim {

class Error : public std::runtime_error {
public:
    // message: the whole line; subject: what it concerns (a parameter's name as the
    // library spells it, "J", "m", "theta", "sims"; a file's name; the data's name);
    // value: the offending value or entry as text, when there is one.
    Error(const std::string& message, std::string subject = {}, std::string value = {})
        : std::runtime_error(message), subject_(std::move(subject)), value_(std::move(value)) {}

    const std::string& subject() const noexcept { return subject_; }
    const std::string& value() const noexcept { return value_; }

private:
    std::string subject_;
    std::string value_;
};

// subject: the parameter's name; value: its text as given. The message is the line the
// programs print for the same answer ("size of the community: expected a whole number
// from 1 to 12582911, got \"0\"").
class ParameterError : public Error {
public:
    using Error::Error;
};

// Data that cannot be used. Only the caller knows the data's name (a file, an R
// argument), so when subject is empty the message is a phrase that follows that name
// ("holds no species", "value 3 (2.5) is not a whole number"); value: the entry concerned.
class DataError : public Error {
public:
    using Error::Error;
};

// subject: the file's name as given; value: the system's reason ("No such file or
// directory"), when the system gave one.
class FileError : public Error {
public:
    using Error::Error;
};

// subject: the parameter or data whose size the work or memory would grow with.
class ResourceError : public Error {
public:
    using Error::Error;
};

// A job stopped by its poll hook; it leaves no result behind.
class Cancelled : public Error {
public:
    Cancelled() : Error("the job was cancelled", "") {}
};

}  // namespace neutralsim
