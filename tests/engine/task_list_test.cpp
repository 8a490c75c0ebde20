#include "engine/task_list.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A task that records its runs and deletion in a shared log, and may run a hook.
struct Journal {
  std::vector<int> runs;
  std::vector<int> deleted;
};

struct ScriptTask : QB_TaskNode {
  ScriptTask(Journal& j, int taskId) : journal(j), id(taskId) {}
  ~ScriptTask() override {
    journal.deleted.push_back(id);
    if (onDelete) onDelete();
  }
  int32_t Execute() override {
    journal.runs.push_back(id);
    if (hook) hook(*this);
    return 0;
  }
  Journal& journal;
  int id;
  std::function<void(ScriptTask&)> hook;
  std::function<void()> onDelete;  // runs in the destructor
};

struct ScriptFactory : QB_TaskNodeFactory {
  ScriptFactory(Journal& j, int taskId) : journal(j), id(taskId) {}
  QB_TaskNode* Create() const override { return new ScriptTask(journal, id); }
  Journal& journal;
  int id;
};

ScriptTask* Add(QB_TaskList& list, Journal& j, int id, uint32_t priority) {
  return static_cast<ScriptTask*>(list.AddTask(ScriptFactory(j, id), priority));
}

struct ExactPriority : QB_TaskSerchEngine {
  explicit ExactPriority(uint32_t value) : p(value) {}
  bool Match(const QB_TaskNode& n) const override { return n.priority == p; }
  uint32_t p;
};

TEST(TaskListTest, RunsInAscendingPriorityEqualOnesInInsertionOrder) {
  Journal j;
  QB_TaskList list;
  const uint32_t serialBefore = g_TaskSerial;
  Add(list, j, 1, 5);
  Add(list, j, 2, 3);
  Add(list, j, 3, 5);
  Add(list, j, 4, 4);
  Add(list, j, 5, 0xFFFFFFFF);  // unsigned comparison: the largest priority runs last
  EXPECT_EQ(list.Execute(), 5);
  EXPECT_EQ(j.runs, (std::vector<int>{2, 4, 1, 3, 5}));
  EXPECT_EQ(list.Head()->serial, serialBefore + 1);  // the priority-3 task was created second
}

TEST(TaskListTest, MarkedTasksRunNoMoreAndGoAfterThePass) {
  Journal j;
  QB_TaskList list;
  ScriptTask* self = Add(list, j, 1, 1);
  ScriptTask* marker = Add(list, j, 2, 2);
  ScriptTask* victim = Add(list, j, 3, 3);
  Add(list, j, 4, 4)->state = 7;  // any other state: kept, not run
  self->hook = [&](ScriptTask& t) {
    t.state = kTaskRemove;
    // Still linked while the pass runs: deletion waits for its end.
    EXPECT_TRUE(j.deleted.empty());
  };
  marker->hook = [&](ScriptTask& t) {
    victim->state = kTaskRemove;
    t.hook = nullptr;
  };

  EXPECT_EQ(list.Execute(), 2);
  EXPECT_EQ(j.runs, (std::vector<int>{1, 2}));
  EXPECT_EQ(j.deleted, (std::vector<int>{1, 3}));
  EXPECT_EQ(list.Execute(), 1);
  EXPECT_EQ(j.runs, (std::vector<int>{1, 2, 2}));
}

TEST(TaskListTest, TaskAddedDuringAPassRunsOnlyWhenTheWalkReachesIt) {
  Journal j;
  QB_TaskList list;
  ScriptTask* first = Add(list, j, 1, 10);
  Add(list, j, 2, 30);
  first->hook = [&](ScriptTask& t) {
    t.hook = nullptr;
    Add(list, j, 3, 10);  // right behind the running task: its next was already read
    Add(list, j, 4, 40);  // further down: reached by the walk
  };
  list.Execute();
  EXPECT_EQ(j.runs, (std::vector<int>{1, 2, 4}));
  j.runs.clear();
  list.Execute();
  EXPECT_EQ(j.runs, (std::vector<int>{1, 3, 2, 4}));
}

TEST(TaskListTest, RemoveDuringAPassNeverTouchesADeletedTask) {
  // A task that removes the task after it (and itself) mid-pass: the walk already
  // holds the next node, so the deletion must wait for the pass to end.
  Journal j;
  QB_TaskList list;
  ScriptTask* remover = Add(list, j, 1, 1);
  Add(list, j, 2, 2);
  Add(list, j, 3, 3);
  remover->hook = [&](ScriptTask&) { EXPECT_EQ(list.RemoveTasks(QB_TaskSerchEngine_PriorityMask(0x3)), 3u); };
  EXPECT_EQ(list.Execute(), 1);
  EXPECT_EQ(j.runs, (std::vector<int>{1}));
  EXPECT_EQ(j.deleted, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.Head(), nullptr);
}

// A task whose destructor removes other tasks: the walk that deletes it already holds
// the next node, which may be one of them. Each removal still happens in that walk
// (tasks before the deleted one too) and no node is touched after it was freed.
TEST(TaskListTest, ADestructorThatRemovesTasksNeverFreesTheNodeTheWalkHolds) {
  for (const bool inAPass : {true, false}) {
    SCOPED_TRACE(inAPass ? "end of a pass" : "RemoveTasks");
    Journal j;
    QB_TaskList list;
    Add(list, j, 1, 1);
    ScriptTask* owner = Add(list, j, 2, 2);
    Add(list, j, 3, 4);  // right after the owner: the walk's next node
    Add(list, j, 4, 8);
    Add(list, j, 5, 16);
    owner->onDelete = [&] {
      EXPECT_EQ(list.RemoveTasks(QB_TaskSerchEngine_PriorityMask(4 | 1)), 2u);
      EXPECT_EQ(list.RemoveTasks(ExactPriority(16)), 1u);
    };
    if (inAPass) {
      owner->state = kTaskRemove;
      EXPECT_EQ(list.Execute(), 4);
    } else {
      EXPECT_EQ(list.RemoveTasks(ExactPriority(2)), 1u);
    }
    ASSERT_EQ(j.deleted.size(), 4u);
    EXPECT_EQ(j.deleted[0], 2);
    std::sort(j.deleted.begin() + 1, j.deleted.end());
    EXPECT_EQ(j.deleted, (std::vector<int>{2, 1, 3, 5})) << "the owner, then its three removals";
    ASSERT_NE(list.Head(), nullptr);
    EXPECT_EQ(static_cast<ScriptTask*>(list.Head())->id, 4);
    EXPECT_EQ(QB_TaskList::Next(list.Head()), nullptr);
  }
}

TEST(TaskListTest, ShutdownMarkThenNextFrameDeletesWithoutRunning) {
  Journal j;
  QB_TaskList list;
  Add(list, j, 1, 0);  // priority 0 is never matched by the all-ones mask
  Add(list, j, 2, 0x1001000);
  Add(list, j, 3, 0x4000000);
  EXPECT_EQ(list.MarkTasks(QB_TaskSerchEngine_PriorityMask(0xFFFFFFFF)), 2u);
  EXPECT_EQ(list.Execute(), 1);
  EXPECT_EQ(j.runs, (std::vector<int>{1}));
  EXPECT_EQ(j.deleted, (std::vector<int>{2, 3}));
  EXPECT_EQ(list.RemoveTasks(ExactPriority(0)), 1u);
  EXPECT_EQ(list.Execute(), 0);
}

TEST(TaskListTest, DestructorDeletesEveryTaskFromTheHead) {
  Journal j;
  {
    QB_TaskList list;
    Add(list, j, 1, 2);
    Add(list, j, 2, 1);
  }
  EXPECT_EQ(j.deleted, (std::vector<int>{2, 1}));
}

TEST(LooseListTest, LinkOperations) {
  QB_LooseList list;
  QB_ListNode a, b, c;
  EXPECT_EQ(list.PushBack(nullptr), 0);
  EXPECT_EQ(list.InsertBefore(nullptr, &a), 0);
  EXPECT_EQ(list.Unlink(nullptr), 0);

  list.PushBack(&b);
  list.PushFront(&a);
  list.PushBack(&c);
  EXPECT_EQ(list.head, &a);
  EXPECT_EQ(list.tail, &c);
  list.Unlink(&b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(b.next, nullptr);
  list.InsertBefore(&a, &b);
  EXPECT_EQ(list.head, &b);
  list.Unlink(&b);
  list.Unlink(&c);
  list.Unlink(&a);  // the sole node
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
}

TEST(LooseRingListTest, InsertPopAdvance) {
  QB_LooseRingList ring;
  QB_ListNode a, b, c;
  EXPECT_EQ(ring.Pop(), nullptr);
  EXPECT_EQ(ring.Advance(), nullptr);
  ring.Insert(nullptr);
  EXPECT_EQ(ring.count, 0u);

  ring.Insert(&a);
  EXPECT_EQ(ring.Advance(), &a);  // a ring of one comes back to itself
  EXPECT_EQ(a.next, &a);
  ring.Insert(&b);  // a -> b, cursor b
  ring.Insert(&c);  // a -> b -> c, cursor c
  EXPECT_EQ(ring.count, 3u);
  EXPECT_EQ(ring.Advance(), &a);
  EXPECT_EQ(ring.Pop(), &a);
  EXPECT_EQ(ring.current, &b);
  EXPECT_EQ(ring.Pop(), &b);
  EXPECT_EQ(ring.Pop(), &c);
  EXPECT_EQ(ring.current, nullptr);
  EXPECT_EQ(ring.count, 0u);
  EXPECT_EQ(c.next, nullptr);
}

}  // namespace
