#include "list/audio_taglib.h"

namespace melvanta {

bool ReadAudioTags(ReadOnlyFile&, AudioKind, FieldSet, AudioInfo&, FetchBudget*) { return true; }

} // namespace melvanta
