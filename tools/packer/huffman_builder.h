#pragma once
#include <cstdint>
#include <vector>

// Optimal prefix code lengths for symbol frequencies with no code longer than `maxLength`
// (length-limited by package-merge). Symbols of frequency 0 get length 0; a single used
// symbol gets length 1. Requires (number of used symbols) <= 2^maxLength.
std::vector<uint8_t> buildCodeLengths(const std::vector<uint32_t>& freqs, unsigned maxLength);

// Canonical codes for a list of lengths: shorter codes first, within one length in
// increasing symbol order (the order the decoder's tables assume).
std::vector<uint16_t> buildCanonicalCodes(const std::vector<uint8_t>& lengths);
