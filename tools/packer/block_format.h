#pragma once
#include <cstdint>

// Constants of the archive block format as the writer produces it.
namespace blockfmt {

constexpr uint8_t kMarker[7] = {'K', 'i', 'v', '!', 0x1A, 0x07, 0x00};

constexpr uint8_t kMainHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kSubBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;

// Main header flags.
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kMainEncryptVersion = 0x0200;

// File header and sub-block flags.
constexpr uint16_t kFileContinuedFromPrevious = 0x0001;
constexpr uint16_t kFileContinuedInNext = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileWindowMask = 0x00E0;
constexpr uint16_t kFileWindow4M = 0x00C0;
constexpr uint16_t kFileDirectory = 0x00E0;
constexpr uint16_t kFileLargeSizes = 0x0100;
constexpr uint16_t kFileUnicodeName = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileExtTime = 0x1000;
constexpr uint16_t kDataFollows = 0x8000;

// End block flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndVolumeNumber = 0x0008;

constexpr uint8_t kUnpackVersion = 29;
constexpr uint8_t kMethodStore = 0x30;
constexpr uint8_t kHostWindows = 2;  // attributes are taken as stored

// Attribute bits.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

constexpr uint8_t kCommentUtf16 = 0x01;  // sub-block flag of "CMT"

constexpr int kMainHeaderSize = 13;
constexpr int kFileHeaderFixedSize = 32;
constexpr int kSaltSize = 8;

}  // namespace blockfmt
