// The containers of the demonstration script: the timed command heap, the
// recorded command list and the caption list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/command_playback.h"
#include "app/demo_texts.h"
#include "foundation/container_alloc.h"
#include "foundation/random.h"

namespace {

// Fails every container allocation while it lives.
class FailAllocations {
 public:
  // Every container allocation fails while this object lives. The destructor removes the gate
  // again, so only allocations made within its scope fail.
  FailAllocations() {
    qv::SetContainerAllocationGateForTesting([] { return false; });
  }
  ~FailAllocations() { qv::SetContainerAllocationGateForTesting(nullptr); }
};

// Pop returns false once the queue is empty, so this collects every key in pop order.
std::vector<double> DrainKeys(TimedCommandQueue& queue) {
  std::vector<double> keys;
  CountedPtr<Command> command;
  double key = 0.0;
  while (queue.Pop(command, key)) keys.push_back(key);
  return keys;
}

TEST(TimedCommandQueueTest, PopsLargestKeyFirstWhateverThePushOrder) {
  // A fixed seed makes the pushed keys repeat on every run. Keys range from 0 down to -5.5 in 0.25
  // steps.
  qv::SeedRand15(7);
  CountedPtr<Command> command = CountedPtr<Command>::Create();
  TimedCommandQueue queue;
  std::vector<double> pushed;
  for (int i = 0; i < 200; ++i) {
    // Few distinct values, so equal keys meet in both sift directions.
    const double key = -static_cast<double>(qv::Rand15() % 23) * 0.25;
    pushed.push_back(key);
    ASSERT_TRUE(queue.Push(command.Get(), key));
  }
  std::sort(pushed.begin(), pushed.end(), [](double a, double b) { return a > b; });
  EXPECT_EQ(DrainKeys(queue), pushed);
  EXPECT_TRUE(queue.IsEmpty());
  // Only the local pointer is left, so every pushed entry released its reference on pop.
  EXPECT_EQ(command->ReferenceCount(), 1u);  // popped entries let go of it
}

TEST(TimedCommandQueueTest, PopHandsOutTheEarliestDueCommand) {
  CountedPtr<Command> a = CountedPtr<Command>::Create();
  CountedPtr<Command> b = CountedPtr<Command>::Create();
  CountedPtr<Command> c = CountedPtr<Command>::Create();
  TimedCommandQueue queue;
  queue.Push(a.Get(), -10.75);
  queue.Push(b.Get(), -10.5);
  queue.Push(c.Get(), -11.0);
  // b has the largest key, -10.5, so it sits at the root. Pops then follow descending key order:
  // b, a, c.
  EXPECT_EQ(queue.At(0).command.Get(), b.Get());

  CountedPtr<Command> out;
  double key = 0.0;
  ASSERT_TRUE(queue.Pop(out, key));
  EXPECT_EQ(out.Get(), b.Get());
  EXPECT_EQ(key, -10.5);
  ASSERT_TRUE(queue.Pop(out, key));
  EXPECT_EQ(out.Get(), a.Get());
  ASSERT_TRUE(queue.Pop(out, key));
  EXPECT_EQ(out.Get(), c.Get());
  EXPECT_FALSE(queue.Pop(out, key));
}

TEST(TimedCommandQueueTest, GrowsToTwiceTheNeedPlusEight) {
  CountedPtr<Command> command = CountedPtr<Command>::Create();
  TimedCommandQueue queue;
  queue.Push(command.Get(), 0.0);
  // The first push grows the storage to 2 x 1 + 8 = 10.
  EXPECT_EQ(queue.Capacity(), 10);
  for (int i = 1; i < 10; ++i) queue.Push(command.Get(), -i);
  EXPECT_EQ(queue.Capacity(), 10);
  queue.Push(command.Get(), -10.0);
  // The eleventh entry needs growth to 2 x 11 + 8 = 30.
  EXPECT_EQ(queue.Capacity(), 30);
}

TEST(TimedCommandQueueTest, FailedGrowthEmptiesTheQueueAndReleasesItsCommands) {
  CountedPtr<Command> command = CountedPtr<Command>::Create();
  TimedCommandQueue queue;
  for (int i = 0; i < 10; ++i) queue.Push(command.Get(), -i);
  // The count of 11 is the local pointer plus one reference for each of the ten entries.
  EXPECT_EQ(command->ReferenceCount(), 11u);
  {
    FailAllocations fail;
    EXPECT_FALSE(queue.Push(command.Get(), -99.0));
  }
  // A failed growth empties the queue rather than keeping the old entries, releasing all ten
  // references.
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(command->ReferenceCount(), 1u);
  EXPECT_TRUE(queue.Push(command.Get(), -1.0));  // usable again
  EXPECT_EQ(queue.Count(), 1);
}

TEST(TimedCommandQueueTest, ClearKeepsStorageAndDropsReferences) {
  CountedPtr<Command> command = CountedPtr<Command>::Create();
  TimedCommandQueue queue;
  for (int i = 0; i < 5; ++i) queue.Push(command.Get(), -i);
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  // The capacity of 10 from the first growth survives Clear.
  EXPECT_EQ(queue.Capacity(), 10);
  EXPECT_EQ(command->ReferenceCount(), 1u);
}

TEST(CommandListTest, HoldsCommandsInOrderAndEmptiesOnFailedGrowth) {
  CommandList list;
  std::vector<CountedPtr<Command>> made;
  for (int i = 0; i < 10; ++i) {
    made.push_back(CountedPtr<Command>::Create());
    made.back()->m_command = i;
    ASSERT_TRUE(list.Append(made.back().Get()));
  }
  // A null command is refused and not counted.
  EXPECT_FALSE(list.Append(nullptr));
  ASSERT_EQ(list.Count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list[i]->m_command, i);
  {
    FailAllocations fail;
    EXPECT_FALSE(list.Append(made[0].Get()));
  }
  // The eleventh append needs growth; when it fails the list is emptied, and each command is left
  // held only by made.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(made[3]->ReferenceCount(), 1u);

  // A command only the list holds lives as long as the list keeps it.
  list.Append(new Command());
  // Here the list holds the only reference, so Clear ends the command's life.
  EXPECT_EQ(list[0]->ReferenceCount(), 1u);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

DemoText Text(const char* text) {
  DemoText t;
  t.Text = text;
  return t;
}

std::vector<std::string> Texts(const DemoTextList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i].Text.CStr());
  return out;
}

TEST(DemoTextListTest, InsertAndEraseShiftTheLaterTexts) {
  DemoTextList list;
  list.Append(Text("a"));
  list.Append(Text("c"));
  list.Insert(1, Text("b"));
  list.Insert(0, Text("front"));
  // An index past the end appends.
  list.Insert(99, Text("end"));  // beyond the count: appended
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"front", "a", "b", "c", "end"}));
  list.Erase(0);
  // After erasing index 0 the list is a, b, c, end, so index 2 removes c. Indexes 7 and -1 are out
  // of range and change nothing.
  list.Erase(2);
  list.Erase(7);  // out of range: nothing
  list.Erase(-1);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "b", "end"}));
}

TEST(DemoTextListTest, FailedGrowthEmptiesTheList) {
  DemoTextList list;
  for (int i = 0; i < 10; ++i) list.Append(Text("x"));
  EXPECT_EQ(list.Capacity(), 10);
  FailAllocations fail;
  // Ten texts fill the capacity of 2 x 1 + 8 = 10. The eleventh append needs growth, which fails,
  // so the whole list is emptied.
  EXPECT_FALSE(list.Append(Text("y")));
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
