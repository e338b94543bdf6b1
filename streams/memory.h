// Memory for buffers that grow with the text. Running out of it is the
// fatal stop with io::notEnoughMemory, as for any other failure that nobody
// can handle.
#pragma once

#include <cstddef>

// `block` (null for a new one) resized to `bytes` bytes, its content kept;
// std::free releases it.
void* growMemory(void* block, std::size_t bytes);
