/*
 * Holds one viewpoint's transforms and derives the rest lazily. Setters store a value and mark
 * both the matrices and the frustum dirty. UpdateMatrices rebuilds the world x view x projection
 * product, its transpose and its inverses, and UpdateFrustum rebuilds the frustum from that
 * product. Apply pushes the transforms to the current device and loads the transposed product into
 * shader constants. Picking runs the other way: screen pixels become clip coordinates and go
 * through the inverse product to near and far points.
 */
#include "graphics/camera.h"

#include "graphics/check_hresult.h"
#include "platform/dxut/dxut.h"

Camera::Camera() {
  // Only the projection is built here; the dirty flags start set, so the first UpdateMatrices
  // fills in the derived matrices.
  D3DXMatrixPerspectiveFovLH(&projection_, fov_, aspect_, near_, far_);
  D3DXMatrixIdentity(&view_);
  D3DXMatrixIdentity(&world_);
  D3DXMatrixIdentity(&inverseView_);
  D3DXMatrixIdentity(&worldInverseTranspose_);
}

void Camera::SetNearFar(float nearDistance, float farDistance) {
  near_ = nearDistance;
  far_ = farDistance;
}

void Camera::UpdateViewportSize(AppBase* /*application*/) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return;
  D3DVIEWPORT9 viewport{};
  if (device->GetViewport(&viewport) != D3D_OK) return;
  width_ = static_cast<float>(viewport.Width);
  height_ = static_cast<float>(viewport.Height);
  // Example: a 1280 x 720 viewport gives aspect 1.777…, which the next SetPerspective uses.
  aspect_ = width_ / height_;
}

void Camera::SetPerspective(float fov) {
  fov_ = fov;
  D3DXMatrixPerspectiveFovLH(&projection_, fov_, aspect_, near_, far_);
  orthographic_ = false;
  MarkDirty();
}

void Camera::SetOrthographic(float scale) {
  orthoScale_ = scale;
  // The view volume is the viewport size divided by scale. With a 1024 x 768 viewport and scale 2,
  // it spans 512 x 384 world units.
  D3DXMatrixOrthoLH(&projection_, width_ / scale, height_ / scale, near_, far_);
  orthographic_ = true;
  MarkDirty();
}

void Camera::RefreshProjection(AppBase* application) {
  // The viewport comes first because both rebuilds read width_, height_ and aspect_.
  UpdateViewportSize(application);
  if (orthographic_) {
    SetOrthographic(orthoScale_);
  } else {
    SetPerspective(fov_);
  }
}

void Camera::SetView(const D3DXMATRIX& view) {
  view_ = view;
  MarkDirty();
}

void Camera::UpdateMatrices() {
  if (!matricesDirty_) return;
  D3DXMATRIX inverseWorld;
  // The inverse transpose of the world matrix is the one that carries normals; the null argument
  // means no determinant is reported.
  D3DXMatrixInverse(&inverseWorld, nullptr, &world_);
  D3DXMatrixTranspose(&worldInverseTranspose_, &inverseWorld);
  D3DXMatrixInverse(&inverseView_, nullptr, &view_);
  // Row vectors, so the product runs world, then view, then projection.
  D3DXMatrixMultiply(&worldViewProj_, &world_, &view_);
  D3DXMatrixMultiply(&worldViewProj_, &worldViewProj_, &projection_);
  // Apply loads this transpose into c0-c3, where m4x4 takes the dot product of the position with
  // each register.
  D3DXMatrixTranspose(&worldViewProjT_, &worldViewProj_);
  D3DXMatrixInverse(&inverseWorldViewProj_, nullptr, &worldViewProj_);
  matricesDirty_ = false;
}

void Camera::UpdateFrustum() {
  UpdateMatrices();
  // UpdateMatrices has already run, so the frustum is built from a current product.
  if (!frustumDirty_) return;
  frustum_.FromMatrix(worldViewProj_);
  frustumDirty_ = false;
}

void Camera::Apply(AppBase* /*application*/) {
  IDirect3DDevice9* device = DXUTGetD3DDevice();
  if (!device) return;
  device->SetTransform(D3DTS_VIEW, &view_);
  device->SetTransform(D3DTS_WORLD, &world_);
  device->SetTransform(D3DTS_PROJECTION, &projection_);
  // Brings worldViewProjT_ up to date before it is loaded into the constants.
  UpdateMatrices();
  // The system's vertex shaders read the transform from c0-c3.
  CheckHResult(device->SetVertexShaderConstantF(0, worldViewProjT_, 4));
}

void Camera::Unproject(const D3DXVECTOR2& screenPoint, D3DXVECTOR3* nearOut,
                       D3DXVECTOR3* farOut) {
  UpdateFrustum();
  // Pixel to clip space. x 0 maps to -1 and x width to 1. y is flipped, so with height 768 the top
  // row (y 0) maps to 1 and y 768 maps to -1.
  const float cx = 2.0f * screenPoint.x / width_ - 1.0f;
  const float cy = 2.0f * (height_ - screenPoint.y) / height_ - 1.0f;
  const D3DXVECTOR3 nearClip(cx, cy, 0.0f);
  const D3DXVECTOR3 farClip(cx, cy, 1.0f);
  // TransformCoord divides by w, which undoes the perspective division.
  D3DXVec3TransformCoord(nearOut, &nearClip, &inverseWorldViewProj_);
  D3DXVec3TransformCoord(farOut, &farClip, &inverseWorldViewProj_);
}

void Camera::GetPickRay(const D3DXVECTOR2& screenPoint, PickRay& ray) {
  Unproject(screenPoint, &ray.nearPoint, &ray.farPoint);
  ray.direction = ray.farPoint - ray.nearPoint;
  NormalizeVec3(ray.direction);
  ray.length = far_;
}

void Camera::GetRectVolume(float x0, float y0, float x1, float y1, Frustum& out) {
  // Afterwards x0 is the left edge and y0 the lower edge on screen (larger y).
  if (x0 > x1) {
    const float t = x0;
    x0 = x1;
    x1 = t;
  }
  if (y1 > y0) {
    const float t = y0;
    y0 = y1;
    y1 = t;
  }
  // Half-pixel widening: the corners (10,20) and (10,20) give left 9.5, right 10.5, bottom 20.5
  // and top 19.5, a one-pixel square.
  const float left = x0 - 0.5f;
  const float right = x1 + 0.5f;
  const float bottom = y0 + 0.5f;
  const float top = y1 - 0.5f;
  const D3DXVECTOR2 points[4] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
  D3DXVECTOR3 corners[8];
  // Corners 0-3 lie on the near plane and 4-7 on the far plane, each set ordered left-bottom,
  // right-bottom, left-top, right-top; FromCorners receives them in that order.
  for (int i = 0; i < 4; ++i) Unproject(points[i], &corners[i], &corners[i + 4]);
  out.FromCorners(corners);
}
