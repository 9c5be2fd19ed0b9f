/*
 * Holds render techniques as counted pointers in a chunked array. Acquire creates at most one
 * technique per unmatched descriptor. Device events and batch calls reach every member through one
 * broadcast that takes a pointer to a RenderTechnique member function.
 */
#include "graphics/technique_cache.h"

#include <new>

#include "graphics/color_shader_technique.h"
#include "graphics/fixed_function_technique.h"
#include "graphics/textured_technique.h"

namespace {

// Non-throwing new makes an allocation failure return null, the same as an unknown kind; Acquire
// treats both alike.
RenderTechnique* NewTechnique(const TechniqueDescriptor& descriptor) {
  switch (descriptor.kind) {
    case TechniqueDescriptor::kColorShader:
      return new (std::nothrow) ColorShaderTechnique(descriptor);
    case TechniqueDescriptor::kFixedFunction:
      return new (std::nothrow) FixedFunctionTechnique(descriptor);
    case TechniqueDescriptor::kTexturedEffect:
      return new (std::nothrow) MaterialTextureLightTechnique(descriptor);
    default:
      return nullptr;
  }
}

}  // namespace

RenderTechnique* TechniqueCache::Acquire(qv::GraphicsHost* application,
                                         const TechniqueDescriptor& descriptor) {
  // This is a linear search in insertion order. The first member whose Matches accepts the
  // descriptor wins, so equal descriptors share one technique.
  for (int i = 0; i < members_.Count(); ++i) {
    RenderTechnique* member = members_.At(i).Get();
    if (member && member->Matches(descriptor)) return member;
  }
  RenderTechnique* technique = NewTechnique(descriptor);
  if (!technique) return nullptr;
  const int index = members_.Count();
  members_.Grow(index + 1);
  // Growing can fail. Both an error state and a capacity that still does not reach the new index
  // are caught here, with the count left unchanged.
  if (!members_.IsOk() || members_.Capacity() <= index) {
    delete technique;  // never referenced
    return nullptr;
  }
  // The count is raised only after the capacity is confirmed; the slot then takes ownership
  // through Reset.
  members_.SetCount(index + 1);
  members_.At(index).Reset(technique);
  // OnCreated runs once the technique is already a member, so later broadcasts reach it whatever
  // OnCreated does. Its result is not used.
  technique->OnCreated(application);
  return technique;
}

bool TechniqueCache::Broadcast(Operation op, qv::GraphicsHost* application) {
  for (int i = 0; i < members_.Count(); ++i) {
    RenderTechnique* member = members_.At(i).Get();
    // Example: Broadcast(&RenderTechnique::Flush, app) calls member->Flush(app). Null slots are
    // skipped, and members after the first failing one are not called.
    if (member && !(member->*op)(application)) return false;
  }
  return true;
}

bool TechniqueCache::OnCreateDevice(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::OnCreateDevice, application);
}
bool TechniqueCache::OnDestroyDevice(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::OnDestroyDevice, application);
}
bool TechniqueCache::OnResetDevice(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::OnResetDevice, application);
}
bool TechniqueCache::OnLostDevice(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::OnLostDevice, application);
}
bool TechniqueCache::OnExit(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::OnExit, application);
}
bool TechniqueCache::BeginAll(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::Begin, application);
}
bool TechniqueCache::FlushAll(qv::GraphicsHost* application) {
  return Broadcast(&RenderTechnique::Flush, application);
}
