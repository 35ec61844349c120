# Package lists shared by the scripts.
# What building the program needs (scripts/run).
PROGRAM_PACKAGES=(build-essential cmake ninja-build pkg-config libgtk-3-dev
  libayatana-appindicator3-dev libnotify-dev libcurl4-openssl-dev nlohmann-json3-dev)
# What building the program with its tests and timings needs (scripts/test).
BUILD_PACKAGES=("${PROGRAM_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev)
# What the tests run: the desktop session, the checks of the installed program and its package.
TEST_PACKAGES=(xvfb xauth x11-utils dbus python3 python3-dbus python3-gi gir1.2-glib-2.0 iproute2
  xclip procps xdotool gir1.2-gdkpixbuf-2.0 gir1.2-gtk-3.0 desktop-file-utils dpkg-dev file)
DESKTOP_PACKAGES=(xfce4-panel xfce4-indicator-plugin ayatana-indicator-application imagemagick
  xdotool)
