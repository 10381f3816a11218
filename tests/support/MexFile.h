/*
 * Opens a shared library by path, resolves its two entry points in the constructor, passes calls
 * to the first and closes the library on destruction.
 */
#pragma once

// The built MEX file, loaded as a host loads it.

#include "MexHost.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

class MexFile {
public:
    // RTLD_NOW makes an unresolved symbol fail here, not midway through a later call.
    explicit MexFile(char const* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
        function = reinterpret_cast<mexhost::MexFunction>(dlsym(handle, "mexFunction"));
        version = reinterpret_cast<char const* (*)()>(dlsym(handle, "mexVersion"));
        if (function == nullptr || version == nullptr)
            throw std::runtime_error(std::string(path) + " lacks mexFunction or mexVersion");
    }
    // Unloaded as a host unloads it, its exit function first.
    ~MexFile()
    {
        // Must precede dlclose, which may unmap the code that function points to.
        mexhost::runExitFunction(function);
        dlclose(handle);
    }
    // A copy's destructor would run the exit function and close the handle a second time.
    MexFile(MexFile const&) = delete;
    MexFile& operator=(MexFile const&) = delete;

    mexhost::CallResult call(int outputCount, std::vector<mxArray const*> const& inputs) const
    {
        return mexhost::call(function, outputCount, inputs);
    }

    void* handle;
    mexhost::MexFunction function = nullptr;
    char const* (*version)() = nullptr;
};
