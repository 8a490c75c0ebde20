// Intrusive lists and the task list that runs all per-frame work outside the phase
// logic. Lists never own memory of their own: nodes are allocated by whoever creates
// them and linked through fields inside the nodes; a task list deletes its tasks
// (through the virtual destructor) when they are marked or removed and when it dies.
// Main thread only.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------
// Loose lists
// ---------------------------------------------------------------------------------

class QB_ListNode {
 public:
  QB_ListNode() = default;
  virtual ~QB_ListNode() = default;
  QB_ListNode(const QB_ListNode&) = delete;
  QB_ListNode& operator=(const QB_ListNode&) = delete;

  QB_ListNode* next = nullptr;  // null at the tail
  QB_ListNode* prev = nullptr;  // null at the head
};

// A doubly linked list of borrowed nodes. Every operation returns 1, or 0 when a
// required pointer is null; none allocates.
class QB_LooseList {
 public:
  QB_LooseList() = default;
  virtual ~QB_LooseList() = default;
  QB_LooseList(const QB_LooseList&) = delete;
  QB_LooseList& operator=(const QB_LooseList&) = delete;

  int PushFront(QB_ListNode* node);
  int PushBack(QB_ListNode* node);
  int InsertBefore(QB_ListNode* position, QB_ListNode* node);
  int Unlink(QB_ListNode* node);
  bool Empty() const { return head == nullptr; }

  QB_ListNode* head = nullptr;
  QB_ListNode* tail = nullptr;
};

// A circular doubly linked list with a cursor. In a ring of one node the node's
// next and prev point to itself.
class QB_LooseRingList {
 public:
  QB_LooseRingList() = default;
  virtual ~QB_LooseRingList() = default;
  QB_LooseRingList(const QB_LooseRingList&) = delete;
  QB_LooseRingList& operator=(const QB_LooseRingList&) = delete;

  // Links the node right after the cursor and makes it the cursor. Null is ignored.
  void Insert(QB_ListNode* node);
  // Removes the cursor node and returns it; the node after it becomes the cursor.
  QB_ListNode* Pop();
  // Moves the cursor one node on and returns it.
  QB_ListNode* Advance();

  QB_ListNode* current = nullptr;
  uint32_t count = 0;
};

// ---------------------------------------------------------------------------------
// Tasks
// ---------------------------------------------------------------------------------

class QB_Task {
 public:
  virtual int32_t Execute() = 0;
  virtual ~QB_Task() = default;
};

enum : uint32_t {
  kTaskRun = 0,     // runs every frame
  kTaskRemove = 2,  // deleted after the current (or next) pass
  // any other state keeps the task in the list without running it
};

class QB_TaskNode : public QB_ListNode {
 public:
  ~QB_TaskNode() override = default;
  // The per-frame work; its result is ignored by the list.
  virtual int32_t Execute() = 0;

  uint32_t serial = 0;
  uint32_t priority = 0;
  uint32_t state = kTaskRun;
};

// One factory class per task class: a stateless object that callers build on the
// stack and pass to AddTask.
class QB_TaskNodeFactory {
 public:
  virtual QB_TaskNode* Create() const = 0;
  virtual ~QB_TaskNodeFactory() = default;
};

class QB_TaskSerchEngine {
 public:
  virtual bool Match(const QB_TaskNode& node) const = 0;
  virtual ~QB_TaskSerchEngine() = default;
};

// Matches a task whose priority shares a bit with the mask: 0xFFFFFFFF matches every
// task but one of priority 0.
class QB_TaskSerchEngine_PriorityMask : public QB_TaskSerchEngine {
 public:
  explicit QB_TaskSerchEngine_PriorityMask(uint32_t m) : mask(m) {}
  bool Match(const QB_TaskNode& node) const override { return (node.priority & mask) != 0; }
  uint32_t mask;
};

// The creation counter shared by every task list; 0 at program start.
extern uint32_t g_TaskSerial;

// Runs its tasks in ascending priority, equal priorities in insertion order.
class QB_TaskList : public QB_Task {
 public:
  QB_TaskList() = default;
  ~QB_TaskList() override;
  QB_TaskList(const QB_TaskList&) = delete;
  QB_TaskList& operator=(const QB_TaskList&) = delete;

  // Runs every task in state 0, then deletes every task in state 2. Returns the
  // number of tasks run.
  int32_t Execute() override;
  QB_TaskNode* AddTask(const QB_TaskNodeFactory& factory, uint32_t priority);
  // Unlinks and deletes every matching task. Called during a pass, or by a task's
  // destructor while tasks are being deleted, it only marks them and the walk under
  // way deletes them when it ends, so no walk ever touches a deleted task.
  uint32_t RemoveTasks(const QB_TaskSerchEngine& engine);
  // Sets every matching task to state 2; the next Execute deletes them.
  uint32_t MarkTasks(const QB_TaskSerchEngine& engine);

  QB_TaskNode* Head() const { return static_cast<QB_TaskNode*>(list.head); }
  static QB_TaskNode* Next(const QB_TaskNode* node) { return static_cast<QB_TaskNode*>(node->next); }

  QB_LooseList list;

 private:
  uint32_t DeleteMarked();
  bool walking_ = false;   // a pass or a deletion walk holds a node pointer
  uint32_t deferred_ = 0;  // removals marked while walking_
};

// Root-list priorities: the order of one frame's work.
enum : uint32_t {
  kPriorityInputTask = 0x1001000,
  kPrioritySystemKeyControler = 0x1002000,
  kPriorityCreditTask = 0x1002001,
  kPriorityBattleKeySide0 = 0x1003000,
  kPriorityBattleKeySide1 = 0x1003001,
  kPriorityBattleKey2Side0 = 0x1003800,
  kPriorityBattleKey2Side1 = 0x1003801,
  kPriorityBoardWatch = 0x1006000,
  kPriorityCardTask1 = 0x1007000,
  kPriorityCardTask2 = 0x1007001,
  kPriorityLiveTask = 0x1008000,
  kPriorityDrawTask = 0x1008001,
  kPriorityTestModeBreakChecker = 0x4000000,
};
