#include "list/mpeg_stream.h"

#include "runtime/read_only_file.h"

namespace melvanta {

void ParseMpegStream(std::string_view, std::int64_t, std::int64_t, AudioInfo&) {}

void ReadMpegStream(ReadOnlyFile&, std::int64_t, std::int64_t, AudioInfo&) {}

} // namespace melvanta
