#pragma once

namespace qel {

// Whether the user has pressed Ctrl-C since the MEX call began, as the host
// that loaded the MEX file tells it: Octave and MATLAB do; any other host
// (and a host that keeps it elsewhere) never reports one. Cheap enough to
// ask between pieces of work; ask only from the thread that called
// mexFunction, the only one the host expects to serve.
bool interruptPending();

} // namespace qel
