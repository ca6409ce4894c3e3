/*
 * Encrypts entries and whole block headers with keys derived from a password and fixed salts, and
 * checks what extraction does with right, wrong and cancelled passwords. encrypt pads and encrypts
 * a string; encryptedEntry wraps the result in an entry block under kSalt1, and encryptedHeader
 * builds a salted header block under kSalt2. Each test queues its password answers on the
 * fixture's UI, and storedPassword is cleared between runs so the next run prompts again.
 */
#include <vector>

#include "extract_fixture.h"
#include "encryption.h"

namespace {

const std::string kSalt1("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
const std::string kSalt2("\x11\x12\x13\x14\x15\x16\x17\x18", 8);

// handsOff goes straight to deriveEntryKey; encryptedEntry sets it for unpackVersion 36 and up.
std::string encrypt(const std::string& plain, const std::string& password, const std::string& salt, bool handsOff) {
  EntryKey key;
  EXPECT_TRUE(deriveEntryKey(password, reinterpret_cast<const uint8_t*>(salt.data()), handsOff, key));
  std::vector<uint8_t> data(plain.begin(), plain.end());
  AesEncryptor aes(key);
  aes.encryptPadded(data);
  return std::string(data.begin(), data.end());
}

// CRC and size come from the plain data, so the check passes only when decryption with the right
// key gives that data back.
std::string encryptedEntry(const std::string& name, const std::string& data, const std::string& password,
                           uint8_t unpackVersion = 29) {
  TestEntry e;
  e.name = name;
  e.flags = 0x0004;
  e.salt = kSalt1;
  e.unpackVersion = unpackVersion;
  e.unpackedSize = int64_t(data.size());
  e.crc = testCrc32(data);
  e.packed = encrypt(data, password, kSalt1, unpackVersion >= 36);
  return entryBlock(e);
}

// A block whose header is encrypted: its salt, the padded encrypted header, then its data.
std::string encryptedHeader(const std::string& block, size_t headerSize, const std::string& password) {
  // Only the first headerSize bytes are encrypted; the rest, the entry's data, follows unchanged
  // after the salt and the encrypted header.
  return kSalt2 + encrypt(block.substr(0, headerSize), password, kSalt2, false) + block.substr(headerSize);
}

TEST_F(ExtractTest, EncryptedFilesAskForThePasswordOnce) {
  // The second entry uses version 36, so its key is derived with handsOff set, while the first
  // keeps the default 29.
  std::string archive = simpleArchive(encryptedEntry("a.txt", "first secret", "pw") +
                                      encryptedEntry("b.txt", "second secret, longer than a block", "pw", 36));
  ui.ui.passwordAnswers = {"pw"};
  EXPECT_EQ(run(archive), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("a.txt"), "first secret");
  EXPECT_EQ(content("b.txt"), "second secret, longer than a block");
}

TEST_F(ExtractTest, WrongPasswordFailsTheCrc) {
  ui.ui.passwordAnswers = {"wrong"};
  EXPECT_EQ(run(simpleArchive(encryptedEntry("a.txt", "first secret", "pw"))), ExitCrc);
  EXPECT_TRUE(saw("CRC failed in the encrypted file a.txt (wrong password ?)")) << ui.ui.allText();
  EXPECT_FALSE(exists("a.txt"));

  // Over an earlier install, the earlier file stays.
  writeWholeFile(dest.file("a.txt"), "earlier");
  // With overwriteAll set, the existing a.txt is a replace target; a directory count of one shows
  // nothing else, such as a partial file, is left beside it.
  installerState.overwriteAll = true;
  ui.ui.passwordAnswers = {"wrong"};
  EXPECT_EQ(run(simpleArchive(encryptedEntry("a.txt", "first secret", "pw"))), ExitCrc);
  EXPECT_EQ(content("a.txt"), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(ExtractTest, EncryptedEntryOfAnOldVersionIsNeverTakenForCorrect) {
  TestEntry e;
  e.name = "old.txt";
  e.flags = 0x0004;
  e.unpackVersion = 20;
  // Sixteen zero bytes whose CRC matches the declared one: reading the data as plain would pass
  // the check, so ExitCrc shows the version-20 entry is rejected.
  e.packed = std::string(16, '\0');
  e.unpackedSize = 16;
  e.crc = testCrc32(std::string(16, '\0'));
  ui.ui.passwordAnswers = {"pw"};
  EXPECT_EQ(run(simpleArchive(entryBlock(e))), ExitCrc);
  EXPECT_FALSE(exists("old.txt"));
}

std::string encryptedHeaderArchive(const std::string& password) {
  std::string file = fileEntry("inside.txt", "behind encrypted headers");
  // file.size() - 24 leaves the 24-byte text "behind encrypted headers" outside the encrypted
  // header, while the end block is encrypted whole.
  std::string end = endBlock();
  return kArchiveMarker + mainHeaderBlock(0x0080) + encryptedHeader(file, file.size() - 24, password) +
         encryptedHeader(end, end.size(), password);
}

TEST_F(ExtractTest, EncryptedHeaders) {
  ui.ui.passwordAnswers = {"pw"};
  EXPECT_EQ(run(encryptedHeaderArchive("pw")), ExitOk) << ui.ui.allText();
  EXPECT_EQ(content("inside.txt"), "behind encrypted headers");

  // A wrong password shows as a header CRC failure naming the archive; nothing is extracted.
  ui.ui.lines.clear();
  // Cleared so the second run asks again instead of reusing "pw" from the first.
  std::memset(storedPassword, 0, sizeof storedPassword);
  std::filesystem::remove(dest.file("inside.txt"));
  ui.ui.passwordAnswers = {"bad"};
  EXPECT_EQ(run(encryptedHeaderArchive("pw")), ExitCrc);
  EXPECT_TRUE(saw("CRC failed in the encrypted file")) << ui.ui.allText();
  EXPECT_TRUE(saw("setup.exe (wrong password ?)"));
  EXPECT_FALSE(exists("inside.txt"));
}

// What a wrong password decrypts to may as well carry an impossible size or a file header with a
// wrong check value: still the wrong-password text, never "header is corrupt".
TEST_F(ExtractTest, GarbageBehindEncryptedHeadersIsAWrongPassword) {
  std::string file = fileEntry("inside.txt", "behind encrypted headers");
  std::string tooShort = file, badCheck = file;
  // Both broken copies are encrypted with the right password, so the reader meets the same kind of
  // garbage a wrong password would give.
  tooShort[5] = 3;  // header size 3
  tooShort[6] = 0;
  badCheck[0] ^= 0x55;
  for (const std::string& block : {tooShort, badCheck}) {
    ui.ui.lines.clear();
    std::memset(storedPassword, 0, sizeof storedPassword);
    ui.ui.passwordAnswers = {"pw"};
    std::string archive = kArchiveMarker + mainHeaderBlock(0x0080) + encryptedHeader(block, block.size() - 24, "pw");
    EXPECT_EQ(run(archive), ExitCrc) << ui.ui.allText();
    EXPECT_TRUE(saw("setup.exe (wrong password ?)")) << ui.ui.allText();
    EXPECT_FALSE(saw("header is corrupt")) << ui.ui.allText();
    EXPECT_FALSE(exists("inside.txt"));
  }
}

TEST_F(ExtractTest, CancelledHeaderPasswordEndsTheRun) {
  std::string path = putModule(encryptedHeaderArchive("pw"));
  ui.ui.passwordAnswers = {"\x18"};
  EXPECT_EQ(extractArchive(path.c_str()), ExitCancelled);
}

}  // namespace
