#pragma once

// Temporary folders and the files a test puts in them.

#include <optional>
#include <string>
#include <string_view>

namespace melvanta::test {

/// A fresh folder under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  /// Path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

private:
  std::string path_;
};

/// A 128-byte ID3v1 trailer; each text is cut or zero-padded to its field.
std::string Trailer(std::string_view title, std::string_view artist = {}, std::string_view album = {},
                    std::string_view year = {}, std::string_view comment = {}, unsigned char genre = 0);

/// `trailer` made ID3v1.1: a zero, then `track`, at the end of the comment.
std::string Track11(std::string trailer, char track);

/// Writes `bytes` to `path`, creating missing folders on the way.
void WriteFile(const std::string& path, std::string_view bytes);
/// An MP3 stub: `audioBytes` of filler followed by the trailer when given.
void WriteMp3(const std::string& path, const std::optional<std::string>& trailer, std::size_t audioBytes = 200);
std::string ReadFile(const std::string& path);
void MakeDir(const std::string& path);
void MakeLink(const std::string& target, const std::string& path);

/// A Unix socket at `path` (nothing listens on it).
void MakeSocket(const std::string& path);
/// How many descriptors the process holds: a run must give back all it took.
int OpenDescriptors();

} // namespace melvanta::test
