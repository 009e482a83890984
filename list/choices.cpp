#include "list/choices.h"

namespace melvanta {

std::span<const Field> ListedFields(const ListChoices& choices)
{
  if (!choices.Fields.empty())
    return choices.Fields;
  if (choices.Records == RecordFormat::Jsonl)
    return DefaultRecordFields;
  return DefaultColumns;
}

FieldSet ChosenFields(const ListChoices& choices)
{
  FieldSet set = choices.Gathered;
  // A sorted list reads what its order needs, listed or not.
  for (const SortField& field : choices.Sort)
    set.Add(field.Key);
  for (Field field : ListedFields(choices))
    set.Add(field);
  return set;
}

std::string ChosenMask(const ListChoices& choices)
{
  if (choices.Types.empty())
    return "*.mp3";
  std::string mask;
  for (const std::string& type : choices.Types) {
    if (!mask.empty())
      mask += ';';
    mask.append("*.").append(type);
  }
  return mask;
}

} // namespace melvanta
