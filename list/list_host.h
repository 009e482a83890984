#pragma once

#include <string>
#include <string_view>

namespace melvanta {

/// What a run needs of the front end that started it: the window, the
/// command line, or a test.
class ListHost {
public:
  virtual ~ListHost() = default;
  /// Handles pending events; a Stop click (or a signal) lands here.
  virtual void ProcessMessages() = 0;
  /// Whether subfolders are walked, read each time a folder's files are done.
  virtual bool SubfoldersChecked() = 0;
  /// The separator, already in Windows-1251, read at the start of a text run.
  virtual std::string SeparatorText() = 0;
  /// Shows the count of listed files.
  virtual void ShowCount(std::string_view caption) = 0;
};

} // namespace melvanta
