/*
 * Converts names by the encoding set at the moment of each call; AppendListPath passes
 * AppendListName on, so both follow one choice.
 */
#include "list/list_names.h"

#include "list/list_state.h"
#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

namespace melvanta {

void AppendListName(std::string& out, std::string_view name)
{
  if (Choices.Encoding == ListEncoding::Utf8)
    AppendUtf8Name(out, name);
  else
    AppendCp1251(out, name);
}

void AppendListPath(std::string& out, std::string_view path) { AppendPathByName(out, path, AppendListName); }

} // namespace melvanta
