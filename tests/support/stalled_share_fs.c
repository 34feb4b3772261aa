// A share that stops answering, for tests: a FUSE file system that mirrors a
// source folder at a mount point (read-only, or writable when asked) and, as
// a control file says, holds calls on it the way the kernel holds them on a
// network share whose server went away, until the control file lets them go,
// or answers each read and write of a file's contents slowly.
//
//   kelvane_stalled_share SOURCE MOUNTPOINT CONTROL [rw]
//
// CONTROL's first byte is read on every call: 'r' holds every read and write
// of a file's contents; 'l' holds lookups, attributes and changes of names
// too (stat, open, create, rename, a listing) as well as reads and writes;
// 's' followed by a number N answers each read and write of contents N ms
// late (a slow share, not a stalled one), and 'sN-M' each between N and M ms
// late, at random; anything else (or no file) lets
// calls through. With "rw" the mirror may be written (files made, written,
// cut, renamed, removed); without, every write is refused as read-only.
// A held call looks again every 2 ms, and is answered EINTR once the kernel
// interrupts it (its caller was killed, or its process ends), so that a held
// process can still end, as on a hard-mounted NFS share. CONTROL.held holds the number of calls
// held (or slowed) at the moment (written whole on each change). Runs in the foreground until it is
// unmounted (fusermount3 -u) or ended by SIGTERM or SIGINT. Every call
// reaches it: the kernel caches no entries, attributes or pages.

#define FUSE_USE_VERSION 312

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char sourceRoot[PATH_MAX];
static const char *controlPath;
static char heldPath[PATH_MAX];
static char heldScratch[PATH_MAX];
static pthread_mutex_t heldMutex = PTHREAD_MUTEX_INITIALIZER;
static int heldNow;

enum Held { HeldReads, HeldLookups };

static int writable;

// The control file's mode; for 's', `slowMs` is set to its number, or to a
// number between its two at random.
static char controlMode(long *slowMs)
{
    char text[32] = {'0'};
    const int fd = open(controlPath, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t got = read(fd, text, sizeof text - 1);
        text[got > 0 ? got : 0] = '\0';
        if (got <= 0)
            text[0] = '0';
        close(fd);
    }
    if (slowMs) {
        char *end = NULL;
        *slowMs = text[0] == 's' ? strtol(text + 1, &end, 10) : 0;
        if (text[0] == 's' && *end == '-') {
            const long most = strtol(end + 1, NULL, 10);
            if (most > *slowMs)
                *slowMs += random() % (most - *slowMs + 1);
        }
    }
    return text[0];
}

static void countHeld(int change)
{
    pthread_mutex_lock(&heldMutex);
    heldNow += change;
    const int fd = open(heldScratch, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char text[16];
        const int n = snprintf(text, sizeof text, "%d", heldNow);
        const int written = (int)write(fd, text, (size_t)n);
        close(fd);
        if (written == n)
            rename(heldScratch, heldPath);
    }
    pthread_mutex_unlock(&heldMutex);
}

// 0 once the call may go on; -EINTR when the kernel gave it up meanwhile
// (its caller was killed or its process is ending), as a hard-mounted NFS
// share lets such a caller go.
static int waitWhileHeld(enum Held kind)
{
    int counted = 0, result = 0;
    for (;;) {
        const char mode = controlMode(NULL);
        const int held = mode == 'l' || (mode == 'r' && kind == HeldReads);
        if (!held)
            break;
        if (fuse_interrupted()) {
            result = -EINTR;
            break;
        }
        if (!counted)
            countHeld(1);
        counted = 1;
        usleep(2000);
    }
    if (counted)
        countHeld(-1);
    return result;
}

// A read or write of contents: waits while such calls are held, then, on a
// slow share, for the slowness (counted as held meanwhile); 0 once it may go
// on, or -EINTR as `waitWhileHeld`.
static int waitForContents(void)
{
    const int interrupted = waitWhileHeld(HeldReads);
    if (interrupted)
        return interrupted;
    long slowMs = 0;
    if (controlMode(&slowMs) != 's' || slowMs <= 0)
        return 0;
    countHeld(1);
    int result = 0;
    // By the clock: a busy machine's late wake-ups do not add up.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long until = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000 + slowMs;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((long long)now.tv_sec * 1000 + now.tv_nsec / 1000000 >= until)
            break;
        if (fuse_interrupted()) {
            result = -EINTR;
            break;
        }
        usleep(2000);
    }
    countHeld(-1);
    return result;
}

static int sourcePath(char *out, const char *path)
{
    const int n = snprintf(out, PATH_MAX, "%s%s", sourceRoot, path);
    return (n < 0 || n >= PATH_MAX) ? -ENAMETOOLONG : 0;
}

// Waits while calls of that kind are held, then names the source file:
// 0, or the error to answer.
static int heldThenSource(enum Held kind, char *full, const char *path)
{
    const int interrupted = waitWhileHeld(kind);
    return interrupted ? interrupted : sourcePath(full, path);
}

static void *shareInit(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    return NULL;
}

static int shareGetattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    return lstat(full, st) == 0 ? 0 : -errno;
}

static int shareReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    DIR *dir = opendir(full);
    if (!dir)
        return -errno;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)entry->d_type << 12;
        if (fill(buffer, entry->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int shareOpen(const char *path, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    if ((fi->flags & O_ACCMODE) != O_RDONLY && !writable)
        return -EROFS;
    const int fd = open(full, (fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND)) | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int shareRead(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    const int interrupted = waitForContents();
    if (interrupted)
        return interrupted;
    const ssize_t got = pread((int)fi->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int shareWrite(const char *path, const char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)path;
    const int interrupted = waitForContents();
    if (interrupted)
        return interrupted;
    const ssize_t put = pwrite((int)fi->fh, buffer, size, offset);
    return put < 0 ? -errno : (int)put;
}

static int shareCreate(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    const int fd = open(full, fi->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int shareTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    const int done = fi ? ftruncate((int)fi->fh, size) : truncate(full, size);
    return done == 0 ? 0 : -errno;
}

static int shareChmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    const int done = fi ? fchmod((int)fi->fh, mode) : chmod(full, mode);
    return done == 0 ? 0 : -errno;
}

static int shareUtimens(const char *path, const struct timespec times[2], struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    const int done = fi ? futimens((int)fi->fh, times) : utimensat(AT_FDCWD, full, times, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : -errno;
}

static int shareRename(const char *from, const char *to, unsigned int flags)
{
    if (flags)
        return -EINVAL;
    char fullFrom[PATH_MAX], fullTo[PATH_MAX];
    int bad = heldThenSource(HeldLookups, fullFrom, from);
    if (!bad)
        bad = sourcePath(fullTo, to);
    if (bad)
        return bad;
    return rename(fullFrom, fullTo) == 0 ? 0 : -errno;
}

static int shareUnlink(const char *path)
{
    char full[PATH_MAX];
    const int bad = heldThenSource(HeldLookups, full, path);
    if (bad)
        return bad;
    return unlink(full) == 0 ? 0 : -errno;
}

static int shareFsync(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    (void)path;
    const int done = dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return done == 0 ? 0 : -errno;
}

static int shareRelease(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "rw") == 0)) {
        fprintf(stderr, "usage: %s SOURCE MOUNTPOINT CONTROL [rw]\n", argv[0]);
        return 2;
    }
    writable = argc == 5;
    if (!realpath(argv[1], sourceRoot)) {
        perror(argv[1]);
        return 2;
    }
    controlPath = argv[3];
    if (snprintf(heldPath, sizeof heldPath, "%s.held", controlPath) >= (int)sizeof heldPath
        || snprintf(heldScratch, sizeof heldScratch, "%s.held.new", controlPath) >= (int)sizeof heldScratch) {
        fprintf(stderr, "control path too long\n");
        return 2;
    }

    struct fuse_operations operations;
    memset(&operations, 0, sizeof operations);
    operations.init = shareInit;
    operations.getattr = shareGetattr;
    operations.readdir = shareReaddir;
    operations.open = shareOpen;
    operations.read = shareRead;
    operations.release = shareRelease;
    if (writable) {
        operations.write = shareWrite;
        operations.create = shareCreate;
        operations.truncate = shareTruncate;
        operations.chmod = shareChmod;
        operations.utimens = shareUtimens;
        operations.rename = shareRename;
        operations.unlink = shareUnlink;
        operations.fsync = shareFsync;
    }

    struct fuse_args args = FUSE_ARGS_INIT(0, NULL);
    if (fuse_opt_add_arg(&args, argv[0]) || fuse_opt_add_arg(&args, "-o")
        || fuse_opt_add_arg(&args, writable ? "rw,fsname=kelvane_stalled_share,subtype=kelvane"
                                            : "ro,fsname=kelvane_stalled_share,subtype=kelvane")) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    struct fuse *fuse = fuse_new(&args, &operations, sizeof operations, NULL);
    fuse_opt_free_args(&args);
    if (!fuse)
        return 1;
    if (fuse_mount(fuse, argv[2]) != 0) {
        fuse_destroy(fuse);
        return 1;
    }
    struct fuse_session *session = fuse_get_session(fuse);
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(fuse);
        fuse_destroy(fuse);
        return 1;
    }
    // Held calls each keep a thread of the loop: leave room for many, so
    // that the calls let through never queue behind held ones.
    struct fuse_loop_config *config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 1000);
    fuse_loop_cfg_set_idle_threads(config, 16);
    const int result = fuse_loop_mt(fuse, config);
    fuse_loop_cfg_destroy(config);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fuse);
    fuse_destroy(fuse);
    return result == 0 ? 0 : 1;
}
