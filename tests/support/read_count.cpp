/*
 * Takes the rchar counter from /proc/self/io and works out differences free of the measurement's
 * own cost.
 */
#include "tests/support/read_count.h"

#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace melvanta::test {

ReadCount BytesRead()
{
  ReadCount count;
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return count;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  // The text shows the counter before these bytes were added to it, so ReadSince takes them off
  // the later value.
  count.Own = static_cast<long long>(text.size());
  std::istringstream in(text);
  std::string key;
  long long value;
  while (in >> key >> value)
    if (key == "rchar:")
      count.Value = value;
  return count;
}

long long ReadSince(const ReadCount& before) { return BytesRead().Value - before.Value - before.Own; }

} // namespace melvanta::test
