/*
 * Walks the command-line inputs depth first and turns each file and folder into a ScannedEntry
 * with a backslash-separated archive name. Broken links, special files and the archive's own
 * outputs become warnings or notes instead of failures. scanInputs sorts the inputs and feeds each
 * to Scanner::addTopLevel, which hands folders to addFolderContents and everything else to add; it
 * then calls finish to reject duplicate names. openFolders_ holds the identities of the folders
 * being walked, so a link back to one of them is skipped rather than followed forever.
 */
#include "file_scanner.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "pack_error.h"

namespace {

class Scanner {
 public:
  explicit Scanner(const OwnOutputs& own) : own_(own) {}
  ScanResult result;

  void addTopLevel(const std::string& input) {
    std::string path = input;
    while (path.size() > 1 && isPathSeparator(path.back())) path.pop_back();
    PathInfo info;
    std::string error;
    // A path that cannot be examined is fatal unless it is itself a link; then it is only a broken
    // link and is skipped with a warning.
    if (!statPath(path, info, error)) {
      if (!isLink(path)) throw PackError("cannot find " + input + ": " + error);
      skipBrokenLink(path, error);
      return;
    }
    size_t cut = path.size();
    while (cut > 0 && !isPathSeparator(path[cut - 1])) cut--;
    std::string last = path.substr(cut);
#ifdef _WIN32
    if (last.size() == 2 && last[1] == ':') last.clear();  // a bare drive
#endif
    // These forms have no usable last component, so the folder's entries are stored at the
    // archive's root: "src/." stores src/a.c as "a.c".
    if (last == "." || last == ".." || last.empty() || path == "/") {
      if (!info.isDirectory) throw PackError("cannot store " + input + ": not a folder");
      addFolderContents(path, "", info);  // the folder's contents, without a prefix
      return;
    }
    // Here files of the archive being written are recognised by path; inside folders they are
    // recognised by the parent folder's identity and the name.
    if (!info.isDirectory && own_.matchesPath(path)) {
      leaveOut(path);
      return;
    }
    add(path, checkedName(last, input), info);
  }

  void finish() {
    // Names are compared across all inputs: "a/x" and "b/x" both become "x" and make the scan
    // fail.
    std::set<std::string> seen;
    for (const ScannedEntry& e : result.entries)
      if (!seen.insert(e.archiveName).second)
        throw PackError("two inputs would be stored under the same name " + e.archiveName);
  }

 private:
  const OwnOutputs& own_;
  std::vector<std::pair<uint64_t, uint64_t>> openFolders_;  // folders being walked, to notice cycles

  void skipBrokenLink(const std::string& path, const std::string& error) {
    result.warnings.push_back("skipped " + path + ": a link whose target cannot be reached (" + error + ")");
  }

  void leaveOut(const std::string& path) {
    result.notes.push_back("left out " + path + ": it belongs to the archive being written");
  }

  static std::string checkedName(const std::string& component, const std::string& path) {
    // A backslash inside one component would read as a folder boundary in the archive, so it is
    // refused.
    if (component.find('\\') != std::string::npos)
      throw PackError("cannot store " + path + ": the name contains \"\\\", which separates folders in the archive");
    return component;
  }

  // The installer writes its files under names of this form and never extracts an entry so
  // named: such an entry would never arrive.
  static bool reservedName(const std::string& name) {
    // Only the last component is checked, ignoring case: "docs\__KIV_tmp" is reserved.
    size_t last = name.find_last_of('\\');
    std::string part = name.substr(last == std::string::npos ? 0 : last + 1);
    static const char kReserved[] = "__kiv_";
    if (part.size() < 6) return false;
    for (size_t i = 0; i < 6; i++)
      if (std::tolower(static_cast<unsigned char>(part[i])) != kReserved[i]) return false;
    return true;
  }

  // Windows refuses control characters in names; the installer and kivpack x write each as '_'.
  // The archive keeps the name as it is.
  static bool hasControlCharacter(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c > 0 && c < 0x20; });
  }

  void add(const std::string& path, const std::string& name, const PathInfo& info) {
    if (reservedName(name)) {
      result.warnings.push_back("skipped " + path + ": names starting with __kiv_ are kept for the installer's temporary files");
      return;
    }
    // When the name has no backslash, npos + 1 wraps to 0 and the whole name is checked.
    if (hasControlCharacter(name.substr(name.find_last_of('\\') + 1)))
      result.warnings.push_back("stored " + path + " (shown with ? for each control character): its name has control "
                                "characters, which Windows does not allow; the installer writes each as _");
    if (info.isDirectory) {
      // A folder's contents are added before its own entry.
      addFolderContents(path, name, info);
      result.entries.push_back({path, name, info});
    } else if (info.isRegular) {
      result.entries.push_back({path, name, info});
    } else {
      result.warnings.push_back("skipped " + path + ": not a regular file or folder");
    }
  }

  void addFolderContents(const std::string& path, const std::string& prefix, const PathInfo& info) {
    // Folders are identified by volume and file id, so a link leading back to any folder still on
    // the stack is caught even under another path.
    std::pair<uint64_t, uint64_t> id(info.volumeId, info.fileId);
    if (std::find(openFolders_.begin(), openFolders_.end(), id) != openFolders_.end()) {
      result.warnings.push_back("skipped " + path + ": a link back to a folder above it");
      return;
    }
    openFolders_.push_back(id);
    std::vector<std::string> names = listDirectory(path);
    // Sorting makes the archive independent of the order in which the file system lists entries.
    std::sort(names.begin(), names.end());
    std::string base = path;
    if (!base.empty() && !isPathSeparator(base.back())) base += '/';
    for (const std::string& n : names) {
      std::string child = base + n;
      PathInfo childInfo;
      std::string error;
      if (!statPath(child, childInfo, error)) {
        if (!isLink(child)) throw PackError("cannot read " + child + ": " + error);
        skipBrokenLink(child, error);
        continue;
      }
      // The check uses the parent folder's identity plus the child's name, not the path that was
      // walked.
      if (!childInfo.isDirectory && own_.matches(info.volumeId, info.fileId, n)) {
        leaveOut(child);
        continue;
      }
      std::string name = prefix.empty() ? checkedName(n, child) : prefix + "\\" + checkedName(n, child);
      add(child, name, childInfo);
    }
    // Popping on the way out lets the same folder be reached again through a sibling link without
    // being taken for a cycle.
    openFolders_.pop_back();
  }
};

}  // namespace

ScanResult scanInputs(const std::vector<std::string>& inputs, const OwnOutputs& own) {
  // Inputs are taken in name order so that the archive does not depend on the order of the arguments.
  std::vector<std::string> sorted = inputs;
  std::sort(sorted.begin(), sorted.end());
  Scanner s(own);
  for (const std::string& in : sorted) s.addTopLevel(in);
  s.finish();
  return std::move(s.result);
}
