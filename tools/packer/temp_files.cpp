#include "temp_files.h"

#include <atomic>
#include <cstring>
#include <new>

#include "temp_files_internal.h"

// A list that only grows at its head. A node is published by one atomic store after it is
// complete, and unregistering only clears its flag, so the handler may walk the list at any moment.
namespace {

std::atomic<TempFileNode*> listHead{nullptr};

}  // namespace

TempFileNode* firstTempFile() { return listHead.load(std::memory_order_acquire); }

void registerTempFile(const std::string& path) {
  installInterruptHandlers();
  void* memory = ::operator new(sizeof(TempFileNode) + path.size() + 1);
  TempFileNode* node = new (memory) TempFileNode;
  std::memcpy(node->path(), path.c_str(), path.size() + 1);
  node->live.store(true, std::memory_order_relaxed);
  TempFileNode* head = listHead.load(std::memory_order_relaxed);
  do {
    node->next = head;
  } while (!listHead.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
}

void unregisterTempFile(const std::string& path) {
  // Nodes are never freed: a handler running on another thread may be reading them.
  for (TempFileNode* n = firstTempFile(); n; n = n->next)
    if (n->live.load(std::memory_order_relaxed) && std::strcmp(n->path(), path.c_str()) == 0) {
      n->live.store(false, std::memory_order_release);
      return;
    }
}
