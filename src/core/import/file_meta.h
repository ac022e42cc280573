#pragma once
// What kind of recording a path holds and, where the format keeps them, who
// drove, which run, where, with which car and when. Looks only at the
// extension, the head of the file or the small companion files, so it is
// cheap enough for every entry of a folder listing.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace vorn {

struct FileMeta {
    std::string format;  // "MoTeC", "WinTAX", "Cosworth PDS", "Pi Toolbox", "CSV", "QVR", or the extension in capitals
    std::string driver;
    std::string run;
    std::string track;
    std::string car;
    std::string date;  // as the format writes it
    std::optional<Msg> fault;  // why the reader refuses this file; the other fields are then empty

    bool operator==(const FileMeta&) const = default;
};

// Never fails: what cannot be read is left empty.
FileMeta detect_file_meta(const std::filesystem::path& path);

} // namespace vorn
