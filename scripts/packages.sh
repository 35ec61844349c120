# Package lists shared by the scripts.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libgtk-3-dev libayatana-appindicator3-dev
  libnotify-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev)
TEST_PACKAGES=(xvfb xauth x11-utils dbus python3 python3-dbus python3-gi gir1.2-glib-2.0 iproute2
  xclip procps xdotool gir1.2-gdkpixbuf-2.0)
DESKTOP_PACKAGES=(xfce4-panel xfce4-indicator-plugin ayatana-indicator-application imagemagick
  xdotool)
