#pragma once

// How many bytes the process has read (rchar of /proc/self/io), so that a
// test can tell how much of a file a reader took.

namespace melvanta::test {

struct ReadCount {
  long long Value = -1; ///< -1 where /proc/self/io cannot be read
  long long Own = 0;    ///< what reading /proc/self/io itself cost
};

ReadCount BytesRead();
/// The bytes read since `before`, the reading of the count left out.
long long ReadSince(const ReadCount& before);

} // namespace melvanta::test
