#include "KeptWorkers.h"

#include "mex.h"

#include "ThreadTeam.h"

namespace qel {

namespace {

void endWorkers()
{
    endKeptWorkers();
}

} // namespace

void keepWorkersUntilUnloaded()
{
    if (keepsWorkers())
        return;
    // A host that cannot run the function at unload gets none kept.
    if (mexAtExit(&endWorkers) == 0)
        keepWorkersBetweenCalls();
}

} // namespace qel
