// Intrusive lists and the task list.
#include "engine/task_list.h"

uint32_t g_TaskSerial = 0;

// ---------------------------------------------------------------------------------
// QB_LooseList
// ---------------------------------------------------------------------------------

int QB_LooseList::PushFront(QB_ListNode* node) {
  if (node == nullptr) return 0;
  node->prev = nullptr;
  node->next = head;
  if (head == nullptr) tail = node;
  else head->prev = node;
  head = node;
  return 1;
}

int QB_LooseList::PushBack(QB_ListNode* node) {
  if (node == nullptr) return 0;
  node->next = nullptr;
  node->prev = tail;
  if (tail == nullptr) head = node;
  else tail->next = node;
  tail = node;
  return 1;
}

int QB_LooseList::InsertBefore(QB_ListNode* position, QB_ListNode* node) {
  if (position == nullptr || node == nullptr) return 0;
  node->next = position;
  node->prev = position->prev;
  if (position->prev == nullptr) head = node;
  else position->prev->next = node;
  position->prev = node;
  return 1;
}

int QB_LooseList::Unlink(QB_ListNode* node) {
  if (node == nullptr) return 0;
  if (node->prev == nullptr) head = node->next;
  else node->prev->next = node->next;
  if (node->next == nullptr) tail = node->prev;
  else node->next->prev = node->prev;
  node->next = nullptr;
  node->prev = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------------
// QB_LooseRingList
// ---------------------------------------------------------------------------------

void QB_LooseRingList::Insert(QB_ListNode* node) {
  if (node == nullptr) return;
  if (current == nullptr) {
    node->next = node;
    node->prev = node;
  } else {
    node->prev = current;
    node->next = current->next;
    current->next->prev = node;
    current->next = node;
  }
  current = node;
  ++count;
}

QB_ListNode* QB_LooseRingList::Pop() {
  QB_ListNode* node = current;
  if (node == nullptr) return nullptr;
  if (node->next == node) {
    current = nullptr;
  } else {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    current = node->next;
  }
  node->next = nullptr;
  node->prev = nullptr;
  --count;
  return node;
}

QB_ListNode* QB_LooseRingList::Advance() {
  if (current == nullptr) return nullptr;
  current = current->next;
  return current;
}

// ---------------------------------------------------------------------------------
// QB_TaskList
// ---------------------------------------------------------------------------------

QB_TaskList::~QB_TaskList() {
  while (QB_TaskNode* node = Head()) {
    list.Unlink(node);
    delete node;
  }
}

int32_t QB_TaskList::Execute() {
  // While the pass runs, removals are deferred to its end (see RemoveTasks), so the
  // `next` read before each call always points at a live node.
  walking_ = true;
  int32_t ran = 0;
  for (QB_TaskNode* node = Head(); node != nullptr;) {
    QB_TaskNode* next = Next(node);
    if (node->state == kTaskRun) {
      node->Execute();
      ++ran;
    }
    node = next;
  }
  DeleteMarked();
  walking_ = false;
  return ran;
}

// A deleted task's destructor may remove other tasks, the walk's next node among
// them: while this walk runs they are only marked, and the walk goes round again for
// those it has passed.
uint32_t QB_TaskList::DeleteMarked() {
  const bool outer = walking_;
  walking_ = true;
  uint32_t deleted = 0;
  do {
    deferred_ = 0;
    for (QB_TaskNode* node = Head(); node != nullptr;) {
      QB_TaskNode* next = Next(node);
      if (node->state == kTaskRemove) {
        list.Unlink(node);
        delete node;
        ++deleted;
      }
      node = next;
    }
  } while (deferred_ != 0);
  walking_ = outer;
  return deleted;
}

QB_TaskNode* QB_TaskList::AddTask(const QB_TaskNodeFactory& factory, uint32_t priority) {
  QB_TaskNode* position = Head();
  while (position != nullptr && position->priority <= priority) position = Next(position);

  QB_TaskNode* node = factory.Create();
  node->priority = priority;
  node->serial = g_TaskSerial++;
  node->state = kTaskRun;
  if (position != nullptr) list.InsertBefore(position, node);
  else list.PushBack(node);
  return node;
}

uint32_t QB_TaskList::RemoveTasks(const QB_TaskSerchEngine& engine) {
  if (walking_) {
    // Asked from inside a pass or from a destructor during a deletion walk: the walk may
    // hold any of them as its next node, so they are only marked here and deleted when
    // that walk ends.
    const uint32_t marked = MarkTasks(engine);
    deferred_ += marked;
    return marked;
  }
  walking_ = true;
  deferred_ = 0;
  uint32_t removed = 0;
  for (QB_TaskNode* node = Head(); node != nullptr;) {
    QB_TaskNode* next = Next(node);
    if (engine.Match(*node)) {
      list.Unlink(node);
      delete node;
      ++removed;
    }
    node = next;
  }
  walking_ = false;
  // What the deleted tasks' destructors removed goes now too.
  if (deferred_ != 0) DeleteMarked();
  return removed;
}

uint32_t QB_TaskList::MarkTasks(const QB_TaskSerchEngine& engine) {
  uint32_t marked = 0;
  for (QB_TaskNode* node = Head(); node != nullptr; node = Next(node)) {
    if (engine.Match(*node)) {
      node->state = kTaskRemove;
      ++marked;
    }
  }
  return marked;
}
