#pragma once
#include <cstddef>

// Heap allocation whose failure is the run's memory error ("Not enough memory", fatal).
void* allocOrDie(size_t size);
void* reallocOrDie(void* block, size_t size);
void freeMemory(void* block);
// Asks the system to back a large block read at random (the PPMd model's heap) with large pages
// where it can, so that fewer address translations miss. A hint only: nothing changes when the
// system declines.
void preferLargePages(void* block, size_t size);
