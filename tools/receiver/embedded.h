#pragma once

// The files of web/ as the build embeds them (embed_web.cmake writes the
// definitions).

#include <cstddef>

namespace receiver::embedded {

struct File {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

extern const File kFiles[];
extern const std::size_t kFileCount;

} // namespace receiver::embedded
