// The GL renderer this machine gives a new GL context, asked of EGL the way the web process asks for its own,
// and the rendering choice applied to a web view's settings.
#include <dlfcn.h>

#define EGL_NO_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "shell/gtk_app.h"

namespace pictrail::shell {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

struct Egl {
  PFNEGLGETPROCADDRESSPROC get_proc_address = nullptr;
  PFNEGLQUERYSTRINGPROC query_string = nullptr;
  PFNEGLGETDISPLAYPROC get_display = nullptr;
  PFNEGLGETPLATFORMDISPLAYPROC get_platform_display = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  PFNEGLTERMINATEPROC terminate = nullptr;
  PFNEGLBINDAPIPROC bind_api = nullptr;
  PFNEGLCHOOSECONFIGPROC choose_config = nullptr;
  PFNEGLCREATECONTEXTPROC create_context = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroy_context = nullptr;
  PFNEGLMAKECURRENTPROC make_current = nullptr;
  PFNEGLRELEASETHREADPROC release_thread = nullptr;

  void* library = nullptr;

  template <typename F>
  void load(F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(library, name));
  }
  bool complete() const {
    return get_proc_address && query_string && get_display && initialize && terminate && bind_api && choose_config &&
           create_context && destroy_context && make_current && release_thread;
  }
};

// The renderer of an OpenGL ES context on `display`, made current without a surface.
std::optional<std::string> renderer_on(const Egl& egl, EGLDisplay display) {
  if (display == EGL_NO_DISPLAY || !egl.initialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint found = 0;
  if (egl.bind_api(EGL_OPENGL_ES_API) && egl.choose_config(display, config_attributes, &config, 1, &found) &&
      found > 0) {
    EGLContext context = egl.create_context(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context != EGL_NO_CONTEXT) {
      if (egl.make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        auto get_string = reinterpret_cast<GetString>(egl.get_proc_address("glGetString"));
        const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
        if (name) renderer = reinterpret_cast<const char*>(name);
        egl.make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      egl.destroy_context(display, context);
    }
  }
  egl.terminate(display);
  egl.release_thread();
  return renderer;
}

}  // namespace

std::optional<std::string> probe_gl_renderer() {
  // Loaded at run time: the library stays loaded (the web view uses it too), nothing links against it.
  void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  Egl egl;
  egl.library = library;
  egl.load(egl.get_proc_address, "eglGetProcAddress");
  egl.load(egl.query_string, "eglQueryString");
  egl.load(egl.get_display, "eglGetDisplay");
  egl.load(egl.get_platform_display, "eglGetPlatformDisplay");
  egl.load(egl.initialize, "eglInitialize");
  egl.load(egl.terminate, "eglTerminate");
  egl.load(egl.bind_api, "eglBindAPI");
  egl.load(egl.choose_config, "eglChooseConfig");
  egl.load(egl.create_context, "eglCreateContext");
  egl.load(egl.destroy_context, "eglDestroyContext");
  egl.load(egl.make_current, "eglMakeCurrent");
  egl.load(egl.release_thread, "eglReleaseThread");
  if (!egl.complete()) return std::nullopt;

  // Without a window system, as the web process draws: no connection to the display server is opened, and
  // the GPU chosen is the one whose render node the web process would use.
  const char* client = egl.query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (egl.get_platform_display && client && std::strstr(client, "EGL_MESA_platform_surfaceless")) {
    if (auto renderer =
            renderer_on(egl, egl.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr))) {
      return renderer;
    }
  }
  return renderer_on(egl, egl.get_display(EGL_DEFAULT_DISPLAY));
}

}  // namespace pictrail::shell
