#pragma once
#include <string>

// The English text of a string-table id of the module core with `arg` in its placeholder, in
// UTF-8; "" for an id without text.
std::string coreMessage(int id, const char* arg);
