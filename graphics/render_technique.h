#pragma once
// Render techniques collect small dynamic geometry in dynamic buffers during a frame and draw
// each batch with one indexed draw when flushed. They live in the application's
// TechniqueCache, are found by a TechniqueDescriptor and get the device events through the
// cache's broadcasts.
//
// The batch protocol: TechniqueCache::BeginAll (every technique locks its buffers with
// discard and empties its batch), appends, TechniqueCache::FlushAll (every technique unlocks
// and draws). An append that does not fit flushes and relocks on the spot.
#include <cstdint>

#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/device_object.h"
#include "graphics/geometry_batch.h"

// What a technique is asked for by: kind 0 colour shader, 1 fixed function, 2 textured
// effect; the name (base name of a texture) matters to kind 2 only.
struct TechniqueDescriptor {
  static constexpr uint32_t kColorShader = 0;
  static constexpr uint32_t kFixedFunction = 1;
  static constexpr uint32_t kTexturedEffect = 2;

  uint32_t kind = kColorShader;
  SharedString name;
};

class RenderTechnique : public CountedObject {
 public:
  explicit RenderTechnique(const TechniqueDescriptor& descriptor) : descriptor_(descriptor) {}

  // Told once by the cache right after creation. True.
  virtual bool OnCreated(qv::GraphicsHost* application);
  virtual bool OnCreateDevice(qv::GraphicsHost* application);
  // Release every device object of the technique; true. The batch counters stay.
  virtual bool OnDestroyDevice(qv::GraphicsHost* application) = 0;
  // Creates the device objects; false when any of them cannot be made.
  virtual bool OnResetDevice(qv::GraphicsHost* application) = 0;
  virtual bool OnLostDevice(qv::GraphicsHost* application) = 0;
  virtual bool OnExit(qv::GraphicsHost* application);
  virtual bool Matches(const TechniqueDescriptor& descriptor) const = 0;
  // Unlocks and draws the batch; false when nothing was begun or the draw failed.
  virtual bool Flush(qv::GraphicsHost* application) = 0;
  // Locks every buffer with discard; false at the first missing buffer or failed lock
  // (buffers after it are not locked).
  virtual bool Begin(qv::GraphicsHost* application) = 0;

  const TechniqueDescriptor& Descriptor() const { return descriptor_; }

 protected:
  // Begin over the technique's buffers in creation order.
  static bool LockAll(DynamicBuffer* const* buffers, int count);
  // Creation over the buffers in order; false at the first failure.
  static bool CreateAll(IDirect3DDevice9* device, DynamicBuffer* const* buffers, int count);

  TechniqueDescriptor descriptor_;
};

namespace qv {

// Releases a COM-style object and nulls the pointer.
template <class T>
void ReleaseDeviceObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace qv
