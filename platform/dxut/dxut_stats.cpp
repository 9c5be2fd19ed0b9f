// Frame and device statistics texts.
#include <epoxy/gl.h>

#include <cstdio>
#include <string>

#include "foundation/clock.h"
#include "platform/dxut/dxut_internal.h"

namespace {

std::u16string g_frameStats = u"";
std::u16string g_deviceStats = u"";
uint64_t g_statsStartNs = 0;
int g_statsFrames = 0;
float g_fps = 0.0f;
D3DSURFACE_DESC g_statsBackBuffer{};  // the back buffer the frame text describes

const char* FormatName(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_A2R10G10B10: return "A2R10G10B10";
    case D3DFMT_R5G6B5: return "R5G6B5";
    case D3DFMT_X1R5G5B5: return "X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "A1R5G5B5";
    case D3DFMT_D24S8: return "D24S8";
    case D3DFMT_D24X8: return "D24X8";
    case D3DFMT_D16: return "D16";
    case D3DFMT_D32: return "D32";
    default: return "Unknown";
  }
}

void BuildFrameStats() {
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  g_statsBackBuffer = *bb;
  char line[160];
  std::snprintf(line, sizeof(line), "%.2f fps (%ux%u), %s (%s)", static_cast<double>(g_fps), bb->Width,
                bb->Height, FormatName(bb->Format), FormatName(D3DFMT_D24S8));
  g_frameStats = qv::DxutWiden(line);
}

}  // namespace

namespace qv {

void DxutDeviceCreated(const DXUTDeviceSettings& settings) {
  const DWORD f = settings.BehaviorFlags;
  const char* vp = (f & D3DCREATE_PUREDEVICE)                  ? "pure hw vp"
                   : (f & D3DCREATE_HARDWARE_VERTEXPROCESSING) ? "hw vp"
                   : (f & D3DCREATE_MIXED_VERTEXPROCESSING)    ? "mixed vp"
                                                               : "sw vp";
  const GLubyte* renderer = glGetString(GL_RENDERER);
  std::string line = std::string("HAL (") + vp + "): " +
                     (renderer ? reinterpret_cast<const char*>(renderer) : "OpenGL");
  g_deviceStats = DxutWiden(line);
  g_statsStartNs = MonotonicNanoseconds();
  g_statsFrames = 0;
  g_fps = 0.0f;
  BuildFrameStats();
}

void DxutCountFrame() {
  ++g_statsFrames;
  const uint64_t now = MonotonicNanoseconds();
  const double seconds = static_cast<double>(now - g_statsStartNs) / static_cast<double>(kClockFrequency);
  if (seconds < 1.0) return;
  g_fps = static_cast<float>(g_statsFrames / seconds);
  g_statsStartNs = now;
  g_statsFrames = 0;
  BuildFrameStats();
}

}  // namespace qv

LPCWSTR DXUTGetFrameStats() {
  // A reset can change the size between refreshes: keep the text in step with it.
  const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
  if (bb->Width != g_statsBackBuffer.Width || bb->Height != g_statsBackBuffer.Height ||
      bb->Format != g_statsBackBuffer.Format) {
    BuildFrameStats();
  }
  return g_frameStats.c_str();
}

LPCWSTR DXUTGetDeviceStats() { return g_deviceStats.c_str(); }
