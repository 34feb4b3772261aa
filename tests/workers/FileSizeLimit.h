#pragma once

// A full disk for as long as the object lives: the process may not grow a
// file beyond `bytes` (writes past it fail with EFBIG instead of raising
// SIGXFSZ). Applies to every thread of the process.

class FileSizeLimit
{
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return active; }

private:
    unsigned long long previous = 0;
    bool active = false;
};
