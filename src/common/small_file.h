#pragma once

#include <cstddef>
#include <string>

namespace trevolin {

enum class SmallFileRead { read, missing, failed, notAFile, tooLarge };

// Reads the regular file at `path` whole into `bytes` when it holds at most `limit` bytes. It
// is opened without waiting (a FIFO in its place would wait for a writer for ever) and looked
// at before a byte is read; the bound holds while reading too (the file may grow, or tell no
// size). A link is followed: what it points to is held to the same rules.
SmallFileRead readSmallFile(const std::string& path, std::size_t limit, std::string& bytes);

}  // namespace trevolin
