#pragma once

class ArchiveFile;
class PackedDataStream;

// Turns a volume's name into the next volume's name, in place, changing only the name part.
// False (name unchanged) when the result would not fit `nameBytes`.
bool nextVolumeName(char* name, int nameBytes, bool oldNumbering);
// Closes the current volume and opens the next one in the same archive object, positioned on
// the continuation. False when the user gave up (the previous volume is open again where it
// was) or when the new volume is no archive (`failure` of the archive says so).
bool switchVolume(ArchiveFile& archive, PackedDataStream* stream);
