#include "runtime/io_error.h"
#include "runtime/message_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

namespace melvanta {
namespace {

TEST(IoError, EveryErrnoGetsItsCodeAndText)
{
  struct Case {
    int err;
    bool creating;
    int code;
    const char* text;
  } cases[] = {
      {ENOENT, false, 2, "File not found"},
      {ENOENT, true, 3, "Invalid filename"}, // a missing folder on create
      {ENOTDIR, false, 3, "Invalid filename"},
      {ENAMETOOLONG, false, 3, "Invalid filename"},
      {EINVAL, false, 3, "Invalid filename"},
      {EMFILE, false, 4, "Too many open files"},
      {ENFILE, false, 4, "Too many open files"},
      {EACCES, false, 5, "File access denied"},
      {EPERM, false, 5, "File access denied"},
      {EROFS, false, 5, "File access denied"},
      {EISDIR, false, 5, "File access denied"},
      {ENOSPC, false, 101, "Disk full"},
      {EDQUOT, false, 101, "Disk full"},
      {EFBIG, false, 101, "Disk full"},
      // Not in the table: their own number, never the text of a runtime
      // code that happens to share it.
      {EIO, false, EIO, "I/O error 5"},            // 5 is also "File access denied"
      {EINTR, false, EINTR, "I/O error 4"},        // 4 is also "Too many open files"
      {ESRCH, false, ESRCH, "I/O error 3"},        // 3 is also "Invalid filename"
      {ENETDOWN, false, ENETDOWN, "I/O error 100"},
      {ENETUNREACH, false, ENETUNREACH, "I/O error 101"}, // 101 is also "Disk full"
      {EISCONN, false, EISCONN, "I/O error 106"},
      {EBADMSG, false, EBADMSG, "I/O error 74"},
      {ELOOP, false, ELOOP, "I/O error 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    IoError error = IoError::FromErrno(c.err, c.creating);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_STREQ(error.what(), c.text);
  }
  // The runtime's own codes keep their texts.
  EXPECT_STREQ(IoError(IoCode::DiskFull).what(), "Disk full");
  EXPECT_STREQ(IoError(IoCode::FileNotOpen).what(), "I/O error 103");
}

// The command line's words: the system's cause where the table has no text
// (the window keeps the table's); the error box's period either way.
TEST(IoError, TheCommandLineAddsTheSystemsCauseWhereTheTableHasNone)
{
  struct Case {
    const char* label;
    std::function<void()> fail;
    const char* text;
  } cases[] = {
      {"no text in the table", [] { throw IoError::FromErrno(ELOOP); },
       "I/O error 40 (Too many levels of symbolic links)."},
      {"EIO, whose number has a text of ours", [] { throw IoError::FromErrno(EIO); },
       "I/O error 5 (Input/output error)."},
      {"a text of the table", [] { throw IoError::FromErrno(ENOSPC); }, "Disk full."},
      {"a runtime code without a text: no system cause", [] { throw IoError(IoCode::FileNotOpen); },
       "I/O error 103."},
      {"not an IoError", [] { throw std::runtime_error("Cannot open file \"x\". No such file or directory"); },
       "Cannot open file \"x\". No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.fail();
    } catch (const std::exception& error) {
      EXPECT_EQ(TextWithCause(error), c.text);
      continue;
    }
    ADD_FAILURE() << "nothing thrown";
  }
}

} // namespace
} // namespace melvanta
