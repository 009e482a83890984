#include "list/list_names.h"

#include "runtime/cp1251.h"
#include "runtime/text_encoding.h"

namespace melvanta {

namespace {

using NameWriter = void (*)(std::string&, std::string_view);

// A name that is not UTF-8 is a legacy 8-bit name, whose code page the
// option guesses; valid UTF-8 takes the usual way.
void AppendUtf8Guessing(std::string& out, std::string_view name)
{
  if (IsUtf8(name))
    AppendUtf8Name(out, name);
  else
    AppendUtf8FromGuessed(out, name);
}

void AppendCp1251Guessing(std::string& out, std::string_view name)
{
  if (IsUtf8(name))
    AppendCp1251(out, name);
  else
    AppendCp1251FromGuessed(out, name);
}

NameWriter NameWriterOf(ListEncoding encoding, V1Charset charset)
{
  const bool utf8 = encoding == ListEncoding::Utf8;
  if (charset == V1Charset::Auto)
    return utf8 ? AppendUtf8Guessing : AppendCp1251Guessing;
  return utf8 ? AppendUtf8Name : AppendCp1251;
}

} // namespace

void AppendListName(std::string& out, std::string_view name, ListEncoding encoding, V1Charset charset)
{
  NameWriterOf(encoding, charset)(out, name);
}

void AppendListPath(std::string& out, std::string_view path, ListEncoding encoding, V1Charset charset)
{
  AppendPathByName(out, path, NameWriterOf(encoding, charset));
}

} // namespace melvanta
