#pragma once

// A loaded plug-in library: load by path, look up exported functions, free.
// One small class so that plug-in hosts never touch the platform loader.

#include <string>

class SharedLibrary
{
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Loads the library file at `path` (UTF-8 bytes); frees any earlier one.
    bool load(const std::string &path);
    void unload();
    bool isLoaded() const { return handle != nullptr; }
    // The address of an exported function, or null.
    void *symbol(const char *name) const;
    // The loader's reason for the last failure.
    std::string lastError() const { return error; }

    template<typename Fn>
    Fn function(const char *name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void *handle = nullptr;
    std::string error;
};
