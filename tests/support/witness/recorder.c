// The durability witness's recorder: preloaded into a program (and the
// programs it starts), it writes one line per file-system call that changes
// what a power cut could keep, after the call succeeded, to $WITNESS_LOG:
//
//   W pid dev ino                 the bytes or size of a regular file changed
//   M pid dev ino                 its mode changed
//   S pid dev ino                 fsync or fdatasync of a file or folder completed
//   X pid                         sync or syncfs: everything is on disk
//   A pid pdev pino dev ino type path         a name was made in a folder
//   R pid pdev pino dev ino type path\tstash  a name was removed from a folder
//   V pid pdev pino dev ino type path         a name was moved away (renamed)
//   O pid text                    the program wrote this to its standard output
//
// Names are recorded under $WITNESS_ROOT only. A regular file whose last
// name is removed is first linked into $WITNESS_STASH, so that the judge can
// bring it back when the removal would not survive. The judge is
// test-support/fs_witness.hpp.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Wrappers stand in front of the C library's calls, pass the arguments to the real function
// through the getters made by REAL, and turn a success into log lines. Changes to bytes, modes and
// flushes go through inode_event or path_event, names through added, going, gone and renamed, and
// program output through output; emit writes the line. Opens that may create a file, and calls
// that remove or replace a name, look at the file system before the real call, because afterwards
// the earlier state is lost. The shared state is set by start, and while log_fd is negative
// nothing is recorded.
#define EXPORT __attribute__((visibility("default")))

// Doubles as the on/off switch: it stays negative until start() has opened the log, and the
// recording functions do nothing until then.
static int log_fd = -1;
static char root[PATH_MAX];
static size_t root_len;
static char stash[PATH_MAX];
// Numbers the stash entries of this process. It is atomic because several threads may remove files
// at once.
static atomic_ulong stashed;

// RTLD_NEXT finds the next definition after this library's own, which is the function the wrapper
// hides. The lookup happens at first use, so a wrapper called before start() has run still works.
// The getter returns a function pointer, hence the double call in get_open()(path, flags, mode).
#define REAL(ret, name, ...)                                  \
  static ret (*real_##name)(__VA_ARGS__);                     \
  static ret (*get_##name(void))(__VA_ARGS__) {               \
    if (!real_##name) real_##name = dlsym(RTLD_NEXT, #name);  \
    return real_##name;                                       \
  }

REAL(int, open, const char*, int, ...)
REAL(int, openat, int, const char*, int, ...)
REAL(FILE*, fopen, const char*, const char*)
REAL(ssize_t, write, int, const void*, size_t)
REAL(size_t, fwrite, const void*, size_t, size_t, FILE*)
REAL(int, fputs, const char*, FILE*)
REAL(ssize_t, pwrite, int, const void*, size_t, off_t)
REAL(ssize_t, pwrite64, int, const void*, size_t, off_t)
REAL(ssize_t, writev, int, const struct iovec*, int)
REAL(ssize_t, pwritev, int, const struct iovec*, int, off_t)
REAL(int, ftruncate, int, off_t)
REAL(int, ftruncate64, int, off_t)
REAL(int, truncate, const char*, off_t)
REAL(int, fallocate, int, int, off_t, off_t)
REAL(int, fallocate64, int, int, off_t, off_t)
REAL(int, posix_fallocate, int, off_t, off_t)
REAL(ssize_t, copy_file_range, int, loff_t*, int, loff_t*, size_t, unsigned int)
REAL(ssize_t, sendfile, int, int, off_t*, size_t)
REAL(ssize_t, sendfile64, int, int, off_t*, size_t)
REAL(int, fsync, int)
REAL(int, fdatasync, int)
REAL(int, syncfs, int)
REAL(void, sync, void)
REAL(int, rename, const char*, const char*)
REAL(int, renameat, int, const char*, int, const char*)
REAL(int, renameat2, int, const char*, int, const char*, unsigned int)
REAL(int, link, const char*, const char*)
REAL(int, linkat, int, const char*, int, const char*, int)
REAL(int, symlink, const char*, const char*)
REAL(int, symlinkat, const char*, int, const char*)
REAL(int, unlink, const char*)
REAL(int, unlinkat, int, const char*, int)
REAL(int, rmdir, const char*)
REAL(int, remove, const char*)
REAL(int, mkdir, const char*, mode_t)
REAL(int, mkdirat, int, const char*, mode_t)
REAL(int, chmod, const char*, mode_t)
REAL(int, fchmod, int, mode_t)
REAL(int, fchmodat, int, const char*, mode_t, int)

__attribute__((constructor)) static void start(void) {
  const char* log = getenv("WITNESS_LOG");
  const char* r = getenv("WITNESS_ROOT");
  const char* s = getenv("WITNESS_STASH");
  // Without all three variables the log is never opened and the wrappers only pass calls on.
  if (!log || !r || !s) return;
  snprintf(root, sizeof root, "%s", r);
  root_len = strlen(root);
  while (root_len > 1 && root[root_len - 1] == '/') root[--root_len] = 0;
  snprintf(stash, sizeof stash, "%s", s);
  // Opened last, when root and stash are already filled, since a valid log_fd turns recording on.
  // O_CLOEXEC keeps the descriptor out of programs started by exec; one that has this library
  // preloaded opens the log for itself.
  log_fd = get_open()(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// One line, written at once: lines of several threads and processes never mix.
static void emit(const char* format, ...) {
  if (log_fd < 0) return;
  char line[3 * PATH_MAX];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, not what it stored. With a PATH_MAX of 4096 the buffer
  // has 12288 bytes and at most 12286 characters are stored, so a longer result is cut to 12286
  // and the newline takes the place of the closing null.
  if ((size_t)n > sizeof line - 2) n = sizeof line - 2;
  line[n++] = '\n';
  const int saved = errno;
  // Must be the real write: the wrapper would record this write too, call emit() again and never
  // come to an end.
  get_write()(log_fd, line, (size_t)n);
  errno = saved;
}

// Compares text, so the root has to be spelled as the paths are. The check of the next character
// keeps neighbours out: with root /tmp/r, both /tmp/r and /tmp/r/a match, but /tmp/r2/a does not.
// Nothing matches while recording is off.
static int under_root(const char* path) {
  return log_fd >= 0 && strncmp(path, root, root_len) == 0 && (path[root_len] == '/' || path[root_len] == 0);
}

// The absolute path of (dirfd, path), not normalised.
static void absolute(int dirfd, const char* path, char* out) {
  if (path[0] == '/') {
    snprintf(out, PATH_MAX, "%s", path);
    return;
  }
  char base[PATH_MAX] = "";
  if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) base[0] = 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, base, sizeof base - 1);
    // readlink adds no closing null, so it is set here. A failure returns -1 and leaves an empty
    // base.
    base[n > 0 ? n : 0] = 0;
  }
  snprintf(out, PATH_MAX, "%s/%s", base, path);
}

static char kind(mode_t mode) { return S_ISDIR(mode) ? 'd' : S_ISLNK(mode) ? 'l' : S_ISREG(mode) ? 'f' : 'o'; }

// The folder's identity, and the entry's, for a name under the root.
static void name_event(char what, const char* path, const struct stat* entry, const char* stashed_as) {
  char parent[PATH_MAX];
  snprintf(parent, sizeof parent, "%s", path);
  char* slash = strrchr(parent, '/');
  if (!slash) return;
  // For a name directly under / the slash itself is the folder and must stay: /x gives /, while
  // /a/x gives /a.
  if (slash == parent) slash[1] = 0;
  else *slash = 0;
  struct stat p;
  if (stat(parent, &p) != 0) return;
  emit("%c %d %lu %lu %lu %lu %c %s%s%s", what, (int)getpid(), (unsigned long)p.st_dev, (unsigned long)p.st_ino,
       (unsigned long)entry->st_dev, (unsigned long)entry->st_ino, kind(entry->st_mode), path,
       stashed_as ? "\t" : "", stashed_as ? stashed_as : "");
}

// Called after the name exists. lstat describes the name itself, so a new symbolic link is
// recorded as type l and not as what it points to.
static void added(int dirfd, const char* path) {
  char abs[PATH_MAX];
  absolute(dirfd, path, abs);
  if (!under_root(abs)) return;
  struct stat st;
  if (lstat(abs, &st) == 0) name_event('A', abs, &st, NULL);
}

// Before a name goes: what it names, kept in the stash when it is a file.
struct Going {
  // Set only when the path is under the root and named something before the call. gone() and
  // renamed() write nothing for an entry without it.
  int known;
  struct stat st;
  char path[PATH_MAX];
  // Empty when no copy was kept: the entry is not a regular file, or linking it failed.
  char stash[PATH_MAX];
};

// Must run before the real call and be followed by gone() with its result. The link count is not
// looked at, so a file that has other names is stashed as well.
static void going(int dirfd, const char* path, struct Going* g) {
  g->known = 0;
  g->stash[0] = 0;
  absolute(dirfd, path, g->path);
  if (!under_root(g->path) || lstat(g->path, &g->st) != 0) return;
  g->known = 1;
  if (S_ISREG(g->st.st_mode)) {
    // The process id and the counter together make the name unique among running processes: the
    // first file stashed by process 812 becomes 812-0, the next 812-1. A forked child inherits the
    // counter but has another id.
    snprintf(g->stash, sizeof g->stash, "%s/%d-%lu", stash, (int)getpid(), (unsigned long)atomic_fetch_add(&stashed, 1));
    // A hard link keeps the inode and its bytes without copying, but works only within one file
    // system. If it fails, the removal is still recorded, just without a stash path. The real link
    // is used so that the recorder's own names are not logged.
    if (get_link()(g->path, g->stash) != 0) g->stash[0] = 0;
  }
}

// A success writes the R line and leaves the stash link in place for the judge. A failed call left
// the name where it was, so the extra link is taken away again.
static void gone(const struct Going* g, int ok) {
  if (!g->known) return;
  if (ok) {
    name_event('R', g->path, &g->st, g->stash[0] ? g->stash : NULL);
  } else if (g->stash[0]) {
    get_unlink()(g->stash);
  }
}

static void inode_event(char what, int fd) {
  if (log_fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  // Writes to pipes and terminals, and mode changes of folders, are dropped here. A flush is also
  // kept for a folder, since that is what makes the names in it durable.
  if (what != 'S' && !S_ISREG(st.st_mode)) return;
  if (what == 'S' && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
  emit("%c %d %lu %lu", what, (int)getpid(), (unsigned long)st.st_dev, (unsigned long)st.st_ino);
}

// The counterpart of inode_event for calls that take a path. follow must match what the real call
// did with a symbolic link in the last place, or the wrong inode is recorded.
static void path_event(char what, int dirfd, const char* path, int follow) {
  if (log_fd < 0) return;
  char abs[PATH_MAX];
  absolute(dirfd, path, abs);
  struct stat st;
  if ((follow ? stat(abs, &st) : lstat(abs, &st)) != 0 || !S_ISREG(st.st_mode)) return;
  emit("%c %d %lu %lu", what, (int)getpid(), (unsigned long)st.st_dev, (unsigned long)st.st_ino);
}

static void output(const void* bytes, ssize_t n) {
  if (log_fd < 0 || n <= 0) return;
  char text[512];
  size_t k = 0;
  // At most 511 characters are kept. Line breaks and tabs become spaces so that the text stays one
  // log line: "marker\n" is recorded as "marker ".
  for (ssize_t i = 0; i < n && k < sizeof text - 1; ++i) {
    const char c = ((const char*)bytes)[i];
    text[k++] = (c == '\n' || c == '\t' || c == '\r') ? ' ' : c;
  }
  text[k] = 0;
  emit("O %d %s", (int)getpid(), text);
}

static void wrote(int fd, const void* bytes, ssize_t n) {
  // A failed call returns here before anything can disturb the errno the program is about to read.
  if (n <= 0) return;
  if (fd == 1) output(bytes, n);
  inode_event('W', fd);
}

// --- Opening --------------------------------------------------------------

static int opened(int dirfd, const char* path, int flags, int existed, int fd) {
  if (fd < 0) return fd;
  const int saved = errno;
  if ((flags & O_CREAT) && !existed) added(dirfd, path);
  if ((flags & O_TRUNC) && existed && (flags & O_ACCMODE) != O_RDONLY) inode_event('W', fd);
  errno = saved;
  return fd;
}

static int exists_at(int dirfd, const char* path) {
  struct stat st;
  return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

static mode_t mode_arg(int flags, va_list args) {
  // The mode is passed only with these flags, and reading an argument that was not passed is
  // undefined behaviour. No name is recorded for a temporary file without one, because opened()
  // looks for O_CREAT.
  return (flags & (O_CREAT | __O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  // Asked before the open, since afterwards the file exists either way. It is a separate statement
  // because C leaves the order in which arguments are evaluated open. Without O_CREAT nothing can
  // be created, so the lookup is skipped and 1 is used.
  const int existed = (flags & O_CREAT) ? exists_at(AT_FDCWD, path) : 1;
  return opened(AT_FDCWD, path, flags, existed, get_open()(path, flags, mode));
}
EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  const int existed = (flags & O_CREAT) ? exists_at(AT_FDCWD, path) : 1;
  return opened(AT_FDCWD, path, flags, existed, get_open()(path, flags | O_LARGEFILE, mode));
}
EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  const int existed = (flags & O_CREAT) ? exists_at(dirfd, path) : 1;
  return opened(dirfd, path, flags, existed, get_openat()(dirfd, path, flags, mode));
}
EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  const int existed = (flags & O_CREAT) ? exists_at(dirfd, path) : 1;
  return opened(dirfd, path, flags, existed, get_openat()(dirfd, path, flags | O_LARGEFILE, mode));
}
// glibc's fortified headers can turn an open without a mode into a call to these names. Without
// the four wrappers such opens would go past the recorder.
EXPORT int __open_2(const char* path, int flags) { return open(path, flags); }
EXPORT int __open64_2(const char* path, int flags) { return open64(path, flags); }
EXPORT int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
EXPORT int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }
EXPORT int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
EXPORT int creat64(const char* path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

static FILE* fopened(const char* path, const char* mode, FILE* f, int existed) {
  if (!f) return f;
  const int saved = errno;
  const int writes = strchr(mode, 'w') || strchr(mode, 'a');
  if (writes && !existed) added(AT_FDCWD, path);
  // Mode w empties a file that was there, which is a change of its bytes. Mode a leaves the
  // existing bytes alone, so opening records nothing for it.
  if (strchr(mode, 'w') && existed) inode_event('W', fileno(f));
  errno = saved;
  return f;
}
EXPORT FILE* fopen(const char* path, const char* mode) {
  const int existed = exists_at(AT_FDCWD, path);
  return fopened(path, mode, get_fopen()(path, mode), existed);
}
EXPORT FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

// --- Writing --------------------------------------------------------------

EXPORT ssize_t write(int fd, const void* buf, size_t n) {
  const ssize_t r = get_write()(fd, buf, n);
  wrote(fd, buf, r);
  return r;
}
// Standard output through stdio: recorded when handed over, which is before
// anyone can read it.
EXPORT size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
  const size_t r = get_fwrite()(buf, size, count, f);
  // fwrite counts whole items, not bytes: 2 items of size 4 give 8 bytes of text.
  if (f == stdout && r > 0) output(buf, (ssize_t)(r * size));
  return r;
}
EXPORT int fputs(const char* text, FILE* f) {
  const int r = get_fputs()(text, f);
  if (f == stdout && r >= 0) output(text, (ssize_t)strlen(text));
  return r;
}

EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  const ssize_t r = get_pwrite()(fd, buf, n, off);
  wrote(fd, buf, r);
  return r;
}
EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  const ssize_t r = get_pwrite64()(fd, buf, n, off);
  wrote(fd, buf, r);
  return r;
}
EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
  const ssize_t r = get_writev()(fd, iov, count);
  // Only the first segment is offered as output text, limited to what was really written: with
  // segments of 10 and 20 bytes and a result of 30, that is 10 bytes. The W line names just the
  // inode, so one covers the whole call.
  if (r > 0 && count > 0) wrote(fd, iov[0].iov_base, r < (ssize_t)iov[0].iov_len ? r : (ssize_t)iov[0].iov_len);
  return r;
}
EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t off) {
  const ssize_t r = get_pwritev()(fd, iov, count, off);
  if (r > 0) inode_event('W', fd);
  return r;
}
EXPORT int ftruncate(int fd, off_t length) {
  const int r = get_ftruncate()(fd, length);
  if (r == 0) inode_event('W', fd);
  return r;
}
EXPORT int ftruncate64(int fd, off_t length) {
  const int r = get_ftruncate64()(fd, length);
  if (r == 0) inode_event('W', fd);
  return r;
}
EXPORT int truncate(const char* path, off_t length) {
  const int r = get_truncate()(path, length);
  if (r == 0) path_event('W', AT_FDCWD, path, 1);
  return r;
}
// Allocating without changing the size changes no byte a reader sees.
EXPORT int fallocate(int fd, int mode, off_t off, off_t len) {
  const int r = get_fallocate()(fd, mode, off, len);
  // The whole mode is compared, not one bit. Punching a hole combines FALLOC_FL_KEEP_SIZE with
  // another flag and does change bytes, so it is still recorded.
  if (r == 0 && mode != FALLOC_FL_KEEP_SIZE) inode_event('W', fd);
  return r;
}
EXPORT int fallocate64(int fd, int mode, off_t off, off_t len) {
  const int r = get_fallocate64()(fd, mode, off, len);
  if (r == 0 && mode != FALLOC_FL_KEEP_SIZE) inode_event('W', fd);
  return r;
}
EXPORT int posix_fallocate(int fd, off_t off, off_t len) {
  const int r = get_posix_fallocate()(fd, off, len);
  // posix_fallocate returns the error number itself instead of -1, so only 0 means success.
  if (r == 0) inode_event('W', fd);
  return r;
}
EXPORT ssize_t copy_file_range(int in, loff_t* in_off, int out, loff_t* out_off, size_t n, unsigned int flags) {
  const ssize_t r = get_copy_file_range()(in, in_off, out, out_off, n, flags);
  // The changed file is the target, which is the third argument here but the first in sendfile. A
  // result of 0 copied nothing.
  if (r > 0) inode_event('W', out);
  return r;
}
EXPORT ssize_t sendfile(int out, int in, off_t* off, size_t n) {
  const ssize_t r = get_sendfile()(out, in, off, n);
  if (r > 0) inode_event('W', out);
  return r;
}
EXPORT ssize_t sendfile64(int out, int in, off_t* off, size_t n) {
  const ssize_t r = get_sendfile64()(out, in, off, n);
  if (r > 0) inode_event('W', out);
  return r;
}

// --- Flushing -------------------------------------------------------------

EXPORT int fsync(int fd) {
  const int r = get_fsync()(fd);
  if (r == 0) inode_event('S', fd);
  return r;
}
EXPORT int fdatasync(int fd) {
  const int r = get_fdatasync()(fd);
  if (r == 0) inode_event('S', fd);
  return r;
}
EXPORT int syncfs(int fd) {
  const int r = get_syncfs()(fd);
  // No inode is named: the X line counts as a flush of everything, for syncfs as for sync.
  if (r == 0) emit("X %d", (int)getpid());
  return r;
}
EXPORT void sync(void) {
  get_sync()();
  emit("X %d", (int)getpid());
}

// --- Names ----------------------------------------------------------------

static int renamed(int olddir, const char* from, int newdir, const char* to, unsigned int flags, int r,
                   struct Going* source, struct Going* victim) {
  const int saved = errno;
  // An exchange removes neither name, so the victim counts as not gone and its stash link is
  // dropped.
  gone(victim, r == 0 && victim->known && !(flags & RENAME_EXCHANGE));
  if (r == 0 && source->known) {
    // The moved file keeps its inode, so the V line for the old name and the A line for the new
    // one carry the same identity. A replaced file's R line comes before both.
    name_event('V', source->path, &source->st, NULL);
    added(newdir, to);
    // After an exchange the old name exists again and now holds the other file, so it is recorded
    // as made too.
    if (flags & RENAME_EXCHANGE) added(olddir, from);
  }
  errno = saved;
  return r;
}

EXPORT int renameat2(int olddir, const char* from, int newdir, const char* to, unsigned int flags) {
  struct Going source, victim;
  absolute(olddir, from, source.path);
  // Filled by hand instead of by going(), because a moved file lives on under its new name and
  // needs no stash link. source.stash stays unset and is not read. The target does go through
  // going(), since the rename may remove the last name of the file it replaces.
  source.known = under_root(source.path) && lstat(source.path, &source.st) == 0;
  going(newdir, to, &victim);
  const int r = get_renameat2()(olddir, from, newdir, to, flags);
  return renamed(olddir, from, newdir, to, flags, r, &source, &victim);
}
EXPORT int renameat(int olddir, const char* from, int newdir, const char* to) {
  struct Going source, victim;
  absolute(olddir, from, source.path);
  source.known = under_root(source.path) && lstat(source.path, &source.st) == 0;
  going(newdir, to, &victim);
  const int r = get_renameat()(olddir, from, newdir, to);
  return renamed(olddir, from, newdir, to, 0, r, &source, &victim);
}
EXPORT int rename(const char* from, const char* to) {
  struct Going source, victim;
  absolute(AT_FDCWD, from, source.path);
  source.known = under_root(source.path) && lstat(source.path, &source.st) == 0;
  going(AT_FDCWD, to, &victim);
  const int r = get_rename()(from, to);
  return renamed(AT_FDCWD, from, AT_FDCWD, to, 0, r, &source, &victim);
}

EXPORT int link(const char* from, const char* to) {
  const int r = get_link()(from, to);
  if (r == 0) added(AT_FDCWD, to);
  return r;
}
EXPORT int linkat(int olddir, const char* from, int newdir, const char* to, int flags) {
  const int r = get_linkat()(olddir, from, newdir, to, flags);
  if (r == 0) added(newdir, to);
  return r;
}
EXPORT int symlink(const char* target, const char* path) {
  const int r = get_symlink()(target, path);
  if (r == 0) added(AT_FDCWD, path);
  return r;
}
EXPORT int symlinkat(const char* target, int dirfd, const char* path) {
  const int r = get_symlinkat()(target, dirfd, path);
  if (r == 0) added(dirfd, path);
  return r;
}
EXPORT int mkdir(const char* path, mode_t mode) {
  const int r = get_mkdir()(path, mode);
  if (r == 0) added(AT_FDCWD, path);
  return r;
}
EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) {
  const int r = get_mkdirat()(dirfd, path, mode);
  if (r == 0) added(dirfd, path);
  return r;
}

EXPORT int unlink(const char* path) {
  struct Going g;
  going(AT_FDCWD, path, &g);
  const int r = get_unlink()(path);
  gone(&g, r == 0);
  return r;
}
// With AT_REMOVEDIR the entry is a folder, so going() keeps no copy and the R line has no stash
// path. The same holds for rmdir.
EXPORT int unlinkat(int dirfd, const char* path, int flags) {
  struct Going g;
  going(dirfd, path, &g);
  const int r = get_unlinkat()(dirfd, path, flags);
  gone(&g, r == 0);
  return r;
}
EXPORT int rmdir(const char* path) {
  struct Going g;
  going(AT_FDCWD, path, &g);
  const int r = get_rmdir()(path);
  gone(&g, r == 0);
  return r;
}
EXPORT int remove(const char* path) {
  struct Going g;
  going(AT_FDCWD, path, &g);
  const int r = get_remove()(path);
  gone(&g, r == 0);
  return r;
}

// --- Modes ----------------------------------------------------------------

EXPORT int chmod(const char* path, mode_t mode) {
  const int r = get_chmod()(path, mode);
  if (r == 0) path_event('M', AT_FDCWD, path, 1);
  return r;
}
EXPORT int fchmod(int fd, mode_t mode) {
  const int r = get_fchmod()(fd, mode);
  if (r == 0) inode_event('M', fd);
  return r;
}
EXPORT int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  const int r = get_fchmodat()(dirfd, path, mode, flags);
  // The flag is turned round: with flags 0 the link is followed and its target's inode is
  // recorded, as for chmod.
  if (r == 0) path_event('M', dirfd, path, !(flags & AT_SYMLINK_NOFOLLOW));
  return r;
}
