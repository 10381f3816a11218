// Neither Octave's nor MATLAB's MEX interface says whether Ctrl-C is
// pending. Octave's interpreter keeps it in liboctave's octave_interrupt_state
// (above 0: an interrupt is pending), which its signal thread sets while a
// MEX function runs; MATLAB answers it through utIsInterruptPending() of its
// libut, undocumented. Neither is linked against: each is looked up by name
// among what the process has loaded and used only where it is found, so the
// MEX file loads in every host. The lookup runs once, at the first check,
// from the calling thread: on Windows walking the modules while the file is
// being loaded would run under the loader's lock.

#include "InterruptCheck.h"

#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dlfcn.h>
#endif

namespace qel {

namespace {

// What the host gives to look at; at most one of them is used.
struct HostInterrupt {
    std::sig_atomic_t const volatile* octaveState = nullptr; // above 0 while pending
    bool (*matlabPending)() = nullptr;                       // true while pending
};

} // namespace

void* hostSymbol(char const* name)
{
#if defined(_WIN32)
    // Windows has no process-wide lookup: each loaded module is asked.
    HANDLE const modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (modules == INVALID_HANDLE_VALUE)
        return nullptr;
    void* found = nullptr;
    MODULEENTRY32 module;
    module.dwSize = sizeof module;
    for (BOOL more = Module32First(modules, &module); more && found == nullptr;
         more = Module32Next(modules, &module))
        found = reinterpret_cast<void*>(GetProcAddress(module.hModule, name));
    CloseHandle(modules);
    return found;
#else
    return dlsym(RTLD_DEFAULT, name);
#endif
}

namespace {

HostInterrupt lookUp()
{
    HostInterrupt host;
    host.octaveState =
        static_cast<std::sig_atomic_t const volatile*>(hostSymbol("octave_interrupt_state"));
    if (host.octaveState == nullptr)
        host.matlabPending = reinterpret_cast<bool (*)()>(hostSymbol("utIsInterruptPending"));
    return host;
}

HostInterrupt const& host()
{
    static HostInterrupt const found = lookUp();
    return found;
}

} // namespace

bool interruptPending()
{
    HostInterrupt const& found = host();
    if (found.octaveState != nullptr)
        return *found.octaveState > 0;
    if (found.matlabPending != nullptr)
        return found.matlabPending();
    return false;
}

bool hostIsOctave()
{
    return host().octaveState != nullptr;
}

} // namespace qel
