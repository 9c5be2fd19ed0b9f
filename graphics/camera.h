#pragma once
#include "graphics/view_frustum.h"
#include "platform/d3d9/d3dx9_math.h"

class AppBase;

// The segment under a screen point: near and far points in world space, the
// unit direction from near to far, and a length equal to the camera's far
// distance (not the distance between the two points).
struct PickRay {
  D3DXVECTOR3 nearPoint;
  D3DXVECTOR3 farPoint;
  D3DXVECTOR3 direction;
  float length = 0.0f;
};

// One viewpoint: projection, view and world transforms with their derived
// matrices (world x view x projection, its transpose and inverse) and the
// view frustum, recomputed lazily after a change. Row vectors, left-handed
// projections, depth 0 at the near plane and 1 at the far plane. Screen
// points are pixels from the viewport's top-left corner, y downwards.
// Embedded in its owner (the scene manager, a scene-graph camera node).
class Camera {
 public:
  // near 1, far 1000, 1024 x 768, fov pi/4, aspect 4/3, perspective, view and
  // world identity, both dirty flags set.
  Camera();

  // Stores the distances only: they take effect with the next projection
  // rebuild (SetPerspective, SetOrthographic, RefreshProjection).
  void SetNearFar(float nearDistance, float farDistance);
  // Width, height and aspect from the current device's viewport; nothing
  // else changes. Without a current device nothing changes at all.
  void UpdateViewportSize(AppBase* application);
  void SetPerspective(float fov);
  // One world unit covers `scale` pixels.
  void SetOrthographic(float scale);
  // Viewport size, then the projection of the current kind rebuilt.
  void RefreshProjection(AppBase* application);
  void SetView(const D3DXMATRIX& view);

  // Derived matrices, when a change made them stale.
  void UpdateMatrices();
  // Derived matrices, then the frustum, when stale.
  void UpdateFrustum();
  // View, world 0 and projection transforms to the current device, then
  // worldViewProjT into vertex shader constants c0-c3 (a failure goes to the
  // message ring). Without a current device nothing is set.
  void Apply(AppBase* application);

  // The screen point mapped onto the near plane (depth 0) and the far plane
  // (depth 1), in the space the world matrix maps from.
  void Unproject(const D3DXVECTOR2& screenPoint, D3DXVECTOR3* nearOut, D3DXVECTOR3* farOut);
  void GetPickRay(const D3DXVECTOR2& screenPoint, PickRay& ray);
  // The volume under a screen rectangle given by two corners in any order,
  // widened by half a pixel on each side (so a point still has a volume).
  void GetRectVolume(float x0, float y0, float x1, float y1, Frustum& out);

  float Near() const { return near_; }
  float Far() const { return far_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  float Fov() const { return fov_; }
  float OrthoScale() const { return orthoScale_; }
  bool IsOrthographic() const { return orthographic_; }
  float Aspect() const { return aspect_; }
  bool MatricesDirty() const { return matricesDirty_; }
  bool FrustumDirty() const { return frustumDirty_; }

  const D3DXMATRIX& Projection() const { return projection_; }
  const D3DXMATRIX& View() const { return view_; }
  const D3DXMATRIX& World() const { return world_; }
  // Derived values as of the last UpdateMatrices / UpdateFrustum.
  const D3DXMATRIX& InverseView() const { return inverseView_; }
  const D3DXMATRIX& WorldInverseTranspose() const { return worldInverseTranspose_; }
  const D3DXMATRIX& WorldViewProj() const { return worldViewProj_; }
  const D3DXMATRIX& WorldViewProjT() const { return worldViewProjT_; }
  const D3DXMATRIX& InverseWorldViewProj() const { return inverseWorldViewProj_; }
  const Frustum& GetFrustum() const { return frustum_; }

 private:
  void MarkDirty() { matricesDirty_ = frustumDirty_ = true; }

  float near_ = 1.0f;
  float far_ = 1000.0f;
  float width_ = 1024.0f;
  float height_ = 768.0f;
  float fov_ = 0.7853982f;
  float orthoScale_ = 1.0f;
  bool orthographic_ = false;
  float aspect_ = 1.3333334f;
  D3DXMATRIX projection_;
  D3DXMATRIX view_;
  D3DXMATRIX inverseView_;
  D3DXMATRIX world_;
  D3DXMATRIX worldInverseTranspose_;
  bool matricesDirty_ = true;
  D3DXMATRIX worldViewProj_;
  D3DXMATRIX worldViewProjT_;
  D3DXMATRIX inverseWorldViewProj_;
  Frustum frustum_;
  bool frustumDirty_ = true;
};
