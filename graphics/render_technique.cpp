/*
 * Default device-event handlers that succeed without doing any work, plus two helpers that walk a
 * technique's dynamic buffers in order and stop at the first failure, leaving the buffers after it
 * untouched.
 */
#include "graphics/render_technique.h"

bool RenderTechnique::OnCreated(qv::GraphicsHost*) { return true; }

bool RenderTechnique::OnCreateDevice(qv::GraphicsHost*) { return true; }

bool RenderTechnique::OnExit(qv::GraphicsHost*) { return true; }

bool RenderTechnique::LockAll(DynamicBuffer* const* buffers, int count) {
  for (int i = 0; i < count; ++i) {
    if (!buffers[i]->Exists()) return false;
    if (!buffers[i]->Lock()) return false;
  }
  return true;
}

bool RenderTechnique::CreateAll(IDirect3DDevice9* device, DynamicBuffer* const* buffers, int count) {
  for (int i = 0; i < count; ++i) {
    if (!buffers[i]->Create(device)) return false;
  }
  return true;
}
