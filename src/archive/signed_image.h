#pragma once
#include <cstdint>

// An installer signed after packing carries the signature's certificate table at the end of the
// file, after the archive; the executable header's data directory 4 gives its file offset. The
// archive ends there, not at the end of the file.

// The number of leading file bytes that `certificateTableStart` needs to see.
constexpr int kImageHeadBytes = 1024;

// The certificate table's file offset from the first bytes of an executable image, or -1 when the
// image is not a PE image or is not signed.
int64_t certificateTableStart(const uint8_t* head, int size);
