// Device objects in their list, and the technique and font caches: registration counts,
// list order, removal, find-or-create by descriptor, broadcasts that stop at a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/container_alloc.h"
#include "graphics/device_object.h"
#include "graphics/font_cache.h"
#include "graphics/technique_cache.h"
#include "graphics/view_frustum.h"

namespace qv::engine_test {
namespace {

// Counts the LoggingObject instances alive; each test that empties or destroys its list expects 0
// again, so an object left over would throw off later counts.
int g_alive = 0;

// Host with no caches or effect data, enough for members and caches that are tested without a
// device.
class TestHost : public GraphicsHost {
 public:
  TextureDeviceCache* GetTextureDeviceCache() override { return nullptr; }
  TechniqueCache* GetTechniqueCache() override { return nullptr; }
  FontCache* GetFontCache() override { return nullptr; }
  EffectData* GetEffectData() override { return nullptr; }
};

// Device object that appends name:event to an optional log for each callback, so tests can see the
// order of visits, and tracks its lifetime through g_alive.
class LoggingObject : public DeviceObject {
 public:
  LoggingObject(DeviceObjectList& list, bool startReferenced, std::string name,
                std::vector<std::string>* log)
      : DeviceObject(list, startReferenced), name_(std::move(name)), log_(log) {
    ++g_alive;
  }
  ~LoggingObject() override { --g_alive; }
  bool OnInit(GraphicsHost*) override { return Note("init"); }
  bool OnCreateDevice(GraphicsHost*) override { return Note("create"); }
  bool OnDestroyDevice(GraphicsHost*) override { return Note("destroy"); }
  bool OnResetDevice(GraphicsHost*) override { return Note("reset"); }
  bool OnLostDevice(GraphicsHost*) override { return Note("lost"); }
  bool OnExit(GraphicsHost*) override { return Note("exit"); }
  bool Render(GraphicsHost*) override { return Note("render"); }

 private:
  bool Note(const char* what) {
    if (log_) log_->push_back(name_ + ":" + what);
    return false;  // results are not looked at by the list
  }
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(DeviceObjectList, RegistrationReferenceCounts) {
  {
    DeviceObjectList list;
    auto* unowned = new LoggingObject(list, false, "a", nullptr);
    // Registration gives the list one reference; startReferenced adds a second one that the
    // creator holds.
    EXPECT_EQ(unowned->ReferenceCount(), 1u);
    auto* owned = new LoggingObject(list, true, "b", nullptr);
    EXPECT_EQ(owned->ReferenceCount(), 2u);
    ASSERT_EQ(list.Count(), 2);
    // Members keep the order in which they were created.
    EXPECT_EQ(list.At(0).Get(), unowned);
    EXPECT_EQ(list.At(1).Get(), owned);
    // A page holds 32 entries; a later test fills exactly one page before refusing growth.
    EXPECT_EQ(list.PageSize(), 32);
    owned->ReleaseReference();  // the creator's reference
    // Both objects still exist: owned is down to the list's single reference.
    EXPECT_EQ(g_alive, 2);
  }
  EXPECT_EQ(g_alive, 0);  // clearing the list released both
}

TEST(DeviceObjectList, EveryEventReachesMembersInOrderWhateverTheyAnswer) {
  std::vector<std::string> log;
  DeviceObjectList list;
  new LoggingObject(list, false, "a", &log);
  new LoggingObject(list, false, "b", &log);
  new LoggingObject(list, false, "c", &log);
  TestHost host;
  // CallAll visits every member in order even though each callback answers false, unlike the cache
  // broadcasts below, which stop at the first failure.
  list.CallAll(&DeviceObject::OnResetDevice, &host);
  list.CallAll(&DeviceObject::Render, &host);
  EXPECT_EQ(log, (std::vector<std::string>{"a:reset", "b:reset", "c:reset", "a:render", "b:render",
                                           "c:render"}));
  // Clear drops the list's references, the only ones left, so all three objects are destroyed.
  list.Clear();
  EXPECT_EQ(g_alive, 0);
}

TEST(DeviceObjectList, RemovalReleasesTheObjectAtOnce) {
  DeviceObjectList list;
  DeviceObject* objects[4];
  for (int i = 0; i < 4; ++i) objects[i] = new LoggingObject(list, false, std::to_string(i), nullptr);
  // The last entry: a plain removal would leave its reference in the vacated slot.
  list.RemoveAt(list.IndexOf(objects[3]));
  // RemoveAt released the reference at once, destroying the object.
  EXPECT_EQ(g_alive, 3);
  list.RemoveAt(list.IndexOf(objects[1]));
  EXPECT_EQ(g_alive, 2);
  ASSERT_EQ(list.Count(), 2);
  // Removing from the middle shifts later members down while keeping their order: 0, then 2.
  EXPECT_EQ(list.At(0).Get(), objects[0]);
  EXPECT_EQ(list.At(1).Get(), objects[2]);
  EXPECT_EQ(objects[2]->ReferenceCount(), 1u);
  // A removed object is no longer found.
  EXPECT_EQ(list.IndexOf(objects[1]), -1);
  // Out-of-range indices, here -1 and the count 2, leave the list unchanged.
  list.RemoveAt(-1);
  list.RemoveAt(2);
  EXPECT_EQ(list.Count(), 2);
  // A new object takes the emptied slot.
  DeviceObject* fresh = new LoggingObject(list, false, "new", nullptr);
  EXPECT_EQ(list.IndexOf(fresh), 2);
  EXPECT_EQ(fresh->ReferenceCount(), 1u);
  list.Clear();
  EXPECT_EQ(g_alive, 0);
}

// A member that removes itself during a broadcast is not destroyed under its own call.
class SelfRemovingObject : public LoggingObject {
 public:
  SelfRemovingObject(DeviceObjectList& list) : LoggingObject(list, false, "self", nullptr), list_(list) {}
  // Removing itself drops the list's only reference while this callback is still running, so the
  // write to calls_ below relies on the list keeping the object until the call returns.
  bool OnLostDevice(GraphicsHost*) override {
    list_.RemoveAt(list_.IndexOf(this));
    calls_ += 1;  // touches the object after its removal
    return true;
  }
  int calls_ = 0;

 private:
  DeviceObjectList& list_;
};

TEST(DeviceObjectList, MemberMayLeaveTheListDuringABroadcast) {
  DeviceObjectList list;
  new SelfRemovingObject(list);
  TestHost host;
  // After the broadcast the release has happened: the list is empty and the object destroyed.
  list.CallAll(&DeviceObject::OnLostDevice, &host);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(g_alive, 0);
}

TEST(DeviceObjectList, BaseDefaults) {
  DeviceObjectList list;
  auto* object = new LoggingObject(list, false, "a", nullptr);
  // Setting every flag bit does not change the default answers below.
  object->SetNodeFlags(0xFFFFFFFFu);
  Frustum nowhere{};  // an empty volume: the default answer never looks at it
  for (D3DXPLANE& plane : nowhere.planes) plane = D3DXPLANE(0, 0, 0, -1);
  EXPECT_TRUE(object->IsInVolume(nowhere));
  const float start[3] = {0, 0, 0};
  const float end[3] = {0, 0, 10};
  float hit[3] = {7, 7, 7};
  EXPECT_FALSE(object->IntersectRay(start, end, hit));
  // The default IntersectRay reports no hit and leaves the hit point as it was.
  EXPECT_EQ(hit[0], 7.0f);
}

TEST(DeviceObjectList, ObjectTheListCannotTakeStaysWithItsCreator) {
  DeviceObjectList list;
  // Fills the first page of 32 entries, so the next registration needs new storage.
  for (int i = 0; i < 32; ++i) new LoggingObject(list, false, "page", nullptr);
  // With the gate refusing allocations the list cannot grow, so registering stray fails.
  SetContainerAllocationGateForTesting([] { return false; });
  auto* stray = new LoggingObject(list, true, "stray", nullptr);
  SetContainerAllocationGateForTesting(nullptr);
  // Not registered; the creator's reference is the only one and it is not destroyed.
  EXPECT_EQ(list.IndexOf(stray), -1);
  EXPECT_EQ(stray->ReferenceCount(), 1u);
  // Releasing the creator's reference destroys stray, since nothing else holds it.
  stray->ReleaseReference();
  list.Clear();
  EXPECT_EQ(g_alive, 0);
}

// ---- Caches ---------------------------------------------------------------------------------

class LoggingTechnique : public RenderTechnique {
 public:
  // Technique with kind 7 that logs each event as name:event and, when fails is set, answers false
  // to every event; because Matches never succeeds, a cache lookup can never return it.
  LoggingTechnique(std::string name, std::vector<std::string>* log, bool fails)
      : RenderTechnique(TechniqueDescriptor{7, SharedString(name.c_str())}), name_(std::move(name)),
        log_(log), fails_(fails) {}
  bool OnCreateDevice(GraphicsHost*) override { return Note("create"); }
  bool OnDestroyDevice(GraphicsHost*) override { return Note("destroy"); }
  bool OnResetDevice(GraphicsHost*) override { return Note("reset"); }
  bool OnLostDevice(GraphicsHost*) override { return Note("lost"); }
  bool OnExit(GraphicsHost*) override { return Note("exit"); }
  bool Matches(const TechniqueDescriptor&) const override { return false; }
  bool Flush(GraphicsHost*) override { return Note("flush"); }
  bool Begin(GraphicsHost*) override { return Note("begin"); }

 private:
  bool Note(const char* what) {
    log_->push_back(name_ + ":" + what);
    return !fails_;
  }
  std::string name_;
  std::vector<std::string>* log_;
  bool fails_;
};

TEST(TechniqueCache, FindsOrCreatesByDescriptor) {
  auto cache = CountedPtr<TechniqueCache>::Create();
  TestHost host;
  RenderTechnique* colour = cache->Acquire(&host, TechniqueDescriptor{0, SharedString("grass0")});
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{0, SharedString("grass0")}), colour);
  // Kind 0 ignores the texture name: grass0 and an empty name give the same member.
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{0, SharedString()}), colour);
  EXPECT_EQ(cache->Count(), 1);
  EXPECT_EQ(colour->ReferenceCount(), 1u);  // the cache's only

  // Kind 3 and the all-ones kind produce no technique and add no member.
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{3, SharedString("grass0")}), nullptr);
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{0xFFFFFFFFu, SharedString()}), nullptr);
  EXPECT_EQ(cache->Count(), 1);

  RenderTechnique* fixed = cache->Acquire(&host, TechniqueDescriptor{1, SharedString("x")});
  ASSERT_NE(fixed, nullptr);
  // Kind 1 also ignores the name (x and y share one member), while kind 2 keeps one member per
  // name.
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{1, SharedString("y")}), fixed);
  RenderTechnique* grass = cache->Acquire(&host, TechniqueDescriptor{2, SharedString("grass0")});
  RenderTechnique* rock = cache->Acquire(&host, TechniqueDescriptor{2, SharedString("rock0")});
  ASSERT_NE(grass, nullptr);
  ASSERT_NE(rock, nullptr);
  EXPECT_NE(grass, rock);
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{2, SharedString("grass0")}), grass);
  // Texture names compare exactly.
  EXPECT_NE(cache->Acquire(&host, TechniqueDescriptor{2, SharedString("GRASS0")}), grass);
  // Five members: kind 0, kind 1, and kind 2 with grass0, rock0 and GRASS0.
  EXPECT_EQ(cache->Count(), 5);
  EXPECT_EQ(grass->Descriptor().kind, 2u);
  EXPECT_TRUE(grass->Descriptor().name.Equals("grass0"));
}

TEST(TechniqueCache, NoMemberWhenMemoryRunsOut) {
  auto cache = CountedPtr<TechniqueCache>::Create();
  TestHost host;
  SetContainerAllocationGateForTesting([] { return false; });
  // With allocation refused, Acquire returns null and no member is added.
  EXPECT_EQ(cache->Acquire(&host, TechniqueDescriptor{}), nullptr);
  SetContainerAllocationGateForTesting(nullptr);
  EXPECT_EQ(cache->Count(), 0);
}

// Names an event and the cache member function that broadcasts it; each case calls that function
// through the member pointer.
struct BroadcastCase {
  const char* event;
  bool (TechniqueCache::*op)(GraphicsHost*);
};

TEST(TechniqueCache, BroadcastsStopAtTheFirstFailure) {
  const BroadcastCase cases[] = {
      {"create", &TechniqueCache::OnCreateDevice}, {"destroy", &TechniqueCache::OnDestroyDevice},
      {"reset", &TechniqueCache::OnResetDevice},   {"lost", &TechniqueCache::OnLostDevice},
      {"exit", &TechniqueCache::OnExit},           {"begin", &TechniqueCache::BeginAll},
      {"flush", &TechniqueCache::FlushAll},
  };
  TestHost host;
  for (const BroadcastCase& c : cases) {
    SCOPED_TRACE(c.event);
    auto empty = CountedPtr<TechniqueCache>::Create();
    // An empty cache answers true for every broadcast.
    EXPECT_TRUE(((*empty).*c.op)(&host));

    std::vector<std::string> log;
    auto cache = CountedPtr<TechniqueCache>::Create();
    for (const char* name : {"one", "two", "three"}) {
      // Members are appended directly, so these techniques are reached only by broadcasts; "two"
      // fails every event.
      cache->Members().Append(CountedPtr<RenderTechnique>(
          new LoggingTechnique(name, &log, std::string(name) == "two")));
    }
    // The broadcast returns false at two and never reaches three.
    EXPECT_FALSE(((*cache).*c.op)(&host));
    const std::string e = c.event;
    EXPECT_EQ(log, (std::vector<std::string>{"one:" + e, "two:" + e}));

    log.clear();
    cache->Members().RemoveAt(1);
    // With the failing member removed, both remaining members are called and the result is true.
    EXPECT_TRUE(((*cache).*c.op)(&host));
    EXPECT_EQ(log, (std::vector<std::string>{"one:" + e, "three:" + e}));
  }
}

// Font resource that logs name:event with the same failing rule as LoggingTechnique; it overrides
// only the device events.
class LoggingFont : public FontResource {
 public:
  LoggingFont(const char* name, std::vector<std::string>* log, bool fails)
      : FontResource(FontDescriptor{SharedString(name), 12, 0}), name_(name), log_(log), fails_(fails) {}
  bool OnCreateDevice(GraphicsHost*) override { return Note("create"); }
  bool OnDestroyDevice(GraphicsHost*) override { return Note("destroy"); }
  bool OnResetDevice(GraphicsHost*) override { return Note("reset"); }
  bool OnLostDevice(GraphicsHost*) override { return Note("lost"); }
  bool OnExit(GraphicsHost*) override { return Note("exit"); }

 private:
  bool Note(const char* what) {
    log_->push_back(name_ + ":" + what);
    return !fails_;
  }
  std::string name_;
  std::vector<std::string>* log_;
  bool fails_;
};

TEST(FontCache, FindsOrCreatesByFaceHeightAndWeight) {
  auto cache = CountedPtr<FontCache>::Create();
  TestHost host;
  FontResource* arial = cache->Acquire(&host, FontDescriptor{SharedString("Arial"), 12, 0});
  ASSERT_NE(arial, nullptr);
  EXPECT_TRUE(arial->PendingCreate());  // flagged, not made: there is no device here
  EXPECT_EQ(arial->Font(), nullptr);
  EXPECT_EQ(cache->Acquire(&host, FontDescriptor{SharedString("Arial"), 12, 0}), arial);
  EXPECT_EQ(cache->Count(), 1);
  const FontDescriptor others[] = {{SharedString("arial"), 12, 0},
                                   {SharedString("Arial"), 13, 0},
                                   {SharedString("Arial"), 12, 700}};
  // Face names compare case-sensitively, and height and weight each count, so every one of these
  // is a new member.
  for (const FontDescriptor& other : others) {
    FontResource* font = cache->Acquire(&host, other);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, arial);
  }
  EXPECT_EQ(cache->Count(), 4);
  // Each font still holds only the cache's reference.
  EXPECT_EQ(arial->ReferenceCount(), 1u);
}

TEST(FontCache, BroadcastsStopAtTheFirstFailure) {
  struct Case {
    const char* event;
    bool (FontCache::*op)(GraphicsHost*);
  };
  const Case cases[] = {{"create", &FontCache::OnCreateDevice}, {"destroy", &FontCache::OnDestroyDevice},
                        {"reset", &FontCache::OnResetDevice},   {"lost", &FontCache::OnLostDevice},
                        {"exit", &FontCache::OnExit}};
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    auto empty = CountedPtr<FontCache>::Create();
    EXPECT_TRUE(((*empty).*c.op)(&host));
    std::vector<std::string> log;
    auto cache = CountedPtr<FontCache>::Create();
    for (const char* name : {"one", "two", "three"}) {
      cache->Members().Append(
          CountedPtr<FontResource>(new LoggingFont(name, &log, std::string(name) == "two")));
    }
    EXPECT_FALSE(((*cache).*c.op)(&host));
    const std::string e = c.event;
    // The first failing font ends the broadcast, so three is never visited.
    EXPECT_EQ(log, (std::vector<std::string>{"one:" + e, "two:" + e}));
  }
}

TEST(FontCache, FontEventsWithoutADevice) {
  // Nothing exists on a device yet: every event answers true, a destroy flags again, an exit
  // drops the flag's effect on draws.
  auto cache = CountedPtr<FontCache>::Create();
  TestHost host;
  FontResource* font = cache->Acquire(&host, FontDescriptor{SharedString("Arial"), 12, 0});
  EXPECT_TRUE(cache->OnCreateDevice(&host));
  EXPECT_TRUE(cache->OnLostDevice(&host));
  EXPECT_TRUE(font->PendingCreate());
  EXPECT_TRUE(cache->OnResetDevice(&host));  // creation tried; no device, no font
  // Reset clears the pending flag even though no font came out, so LineHeight is 0 and DrawText
  // answers false.
  EXPECT_FALSE(font->PendingCreate());
  EXPECT_EQ(font->LineHeight(), 0);
  EXPECT_FALSE(font->DrawText(0, 0, 0xFFFFFFFF, SharedString("x"), 0));
  EXPECT_TRUE(cache->OnDestroyDevice(&host));
  // Destroy flags the font for creation once more.
  EXPECT_TRUE(font->PendingCreate());
  EXPECT_TRUE(cache->OnExit(&host));
}

}  // namespace
}  // namespace qv::engine_test
