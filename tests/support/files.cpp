#include "tests/support/files.h"

#include "formats/id3v1.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace melvanta::test {

TempDir::TempDir()
{
  // mkdtemp() overwrites the X's in place, so `pattern` holds the real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "melvanta-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir()
{
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string Trailer(std::string_view title, std::string_view artist, std::string_view album, std::string_view year,
                    std::string_view comment, unsigned char genre)
{
  std::string t(128, '\0');
  t.replace(0, 3, "TAG");
  // Replaces as many bytes as it inserts, so the trailer stays 128 bytes long: in a field of width
  // 4, "19" leaves two zero bytes and "19995" loses its last digit.
  auto put = [&](TrailerField field, std::string_view text) {
    auto width = static_cast<std::size_t>(field.Length);
    t.replace(static_cast<std::size_t>(field.Offset), std::min(width, text.size()), text.substr(0, width));
  };
  put(TrailerLayout::Title, title);
  put(TrailerLayout::Artist, artist);
  put(TrailerLayout::Album, album);
  put(TrailerLayout::Year, year);
  put(TrailerLayout::Comment, comment);
  t[127] = static_cast<char>(genre);
  return t;
}

std::string Track11(std::string trailer, char track)
{
  trailer[125] = '\0';
  trailer[126] = track;
  return trailer;
}

void WriteFile(const std::string& path, std::string_view bytes)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

void WriteMp3(const std::string& path, const std::optional<std::string>& trailer, std::size_t audioBytes)
{
  // The filler byte is the letter U, so it cannot form a "TAG" mark. With the default size and a
  // 128-byte trailer the file has 328 bytes.
  std::string bytes(audioBytes, '\x55');
  if (trailer)
    bytes += *trailer;
  WriteFile(path, bytes);
}

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file sets the fail state of `s`, not of `in`, and still gives an empty string.
  s << in.rdbuf();
  return s.str();
}

void MakeDir(const std::string& path) { fs::create_directories(path); }

// The target is stored as given and need not exist; a relative one is resolved from the link's own
// folder.
void MakeLink(const std::string& target, const std::string& path)
{
  if (::symlink(target.c_str(), path.c_str()) != 0)
    throw std::runtime_error("symlink failed: " + path);
}


int OpenDescriptors()
{
  int count = 0;
  // The descriptor the iterator opens for this listing is counted too, so compare two results of
  // this function rather than one with a fixed number.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    (void)entry, ++count;
  return count;
}

void MakeSocket(const std::string& path)
{
  sockaddr_un address{};
  // A path that fills sun_path completely is refused as well, since the terminating zero needs a
  // byte.
  if (path.size() >= sizeof address.sun_path)
    throw std::runtime_error("socket path too long: " + path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // A failed socket() is caught here too, because bind() on -1 fails. Closing the descriptor
  // leaves the socket's entry in the folder.
  int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
  if (bound != 0)
    throw std::runtime_error("bind failed: " + path);
}

} // namespace melvanta::test
