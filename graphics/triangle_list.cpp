/*
 * Keeps one triangle list's geometry in three parallel arrays and ties its colour technique to the
 * device lifecycle. Init, create and reset take the technique from the host's technique cache,
 * while destroy and lost drop it and exit keeps it. Render retries the acquire when none is held,
 * then hands the positions, colours and indices to the colour-shader technique.
 */
#include "graphics/triangle_list.h"

#include "foundation/profiler.h"
#include "graphics/color_shader_technique.h"
#include "graphics/technique_cache.h"

TriangleList::TriangleList(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced) {
  // The descriptor named here is what AcquireTechnique passes to the technique cache.
  descriptor_.name = SharedString("grass0");
}

TriangleList::~TriangleList() = default;

bool TriangleList::OnInit(qv::GraphicsHost* application) { return AcquireTechnique(application); }
bool TriangleList::OnCreateDevice(qv::GraphicsHost* application) {
  return AcquireTechnique(application);
}
bool TriangleList::OnDestroyDevice(qv::GraphicsHost* application) {
  return ReleaseTechnique(application);
}
bool TriangleList::OnResetDevice(qv::GraphicsHost* application) {
  return AcquireTechnique(application);
}
bool TriangleList::OnLostDevice(qv::GraphicsHost* application) {
  return ReleaseTechnique(application);
}
bool TriangleList::OnExit(qv::GraphicsHost*) { return true; }

bool TriangleList::AcquireTechnique(qv::GraphicsHost* application) {
  // A technique already held is kept, so init followed by create does not ask the cache twice. A
  // null host or a missing cache still returns true and leaves the list without a technique for
  // Render to retry.
  if (technique_ || !application) return true;
  TechniqueCache* cache = application->GetTechniqueCache();
  if (cache) technique_.Reset(cache->Acquire(application, descriptor_));
  return true;
}

bool TriangleList::ReleaseTechnique(qv::GraphicsHost*) {
  technique_.Release();
  return true;
}

void TriangleList::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                               uint32_t colour) {
  // Each triangle gets its own three vertices, so its first index is the current index count.
  // After two triangles n is 6 and the third triangle uses 6, 7 and 8.
  const uint32_t n = static_cast<uint32_t>(indices_.Count());
  // A failed growth frees a list's storage: all three start again empty, so that every
  // index keeps its position and colour.
  if (!positions_.Append(a) || !positions_.Append(b) || !positions_.Append(c) ||
      !colours_.Append(colour) || !colours_.Append(colour) || !colours_.Append(colour) ||
      !indices_.Append(n) || !indices_.Append(n + 1) || !indices_.Append(n + 2)) {
    positions_ = DynArray<D3DXVECTOR3>();
    colours_ = DynArray<uint32_t>();
    indices_ = DynArray<uint32_t>();
  }
}

bool TriangleList::Render(qv::GraphicsHost* application) {
  // Acquiring on demand lets a list drawn before any init still find its technique. When
  // FromTechnique yields no colour-shader technique, Render returns false.
  if (!technique_) AcquireTechnique(application);
  qv::ProfileScope scope(Profiler::kDynamicBufferCopy);
  ColorShaderTechnique* technique = ColorShaderTechnique::FromTechnique(technique_.Get());
  if (!technique) return false;
  return technique->AddGeometry(application, positions_.Data(), positions_.Count(),
                                colours_.Data(), colours_.Count(), indices_.Data(),
                                indices_.Count());
}
