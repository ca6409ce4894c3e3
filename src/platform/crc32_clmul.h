#pragma once
#include <cstddef>
#include <cstdint>

// The table-driven update, and the carry-less multiplication one for at least 64 bytes.
uint32_t crc32UpdateTable(uint32_t reg, const void* data, size_t size);
bool crcClmulAvailable();
uint32_t crc32Clmul(uint32_t reg, const unsigned char* data, size_t size);
