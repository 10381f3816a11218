#pragma once

// A call that the user can stop: its calling thread asks a check between
// passes, chunks and targets, and a true answer ends the call with
// Interrupted once its threads have stopped and everything it made is freed.

#include "Api.h"

#include <exception>

QEL_PUBLIC_BEGIN

namespace qel {

// Asked only on the thread that made the call; null: never interrupted.
using InterruptCheck = bool (*)();

class Interrupted : public std::exception {
public:
    char const* what() const noexcept override { return "interrupted"; }
};

} // namespace qel

QEL_PUBLIC_END
