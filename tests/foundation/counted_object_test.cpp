#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/counted_object.h"

namespace {

// Counts its own destructions so that double deletes and leaks show up.
class Probe : public CountedObject {
 public:
  explicit Probe(int* deaths, int value = 0) : deaths_(deaths), value(value) {}
  ~Probe() override { ++*deaths_; }

  CountedPtr<Probe> child;  // lets an object keep another alive

 private:
  int* deaths_;

 public:
  int value;
};

class Derived : public Probe {
 public:
  using Probe::Probe;
};

TEST(CountedPtr, NullByDefaultAndReleasingNullDoesNothing) {
  CountedPtr<Probe> p;
  EXPECT_FALSE(p);
  EXPECT_EQ(p.Get(), nullptr);
  p.Release();
  CountedPtr<Probe> q = p;
  EXPECT_EQ(q, nullptr);
}

TEST(CountedPtr, NewObjectStartsAtZeroAndFirstHandleTakesIt) {
  int deaths = 0;
  Probe* raw = new Probe(&deaths);
  EXPECT_EQ(raw->ReferenceCount(), 0u);
  {
    CountedPtr<Probe> p(raw);
    EXPECT_EQ(raw->ReferenceCount(), 1u);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(CountedPtr, CopiesShareAndTheLastReleaseDestroysOnce) {
  int deaths = 0;
  CountedPtr<Probe> a = CountedPtr<Probe>::Create(&deaths, 7);
  EXPECT_EQ(a->ReferenceCount(), 1u);
  CountedPtr<Probe> b = a;
  EXPECT_EQ(a->ReferenceCount(), 2u);
  EXPECT_EQ(b->value, 7);
  a.Release();
  EXPECT_FALSE(a);
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(b->ReferenceCount(), 1u);
  b.Release();
  EXPECT_EQ(deaths, 1);
  b.Release();  // already null
  EXPECT_EQ(deaths, 1);
}

TEST(CountedPtr, SelfAssignmentKeepsObjectAndCount) {
  int deaths = 0;
  CountedPtr<Probe> a = CountedPtr<Probe>::Create(&deaths);
  CountedPtr<Probe>& alias = a;
  a = alias;
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(a->ReferenceCount(), 1u);
  a.Reset(a.Get());
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(a->ReferenceCount(), 1u);
  a = std::move(alias);
  EXPECT_EQ(deaths, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ReferenceCount(), 1u);
}

TEST(CountedPtr, AssigningReleasesTheOldObject) {
  int deaths = 0;
  CountedPtr<Probe> a = CountedPtr<Probe>::Create(&deaths, 1);
  CountedPtr<Probe> b = CountedPtr<Probe>::Create(&deaths, 2);
  a = b;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(a->value, 2);
  EXPECT_EQ(b->ReferenceCount(), 2u);
  a = nullptr;
  EXPECT_EQ(b->ReferenceCount(), 1u);
}

// The old object is the only holder of the new one: referencing the new one
// first keeps it alive through the old one's destruction.
TEST(CountedPtr, AssigningFromAHandleInsideTheOldObjectIsSafe) {
  int deaths = 0;
  CountedPtr<Probe> head = CountedPtr<Probe>::Create(&deaths, 1);
  head->child = CountedPtr<Probe>::Create(&deaths, 2);
  head->child->child = CountedPtr<Probe>::Create(&deaths, 3);

  head = head->child;  // copy assignment from a member of the old object
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(head->value, 2);
  EXPECT_EQ(head->ReferenceCount(), 1u);

  head.Reset(head->child.Get());
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(head->value, 3);
  EXPECT_EQ(head->ReferenceCount(), 1u);
}

TEST(CountedPtr, MoveTransfersWithoutTouchingTheCount) {
  int deaths = 0;
  CountedPtr<Probe> a = CountedPtr<Probe>::Create(&deaths);
  CountedPtr<Probe> b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b->ReferenceCount(), 1u);
  CountedPtr<Probe> c = CountedPtr<Probe>::Create(&deaths);
  c = std::move(b);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(c->ReferenceCount(), 1u);
}

TEST(CountedPtr, DerivedHandleConvertsToBase) {
  int deaths = 0;
  CountedPtr<Derived> d = CountedPtr<Derived>::Create(&deaths, 4);
  CountedPtr<Probe> base = d;
  EXPECT_EQ(d->ReferenceCount(), 2u);
  d.Release();
  base.Release();
  EXPECT_EQ(deaths, 1);  // through the virtual destructor
}

// Passing a handle by value to a setter: the member takes its own reference
// and the argument's is dropped on return.
TEST(CountedPtr, ByValueArgumentLeavesOnlyTheMembersReference) {
  int deaths = 0;
  struct Holder {
    CountedPtr<Probe> member;
    void Set(CountedPtr<Probe> p) { member = p; }
  } holder;
  holder.Set(CountedPtr<Probe>(new Probe(&deaths)));
  EXPECT_EQ(holder.member->ReferenceCount(), 1u);
  holder.Set(nullptr);
  EXPECT_EQ(deaths, 1);
}

TEST(CountedObject, CopyIsANewUnreferencedObject) {
  int deaths = 0;
  CountedPtr<Probe> a = CountedPtr<Probe>::Create(&deaths, 5);
  CountedPtr<Probe> b = a;
  Probe* copy = new Probe(*a);
  EXPECT_EQ(copy->ReferenceCount(), 0u);
  CountedPtr<Probe> c(copy);
  *c = *a;  // assignment keeps each count
  EXPECT_EQ(c->ReferenceCount(), 1u);
  EXPECT_EQ(a->ReferenceCount(), 2u);
}

TEST(CountedPtr, HoldsConstObjects) {
  int deaths = 0;
  CountedPtr<const Probe> p(new Probe(&deaths, 9));
  CountedPtr<const Probe> q = p;
  EXPECT_EQ(q->value, 9);
  EXPECT_EQ(p->ReferenceCount(), 2u);
}

}  // namespace
