#pragma once

#include "list/choices.h"
#include "list/list_host.h"
#include "list/list_state.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace melvanta::test {

/// A host for runs without a window: records every count and every event
/// processing, and can press Stop or run any action at a chosen processing.
class FakeHost : public ListHost {
public:
  FakeHost();  ///< Installs itself as the run's Host and resets the list state.
  ~FakeHost() override;

  void ProcessMessages() override;
  bool SubfoldersChecked() override
  {
    Calls.emplace_back("subfolders?");
    return Subfolders;
  }
  std::string SeparatorText() override { return Separator; }
  void ShowCount(std::string_view caption) override;
  FolderReader& Folders() override { return Reader != nullptr ? *Reader : SystemFolderReader(); }
  bool SkipUnopenable(const OpenError& error) override;
  void FolderNotSearched(std::string_view path, int err) override;
  bool SkipUnreadableFolder(std::string_view path, int err) override;

  bool Subfolders = false;
  std::string Separator = "|";
  /// Sets StopRequested at this processing (1-based); 0 never.
  int StopAtProcessing = 0;
  /// Runs at every processing with its 1-based number.
  std::function<void(int)> OnProcess;

  /// How the walk reads folders; nullptr for the system's readdir.
  FolderReader* Reader = nullptr;
  /// Leave out files that cannot be opened, and folders whose reading fails.
  bool KeepGoing = false;

  int Processings = 0;
  std::vector<std::string> Counts;
  /// Counts and processings in the order they came: "1 2 P 3 P" is two
  /// rows, a processing, a third row and a processing.
  std::string Trace;
  /// What the run reported: the skipped files' messages, and "path: errno"
  /// of every folder not searched or not read to its end.
  std::vector<std::string> SkippedFiles;
  std::vector<std::string> FoldersNotSearched;
  std::vector<std::string> FoldersUnreadable;
  /// Every call the run made of the host, in order.
  std::vector<std::string> Calls;

  /// The settings a test hands to its runs, as a front end keeps its own:
  /// the window's list until the test chooses others.
  ListChoices Choices;

private:
  // Every run a test starts while the host exists reports to it.
  RunScope run_;
};

/// A folder reader that gives every folder's entries in a chosen order: the
/// names of `order` first, in that order, then the others in the
/// directory's own.
class OrderedFolderReader final : public FolderReader {
public:
  explicit OrderedFolderReader(std::vector<std::string> order);
  void Rewind(DIR* dir) override;
  const dirent* Read(DIR* dir) override;

private:
  struct Folder {
    std::vector<dirent> Entries;
    std::size_t Next = 0;
  };
  std::vector<std::string> order_;
  std::map<DIR*, Folder> folders_;
};

} // namespace melvanta::test
