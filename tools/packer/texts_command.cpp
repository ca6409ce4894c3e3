/*
 * Runs the texts command. It reads at most the first 4096 bytes of the chosen module, or of the
 * default module when no -sfx is given. It learns from them whether the module is the Windows one,
 * and writes that kind's translation template to out.
 */
#include "texts_command.h"

#include <iostream>

#include "module_image.h"
#include "module_texts.h"
#include "pack_command.h"
#include "pack_error.h"
#include "packer_fs.h"

int runTextsCommand(const std::vector<std::string>& args, std::ostream& out) {
  std::string module;
  for (size_t i = 1; i < args.size(); i++) {
    // The path follows -sfx directly, with no space, and a later -sfx replaces an earlier one.
    if (args[i].compare(0, 4, "-sfx") == 0) {
      module = args[i].substr(4);
    } else {
      std::cerr << "kivpack: texts takes only -sfx<module>, not " << args[i] << "\n";
      return PackUsage;
    }
  }
  if (module.empty()) module = defaultModule();
  std::string head;
  try {
    InputFile in(module);
    head.resize(4096);
    head.resize(in.read(&head[0], head.size()));
  } catch (const PackError& e) {
    std::cerr << "kivpack: " << e.what() << "\n";
    return PackFailed;
  }
  out << translationTemplate(inspectModuleImage(head).windows);
  // A stream that failed while the template was written makes the command fail.
  return out ? PackOk : PackFailed;
}
