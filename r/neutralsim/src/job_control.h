// How a job of the engine runs inside R: the poll hook that looks for a pending user
// interrupt (Ctrl-C) and shows progress, and the outcome that goes back to R.
//
// R signals an interrupt by a long jump, which would skip the destructors of the
// engine's C++ frames. So the poll only looks: R_CheckUserInterrupt runs inside
// R_ToplevelExec, whose own context catches the jump; the poll then answers "stop",
// the engine throws Cancelled, every C++ frame unwinds, and the R caller raises the
// interrupt once the call has returned.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include <cpp11.hpp>

#include "neutralsim/observers.h"

class RJobControl {
public:
    // name: the function the progress line names; show_progress: draw it at all;
    // interrupt_at_poll: at that poll (counted from 1; 0 never) raise SIGINT as Ctrl-C
    // would, so that tests can reach the interrupt path without a terminal.
    RJobControl(const char* name, bool show_progress, int32_t interrupt_at_poll);
    ~RJobControl();
    RJobControl(const RJobControl&) = delete;
    RJobControl& operator=(const RJobControl&) = delete;

    // The engine's poll hook: false once R has an interrupt pending.
    bool poll(const JobStatus& status);
    // Installs the poll hook on observers.
    void attach(Observers& observers);
    // Erases the progress line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    const char* name_;
    bool show_;
    int32_t interrupt_at_poll_;
    int64_t polls_ = 0;
    Clock::time_point last_draw_;
    int drawn_length_ = 0;
};

// What a job gives back to R: list(status, message, argument, value). status is "ok"
// (value holds the result), "argument" (a parameter the engine refused: message is the
// programs' line, argument the R argument it concerns), "memory" or "interrupted".
cpp11::writable::list job_succeeded(SEXP value);
cpp11::writable::list job_failed(const char* status, const std::string& message, const char* argument = "");

// The R argument a refusal concerns: the engine's message starts with the answer's
// name as the programs ask for it ("m: expected ..."), or with "metacommunity " for
// the metacommunity's values, which R calls `meta`.
const char* argument_of(const std::string& message,
                        std::initializer_list<std::pair<const char*, const char*>> answers_to_arguments);
