// A throwaway probe for the cold-cache goal: THREADS threads share one work
// stack of folders and files; a thread that takes a folder reads it and
// pushes what it finds, one that takes a *.mp3 file opens it, reads its last
// 128 bytes and closes it. No order, no list: only how fast the disk can
// give every trailer when as many requests as that are in flight.
// Usage: probe [-t THREADS] FOLDER   (16 threads by default)
// Prints the number of files read.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Work {
  std::mutex Lock;
  std::condition_variable Ready;
  std::vector<std::pair<std::string, bool>> Stack; // path, is a folder
  int Busy = 0;                                     // threads holding an item
  std::atomic<long> Files{0};
};

bool IsMp3(const char* name)
{
  std::size_t n = std::strlen(name);
  return n >= 4 && ::strcasecmp(name + n - 4, ".mp3") == 0;
}

void ReadFolder(Work& work, const std::string& path)
{
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr)
    return;
  std::vector<std::pair<std::string, bool>> found;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (entry->d_type == DT_DIR) {
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        found.emplace_back(path + '/' + name, true);
    } else if (entry->d_type == DT_REG && IsMp3(name)) {
      found.emplace_back(path + '/' + name, false);
    }
  }
  ::closedir(dir);
  if (found.empty())
    return;
  std::lock_guard<std::mutex> hold(work.Lock);
  for (auto& item : found)
    work.Stack.push_back(std::move(item));
  work.Ready.notify_all();
}

void ReadTrailer(Work& work, const std::string& path)
{
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  char trailer[128];
  if (::fstat(fd, &st) == 0 && st.st_size >= 128 && ::pread(fd, trailer, 128, st.st_size - 128) == 128)
    work.Files.fetch_add(1, std::memory_order_relaxed);
  ::close(fd);
}

void Run(Work& work)
{
  std::unique_lock<std::mutex> hold(work.Lock);
  for (;;) {
    work.Ready.wait(hold, [&] { return !work.Stack.empty() || work.Busy == 0; });
    if (work.Stack.empty())
      return; // nothing queued and nobody left to queue more
    auto item = std::move(work.Stack.back());
    work.Stack.pop_back();
    ++work.Busy;
    hold.unlock();
    if (item.second)
      ReadFolder(work, item.first);
    else
      ReadTrailer(work, item.first);
    hold.lock();
    if (--work.Busy == 0 && work.Stack.empty())
      work.Ready.notify_all();
  }
}

} // namespace

int main(int argc, char** argv)
{
  int threads = 16;
  int i = 1;
  if (argc == 4 && std::strcmp(argv[1], "-t") == 0) {
    threads = std::atoi(argv[2]);
    i = 3;
  }
  if (argc - i != 1 || threads < 1) {
    std::fprintf(stderr, "usage: probe [-t THREADS] FOLDER\n");
    return 2;
  }
  Work work;
  work.Stack.emplace_back(argv[i], true);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back(Run, std::ref(work));
  for (std::thread& thread : pool)
    thread.join();
  std::printf("%ld\n", work.Files.load());
  return 0;
}
