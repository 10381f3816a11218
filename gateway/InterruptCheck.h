#pragma once

namespace qel {

// Whether the user has pressed Ctrl-C since the MEX call began, as the host
// that loaded the MEX file tells it: Octave and MATLAB do; any other host
// (and a host that keeps it elsewhere) never reports one. Cheap enough to
// ask between pieces of work; ask only from the thread that called
// mexFunction, the only one the host expects to serve.
bool interruptPending();

// Whether the host is Octave, found as the interrupt check finds it. Octave
// reports a failure inside one of its functions (an array it cannot
// allocate) by an exception of its own thrown through the MEX file's
// frames, which destroys their objects, worker threads included; MATLAB
// ends the call inside the function instead, and any other host may too.
bool hostIsOctave();

// The address of a symbol that some module of the process exports, or
// null: what a host may offer without the MEX file importing it.
void* hostSymbol(char const* name);

} // namespace qel
