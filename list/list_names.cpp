#include "list/list_names.h"

#include "list/list_state.h"
#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

namespace melvanta {

void AppendListName(std::string& out, std::string_view name)
{
  // A name that is not UTF-8 is a legacy 8-bit name, whose code page the
  // option guesses; valid UTF-8 takes the usual way.
  if (Choices.TrailerCharset == V1Charset::Auto && !IsUtf8(name)) {
    if (Choices.Encoding == ListEncoding::Utf8)
      AppendUtf8FromGuessed(out, name);
    else
      AppendCp1251FromGuessed(out, name);
  } else if (Choices.Encoding == ListEncoding::Utf8)
    AppendUtf8Name(out, name);
  else
    AppendCp1251(out, name);
}

void AppendListPath(std::string& out, std::string_view path) { AppendPathByName(out, path, AppendListName); }

} // namespace melvanta
