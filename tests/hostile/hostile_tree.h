#pragma once

#include "tests/list/run_helpers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvanta::test {

/// A text as the HTML list writes it: & < > " as entities, the rest as is.
std::string Html(std::string_view text);

/// One expected data row: Windows-1251 name and path as they are before
/// any HTML escaping, and the five tag texts of a file with a trailer.
struct Row {
  std::string Name;
  std::string Path;
  std::optional<std::vector<std::string>> Tag;
};

/// The whole expected list: head, rows numbered from 1, and the closing
/// line of an HTML list unless the run ended by an error.
std::string ListBytes(bool html, const std::vector<Row>& rows, bool closed = true, std::string_view separator = "|");

/// Removes a tree that may be deeper than PATH_MAX allows to name, working
/// relative to open folders. Missing is not an error.
void RemoveTree(const std::string& path);

/// An open descriptor, closed when the object goes.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  int Get() const { return fd_; }

private:
  int fd_;
};

/// Creates `chain` as nested folders below `root`, one inside the other,
/// working relative to open folders so that the chain may pass PATH_MAX, and
/// returns the deepest folder open. With `fileAtEachLevel`, that empty file
/// is created in `root` and in every folder of the chain.
Fd MakeChain(const std::string& root, const std::vector<std::string>& chain, const std::string& fileAtEachLevel);

/// Creates an empty file `name` inside the open folder `folder`.
void TouchAt(const Fd& folder, const std::string& name);

} // namespace melvanta::test
