#pragma once
#include <cstddef>

// Heap allocation. The layers below the installer use the try forms and return Status::Memory
// when they give null; the front ends and the installer use the OrDie forms, whose failure calls
// the handler the installer set (it reports "Not enough memory" and ends the run).
void* tryAllocate(size_t size);
void* tryReallocate(void* block, size_t size);  // null: the block is as it was
void freeMemory(void* block);
// A large block read at random (the PPMd model's heap, the LZ window). Where the system has large
// pages, it is asked to back the block with them, so that fewer address translations miss, and
// the block starts on a large-page boundary so that all of it can be. A hint only: nothing else
// changes when the system declines. Freed with freeLarge and the same size; null when there is
// no memory.
void* tryAllocateLarge(size_t size);
void freeLarge(void* block, size_t size);

void* allocOrDie(size_t size);
void* reallocOrDie(void* block, size_t size);
// Called by the OrDie forms when an allocation fails; never returns.
using OutOfMemoryHandler = void (*)();
void setOutOfMemoryHandler(OutOfMemoryHandler handler);
