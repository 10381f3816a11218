#pragma once

namespace qel {

// Keeps the call's worker threads parked for the next call, for as long as
// this MEX file stays loaded: the first call registers, with mexAtExit, the
// function that joins them as the host unloads the file (clear, clear all,
// its exit). Starting and joining seven workers cost a call at 1e5 rows
// about a third of its time.
void keepWorkersUntilUnloaded();

} // namespace qel
