#pragma once
// The application's render techniques: find-or-create by descriptor, and one broadcast per
// device event that stops at the first technique that fails.
#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "graphics/device_object.h"
#include "graphics/render_technique.h"

class TechniqueCache : public CountedObject {
 public:
  TechniqueCache() : members_(ChunkedArray<CountedPtr<RenderTechnique>>::kDefaultPageSize) {}

  // The first member that matches the descriptor; otherwise a new technique of the
  // descriptor's kind (0 colour shader, 1 fixed function, 2 textured effect), appended and
  // told OnCreated. Null for any other kind, or when memory for the member cannot be had
  // (nothing is added then). The pointer carries no reference of its own: callers that keep
  // it take one.
  RenderTechnique* Acquire(qv::GraphicsHost* application, const TechniqueDescriptor& descriptor);

  // Each calls the same operation of every member in order and stops at the first false,
  // returning false; true when all succeeded or there are none.
  bool OnCreateDevice(qv::GraphicsHost* application);
  bool OnDestroyDevice(qv::GraphicsHost* application);
  bool OnResetDevice(qv::GraphicsHost* application);
  bool OnLostDevice(qv::GraphicsHost* application);
  bool OnExit(qv::GraphicsHost* application);
  // Every technique opens its batch (locks its buffers with discard).
  bool BeginAll(qv::GraphicsHost* application);
  // Every technique draws its batch.
  bool FlushAll(qv::GraphicsHost* application);

  ChunkedArray<CountedPtr<RenderTechnique>>& Members() { return members_; }
  int Count() const { return members_.Count(); }

 private:
  using Operation = bool (RenderTechnique::*)(qv::GraphicsHost*);
  bool Broadcast(Operation op, qv::GraphicsHost* application);

  ChunkedArray<CountedPtr<RenderTechnique>> members_;
};
