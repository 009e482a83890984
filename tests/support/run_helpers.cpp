#include "tests/support/run_helpers.h"

#include <exception>

namespace melvanta::test {

std::string RunCatching(const std::string& base, const std::string& folder, bool html, const ListChoices& choices)
{
  if (html)
    ChooseHtmlFormat();
  else
    ChooseTextFormat();
  try {
    CreateList(base, folder, choices);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

} // namespace melvanta::test
