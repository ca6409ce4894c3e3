#pragma once
#include <cstddef>

// Heap allocation whose failure is the run's memory error ("Not enough memory", fatal).
void* allocOrDie(size_t size);
void* reallocOrDie(void* block, size_t size);
void freeMemory(void* block);
// A large block read at random (the PPMd model's heap). Where the system has large pages, it is
// asked to back the block with them, so that fewer address translations miss, and the block
// starts on a large-page boundary so that all of it can be. A hint only: nothing else changes
// when the system declines. Freed with freeLarge and the same size.
void* allocLargeOrDie(size_t size);
void freeLarge(void* block, size_t size);
