/*
 * Returns archive names as they are, with no separator conversion.
 */
#include "name_encoding.h"

std::string localSeparators(const std::string& archiveName) { return archiveName; }
