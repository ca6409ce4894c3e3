#pragma once
#include <cstddef>

// Heap allocation whose failure is the run's memory error ("Not enough memory", fatal).
void* allocOrDie(size_t size);
void* reallocOrDie(void* block, size_t size);
void freeMemory(void* block);
