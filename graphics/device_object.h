#pragma once
// Device objects: everything that owns device resources or draws follows the device's life
// cycle (created, reset, lost, destroyed) and registers itself in a DeviceObjectList, whose
// owner passes every device event on to its members in insertion order.
//
// Device events carry the application object, never the device: an object that needs the
// device asks the framework (DXUTGetD3DDevice). The engine sees the application only through
// qv::GraphicsHost, the four getters it needs; the application class implements them.
#include <cstdint>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"

class TextureDeviceCache;
class TechniqueCache;
class FontCache;
class EffectData;
struct Frustum;

namespace qv {

// The application as the engine sees it: the caches and libraries that device objects reach
// through the application object of a device event. None of the getters adds a reference.
class GraphicsHost {
 public:
  virtual ~GraphicsHost() = default;
  virtual TextureDeviceCache* GetTextureDeviceCache() = 0;
  virtual TechniqueCache* GetTechniqueCache() = 0;
  virtual FontCache* GetFontCache() = 0;
  virtual EffectData* GetEffectData() = 0;
};

}  // namespace qv

class DeviceObjectList;

// The base of every drawable. The seven event operations return true on success; whether a
// result is looked at is the caller's business (the scene manager's loops ignore them).
class DeviceObject : public CountedObject {
 public:
  // Registers the new object at the end of list, which takes one reference. With
  // startReferenced the creator owns one more (count 2), else the list holds the only one.
  // When the list cannot take it (memory exhausted) the object is not registered and holds
  // only the creator's reference, if any: a creator that keeps it through a counted handle
  // owns it as usual.
  DeviceObject(DeviceObjectList& list, bool startReferenced);

  virtual bool OnInit(qv::GraphicsHost* application) = 0;
  virtual bool OnCreateDevice(qv::GraphicsHost* application) = 0;
  virtual bool OnDestroyDevice(qv::GraphicsHost* application) = 0;
  virtual bool OnResetDevice(qv::GraphicsHost* application) = 0;
  virtual bool OnLostDevice(qv::GraphicsHost* application) = 0;
  virtual bool OnExit(qv::GraphicsHost* application) = 0;
  virtual bool Render(qv::GraphicsHost* application) = 0;
  // The flags word of the scene-graph node that draws the object, just before each draw.
  virtual void SetNodeFlags(uint32_t flags);
  // View culling and rectangle picking; the default is always inside.
  virtual bool IsInVolume(const Frustum& volume);
  // Ray picking over the segment from the pick ray's near point to its far point (3 floats
  // each); on a hit, hitPoint (3 floats) receives the point. The default never hits.
  virtual bool IntersectRay(const float* segmentStart, const float* segmentEnd, float* hitPoint);
};

// The device objects of one owner, in registration order (pages of 32).
class DeviceObjectList : public ChunkedArray<CountedPtr<DeviceObject>> {
 public:
  using Operation = bool (DeviceObject::*)(qv::GraphicsHost*);

  DeviceObjectList() : ChunkedArray(kDefaultPageSize) {}

  // Removes the entry at index (later entries move down) and drops the list's reference to
  // it at once: the vacated last slot is emptied too, so a removed object is not kept alive
  // by a stale copy.
  void RemoveAt(int index);
  // The first entry holding object, or -1.
  int IndexOf(const DeviceObject* object) const;
  // Calls op on every member in list order with the application, ignoring the results.
  // Each member is held by a counted reference while it runs, so one that removes itself
  // from the list is not destroyed under its own call.
  void CallAll(Operation op, qv::GraphicsHost* application);
};
