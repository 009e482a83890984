#pragma once

#include "list/list_formats.h"

#include <string>

namespace melvanta {

struct ListChoices;

/// One run with the settings `choices`, which the run only reads and which
/// outlive it (the fetch threads read them too): creates `baseName` +
/// ListFileName's extension (always appended), writes the list of `folder`
/// through Host, closes it. A stopped run ends normally; an error is thrown
/// after the list file has been closed with every row written so far.
void CreateList(const std::string& baseName, const std::string& folder, const ListChoices& choices);

/// The same run, written to an open descriptor that the caller keeps
/// (standard output for the command line).
void CreateListOnDescriptor(int fd, const std::string& folder, const ListChoices& choices);

/// The name CreateList gives the list file of a run of `records`: ".csv",
/// ".jsonl", ".html" for the report, else ".html" or ".txt" as HtmlMode is.
std::string ListFileName(const std::string& baseName, RecordFormat records);

} // namespace melvanta
