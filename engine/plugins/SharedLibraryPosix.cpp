/*
 * Wraps dlopen, dlsym and dlclose around one handle, where null means nothing loaded, so unload
 * and symbol may be called at any time.
 */
#include "engine/plugins/SharedLibrary.h"

#include <dlfcn.h>

SharedLibrary::~SharedLibrary()
{
    unload();
}

bool SharedLibrary::load(const std::string &path)
{
    unload();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : "unknown error";
        return false;
    }
    error.clear();
    return true;
}

void SharedLibrary::unload()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

void *SharedLibrary::symbol(const char *name) const
{
    return handle ? dlsym(handle, name) : nullptr;
}
