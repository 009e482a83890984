// A read-only FUSE passthrough that makes every request wait a fixed time
// before it is served: a stand-in for a network share, where each request is
// a round trip. The loop is multi-threaded, so requests that a client sends
// at once overlap as they would on the wire.
// Usage: delayfs [--delay-us=US] [--timeout=SECONDS] [--threads=N]
//                [--keep-cache] SOURCE MOUNTPOINT [FUSE OPTIONS]
//   --delay-us  added to every request (500)
//   --timeout   seconds the kernel may trust a name or attributes (1, FUSE's
//               default)
//   --keep-cache  keep a file's cached pages from one open to the next; by
//               default they are dropped at each open, so every read reaches
//               the file system, as on a share that revalidates at each open
//   --threads   most requests served at once (64)
// Runs in the foreground; `umount MOUNTPOINT` (or fusermount3 -u) ends it.
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static int Root = -1;
static long DelayNs = 500 * 1000L;
static double Timeout = 1.0;
static int KeepCache = 0;

static void Delay(void)
{
  if (DelayNs <= 0)
    return;
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += DelayNs;
  until.tv_sec += until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  // An absolute deadline, so a signal cannot stretch the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
  }
}

// FUSE paths start with '/'; the source root is opened once and paths are
// taken relative to it.
static const char* Relative(const char* path)
{
  while (*path == '/')
    ++path;
  return *path ? path : ".";
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
  (void)conn;
  cfg->use_ino = 1;
  cfg->entry_timeout = Timeout;
  cfg->attr_timeout = Timeout;
  cfg->negative_timeout = Timeout;
  cfg->kernel_cache = KeepCache;
  return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
  Delay();
  int r = fi != NULL ? fstat((int)fi->fh, st) : fstatat(Root, Relative(path), st, AT_SYMLINK_NOFOLLOW);
  return r == 0 ? 0 : -errno;
}

static int Access(const char* path, int mask)
{
  Delay();
  return faccessat(Root, Relative(path), mask, 0) == 0 ? 0 : -errno;
}

static int ReadLink(const char* path, char* buffer, size_t size)
{
  Delay();
  ssize_t n = readlinkat(Root, Relative(path), buffer, size - 1);
  if (n < 0)
    return -errno;
  buffer[n] = '\0';
  return 0;
}

static int OpenDir(const char* path, struct fuse_file_info* fi)
{
  Delay();
  int fd = openat(Root, Relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == NULL) {
    int e = errno;
    close(fd);
    return -e;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags)
{
  (void)path;
  (void)flags;
  Delay();
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  if (offset == 0)
    rewinddir(dir);
  else
    seekdir(dir, offset);
  // Types and inode numbers only: every name costs the client a lookup of
  // its own, as it does on a share without READDIRPLUS.
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (fill(buffer, entry->d_name, &st, entry->d_off, 0) != 0)
      break;
  }
  return 0;
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi)
{
  (void)path;
  Delay();
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int Open(const char* path, struct fuse_file_info* fi)
{
  Delay();
  if ((fi->flags & O_ACCMODE) != O_RDONLY)
    return -EROFS;
  int fd = openat(Root, Relative(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
  (void)path;
  Delay();
  ssize_t n = pread((int)fi->fh, buffer, size, offset);
  return n >= 0 ? (int)n : -errno;
}

static int Flush(const char* path, struct fuse_file_info* fi)
{
  (void)path;
  (void)fi;
  Delay();
  return 0;
}

static int Release(const char* path, struct fuse_file_info* fi)
{
  (void)path;
  Delay();
  close((int)fi->fh);
  return 0;
}

static int StatFs(const char* path, struct statvfs* st)
{
  (void)path;
  Delay();
  return fstatvfs(Root, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations Operations = {
    .init = Init,
    .getattr = GetAttr,
    .access = Access,
    .readlink = ReadLink,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .open = Open,
    .read = Read,
    .flush = Flush,
    .release = Release,
    .statfs = StatFs,
};

static int Usage(void)
{
  fprintf(stderr, "usage: delayfs [--delay-us=US] [--timeout=SECONDS] [--threads=N] [--keep-cache] "
                  "SOURCE MOUNTPOINT [FUSE OPTIONS]\n");
  return 2;
}

int main(int argc, char** argv)
{
  unsigned threads = 64;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
    char* end = NULL;
    if (strcmp(argv[i], "--keep-cache") == 0) {
      KeepCache = 1;
      continue;
    }
    if (strncmp(argv[i], "--delay-us=", 11) == 0)
      DelayNs = strtol(argv[i] + 11, &end, 10) * 1000L;
    else if (strncmp(argv[i], "--timeout=", 10) == 0)
      Timeout = strtod(argv[i] + 10, &end);
    else if (strncmp(argv[i], "--threads=", 10) == 0)
      threads = (unsigned)strtoul(argv[i] + 10, &end, 10);
    if (end == NULL || *end != '\0' || DelayNs < 0 || Timeout < 0 || threads == 0)
      return Usage();
  }
  if (argc - i < 2)
    return Usage();
  const char* source = argv[i];
  Root = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Root < 0) {
    perror(source);
    return 1;
  }

  // fuse_main gets: program, mount point, our options, then the caller's.
  char threadOption[48];
  snprintf(threadOption, sizeof threadOption, "-omax_threads=%u", threads);
  char** args = calloc((size_t)argc + 4, sizeof *args);
  if (args == NULL)
    return 1;
  int n = 0;
  args[n++] = argv[0];
  args[n++] = argv[i + 1];
  args[n++] = "-f";
  args[n++] = "-oro,fsname=delayfs,subtype=delayfs";
  args[n++] = threadOption;
  for (int k = i + 2; k < argc; ++k)
    args[n++] = argv[k];
  int status = fuse_main(n, args, &Operations, NULL);
  free(args);
  return status;
}
