/*
 * Converts between a resource section's three-level directory and a flat list of resources.
 * Parsing walks the tables recursively, keeping the current type, name and language in one
 * Resource that each leaf copies. Serializing groups the list into ordered maps and sizes all
 * tables up front. It then writes the tables breadth first, then the data entries and names, then
 * the data. Table and name positions are offsets from the tree's start, while data is located by
 * address, so both sides take the address the tree is mapped at.
 */
#include "resource_tree.h"

#include <algorithm>
#include <map>

#include "pe_bytes.h"

namespace {

// One high bit marks both an entry's target as a subdirectory and its name field as a string
// offset.
constexpr uint32_t kSubdirectory = 0x80000000u, kNamed = 0x80000000u;
constexpr size_t kDirectorySize = 16, kEntrySize = 8, kDataEntrySize = 16;
// More resources than a module could hold: a directory whose entries share subdirectories
// would otherwise multiply its leaves without bound.
constexpr size_t kMaxResources = 65536;

struct Parser {
  const std::vector<uint8_t>& tree;
  uint32_t treeRva;
  std::vector<Resource>& out;
  std::string& error;

  // Comparing n with size minus at, after checking at, keeps at + n from overflowing.
  bool fits(uint64_t at, uint64_t n) const { return at <= tree.size() && n <= tree.size() - at; }

  bool readName(uint32_t field, ResourceName& name) {
    // A numbered entry must fit in 16 bits; anything larger is rejected.
    if (!(field & kNamed)) {
      if (field > 0xFFFF) return error = "damaged resource directory (an entry's number)", false;
      name = ResourceName::number(uint16_t(field));
      return true;
    }
    uint32_t at = field & ~kNamed;
    if (!fits(at, 2)) return error = "damaged resource directory (a name outside the section)", false;
    // The string is a 16-bit unit count followed by that many unterminated UTF-16 units. A zero
    // length is rejected because an empty text would read as a number.
    size_t length = peGet16(tree, at);
    if (!length || !fits(at + 2ull, length * 2ull)) return error = "damaged resource directory (a name outside the section)", false;
    // Clearing id and text makes the new name replace whatever an earlier entry left at this
    // level.
    name.id = 0;
    name.text.clear();
    for (size_t i = 0; i < length; i++) name.text.push_back(char16_t(peGet16(tree, at + 2 + i * 2)));
    return true;
  }

  // Level 0 lists types, 1 names, 2 languages, whose entries point at data entries.
  bool readDirectory(uint32_t at, int level, Resource& path) {
    if (!fits(at, kDirectorySize)) return error = "damaged resource directory (a table outside the section)", false;
    // The two counts at offsets 12 and 14 (named, then numbered entries) together give the table's
    // entries.
    size_t count = size_t(peGet16(tree, at + 12)) + peGet16(tree, at + 14);
    if (!fits(at + kDirectorySize, count * kEntrySize)) return error = "damaged resource directory (a table outside the section)", false;
    for (size_t i = 0; i < count; i++) {
      size_t entry = at + kDirectorySize + i * kEntrySize;
      // path acts as a cursor: each level overwrites only its own part, so after a subdirectory
      // returns, the next entry replaces that part.
      ResourceName& name = level == 0 ? path.type : level == 1 ? path.name : path.language;
      if (!readName(peGet32(tree, entry), name)) return false;
      uint32_t target = peGet32(tree, entry + 4);
      bool subdirectory = (target & kSubdirectory) != 0;
      // Only levels 0 and 1 may point at subdirectories and only level 2 at data entries. This
      // also stops recursion after three levels, even when tables point back at each other.
      if (subdirectory != (level < 2)) return error = "damaged resource directory (not three levels)", false;
      if (subdirectory) {
        if (!readDirectory(target & ~kSubdirectory, level + 1, path)) return false;
        continue;
      }
      if (!fits(target, kDataEntrySize)) return error = "damaged resource directory (a data entry outside the section)", false;
      uint32_t rva = peGet32(tree, target), size = peGet32(tree, target + 4);
      // The data's address becomes an offset into tree by subtracting treeRva; for example, with
      // treeRva 0x5000, data at 0x5100 is read from offset 0x100.
      if (rva < treeRva || !fits(uint64_t(rva) - treeRva, size))
        return error = "damaged resource directory (data outside the section)", false;
      // Checked before each leaf is added, so the list never grows past kMaxResources.
      if (out.size() == kMaxResources) return error = "damaged resource directory (too many resources)", false;
      Resource r = path;
      r.codePage = peGet32(tree, target + 8);
      r.data.assign(tree.begin() + (rva - treeRva), tree.begin() + (rva - treeRva) + size);
      out.push_back(std::move(r));
    }
    return true;
  }
};

// Named entries first, ordered by their code units; then numbered ones, ascending.
bool nameBefore(const ResourceName& a, const ResourceName& b) {
  // Any named entry sorts before any numbered one.
  if (a.named() != b.named()) return a.named();
  return a.named() ? a.text < b.text : a.id < b.id;
}

struct NameOrder {
  bool operator()(const ResourceName& a, const ResourceName& b) const { return nameBefore(a, b); }
};

}  // namespace

bool parseResources(const std::vector<uint8_t>& tree, uint32_t treeRva, std::vector<Resource>& resources,
                    std::string& error) {
  resources.clear();
  Resource path;
  Parser parser{tree, treeRva, resources, error};
  return parser.readDirectory(0, 0, path);
}

bool serializeResources(const std::vector<Resource>& resources, uint32_t treeRva, std::vector<uint8_t>& out,
                        std::string& error) {
  // type -> name -> language -> index into `resources`
  using Languages = std::map<ResourceName, size_t, NameOrder>;
  using Names = std::map<ResourceName, Languages, NameOrder>;
  std::map<ResourceName, Names, NameOrder> types;
  for (size_t i = 0; i < resources.size(); i++) {
    const Resource& r = resources[i];
    // The nested maps put every level in the order the format wants and reject a second resource
    // with the same three keys.
    if (!types[r.type][r.name].emplace(r.language, i).second)
      return error = "two resources of the same type, name and language", false;
  }

  // Sizes of the parts, in the order they are written.
  size_t directoryBytes = kDirectorySize + types.size() * kEntrySize;
  // One resource needs three one-entry tables, 3 × (16 + 8) = 72 bytes, so its data entry sits at
  // 72 and names start at 88.
  for (const auto& type : types) {
    directoryBytes += kDirectorySize + type.second.size() * kEntrySize;
    for (const auto& name : type.second) directoryBytes += kDirectorySize + name.second.size() * kEntrySize;
  }
  size_t dataEntriesAt = directoryBytes;
  size_t stringsAt = dataEntriesAt + resources.size() * kDataEntrySize;

  // out now holds the zeroed tables and data entries, so nameField appends strings from stringsAt
  // on.
  out.assign(stringsAt, 0);
  std::map<std::u16string, uint32_t> strings;  // each name once
  // A name field is either the number itself or its string's offset with kNamed set; a repeated
  // string reuses its first offset.
  auto nameField = [&](const ResourceName& n) -> uint32_t {
    if (!n.named()) return n.id;
    auto known = strings.find(n.text);
    if (known != strings.end()) return known->second | kNamed;
    uint32_t at = uint32_t(out.size());
    peAppend16(out, uint16_t(n.text.size()));
    for (char16_t c : n.text) peAppend16(out, uint16_t(c));
    strings.emplace(n.text, at);
    return at | kNamed;
  };
  size_t nextTable = 0, nextDataEntry = dataEntriesAt;
  // Tables get consecutive offsets from 0 in call order. Calling it first for the root puts the
  // root at offset 0, where the parser starts.
  auto writeTable = [&](size_t entries, size_t namedEntries) {
    size_t at = nextTable;
    pePut16(out, at + 12, uint16_t(namedEntries));
    pePut16(out, at + 14, uint16_t(entries - namedEntries));
    nextTable += kDirectorySize + entries * kEntrySize;
    return at;
  };
  auto namedCount = [](const auto& map) {
    size_t n = 0;
    for (const auto& e : map) n += e.first.named();
    return n;
  };
  std::vector<std::pair<size_t, size_t>> dataFields;  // data entry offset, resource index

  // Breadth first: the root, every type's table, then every name's table.
  size_t root = writeTable(types.size(), namedCount(types));
  std::vector<size_t> typeTables;
  size_t slot = root + kDirectorySize;
  for (const auto& type : types) {
    size_t table = writeTable(type.second.size(), namedCount(type.second));
    pePut32(out, slot, nameField(type.first));
    pePut32(out, slot + 4, uint32_t(table) | kSubdirectory);
    slot += kEntrySize;
    typeTables.push_back(table);
  }
  size_t t = 0;
  // This pass follows the same map order as the first, so typeTables[t] is this type's table. The
  // name tables are allocated only after all type tables.
  for (const auto& type : types) {
    size_t nameSlot = typeTables[t++] + kDirectorySize;
    for (const auto& name : type.second) {
      size_t table = writeTable(name.second.size(), namedCount(name.second));
      pePut32(out, nameSlot, nameField(name.first));
      pePut32(out, nameSlot + 4, uint32_t(table) | kSubdirectory);
      nameSlot += kEntrySize;
      size_t languageSlot = table + kDirectorySize;
      for (const auto& language : name.second) {
        pePut32(out, languageSlot, nameField(language.first));
        // Language entries point at data entries without kSubdirectory set; data entries are
        // numbered in traversal order.
        pePut32(out, languageSlot + 4, uint32_t(nextDataEntry));
        dataFields.emplace_back(nextDataEntry, language.second);
        nextDataEntry += kDataEntrySize;
        languageSlot += kEntrySize;
      }
    }
  }
  // Each resource's data is appended on an 8-byte boundary. Its data entry receives treeRva plus
  // that offset, the size and the code page, and its fourth field stays zero.
  for (const auto& field : dataFields) {
    const Resource& r = resources[field.second];
    pePadTo(out, 8);
    pePut32(out, field.first, treeRva + uint32_t(out.size()));
    pePut32(out, field.first + 4, uint32_t(r.data.size()));
    pePut32(out, field.first + 8, r.codePage);
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return true;
}
