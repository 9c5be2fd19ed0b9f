/*
 * Draws an axis-aligned box by appending coloured triangles to a colour-shader technique held from
 * the application's technique cache. The device callbacks fetch that technique on init, create and
 * reset, and drop it on destroy and lost. SetBounds keeps min_ and max_ sorted per axis and
 * derives the bounding sphere that IsInVolume and IntersectRay test. SetNodeFlags picks the colour
 * that the next Render uses, and Render chooses between a closed eight-corner box and a
 * twenty-vertex shaded box without a bottom face.
 */
#include "graphics/box_object.h"

#include <cmath>
#include <utility>

#include "foundation/profiler.h"
#include "graphics/color_shader_technique.h"
#include "graphics/intersection.h"
#include "graphics/technique_cache.h"
#include "graphics/view_frustum.h"

bool HighCameraFlag = false;

namespace {

constexpr uint32_t kCyan = 0xff00ffff;
constexpr uint32_t kGrey = 0xff808080;
constexpr uint32_t kWhite = 0xffffffff;

// Shaded box: top face, then the minX, maxZ, maxX and minZ sides, two triangles each.
constexpr uint32_t kShadedIndices[30] = {16, 17, 18, 16, 18, 19, 6, 15, 14, 6,  7,  15, 4, 13, 12,
                                         4,  5,  13, 2,  11, 10, 2, 3,  11, 0, 9, 8,  0, 1,  9};
// Closed box over the eight corners c0-c7.
constexpr uint32_t kClosedIndices[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 3, 4, 7, 3, 0, 4,
                                         0, 5, 4, 0, 1, 5, 1, 6, 5, 1, 2, 6, 2, 7, 6, 2, 3, 7};

// Each of red, green and blue scaled by percent (integer arithmetic), alpha 0xff.
uint32_t Shade(uint32_t colour, uint32_t percent) {
  // Example: Shade(0xff00ffff, 50) gives red 0 and green and blue 255 * 50 / 100 = 127, so
  // 0xff007f7f; the source alpha is dropped and 0xff put in its place.
  const uint32_t r = ((colour >> 16) & 0xff) * percent / 100;
  const uint32_t g = ((colour >> 8) & 0xff) * percent / 100;
  const uint32_t b = (colour & 0xff) * percent / 100;
  return 0xff000000u | (r << 16) | (g << 8) | b;
}

// True when red, green and blue are equal, which holds for kWhite and kGrey but not for kCyan or
// kInitialColour.
bool IsGrey(uint32_t colour) {
  const uint32_t r = (colour >> 16) & 0xff;
  const uint32_t g = (colour >> 8) & 0xff;
  const uint32_t b = colour & 0xff;
  return r == g && g == b;
}

}  // namespace

BoxObject::BoxObject(DeviceObjectList& list, bool startReferenced)
    : DeviceObject(list, startReferenced) {
  SetTextureName(SharedString("grass0"));
  // The sphere of the initial unit box, so a box never positioned still culls and picks
  // consistently.
  UpdateSphere();
}

BoxObject::~BoxObject() = default;

// Acquiring does nothing while a technique is held, so init, create and reset may follow one
// another; a release in between makes the next acquire fetch again.
bool BoxObject::OnInit(qv::GraphicsHost* application) { return AcquireTechnique(application); }
bool BoxObject::OnCreateDevice(qv::GraphicsHost* application) { return AcquireTechnique(application); }
bool BoxObject::OnDestroyDevice(qv::GraphicsHost* application) { return ReleaseTechnique(application); }
bool BoxObject::OnResetDevice(qv::GraphicsHost* application) { return AcquireTechnique(application); }
bool BoxObject::OnLostDevice(qv::GraphicsHost* application) { return ReleaseTechnique(application); }
bool BoxObject::OnExit(qv::GraphicsHost*) { return true; }

void BoxObject::SetTextureName(const SharedString& name) { descriptor_.name = name; }

bool BoxObject::AcquireTechnique(qv::GraphicsHost* application) {
  // Returns true even when no cache or no technique is available; Render finds that out when it
  // asks for the colour-shader technique.
  if (technique_ || !application) return true;
  TechniqueCache* cache = application->GetTechniqueCache();
  if (cache) technique_.Reset(cache->Acquire(application, descriptor_));
  return true;
}

bool BoxObject::ReleaseTechnique(qv::GraphicsHost*) {
  technique_.Release();
  return true;
}

void BoxObject::SetBounds(const D3DXVECTOR3& cornerA, const D3DXVECTOR3& cornerB) {
  min_ = cornerA;
  max_ = cornerB;
  // Example: corners (2, 0, 5) and (1, 3, 4) give min (1, 0, 4) and max (2, 3, 5).
  if (min_.x > max_.x) std::swap(min_.x, max_.x);
  if (min_.y > max_.y) std::swap(min_.y, max_.y);
  if (min_.z > max_.z) std::swap(min_.z, max_.z);
  UpdateSphere();
}

void BoxObject::UpdateSphere() {
  const D3DXVECTOR3 half = (max_ - min_) * 0.5f;
  sphereCentre_ = min_ + half;
  // The radius is half the diagonal: for the initial unit box the centre is (0.5, 0.5, 0.5) and
  // the radius sqrt(0.75), about 0.866.
  sphereRadius_ = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

void BoxObject::SetNodeFlags(uint32_t flags) {
  // Flags 0x14 (highlight and selected) give cyan because highlight is tested first; 0xC (selected
  // inside the rectangle) gives grey.
  if (flags & kHighlightFlag) {
    drawColour_ = kCyan;
  } else if (flags & kSelectedFlag) {
    drawColour_ = (flags & kInRectangleFlag) ? kGrey : kWhite;
  } else if (flags & kInRectangleFlag) {
    drawColour_ = kWhite;
  } else {
    // The base colour's alpha is forced to 0xff, so kInitialColour 0x00ffff00 draws as 0xffffff00.
    drawColour_ = baseColour_ | 0xff000000u;
  }
}

bool BoxObject::IsInVolume(const Frustum& volume) {
  if (hidden_) return false;
  return volume.IsSphereInside(sphereCentre_, sphereRadius_);
}

bool BoxObject::IntersectRay(const float* segmentStart, const float* segmentEnd, float* hitPoint) {
  if (hidden_) return false;
  int count = 0;
  D3DXVECTOR3 first;
  D3DXVECTOR3 second;
  if (!IntersectSegmentSphere(D3DXVECTOR3(segmentStart), D3DXVECTOR3(segmentEnd), sphereCentre_,
                              sphereRadius_, &count, &first, &second)) {
    return false;
  }
  hitPoint[0] = sphereCentre_.x;
  hitPoint[1] = sphereCentre_.y;
  hitPoint[2] = sphereCentre_.z;
  return true;
}

bool BoxObject::Render(qv::GraphicsHost* application) {
  if (hidden_) return true;
  // Fetches a technique again when none is held, for example after OnLostDevice released it.
  if (!technique_) AcquireTechnique(application);
  qv::ProfileScope scope(Profiler::kDynamicBufferCopy);
  ColorShaderTechnique* technique = ColorShaderTechnique::FromTechnique(technique_.Get());
  if (!technique) return false;

  const float x0 = min_.x, y0 = min_.y, z0 = min_.z;
  const float x1 = max_.x, y1 = max_.y, z1 = max_.z;

  // White counts as grey here, so a selected box keeps its shaded faces even from high up.
  if (HighCameraFlag && !IsGrey(drawColour_)) {
    const D3DXVECTOR3 corners[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1},
                                    {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}};
    D3DCOLOR colours[8];
    for (D3DCOLOR& colour : colours) colour = drawColour_;
    // Eight shared corners and twelve triangles in one colour: fewer vertices than the shaded
    // form, but no per-face shading.
    return technique->AddGeometry(application, corners, 8, colours, 8, kClosedIndices, 36);
  }

  // Each face has its own four vertices so that it carries its own shade; no bottom face.
  D3DXVECTOR3 positions[20] = {
      {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x1, y0, z1},
      {x0, y0, z1}, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0},
      {x1, y1, z0}, {x1, y1, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y1, z1},
      {x0, y1, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}};
  // Shade per face: minZ (0, 1, 8, 9) 80, maxX (2, 3, 10, 11) 60, maxZ (4, 5, 12, 13) 50,
  // minX (6, 7, 14, 15) 65, top (16-19) 100.
  const uint32_t faceColour[5] = {Shade(drawColour_, 80), Shade(drawColour_, 60),
                                  Shade(drawColour_, 50), Shade(drawColour_, 65),
                                  Shade(drawColour_, 100)};
  D3DCOLOR colours[20];
  for (int i = 0; i < 8; ++i) {
    // i / 2 maps each pair of the y0 vertices 0-7 and their y1 partners 8-15 to one side face; for
    // example i = 5 puts faceColour[2] (50 percent) on vertices 5 and 13.
    colours[i] = faceColour[i / 2];
    colours[8 + i] = faceColour[i / 2];
  }
  for (int i = 16; i < 20; ++i) colours[i] = faceColour[4];
  return technique->AddGeometry(application, positions, 20, colours, 20, kShadedIndices, 30);
}
