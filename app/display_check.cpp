#include "app/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

std::string Variable(const char* name)
{
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Qt's own options, given as -name value or --name value.
std::string Option(int argc, char* argv[], const char* name)
{
  for (int i = 1; i + 1 < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' && arg[1] == '-')
      ++arg;
    if (arg[0] == '-' && std::strcmp(arg + 1, name) == 0)
      return argv[i + 1];
  }
  return "";
}

std::vector<std::string> Split(const std::string& text, char separator)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// The platforms Qt tries, in its order: the -platform option, else
// QT_QPA_PLATFORM, else Wayland when the session says so, then X11 when
// DISPLAY is set, then its default, X11.
std::vector<std::string> Platforms(int argc, char* argv[])
{
  std::string names = Option(argc, argv, "platform");
  if (names.empty())
    names = Variable("QT_QPA_PLATFORM");
  if (names.empty()) {
    if (!Variable("WAYLAND_DISPLAY").empty() || Variable("XDG_SESSION_TYPE") == "wayland")
      names = "wayland;";
    names += "xcb";
  }
  std::vector<std::string> platforms;
  for (const std::string& name : Split(names, ';'))
    platforms.push_back(name.substr(0, name.find(':')));
  return platforms;
}

bool ReachX11(const std::string& display)
{
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

// Through the library Qt's Wayland plugin uses, loaded only here: without it
// that plugin cannot run either.
bool ReachWayland()
{
  // A socket handed down by the compositor can be taken only once, and it
  // is Qt's to take.
  if (!Variable("WAYLAND_SOCKET").empty())
    return true;
  void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return false;
  using Connect = void* (*)(const char*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(library, "wl_display_connect"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "wl_display_disconnect"));
  bool reached = false;
  if (connect != nullptr && disconnect != nullptr) {
    if (void* display = connect(nullptr)) {
      reached = true;
      disconnect(display);
    }
  }
  ::dlclose(library);
  return reached;
}

} // namespace

std::optional<std::string> DisplayProblem(int argc, char* argv[])
{
  std::string tried;
  auto note = [&tried](const std::string& what) { tried += (tried.empty() ? "" : " or ") + what; };
  for (const std::string& platform : Platforms(argc, argv)) {
    if (platform == "xcb") {
      std::string display = Option(argc, argv, "display");
      if (display.empty())
        display = Variable("DISPLAY");
      if (display.empty())
        continue;
      if (ReachX11(display))
        return std::nullopt;
      note("the X display " + display);
    } else if (platform.rfind("wayland", 0) == 0) {
      if (ReachWayland())
        return std::nullopt;
      const std::string display = Variable("WAYLAND_DISPLAY");
      note("the Wayland display " + (display.empty() ? std::string("wayland-0") : display));
    } else {
      return std::nullopt;
    }
  }
  const std::string reason = tried.empty() ? "no display (DISPLAY and WAYLAND_DISPLAY are unset)"
                                           : "cannot connect to " + tried;
  return "melvanta: " + reason +
         "; start the window with `xvfb-run melvanta`, or make lists without a window with `melvanta-list`";
}
