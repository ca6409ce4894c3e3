#pragma once
#include <ostream>
#include <string>
#include <vector>

// "kivpack texts [-sfx<module>]": writes the translation template of the module's texts.
int runTextsCommand(const std::vector<std::string>& args, std::ostream& out);
